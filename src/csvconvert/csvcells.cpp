#include "csvcells.h"

#include "csvrecords.h"
#include "platform/vb.h"

#include <QDate>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ConvertCSVtoMDB {

namespace {

DateOrder g_dateOrder = DateOrder::DayFirst;

int monthOfName(const QString &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() == 3) {
        for (int m = 0; m < 12; ++m)
            if (name.compare(QLatin1String(names[m]), Qt::CaseInsensitive) == 0)
                return m + 1;
        return 0;
    }
    const QString n = name.toLower();
    if (n.size() < 3)
        return 0;
    static const char *const full[] = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};
    for (int m = 0; m < 12; ++m)
        if (n == QLatin1String(names[m]) || n == QLatin1String(full[m]) || (m == 8 && n == QLatin1String("sept")))
            return m + 1;
    return 0;
}

int fullYear(const QString &digits)
{
    const int y = digits.toInt();
    if (digits.size() > 2)
        return y;
    return y < 30 ? 2000 + y : 1900 + y;
}


std::optional<double> readDate(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression numeric(QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2}|\\d{4})$"));
    static const QRegularExpression named(QStringLiteral("^(\\d{1,2})[- ]([A-Za-z]{3,9})[- ](\\d{2}|\\d{4})$"));
    int y = 0, m = 0, d = 0;
    if (const auto mt = iso.match(text); mt.hasMatch()) {
        y = mt.captured(1).toInt();
        m = mt.captured(2).toInt();
        d = mt.captured(3).toInt();
    } else if (const auto mn = numeric.match(text); mn.hasMatch()) {
        d = mn.captured(1).toInt();
        m = mn.captured(3).toInt();
        if (g_dateOrder == DateOrder::MonthFirst)
            std::swap(d, m);
        y = fullYear(mn.captured(4));
    } else if (const auto mm = named.match(text); mm.hasMatch()) {
        d = mm.captured(1).toInt();
        m = monthOfName(mm.captured(2));
        y = fullYear(mm.captured(3));
    } else {
        return std::nullopt;
    }
    if (!QDate::isValid(y, m, d))
        return std::nullopt;
    return vb::DateSerial(y, m, d);
}

// A fraction of a second is read and dropped: the data file keeps whole seconds, and a time cut
// down (never rounded up) stays on its day.
std::optional<double> readTime(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.\\d+)?)?(?:\\s*([AaPp][Mm]))?$"));
    const auto mt = re.match(text);
    if (!mt.hasMatch())
        return std::nullopt;
    int h = mt.captured(1).toInt();
    const int n = mt.captured(2).toInt();
    const int s = mt.captured(3).isEmpty() ? 0 : mt.captured(3).toInt();
    const QString ampm = mt.captured(4).toUpper();
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12)
            return std::nullopt;
        h = (h % 12) + (ampm == QLatin1String("PM") ? 12 : 0);
    }
    if (h > 23 || n > 59 || s > 59)
        return std::nullopt;
    return vb::TimeSerial(h, n, s);
}

} // namespace

[[noreturn]] void typeMismatch(const QString &text)
{
    vb::Raise(vb::ErrTypeMismatch, vb::ErrorText(vb::ErrTypeMismatch) + QStringLiteral(": \"") + text + QLatin1Char('"'),
              QStringLiteral("ConvertCSVtoMDB"));
}

