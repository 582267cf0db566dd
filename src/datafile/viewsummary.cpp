#include "viewsummary.h"

#include "dbase.h"
#include "history.h"
#include "summarycache.h"

#include "settings/parameters.h"

#include <QCryptographicHash>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace dbase::ViewSummary {

namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeader = 8;   // version, cell count, statistics count
constexpr std::size_t kCellBytes = 21;
constexpr std::size_t kStatBytes = 28;

QString quoted(const QString &name) { return db::quoteIdentifier(name); }

template <class T> void put(QByteArray &b, const T &v) { b.append(reinterpret_cast<const char *>(&v), sizeof v); }
template <class T> T get(const char *&p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

QByteArray encode(const std::vector<Cell> &cells, const std::vector<RowValues::Statistics> &stats)
{
    QByteArray b;
    b.reserve(int(kHeader + cells.size() * kCellBytes + stats.size() * kStatBytes));
    put(b, kVersion);
    put(b, std::uint16_t(cells.size()));
    put(b, std::uint16_t(stats.size()));
    for (const Cell &c : cells) {
        put(b, c.flags);
        put(b, c.least);
        put(b, c.most);
        put(b, c.first);
        put(b, c.last);
        put(b, c.firstOffset);
        put(b, c.lastOffset);
    }
    for (const RowValues::Statistics &s : stats) {
        put(b, s.count);
        put(b, s.sum);
        put(b, s.least);
        put(b, s.most);
    }
    return b;
}

struct State {
    QString key;
    long long lastId = 0;
    long long through = 0;
    bool stopped = false;
};

// The cells of a stored bucket, or none for a blob of another layout.
std::optional<Cells> cellsOf(std::string_view blob)
{
    if (blob.size() < kHeader)
        return std::nullopt;
    const char *q = blob.data();
    if (get<std::uint32_t>(q) != kVersion)
        return std::nullopt;
    const std::size_t n = get<std::uint16_t>(q), m = get<std::uint16_t>(q);
    if (blob.size() != kHeader + n * kCellBytes + m * kStatBytes)
        return std::nullopt;
    return Cells(blob.data() + kHeader, int(n));
}

// The formulas' statistics a minute's bucket ends with; none for a blob of another layout.
std::optional<std::vector<RowValues::Statistics>> statisticsOf(std::string_view blob)
{
    const std::optional<Cells> cells = cellsOf(blob);
    if (!cells)
        return std::nullopt;
    const std::size_t at = kHeader + std::size_t(cells->count()) * kCellBytes;
    std::vector<RowValues::Statistics> stats((blob.size() - at) / kStatBytes);
    const char *q = blob.data() + at;
    for (RowValues::Statistics &s : stats) {
        s.count = get<std::int32_t>(q);
        s.sum = get<double>(q);
        s.least = get<double>(q);
        s.most = get<double>(q);
    }
    return stats;
}

std::optional<State> readState(db::Connection &con)
{
    {
        db::Recordset tables = con.queryKept(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?, ?)"),
                                             {kStateTable, kMinuteTable, kTenMinuteTable, kHourTable});
        if (!tables.next() || tables.value(0).toInt() != 4)
            return std::nullopt;
    }
    db::Recordset r = con.queryKept(QStringLiteral("SELECT \"Key\", \"LastID\", \"Through\", \"Stopped\" FROM %1").arg(quoted(kStateTable)));
    if (!r.next())
        return std::nullopt;
    return State{r.value(0).toString(), r.value(1).toLongLong(), r.value(2).toLongLong(), r.value(3).toLongLong() != 0};
}

void writeState(db::Connection &con, const State &s)
{
    con.execute(QStringLiteral("DELETE FROM %1").arg(quoted(kStateTable)));
    con.execute(QStringLiteral("INSERT INTO %1 (\"Key\", \"LastID\", \"Through\", \"Stopped\") VALUES (?, ?, ?, ?)").arg(quoted(kStateTable)),
                {s.key, s.lastId, s.through, s.stopped ? 1 : 0});
}

long long floorTo(long long s, long long step) { return (s >= 0 ? s : s - step + 1) / step * step; }

// Files that could not hold a summary (opened read-only): not tried again while open.
QStringList &unkeepable()
{
    static QStringList files;
    return files;
}

} // namespace

