#include "history.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dbase {

namespace {
constexpr qint64 kMinuteMs = 60000, kDayMs = 86400000;
// A clock set back by hand by at most this much in the hour that repeats is read in the same pass
// of it; the clock going back an hour when summer time ends starts the second pass.
constexpr qint64 kSetBackMs = 10 * kMinuteMs;
} // namespace

const std::vector<qint64> &WallClock::instants(qint64 wallMs)
{
    const qint64 minute = wallMs / kMinuteMs - (wallMs % kMinuteMs < 0 ? 1 : 0);
    if (minute != m_minute) {
        // Each offset in force near that minute that maps its start back onto itself.
        const qint64 start = minute * kMinuteMs;
        m_offsets.clear();
        for (const qint64 probe : {start - kDayMs, start, start + kDayMs}) {
            const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(probe, Qt::LocalTime).offsetFromUtc()) * 1000;
            const qint64 utc = start - offset;
            if (qint64(QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime).offsetFromUtc()) * 1000 == offset &&
                std::find(m_offsets.begin(), m_offsets.end(), offset) == m_offsets.end())
                m_offsets.push_back(offset);
        }
        // Earliest instant first: the largest offset first.
        std::sort(m_offsets.begin(), m_offsets.end(), std::greater<>());
        m_minute = minute;
    }
    m_instants.clear();
    for (const qint64 offset : m_offsets)
        m_instants.push_back(wallMs - offset);
    return m_instants;
}

qint64 WallClock::instant(qint64 wallMs, std::optional<qint64> previous)
{
    const std::vector<qint64> &c = instants(wallMs);
    if (c.empty()) {
        // In the hour skipped: as the C library reads it.
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC);
        return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
    }
    if (!previous || c.size() == 1)
        return c.front();
    // The earliest that does not lie before the reading before it, but for a clock set back a
    // little by hand; the latest when every one does.
    for (const qint64 i : c)
        if (i >= *previous - kSetBackMs)
            return i;
    return c.back();
}


namespace {

constexpr double kSecondsPerDay = 86400.0;

QString quoted(const QString &identifier) { return db::quoteIdentifier(identifier); }

// Rows whose (Date, Time) lies inside the bounds; the "+" keeps the planner on the index
// instead of walking the whole table in ID order to save the sort.
QString rowsSql(const QString &table, bool upperBound, bool idOrder)
{
    QString sql = QStringLiteral("SELECT * FROM ") + quoted(table) + QStringLiteral(" WHERE (\"Date\", \"Time\") >= (?, ?)");
    if (upperBound)
        sql += QStringLiteral(" AND (\"Date\", \"Time\") <= (?, ?)");
    if (idOrder)
        sql += QStringLiteral(" ORDER BY +\"ID\"");
    return sql;
}

QVariantList bounds(double from) { return {StoredDate(WholeMinute(from)), StoredTime(WholeMinute(from))}; }

QVariantList bounds(double from, double to) { return bounds(from) + bounds(to); }

// The walk's rows with the columns `read` names (a select list).
db::Recordset logRowsFrom(db::Connection &con, double from, double to, const QString &read)
{
    // The first and the last ID of the window, from the index alone: no row is read and
    // nothing after the window is looked at.
    const QVariantList window = bounds(from) + QVariantList{StoredDate(to), StoredTime(to)};
    QVariant first, last;
    // A window that holds the file's first and last rows (a page of the whole file) has their IDs
    // for its own, and the index need not be read through.
    {
        // Each alone, so that SQLite takes it from the end of the table.
        const auto idAt = [&](const QString &sql) {
            db::Recordset r = con.queryKept(sql);
            return r.next() ? r.value(0) : QVariant();
        };
        const QVariant lowest = idAt(QStringLiteral("SELECT MIN(\"ID\") FROM \"logData\""));
        const QVariant highest = idAt(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\""));
        db::Recordset inside = con.queryKept(QStringLiteral("SELECT \"ID\" FROM \"logData\" WHERE \"ID\" IN (?, ?) AND "
                                                        "(+\"Date\", +\"Time\") >= (?, ?) AND (+\"Date\", +\"Time\") <= (?, ?)"),
                                         QVariantList{lowest, highest} + window);
        int found = 0;
        while (inside.next())
            ++found;
        if (!lowest.isNull() && found == (lowest == highest ? 1 : 2))
            first = lowest, last = highest;
    }
    if (first.isNull()) {
        db::Recordset ids = con.queryKept(QStringLiteral("SELECT MIN(\"ID\"), MAX(\"ID\") FROM \"logData\" WHERE "
                                                     "(\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?)"),
                                      window);
        if (ids.next())
            first = ids.value(0), last = ids.value(1);
    }
    // The walk's own rows are read by ID; "+" keeps the planner off the (Date, Time) index, whose
    // order would need a sort. Rows before the minute of `from` are left out as before.
    const QString walk = QStringLiteral("SELECT ") + read + QStringLiteral(" FROM \"logData\" WHERE \"ID\" >= ? AND \"ID\" <= ? AND "
                                        "(+\"Date\", +\"Time\") >= (?, ?) ORDER BY \"ID\"");
    if (first.isNull())
        return con.queryKept(walk, QVariantList{1, 0} + bounds(from)); // no row in the window: none
    // The walk ends with the first row after the window's last one: a walker that stops on its
    // first row past `to` never asks for more.
    QVariant end = last;
    {
        db::Recordset next = con.queryKept(QStringLiteral("SELECT \"ID\" FROM \"logData\" WHERE \"ID\" > ? AND "
                                                      "(+\"Date\", +\"Time\") >= (?, ?) ORDER BY \"ID\" LIMIT 1"),
                                       QVariantList{last} + bounds(from));
        if (next.next())
            end = next.value(0);
    }
    return con.queryKept(walk, QVariantList{first, end} + bounds(from));
}

} // namespace