int digits(QStringView t, qsizetype from, qsizetype n)
{
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

namespace {

// The forms the grid itself writes, read without the general patterns: most cells are these.
std::optional<double> readCommonForm(QStringView t)
{
    if (t.size() == 8 && t[2] == u':' && t[5] == u':') {
        const int h = digits(t, 0, 2), n = digits(t, 3, 2), s = digits(t, 6, 2);
        if (h >= 0 && h <= 23 && n >= 0 && n <= 59 && s >= 0 && s <= 59)
            return vb::TimeSerial(h, n, s);
    } else if (t.size() == 11 && t[2] == u'-' && t[6] == u'-') {
        const int d = digits(t, 0, 2), y = digits(t, 7, 4);
        const int m = monthOfName(t.mid(3, 3).toString());
        if (d > 0 && y >= 0 && m > 0 && QDate::isValid(y, m, d))
            return vb::DateSerial(y, m, d);
    }
    return std::nullopt;
}

// A number with its digits grouped in threes by commas, as a spreadsheet writes a formatted
// number in quotes: "2,900.50", "-1,234,567". Blanks around it are allowed.
std::optional<double> groupedNumber(const QString &cell)
{
    static const QRegularExpression grouped(QStringLiteral("^\\s*([+-]?)(\\d{1,3}(?:,\\d{3})+)(\\.\\d*)?\\s*$"));
    const auto mt = grouped.match(cell);
    if (!mt.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = (mt.captured(1) + mt.captured(2).remove(QLatin1Char(',')) + mt.captured(3)).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// Only a quoted field holds a comma, so a cell with one may be a grouped number.
double cellValue(const QString &cell)
{
    if (cell.contains(QLatin1Char(',')))
        if (const std::optional<double> v = groupedNumber(cell))
            return *v;

    bool plain = !cell.isEmpty();
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'+' || u == u'e' || u == u'E')) {
            plain = false;
            break;
        }
    }
    bool ok = false;
    const double v = plain ? cell.toDouble(&ok) : 0;
    return ok ? v : vb::Val(cell);
}

QString storedDate(const QString &text)
{
    // The grid's own "dd-mmm-yyyy" turned round by hand: one of these per row.
    if (text.size() == 11 && text[2] == u'-' && text[6] == u'-') {
        const int d = digits(text, 0, 2), y = digits(text, 7, 4);
        const int m = monthOfName(text.mid(3, 3));
        if (d > 0 && y >= 0 && m > 0 && QDate::isValid(y, m, d))
            return QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
    }
    const std::optional<double> v = ReadDateTime(text);
    if (!v)
        typeMismatch(text);
    return vb::FormatDate(std::floor(*v), QStringLiteral("yyyy-mm-dd"));
}

QString storedTime(const QString &text)
{
    if (text.size() == 8 && text[2] == u':' && text[5] == u':') {
        const int h = digits(text, 0, 2), n = digits(text, 3, 2), sec = digits(text, 6, 2);
        if (h >= 0 && h <= 23 && n >= 0 && n <= 59 && sec >= 0 && sec <= 59)
            return text;
    }
    const std::optional<double> v = ReadDateTime(text);
    if (!v)
        typeMismatch(text);
    return vb::TimeText(*v - std::floor(*v));
}

QString FirstCellText(const QString &cell, FirstColumn first)
{
    DateTimeKind kind = DateTimeKind::Date;
    const std::optional<double> v = ReadDateTime(cell, &kind);
    if (!v)
        return cell;
    switch (first) {
    case FirstColumn::Date:
        return vb::DateText(*v);
    case FirstColumn::Time:
        return vb::TimeText(*v);
    case FirstColumn::DateAndTime:
        break;
    }
    return kind == DateTimeKind::DateAndTime ? vb::DateText(*v) + QLatin1Char(' ') + vb::TimeText(*v) : cell;
}

std::optional<double> ReadDateTime(const QString &input, DateTimeKind *kind)
{
    const auto as = [kind](DateTimeKind k, double v) {
        if (kind)
            *kind = k;
        return std::optional<double>(v);
    };
    if (auto common = readCommonForm(input))
        return as(input.size() == 8 ? DateTimeKind::Time : DateTimeKind::Date, *common);
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (auto d = readDate(text))
        return as(DateTimeKind::Date, *d);
    if (auto t = readTime(text))
        return as(DateTimeKind::Time, *t);
    static const QRegularExpression split(QStringLiteral("^(\\S+(?: [A-Za-z]{3,9} \\d{2,4})?)(?:\\s+|T)(.+)$"));
    if (const auto mt = split.match(text); mt.hasMatch()) {
        const auto d = readDate(mt.captured(1));
        const auto t = readTime(mt.captured(2).trimmed());
        if (d && t)
            return as(DateTimeKind::DateAndTime, *d + *t);
    }
    return std::nullopt;
}

DateOrder NumericDateOrder() { return g_dateOrder; }
void SetNumericDateOrder(DateOrder order) { g_dateOrder = order; }

QString fieldText(std::string_view bytes, bool utf8)
{
    return DecodeCsvText(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), utf8);
}