Cell Cells::operator[](int i) const
{
    const char *q = m_cells + std::size_t(i) * kCellBytes;
    Cell c;
    c.flags = get<std::uint8_t>(q);
    c.least = get<float>(q);
    c.most = get<float>(q);
    c.first = get<float>(q);
    c.last = get<float>(q);
    c.firstOffset = get<std::uint16_t>(q);
    c.lastOffset = get<std::uint16_t>(q);
    return c;
}

const QString &LevelTable(int level) { return level == kHour ? kHourTable : level == kTenMinutes ? kTenMinuteTable : kMinuteTable; }

void Cell::add(float v, std::uint16_t offset)
{
    if (std::isnan(v)) {
        flags |= any() ? std::uint8_t(kGapAfter) : std::uint8_t(kGapBefore | kGapAfter);
        return;
    }
    if (!any()) {
        least = most = first = last = v;
        firstOffset = lastOffset = offset;
        flags = std::uint8_t((flags & kGapBefore) | kAny);
        return;
    }
    least = std::min(least, v);
    most = std::max(most, v);
    last = v;
    lastOffset = offset;
    flags = std::uint8_t(flags & ~kGapAfter);
}

void Cell::merge(const Cell &later, std::uint16_t shift)
{
    if (!later.any()) {
        if (later.flags & kGapBefore)
            flags |= any() ? std::uint8_t(kGapAfter) : std::uint8_t(kGapBefore | kGapAfter);
        return;
    }
    if (!any()) {
        const bool gap = flags & kGapBefore;
        *this = later;
        firstOffset = std::uint16_t(later.firstOffset + shift);
        lastOffset = std::uint16_t(later.lastOffset + shift);
        if (gap)
            flags |= kGapBefore;
        return;
    }
    least = std::min(least, later.least);
    most = std::max(most, later.most);
    last = later.last;
    lastOffset = std::uint16_t(later.lastOffset + shift);
    flags = std::uint8_t((flags & ~kGapAfter) | (later.flags & kGapAfter));
}

QString DefinitionsKey()
{
    // The definitions' own bytes: a view asks for it at every drawing.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addNumber = [&](double v) { hash.addData(QByteArrayView(reinterpret_cast<const char *>(&v), sizeof v)); };
    const auto addText = [&](const QString &t) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(t.constData()), t.size() * qsizetype(sizeof(QChar))));
        addNumber(double(t.size()));
    };
    addNumber(gNumberOfParameters);
    addNumber(gDisplayParameterCount);
    for (int p = 1; p <= gDisplayParameterCount && p <= gDisplayParameters.UBound(); ++p) {
        const ParameterDefinition &d = gDisplayParameters[p];
        addText(d.name);
        if (p <= gNumberOfParameters) {
            addNumber(d.Gain);
            addNumber(d.Offset);
        }
    }
    for (int k = 1; k <= gNumberOfFormulae && k <= gFormulae.UBound(); ++k)
        addText(gFormulae[k]);
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// The minute of the newest row of `rows`, which may still get rows: a summary holds whole minutes
// before it. None for a file without rows.
std::optional<long long> newestMinuteOf(db::Connection &rows)
{
    // By the key of the last row: a read of one row, never a walk of the table.
    db::Recordset newest = rows.queryKept(
        QStringLiteral("SELECT \"Date\", \"Time\" FROM \"logData\" WHERE \"ID\" = (SELECT max(\"ID\") FROM \"logData\")"));
    if (!newest.next())
        return std::nullopt;
    return floorTo(SecondOf(dbase::RowDateTime(newest.value(0).toString(), newest.value(1).toString())), kMinute);
}

// Whether `summary` holds the summary of the rows of `rows` for the definitions as they stand,
// up to the newest minute (or to a row out of time order).
bool upToDate(db::Connection &rows, db::Connection &summary)
{
    try {
        const std::optional<State> held = readState(summary);
        if (!held || held->key != DefinitionsKey())
            return false;
        const std::optional<long long> newest = newestMinuteOf(rows);
        return held->stopped || !newest || held->through >= *newest;
    } catch (const std::exception &) {
        return false;
    }
}

