#include "outbox.h"
#include "datafile/storednull.h"

#include "datafile/filedamage.h"
#include "datafile/fileidentity.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/userfolders.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace Mqtt {
namespace {

const QString kLogTable = QStringLiteral("logData");
// Where the walk stood after each of this many rows handed out last is kept: more than a window of
// unacknowledged rows, which a dropped link sends again.
constexpr std::size_t kWalksKept = 1024;

// A row's Date and Time texts read: the wall clock's figures in ms as if they were UTC.
struct ClockText {
    QDate date;
    QTime time;
    bool milliseconds = false; // the file keeps them
    qint64 wallMs = 0;
    bool valid() const { return date.isValid() && time.isValid(); }
};
ClockText readClock(const QString &date, const QString &timeText)
{
    ClockText c;
    c.date = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    c.milliseconds = timeText.contains(QLatin1Char('.'));
    c.time = QTime::fromString(timeText.left(12), c.milliseconds ? QStringLiteral("HH:mm:ss.z") : QStringLiteral("HH:mm:ss"));
    if (!c.valid() && !c.milliseconds) {
        // The other forms the file's readers take (a date of a file converted from an older one).
        try {
            const double t = dbase::RowDateTime(date, timeText);
            const double day = std::floor(t);
            c.date = QDate(1899, 12, 30).addDays(qint64(day));
            c.time = QTime(0, 0).addSecs(int(std::llround((t - day) * 86400.0)));
        } catch (const vb::VbError &) {
            c = ClockText{};
        }
    }
    if (c.valid())
        c.wallMs = QDateTime(c.date, c.time, Qt::UTC).toMSecsSinceEpoch();
    return c;
}

// An instant in µs since the epoch as UTC text, always to the millisecond: one form a store can
// parse with one layout, and text that sorts as the instants do.
QString utcText(qint64 us)
{
    const qint64 ms = us / 1000 - (us % 1000 < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Reading k (from 0) of the n sharing a second: its place in the second in ms, rounded half to even.
qint64 msIntoSecond(qint64 k, qint64 n)
{
    const qint64 units = k * 1000 / n, rest = k * 1000 % n;
    return units + ((2 * rest > n || (2 * rest == n && units % 2 != 0)) ? 1 : 0);
}
const QString kStateTable = QStringLiteral("PublishState");
// The rows after "LastRow" that the broker took, as ranges ("8-12,14"); empty for none. A table
// made before it was kept gets the column when it is written next.
const QString kTakenColumn = QStringLiteral("Taken");

void addTakenColumn(db::Connection &con)
{
    if (!con.columnNames(kStateTable).contains(kTakenColumn))
        con.exec(QStringLiteral("ALTER TABLE \"PublishState\" ADD COLUMN \"Taken\" TEXT"));
}
// Another `kora --publish` writing the state store holds it for a moment only.
constexpr int kStoreBusyMs = 2000;

[[noreturn]] void notADataFile(const QString &path)
{
    throw vb::VbError(vb::ErrUserBase + 271, getmsg(QStringLiteral("Not a KORA data file: "), 27111) + path);
}

// SQLite's result code for a file that is no database (SQLITE_NOTADB).
constexpr int kNotADatabase = 26;

// A failed read: one that passes is raised again to be tried later; any other stops the rows.
[[noreturn]] void readFailed(const QString &path, qint64 row, const db::DbError &e)
{
    if (dbase::Passing(e))
        throw e;
    throw vb::VbError(kRowsStopped, dbase::ReadFailureText(path, row, e));
}

} // namespace

ReadingTime TimeOfReading(double days)
{
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    // The wall clock's figures as if UTC, then the instant at the offset the clock read them at
    // (which tells the repeated hour's passes apart).
    const QDateTime wall = QDateTime(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0), Qt::UTC).addMSecs(ms);
    const QDateTime utc = wall.addSecs(-Clock::UtcOffsetOf(days));
    const QString form = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    return {wall.toString(form), utc.toString(form) + QLatin1Char('Z')};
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

QString RowRanges(const std::set<qint64> &rows)
{
    QStringList parts;
    for (auto it = rows.begin(); it != rows.end();) {
        const qint64 first = *it;
        qint64 last = first;
        while (++it != rows.end() && *it == last + 1)
            last = *it;
        parts << (first == last ? QString::number(first) : QString::number(first) + QLatin1Char('-') + QString::number(last));
    }
    return parts.join(QLatin1Char(','));
}

std::set<qint64> RowsOfRanges(const QString &text)
{
    std::set<qint64> rows;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool okFirst = false, okLast = false;
        const qint64 first = part.section(QLatin1Char('-'), 0, 0).toLongLong(&okFirst);
        const qint64 last = part.contains(QLatin1Char('-')) ? part.section(QLatin1Char('-'), 1, 1).toLongLong(&okLast) : first;
        if (!okFirst || (part.contains(QLatin1Char('-')) && !okLast) || first < 1 || last < first || last - first > 1000000)
            return {};
        for (qint64 r = first; r <= last; ++r)
            rows.insert(r);
    }
    return rows;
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
    } catch (const db::DbError &e) {
        // A file SQLite takes for no database is none; any other failure (a file cut short, no file
        // left to open) is said as it is.
        if ((e.sqliteCode() & 0xff) == kNotADatabase)
            notADataFile(path);
        if (const std::optional<QString> cut = dbase::CutShort(path))
            throw vb::VbError(kRowsStopped, *cut);
        throw vb::VbError(e.number(), e.description());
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
    } catch (const db::DbError &e) {
        readFailed(path, 0, e);
    }
    m_con = std::move(con);
    m_path = path;
    m_state = state;
    m_instants.attach(m_con.get());
    // Read on as far as a second's rows go; the rows before the first one handed out give their
    // times only.
    m_rows.emplace(m_con->prepare(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? ORDER BY \"ID\"")));
    m_back.emplace(m_con->prepare(QStringLiteral("SELECT \"ID\", \"Date\", \"Time\" FROM \"logData\" WHERE \"ID\" <= ? ORDER BY \"ID\" DESC")));
    m_last.emplace(m_con->prepare(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\"")));
}

