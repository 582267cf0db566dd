#include "laswriter.h"

#include "datafile/history.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/jobtexts.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace LasExport {

namespace {

// More new levels than this from one reading is a depth no rig drilled (a stray value), not hole.
constexpr qint64 kMaxLevelsPerReading = 1000000;
// Room kept in the header for the values known only once the rows are read.
constexpr int kPatchWidth = 48;

[[noreturn]] void lasFails(const QString &path, const QString &why)
{
    vb::Raise(vb::ErrPathNotFound,
              getmsg(QStringLiteral("The file could not be written: %1 (%2)"), 21502).arg(path, why), QStringLiteral("frmExport"));
}

// Russian letters in Latin ones, as passports and maps write them.
QString latinOf(QChar c)
{
    static const char *const lower[] = {"a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
                                        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
    const char16_t u = c.toLower().unicode();
    if (u >= u'\u0430' && u <= u'\u044F')
        return QString::fromLatin1(lower[u - u'\u0430']);
    if (u == u'\u0451')
        return QStringLiteral("e");
    return {};
}

// A description or a ~WELL value on one line; LAS takes the text after a line's last colon as its
// description, so none stands in a description.
QString oneLine(QString text, bool description)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (description)
        text.replace(QLatin1Char(':'), QLatin1Char(';'));
    return text.trimmed();
}

// A unit as a LAS unit field: no blanks (the field ends at the first one).
QString unitField(const QString &unit)
{
    QString u = unit.trimmed();
    u.replace(QLatin1Char(' '), QLatin1Char('_'));
    return u;
}

void appendNumber(std::string &out, double value)
{
    char buf[40];
    if (!std::isfinite(value)) {
        value = kNull;
    }
    std::to_chars_result r{};
    const float single = float(value);
    if (std::fabs(value) <= double(std::numeric_limits<float>::max()) && double(single) == value)
        r = std::to_chars(buf, buf + sizeof buf, single);
    else
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    out.append(buf, r.ptr);
}

// The depth of level n at the step, with the step's own decimals.
std::string levelText(qint64 n, double step, int decimals)
{
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(n) * step, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

int decimalsOf(double step)
{
    for (int d = 0; d < 10; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled))
            return d;
    }
    return 10;
}

struct Curve {
    QString name;    // the parameter's full name
    QString unit;
    QString mnemonic;
};

// A header line "MNEM.UNIT  value : description".
QString headerLine(const QString &mnemonic, const QString &unit, const QString &value, const QString &description)
{
    QString left = QStringLiteral(" ") + mnemonic + QLatin1Char('.') + unit;
    return left.leftJustified(14) + QLatin1Char(' ') + value + QStringLiteral(" : ") + description + QLatin1Char('\n');
}

// A header line whose value and description are known only once the rows are read: a marker
// that the rest of the line's room is kept for.
QString keptLine(const QString &mnemonic, const QString &unit, const char *marker)
{
    QString left = QStringLiteral(" ") + mnemonic + QLatin1Char('.') + unit;
    return left.leftJustified(14) + QLatin1Char(' ') + QString::fromLatin1(marker).leftJustified(kPatchWidth) + QLatin1Char('\n');
}

} // namespace

WellTexts JobWellTexts()
{
    WellTexts w;
    w.company = gJobTexts.client;
    w.well = gJobTexts.well;
    w.field = gJobTexts.field;
    return w;
}