// The summary of the rows of `rows` brought up to date in `summary` (the same connection for a
// file that keeps its own), for at most about `budgetMs`; true when nothing is left to do now.
bool keepInto(db::Connection &rows, db::Connection &con, double budgetMs)
{
    if (!con.isOpen() || !rows.isOpen() || con.inTransaction() || unkeepable().contains(con.path()))
        return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    const auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    const int count = gDisplayParameterCount;
    if (count <= 0 || !rows.tableExists(QStringLiteral("logData")))
        return true;
    // Up to date: nothing written, no lock taken (this runs every second while recording).
    if (upToDate(rows, con))
        return true;
    try {
        db::Transaction tx(con);
        // What a file holds of a summary is taken only when all of it is there.
        const std::optional<State> held = readState(con);
        for (int level : kLevels)
            con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Start\" INTEGER PRIMARY KEY, \"Data\" BLOB NOT NULL)").arg(quoted(LevelTable(level))));
        con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Key\" TEXT, \"LastID\" INTEGER, \"Through\" INTEGER, \"Stopped\" INTEGER)")
                     .arg(quoted(kStateTable)));
        State state;
        const QString key = DefinitionsKey();
        if (held && held->key == key) {
            state = *held;
        } else {
            // Made for other definitions (or never): made again from the first row.
            for (int level : kLevels)
                con.exec(QStringLiteral("DELETE FROM %1").arg(quoted(LevelTable(level))));
            state.key = key;
            writeState(con, state);
        }
        if (state.stopped) {
            tx.commit();
            return true;
        }
        // Whole minutes only: the newest row's minute may still get rows.
        const std::optional<long long> newest = newestMinuteOf(rows);
        if (!newest) {
            tx.commit();
            return true;
        }
        const long long newestMinute = *newest;
        if (state.through >= newestMinute) {
            tx.commit();
            return true;
        }

        RowValues values;
        if (state.lastId == 0)
            values.FreshStatistics();
        else
            values.RestoreStatistics(Reader(con, Reader::Held{}).StatisticsAt(state.through));

        std::vector<db::Statement> inserts;
        for (int level : kLevels)
            inserts.emplace_back(con, QStringLiteral("INSERT OR REPLACE INTO %1 (\"Start\", \"Data\") VALUES (?, ?)").arg(quoted(LevelTable(level))));
        const auto write = [&](int level, long long start, const std::vector<Cell> &cells, const std::vector<RowValues::Statistics> &stats) {
            db::Statement &insert = inserts[level == kHour ? 2 : level == kTenMinutes ? 1 : 0];
            insert.bind(1, start);
            insert.bind(2, encode(cells, stats));
            insert.execute();
        };
        // A longer bucket from its minutes.
        const auto writeLonger = [&](int level, long long from) {
            std::vector<Cell> total(static_cast<std::size_t>(count));
            bool any = false;
            Reader(con, Reader::Held{}).Buckets(
                kMinute, from, from + level,
                [&](long long start, const Cells &c) {
                    for (int p = 0; p < count && p < c.count(); ++p)
                        total[std::size_t(p)].merge(c[p], std::uint16_t(start - from));
                    any = true;
                },
                false);
            if (any)
                write(level, from, total, {});
        };

        db::Recordset walk = rows.query(QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" > ? ORDER BY \"ID\""), {state.lastId});
        dbase::StoredDateTimes times;
        std::vector<Cell> cells(static_cast<std::size_t>(count));
        long long minute = -1, lastIdOfMinute = state.lastId;
        bool done = true;
        const auto flush = [&](long long nextMinute) {
            write(kMinute, minute, cells, values.SaveStatistics());
            state.lastId = lastIdOfMinute;
            state.through = minute + kMinute;
            for (int level : {kTenMinutes, kHour})
                if (floorTo(nextMinute, level) != floorTo(minute, level))
                    writeLonger(level, floorTo(minute, level));
        };
        while (walk.next()) {
            std::string_view date, time;
            std::optional<double> t;
            if (walk.textBytes(1, date) && walk.textBytes(2, time))
                t = times(date, time);
            const long long second = SecondOf(t ? *t : dbase::RowDateTime(walk.value(1).toString(), walk.value(2).toString()));
            const long long m = floorTo(second, kMinute);
            if (m == newestMinute)
                break;
            // A row before one already taken in, or after the newest row: the clock was set back.
            if (m > newestMinute || m < state.through || (minute >= 0 && m < minute)) {
                // Out of time order: the summary ends with what it holds.
                state.stopped = true;
                minute = -1;
                break;
            }
            if (m != minute) {
                if (minute >= 0) {
                    flush(m);
                    if (elapsedMs() > budgetMs) {
                        minute = -1;
                        done = false;
                        break;
                    }
                }
                minute = m;
                std::fill(cells.begin(), cells.end(), Cell{});
            }
            values.nextRow();
            const auto offset = std::uint16_t(second - m);
            for (int p = 1; p <= count; ++p)
                cells[std::size_t(p - 1)].add(values.value(walk, p), offset);
            lastIdOfMinute = walk.value(0).toLongLong();
        }
        walk.close();
        // The last minute before the newest one is whole; minutes without rows up to the newest
        // one are whole too (and nothing is asked again until the newest minute ends).
        if (minute >= 0 && done && !state.stopped)
            flush(newestMinute);
        if (done && !state.stopped)
            state.through = std::max(state.through, newestMinute);
        writeState(con, state);
        tx.commit();
        return done;
    } catch (const std::exception &) {
        // A file opened read-only is read from its rows while it stays open; anything else (the
        // disk full, the file busy) is tried again at the next call, from what was committed.
        if (con.handle() && sqlite3_db_readonly(con.handle(), "main") == 1)
            unkeepable() << con.path();
        return true;
    }
}

} // namespace

