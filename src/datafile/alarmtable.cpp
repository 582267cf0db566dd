#include "alarmtable.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QVariant>
#include <cmath>

namespace AlarmTable {

namespace {

QVariant dateOf(double t) { return t > 0 ? QVariant(vb::FormatDate(t, QStringLiteral("yyyy-mm-dd"))) : QVariant(); }
QVariant timeOf(double t) { return t > 0 ? QVariant(vb::FormatDate(t, QStringLiteral("hh:mm:ss"))) : QVariant(); }
// As the windows show dates: the month named in the user's language.
QString momentText(double t) { return t > 0 ? ShownDate(t) + QLatin1Char(' ') + vb::TimeText(t) : QString(); }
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

void makeTable(db::Connection &con)
{
    con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"AlarmLog\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "\"Parameter\" TEXT, \"Units\" TEXT, \"Kind\" TEXT, \"AlarmLimit\" TEXT, "
                            "\"StartDate\" TEXT, \"StartTime\" TEXT, \"EndDate\" TEXT, \"EndTime\" TEXT, "
                            "\"AckDate\" TEXT, \"AckTime\" TEXT, \"Extreme\" REAL)"));
}

} // namespace

void Write(db::Connection &con, Row &row)
{
    const QVariant extreme = row.hasExtreme && std::isfinite(row.extreme) ? QVariant(row.extreme) : QVariant();
    const QVariantList values{row.parameter, row.units,       row.kind,          row.limit,
                              dateOf(row.start), timeOf(row.start), dateOf(row.end), timeOf(row.end),
                              dateOf(row.acknowledged), timeOf(row.acknowledged), extreme};
    if (row.id == 0) {
        makeTable(con);
        con.execute(QStringLiteral("INSERT INTO \"AlarmLog\" (\"Parameter\", \"Units\", \"Kind\", \"AlarmLimit\", \"StartDate\", "
                                   "\"StartTime\", \"EndDate\", \"EndTime\", \"AckDate\", \"AckTime\", \"Extreme\") "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    values);
        row.id = con.lastInsertRowId();
        return;
    }
    QVariantList withId = values;
    withId << row.id;
    con.execute(QStringLiteral("UPDATE \"AlarmLog\" SET \"Parameter\" = ?, \"Units\" = ?, \"Kind\" = ?, \"AlarmLimit\" = ?, "
                               "\"StartDate\" = ?, \"StartTime\" = ?, \"EndDate\" = ?, \"EndTime\" = ?, \"AckDate\" = ?, "
                               "\"AckTime\" = ?, \"Extreme\" = ? WHERE \"ID\" = ?"),
                withId);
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
