#include "csvcells.h"

#include "csvrecords.h"
#include "platform/vb.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ConvertCSVtoMDB {

namespace {

DateOrder g_dateOrder = DateOrder::DayFirst;

const std::string kPointGroup(".");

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
    // Year first with "-", or with "/" or "." as spreadsheets and loggers write it.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression numeric(QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2}|\\d{4})$"));
    static const QRegularExpression named(QStringLiteral("^(\\d{1,2})[- ]([A-Za-z]{3,9})[- ](\\d{2}|\\d{4})$"));
    int y = 0, m = 0, d = 0;
    if (const auto mt = iso.match(text); mt.hasMatch()) {
        y = mt.captured(1).toInt();
        m = mt.captured(3).toInt();
        d = mt.captured(4).toInt();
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

// A time that ends in a UTC offset ("23:59:56+03:00", "08:59:56.000Z"), as pandas and JSON
// dates write it, on day `day`: the moment in this computer's local time, as the external data
// reads such texts.
std::optional<double> withUtcOffset(double day, const QString &text)
{
    static const QRegularExpression zone(QStringLiteral("^(.+?)(?:([Zz])|([+-])(\\d{2}):?(\\d{2}))$"));
    const auto mt = zone.match(text);
    if (!mt.hasMatch())
        return std::nullopt;
    const std::optional<double> t = readTime(mt.captured(1));
    if (!t)
        return std::nullopt;
    qint64 offset = 0;
    if (mt.captured(2).isEmpty()) {
        const int h = mt.captured(4).toInt(), m = mt.captured(5).toInt();
        if (h > 23 || m > 59)
            return std::nullopt;
        offset = (h * 3600 + m * 60) * (mt.captured(3) == QLatin1String("-") ? -1 : 1);
    }
    const qint64 seconds = std::llround((day + *t) * 86400.0) - offset;
    const QDateTime local = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(seconds).toLocalTime();
    const QDate ld = local.date();
    const QTime lt = local.time();
    return vb::DateSerial(ld.year(), ld.month(), ld.day()) + vb::TimeSerial(lt.hour(), lt.minute(), lt.second());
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

    // An accounting format's negative, as an "as shown" export writes it: "(1,234.50)", "(980.25)".
    if (const QString s = cell.trimmed(); s.size() > 2 && s.front() == u'(' && s.back() == u')') {
        const QString inner = s.mid(1, s.size() - 2);
        if (const std::optional<double> v = groupedNumber(inner))
            return -*v;
        bool ok = false;
        const double v = inner.trimmed().toDouble(&ok);
        if (ok && !inner.trimmed().startsWith(u'-') && !inner.trimmed().startsWith(u'+'))
            return -v;
    }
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
    // A date and a time: split at the first blank, at a "T" after an ISO date (its time may be
    // "4:33:59 PM"), or at a comma and blank ("15.03.2024, 23:59:57", as ru-RU writes both).
    static const QRegularExpression split(QStringLiteral("^(\\S+(?: [A-Za-z]{3,9} \\d{2,4})?)(?:\\s+|T)(.+)$"));
    static const QRegularExpression isoT(QStringLiteral("^(\\d{4}-\\d{1,2}-\\d{1,2})T(.+)$"));
    static const QRegularExpression comma(QStringLiteral("^([^,\\s]+),\\s*(.+)$"));
    for (const QRegularExpression *re : {&split, &isoT, &comma}) {
        const auto mt = re->match(text);
        if (!mt.hasMatch())
            continue;
        const auto d = readDate(mt.captured(1));
        const QString timePart = mt.captured(2).trimmed();
        if (!d)
            continue;
        if (const auto t = readTime(timePart))
            return as(DateTimeKind::DateAndTime, *d + *t);
        if (const auto local = withUtcOffset(*d, timePart))
            return as(DateTimeKind::DateAndTime, *local);
    }
    return std::nullopt;
}

DateOrder NumericDateOrder() { return g_dateOrder; }
void SetNumericDateOrder(DateOrder order) { g_dateOrder = order; }

QString fieldText(std::string_view bytes, CodePage codePage)
{
    return DecodeCsvText(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), codePage);
}

void CellSurvey::take(const QByteArray &record, qint64 line)
{
    m_fields.split(record, m_codePage, m_columns, m_leading);
    const int values = m_values < 0 ? m_columns : std::min(m_columns, m_timeField + 1 + m_values);
    // One look at each value cell's bytes; the count below goes by what it found, after the whole
    // record has been classified. A cell that is no plain number is looked at again in the
    // program's marks when it has other locales' ones.
    m_shapes.resize(std::size_t(m_columns));
    m_cells.resize(std::size_t(m_columns));
    m_localeCells.resize(std::size_t(m_columns));
    for (int k = m_timeField + 1; k < m_columns; ++k) {
        std::string_view cell = m_fields.field(k);
        NumberShape &shape = m_shapes[std::size_t(k)];
        // The quick look is tried where the column's last cell took it, and on every eighth
        // record: a column of grouped numbers would fail it cell after cell.
        if ((shape.simple || (line & 7) == 0) && simpleShape(cell, shape)) {
            m_cells[std::size_t(k)] = cell;
            if (shape.runs == 2)
                if (Seen &seen = markSeen(cell, shape); seen.line == 0)
                    seen = Seen{line, std::string(cell)};
            continue;
        }
        scanNumber(cell, shape);
        if (shape.end != cell.size() && localeNumber(cell, m_codePage, m_localeCells[std::size_t(k)])) {
            cell = m_localeCells[std::size_t(k)];
            scanNumber(cell, shape);
        }
        m_cells[std::size_t(k)] = cell;
        classifyNumber(cell, shape, line);
    }
    // A row whose time cell holds no number (a header repeated in the file) is never written.
    const std::string_view time = m_fields.field(m_timeField);
    const std::size_t at = time.find_first_not_of(" \t");
    if (at != std::string_view::npos && isDigit(time[at])) {
        const std::string &commaGroup = !m_commaGroup.empty() ? m_commaGroup : !m_blankGroup.empty() ? m_blankGroup : kPointGroup;
        const bool pointGroup = commaGroup == kPointGroup, ownGroup = !pointGroup && commaGroup != " ";
        const bool ownPointGroup = !m_pointGroup.empty() && m_pointGroup != ",";
        for (int k = m_timeField + 1; k < values; ++k) {
            const std::string_view cell = m_cells[std::size_t(k)];
            const NumberShape &shape = m_shapes[std::size_t(k)];
            // A simple cell's fates from its shape alone, as countChanged finds them: digits
            // alone are whole either way; with a point, cut only by a comma form whose
            // thousands separator is not "."; with a comma, whole with a point only when it
            // groups three digits after one to three (unless the point form has a separator of
            // its own).
            if (shape.simple && !ownPointGroup) {
                if (shape.runs == 1)
                    continue;
                if (shape.mark[1] == '.') {
                    if (!pointGroup)
                        count(m_commaChanged, NumberFate::Cut, cell, line, k - m_timeField);
                    continue;
                }
                if (shape.run[0] <= 3 && shape.run[1] == 3)
                    continue;
                count(m_pointChanged, NumberFate::Cut, cell, line, k - m_timeField);
                continue;
            }
            countChanged(cell, shape, line, k - m_timeField, commaGroup, pointGroup, ownGroup);
        }
    }
    if (!datesDone()) {
        // Most files repeat a date over many rows.
        const std::string_view d = m_fields.field(m_dateField);
        if (!m_haveLast || d != m_lastDate) {
            m_lastDate.assign(d);
            m_haveLast = true;
            classify(d, line);
        }
    }
    if (m_zoneLine == 0) {
        const std::string_view z = m_fields.field(m_dateField >= 0 ? m_dateField : m_timeField);
        if (hasZone(z)) {
            m_zoneLine = line;
            m_zone.assign(z);
        }
    }
    if (m_fractionLine == 0 && hasFraction(m_fields.field(m_timeField))) {
        m_fractionLine = line;
        m_fraction.assign(m_fields.field(m_timeField));
    }
}

CellSurvey::Found CellSurvey::result(CodePage codePage) const
{
    Found s;
    const auto text = [codePage](const std::string &bytes) { return fieldText(bytes, codePage).trimmed(); };
    s.dayFirstLine = m_day.line;
    s.dayFirst = text(m_day.text);
    s.monthFirstLine = m_month.line;
    s.monthFirst = text(m_month.text);
    s.eitherLine = m_either.line;
    s.either = text(m_either.text);
    s.fractionLine = m_fractionLine;
    s.fraction = text(m_fraction);
    s.zoneLine = m_zoneLine;
    s.zone = text(m_zone);
    s.commaLine = m_comma.line;
    s.comma = text(m_comma.text);
    s.pointLine = m_point.line;
    s.point = text(m_point.text);
    s.eitherNumberLine = m_eitherNumber.line;
    s.eitherNumber = text(m_eitherNumber.text);
    // Groups of three after a lone mark read as thousands beside the other decimal mark.
    s.commaForm = NumberForm{',', !m_commaGroup.empty() ? m_commaGroup : !m_blankGroup.empty() ? m_blankGroup : std::string(".")};
    s.pointForm = NumberForm{'.', !m_pointGroup.empty() ? m_pointGroup : std::string(",")};
    s.commaTaken = m_comma.line != 0 && m_point.line == 0;
    const auto changed = [&](const Changes &c) {
        return Found::Changed{c.cut, c.zero, c.firstCut.line, c.firstZero.line, c.cutColumn, c.zeroColumn,
                              text(c.firstCut.text), text(c.firstZero.text)};
    };
    s.pointChanged = changed(m_pointChanged);
    s.commaChanged = changed(m_commaChanged);
    return s;
}

void CellSurvey::count(Changes &changes, NumberFate fate, std::string_view cell, qint64 line, int column)
{
    if (fate == NumberFate::Cut) {
        if (changes.cut++ == 0) {
            changes.firstCut = Seen{line, std::string(cell)};
            changes.cutColumn = column;
        }
    } else if (fate == NumberFate::Zero) {
        if (changes.zero++ == 0) {
            changes.firstZero = Seen{line, std::string(cell)};
            changes.zeroColumn = column;
        }
    }
}

namespace {

// The fates of the commonest cells from their shape: digits with at most one decimal mark, and
// groups of three in the comma form's own separator. False when the full reading must decide.
bool quickFates(std::string_view c, const CellSurvey::NumberShape &s, const std::string &commaGroup, bool pointGroup, bool ownGroup,
                NumberFate &point, NumberFate &comma)
{
    if (!s.plainStart || s.runs == 0 || s.end != c.size() || !s.sameBlanks)
        return false;
    const std::size_t lead = s.run[0];
    int k = 1;
    bool grouped = false;
    if (ownGroup && lead <= 3)
        while (k < s.runs && s.mark[k] == 'b' && s.run[k] == 3 && c.substr(s.blankAt, s.blankSize) == commaGroup) {
            ++k;
            grouped = true;
        }
    if (k == s.runs) {
        point = grouped ? NumberFate::Cut : NumberFate::Whole;
        comma = NumberFate::Whole;
        return true;
    }
    const char mark = s.mark[k];
    if ((mark != '.' && mark != ',') || k + 1 != s.runs)
        return false;
    if (mark == '.') {
        if (grouped)
            return false;
        point = NumberFate::Whole;
        comma = pointGroup ? NumberFate::Whole : NumberFate::Cut;
        return true;
    }
    // "1,234" is a number grouped by commas to the point form.
    point = !grouped && lead <= 3 && s.run[k] == 3 ? NumberFate::Whole : NumberFate::Cut;
    comma = NumberFate::Whole;
    return true;
}

} // namespace

void CellSurvey::countChanged(std::string_view cell, const NumberShape &shape, qint64 line, int column, const std::string &commaGroup,
                              bool pointGroup, bool ownGroup)
{
    NumberFate point = NumberFate::Whole, comma = NumberFate::Whole;
    if (!quickFates(cell, shape, commaGroup, pointGroup, ownGroup, point, comma)) {
        // The point form as result() makes it: its own thousands separator when not a comma.
        point = numberFate(cell, NumberForm{'.', m_pointGroup});
        comma = numberFate(cell, NumberForm{',', commaGroup});
    } else if (!m_pointGroup.empty() && m_pointGroup != ",") {
        // The quick fates take a comma as grouping to the point form, which this one's own
        // separator ("'" say) does not: "1,500" reads 1 with it.
        point = numberFate(cell, NumberForm{'.', m_pointGroup});
    }
    if (point != NumberFate::Whole)
        count(m_pointChanged, point, cell, line, column);
    if (comma != NumberFate::Whole)
        count(m_commaChanged, comma, cell, line, column);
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
    if ((yearDigits != 2 && yearDigits != 4) || (i < d.size() && d[i] != ' ' && d[i] != '\t' && d[i] != 'T' && d[i] != ','))
        return;
    if (first < 1 || second < 1 || (first > 12 && second > 12))
        return;
    Seen &seen = first > 12 ? m_day : second > 12 ? m_month : m_either;
    if (seen.line == 0)
        seen = Seen{line, std::string(d)};
}

namespace {

// The bytes of a thousands separator other than "," and "." at `i`: a blank, an apostrophe, a
// no-break space or a narrow one (U+00A0, U+202F in UTF-8; 0xA0 in a single-byte code page).
std::size_t blankGroupAt(std::string_view c, std::size_t i, bool utf8)
{
    if (i >= c.size())
        return 0;
    const auto b = static_cast<unsigned char>(c[i]);
    if (b == ' ' || b == '\'')
        return 1;
    if (utf8) {
        if (b == 0xC2 && i + 1 < c.size() && static_cast<unsigned char>(c[i + 1]) == 0xA0)
            return 2;
        if (b == 0xE2 && i + 2 < c.size() && static_cast<unsigned char>(c[i + 1]) == 0x80 &&
            static_cast<unsigned char>(c[i + 2]) == 0xAF)
            return 3;
        return 0;
    }
    return b == 0xA0 ? 1 : 0;
}

} // namespace

bool CellSurvey::simpleShape(std::string_view c, NumberShape &s)
{
    const char *const begin = c.data();
    const char *const end = begin + c.size();
    const char *p = begin;
    if (p != end && *p == '-')
        ++p;
    const char *const digits = p;
    while (p != end && isDigit(*p))
        ++p;
    if (p == digits)
        return false;
    s.first = std::size_t(digits - begin);
    s.run[0] = std::size_t(p - digits);
    s.runs = 1;
    if (p != end) {
        if (*p != '.' && *p != ',')
            return false;
        s.mark[1] = *p;
        const char *const fraction = ++p;
        while (p != end && isDigit(*p))
            ++p;
        if (p == fraction || p != end)
            return false;
        s.run[1] = std::size_t(p - fraction);
        s.runs = 2;
    }
    s.end = c.size();
    s.blankAt = s.blankSize = 0;
    s.sameBlanks = true;
    s.plainStart = true;
    s.simple = true;
    return true;
}

void CellSurvey::scanNumber(std::string_view c, NumberShape &s) const
{
    std::size_t i = 0;
    while (i < c.size() && c[i] == ' ')
        ++i;
    s.plainStart = i == 0;
    if (i < c.size() && (c[i] == '(' || c[i] == '-' || c[i] == '+')) {
        s.plainStart = s.plainStart && c[i] == '-';
        ++i;
    }
    s.runs = 0;
    s.simple = false;
    s.first = i;
    s.blankAt = s.blankSize = 0;
    s.sameBlanks = true;
    while (i < c.size() && s.runs < NumberShape::kRuns) {
        std::size_t d = 0;
        while (i < c.size() && isDigit(c[i]))
            ++i, ++d;
        if (d == 0)
            break;
        s.run[s.runs++] = d;
        if (s.runs == NumberShape::kRuns)
            break;
        if (i + 1 < c.size() && (c[i] == '.' || c[i] == ',') && isDigit(c[i + 1])) {
            s.mark[s.runs] = c[i++];
            continue;
        }
        const std::size_t g = blankGroupAt(c, i, m_codePage == CodePage::Utf8);
        if (g && i + g < c.size() && isDigit(c[i + g])) {
            if (s.blankSize == 0) {
                s.blankAt = i;
                s.blankSize = g;
            } else if (c.compare(i, g, c.substr(s.blankAt, s.blankSize)) != 0) {
                s.sameBlanks = false;
            }
            s.mark[s.runs] = 'b';
            i += g;
            continue;
        }
        break;
    }
    s.end = i;
}

CellSurvey::Seen &CellSurvey::markSeen(std::string_view c, const NumberShape &shape)
{
    // "1.500" is 1.5 or 1500, "0.500" only a half.
    return shape.run[1] == 3 && shape.run[0] <= 3 && c[shape.first] != '0' ? m_eitherNumber : shape.mark[1] == ',' ? m_comma : m_point;
}

void CellSurvey::classifyNumber(std::string_view c, const NumberShape &shape, qint64 line)
{
    const std::size_t *run = shape.run;
    const char *mark = shape.mark;
    const int runs = shape.runs;
    if (runs < 2)
        return;
    const auto seen = [&](Seen &s) {
        if (s.line == 0)
            s = Seen{line, std::string(c)};
    };
    // Most cells: digits, one decimal mark, digits, which groups nothing.
    if (runs == 2 && (mark[1] == '.' || mark[1] == ',')) {
        seen(markSeen(c, shape));
        return;
    }
    // The commonest grouped cell once the file has shown its decimal comma and its blank group:
    // "1 234,5" teaches nothing new.
    if (runs == 3 && mark[1] == 'b' && mark[2] == ',' && run[1] == 3 && run[0] <= 3 && m_comma.line != 0 && !m_commaGroup.empty() &&
        !m_blankGroup.empty())
        return;
    const std::string_view blank = c.substr(shape.blankAt, shape.blankSize);
    // Thousands groups: three digits after each group mark, one to three before the first.
    const char last = mark[runs - 1];
    const bool lastIsDecimal = last == '.' || last == ',';
    const int groups = lastIsDecimal ? runs - 1 : runs;
    char group = 0;
    for (int k = 1; k < groups; ++k) {
        if (run[k] != 3 || (group && mark[k] != group))
            return;
        group = mark[k];
    }
    if (groups > 1 && run[0] > 3)
        return;
    const std::string groupBytes = group == 'b' ? std::string(blank) : group ? std::string(1, group) : std::string();
    if (group == 'b' && m_blankGroup.empty())
        m_blankGroup = blank;
    const auto decimalComma = [&] {
        seen(m_comma);
        if (m_commaGroup.empty() && !groupBytes.empty())
            m_commaGroup = groupBytes;
    };
    const auto decimalPoint = [&] {
        seen(m_point);
        // Blanks between digits are passed over by the leading-number rule as they stand.
        if (m_pointGroup.empty() && !groupBytes.empty() && groupBytes != " ")
            m_pointGroup = groupBytes;
    };
    if (!lastIsDecimal)
        return; // blanks only: "1 500"
    if (group == last) {
        // "1.234.567": every mark groups thousands, so the decimal mark is the other.
        if (run[runs - 1] != 3)
            return;
        if (last == '.')
            decimalComma();
        else
            decimalPoint();
        return;
    }
    if (last == ',')
        decimalComma();
    else
        decimalPoint();
}

bool CellSurvey::hasZone(std::string_view t)
{
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    const std::size_t n = t.size();
    if (n >= 2 && (t[n - 1] == 'Z' || t[n - 1] == 'z') && isDigit(t[n - 2]))
        return true;
    return n >= 7 && (t[n - 6] == '+' || t[n - 6] == '-') && isDigit(t[n - 5]) && isDigit(t[n - 4]) && t[n - 3] == ':' &&
           isDigit(t[n - 2]) && isDigit(t[n - 1]) && isDigit(t[n - 7]) && t.find(':') < n - 6;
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

namespace {

// [sign] digits [mark digits], at most 15 digits and nothing else: most cells, read without
// rewriting them first; the value plainNumber and formNumber give.
bool shortNumber(std::string_view cell, char mark, double &out) { return quickNumber(cell, mark, {}, out); }

} // namespace

bool plainNumber(std::string_view cell, double &out)
{
    if (shortNumber(cell, '.', out))
        return true;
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
    // The rest: more than 15 digits or an exponent.
    bool nonZero = false;
    int mantissaDigits = 0;
    for (; p != end && isDigit(*p); ++p, ++mantissaDigits)
        nonZero = nonZero || *p != '0';
    if (p != end && *p == '.')
        for (++p; p != end && isDigit(*p); ++p, ++mantissaDigits)
            nonZero = nonZero || *p != '0';
    if (mantissaDigits == 0)
        return false;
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


double fieldValue(std::string_view cell, CodePage codePage, const NumberForm &form)
{
    double v = 0;
    if (!form.plain()) {
        if (quickNumber(cell, form.decimal, quickGroup(form, codePage), v))
            return v;
        std::string local;
        if (localeNumber(cell, codePage, local))
            cell = local;
        return formNumber(cell, form, v) ? v : 0;
    }
    if (plainNumber(cell, v))
        return v;
    std::string local;
    if (localeNumber(cell, codePage, local)) {
        if (plainNumber(local, v))
            return v;
        return cellValue(fieldText(local, CodePage::Utf8));
    }
    return cellValue(fieldText(cell, codePage));
}

std::string_view quickGroup(const NumberForm &form, CodePage codePage)
{
    if (form.plain())
        return {};
    const std::string_view g = form.group;
    // No-break spaces, which localeNumber leaves as they are in their own code pages.
    if (codePage == CodePage::Utf8 ? g == "\xC2\xA0" || g == "\xE2\x80\xAF" : g == "\xA0")
        return g;
    for (const char c : g)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || isDigit(c) || c == form.decimal)
            return {};
    return g;
}

bool localeNumber(std::string_view c, CodePage codePage, std::string &out)
{
    const bool utf8 = codePage == CodePage::Utf8;
    const bool windows = codePage == CodePage::Windows1251 || codePage == CodePage::Windows1252;
    // A single-byte page's no-break space, and its Cyrillic "Е" and "е".
    const unsigned char nbsp = codePage == CodePage::Koi8R ? 0x9A : codePage == CodePage::Ibm866 ? 0xFF : 0xA0;
    unsigned char capitalE = 0, smallE = 0;
    switch (codePage) {
    case CodePage::Windows1251:
        capitalE = 0xC5, smallE = 0xE5;
        break;
    case CodePage::Koi8R:
        capitalE = 0xE5, smallE = 0xC5;
        break;
    case CodePage::Ibm866:
        capitalE = 0x85, smallE = 0xA5;
        break;
    case CodePage::Utf8:
    case CodePage::Windows1252:
        break;
    }
    const std::size_t n = c.size();
    const auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(c[i]) : 0; };
    const auto digitAt = [&](std::size_t i) { return i < n && isDigit(c[i]); };
    // An exponent's digits after an "E" that ends at `i`.
    const auto exponentAt = [&](std::size_t i) { return digitAt(i) || ((at(i) == '+' || at(i) == '-') && digitAt(i + 1)); };
    bool changed = false;
    out.clear();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = at(i);
        if (b == '%') {
            // "12,5 %": the number as shown, its blanks before the sign dropped.
            const auto endsWith = [&](const char *tail) {
                const std::size_t k = std::strlen(tail);
                return out.size() >= k && out.compare(out.size() - k, k, tail) == 0;
            };
            for (;;) {
                if (endsWith(" "))
                    out.pop_back();
                else if (utf8 && endsWith("\xC2\xA0"))
                    out.resize(out.size() - 2);
                else if (utf8 && endsWith("\xE2\x80\xAF"))
                    out.resize(out.size() - 3);
                else if (!utf8 && endsWith("\xA0"))
                    out.pop_back();
                else
                    break;
            }
            if (out.empty() || !isDigit(out.back()))
                return false;
            std::size_t j = i + 1;
            while (j < n && (c[j] == ' ' || c[j] == '\t'))
                ++j;
            if (j != n)
                return false;
            return true;
        }
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        const bool afterDigit = !out.empty() && isDigit(out.back());
        if (utf8) {
            if (b == 0xE2 && at(i + 1) == 0x88 && at(i + 2) == 0x92) { // U+2212 minus sign
                out += '-';
                i += 3;
                changed = true;
                continue;
            }
            if (b == 0xE2 && at(i + 1) == 0x80 && at(i + 2) == 0x99) { // U+2019, a de-CH thousands separator
                out += '\'';
                i += 3;
                changed = true;
                continue;
            }
            if (b == 0xD0 && (at(i + 1) == 0x95 || at(i + 1) == 0xB5) && afterDigit && exponentAt(i + 2)) {
                out += 'E';
                i += 2;
                changed = true;
                continue;
            }
        } else {
            if (windows && b == 0x92) {
                out += '\'';
                ++i;
                changed = true;
                continue;
            }
            if (b == nbsp && nbsp != 0xA0) {
                out += char(0xA0);
                ++i;
                changed = true;
                continue;
            }
            if (capitalE && (b == capitalE || b == smallE) && afterDigit && exponentAt(i + 1)) {
                out += 'E';
                ++i;
                changed = true;
                continue;
            }
        }
        out += char(b);
        ++i;
    }
    return changed;
}