bool Keep(db::Connection &con, double budgetMs) { return keepInto(con, con, budgetMs); }

bool KeepApart(db::Connection &rows, db::Connection &summary, double budgetMs) { return keepInto(rows, summary, budgetMs); }

bool UpToDate(db::Connection &rows, db::Connection &summary) { return upToDate(rows, summary); }

bool HeldUpToDate(db::Connection &con) { return upToDate(con, con); }

bool KeepOpenFile(double budgetMs)
{
    const DataFileState &file = dbase::State();
    if (!file.m_MainCon || !file.m_MainCon->isOpen())
        return true;
    // The file being recorded keeps its own; a played file is never written.
    if (file.m_MainRecSet && file.m_MainRecSet->isAppending() && file.m_MainRecSet->connection() == file.m_MainCon)
        return Keep(*file.m_MainCon, budgetMs);
    if (file.bAtPlayBack)
        return SummaryCache::Keep(*file.m_MainCon, budgetMs);
    return true;
}

namespace {

bool beingRecorded(const db::Connection &con)
{
    const DataFileState &file = dbase::State();
    return file.m_MainRecSet && file.m_MainRecSet->isAppending() && file.m_MainRecSet->connection().get() == &con;
}

} // namespace

Reader::Reader(db::Connection &con) : m_con(&con)
{
    // The definitions' key once for the page (it hashes them): every place is held against it.
    const QString key = DefinitionsKey();
    readHeld(key);
    // The file being recorded, or one that holds its summary whole, is read from itself; any
    // other from the summary made for it in the cache folder, when that is there.
    if (m_usable && beingRecorded(con))
        return;
    if (m_usable) {
        try {
            const std::optional<long long> newest = newestMinuteOf(con);
            if (m_stopped || !newest || m_through >= *newest)
                return;
        } catch (const std::exception &) {
            return;
        }
    }
    if (db::Connection *kept = SummaryCache::Current(con, key)) {
        Reader apart(*kept, key);
        if (apart.usable())
            *this = apart;
    }
}

Reader::Reader(db::Connection &con, Held) : Reader(con, DefinitionsKey()) {}

Reader::Reader(db::Connection &con, const QString &definitions) : m_con(&con) { readHeld(definitions); }

void Reader::readHeld(const QString &definitions)
{
    m_usable = false;
    try {
        const std::optional<State> s = readState(*m_con);
        if (s && s->key == definitions) {
            m_usable = true;
            m_through = s->through;
            m_stopped = s->stopped;
        }
    } catch (const std::exception &) {
        m_usable = false;
    }
}

FileMark MarkOf(db::Connection &con)
{
    FileMark m;
    m.open = con.openSerial();
    m.path = con.path();
    // Inside a transaction what is read may yet be taken back: nothing read then is kept.
    if (sqlite3 *h = con.handle(); h && sqlite3_get_autocommit(h)) {
        unsigned version = 0;
        if (sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK) {
            m.changes = sqlite3_total_changes64(h);
            m.version = version;
        }
    }
    return m;
}

