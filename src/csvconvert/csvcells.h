#pragma once
// Reading the cells of a CSV file: dates, times and numbers, from a cell's text or straight from
// its record's bytes, and the forms decided once per file from its own lines (the order of day
// and month). The grid pages and the writer both read their cells here.

#include "platform/textrecords.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ConvertCSVtoMDB {

using TextRecords::CodePage;

// Which parts a date-time text holds.
enum class DateTimeKind { Date, Time, DateAndTime };

// Date-time texts as the wizard and the writer read them: "28-Feb-2024", "2024-02-28",
// "28/02/2024", "28.02.2024", "28 February 2024", "12:00", "12:00:05", "10:00:00.5",
// "1:05:00 PM", or a date and a time joined by a blank or "T". A time alone lies on day 0; a
// fraction of a second is dropped. Days since 30 Dec 1899.
std::optional<double> ReadDateTime(const QString &text, DateTimeKind *kind = nullptr);

// The order of day and month in a date written with numbers only ("03/05/2024"). Loading a
// file decides it from the file's dates; the user may choose the other when they cannot tell.
enum class DateOrder { DayFirst, MonthFirst };
DateOrder NumericDateOrder();
void SetNumericDateOrder(DateOrder order);

// ---------------------------------------------------------------- cells as text

// Raises a type mismatch that quotes `text`.
[[noreturn]] void typeMismatch(const QString &text);

// The number in characters from..from+n-1 of `t`, all digits; -1 when one is not.
int digits(QStringView t, qsizetype from, qsizetype n);

// The leading number of a cell's text; a plain number is read at once, a quoted number grouped
// by commas ("2,900.50") whole.
double cellValue(const QString &cell);

// The stored forms of the data file: "yyyy-mm-dd" and "hh:mm:ss". Raise a type mismatch when the
// text reads as no date or time.
QString storedDate(const QString &text);
QString storedTime(const QString &text);

// What the grid's first column holds.
enum class FirstColumn { Date, Time, DateAndTime };

// The grid's text of a record's first cell: the date, the time, or both, in the grid's own form
// when the cell reads as such, else the cell as it stands.
QString FirstCellText(const QString &cell, FirstColumn first);

// ---------------------------------------------------------------- cells as bytes

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a field's bytes.
QString fieldText(std::string_view bytes, CodePage codePage);

