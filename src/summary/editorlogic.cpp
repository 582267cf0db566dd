/*
 * Does the computing behind the summary report windows: it reads and shows moments, builds the SQL
 * for selection and order, lays out the editor and its columns, and walks the rows. Moments are
 * doubles that count days, with the time of day as the fraction, so they can be compared and added
 * directly. The parsers return an empty optional for text they refuse, whereas the row walks raise
 * errors. GoToMoment and RunSpikeFilter give their result by moving the current row of the rows
 * passed in, and the filter keeps its recent values in the global gFilterWindow.
 */
#include "editorlogic.h"
#include "datafile/storednull.h"

#include "globals.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/vb.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <limits>

double gLogFirstDate = 0, gLogFirstTime = 0, gLogLastDate = 0, gLogLastTime = 0;
// Row k belongs to the k-th field that the filter run tests, not to a file column number. Index 1
// holds the older of the two values and index 2 the newer.
vb::VbArray2<double> gFilterWindow;
float MinColWidth = 0;

namespace Summary {

// Leaves gFilterWindow without dimensions; RunSpikeFilter dimensions it again before writing to
// it.
void resetGlobals()
{
    gLogFirstDate = gLogFirstTime = gLogLastDate = gLogLastTime = 0;
    gFilterWindow = vb::VbArray2<double>();
    MinColWidth = 0;
}

namespace {

double R(double v) { return vb::RoundHalfEven(v); }

std::optional<QDate> parseDate(const QString &d)
{
    static const QRegularExpression named(QStringLiteral("^(\\d{1,2})-(\\p{L}{3})-(\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    // The back reference demands the same mark twice, so 01/02.2024 does not match. The day comes
    // first: 03/04/2024 is 3 April.
    static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})([/.])(\\d{1,2})\\2(\\d{4})$"));
    QDate date;
    if (auto m = named.match(d); m.hasMatch()) {
        const int month = MonthOfName(m.captured(2));
        if (month > 0)
            date = QDate(m.captured(3).toInt(), month, m.captured(1).toInt());
    } else if (auto m2 = iso.match(d); m2.hasMatch()) {
        date = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), m2.captured(3).toInt());
    } else if (auto m3 = dmy.match(d); m3.hasMatch()) {
        date = QDate(m3.captured(4).toInt(), m3.captured(3).toInt(), m3.captured(1).toInt());
    }
    // An unknown month name leaves the date null and a day such as 31/02/2024 makes it invalid;
    // both end here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseTime(const QString &t)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const auto m = clock.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    // Missing seconds count as 0. The pattern lets 24:00 and 12:60 through, and the validity check
    // below refuses them.
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

double serial(const QDate &d) { return vb::DateSerial(d.year(), d.month(), d.day()); }
double serial(const QTime &t) { return vb::TimeSerial(t.hour(), t.minute(), t.second()); }

// The letter m decides nothing in these two tests, because it can stand for months or for minutes.
bool isDatePattern(const QString &format) { return format.contains(QLatin1Char('y')) || format.contains(QLatin1Char('d')); }
bool isTimePattern(const QString &format) { return format.contains(QLatin1Char('h')) || format.contains(QLatin1Char('s')); }

// A stored value as a number for the filter: a missing value is no value (NaN); a text that is no
// number fails.
double number(const QVariant &v)
{
    // Another program's NULL value (-999.25) is no value too.
    if (dbase::IsNoValue(v))
        return std::numeric_limits<double>::quiet_NaN();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toDouble();
    default:
        return vb::CDbl(v.toString());
    }
}

} // namespace

// ---------------------------------------------------------------- moments and texts

std::optional<double> ParseMoment(const QString &text)
{
    // Runs of white space are reduced to one space first, so extra spaces between date and time do
    // not add parts.
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return std::nullopt;
    const auto date = parseDate(parts[0]);
    if (!date)
        return std::nullopt;
    double when = serial(*date);
    if (parts.size() == 2) {
        const auto time = parseTime(parts[1]);
        if (!time)
            return std::nullopt;
        // The time is a fraction of a day: 12:00 adds 0.5.
        when += serial(*time);
    }
    return when;
}