void Outbox::close()
{
    m_rows.reset();
    m_back.reset();
    m_walked.clear();
    m_holding = false;
    m_last.reset();
    m_instants.attach(nullptr);
    m_con.reset();
    m_store.reset();
    m_path.clear();
    m_identity.clear();
    m_fileRow = 0;
    m_problem.clear();
}

qint64 Outbox::walkStart(qint64 after)
{
    db::Statement &st = *m_back;
    st.reset();
    st.bind(1, after);
    // The row after the one read (in ID order), a start when its reading has one instant and the
    // row read is not of its second.
    std::optional<qint64> later;
    ClockText laterClock;
    bool laterPlain = false;
    qint64 start = 0; // the file's first row, when no row after it will do
    while (st.step()) {
        const ClockText c = readClock(st.value(1).toString(), st.value(2).toString());
        if (later && laterPlain &&
            !(!c.milliseconds && !laterClock.milliseconds && c.valid() && laterClock.valid() && c.wallMs == laterClock.wallMs)) {
            start = *later;
            break;
        }
        later = st.value(0).toLongLong();
        laterClock = c;
        laterPlain = !c.valid() || m_instants.certain(*later, c.wallMs);
    }
    st.reset();
    return start;
}

std::vector<Outbox::Row> Outbox::rowsAfter(qint64 after, int limit, std::optional<qint64> clockSecond)
{
    // Any read that fails on the way (the walk's start, the offsets kept beside the rows) is said
    // as the rows' own are.
    try {
        return walkRows(after, limit, clockSecond);
    } catch (const db::DbError &e) {
        readFailed(m_path, after, e);
    }
}

