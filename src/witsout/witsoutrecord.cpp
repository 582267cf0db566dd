#include "witsoutrecord.h"

#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/parameters.h"
#include "settings/wits.h"

#include <cmath>

namespace WitsOut {

QByteArray MakeRecord(double readingTime, const std::vector<Line> &lines)
{
    // The second the reading fell in, as its row bears it: the date texts would round it, and a
    // reading late in a second would go out as the next one (at midnight, the next day's).
    const double second = Clock::WholeSecond(readingTime);
    QByteArray out;
    out.reserve(32 + int(lines.size()) * 16);
    out += "&&\r\n0105";
    out += vb::FormatDate(second, QStringLiteral("yymmdd")).toLatin1();
    out += "\r\n0106";
    out += vb::FormatDate(second, QStringLiteral("hhnnss")).toLatin1();
    out += "\r\n";
    for (const Line &l : lines) {
        if (l.value.isEmpty())
            continue;
        if (l.code >= 0 && l.code <= 9999) {
            // CodeText's four digits, written straight: a record has dozens of them.
            const char digits[4] = {char('0' + l.code / 1000), char('0' + l.code / 100 % 10),
                                    char('0' + l.code / 10 % 10), char('0' + l.code % 10)};
            out.append(digits, 4);
        } else {
            out += Wits::CodeText(l.code).toLatin1();
        }
        out += l.value.toLatin1();
        out += "\r\n";
    }
    out += "!!\r\n";
    return out;
}

QString ValueText(double value, const QString &format)
{
    if (std::isnan(value))
        return {};
    // A receiver reads one number: the digit groups of a "#,##0" format would split it.
    return vb::Format(value, format).remove(QLatin1Char(',')).trimmed();
}

QByteArray RecordOfReading(double readingTime, const std::vector<Mapping> &items)
{
    std::vector<Line> lines;
    lines.reserve(items.size());
    for (const Mapping &m : items) {
        if (m.parameter > gDisplayParameterCount)
            continue;
        lines.push_back({m.code, ValueText(double(gValues[m.parameter]), gDisplayParameters[m.parameter].format)});
    }
    return MakeRecord(readingTime, lines);
}

} // namespace WitsOut