// The fields of one record, split on its bytes as SplitCsvFields splits its text (commas, quotes
// and line ends are the same single bytes in UTF-8 and every single-byte code page read, so each
// field's bytes decode to its cell). A quoted field is copied without its quotes; any other is a
// view of the record.
class RecordFields {
public:
    // The byte between fields: ",", ";" or TAB.
    void setSeparator(char separator) { m_separator = separator; }
    // The first `max` fields after the first `leading`, which are left out.
    void split(const QByteArray &record, CodePage codePage, int max, int leading = 0)
    {
        max += leading;
        m_record = record.constData();
        m_own.clear();
        m_fields.clear();
        const char *b = m_record;
        const qsizetype n = record.size();
        qsizetype i = 0;
        // As the grid takes a byte-order mark off the front of a record's text.
        if (codePage == CodePage::Utf8 && n >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0)
            i = 3;
        // Most records hold no quote: each field runs to the next separator, found byte by byte
        // (fields are short, so a search call per field costs more than the bytes).
        const bool quoted = std::memchr(b + i, '"', std::size_t(n - i)) != nullptr;
        const char sep = m_separator;
        const auto commaFrom = [&](qsizetype from) {
            const void *c = from < n ? std::memchr(b + from, sep, std::size_t(n - from)) : nullptr;
            return c ? qsizetype(static_cast<const char *>(c) - b) : n;
        };
        while (!quoted && int(m_fields.size()) < max) {
            const qsizetype from = i;
            while (i < n && b[i] != sep)
                ++i;
            m_fields.push_back(Field{false, from, i - from});
            if (i >= n)
                break;
            ++i;
        }
        while (quoted && int(m_fields.size()) < max) {
            Field f;
            if (i < n && b[i] == '"') {
                f.own = true;
                f.from = qsizetype(m_own.size());
                ++i;
                for (;;) {
                    const void *found = i < n ? std::memchr(b + i, '"', std::size_t(n - i)) : nullptr;
                    if (!found) {
                        m_own.append(b + i, std::size_t(n - i));
                        i = n;
                        break;
                    }
                    const qsizetype qi = static_cast<const char *>(found) - b;
                    m_own.append(b + i, std::size_t(qi - i));
                    i = qi + 1;
                    if (i < n && b[i] == '"') {
                        m_own += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                // What follows the closing quote up to the comma belongs to the field.
                const qsizetype comma = commaFrom(i);
                m_own.append(b + i, std::size_t(comma - i));
                f.length = qsizetype(m_own.size()) - f.from;
                i = comma;
            } else {
                const qsizetype comma = commaFrom(i);
                f.from = i;
                f.length = comma - i;
                i = comma;
            }
            m_fields.push_back(f);
            if (i >= n)
                break;
            ++i;
        }
        m_fields.erase(m_fields.begin(), m_fields.begin() + std::min<std::ptrdiff_t>(leading, std::ptrdiff_t(m_fields.size())));
    }
    // Field k (0-based) as bytes; a field the record lacks is empty.
    std::string_view field(int k) const
    {
        if (k < 0 || k >= int(m_fields.size()))
            return {};
        const Field &f = m_fields[std::size_t(k)];
        return {(f.own ? m_own.data() : m_record) + f.from, std::size_t(f.length)};
    }

private:
    struct Field {
        bool own = false;
        qsizetype from = 0;
        qsizetype length = 0;
    };
    const char *m_record = nullptr;
    char m_separator = ',';
    std::string m_own;
    std::vector<Field> m_fields;
};

// A cell that is a plain decimal number ([sign] digits [. digits] [e [sign] digits]) read from
// its bytes. False for every other cell, and for a number out of the normal range, which the
// general reading takes as ever (it raises the overflow and makes the underflow 0).
bool plainNumber(std::string_view cell, double &out);

// How a file writes its numbers, decided once per file from its value columns: the decimal mark
// and the thousands separator, as the file's bytes ("" for none; a no-break space in UTF-8 is
// "\xC2\xA0").
struct NumberForm {
    char decimal = '.';
    std::string group;
    // The program's own form: a point, and commas only in a quoted number.
    bool plain() const { return decimal == '.' && (group.empty() || group == ","); }
    bool operator==(const NumberForm &) const = default;
};

// The thousands separator a common cell may be read with in one pass (quickNumber): the form's
// own, when the form is not the plain one and the separator is none of the marks localeNumber
// rewrites; else none.
std::string_view quickGroup(const NumberForm &form, CodePage codePage);

inline constexpr double kExactPowersOf10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The commonest cells, [sign] digits [`decimal` digits] with at most 15 digits and `group`
// (quickGroup) between digits before the mark, read in one pass: the value fieldValue gives, as
// up to 15 digits and the power of ten are both exact in a Double and one division rounds
// correctly. False for every other cell.
inline bool quickNumber(std::string_view cell, char decimal, std::string_view group, double &out)
{
    const char *p = cell.data();
    const char *const end = p + cell.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    quint64 mantissa = 0;
    std::ptrdiff_t digits = 0;
    for (;;) {
        const char *const run = p;
        for (unsigned d; p != end && (d = unsigned(*p) - '0') <= 9; ++p)
            mantissa = mantissa * 10 + d;
        digits += p - run;
        if (group.empty() || digits == 0 || std::size_t(end - p) <= group.size())
            break;
        // The separator is a few bytes: compared in place, not by a call.
        std::size_t same = 0;
        while (same < group.size() && p[same] == group[same])
            ++same;
        if (same < group.size() || !isDigit(p[same]))
            break;
        p += same;
    }
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == decimal) {
        const char *const run = ++p;
        for (unsigned d; p != end && (d = unsigned(*p) - '0') <= 9; ++p)
            mantissa = mantissa * 10 + d;
        fraction = p - run;
    }
    digits += fraction;
    if (p != end || digits == 0 || digits > 15)
        return false;
    const double v = double(mantissa) / kExactPowersOf10[fraction];
    out = negative ? -v : v;
    return true;
}

// A value cell in the marks of the number rule when it is written with those of other locales:
// the minus sign U+2212 as "-", the right single quote U+2019 between thousands as "'", a
// Cyrillic "Е" before an exponent as "E", a "%" after the number dropped with the blanks before
// it, and a single-byte page's no-break space as the byte 0xA0. False, and `out` of no use, for a
// cell without any of them.
bool localeNumber(std::string_view cell, CodePage codePage, std::string &out);

// A value cell's number as the log and summary rows take it: the leading number of the cell in
// the file's number form; 0 when it begins with none.
double fieldValue(std::string_view cell, CodePage codePage, const NumberForm &form = {});

// The leading number of a cell written in `form`, read from its bytes; an accounting negative
// "(1.234,50)" whole. `whole` tells whether the number was all of the cell (blanks aside).
// False when the cell begins with no number.
bool formNumber(std::string_view cell, const NumberForm &form, double &out, bool *whole = nullptr);

// What the number rule makes of a value cell: the number as written, its leading number only
// ("12.5 m", "1,5" read with a point), or 0 for a cell with no leading number (empty, "N/A",
// "#DIV/0!", a word). Read from its bytes as fieldValue reads it.
enum class NumberFate { Whole, Cut, Zero };
NumberFate numberFate(std::string_view cell, const NumberForm &form = {});

// "hh:mm:ss" with hours 00-23: the form the grid writes, stored as it stands.
bool canonicalTime(std::string_view t);

// ---------------------------------------------------------------- forms decided once per file

// Looks at the date and time cells of each record as load passes them: which order of day and
// month the dates written with numbers only allow, and whether a time has a fraction of a second.
class CellSurvey {
public:
    // What was found in the date and time columns. A line of 0: none found.
    struct Found {
        // Dates written with numbers only: the first that reads only day first (first number
        // above 12), only month first (second number above 12), and the first either way.
        qint64 dayFirstLine = 0, monthFirstLine = 0, eitherLine = 0;
        QString dayFirst, monthFirst, either;
        // The first time with a fraction of a second.
        qint64 fractionLine = 0;
        QString fraction;
        // The first date and time with a UTC offset or "Z".
        qint64 zoneLine = 0;
        QString zone;
        // Value cells: the first that reads only with a decimal comma, only with a decimal point,
        // and the first that reads either way ("1.500", "1,500").
        qint64 commaLine = 0, pointLine = 0, eitherNumberLine = 0;
        QString comma, point, eitherNumber;
        // The forms to read with: the one taken, and the other the user may choose.
        NumberForm commaForm{',', "."}, pointForm{'.', ","};
        bool commaTaken = false;
        const NumberForm &numberForm() const { return commaTaken ? commaForm : pointForm; }
        // Value cells the number rule reads otherwise than written, under each number form: how
        // many were cut to their leading number and how many become 0, and the first of each
        // (its line, value column 1.. and text).
        struct Changed {
            qint64 cut = 0, zero = 0;
            qint64 cutLine = 0, zeroLine = 0;
            int cutColumn = 0, zeroColumn = 0;
            QString cutText, zeroText;
        };
        Changed pointChanged, commaChanged;
        const Changed &changed(const NumberForm &form) const { return form.decimal == ',' ? commaChanged : pointChanged; }
    };