void CellSurvey::take(const QByteArray &record, qint64 line)
{
    m_fields.split(record, true, m_timeField + 1, m_leading);
    if (!datesDone()) {
        // Most files repeat a date over many rows.
        const std::string_view d = m_fields.field(m_dateField);
        if (!m_haveLast || d != m_lastDate) {
            m_lastDate.assign(d);
            m_haveLast = true;
            classify(d, line);
        }
    }
    if (m_fractionLine == 0 && hasFraction(m_fields.field(m_timeField))) {
        m_fractionLine = line;
        m_fraction.assign(m_fields.field(m_timeField));
    }
}

CellSurvey::Found CellSurvey::result(bool utf8) const
{
    Found s;
    const auto text = [utf8](const std::string &bytes) { return fieldText(bytes, utf8).trimmed(); };
    s.dayFirstLine = m_day.line;
    s.dayFirst = text(m_day.text);
    s.monthFirstLine = m_month.line;
    s.monthFirst = text(m_month.text);
    s.eitherLine = m_either.line;
    s.either = text(m_either.text);
    s.fractionLine = m_fractionLine;
    s.fraction = text(m_fraction);
    return s;
}

void CellSurvey::classify(std::string_view d, qint64 line)
{
    std::size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t'))
        ++i;
    const auto number = [&](std::size_t most, int &out) {
        const std::size_t from = i;
        out = 0;
        while (i < d.size() && isDigit(d[i]) && i - from < most)
            out = out * 10 + (d[i++] - '0');
        return i - from;
    };
    int first = 0, second = 0, year = 0;
    if (number(2, first) == 0 || i >= d.size() || (d[i] != '/' && d[i] != '.' && d[i] != '-'))
        return;
    const char separator = d[i++];
    if (number(2, second) == 0 || i >= d.size() || d[i] != separator)
        return;
    ++i;
    const std::size_t yearDigits = number(4, year);
    if ((yearDigits != 2 && yearDigits != 4) || (i < d.size() && d[i] != ' ' && d[i] != '\t' && d[i] != 'T'))
        return;
    if (first < 1 || second < 1 || (first > 12 && second > 12))
        return;
    Seen &seen = first > 12 ? m_day : second > 12 ? m_month : m_either;
    if (seen.line == 0)
        seen = Seen{line, std::string(d)};
}

bool CellSurvey::hasFraction(std::string_view t)
{
    const std::size_t colon = t.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::size_t i = colon + 1;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    return i > colon + 1 && i + 1 < t.size() && t[i] == '.' && isDigit(t[i + 1]);
}

bool plainNumber(std::string_view cell, double &out)
{
    const char *p = cell.data();
    const char *const end = p + cell.size();
    if (p == end)
        return false;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char *const number = p;
    bool nonZero = false;
    int mantissaDigits = 0;
    int fractionDigits = 0;
    quint64 mantissa = 0;
    for (; p != end && isDigit(*p); ++p, ++mantissaDigits) {
        nonZero = nonZero || *p != '0';
        mantissa = mantissa * 10 + quint64(*p - '0');
    }
    if (p != end && *p == '.')
        for (++p; p != end && isDigit(*p); ++p, ++mantissaDigits, ++fractionDigits) {
            nonZero = nonZero || *p != '0';
            mantissa = mantissa * 10 + quint64(*p - '0');
        }
    if (mantissaDigits == 0)
        return false;
    // Most cells: at most 15 digits and no exponent. The digits and the power of ten are both
    // exact in a Double, so one division gives the correctly rounded value, as from_chars would.
    if (p == end && mantissaDigits <= 15) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double v = double(mantissa) / kPowers[fractionDigits];
        out = negative ? -v : v;
        return true;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    if (p != end)
        return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(number, end, v, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return false;
    if (v == 0 ? nonZero : !std::isnormal(v))
        return false;
    out = negative ? -v : v;
    return true;
}

double fieldValue(std::string_view cell, bool utf8)
{
    double v = 0;
    if (plainNumber(cell, v))
        return v;
    return cellValue(fieldText(cell, utf8));
}

bool canonicalTime(std::string_view t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return false;
    for (const std::size_t k : {0, 1, 3, 4, 6, 7})
        if (!isDigit(t[k]))
            return false;
    return (t[0] - '0') * 10 + (t[1] - '0') <= 23 && t[3] <= '5' && t[6] <= '5';
}

} // namespace ConvertCSVtoMDB