QString MomentText(double moment) { return ShownFormat(moment, QStringLiteral("dd-mmm-yyyy hh:mm:ss")); }

double RowMoment(const QVariant &date, const QVariant &time)
{
    // A row without a date or time has no place in time, so GoToMoment ends with this error when
    // it reads one.
    if (date.isNull() || time.isNull())
        vb::Raise(94, getmsg(QStringLiteral("Invalid use of Null"), 21602));
    return dbase::RowDateTime(date.toString(), time.toString());
}

QString CellText(const QVariant &value, const QString &format)
{
    if (dbase::IsNoValue(value))
        return QString();
    const bool text = value.typeId() == QMetaType::QString;
    if (!format.isEmpty() && text && (isDatePattern(format) || isTimePattern(format))) {
        const QString s = value.toString().trimmed();
        // The date test comes first, so a pattern with both date and time letters expects the
        // stored text to be a date.
        if (isDatePattern(format)) {
            if (const auto d = parseDate(s))
                return ShownFormat(serial(*d), format);
        } else if (const auto t = parseTime(s)) {
            return vb::FormatDate(serial(*t), format);
        }
        // Text that does not parse as the pattern's kind is shown exactly as stored, spaces
        // included.
        return value.toString();
    }
    if (text)
        return value.toString();
    const double v = value.toDouble();
    if (format.isEmpty()) {
        // A reading is a Single widened into the file's Double column: shown as the Single it was
        // (1506.6, not 1506.59997558594).
        if (std::isfinite(v) && double(float(v)) == v)
            return vb::CStrSng(float(v));
        return vb::CStr(v);
    }
    return ShownNumber(v, format);
}

QSet<int> ManualFieldColumns(const QStringList &summaryFields, const QStringList &logFields)
{
    QSet<int> columns;
    // Columns 0 and 1 are date and time, and the last is the comment: with six summary fields,
    // columns 2 to 4 are tested. The log's first three fields are skipped because its parameter
    // columns start at index 3.
    for (int c = 2; c < summaryFields.size() - 1; ++c)
        if (!logFields.mid(3).contains(summaryFields[c]))
            columns.insert(c);
    return columns;
}

std::optional<QVariant> ManualFieldValue(const QString &text)
{
    // The two empty results differ: a null QVariant is a value to store, while an empty optional
    // means that the text is refused.
    if (text.trimmed().isEmpty())
        return QVariant();
    // Visual Basic counts text such as &H1F as a number; the ampersand test keeps these literals
    // out.
    if (!vb::IsNumeric(text) || text.contains(QLatin1Char('&')))
        return std::nullopt;
    return QVariant(vb::CDbl(text));
}

// ---------------------------------------------------------------- selection and order

RowFilter WindowFilter(double begin, double end)
{
    // The pairs compare by date first and by time only on equal dates. From 1 May 08:00 to 3 May
    // 06:00, a row of 2 May 23:00 is inside although its time is later than 06:00. The four values
    // must keep the order of the question marks.
    return {QStringLiteral("WHERE (\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?)"),
            {dbase::StoredDate(begin), dbase::StoredTime(begin), dbase::StoredDate(end), dbase::StoredTime(end)}};
}

