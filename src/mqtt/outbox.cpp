#include "outbox.h"

#include "datafile/fileidentity.h"
#include "platform/userfolders.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace Mqtt {
namespace {

const QString kLogTable = QStringLiteral("logData");
const QString kStateTable = QStringLiteral("PublishState");
// Another `kora --publish` writing the state store holds it for a moment only.
constexpr int kStoreBusyMs = 2000;

[[noreturn]] void notADataFile(const QString &path)
{
    throw vb::VbError(vb::ErrUserBase + 271, getmsg(QStringLiteral("Not a KORA data file: "), 27111) + path);
}

} // namespace

ReadingTime LocalToUtc::operator()(const QDate &date, const QTime &time, bool milliseconds)
{
    const QString form = milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    const QDateTime wall(date, time, Qt::UTC); // the wall clock's figures, read as if they were UTC
    const qint64 wallMs = wall.toMSecsSinceEpoch();
    // Each offset in force near that time that maps back onto the same wall clock is a reading of it.
    std::vector<qint64> candidates;
    for (const qint64 probe : {wallMs - 86400000LL, wallMs, wallMs + 86400000LL}) {
        const int offset = QDateTime::fromMSecsSinceEpoch(probe, Qt::LocalTime).offsetFromUtc();
        const qint64 utc = wallMs - qint64(offset) * 1000;
        const QDateTime back = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
        if (back.date() == date && back.time() == time && std::find(candidates.begin(), candidates.end(), utc) == candidates.end())
            candidates.push_back(utc);
    }
    std::sort(candidates.begin(), candidates.end());
    qint64 utc = candidates.empty() ? QDateTime(date, time).toMSecsSinceEpoch() : candidates.front();
    if (m_previous && candidates.size() > 1)
        for (const qint64 c : candidates)
            if (c >= *m_previous) {
                utc = c;
                break;
            }
    m_previous = utc;
    return {wall.toString(form), QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC).toString(form) + QLatin1Char('Z')};
}