QStringList Mnemonics(const QStringList &names, const QStringList &taken)
{
    QStringList used;
    for (const QString &t : taken)
        used << t.toUpper();
    QStringList result;
    for (const QString &name : names) {
        QString m;
        for (const QChar c : name) {
            const QString latin = latinOf(c);
            if (!latin.isEmpty())
                m += latin;
            else if ((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-'))
                m += c;
            else if (!m.endsWith(QLatin1Char('_')))
                m += QLatin1Char('_');
        }
        while (m.startsWith(QLatin1Char('_')))
            m.remove(0, 1);
        while (m.endsWith(QLatin1Char('_')))
            m.chop(1);
        m = m.toUpper();
        if (m.isEmpty())
            m = QStringLiteral("CURVE");
        QString unique = m;
        for (int n = 2; used.contains(unique); ++n)
            unique = m + QLatin1Char('_') + QString::number(n);
        used << unique;
        result << unique;
    }
    return result;
}

QString NumberText(double value)
{
    std::string s;
    appendNumber(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

bool WriteLas(db::Connection &con, const Options &options, const QString &path, const ConvertCSVtoMDB::Progress &progress,
              qint64 *lines)
{
    if (!con.tableExists(QStringLiteral("logData")))
        vb::Raise(vb::ErrUserBase + 303, getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + con.path(),
                  QStringLiteral("frmExport"));
    const bool byDepth = !options.depth.isEmpty();
    if (byDepth && !(options.step > 0 && std::isfinite(options.step)))
        vb::Raise(vb::ErrInvalidCall, getmsg(QStringLiteral("The depth step must be a number above 0: %1"), 27000).arg(vb::CStr(options.step)),
                  QStringLiteral("frmExport"));

    // The parameter columns with their full names and units (GraphSettings row k describes the
    // parameter column k).
    const QStringList all = con.columnNames(QStringLiteral("logData"));
    QStringList params;
    for (const QString &c : all)
        if (c != QLatin1String("ID") && c != QLatin1String("Date") && c != QLatin1String("Time"))
            params << c;
    QStringList fullNames = params, units;
    for (qsizetype i = 0; i < params.size(); ++i)
        units << QString();
    if (con.tableExists(QStringLiteral("GraphSettings"))) {
        const QStringList gs = con.columnNames(QStringLiteral("GraphSettings"));
        const bool hasUnits = gs.contains(QStringLiteral("units"));
        db::Recordset rs = con.query(hasUnits ? QStringLiteral("SELECT \"ParameterName\", \"units\" FROM GraphSettings ORDER BY rowid")
                                              : QStringLiteral("SELECT \"ParameterName\" FROM GraphSettings ORDER BY rowid"));
        for (qsizetype k = 0; rs.next() && k < params.size(); ++k) {
            const QString name = rs.value(0).toString().trimmed();
            if (!name.isEmpty())
                fullNames[k] = name;
            if (hasUnits)
                units[k] = rs.value(1).toString().trimmed();
        }
    }
    auto paramIndex = [&](const QString &wanted) -> qsizetype {
        for (qsizetype i = 0; i < params.size(); ++i)
            if (params[i] == wanted || fullNames[i] == wanted)
                return i;
        for (qsizetype i = 0; i < params.size(); ++i)
            if (params[i].compare(wanted, Qt::CaseInsensitive) == 0 || fullNames[i].compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    auto noColumn = [](const QString &name) {
        vb::Raise(vb::ErrUserBase + 301, getmsg(QStringLiteral("The data file has no column "), 21503) + name, QStringLiteral("frmExport"));
    };

    std::vector<qsizetype> chosen;
    for (const QString &c : options.columns.isEmpty() ? params : options.columns) {
        const qsizetype i = paramIndex(c);
        if (i < 0) {
            if (c == QLatin1String("ID") || c == QLatin1String("Date") || c == QLatin1String("Time"))
                continue; // the index takes their place
            noColumn(c);
        }
        chosen.push_back(i);
    }
    qsizetype depthIndex = -1;
    if (byDepth) {
        depthIndex = paramIndex(options.depth);
        if (depthIndex < 0)
            noColumn(options.depth);
        std::erase(chosen, depthIndex);
    }

    // The curves: the index first, then the chosen parameters.
    std::vector<Curve> curves;
    QStringList names;
    QString indexMnemonic;
    if (byDepth) {
        curves.push_back({fullNames[depthIndex], units[depthIndex], {}});
        names << fullNames[depthIndex];
    } else {
        indexMnemonic = QStringLiteral("TIME");
        curves.push_back({getmsg(QStringLiteral("Time since the first reading"), 27001), QStringLiteral("S"), indexMnemonic});
    }
    QString select = QStringLiteral("SELECT \"Date\", \"Time\"");
    if (byDepth)
        select += QStringLiteral(", ") + db::quoteIdentifier(params[depthIndex]);
    for (const qsizetype i : chosen) {
        curves.push_back({fullNames[i], units[i], {}});
        select += QStringLiteral(", ") + db::quoteIdentifier(params[i]);
        names << fullNames[i];
    }
    select += QStringLiteral(" FROM logData ORDER BY \"Date\" ASC, \"Time\" ASC");
    const QStringList mnemonics = Mnemonics(names, byDepth ? QStringList() : QStringList{indexMnemonic});
    for (qsizetype k = 0; k < mnemonics.size(); ++k)
        curves[std::size_t(byDepth ? k : k + 1)].mnemonic = mnemonics[k];

    // The header, with room for the start, stop and date that the walk finds.
    QString head;
    head += QStringLiteral("~VERSION INFORMATION\n");
    head += headerLine(QStringLiteral("VERS"), {}, QStringLiteral("2.0"), QStringLiteral("CWLS LOG ASCII STANDARD - VERSION 2.0"));
    head += headerLine(QStringLiteral("WRAP"), {}, QStringLiteral("NO"), QStringLiteral("ONE LINE PER DEPTH STEP"));
    head += QStringLiteral("~WELL INFORMATION\n");
    const QString indexUnit = unitField(curves.front().unit);
    head += keptLine(QStringLiteral("STRT"), indexUnit, "@STRT");
    head += keptLine(QStringLiteral("STOP"), indexUnit, "@STOP");
    head += headerLine(QStringLiteral("STEP"), indexUnit, byDepth ? NumberText(options.step) : QStringLiteral("0"), QStringLiteral("STEP"));
    head += headerLine(QStringLiteral("NULL"), {}, NumberText(kNull), QStringLiteral("NULL VALUE"));
    const WellTexts &w = options.well;
    head += headerLine(QStringLiteral("COMP"), {}, oneLine(w.company, false), QStringLiteral("COMPANY"));
    head += headerLine(QStringLiteral("WELL"), {}, oneLine(w.well, false), QStringLiteral("WELL"));
    head += headerLine(QStringLiteral("FLD"), {}, oneLine(w.field, false), QStringLiteral("FIELD"));
    head += headerLine(QStringLiteral("LOC"), {}, oneLine(w.location, false), QStringLiteral("LOCATION"));
    head += headerLine(QStringLiteral("SRVC"), {}, oneLine(w.service, false), QStringLiteral("SERVICE COMPANY"));
    head += keptLine(QStringLiteral("DATE"), {}, "@DATE");
    if (!w.uwi.trimmed().isEmpty())
        head += headerLine(QStringLiteral("UWI"), {}, oneLine(w.uwi, false), QStringLiteral("UNIQUE WELL ID"));
    head += QStringLiteral("~CURVE INFORMATION\n");
    for (const Curve &c : curves)
        head += headerLine(c.mnemonic, unitField(c.unit), {}, oneLine(c.name, true));
    head += QStringLiteral("~PARAMETER INFORMATION\n");
    head += headerLine(QStringLiteral("INDX"), {}, curves.front().mnemonic, QStringLiteral("INDEX CURVE"));
    head += headerLine(QStringLiteral("SRCF"), {}, oneLine(QFileInfo(con.path()).fileName(), false), QStringLiteral("DATA FILE"));
    head += QStringLiteral("~OTHER\n");
    head += QStringLiteral("This file is UTF-8 text.\n");
    if (con.tableExists(QStringLiteral("SummaryReport"))) {
        db::Recordset rs = con.query(QStringLiteral("SELECT * FROM SummaryReport ORDER BY \"Date\" ASC, \"Time\" ASC"));
        const int field = dbase::CommentField(rs);
        const int dateField = rs.fieldIndex(QStringLiteral("Date")), timeField = rs.fieldIndex(QStringLiteral("Time"));
        while (field >= 0 && rs.next()) {
            const QString text = oneLine(rs.value(field).toString(), false);
            if (text.isEmpty())
                continue;
            QString when;
            try {
                const double t = dbase::RowDateTime(rs.value(dateField).toString(), rs.value(timeField).toString());
                when = vb::DateText(std::floor(t)) + QLatin1Char(' ') + vb::TimeText(t - std::floor(t));
            } catch (const vb::VbError &) {
                when = rs.value(dateField).toString() + QLatin1Char(' ') + rs.value(timeField).toString();
            }
            head += when + QStringLiteral("  ") + text + QLatin1Char('\n');
        }
    }
    head += QStringLiteral("~ASCII");
    for (const Curve &c : curves)
        head += QLatin1Char(' ') + c.mnemonic;
    head += QLatin1Char('\n');
    const QByteArray headBytes = head.toUtf8();
    const qsizetype strtAt = headBytes.indexOf("@STRT"), stopAt = headBytes.indexOf("@STOP"), dateAt = headBytes.indexOf("@DATE");

    const qint64 total = progress ? con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong() : 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        lasFails(path, file.errorString());
    file.write(headBytes);

    // One statement: one read transaction, walked on the (Date, Time) index.
    db::Statement st(con, select);
    std::string out;
    out.reserve(1 << 20);
    const int values = int(curves.size()) - 1 + (byDepth ? 1 : 0);
    std::vector<db::ColumnKind> kinds(std::size_t(std::max(values, 1)));
    std::vector<double> numbers(kinds.size());
    std::optional<double> first, last;
    qint64 done = 0, written = 0;
    qint64 nextLevel = 0, firstLevel = 0;
    bool anyLevel = false;
    const int decimals = byDepth ? decimalsOf(options.step) : 0;
    auto rowValues = [&](std::size_t from) {
        for (std::size_t k = from; k < std::size_t(values); ++k) {
            out += ' ';
            if (kinds[k] == db::ColumnKind::Number)
                appendNumber(out, numbers[k]);
            else
                appendNumber(out, kNull);
        }
        out += '\n';
    };
    while (st.step()) {
        ++done;
        std::string_view d, t;
        std::optional<double> when;
        if (st.textBytes(0, d) && st.textBytes(1, t))
            when = dbase::StoredDateTime(d, t);
        if (!when) {
            try {
                when = dbase::RowDateTime(st.value(0).toString(), st.value(1).toString());
            } catch (const vb::VbError &) {
                vb::Raise(vb::ErrTypeMismatch,
                          getmsg(QStringLiteral("A reading's date and time cannot be read: \"%1\" \"%2\""), 27004)
                              .arg(st.value(0).toString(), st.value(1).toString()),
                          QStringLiteral("frmExport"));
            }
        }
        if (!first)
            first = when;
        last = when;
        if (values > 0)
            st.kindsAndNumbers(2, values, kinds.data(), numbers.data());
        if (!byDepth) {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, std::llround((*when - *first) * 86400.0));
            out.append(buf, r.ptr);
            rowValues(0);
        } else if (kinds[0] == db::ColumnKind::Number && std::isfinite(numbers[0])) {
            const double depth = numbers[0];
            const double reach = depth / options.step + 1e-9;
            if (!anyLevel) {
                nextLevel = qint64(std::ceil(depth / options.step - 1e-9));
                firstLevel = nextLevel;
                anyLevel = true;
            }
            if (reach >= double(nextLevel)) {
                const double levels = std::floor(reach) - double(nextLevel) + 1;
                if (levels > double(kMaxLevelsPerReading))
                    vb::Raise(vb::ErrUserBase + 304,
                              getmsg(QStringLiteral("The depth %1 at %2 %3 is more than a million steps beyond the last one"), 27002)
                                  .arg(NumberText(depth), st.value(0).toString(), st.value(1).toString()),
                              QStringLiteral("frmExport"));
                for (; double(nextLevel) <= reach; ++nextLevel) {
                    out += levelText(nextLevel, options.step, decimals);
                    rowValues(1);
                    ++written;
                }
            }
        }
        if (!byDepth)
            ++written;
        if (out.size() > (1u << 20)) {
            if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
                lasFails(path, file.errorString());
            out.clear();
        }
        if (progress && (done % 2048) == 0 && !progress(done, total)) {
            file.cancelWriting();
            return false;
        }
    }
    if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
        lasFails(path, file.errorString());

    auto patch = [&](qsizetype at, const QString &value, const char *description) {
        QByteArray bytes = (value + QStringLiteral(" : ") + QLatin1String(description)).toUtf8();
        bytes = bytes.leftJustified(kPatchWidth, ' ', true);
        if (!file.seek(at) || file.write(bytes) != bytes.size())
            lasFails(path, file.errorString());
    };
    if (byDepth) {
        patch(strtAt, anyLevel ? QString::fromStdString(levelText(firstLevel, options.step, decimals)) : NumberText(kNull), "START");
        patch(stopAt, anyLevel ? QString::fromStdString(levelText(nextLevel - 1, options.step, decimals)) : NumberText(kNull), "STOP");
    } else {
        patch(strtAt, first ? QStringLiteral("0") : NumberText(kNull), "START");
        patch(stopAt, first ? QString::number(std::llround((*last - *first) * 86400.0)) : NumberText(kNull), "STOP");
    }
    patch(dateAt, first ? vb::DateText(std::floor(*first)) + QLatin1Char(' ') + vb::TimeText(*first - std::floor(*first)) : QString(),
          "LOG DATE");
    if (!file.commit())
        lasFails(path, file.errorString());
    if (lines)
        *lines = written;
    return true;
}

} // namespace LasExport