namespace {

// The buckets of a read, kept for the next view of the same range: graph windows of one file
// shown on one range read the summary once.
struct KeptBuckets {
    FileMark file;
    int level = 0;
    long long from = 0, to = 0;
    std::vector<long long> starts;
    std::vector<std::size_t> ends; // of each bucket's bytes
    std::string bytes;
};

// Reads of more buckets than this are not kept; nor are more bytes than the next, all reads
// kept together.
constexpr long long kKeptBucketCount = 4096;
constexpr std::size_t kKeptBucketBytes = std::size_t(8) << 20;
// A page whose pixel row ends the summary reads its buckets of each length too.
constexpr std::size_t kKeptReads = 4;

// The reads kept, the newest last.
std::vector<KeptBuckets> &keptBuckets()
{
    static std::vector<KeptBuckets> kept;
    return kept;
}

void takeKept(const KeptBuckets &k, const std::function<void(long long, const Cells &)> &f)
{
    std::size_t begin = 0;
    for (std::size_t i = 0; i < k.starts.size(); ++i) {
        if (const std::optional<Cells> cells = cellsOf(std::string_view(k.bytes).substr(begin, k.ends[i] - begin)))
            f(k.starts[i], *cells);
        begin = k.ends[i];
    }
}

} // namespace

void ForgetKeptReads() { keptBuckets().clear(); }

void Reader::Buckets(int level, long long from, long long to, const std::function<void(long long, const Cells &)> &f, bool keepRead)
{
    if (to <= from)
        return;
    std::vector<KeptBuckets> &kept = keptBuckets();
    const FileMark file = MarkOf(*m_con);
    std::erase_if(kept, [&](const KeptBuckets &k) { return !(k.file == file); });
    for (auto k = kept.begin(); k != kept.end(); ++k)
        if (file.changes >= 0 && k->level == level && k->from == from && k->to == to) {
            std::rotate(k, k + 1, kept.end());
            takeKept(kept.back(), f);
            return;
        }
    const auto sql = [](int l) {
        return QStringLiteral("SELECT \"Start\", \"Data\" FROM %1 WHERE \"Start\" >= ? AND \"Start\" < ? ORDER BY \"Start\"")
            .arg(quoted(LevelTable(l)));
    };
    static const QString sqls[] = {sql(kMinute), sql(kTenMinutes), sql(kHour)};
    db::Recordset r = m_con->queryKept(sqls[level == kHour ? 2 : level == kTenMinutes ? 1 : 0], {from, to});
    KeptBuckets read{file, level, from, to, {}, {}, {}};
    bool keep = keepRead && file.changes >= 0 && (to - from) / level <= kKeptBucketCount;
    while (r.next()) {
        std::string_view data;
        if (!r.blobBytes(1, data))
            continue;
        if (keep && read.bytes.size() + data.size() <= kKeptBucketBytes) {
            if (read.starts.empty())
                read.bytes.reserve(std::min(kKeptBucketBytes, data.size() * std::size_t((to - from) / level + 1)));
            read.starts.push_back(static_cast<long long>(r.number(0)));
            read.bytes.append(data);
            read.ends.push_back(read.bytes.size());
        } else if (keep) {
            // Too long to keep: what is held is given first, the rest as it is read.
            keep = false;
            takeKept(read, f);
            read = {};
        }
        if (!keep)
            if (const std::optional<Cells> cells = cellsOf(data))
                f(static_cast<long long>(r.number(0)), *cells);
    }
    r.close();
    if (keep) {
        takeKept(read, f);
        kept.push_back(std::move(read));
        const auto bytes = [&] {
            std::size_t n = 0;
            for (const KeptBuckets &k : kept)
                n += k.bytes.size();
            return n;
        };
        while (kept.size() > kKeptReads || (kept.size() > 1 && bytes() > kKeptBucketBytes))
            kept.erase(kept.begin());
    }
}

std::vector<RowValues::Statistics> Reader::StatisticsAt(long long minute)
{
    db::Recordset r = m_con->queryKept(QStringLiteral("SELECT \"Data\" FROM %1 WHERE \"Start\" < ? ORDER BY \"Start\" DESC LIMIT 1")
                                          .arg(quoted(kMinuteTable)),
                                      {minute});
    std::string_view blob;
    if (r.next() && r.blobBytes(0, blob))
        if (std::optional<std::vector<RowValues::Statistics>> stats = statisticsOf(blob))
            return *stats;
    // Before the first minute: as at the file's first row.
    RowValues fresh;
    fresh.FreshStatistics();
    return fresh.SaveStatistics();
}

} // namespace dbase::ViewSummary