QString StoredDate(double when) { return vb::FormatDate(when, QStringLiteral("yyyy-mm-dd")); }
QString StoredTime(double when) { return vb::FormatDate(when, QStringLiteral("hh:mm:ss")); }

double WholeMinute(double when)
{
    const double s = std::floor(when * kSecondsPerDay + 0.5);
    const double day = std::floor(s / kSecondsPerDay);
    return day + 60.0 * std::floor((s - day * kSecondsPerDay) / 60.0) / kSecondsPerDay;
}

namespace {

// The number written by the `n` digits at `at`; -1 when one is no digit.
int digits(std::string_view s, std::size_t at, std::size_t n)
{
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

} // namespace

namespace {

// The day of a stored date ("YYYY-MM-DD", a real date); nothing otherwise.
std::optional<double> storedDay(std::string_view date)
{
    if (date.size() != 10 || date[4] != '-' || date[7] != '-')
        return std::nullopt;
    const int y = digits(date, 0, 4), mo = digits(date, 5, 2), d = digits(date, 8, 2);
    if (y < 0 || mo < 0 || d < 0 || !QDate::isValid(y, mo, d))
        return std::nullopt;
    return vb::DateSerial(y, mo, d);
}

// The time of day of a stored time ("HH:MM:SS", a real time); nothing otherwise.
std::optional<double> storedClock(std::string_view time)
{
    if (time.size() != 8 || time[2] != ':' || time[5] != ':')
        return std::nullopt;
    const int h = digits(time, 0, 2), mi = digits(time, 3, 2), s = digits(time, 6, 2);
    if (h < 0 || mi < 0 || s < 0 || !QTime::isValid(h, mi, s))
        return std::nullopt;
    return vb::TimeSerial(h, mi, s);
}

} // namespace

std::optional<double> StoredDateTime(std::string_view date, std::string_view time)
{
    const std::optional<double> day = storedDay(date), clock = storedClock(time);
    if (!day || !clock)
        return std::nullopt;
    return *day + *clock;
}

std::optional<double> StoredDateTimes::operator()(std::string_view date, std::string_view time)
{
    const bool same = m_known && date.size() == sizeof m_date && std::memcmp(date.data(), m_date, sizeof m_date) == 0;
    if (!same) {
        const std::optional<double> day = storedDay(date);
        if (!day)
            return std::nullopt;
        std::memcpy(m_date, date.data(), sizeof m_date);
        m_day = *day;
        m_known = true;
    }
    const std::optional<double> clock = storedClock(time);
    if (!clock)
        return std::nullopt;
    return m_day + *clock;
}

std::string SecondFraction(qint64 k, qint64 n)
{
    if (n <= 1)
        return {};
    int decimals = 3;
    qint64 scale = 1000;
    while (scale < n) {
        scale *= 10;
        ++decimals;
    }
    qint64 units = k * scale / n;
    const qint64 rest = k * scale % n;
    if (2 * rest > n || (2 * rest == n && units % 2 != 0))
        ++units;
    std::string digits = std::to_string(units);
    return '.' + std::string(std::size_t(decimals) - std::min(digits.size(), std::size_t(decimals)), '0') + digits;
}

double RowDateTime(const QString &date, const QString &time)
{
    const QString d = date.trimmed(), t = time.trimmed();
    QDate day;
    // The stored form is read by hand: it is read for every row of a window.
    if (d.size() == 10 && d[4] == u'-' && d[7] == u'-')
        day = QDate(d.left(4).toInt(), d.mid(5, 2).toInt(), d.mid(8, 2).toInt());
    if (!day.isValid())
        day = QLocale::c().toDate(d, QStringLiteral("dd-MMM-yyyy"));
    QTime clock;
    if (t.size() == 8 && t[2] == u':' && t[5] == u':')
        clock = QTime(t.left(2).toInt(), t.mid(3, 2).toInt(), t.mid(6, 2).toInt());
    if (!clock.isValid())
        clock = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!day.isValid() || !clock.isValid())
        vb::Raise(vb::ErrTypeMismatch);
    return vb::DateSerial(day.year(), day.month(), day.day()) + vb::TimeSerial(clock.hour(), clock.minute(), clock.second());
}