QString OrderSql(const SortOrder &order)
{
    if (order.column.isEmpty())
        return TimeOrderSql();
    // A column name cannot be bound as a parameter, so it goes into the SQL text and has to be
    // quoted.
    return db::quoteIdentifier(order.column) + (order.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

SortOrder HeaderClickOrder(const QString &column, std::int16_t &shift)
{
    SortOrder order{column, shift != 0};
    // Cleared through the reference, so one held modifier counts for one click; the next sorts
    // ascending unless the state is set again.
    shift = 0;
    return order;
}

// ---------------------------------------------------------------- layout

EditorGeometry EditorResize(double W, double H, const EditorGeometry &current)
{
    EditorGeometry g = current;
    // With H = 8235 and logGridTop = 960, h is 7200 and the readings grid 3280 high. The buttons
    // then go to 4340, the label to 4845 and the summary grid to 5335, which leaves it a height of
    // 2300.
    const double h = R(H - 1035);
    g.logGridLeft = g.summaryLeft = 10;
    if (const double lh = h / 2 - 320; lh >= 0)
        g.logGridHeight = lh;
    if (const double lw = W - kLabel5Width - 300; lw >= 0)
        g.logGridWidth = g.summaryWidth = lw;
    // From here t runs down the window: each step adds the height of the control just placed and a
    // gap of 10. It builds on the grid height kept above, so a refused height still gives a
    // consistent stack.
    double t = R(g.logGridTop + g.logGridHeight + 100);
    g.rowButtonsTop = t;
    g.printSummaryTop = g.logGridTop + g.logGridHeight + 100;
    g.printSummaryLeft = (W - kPrintSummaryWidth) / 2 - kLabel5Width;
    g.removeRowLeft = W - kRemoveRowWidth - kLabel5Width - 300;
    t = R(t + kAddRowHeight + 10);
    g.label1Top = t;
    t = R(t + kLabel1Height + 10);
    g.summaryTop = t;
    if (const double sh = H - t - 600; sh >= 0)
        g.summaryHeight = sh;
    // Copied from the readings grid even when lw was negative, so both grids and the label end up
    // equally wide.
    g.summaryWidth = g.logGridWidth;
    g.label1Width = g.logGridWidth;
    g.panelLeft = W - kLabel5Width - 50;
    return g;
}

ColumnWidths EditorColumnWidths(double W, int fixedColumns, int visibleParameters, const std::function<double(const QString &)> &textWidth)
{
    ColumnWidths c;
    c.minimum = R(textWidth(QStringLiteral("99.999")) * 1.3);
    c.date = textWidth(QStringLiteral("dd-mmm-yyyy")) * 1.5;
    c.time = textWidth(QStringLiteral("hh:mm:ss")) * 1.5;
    const int n = fixedColumns + visibleParameters;
    const double f = (W - 200 - c.date - c.time) / n;
    // When many parameters are shown, the share falls below the minimum and the minimum wins, so
    // the columns together may be wider than the window.
    c.other = f > c.minimum ? R(f) : c.minimum;
    return c;
}

std::vector<double> LiveColumnWidths(const QStringList &headings, double now, std::optional<float> minColWidth,
                                     const std::function<double(const QString &)> &textWidth)
{
    const int n = int(headings.size());
    std::vector<double> w(std::size_t(std::max(n, 0)), 0.0);
    if (n > 0)
        w[0] = 1.2 * textWidth(vb::DateText(now));
    if (n > 1)
        w[1] = 1.2 * textWidth(vb::TimeText(now));
    // Covers the columns between time and comment: with five headings, columns 2 and 3.
    for (int c = 2; c <= n - 2; ++c)
        w[std::size_t(c)] = 1.5 * textWidth(headings[c]);
    // With one or two headings there is no comment column, and the date or time width must not be
    // overwritten.
    if (n > 2)
        w[std::size_t(n - 1)] = minColWidth ? double(*minColWidth) : 2.3 * textWidth(headings[n - 1]);
    return w;
}

std::optional<double> LiveGridHeight(double windowHeight)
{
    // The limit keeps the result above 100: a height of 701 gives 101, while 700 gives none.
    if (windowHeight > 700)
        return windowHeight - 600;
    return std::nullopt;
}

float GrowMinColWidth(float current, double commentTextWidth)
{
    const float w = float(1.5 * commentTextWidth);
    // The width does not shrink: a text of 1000 asks for 1500, and a current 1800 stays.
    return w > current ? w : current;
}

// ---------------------------------------------------------------- columns

bool LogColumnVisible(int field)
{
    const int j = field - 2;
    // Field 3 is display parameter 1. Fields 0 to 2 give an index below 1 and are shown, as is a
    // field without a display parameter.
    return gDisplayParameters.contains(j) && j >= 1 ? gDisplayParameters[j].GraphVisible : true;
}

bool SummaryColumnVisible(const QString &column)
{
    // Compares with the column name built from index and parameter name, not the bare name. The
    // first match decides, and a gap in the parameters ends the search.
    for (int j = 1; j <= gNumberOfParameters && gDisplayParameters.contains(j); ++j)
        if (dbase::ColumnName(j, gDisplayParameters[j].name) == column)
            return gDisplayParameters[j].GraphVisible;
    return true;
}

// ---------------------------------------------------------------- commands

namespace {

// The go-to target found on the index, checked against the moments around it so that it is the
// row the walk of the old order would stop on; none where the index and the moments disagree
// (texts not in the stored form, a clock that is not a whole second), and the walk decides.
std::optional<int> seekMoment(const KeysetRows &rows, int from, double c, double target, const std::function<double(int)> &momentAt)
{
    const bool forward = c < target;
    const auto found = rows.seekTime(dbase::StoredDate(target), dbase::StoredTime(target), forward, from);
    if (!found)
        return std::nullopt;
    const int q = *found, n = rows.count();
    // For an answer of 15 from row 10, row 15 must be at or after the target and row 14 before it.
    // The comparisons are negated so that a moment that is no number also fails the check.
    if (forward) {
        // from .. q - 1 before the target, q at or after it (n: none is).
        if (q <= from || (q < n && !(momentAt(q) >= target)) || (q - 1 > from && !(momentAt(q - 1) < target)))
            return std::nullopt;
    } else {
        // The mirror image: q lies below the start, and -1 means that no row is at or before the
        // target. When q + 1 is the start row, its moment is already known to be past the target.
        if (q >= from || (q >= 0 && !(momentAt(q) <= target)) || (q + 1 < from && !(momentAt(q + 1) > target)))
            return std::nullopt;
    }
    return q;
}

} // namespace

void GoToMoment(KeysetRows &rows, double target)
{
    const std::vector<int> dateTime{rows.fieldIndex(QStringLiteral("Date")), rows.fieldIndex(QStringLiteral("Time"))};
    if (dateTime[0] < 0 || dateTime[1] < 0)
        vb::Raise(3265, getmsg(QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."), 21601));
    // Spans the whole search, so the index lookup, its check and the walk read under the same
    // transaction.
    const KeysetRows::ReadTransaction transaction(*rows.connection());
    const auto momentAt = [&](int pos) {
        const QVariantList v = rows.fields(pos, dateTime);
        return RowMoment(v[0], v[1]);
    };
    double c = momentAt(rows.position());
    if (c == target)
        return;
    // In time order the moments rise with the position: the walk's end is the index's answer.
    if (rows.inTimeOrder())
        if (const auto q = seekMoment(rows, rows.position(), c, target, momentAt)) {
            rows.setPosition(*q);
            return;
        }
    // The walk stops at the first row in the grid's order that reaches the target. In another sort
    // order this is the first one met, not necessarily the nearest in time.
    if (c < target) {
        do {
            rows.moveNext();
            // Must come before the next read, since past the last row there is no moment to fetch.
            if (rows.eof())
                break;
            c = momentAt(rows.position());
        } while (c < target);
    } else {
        do {
            rows.movePrevious();
            if (rows.bof())
                break;
            c = momentAt(rows.position());
        } while (c > target);
    }
}

double FilterFactor(const QString &text)
{
    const double f = vb::Val(text);
    // Val gives 0 for text without a leading number, so an empty box also means 2. A factor of 0
    // would make RunSpikeFilter divide by zero in 1 / factor.
    return f == 0 ? 2.0 : f;
}

FilterEnd RunSpikeFilter(KeysetRows &rows, int column, double factor, const std::function<bool()> &pump, int pumpEveryMs)
{
    if (rows.eof())
        return FilterEnd::Empty;
    std::vector<int> fields;
    // Parameter columns start at field 3, so column 1 is field 3; column 0 collects every field
    // from there on.
    if (column > 0)
        fields.push_back(column + 2);
    else
        for (int f = 3; f < rows.fieldCount(); ++f)
            fields.push_back(f);
    const int m = int(fields.size());
    gFilterWindow.ReDim(m, 2);
    // One read of the rows from here on, under one read lock for the whole run.
    const KeysetRows::ReadTransaction transaction(*rows.connection());
    KeysetRows::FieldWalk walk(rows, fields);
    const QVariantList none;
    // The first two rows only fill the window and are not tested, so the earliest spike a run can
    // report is on its third row.
    for (int p = 1; p <= 2; ++p) {
        const QVariantList &v = fields.empty() ? none : walk.at(rows.position());
        for (int k = 1; k <= m; ++k)
            gFilterWindow(k, p) = number(v[k - 1]);
        rows.moveNext();
    }
    // Events are let through by the wall clock: a clock a test has fixed must not stop them.
    QElapsedTimer sincePump;
    sincePump.start();
    while (!rows.eof()) {
        const QVariantList &v = fields.empty() ? none : walk.at(rows.position());
        for (int k = 1; k <= m; ++k) {
            const double M = (gFilterWindow(k, 1) + gFilterWindow(k, 2)) / 2;
            const double V = number(v[k - 1]);
            // A reading without a value is no spike and leaves the column's window as it is; a
            // window primed with one (mean no number) tests nothing until values fill it.
            if (std::isnan(V))
                continue;
            // With factor 2 and window values 10 and 14, M is 12, and a value above 24 or below 6
            // is a spike. For M = -12 the limits are -24 and -6. A mean of 0 matches neither
            // branch, so nothing is tested then.
            const bool spike = (M > 0 && (V > factor * M || V < (1 / factor) * M)) ||
                               (M < 0 && (V < factor * M || V > (1 / factor) * M));
            // Returns before moveNext, so the current row stays on the spike. A new run started
            // from there primes its window with that row.
            if (spike)
                return FilterEnd::Spike;
            // The older value drops out. A window primed with a missing value has a usable mean
            // after one or two readings with values.
            gFilterWindow(k, 1) = gFilterWindow(k, 2);
            gFilterWindow(k, 2) = V;
        }
        rows.moveNext();
        if (sincePump.elapsed() >= pumpEveryMs) {
            // The row has already advanced, so a stop leaves the current row on the next untested
            // one. The timer restarts after the call, so time spent handling events does not count
            // towards the next interval.
            const bool stop = pump && pump();
            sincePump.restart();
            if (stop)
                return FilterEnd::Stopped;
        }
    }
    return FilterEnd::End;
}

QVariantList SummaryRowFrom(const QStringList &summaryFields, const QStringList &readingFields, const QVariantList &reading,
                            const QString &comment)
{
    const int n = int(summaryFields.size());
    // Parameter columns that find no reading column of the same name keep this 0.
    QVariantList values(n, QVariant(0.0));
    const auto readingValue = [&](const QString &name, int fallback) {
        const int i = int(readingFields.indexOf(name));
        // Without a field of that name the usual position is used; an index outside the reading
        // yields a null value, not an error.
        return reading.value(i >= 0 ? i : fallback);
    };
    if (n > 0)
        values[0] = readingValue(QStringLiteral("Date"), 1);
    if (n > 1)
        values[1] = readingValue(QStringLiteral("Time"), 2);
    // The reading's own parameter columns, however many the file has.
    for (int s = 2; s <= n - 2; ++s)
        for (int r = 3; r < readingFields.size() && r < reading.size(); ++r)
            if (readingFields[r] == summaryFields[s]) {
                values[s] = reading[r];
                break;
            }
    // The comment is written last and only with three or more fields, so it cannot replace the
    // date or time.
    if (n > 2)
        values[n - 1] = comment;
    return values;
}

std::int16_t SkipCount(const std::optional<QString> &answer)
{
    if (!answer || answer->trimmed().isEmpty())
        return 0;
    // Rounds towards minus infinity: -2.5 becomes -3, where a plain cast would give -2.
    const double v = std::floor(vb::Val(*answer));
    // Checked before the cast, because converting a double outside the range of int16_t is
    // undefined in C++.
    if (v < -32768 || v > 32767)
        vb::Raise(vb::ErrOverflow);
    return std::int16_t(v);
}

} // namespace Summary
