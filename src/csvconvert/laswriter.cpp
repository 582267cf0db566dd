/*
 * Writes a data file's readings as an LAS 2.0 log, indexed by time or by depth. WriteLas first
 * builds the header, with markers where values are known only after the rows are read, then walks
 * logData once in rowid order and at last seeks back to fill the markers in place. By time, rows
 * wait until their second is over and are then spread through it. By depth, readings queue until
 * `settle` decides whether they are new hole, and LevelValues reduces those of one level to one
 * value per curve. QSaveFile keeps the output apart until the commit; failures raise, and a
 * cancelled run returns false.
 */
#include "laswriter.h"
#include "datafile/storednull.h"

#include "dataexport.h"
#include "datafile/filedamage.h"
#include "datafile/history.h"
#include "datafile/utcoffsets.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/writefailure.h"
#include "platform/vb.h"
#include "settings/jobtexts.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>

namespace LasExport {

namespace {

// More new levels than this from one reading is a depth no rig drilled (a stray value), not hole.
constexpr qint64 kMaxLevelsPerReading = 1000000;
// Room kept in the header for the values known only once the rows are read.
constexpr int kPatchWidth = 48;
// Room kept for a count in ~OTHER.
constexpr int kCountWidth = 12;
// A reading more than this after the one before it leaves a gap in the recording.
constexpr qint64 kGapSeconds = 60;
// The readings after a deep one that must confirm it as new hole.
constexpr int kConfirming = 2;
// Pending readings kept at most while a new depth waits for its confirmation.
constexpr std::size_t kMaxPending = 100000;
// The output is opened without text translation, so these two bytes end the lines on every
// platform.
constexpr const char *kEol = "\r\n";

// Does not return: callers go straight on after it as if the write had succeeded.
[[noreturn]] void lasFails(const QString &path, const QString &why)
{
    vb::Raise(vb::ErrPathNotFound,
              getmsg(QStringLiteral("The file could not be written: %1 (%2)"), 21502).arg(path, why), QStringLiteral("frmExport"));
}

// Russian letters in Latin ones, as passports and maps write them.
QString latinOf(QChar c)
{
    // Indexed by the letter's distance from U+0430, so the order and the 32 entries must stay. The
    // hard and soft signs give an empty text, as does a character that is no Russian letter;
    // AsciiText has to tell these apart. U+0451 lies outside the run and is handled below.
    static const char *const lower[] = {"a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
                                        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
    const char16_t u = c.toLower().unicode();
    if (u >= u'\u0430' && u <= u'\u044F')
        return QString::fromLatin1(lower[u - u'\u0430']);
    if (u == u'\u0451')
        return QStringLiteral("e");
    return {};
}

// A description or a ~WELL value on one line of ASCII; LAS takes the text after a line's last
// colon as its description, so none stands in a description.
QString oneLine(QString text, bool description)
{
    // A line break inside a value would start a new header line, so breaks and tabs become blanks.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (description)
        text.replace(QLatin1Char(':'), QLatin1Char(';'));
    // Trimmed after the conversion, because that can make new blanks at the ends, for instance
    // from a no-break space.
    return AsciiText(text).trimmed();
}

// A unit as a LAS unit field: ASCII, no blanks (the field ends at the first one).
QString unitField(const QString &unit)
{
    // For example "м³/ч" becomes "m3/ch", and "mg / l" becomes "mg_/_l".
    QString u = AsciiText(unit.trimmed());
    u.replace(QLatin1Char(' '), QLatin1Char('_'));
    return u;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
}

// Scientific digits ("-1.2345e+20") written out without the exponent ("-123450000000000000000").
void appendWithoutExponent(std::string &out, const char *first, const char *last)
{
    // Takes the digits apart from the exponent and puts the point back by hand. Text without an
    // 'e' is copied as it is.
    const std::string_view text(first, std::size_t(last - first));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) {
        out.append(text);
        return;
    }
    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    int exponent = 0;
    // from_chars reads a minus sign but no plus sign, so a '+' is stepped over first.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits += c;
    // The point stands after the first digit, moved by the exponent.
    const int point = 1 + exponent;
    // Three cases by where the point falls. "1.5e-07" has the digits 15 and point -6: "0." and six
    // zeros, then 15, gives 0.00000015. "1.2345e+20" has point 21: five digits and 16 zeros.
    // "1.2345e+02" has point 3: 123.45.
    if (point <= 0) {
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else if (point >= int(digits.size())) {
        out += digits;
        out.append(std::size_t(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, std::size_t(point));
        out += '.';
        out.append(digits, std::size_t(point), std::string::npos);
    }
}

bool isSingle(double value)
{
    // The range is tested first because converting a double beyond a float's range is undefined.
    // NaN and infinity fail that test and count as no singles.
    return std::fabs(value) <= double(std::numeric_limits<float>::max()) && double(float(value)) == value;
}

// `asSingle`: a value a single holds is written with the fewest digits that read back to the
// single; otherwise (and always for a double) with 15 significant digits, trailing zeros dropped.
void appendNumber(std::string &out, double value, bool asSingle = true)
{
    // NaN and infinity have no form in the log, so they go out as the NULL value; callers rely on
    // this and pass NaN for "no value".
    if (!std::isfinite(value))
        value = kNull;
    char buf[48];
    std::to_chars_result r{};
    if (asSingle && isSingle(value)) {
        // The float overload gives the shortest text that reads back to the same single: a depth
        // stored as 100.3000031 is written as 100.3, without the noise of its conversion to
        // double.
        r = std::to_chars(buf, buf + sizeof buf, float(value));
    } else {
        // Rounded to 15 digits, read back and written in its shortest form: a sum of
        // 0.30000000000000004 comes out as 0.3.
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
        double digits = value;
        std::from_chars(buf, r.ptr, digits);
        r = std::to_chars(buf, buf + sizeof buf, digits);
    }
    // The shortest form may be the one with an exponent, so both branches pass through here.
    appendWithoutExponent(out, buf, r.ptr);
}

// The depth of level n at the step, with the step's own decimals.
std::string levelText(qint64 n, double step, int decimals)
{
    char buf[48];
    // Multiplied from the whole level number instead of added up step by step, so rounding errors
    // do not grow with depth: level 1003 at step 0.1 reads 100.3.
    const auto r = std::to_chars(buf, buf + sizeof buf, double(n) * step, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

int decimalsOf(double step)
{
    // Looks for the fewest decimals that make the step whole, with a little room for binary
    // fractions. For 0.25 the tries are 0.25, 2.5 and 25, so the answer is 2. A step that fits
    // none of the ten tries gets 10.
    for (int d = 0; d < 10; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled))
            return d;
    }
    return 10;
}

// Whether a unit names feet; otherwise the depth is taken as metres.
enum class DepthUnit { Metres, Feet, Assumed };
DepthUnit depthUnitOf(const QString &unit)
{
    // Case, outer blanks and points do not matter: "Ft." is read as "ft".
    const QString u = unit.trimmed().toLower().remove(QLatin1Char('.'));
    static const QStringList feet{QStringLiteral("ft"), QStringLiteral("f"), QStringLiteral("feet"), QStringLiteral("foot"),
                                  QStringLiteral("фут"), QStringLiteral("футы"), QStringLiteral("футов")};
    static const QStringList metres{QStringLiteral("m"), QStringLiteral("м"), QStringLiteral("metre"), QStringLiteral("metres"),
                                    QStringLiteral("meter"), QStringLiteral("meters"), QStringLiteral("метр"),
                                    QStringLiteral("метры"), QStringLiteral("метров")};
    if (feet.contains(u))
        return DepthUnit::Feet;
    // An empty or unknown unit is kept apart from real metres: the log treats both alike, but
    // ~OTHER then says that metres were assumed.
    return metres.contains(u) ? DepthUnit::Metres : DepthUnit::Assumed;
}

// One column of the log. In WriteLas the index curves come first in the list and the parameters
// follow, in the same order as the values of a Reading.
struct Curve {
    QString name;    // the parameter's full name
    QString unit;
    QString mnemonic;
    // Decides how a level is reduced: the maximum for a gas, the mean for the rest.
    bool gas = false;
};

// A header line "MNEM.UNIT  value : description".
QString headerLine(const QString &mnemonic, const QString &unit, const QString &value, const QString &description)
{
    // Pads the mnemonic and unit to 14 characters so the values line up; a longer pair is not cut
    // and just pushes its value to the right.
    QString left = QStringLiteral(" ") + mnemonic + QLatin1Char('.') + unit;
    return left.leftJustified(14) + QLatin1Char(' ') + value + QStringLiteral(" : ") + description + QLatin1String(kEol);
}

// A header line whose value and description are known only once the rows are read: a marker
// that the rest of the line's room is kept for.
QString keptLine(const QString &mnemonic, const QString &unit, const char *marker)
{
    // The marker's padding reaches exactly kPatchWidth, the same width `patch` later writes; the
    // two must change together or the patch would leave marker text behind or run over the line's
    // end.
    QString left = QStringLiteral(" ") + mnemonic + QLatin1Char('.') + unit;
    return left.leftJustified(14) + QLatin1Char(' ') + QString::fromLatin1(marker).leftJustified(kPatchWidth) + QLatin1String(kEol);
}

// A note of ~OTHER with room for its count, which the walk finds.
QString keptCount(const QString &text, const char *marker)
{
    // Same idea as keptLine, with kCountWidth as the width shared with `patch`.
    return text + QStringLiteral(": ") + QString::fromLatin1(marker).leftJustified(kCountWidth) + QLatin1String(kEol);
}

// One reading as the walk keeps it: seconds on the recorded clock, the depth, the values.
struct Reading {
    qint64 second = 0;
    // NaN marks a reading without a depth. It still passes through the queue, because its time
    // counts when gaps in the recording are measured.
    double depth = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values; // NaN for none; empty for a reading that cannot be new hole
};

// The readings of one level reduced to one value per curve.
class LevelValues {
public:
    // Holds `curves` by reference, so the list must outlive this object and keep its order.
    // `first` is the number of index curves, which have no values here.
    explicit LevelValues(const std::vector<Curve> &curves, std::size_t first) : m_curves(curves), m_first(first)
    {
        const std::size_t n = curves.size() - first;
        m_sum.assign(n, 0.0);
        m_max.assign(n, -std::numeric_limits<double>::infinity());
        m_count.assign(n, 0);
        m_singles.assign(n, true);
    }
    void clear()
    {
        std::fill(m_sum.begin(), m_sum.end(), 0.0);
        std::fill(m_max.begin(), m_max.end(), -std::numeric_limits<double>::infinity());
        std::fill(m_count.begin(), m_count.end(), 0);
        std::fill(m_singles.begin(), m_singles.end(), true);
        m_readings = 0;
        m_reached.reset();
    }
    // `reaches`: the reading lies at the level's depth, not above it.
    void add(const Reading &r, bool reaches)
    {
        // Needs one value per parameter curve in `r.values`, which a reading without a depth does
        // not have; newHole passes just readings with one.
        for (std::size_t k = 0; k < m_sum.size(); ++k) {
            const double v = r.values[k];
            if (!std::isfinite(v))
                continue;
            // Sum, maximum and count grow together, so the choice between mean and maximum can
            // wait until the level is written.
            m_sum[k] += v;
            m_max[k] = std::max(m_max[k], v);
            ++m_count[k];
            m_singles[k] = m_singles[k] && isSingle(v);
        }
        // Counted even when none of its values was finite, so empty() tells a level nobody read
        // from one whose readings held no values.
        ++m_readings;
        // The first reading at the level's depth fixes the time; later ones leave it alone.
        if (!m_reached && reaches)
            m_reached = r.second;
    }
    bool empty() const { return m_readings == 0; }
    std::optional<qint64> reached() const { return m_reached; }
    void write(std::string &out) const
    {
        // Values 10 and 20 in one level are written as 15, or as 20 for a gas curve. A curve
        // without a finite value gets the NULL value, which also avoids a division by zero.
        for (std::size_t k = 0; k < m_sum.size(); ++k) {
            out += ' ';
            if (m_count[k] == 0)
                appendNumber(out, kNull);
            else if (m_curves[m_first + k].gas)
                appendNumber(out, m_max[k]);
            else
                // The mean of doubles is a double even where a single happens to hold it.
                appendNumber(out, m_sum[k] / double(m_count[k]), m_singles[k]);
        }
    }

private:
    const std::vector<Curve> &m_curves;
    std::size_t m_first;
    std::vector<double> m_sum, m_max;
    std::vector<qint64> m_count;
    std::vector<bool> m_singles; // every value summed was a single
    qint64 m_readings = 0;
    std::optional<qint64> m_reached;
};

// Rounded, not cut: a time kept as a fraction of a day is seldom exact, and a value just below a
// whole second would otherwise fall into the one before.
qint64 secondOf(double when) { return std::llround(when * 86400.0); }
// The recorded clock's reading (days since 1899-12-30) as ms since the epoch on the wall clock.
qint64 wallMsOf(double when) { return (secondOf(when) - 25569LL * 86400) * 1000; }

} // namespace

// Fills the three texts the job settings supply. The others stay as WellTexts makes them, and a
// blank UWI gets no header line at all.
WellTexts JobWellTexts()
{
    WellTexts w;
    w.company = gJobTexts.client;
    w.well = gJobTexts.well;
    w.field = gJobTexts.field;
    return w;
}

QString AsciiText(const QString &text)
{
    // Tries in turn: plain ASCII, Russian letters, the symbols listed, then the character taken
    // apart. What none of these can express becomes a question mark, so a character seen here is
    // not lost without a trace, save the hard and soft signs.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            out += c;
            continue;
        }
        const QString latin = latinOf(c);
        // The two signs have an empty Latin form too; naming them here keeps them from falling
        // through and ending as "?".
        if (!latin.isEmpty() || c.toLower() == QChar(u'\u044A') || c.toLower() == QChar(u'\u044C')) {
            // A capital stays a capital: "Ш" "Sh", "ШУМ" "SHUM" is left to the reader.
            out += c.isUpper() && !latin.isEmpty() ? latin.left(1).toUpper() + latin.mid(1) : latin;
            continue;
        }
        // A `continue` inside this switch goes on with the loop over the text, while the default's
        // `break` leads on to the decomposition below.
        switch (c.unicode()) {
        case u'\u00B0': out += QStringLiteral("deg"); continue;
        case u'\u00B2': out += QLatin1Char('2'); continue;
        case u'\u00B3': out += QLatin1Char('3'); continue;
        case u'\u00B5':
        case u'\u03BC': out += QLatin1Char('u'); continue;
        case u'\u00B7': out += QLatin1Char('.'); continue;
        case u'\u00A0':
        case u'\u202F': out += QLatin1Char(' '); continue;
        case u'\u2013':
        case u'\u2014':
        case u'\u2212': out += QLatin1Char('-'); continue;
        case u'\u00AB':
        case u'\u00BB':
        case u'\u201C':
        case u'\u201D':
        case u'\u201E': out += QLatin1Char('"'); continue;
        case u'\u2116': out += QStringLiteral("No"); continue;
        default: break;
        }
        // Accented Latin letters lose their accents.
        const QString parts = QString(c).normalized(QString::NormalizationForm_KD);
        QString kept;
        for (const QChar p : parts)
            if (p.unicode() < 128)
                kept += p;
        // "é" comes apart into "e" and an accent and keeps the "e". A character stored as a
        // surrogate pair is seen as two halves, so it gives two question marks.
        out += kept.isEmpty() ? QStringLiteral("?") : kept;
    }
    return out;
}

bool IsGasCurve(const QString &name, const QString &unit)
{
    // The name must stand as a word of its own, bounded by something other than a letter or digit:
    // "Total gas" and "C1" match, "C10" and "gasoline" do not.
    static const QRegularExpression gasName(
        QStringLiteral("(^|[^\\p{L}\\p{N}])(gas|газ\\p{L}*|c[1-5]|[in]c[45]|h2s|co2|methane|ethane|propane|\\p{L}*butane|\\p{L}*pentane|"
                       "метан|этан|пропан|\\p{L}*бутан|\\p{L}*пентан)($|[^\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString u = unit.trimmed().toLower().remove(QLatin1Char(' '));
    // Either the name or the unit is enough. Blanks are removed from the unit first, so "% LEL" is
    // recognised as well.
    return gasName.match(name).hasMatch() || u == QLatin1String("ppm") || u == QLatin1String("%lel") || u == QLatin1String("lel");
}

QStringList Mnemonics(const QStringList &names, const QStringList &taken)
{
    // Returns one mnemonic per name in the same order, which WriteLas needs to pair them with its
    // curves. "Вес на крюке" becomes VES_NA_KRYUKE.
    QStringList used;
    for (const QString &t : taken)
        used << t.toUpper();
    QStringList result;
    for (const QString &name : names) {
        QString m;
        // Other characters turn into an underscore, and a run of them into a single one; points
        // and blanks must not get through, since they end the mnemonic or the unit in a header
        // line.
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
        // A name made of signs alone, such as "%", has nothing left at this point.
        if (m.isEmpty())
            m = QStringLiteral("CURVE");
        // Repeats are numbered from 2: a second "ROP" becomes ROP_2, and a parameter called "Time"
        // becomes TIME_2 when TIME is taken for the index.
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
    // Uses the same writer as the rows, so the NULL value in the header is spelled exactly as it
    // is in the data.
    std::string s;
    appendNumber(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

bool WriteLas(db::Connection &con, const Options &options, const QString &path, const ConvertCSVtoMDB::Progress &progress,
              Outcome *outcome)
{
    // Checked before the output is touched, like the options and column names below: a wrong
    // request raises without a file having been started. False is returned just for a run stopped
    // by `progress`.
    if (!con.tableExists(QStringLiteral("logData")))
        vb::Raise(vb::ErrUserBase + 303, getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + con.path(),
                  QStringLiteral("frmExport"));
    const bool byDepth = !options.depth.isEmpty();
    // The negation catches NaN too. The step is a divisor and a loop's measure later on, so zero
    // or infinity must not get through.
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
    // Starts from the bare column names and empty units, so a parameter without a GraphSettings
    // row, or with a blank name there, still has something to be called by.
    QStringList fullNames = params, units;
    for (qsizetype i = 0; i < params.size(); ++i)
        units << QString();
    if (con.tableExists(QStringLiteral("GraphSettings"))) {
        const QStringList gs = con.columnNames(QStringLiteral("GraphSettings"));
        const bool hasUnits = gs.contains(QStringLiteral("units"));
        db::Recordset rs = con.query(hasUnits ? QStringLiteral("SELECT \"ParameterName\", \"units\" FROM GraphSettings ORDER BY rowid")
                                              : QStringLiteral("SELECT \"ParameterName\" FROM GraphSettings ORDER BY rowid"));
        // Pairs rows with columns by position, and stops at whichever list ends first.
        for (qsizetype k = 0; rs.next() && k < params.size(); ++k) {
            const QString name = rs.value(0).toString().trimmed();
            if (!name.isEmpty())
                fullNames[k] = name;
            if (hasUnits)
                units[k] = rs.value(1).toString().trimmed();
        }
    }
    // Accepts the column's name or its full name. The whole list is searched for an exact match
    // before case is ignored, so "Gas" finds "Gas" even when "GAS" stands ahead of it.
    auto paramIndex = [&](const QString &wanted) -> qsizetype {
        for (qsizetype i = 0; i < params.size(); ++i)
            if (params[i] == wanted || fullNames[i] == wanted)
                return i;
        for (qsizetype i = 0; i < params.size(); ++i)
            if (params[i].compare(wanted, Qt::CaseInsensitive) == 0 || fullNames[i].compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // Raises and so does not return; without that, the callers would go on with an index of -1.
    auto noColumn = [](const QString &name) {
        vb::Raise(vb::ErrUserBase + 301, getmsg(QStringLiteral("The data file has no column "), 21503) + name, QStringLiteral("frmExport"));
    };

    std::vector<qsizetype> chosen;
    // An empty list of columns stands for all the parameters.
    for (const QString &c : options.columns.isEmpty() ? params : options.columns) {
        const qsizetype i = paramIndex(c);
        // The three fixed columns are let go just when no parameter answers to that name; an
        // unknown name raises instead of being left out unnoticed.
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
        // The depth is the index now, so it is not written a second time as a curve.
        std::erase(chosen, depthIndex);
    }

    // The curves: the index (DEPT, then the time each level was reached, or TIME), then the
    // chosen parameters.
    std::vector<Curve> curves;
    QStringList names;
    // By time there is no depth column and depthIndex is -1, so the units must not be looked up.
    const DepthUnit depthUnit = byDepth ? depthUnitOf(units[depthIndex]) : DepthUnit::Metres;
    if (byDepth) {
        curves.push_back({QStringLiteral("Depth of the level (") + oneLine(fullNames[depthIndex], true) + QLatin1Char(')'),
                          depthUnit == DepthUnit::Feet ? QStringLiteral("F") : QStringLiteral("M"), QStringLiteral("DEPT")});
        curves.push_back({QStringLiteral("Time the bit reached the level, seconds since the first reading (DATE)"), QStringLiteral("S"),
                          QStringLiteral("TIME")});
    } else {
        curves.push_back({QStringLiteral("Time since the first reading, seconds"), QStringLiteral("S"), QStringLiteral("TIME")});
    }
    // 2 by depth (DEPT and TIME), 1 by time; it separates index curves from parameters wherever
    // the list is walked.
    const std::size_t firstParameter = curves.size();
    // The order of the fields is relied on while reading: date 0, time 1, then the depth if there
    // is one, the chosen parameters, and the rowid last at 2 + `columns`.
    QString select = QStringLiteral("SELECT \"Date\", \"Time\"");
    if (byDepth)
        select += QStringLiteral(", ") + db::quoteIdentifier(params[depthIndex]);
    bool transliterated = byDepth && (!isAscii(fullNames[depthIndex]) || !isAscii(units[depthIndex]));
    for (const qsizetype i : chosen) {
        curves.push_back({fullNames[i], units[i], {}, IsGasCurve(fullNames[i], units[i])});
        select += QStringLiteral(", ") + db::quoteIdentifier(params[i]);
        names << fullNames[i];
        transliterated = transliterated || !isAscii(fullNames[i]) || !isAscii(units[i]);
    }
    // The order the readings were recorded in; the row's ID last, for the clock's offset kept with it.
    select += QStringLiteral(", rowid FROM logData ORDER BY rowid");
    // Both index names are reserved in both modes, so a parameter cannot take one of them.
    const QStringList mnemonics = Mnemonics(names, {QStringLiteral("DEPT"), QStringLiteral("TIME")});
    for (qsizetype k = 0; k < mnemonics.size(); ++k)
        curves[firstParameter + std::size_t(k)].mnemonic = mnemonics[k];

    // The header, with room for what the walk finds.
    QString head;
    const QString eol = QLatin1String(kEol);
    head += QStringLiteral("~VERSION INFORMATION") + eol;
    head += headerLine(QStringLiteral("VERS"), {}, QStringLiteral("2.0"), QStringLiteral("CWLS LOG ASCII STANDARD - VERSION 2.0"));
    head += headerLine(QStringLiteral("WRAP"), {}, QStringLiteral("NO"), QStringLiteral("ONE LINE PER DEPTH STEP"));
    head += QStringLiteral("~WELL INFORMATION") + eol;
    const QString indexUnit = curves.front().unit;
    head += keptLine(QStringLiteral("STRT"), indexUnit, "@STRT");
    head += keptLine(QStringLiteral("STOP"), indexUnit, "@STOP");
    // LAS 2.0 uses a step of 0 for an index that is not evenly spaced, as the times here are not.
    head += headerLine(QStringLiteral("STEP"), indexUnit, byDepth ? NumberText(options.step) : QStringLiteral("0"), QStringLiteral("STEP"));
    head += headerLine(QStringLiteral("NULL"), {}, NumberText(kNull), QStringLiteral("NULL VALUE"));
    const WellTexts &w = options.well;
    for (const QString *t : {&w.company, &w.well, &w.field, &w.location, &w.service, &w.uwi})
        transliterated = transliterated || !isAscii(*t);
    head += headerLine(QStringLiteral("COMP"), {}, oneLine(w.company, false), QStringLiteral("COMPANY"));
    head += headerLine(QStringLiteral("WELL"), {}, oneLine(w.well, false), QStringLiteral("WELL"));
    head += headerLine(QStringLiteral("FLD"), {}, oneLine(w.field, false), QStringLiteral("FIELD"));
    head += headerLine(QStringLiteral("LOC"), {}, oneLine(w.location, false), QStringLiteral("LOCATION"));
    head += headerLine(QStringLiteral("SRVC"), {}, oneLine(w.service, false), QStringLiteral("SERVICE COMPANY"));
    head += keptLine(QStringLiteral("DATE"), {}, "@DATE");
    if (!w.uwi.trimmed().isEmpty())
        head += headerLine(QStringLiteral("UWI"), {}, oneLine(w.uwi, false), QStringLiteral("UNIQUE WELL ID"));
    head += QStringLiteral("~CURVE INFORMATION") + eol;
    for (const Curve &c : curves)
        head += headerLine(c.mnemonic, unitField(c.unit), {}, oneLine(c.name, true));
    head += QStringLiteral("~PARAMETER INFORMATION") + eol;
    head += headerLine(QStringLiteral("INDX"), {}, curves.front().mnemonic, QStringLiteral("INDEX CURVE"));
    head += headerLine(QStringLiteral("SRCF"), {}, oneLine(QFileInfo(con.path()).fileName(), false), QStringLiteral("DATA FILE"));
    transliterated = transliterated || !isAscii(QFileInfo(con.path()).fileName());

    // ~OTHER: the rules the log was made by, then the comments of the summary report.
    QString other;
    other += QStringLiteral("~OTHER") + eol;
    other += QStringLiteral("ASCII text. Readings are taken in the order they were recorded.") + eol;
    if (byDepth) {
        QString gas;
        for (std::size_t k = firstParameter; k < curves.size(); ++k)
            if (curves[k].gas)
                gas += (gas.isEmpty() ? QString() : QStringLiteral(", ")) + curves[k].mnemonic;
        // The gas names go in before the number. Mnemonics hold just letters, digits, '-' and '_',
        // so they cannot bring in a percent sign that the second arg would take for a place to
        // fill.
        other += QStringLiteral("Each level holds the readings taken while the hole was drilled from the level above to it: the mean, "
                                "the maximum for gas curves (named gas or a gas such as C1-C5, H2S, CO2, or in ppm or %LEL)%1. TIME is "
                                "when the bit first reached the level. A level drilled past by one reading holds that reading when it "
                                "came at most %2 s after the one before it, and the NULL value after a longer gap in the recording.")
                     .arg(gas.isEmpty() ? QString() : QStringLiteral(": ") + gas)
                     .arg(kGapSeconds) +
                 eol;
        // The figure shown here is the same expression as `allowance` below; change both together,
        // or the log describes a rule it was not made by.
        other += QStringLiteral("A reading more than %1 %2 deeper than the hole so far is new hole only when the next %3 readings "
                                "with a depth confirm it.")
                     .arg(NumberText(std::max(10 * options.step, depthUnit == DepthUnit::Feet ? 3.0 : 1.0)),
                          depthUnit == DepthUnit::Feet ? QStringLiteral("F") : QStringLiteral("M"))
                     .arg(kConfirming) +
                 eol;
        other += keptCount(QStringLiteral("Readings set aside as stray depths"), "@AS");
        if (depthUnit == DepthUnit::Assumed)
            other += QStringLiteral("The depth parameter's unit \"%1\" names neither metres nor feet; it is taken as metres.")
                         .arg(oneLine(units[depthIndex], false)) +
                     eol;
    } else {
        other += QStringLiteral("TIME is the seconds that passed since the first reading, the recorded clock read at the UTC offset "
                                "the recorder kept with the file, or else in its time zone (across the changes to and from summer "
                                "time). Readings stored within one second "
                                "(the data file keeps whole seconds) are spaced evenly through it.") +
                 eol;
        other += keptCount(QStringLiteral("Readings sharing a second"), "@SH");
        other += keptCount(QStringLiteral("Readings set aside because their clock time lies before one already written (clock set "
                                          "back, end of summer time)"),
                           "@AS");
    }
    QString comments;
    if (con.tableExists(QStringLiteral("SummaryReport"))) {
        db::Recordset rs = con.query(QStringLiteral("SELECT * FROM SummaryReport ORDER BY \"Date\" ASC, \"Time\" ASC"));
        const int field = dbase::CommentField(rs);
        const int dateField = rs.fieldIndex(QStringLiteral("Date")), timeField = rs.fieldIndex(QStringLiteral("Time"));
        // A negative `field` means there is no comment column, and the loop does not start.
        while (field >= 0 && rs.next()) {
            const QString original = rs.value(field).toString();
            const QString text = oneLine(original, false);
            if (text.isEmpty())
                continue;
            transliterated = transliterated || !isAscii(original);
            QString when;
            try {
                const double t = dbase::RowDateTime(rs.value(dateField).toString(), rs.value(timeField).toString());
                when = vb::DateText(std::floor(t)) + QLatin1Char(' ') + vb::TimeText(t - std::floor(t));
            } catch (const vb::VbError &) {
                // A date or time that cannot be read does not cost the comment: it is written with
                // the stored texts as they stand.
                when = oneLine(rs.value(dateField).toString() + QLatin1Char(' ') + rs.value(timeField).toString(), false);
            }
            comments += when + QStringLiteral("  ") + text + eol;
        }
    }
    // Decided after the comments were read, because they may set the flag, although the sentence
    // stands ahead of them.
    if (transliterated)
        other += QStringLiteral("Names, units and texts in other letters than Latin are transliterated to Latin letters.") + eol;
    other += comments;
    head += other;
    head += QStringLiteral("~ASCII");
    for (const Curve &c : curves)
        head += QLatin1Char(' ') + c.mnemonic;
    head += eol;
    // Turned into bytes before the markers are looked up, since the positions found are later used
    // as file offsets.
    const QByteArray headBytes = head.toLatin1();
    const qsizetype strtAt = headBytes.indexOf("@STRT"), stopAt = headBytes.indexOf("@STOP"), dateAt = headBytes.indexOf("@DATE");
    // Each mode writes its own set of notes; a marker that is not there gives -1, which `patch`
    // passes over.
    const qsizetype asideAt = headBytes.indexOf("@AS"), sharedAt = headBytes.indexOf("@SH");

    // Counting the rows costs a query of its own, so it is done just when there is a progress
    // callback to tell the total to.
    const qint64 total = progress ? con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong() : 0;
    // The recorded clock read at the UTC offset the recorder kept with it, else in the time zone, as
    // the broker link reads it: TIME counts the seconds that passed, across the clock's changes to
    // and from summer time. A table of offsets that cannot be read refuses the file before anything
    // is written.
    dbase::RowInstants zone(&con);
    zone.check();
    // Tested before the output is opened, so a path that names the data file itself is turned down
    // with nothing written.
    DataExport::RefuseOutputOverData(con.path(), path);
    const DataExport::KeptMode mode(path);
    // Writes beside the target and replaces it at commit(). If an exception leaves this function,
    // the destructor discards the new file and an existing one stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        lasFails(path, WriteFailure::Reason(file));
    file.write(headBytes);

    // One statement: one read transaction, walked in the table's own order.
    db::Statement st(con, select);
    std::string out;
    out.reserve(1 << 20);
    // Counts what is read from a row between the time and the rowid: by depth that is one more
    // than the parameters, with the depth in front.
    const int columns = int(curves.size() - firstParameter) + (byDepth ? 1 : 0);
    // At least one element, so that the arrays are not empty when a log by time has no parameters.
    std::vector<db::ColumnKind> kinds(std::size_t(std::max(columns, 1)));
    std::vector<double> numbers(kinds.size());
    dbase::StoredDateTimes readTime;
    std::optional<qint64> previousMs;
    std::optional<qint64> firstSecond, lastIndexSecond;
    double firstWhen = 0;
    qint64 done = 0, written = 0, setAside = 0, shared = 0;
    bool anyDepth = false;
    // These stay at the NULL value when no line is written, for example for an empty table.
    QString strt = NumberText(kNull), stop = NumberText(kNull);

    // By time: the rows of the current second wait until the next second shows how many share it.
    std::string sameSecond;            // the values of its rows, one after another
    std::vector<std::size_t> rowEnds;  // where each row's values end in it
    qint64 currentSecond = 0;
    // Writes the rows of the second just ended, with its distance from the first reading as index.
    // Three rows get the fractions 0, 1 and 2 of 3. Call it before currentSecond changes, since
    // the index is made from that.
    auto flushSecond = [&] {
        const std::size_t n = rowEnds.size();
        if (n == 0)
            return;
        // Counts the rows that share the second, the first one included: three rows add 3, a
        // single row adds nothing.
        if (n > 1)
            shared += qint64(n);
        const std::string base = std::to_string(currentSecond - *firstSecond);
        for (std::size_t k = 0; k < n; ++k) {
            const std::string index = base + dbase::SecondFraction(qint64(k), qint64(n));
            out += index;
            // Each row's values start where those of the row before end in `sameSecond`.
            const std::size_t from = k == 0 ? 0 : rowEnds[k - 1];
            out.append(sameSecond, from, rowEnds[k] - from);
            if (written == 0)
                strt = QString::fromStdString(index);
            stop = QString::fromStdString(index);
            ++written;
        }
        sameSecond.clear();
        rowEnds.clear();
    };

    // By depth: readings wait in `pending` until the next ones confirm a new depth.
    const double step = options.step;
    // Ten steps, but at least 1 m or 3 ft: at step 0.1 that is 1 m, at step 0.5 it is 5 m. A jump
    // beyond this needs confirming.
    const double allowance = byDepth ? std::max(10 * step, depthUnit == DepthUnit::Feet ? 3.0 : 1.0) : 0;
    // A millionth of the step, so a depth that merely repeats with rounding noise is not taken for
    // progress.
    const double tolerance = byDepth ? step * 1e-6 : 0;
    const int decimals = byDepth ? decimalsOf(step) : 0;
    std::deque<Reading> pending;
    // Raised when such a reading is queued and lowered when it leaves; `settle` trusts it to know
    // whether waiting is over, so both sides must stay paired.
    std::size_t pendingDepths = 0; // readings in `pending` with a depth
    // Value arrays of settled readings, handed to new ones so that a long walk does not allocate
    // memory for each row.
    std::vector<std::vector<double>> spare;
    LevelValues level(curves, firstParameter);
    bool started = false;
    double bottom = 0;
    qint64 openLevel = 0;   // the level whose readings `level` gathers
    qint64 previousSecond = 0;
    std::optional<qint64> firstLevel, lastLevel;
    // Depths are recorded as singles: 100.3 is 100.3000031, and still at level 100.3.
    auto slack = [](double x) { return 2e-7 * std::max(1.0, std::fabs(x)); };
    // Rounds up: a level gathers what lies above it, down to its own depth. 100.3000031 at step
    // 0.1 is 1003.000031 levels; less the slack of 0.0002 it rounds up to 1003, where without it
    // 1004 would come out.
    auto levelOf = [&](double depth) { return qint64(std::ceil(depth / step - slack(depth / step))); };
    // Rounds down to the deepest level the bit has come to. The slack works the other way here:
    // 100.7 stored as 100.699997 still reaches level 1007.
    auto levelReached = [&](double depth) { return qint64(std::floor(depth / step + slack(depth / step))); };
    // Writes one line: the level's depth, the seconds since the first reading or NULL, then
    // whatever `values` appends. STRT and STOP are later made from the first and last level noted
    // here.
    auto writeLevel = [&](qint64 n, std::optional<qint64> reached, const auto &values) {
        if (!firstLevel)
            firstLevel = n;
        lastLevel = n;
        out += levelText(n, step, decimals);
        out += ' ';
        if (reached)
            appendNumber(out, double(*reached - *firstSecond));
        else
            appendNumber(out, kNull);
        values();
        out += kEol;
        ++written;
    };
    auto nullValues = [&] {
        for (std::size_t k = firstParameter; k < curves.size(); ++k) {
            out += ' ';
            appendNumber(out, kNull);
        }
    };
    // The last level is written just when a reading came to its depth. If the log ends at 100.34
    // with step 0.1, level 100.4 was begun but not reached, so its readings are dropped.
    auto closeOpenLevel = [&] {
        if (!level.empty() && level.reached())
            writeLevel(openLevel, level.reached(), [&] { level.write(out); });
        level.clear();
    };
    // A reading taken as new hole: the levels it passed are closed, and it opens its own.
    auto newHole = [&](const Reading &r) {
        // Never a level below the one open (a reading just above the depth the hole stood at).
        const qint64 k = std::max(levelOf(r.depth), openLevel);
        // Every level passed becomes a line, so one absurd depth could fill the disk; it raises
        // instead.
        if (double(k - openLevel) > double(kMaxLevelsPerReading))
        {
            // The elapsed seconds are added to the first reading's clock time, since the queue
            // keeps no clock time per reading.
            const double when = firstWhen + double(r.second - *firstSecond) / 86400.0;
            vb::Raise(vb::ErrUserBase + 304,
                      getmsg(QStringLiteral("The depth %1 at %2 %3 is more than a million steps beyond the last one"), 27002)
                          .arg(NumberText(r.depth), vb::DateText(std::floor(when)), vb::TimeText(when - std::floor(when))),
                      QStringLiteral("frmExport"));
        }
        // Measured from the reading settled just before, with or without a depth, so it shows a
        // pause in the recording and not in the drilling. Exactly 60 seconds is no gap yet.
        const bool gap = r.second - previousSecond > kGapSeconds;
        // With level 1003 open, a reading at 100.62 and step 0.1 belongs to level 1007. Level 1003
        // is written from what it gathered, 1004 to 1006 from this reading or as NULL, and 1007 is
        // opened.
        for (qint64 n = openLevel; n < k; ++n) {
            // Just the first of these levels can have gathered readings; the rest were passed in
            // one go.
            if (n == openLevel && !level.empty()) {
                // Reached by a reading of its own or by this one.
                const std::optional<qint64> reached = level.reached() ? level.reached() : std::optional<qint64>(r.second);
                writeLevel(n, reached, [&] { level.write(out); });
                continue;
            }
            if (gap) {
                writeLevel(n, std::nullopt, nullValues);
            } else {
                writeLevel(n, r.second, [&] {
                    for (const double v : r.values) {
                        out += ' ';
                        appendNumber(out, v);
                    }
                });
            }
        }
        // When the reading stays in the open level, what was gathered there must be kept.
        if (k > openLevel)
            level.clear();
        openLevel = k;
        // The reading counts as reaching the level just when it lies at the level's depth;
        // otherwise the time is left for a later one.
        level.add(r, levelReached(r.depth) >= k);
        bottom = r.depth;
    };
    // The front reading decided: what it is and where it goes.
    auto settle = [&](bool atEnd) {
        // Decides readings strictly from the front, so order is kept. It returns with the front
        // still queued when more readings are needed to judge it; `atEnd` says that none will
        // come.
        while (!pending.empty()) {
            Reading &r = pending.front();
            const bool deeper = started && std::isfinite(r.depth) && r.depth > bottom + tolerance;
            if (deeper && r.depth - bottom > allowance) {
                // The readings after it are looked at once enough of them have a depth.
                if (pendingDepths <= std::size_t(kConfirming) && !atEnd && pending.size() < kMaxPending)
                    return;
                // With the hole at 100 and an allowance of 1, a reading of 150 needs the next two
                // depths at 149 or more. Followed by 100.1 it is set aside; followed by 150.1 and
                // 150.2 it is new hole.
                int found = 0;
                bool confirmed = true;
                for (std::size_t i = 1; i < pending.size() && found < kConfirming; ++i) {
                    if (!std::isfinite(pending[i].depth))
                        continue;
                    ++found;
                    confirmed = confirmed && pending[i].depth >= r.depth - allowance;
                }
                if (found < kConfirming && !atEnd && pending.size() < kMaxPending)
                    return;
                // At the end of the data, or with a full queue, fewer than two depths may follow:
                // one that agrees is then enough, none is not.
                if (found > 0 && confirmed)
                    newHole(r);
                else
                    ++setAside;
            } else if (deeper) {
                newHole(r);
            } else if (!started && std::isfinite(r.depth)) {
                // The first depth is where the hole stood when the recording began.
                started = true;
                bottom = r.depth;
                // The level it stands at was drilled before the recording, so the log begins with
                // the next: a start at 100.3 with step 0.1 opens level 100.4.
                openLevel = levelReached(r.depth) + 1;
            }
            // Set for stray, shallow and depthless readings as well, since they too prove that the
            // recording was running.
            previousSecond = r.second;
            if (std::isfinite(r.depth))
                --pendingDepths;
            // `r` refers to the front of the queue, so its array must be moved out before
            // pop_front destroys it.
            if (!r.values.empty())
                spare.push_back(std::move(r.values));
            pending.pop_front();
        }
    };

    // A file cut short under the walk reads as rows it never held (a page read past its end is
    // zeros), an error or a row without a time: the cut is said, and no log is written.
    qint64 lastRow = 0;
    // Drops the unfinished output and raises, so code after a call is not reached.
    const auto refuse = [&](const QString &why) {
        file.cancelWriting();
        vb::Raise(vb::ErrUserBase + 342, why + QLatin1Char(' ') + getmsg(QStringLiteral("No file was written."), 33730), QStringLiteral("frmExport"));
    };
    // A read that fails (a row's step, the offsets kept beside it) is said with the row reached.
    try {
        while (st.step()) {
            ++done;
            const qint64 row = qint64(st.number(2 + columns));
            std::string_view d, t;
            std::optional<double> when;
            // The quick way reads the stored text without making strings; what it cannot take is
            // tried again below through RowDateTime.
            if (st.textBytes(0, d) && st.textBytes(1, t))
                when = readTime(d, t);
            if (!when && st.kind(0) != db::ColumnKind::Null && st.kind(1) != db::ColumnKind::Null) {
                try {
                    when = dbase::RowDateTime(st.value(0).toString(), st.value(1).toString());
                } catch (const vb::VbError &) {
                }
            }
            // One row without a readable time stops the whole export instead of being skipped.
            if (!when)
                refuse(dbase::CutShort(con.path()).value_or(dbase::UnreadableTimeText(con.path(), row, st.value(0), st.value(1))));
            // Noted after the time was read, so the messages name the last row that could be
            // placed.
            lastRow = row;
            const qint64 instantMs = zone.instant(row, wallMsOf(*when), previousMs);
            previousMs = instantMs;
            // Division rounds towards zero, so instants before 1970 need one less: -1500 ms
            // belongs to second -2, not -1.
            const qint64 second = instantMs / 1000 - (instantMs % 1000 < 0 ? 1 : 0);
            if (!firstSecond) {
                // The zero point for the times in the log. The clock time is kept beside it for
                // the DATE line, which shows the clock and not the elapsed time.
                firstSecond = second;
                firstWhen = *when;
                previousSecond = second;
            }
            if (columns > 0) {
                st.kindsAndNumbers(2, columns, kinds.data(), numbers.data());
                // A stored NULL value (another program's -999.25) is no value, not a number to average.
                dbase::ReadingKinds(columns, kinds.data(), numbers.data());
            }
            if (!byDepth) {
                // Compared with the last reading that was accepted, so after the clock is set
                // back, readings are set aside until it has caught up.
                if (lastIndexSecond && second < *lastIndexSecond) {
                    ++setAside;
                } else {
                    // The rows gathered belong to the second before, so they are written before
                    // currentSecond moves on.
                    if (lastIndexSecond && second > *lastIndexSecond)
                        flushSecond();
                    currentSecond = second;
                    lastIndexSecond = second;
                    for (std::size_t k = 0; k < std::size_t(columns); ++k) {
                        sameSecond += ' ';
                        appendNumber(sameSecond, kinds[k] == db::ColumnKind::Number ? numbers[k] : kNull);
                    }
                    sameSecond += kEol;
                    rowEnds.push_back(sameSecond.size());
                }
            } else {
                Reading r;
                r.second = second;
                // By depth the first number is the depth. A reading without one keeps an empty
                // value array and goes into the queue for its time alone.
                if (kinds[0] == db::ColumnKind::Number && std::isfinite(numbers[0])) {
                    r.depth = numbers[0];
                    anyDepth = true;
                    if (!spare.empty()) {
                        r.values = std::move(spare.back());
                        spare.pop_back();
                    }
                    r.values.resize(std::size_t(columns - 1));
                    for (std::size_t k = 1; k < std::size_t(columns); ++k)
                        r.values[k - 1] = kinds[k] == db::ColumnKind::Number ? numbers[k] : std::numeric_limits<double>::quiet_NaN();
                }
                if (std::isfinite(r.depth))
                    ++pendingDepths;
                pending.push_back(std::move(r));
                settle(false);
            }
            // Output is gathered to about a mebibyte before it is written, which keeps the number
            // of writes small; clear() lets the buffer be filled again.
            if (out.size() > (1u << 20)) {
                if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
                    lasFails(path, WriteFailure::Reason(file));
                out.clear();
            }
            if (progress && (done % 2048) == 0 && !progress(done, total)) {
                file.cancelWriting();
                return false;
            }
        }
    } catch (const db::DbError &e) {
        refuse(dbase::ReadFailureText(con.path(), lastRow, e));
    }
    if (byDepth) {
        // The queue is emptied first, because its last readings can still add to the open level or
        // close it.
        settle(true);
        closeOpenLevel();
        if (!anyDepth) {
            file.cancelWriting();
            vb::Raise(vb::ErrUserBase + 306,
                      getmsg(QStringLiteral("The depth parameter %1 holds no value in the data file: there is no depth to index the log by."),
                             28306)
                          .arg(fullNames[depthIndex]),
                      QStringLiteral("frmExport"));
        }
        // Without a single level written, START and STOP keep the NULL value.
        if (firstLevel) {
            strt = QString::fromStdString(levelText(*firstLevel, step, decimals));
            stop = QString::fromStdString(levelText(*lastLevel, step, decimals));
        }
    } else {
        // The last second has no later row to push it out, so it is written here.
        flushSecond();
    }
    if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
        lasFails(path, WriteFailure::Reason(file));
    // Asked once more after the walk: a cut file can give rows that looked sound, and the log is
    // then refused even though no read failed.
    if (const std::optional<QString> cut = dbase::CutShort(con.path()))
        refuse(*cut + QLatin1Char(' ') + getmsg(QStringLiteral("It was read as far as row %1."), 33704).arg(lastRow));

    auto patch = [&](qsizetype at, const QString &text, int width) {
        if (at < 0)
            return;
        // Padded or cut to exactly the room kept, so the patch covers the marker and its blanks
        // and leaves the line's end and what follows in place.
        const QByteArray bytes = text.toLatin1().leftJustified(width, ' ', true);
        if (!file.seek(at) || file.write(bytes) != bytes.size())
            lasFails(path, WriteFailure::Reason(file));
    };
    patch(strtAt, strt + QStringLiteral(" : START"), kPatchWidth);
    patch(stopAt, stop + QStringLiteral(" : STOP"), kPatchWidth);
    patch(dateAt,
          (firstSecond ? vb::DateText(std::floor(firstWhen)) + QLatin1Char(' ') + vb::TimeText(firstWhen - std::floor(firstWhen)) : QString()) +
              QStringLiteral(" : LOG DATE"),
          kPatchWidth);
    patch(asideAt, QString::number(setAside), kCountWidth);
    patch(sharedAt, QString::number(shared), kCountWidth);
    // Catches write errors that were not tested where they arose, such as the header's, before the
    // old file is given up for the new one.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Taken while the file still holds the error of the failed write, before the cancelling.
        const QString why = WriteFailure::Reason(file);
        file.cancelWriting();
        lasFails(path, why);
    }
    if (!file.commit())
        lasFails(path, WriteFailure::Reason(file));
    mode.restore();
    if (outcome) {
        // Reached after the commit, so the counts and notes describe a log that really stands on
        // disk.
        outcome->lines = written;
        outcome->notes.clear();
        if (shared > 0)
            outcome->notes << Messages::counted(
                                  shared,
                                  {QStringLiteral("%1 reading shares its second with others: the log spaces them evenly through it."), 28310},
                                  {QStringLiteral("%1 readings share their second with others: the log spaces them evenly through it."), 28311},
                                  {QStringLiteral("%1 readings share their second with others: the log spaces them evenly through it."), 28307})
                                  .arg(shared);
        // The same counter has two meanings: a stray depth by depth, a clock that ran back by
        // time. Hence the separate notes.
        if (setAside > 0 && byDepth)
            outcome->notes << Messages::counted(setAside,
                                                {QStringLiteral("%1 reading was set aside as a stray depth (deeper than the hole, not "
                                                                "confirmed by the readings after it)."),
                                                 28312},
                                                {QStringLiteral("%1 readings were set aside as stray depths (deeper than the hole, not "
                                                                "confirmed by the readings after them)."),
                                                 28313},
                                                {QStringLiteral("%1 readings were set aside as stray depths (deeper than the hole, not "
                                                                "confirmed by the readings after them)."),
                                                 28308})
                                  .arg(setAside);
        if (setAside > 0 && !byDepth)
            outcome->notes << Messages::counted(setAside,
                                                {QStringLiteral("%1 reading was set aside because its clock time lies before one already "
                                                                "written (clock set back, end of summer time)."),
                                                 28314},
                                                {QStringLiteral("%1 readings were set aside because their clock time lies before one "
                                                                "already written (clock set back, end of summer time)."),
                                                 28315},
                                                {QStringLiteral("%1 readings were set aside because their clock time lies before one "
                                                                "already written (clock set back, end of summer time)."),
                                                 28309})
                                  .arg(setAside);
    }
    return true;
}

} // namespace LasExport