db::Recordset LogRowsBetween(db::Connection &con, double from, double to)
{
    const QVariantList window = bounds(from, to);
    // The window's rows mostly lie in a run of IDs: read by ID within it, straight off the table,
    // they need no sort (the sort put every row, all its columns, through the sorter twice). The
    // run is found on the (Date, Time) index without reading a row.
    db::Recordset span = con.queryKept(QStringLiteral("SELECT MIN(\"ID\"), MAX(\"ID\"), COUNT(*) FROM \"logData\" WHERE "
                                                  "(\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?)"),
                                   window);
    if (span.next() && span.kind(0) == db::ColumnKind::Number && span.kind(1) == db::ColumnKind::Number) {
        const double first = span.number(0), last = span.number(1), count = span.number(2);
        // Rows of other times scattered through the run (the clock set back and forth) would be
        // walked past in vain: such a window takes the index and the sort.
        // A run of the window's rows alone (IDs without a gap) needs no time compared in it.
        if (last - first + 1 == count)
            return con.queryKept(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? AND \"ID\" <= ? ORDER BY \"ID\""),
                             QVariantList{qint64(first), qint64(last)});
        if (last - first + 1 <= 2 * count)
            return con.queryKept(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? AND \"ID\" <= ? AND "
                                            "(+\"Date\", +\"Time\") >= (?, ?) AND (+\"Date\", +\"Time\") <= (?, ?) ORDER BY \"ID\""),
                             QVariantList{qint64(first), qint64(last)} + window);
    }
    return con.queryKept(rowsSql(QStringLiteral("logData"), true, true), window);
}

db::Recordset LogRowsFrom(db::Connection &con, double from, double to)
{
    return logRowsFrom(con, from, to, QStringLiteral("*"));
}

db::Recordset LogRowsFrom(db::Connection &con, double from, double to, const QStringList &columns)
{
    QStringList read{quoted(QStringLiteral("ID")), quoted(QStringLiteral("Date")), quoted(QStringLiteral("Time"))};
    for (const QString &c : columns)
        read << (c.isEmpty() ? QStringLiteral("NULL") : quoted(c));
    return logRowsFrom(con, from, to, read.join(QStringLiteral(", ")));
}

db::Recordset CommentRowsBetween(db::Connection &con, double from, double to)
{
    return con.query(rowsSql(QStringLiteral("SummaryReport"), true, false), bounds(from, to));
}

db::Recordset CommentRowsFrom(db::Connection &con, double from)
{
    return con.query(rowsSql(QStringLiteral("SummaryReport"), false, false), bounds(from));
}

int CommentField(const db::Recordset &rows)
{
    const int named = rows.fieldIndex(getmsg(QStringLiteral("Comments"), 154));
    return named >= 0 ? named : rows.fieldCount() - 1;
}

} // namespace dbase
