#include "alarmtable.h"

#include "history.h"

#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QVariant>
#include <cmath>

namespace AlarmTable {

namespace {

// As the windows show dates: the month named in the user's language.
// A moment as the rows and the status bar bear it: the second it fell in, never the nearest.
QString momentText(double t)
{
    if (t <= 0)
        return QString();
    t = Clock::WholeSecond(t);
    return ShownDate(t) + QLatin1Char(' ') + vb::TimeText(t);
}
QString stampOf(double t) { return vb::FormatDate(t, QStringLiteral("yyyy-mm-dd hh:mm:ss")); }

// A date and a time as the file holds them, or 0 when either is missing or not one.
double timeFrom(const QVariant &date, const QVariant &time)
{
    const QString d = date.toString(), t = time.toString();
    if (d.size() != 10 || t.size() != 8 || d[4] != QLatin1Char('-') || d[7] != QLatin1Char('-') || t[2] != QLatin1Char(':') ||
        t[5] != QLatin1Char(':'))
        return 0;
    bool ok[6];
    const int y = d.left(4).toInt(&ok[0]), mo = d.mid(5, 2).toInt(&ok[1]), da = d.mid(8, 2).toInt(&ok[2]);
    const int h = t.left(2).toInt(&ok[3]), mi = t.mid(3, 2).toInt(&ok[4]), s = t.mid(6, 2).toInt(&ok[5]);
    for (bool b : ok)
        if (!b)
            return 0;
    return vb::DateSerial(y, mo, da) + vb::TimeSerial(h, mi, s);
}

// The statements of a write, compiled once for each open of a file: an alarm that starts or
// ends is written with the reading's row, and compiling them cost more than the row itself.
const QString kInsert = QStringLiteral(
    "INSERT INTO \"AlarmLog\" (\"Parameter\", \"Units\", \"Kind\", \"AlarmLimit\", \"StartDate\", "
    "\"StartTime\", \"EndDate\", \"EndTime\", \"AckDate\", \"AckTime\", \"Extreme\") "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// What changes once an alarm is written: its end, its acknowledgement and its worst value.
const QString kUpdate = QStringLiteral(
    "UPDATE \"AlarmLog\" SET \"EndDate\" = ?, \"EndTime\" = ?, \"AckDate\" = ?, \"AckTime\" = ?, "
    "\"Extreme\" = ? WHERE \"ID\" = ?");

void makeTable(db::Connection &con)
{
    con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"AlarmLog\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "\"Parameter\" TEXT, \"Units\" TEXT, \"Kind\" TEXT, \"AlarmLimit\" TEXT, "
                            "\"StartDate\" TEXT, \"StartTime\" TEXT, \"EndDate\" TEXT, \"EndTime\" TEXT, "
                            "\"AckDate\" TEXT, \"AckTime\" TEXT, \"Extreme\" REAL)"));
}

// A date-time as the file holds it, its date at `index` and its time after it; NULL for none.
void bindMoment(db::Statement &st, int index, double t)
{
    if (t > 0) {
        t = Clock::WholeSecond(t);
        st.bind(index, dbase::StoredDate(t));
        st.bind(index + 1, dbase::StoredTime(t));
    } else {
        st.bind(index, QVariant());
        st.bind(index + 1, QVariant());
    }
}

void bindExtreme(db::Statement &st, int index, const Row &row)
{
    if (row.hasExtreme && std::isfinite(row.extreme))
        st.bindDouble(index, row.extreme);
    else
        st.bind(index, QVariant());
}

void insert(db::Connection &con, const Row &row)
{
    db::Statement st = con.prepareKept(kInsert);
    st.bind(1, row.parameter);
    st.bind(2, row.units);
    st.bind(3, row.kind);
    st.bind(4, row.limit);
    bindMoment(st, 5, row.start);
    bindMoment(st, 7, row.end);
    bindMoment(st, 9, row.acknowledged);
    bindExtreme(st, 11, row);
    st.execute();
}

} // namespace