ReadingTime TimeOfReading(double days)
{
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    const QDateTime local = QDateTime(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
    const QString form = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    return {local.toString(form), local.toUTC().toString(form) + QLatin1Char('Z')};
}

QByteArray ReadingMessage(const ReadingTime &time, const QString &file, qint64 row, const QStringList &names,
                          const std::vector<double> &values, const std::vector<bool> &present)
{
    QJsonObject v;
    for (std::size_t i = 0; i < values.size() && i < std::size_t(names.size()); ++i)
        v.insert(names[qsizetype(i)], present[i] ? QJsonValue(values[i]) : QJsonValue());
    QJsonObject o;
    if (row > 0) {
        o.insert(QStringLiteral("file"), file);
        o.insert(QStringLiteral("row"), row);
    }
    o.insert(QStringLiteral("time"), time.utc);
    o.insert(QStringLiteral("local"), time.local);
    o.insert(QStringLiteral("values"), v);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString PublishStateStore() { return UserFolders::State() + QStringLiteral("/publish.sqlite"); }

void Outbox::open(const QString &path, State state)
{
    close();
    if (!QFileInfo(path).isFile())
        throw vb::VbError(vb::ErrFileNotFound, getmsg(QStringLiteral("The file was not found: "), 27110) + path);
    auto con = std::make_shared<db::Connection>();
    const bool inFile = state == State::InFile && QFileInfo(path).isWritable();
    try {
        con->open(path, inFile ? db::OpenMode::ReadWrite : db::OpenMode::ReadOnly);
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
    // Made with the file; one made before gets it here, derived from what it holds (the same for
    // every copy), and kept in it only while it is recorded.
    try {
        m_identity = dbase::FileIdentity(*con, inFile);
    } catch (const db::DbError &) {
        notADataFile(path);
    }
    m_con = std::move(con);
    m_path = path;
    m_state = state;
    // From the acknowledged row itself: its time tells which of a repeated hour the next one is in.
    m_rows.emplace(m_con->prepare(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? ORDER BY \"ID\" LIMIT ?")));
    m_last.emplace(m_con->prepare(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\"")));
}

void Outbox::close()
{
    m_rows.reset();
    m_last.reset();
    m_con.reset();
    m_store.reset();
    m_path.clear();
    m_identity.clear();
    m_fileRow = 0;
    m_problem.clear();
}

std::vector<Outbox::Row> Outbox::rowsAfter(qint64 after, int limit)
{
    std::vector<Row> out;
    if (!m_rows)
        return out;
    db::Statement &st = *m_rows;
    st.reset();
    st.bind(1, after);
    st.bind(2, limit + 1);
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
    LocalToUtc toUtc;
    while (st.step()) {
        const qint64 id = st.value(0).toLongLong();
        const QDate d = QDate::fromString(st.value(dateCol).toString(), QStringLiteral("yyyy-MM-dd"));
        const QString timeText = st.value(timeCol).toString();
        const bool ms = timeText.contains(QLatin1Char('.'));
        const QTime t = QTime::fromString(timeText.left(12), ms ? QStringLiteral("HH:mm:ss.z") : QStringLiteral("HH:mm:ss"));
        const ReadingTime time = toUtc(d, t, ms);
        if (id <= after)
            continue; // the row before, for its time only
        if (int(out.size()) >= limit)
            break;
        for (std::size_t i = 0; i < m_valueColumns.size(); ++i) {
            double v = 0;
            present[i] = st.kindAndNumber(m_valueColumns[i], v) == db::ColumnKind::Number;
            values[i] = v;
        }
        out.push_back({id, ReadingMessage(time, m_identity, id, m_names, values, present)});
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

qint64 Outbox::ownRow(const QString &key)
{
    if (!m_con || !m_con->tableExists(kStateTable))
        return 0;
    return m_con->scalar(QStringLiteral("SELECT \"LastRow\" FROM \"PublishState\" WHERE \"Broker\" = ?"), {key}).toLongLong();
}

qint64 Outbox::acknowledged(const QString &key)
{
    const qint64 own = ownRow(key);
    if (m_state == State::InFile)
        return own;
    m_fileRow = own;
    const QString store = PublishStateStore();
    if (!QFileInfo::exists(store))
        return own;
    try {
        db::Connection c;
        c.open(store, db::OpenMode::ReadOnly, kStoreBusyMs);
        if (!c.tableExists(kStateTable))
            return own;
        db::Recordset r = c.query(QStringLiteral("SELECT \"LastRow\", \"FileRow\" FROM \"PublishState\" WHERE \"File\" = ? AND \"Broker\" = ?"),
                                  {m_identity, key});
        // The file's own row changed since: lowered by hand, or moved on by its recorder's link.
        if (r.next() && r.value(1).toLongLong() == own)
            return r.value(0).toLongLong();
    } catch (const db::DbError &) {
        // A store that cannot be read: the file's own row.
    }
    return own;
}

bool Outbox::setAcknowledged(const QString &key, qint64 row)
{
    if (!m_con)
        return false;
    if (m_state == State::Apart) {
        try {
            if (!m_store) {
                const QString store = PublishStateStore();
                QDir().mkpath(QFileInfo(store).absolutePath());
                auto c = std::make_unique<db::Connection>();
                c->open(store, db::OpenMode::Create, kStoreBusyMs);
                // Its readers (another `kora --publish`) never wait for a write.
                c->useWriteAheadLog(false);
                c->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"PublishState\" (\"File\" TEXT, \"Broker\" TEXT, \"LastRow\" INTEGER, "
                                       "\"FileRow\" INTEGER, \"Path\" TEXT, PRIMARY KEY (\"File\", \"Broker\"))"));
                m_store = std::move(c);
            }
            m_store->execute(QStringLiteral("INSERT INTO \"PublishState\" (\"File\", \"Broker\", \"LastRow\", \"FileRow\", \"Path\") VALUES (?, ?, ?, ?, ?) "
                                            "ON CONFLICT(\"File\", \"Broker\") DO UPDATE SET \"LastRow\" = excluded.\"LastRow\", "
                                            "\"FileRow\" = excluded.\"FileRow\", \"Path\" = excluded.\"Path\""),
                             {m_identity, key, row, m_fileRow, QFileInfo(m_path).absoluteFilePath()});
            m_problem.clear();
            return true;
        } catch (const vb::VbError &e) {
            m_store.reset();
            m_problem = e.description();
            return false;
        }
    }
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