NumberFate numberFate(std::string_view cell, const NumberForm &form)
{
    double v = 0;
    bool whole = false;
    if (!form.plain()) {
        if (!formNumber(cell, form, v, &whole))
            return NumberFate::Zero;
        return whole ? NumberFate::Whole : NumberFate::Cut;
    }
    // As cellValue reads a cell: a plain number, one grouped in threes by commas, an accounting
    // negative, else the leading number with blanks between its digits passed over.
    if (plainNumber(cell, v))
        return NumberFate::Whole;
    if (cell.find(',') != std::string_view::npos && formNumber(cell, NumberForm{'.', ","}, v, &whole) && whole) {
        // One to three digits before the first comma, as the grouped reading takes them.
        const std::size_t firstComma = cell.find(',');
        std::size_t lead = 0;
        while (lead < firstComma && isDigit(cell[firstComma - lead - 1]))
            ++lead;
        bool threes = lead <= 3;
        for (std::size_t i = firstComma; i != std::string_view::npos && threes; i = cell.find(',', i + 1))
            threes = i > 0 && i + 3 < cell.size() && isDigit(cell[i + 1]) && isDigit(cell[i + 2]) && isDigit(cell[i + 3]) &&
                     (i + 4 >= cell.size() || !isDigit(cell[i + 4])) && isDigit(cell[i - 1]);
        if (threes)
            return NumberFate::Whole;
    }
    if (!formNumber(cell, NumberForm{'.', " "}, v, &whole))
        return NumberFate::Zero;
    return whole ? NumberFate::Whole : NumberFate::Cut;
}