void Write(db::Connection &con, Row &row)
{
    if (row.id != 0) {
        db::Statement update = con.prepareKept(kUpdate);
        bindMoment(update, 1, row.end);
        bindMoment(update, 3, row.acknowledged);
        bindExtreme(update, 5, row);
        update.bind(6, row.id);
        update.execute();
        return;
    }
    // A file without the table (made before the alarm log, or without an alarm so far, or whose
    // table was dropped since the insert was compiled) gets it when the insert finds none: asking
    // first would cost every insert a step.
    try {
        insert(con, row);
    } catch (const db::DbError &) {
        bool missing = false;
        try {
            missing = !con.tableExists(kTable);
        } catch (const db::DbError &) {
            // The insert's own error is the one to tell.
        }
        if (!missing)
            throw;
        makeTable(con);
        insert(con, row);
    }
    row.id = con.lastInsertRowId();
}

std::vector<Row> Read(db::Connection &con, double from, double to)
{
    std::vector<Row> rows;
    if (!con.tableExists(kTable))
        return rows;
    QString sql = QStringLiteral("SELECT \"ID\", \"Parameter\", \"Units\", \"Kind\", \"AlarmLimit\", \"StartDate\", \"StartTime\", "
                                 "\"EndDate\", \"EndTime\", \"AckDate\", \"AckTime\", \"Extreme\" FROM \"AlarmLog\"");
    QVariantList bound;
    if (from != 0 || to != 0) {
        // Started before the range ends, and not ended before it starts.
        sql += QStringLiteral(" WHERE \"StartDate\" || ' ' || \"StartTime\" <= ? AND "
                              "(\"EndDate\" IS NULL OR \"EndDate\" || ' ' || \"EndTime\" >= ?)");
        bound << stampOf(to) << stampOf(from);
    }
    sql += QStringLiteral(" ORDER BY \"StartDate\", \"StartTime\", \"ID\"");
    db::Recordset rs = con.query(sql, bound);
    while (rs.next()) {
        Row r;
        r.id = rs.value(0).toLongLong();
        r.parameter = rs.value(1).toString();
        r.units = rs.value(2).toString();
        r.kind = rs.value(3).toString();
        r.limit = rs.value(4).toString();
        r.start = timeFrom(rs.value(5), rs.value(6));
        r.end = timeFrom(rs.value(7), rs.value(8));
        r.acknowledged = timeFrom(rs.value(9), rs.value(10));
        const QVariant x = rs.value(11);
        r.hasExtreme = !x.isNull();
        r.extreme = r.hasExtreme ? x.toDouble() : 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

QString Text(const AlarmTable::Row &row, int column)
{
    switch (column) {
    case Parameter:
        return row.parameter;
    case Kind:
        if (row.kind == QLatin1String("Low"))
            return getmsg(QStringLiteral("Low"), 28803);
        if (row.kind == QLatin1String("High"))
            return getmsg(QStringLiteral("High"), 28804);
        if (row.kind == QLatin1String("Link"))
            return getmsg(QStringLiteral("Link down"), 28805);
        return row.kind;
    case Limit:
        return row.limit;
    case Start:
        return momentText(row.start);
    case End:
        return momentText(row.end);
    case Worst:
        if (!row.hasExtreme)
            return QString();
        return row.units.isEmpty() ? vb::CStrSng(float(row.extreme))
                                   : vb::CStrSng(float(row.extreme)) + QLatin1Char(' ') + row.units;
    case Acknowledged:
        return momentText(row.acknowledged);
    default:
        return QString();
    }
}

QString Caption(int column)
{
    switch (column) {
    case Parameter:
        return getmsg(QStringLiteral("Parameter"), 28806);
    case Kind:
        return getmsg(QStringLiteral("Alarm"), 28807);
    case Limit:
        return getmsg(QStringLiteral("Limit"), 28808);
    case Start:
        return getmsg(QStringLiteral("Start"), 28809);
    case End:
        return getmsg(QStringLiteral("End"), 28810);
    case Worst:
        return getmsg(QStringLiteral("Worst value"), 28811);
    case Acknowledged:
        return getmsg(QStringLiteral("Acknowledged"), 28812);
    default:
        return QString();
    }
}

} // namespace AlarmTable
