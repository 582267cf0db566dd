/*
 * Converts the item setting between its text and a list of mappings sorted by code. Parsing is all
 * or nothing: one bad pair discards the whole text, while an empty text gives an empty list, not a
 * failure.
 */
#include "witsout.h"

#include "parameters.h"
#include "wits.h"

#include <QStringList>

#include <algorithm>

namespace WitsOut {

std::optional<std::vector<Mapping>> ParseItems(const QString &text)
{
    std::vector<Mapping> out;
    for (const QString &pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = pair.trimmed().split(QLatin1Char('='));
        if (parts.size() != 2)
            return std::nullopt;
        bool ok = false;
        const int parameter = parts[0].trimmed().toInt(&ok);
        const std::optional<int> code = Wits::ParseCode(parts[1].trimmed());
        if (!ok || parameter < 1 || parameter > kMaxParameters || !code)
            return std::nullopt;
        out.push_back({parameter, *code});
    }
    // The text "3=0121;1=0108" comes back from ItemsText as "1=0108;3=0121". Repeated parameters
    // or codes are kept, not merged.
    std::stable_sort(out.begin(), out.end(), [](const Mapping &a, const Mapping &b) {
        return a.code != b.code ? a.code < b.code : a.parameter < b.parameter;
    });
    return out;
}

QString ItemsText(const std::vector<Mapping> &items)
{
    QStringList parts;
    for (const Mapping &m : items)
        parts << QStringLiteral("%1=%2").arg(m.parameter).arg(Wits::CodeText(m.code));
    return parts.join(QLatin1Char(';'));
}

} // namespace WitsOut