std::vector<Outbox::Row> Outbox::walkRows(qint64 after, int limit, std::optional<qint64> clockSecond)
{
    std::vector<Row> out;
    m_holding = false;
    if (!m_rows)
        return out;
    // Where the walk stood after the row before the first one asked for; else it starts afresh
    // from a row whose time needs none before it.
    Walk walk;
    qint64 from = 0;
    if (const auto kept = m_walked.find(after); kept != m_walked.end()) {
        walk = kept->second;
        from = after + 1;
    } else if (after > 0) {
        from = walkStart(after);
    }
    m_walked.erase(m_walked.upper_bound(after), m_walked.end());

    db::Statement &st = *m_rows;
    st.reset();
    // A walk that ends by an error lets go of its read too.
    const auto letGo = qScopeGuard([&st] { st.reset(); });
    st.bind(1, from);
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
    struct Read {
        qint64 id = 0;
        ClockText clock;
        qint64 ms = 0; // its clock's instant
        qint64 k = 0;  // its place in its second
        Walk walk;     // where the walk stood after it, but for the time given
        std::vector<double> values;
        std::vector<bool> present;
    };
    // The rows of a whole second after its first, until the second's end shows how many share it.
    std::vector<Read> waiting;
    qint64 lastUs = walk.lastUs;
    const auto give = [&](Read &r, qint64 n) {
        qint64 us = r.ms * 1000;
        if (!r.clock.milliseconds && r.k > 0)
            us += msIntoSecond(r.k, n) * 1000;
        if (us <= lastUs)
            us = lastUs + 1000;
        lastUs = us;
        r.walk.lastUs = us;
        m_walked[r.id] = r.walk;
        if (m_walked.size() > kWalksKept)
            m_walked.erase(m_walked.begin());
        if (r.id <= after)
            return; // before the rows asked for: its time only
        // The file's clock as it reads, in the form of `time` and of a live reading's `local`.
        const ReadingTime time{QDateTime(r.clock.date, r.clock.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                               utcText(us)};
        out.push_back({r.id, ReadingMessage(time, m_identity, r.id, m_names, r.values, r.present)});
    };
    const auto room = [&] { return int(out.size()) < limit; };
    // The second before is whole: its waiting rows take their places, as far as there is room.
    const auto secondEnds = [&] {
        for (Read &r : waiting) {
            if (r.id > after && !room())
                break;
            give(r, walk.runLength);
        }
        waiting.clear();
    };
    qint64 lastRead = after; // the last row read whole, for a failure's words
    // The rows stop at one whose time cannot be read: its words, once the rows before it are given.
    std::optional<QString> stopped;
    while (true) {
        try {
            if (!st.step())
                break;
        } catch (const db::DbError &e) {
            st.reset();
            readFailed(m_path, lastRead, e);
        }
        Read r;
        r.id = st.value(0).toLongLong();
        const QVariant dateValue = st.value(dateCol), timeValue = st.value(timeCol);
        r.clock = readClock(dateValue.toString(), timeValue.toString());
        if (!r.clock.valid() || dateValue.isNull() || timeValue.isNull()) {
            // A row sent before the walk's start gives no time to the rows after it; a row to send
            // ends the rows here.
            if (r.id <= after)
                continue;
            stopped = dbase::UnreadableTimeText(m_path, r.id, dateValue, timeValue);
            break;
        }
        lastRead = r.id;
        const bool whole = r.clock.valid() && !r.clock.milliseconds;
        if (whole && walk.runWallMs == r.clock.wallMs) {
            r.k = walk.runLength;
            r.ms = walk.runMs;
        } else {
            secondEnds();
            if (!room())
                break;
            r.ms = m_instants.instant(r.id, r.clock.wallMs, walk.clockMs);
            walk.runWallMs = whole ? std::optional<qint64>(r.clock.wallMs) : std::nullopt;
            walk.runMs = r.ms;
            walk.runLength = 0;
        }
        walk.clockMs = r.ms;
        walk.runLength = r.k + 1;
        r.walk = walk;
        r.values.resize(m_valueColumns.size());
        r.present.resize(m_valueColumns.size());
        for (std::size_t i = 0; i < m_valueColumns.size(); ++i) {
            double v = 0;
            // Another program's NULL value (-999.25) is no value.
            const db::ColumnKind kind = st.kindAndNumber(m_valueColumns[i], v);
            r.present[i] = dbase::ReadingKind(kind, v) == db::ColumnKind::Number;
            r.values[i] = v;
        }
        // A second's first row lies at the second itself, however many follow it.
        if (r.k == 0)
            give(r, 1);
        else
            waiting.push_back(std::move(r));
    }
    st.reset();
    // A file cut short under the walk reads as rows it never held (a page read past its end is
    // zeros): none of them goes.
    if (const std::optional<QString> cut = dbase::CutShort(m_path))
        throw vb::VbError(kRowsStopped, *cut);
    if (stopped) {
        // The row that cannot be read ends the second before it; the rows before it go first.
        secondEnds();
        if (out.empty())
            throw vb::VbError(kRowsStopped, *stopped);
        return out;
    }
    // The last second is whole unless the clock of its recording still reads it.
    if (!waiting.empty()) {
        if (clockSecond && walk.runWallMs && *clockSecond == *walk.runWallMs / 1000)
            m_holding = true;
        else
            secondEnds();
    }
    return out;
}

qint64 Outbox::lastRow()
{
    if (!m_last)
        return 0;
    m_last->reset();
    qint64 last = 0;
    try {
        last = m_last->step() ? m_last->value(0).toLongLong() : 0;
    } catch (const db::DbError &e) {
        m_last->reset();
        readFailed(m_path, 0, e);
    }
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

qint64 Outbox::ownRow(const QString &key, std::set<qint64> *taken)
{
    if (!m_con || !m_con->tableExists(kStateTable))
        return 0;
    const bool hasTaken = m_con->columnNames(kStateTable).contains(kTakenColumn);
    db::Recordset r = m_con->query(hasTaken ? QStringLiteral("SELECT \"LastRow\", \"Taken\" FROM \"PublishState\" WHERE \"Broker\" = ?")
                                            : QStringLiteral("SELECT \"LastRow\", NULL FROM \"PublishState\" WHERE \"Broker\" = ?"),
                                   {key});
    if (!r.next())
        return 0;
    if (taken)
        *taken = RowsOfRanges(r.value(1).toString());
    return r.value(0).toLongLong();
}

qint64 Outbox::acknowledged(const QString &key, std::set<qint64> *taken)
{
    std::set<qint64> ownTaken;
    const qint64 own = ownRow(key, &ownTaken);
    const auto give = [&](qint64 row, std::set<qint64> rows) {
        std::erase_if(rows, [row](qint64 r) { return r <= row; });
        if (taken)
            *taken = std::move(rows);
        return row;
    };
    if (m_state == State::InFile)
        return give(own, ownTaken);
    m_fileRow = own;
    const QString store = PublishStateStore();
    if (!QFileInfo::exists(store))
        return give(own, ownTaken);
    try {
        db::Connection c;
        c.open(store, db::OpenMode::ReadOnly, kStoreBusyMs);
        if (!c.tableExists(kStateTable))
            return give(own, ownTaken);
        const bool hasTaken = c.columnNames(kStateTable).contains(kTakenColumn);
        db::Recordset r = c.query(QStringLiteral("SELECT \"LastRow\", \"FileRow\", %1 FROM \"PublishState\" WHERE \"File\" = ? AND \"Broker\" = ?")
                                      .arg(hasTaken ? QStringLiteral("\"Taken\"") : QStringLiteral("NULL")),
                                  {m_identity, key});
        // The file's own row changed since: lowered by hand, or moved on by its recorder's link.
        if (r.next() && r.value(1).toLongLong() == own)
            return give(r.value(0).toLongLong(), RowsOfRanges(r.value(2).toString()));
    } catch (const db::DbError &) {
        // A store that cannot be read: the file's own row.
    }
    return give(own, ownTaken);
}

bool Outbox::setAcknowledged(const QString &key, qint64 row, const std::set<qint64> &taken)
{
    const QString takenText = RowRanges(taken);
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
                                       "\"FileRow\" INTEGER, \"Path\" TEXT, \"Taken\" TEXT, PRIMARY KEY (\"File\", \"Broker\"))"));
                addTakenColumn(*c);
                m_store = std::move(c);
            }
            m_store->execute(QStringLiteral("INSERT INTO \"PublishState\" (\"File\", \"Broker\", \"LastRow\", \"FileRow\", \"Path\", \"Taken\") "
                                            "VALUES (?, ?, ?, ?, ?, ?) "
                                            "ON CONFLICT(\"File\", \"Broker\") DO UPDATE SET \"LastRow\" = excluded.\"LastRow\", "
                                            "\"FileRow\" = excluded.\"FileRow\", \"Path\" = excluded.\"Path\", \"Taken\" = excluded.\"Taken\""),
                             {m_identity, key, row, m_fileRow, QFileInfo(m_path).absoluteFilePath(), takenText});
            m_problem.clear();
            return true;
        } catch (const vb::VbError &e) {
            m_store.reset();
            m_problem = e.description();
            return false;
        }
    }
    try {
        m_con->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"PublishState\" (\"Broker\" TEXT PRIMARY KEY, \"LastRow\" INTEGER, \"Taken\" TEXT)"));
        addTakenColumn(*m_con);
        m_con->execute(QStringLiteral("INSERT INTO \"PublishState\" (\"Broker\", \"LastRow\", \"Taken\") VALUES (?, ?, ?) "
                                      "ON CONFLICT(\"Broker\") DO UPDATE SET \"LastRow\" = excluded.\"LastRow\", \"Taken\" = excluded.\"Taken\""),
                       {key, row, takenText});
        return true;
    } catch (const db::DbError &) {
        return false;
    }
}

} // namespace Mqtt
