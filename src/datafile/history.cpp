#include "history.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace dbase {

namespace {

constexpr double kSecondsPerDay = 86400.0;

QString q(const QString &identifier) { return db::quoteIdentifier(identifier); }

// Rows whose (Date, Time) lies inside the bounds; the "+" keeps the planner on the index
// instead of walking the whole table in ID order to save the sort.
QString rowsSql(const QString &table, bool upperBound, bool idOrder)
{
    QString sql = QStringLiteral("SELECT * FROM ") + q(table) + QStringLiteral(" WHERE (\"Date\", \"Time\") >= (?, ?)");
    if (upperBound)
        sql += QStringLiteral(" AND (\"Date\", \"Time\") <= (?, ?)");
    if (idOrder)
        sql += QStringLiteral(" ORDER BY +\"ID\"");
    return sql;
}

QVariantList bounds(double from) { return {StoredDate(WholeMinute(from)), StoredTime(WholeMinute(from))}; }

QVariantList bounds(double from, double to) { return bounds(from) + bounds(to); }

} // namespace

QString StoredDate(double when) { return vb::FormatDate(when, QStringLiteral("yyyy-mm-dd")); }
QString StoredTime(double when) { return vb::FormatDate(when, QStringLiteral("hh:mm:ss")); }

double WholeMinute(double when)
{
    const double s = std::floor(when * kSecondsPerDay + 0.5);
    const double day = std::floor(s / kSecondsPerDay);
    return day + 60.0 * std::floor((s - day * kSecondsPerDay) / 60.0) / kSecondsPerDay;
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
    return con.query(rowsSql(QStringLiteral("logData"), true, true), bounds(from, to));
}

db::Recordset LogRowsFrom(db::Connection &con, double from)
{
    return con.query(rowsSql(QStringLiteral("logData"), false, true), bounds(from));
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
