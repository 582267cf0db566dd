#include "outbox.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Mqtt {
namespace {

const QString kLogTable = QStringLiteral("logData");
const QString kStateTable = QStringLiteral("PublishState");

[[noreturn]] void notADataFile(const QString &path)
{
    throw vb::VbError(vb::ErrUserBase + 271, getmsg(QStringLiteral("Not a KORA data file: "), 27111) + path);
}

} // namespace

QString IsoTime(const QDateTime &local)
{
    const int offset = local.offsetFromUtc();
    const int a = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
}

QByteArray ReadingMessage(const QDateTime &local, qint64 row, const QStringList &names, const std::vector<double> &values,
                          const std::vector<bool> &present)
{
    QJsonObject v;
    for (std::size_t i = 0; i < values.size() && i < std::size_t(names.size()); ++i)
        v.insert(names[qsizetype(i)], present[i] ? QJsonValue(values[i]) : QJsonValue());
    QJsonObject o;
    o.insert(QStringLiteral("time"), IsoTime(local));
    if (row > 0)
        o.insert(QStringLiteral("row"), row);
    o.insert(QStringLiteral("values"), v);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void Outbox::open(const QString &path)
{
    close();
    if (!QFileInfo(path).isFile())
        throw vb::VbError(vb::ErrFileNotFound, getmsg(QStringLiteral("The file was not found: "), 27110) + path);
    auto con = std::make_shared<db::Connection>();
    try {
        con->open(path, QFileInfo(path).isWritable() ? db::OpenMode::ReadWrite : db::OpenMode::ReadOnly);
        if (!con->tableExists(kLogTable))
            notADataFile(path);
        const QStringList cols = con->columnNames(kLogTable);
        if (cols.size() < 3 || cols[0] != QLatin1String("ID") || !cols.contains(QStringLiteral("Date")) ||
            !cols.contains(QStringLiteral("Time")))
            notADataFile(path);
    } catch (const db::DbError &) {
        notADataFile(path);
    }
    // A write of the recording holds the file for a moment only.
    con->setBusyTimeout(200);
    const QStringList cols = con->columnNames(kLogTable);
    // Names as the user gave them: row k of GraphSettings describes column k + 3.
    QStringList given;
    if (con->tableExists(QStringLiteral("GraphSettings"))) {
        db::Recordset rs = con->query(QStringLiteral("SELECT \"ParameterName\" FROM \"GraphSettings\" ORDER BY rowid"));
        while (rs.next())
            given << rs.value(0).toString();
    }
    m_names.clear();
    m_valueColumns.clear();
    for (int c = 0; c < cols.size(); ++c) {
        if (c == 0 || cols[c] == QLatin1String("Date") || cols[c] == QLatin1String("Time"))
            continue;
        const int k = c - 3;
        m_names << ((k >= 0 && k < given.size() && !given[k].isEmpty()) ? given[k] : cols[c]);
        m_valueColumns.push_back(c);
    }
    m_con = std::move(con);
    m_path = path;
    m_rows.emplace(m_con->prepare(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" > ? ORDER BY \"ID\" LIMIT ?")));
    m_last.emplace(m_con->prepare(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\"")));
}

void Outbox::close()
{
    m_rows.reset();
    m_last.reset();
    m_con.reset();
    m_path.clear();
}

std::vector<Outbox::Row> Outbox::rowsAfter(qint64 after, int limit)
{
    std::vector<Row> out;
    if (!m_rows)
        return out;
    db::Statement &st = *m_rows;
    st.reset();
    st.bind(1, after);
    st.bind(2, limit);
    const int dateCol = [&] {
        for (int c = 0; c < st.columnCount(); ++c)
            if (st.columnName(c) == QLatin1String("Date"))
                return c;
        return 1;
    }();
    const int timeCol = [&] {
        for (int c = 0; c < st.columnCount(); ++c)
            if (st.columnName(c) == QLatin1String("Time"))
                return c;
        return 2;
    }();
    std::vector<double> values(m_valueColumns.size());
    std::vector<bool> present(m_valueColumns.size());
    while (st.step()) {
        const qint64 id = st.value(0).toLongLong();
        const QDate d = QDate::fromString(st.value(dateCol).toString(), QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(st.value(timeCol).toString(), QStringLiteral("HH:mm:ss"));
        for (std::size_t i = 0; i < m_valueColumns.size(); ++i) {
            double v = 0;
            present[i] = st.kindAndNumber(m_valueColumns[i], v) == db::ColumnKind::Number;
            values[i] = v;
        }
        out.push_back({id, ReadingMessage(QDateTime(d, t), id, m_names, values, present)});
    }
    st.reset();
    return out;
}

qint64 Outbox::lastRow()
{
    if (!m_last)
        return 0;
    m_last->reset();
    const qint64 last = m_last->step() ? m_last->value(0).toLongLong() : 0;
    m_last->reset();
    return last;
}

QByteArray Outbox::description()
{
    QJsonArray params;
    if (m_con && m_con->tableExists(QStringLiteral("GraphSettings"))) {
        db::Recordset rs = m_con->query(
            QStringLiteral("SELECT \"ParameterName\", \"units\", \"Minimum\", \"Maximum\" FROM \"GraphSettings\" ORDER BY rowid"));
        while (rs.next()) {
            QJsonObject p;
            p.insert(QStringLiteral("name"), rs.value(0).toString());
            p.insert(QStringLiteral("units"), rs.value(1).toString());
            p.insert(QStringLiteral("min"), rs.value(2).toDouble());
            p.insert(QStringLiteral("max"), rs.value(3).toDouble());
            params.append(p);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("parameters"), params}}).toJson(QJsonDocument::Compact);
}

qint64 Outbox::acknowledged(const QString &key)
{
    if (!m_con || !m_con->tableExists(kStateTable))
        return 0;
    return m_con->scalar(QStringLiteral("SELECT \"LastRow\" FROM \"PublishState\" WHERE \"Broker\" = ?"), {key}).toLongLong();
}

bool Outbox::setAcknowledged(const QString &key, qint64 row)
{
    if (!m_con)
        return false;
    try {
        m_con->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"PublishState\" (\"Broker\" TEXT PRIMARY KEY, \"LastRow\" INTEGER)"));
        m_con->execute(QStringLiteral("INSERT INTO \"PublishState\" (\"Broker\", \"LastRow\") VALUES (?, ?) "
                                      "ON CONFLICT(\"Broker\") DO UPDATE SET \"LastRow\" = excluded.\"LastRow\""),
                       {key, row});
        return true;
    } catch (const db::DbError &) {
        return false;
    }
}

} // namespace Mqtt