    // `columns` counts the fields of a row after the left-out leading ones, the date and time
    // columns included.
    CellSurvey(int leading, bool hasDate, bool dateTimeFirst, int columns = 0, char separator = ',', CodePage codePage = CodePage::Utf8)
        : m_leading(leading), m_dateField(hasDate || dateTimeFirst ? 0 : -1), m_timeField(hasDate ? 1 : 0),
          m_columns(std::max(columns, m_timeField + 1)), m_codePage(codePage)
    {
        m_fields.setSeparator(separator);
    }
    // The value columns that become data-file columns (the comment column is none); all after
    // the time column unless set.
    void setValueColumns(int count) { m_values = count; }
    // Whether the records still need to be looked at.
    bool wanted() const { return true; }
    void take(const QByteArray &record, qint64 line);
    Found result(CodePage codePage) const;

    // The runs of digits at the start of a value cell and the mark before each, from one look at
    // its bytes: what both the number classification and the count of changed cells go by.
    struct NumberShape {
        static constexpr int kRuns = 8;
        std::size_t run[kRuns] = {};
        char mark[kRuns] = {}; // mark[k] stands before run[k]: ".", "," or 'b' for a blank
        int runs = 0;
        std::size_t first = 0;               // where the first run begins
        std::size_t end = 0;                 // where the runs end
        std::size_t blankAt = 0, blankSize = 0; // the first blank mark's bytes
        bool sameBlanks = true;              // every blank mark is the same bytes
        bool plainStart = false;             // no blank before the number, and no sign but "-"
        bool simple = false;                 // found by simpleShape
    };

private:
    struct Seen {
        qint64 line = 0;
        std::string text;
    };
    bool datesDone() const { return m_dateField < 0 || (m_day.line != 0 && m_month.line != 0); }
    // d/m/y or m/d/y with "/", "." or "-", a year of 2 or 4 digits, and maybe a time after it.
    void classify(std::string_view d, qint64 line);
    // A time whose seconds go on after a point: "10:00:00.5".
    static bool hasFraction(std::string_view t);
    // A date and time that ends in "Z" or "+hh:mm" after a digit.
    static bool hasZone(std::string_view t);
    void scanNumber(std::string_view cell, NumberShape &shape) const;
    // The shape scanNumber finds, for the commonest cells only: "-" or none, digits, and "." or
    // "," and digits or none. False, with `shape` of no use, for any other cell.
    static bool simpleShape(std::string_view cell, NumberShape &shape);
    // What a cell of digits, one decimal mark and digits (two runs) tells: which mark it reads
    // with, or either.
    Seen &markSeen(std::string_view cell, const NumberShape &shape);
    // What a value cell tells of the decimal mark and the thousands separator.
    void classifyNumber(std::string_view cell, const NumberShape &shape, qint64 line);
    // Counts a value cell the number rule changes under either form.
    // `commaGroup` is the comma form's thousands separator so far: "." (`pointGroup`) or another
    // that groups digits in that form's own way (`ownGroup`: not a blank, which the point form's
    // reading passes over too).
    void countChanged(std::string_view cell, const NumberShape &shape, qint64 line, int column, const std::string &commaGroup,
                      bool pointGroup, bool ownGroup);

    struct Changes {
        qint64 cut = 0, zero = 0;
        Seen firstCut, firstZero;
        int cutColumn = 0, zeroColumn = 0;
    };
    static void count(Changes &changes, NumberFate fate, std::string_view cell, qint64 line, int column);

    const int m_leading;
    const int m_dateField; // -1: no dates to look at
    const int m_timeField;
    const int m_columns;
    const CodePage m_codePage;
    int m_values = -1;
    RecordFields m_fields;
    std::vector<NumberShape> m_shapes; // of the record's value cells, by field
    std::vector<std::string_view> m_cells;  // the value cells as read: the field, or its locale form
    std::vector<std::string> m_localeCells; // value cells in the program's marks
    Changes m_pointChanged, m_commaChanged;
    Seen m_comma, m_point, m_eitherNumber;
    // Thousands separators seen beside each decimal mark.
    std::string m_commaGroup, m_pointGroup, m_blankGroup;
    std::string m_lastDate;
    bool m_haveLast = false;
    Seen m_day, m_month, m_either;
    qint64 m_fractionLine = 0;
    std::string m_fraction;
    qint64 m_zoneLine = 0;
    std::string m_zone;
};

} // namespace ConvertCSVtoMDB