bool formNumber(std::string_view c, const NumberForm &form, double &out, bool *whole)
{
    out = 0;
    if (whole)
        *whole = false;
    std::size_t i = 0;
    const std::size_t n = c.size();
    while (i < n && (c[i] == ' ' || c[i] == '\t'))
        ++i;
    const bool paren = i < n && c[i] == '(';
    if (paren)
        ++i;
    // The number rewritten as from_chars reads it: digits, ".", exponent.
    char buf[64];
    std::size_t b = 0;
    bool negative = false;
    if (i < n && (c[i] == '-' || c[i] == '+'))
        negative = c[i++] == '-';
    const auto put = [&](char ch) {
        if (b < sizeof buf)
            buf[b++] = ch;
    };
    const auto groupAt = [&](std::size_t at) {
        return !form.group.empty() && c.substr(at, form.group.size()) == form.group && at + form.group.size() < n &&
               isDigit(c[at + form.group.size()]);
    };
    std::size_t digitsRead = 0, fractionDigits = 0;
    quint64 mantissa = 0;
    const auto digit = [&] {
        mantissa = mantissa * 10 + quint64(c[i] - '0');
        put(c[i++]);
        ++digitsRead;
    };
    for (;;) {
        while (i < n && isDigit(c[i]))
            digit();
        if (digitsRead > 0 && groupAt(i)) {
            i += form.group.size();
            continue;
        }
        break;
    }
    if (i < n && c[i] == form.decimal) {
        put('.');
        ++i;
        while (i < n && isDigit(c[i]))
            digit(), ++fractionDigits;
    }
    if (digitsRead == 0 || b >= sizeof buf)
        return false;
    bool exponent = false;
    if (i + 1 < n && (c[i] == 'e' || c[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (c[j] == '+' || c[j] == '-'))
            ++j;
        if (j < n && isDigit(c[j])) {
            put('e');
            for (std::size_t k = i + 1; k < n && (k == i + 1 ? (c[k] == '+' || c[k] == '-' || isDigit(c[k])) : isDigit(c[k])); ++k)
                put(c[k]), j = k + 1;
            i = j;
            exponent = true;
        }
    }
    if (paren) {
        // Only a whole "(number)" is an accounting negative.
        if (i >= n || c[i] != ')' || negative)
            return false;
        ++i;
        negative = true;
    }
    double v = 0;
    if (!exponent && digitsRead <= 15) {
        v = double(mantissa) / kExactPowersOf10[fractionDigits];
    } else {
        const auto [ptr, ec] = std::from_chars(buf, buf + b, v, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(v))
            return false;
    }
    out = negative ? -v : v;
    while (i < n && (c[i] == ' ' || c[i] == '\t'))
        ++i;
    if (whole)
        *whole = i == n;
    return true;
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
