#include "alarmlog.h"

#include "datafile/dbase.h"
#include "settings/parameters.h"

#include "platform/database.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace AlarmLog {

namespace {

struct LogState {
    std::vector<Entry> entries;
    std::vector<int> openOfDisplay = std::vector<int>(kMaxParameters + 1, -1); // index into entries
    QHash<QString, int> openOfLink;
    // Held until the next reading or Stop, so that the file recording left gets its open alarms
    // as they stood even when its connection was replaced in between.
    std::shared_ptr<db::Connection> sink;
    QString sinkPath;
    // Entries changed by readings and not yet written: they go with the reading's row.
    std::vector<int> unwritten;
    quint64 generation = 0;
};

LogState &logState()
{
    static LogState s;
    return s;
}

// The entry is to be written with the next write to the recording file.
void markUnwritten(int index)
{
    LogState &s = logState();
    if (!s.sink)
        return;
    if (std::find(s.unwritten.begin(), s.unwritten.end(), index) == s.unwritten.end())
        s.unwritten.push_back(index);
}

// Writes the unwritten entries to `con` in the transaction open there; a failure puts the row
// numbers back as they were, so that the entries are written again as they stand next time.
void writeUnwritten(db::Connection &con)
{
    LogState &s = logState();
    std::vector<qint64> ids;
    for (int k : s.unwritten)
        ids.push_back(s.entries[std::size_t(k)].row.id);
    try {
        for (int k : s.unwritten)
            AlarmTable::Write(con, s.entries[std::size_t(k)].row);
    } catch (...) {
        for (std::size_t n = 0; n < ids.size(); ++n)
            s.entries[std::size_t(s.unwritten[n])].row.id = ids[n];
        throw;
    }
}

// The unwritten entries in a commit of their own. A file that cannot take them now (its disk full,
// an I/O error, a lock, the file gone) keeps them waiting in memory, to go with a later row, as
// the readings' rows wait, unless this is the last write to it (`mayWait` false): that failure is
// raised.
void writeNow(bool mayWait = true)
{
    LogState &s = logState();
    const std::shared_ptr<db::Connection> con = s.sink;
    if (!con || !con->isOpen() || s.unwritten.empty())
        return;
    std::vector<qint64> ids;
    for (int k : s.unwritten)
        ids.push_back(s.entries[std::size_t(k)].row.id);
    try {
        db::Transaction tr(*con);
        writeUnwritten(*con);
        tr.commit();
    } catch (...) {
        for (std::size_t n = 0; n < ids.size(); ++n)
            s.entries[std::size_t(s.unwritten[n])].row.id = ids[n];
        if (mayWait && dbase::RowsWaitOut(std::current_exception()))
            return;
        throw;
    }
    s.unwritten.clear();
}

// Memory first, then the file: a write that fails leaves the log right for the next reading.
void endEntry(int index, double time)
{
    Entry &e = logState().entries[std::size_t(index)];
    e.open = false;
    e.row.end = time;
    ++logState().generation;
    markUnwritten(index);
}

int startEntry(Entry e)
{
    LogState &s = logState();
    e.open = true;
    s.entries.push_back(std::move(e));
    ++s.generation;
    const int index = int(s.entries.size()) - 1;
    markUnwritten(index);
    return index;
}

const QString kLow = QStringLiteral("Low"), kHigh = QStringLiteral("High");

const QString &kindOf(Side side) { return side == Side::Low ? kLow : kHigh; }

// A display entry's alarm starts on `side`; its index. Out of the way of the reading that changes
// nothing, as most do.
int startReading(int display, Side side, float value, double time)
{
    const ParameterDefinition &d = gDisplayParameters[display];
    Entry e;
    e.display = display;
    e.row.parameter = d.name;
    e.row.units = d.units;
    e.row.kind = kindOf(side);
    e.row.limit = side == Side::Low ? d.loweralarm : d.upperalarm;
    e.row.start = time;
    e.row.hasExtreme = std::isfinite(value);
    e.row.extreme = e.row.hasExtreme ? value : 0;
    return startEntry(std::move(e));
}

} // namespace

void Reading(int display, Side side, float value, double time)
{
    LogState &s = logState();
    if (display < 1 || display >= int(s.openOfDisplay.size()))
        return;
    int &open = s.openOfDisplay[std::size_t(display)];
    if (open >= 0) {
        Entry &e = s.entries[std::size_t(open)];
        if (side != Side::None && e.row.kind == kindOf(side)) {
            const bool worse = !e.row.hasExtreme || (side == Side::Low ? value < e.row.extreme : value > e.row.extreme);
            if (worse && std::isfinite(value)) {
                e.row.extreme = value;
                e.row.hasExtreme = true;
                ++s.generation;
            }
            return;
        }
        const int was = open;
        open = -1;
        endEntry(was, time);
    }
    if (side != Side::None)
        open = startReading(display, side, value, time);
}

void LinkState(const QString &source, bool down, double time)
{
    LogState &s = logState();
    const auto it = s.openOfLink.constFind(source);
    if (!down) {
        if (it == s.openOfLink.constEnd())
            return;
        const int index = *it;
        s.openOfLink.erase(it);
        endEntry(index, time);
        writeNow();
        return;
    }
    if (it != s.openOfLink.constEnd())
        return;
    Entry e;
    e.row.parameter = source;
    e.row.kind = QStringLiteral("Link");
    e.row.start = time;
    s.openOfLink.insert(source, int(s.entries.size()));
    startEntry(std::move(e));
    writeNow();
}

int Acknowledge(double time)
{
    LogState &s = logState();
    std::vector<int> stamped;
    for (std::size_t k = 0; k < s.entries.size(); ++k) {
        Entry &e = s.entries[k];
        if (e.open && e.row.acknowledged == 0) {
            e.row.acknowledged = time;
            stamped.push_back(int(k));
        }
    }
    if (!stamped.empty())
        ++s.generation;
    for (int k : stamped)
        markUnwritten(k);
    writeNow();
    return int(stamped.size());
}

void RecordTo(const std::shared_ptr<db::Connection> &con)
{
    LogState &s = logState();
    const std::shared_ptr<db::Connection> current = s.sink;
    if (current == con && (!con || con->path() == s.sinkPath))
        return;
    // The file left keeps its open alarms as they stand now, and those ended unwritten.
    for (std::size_t k = 0; k < s.entries.size(); ++k)
        if (s.entries[k].open)
            markUnwritten(int(k));
    // A file that cannot take them is let go all the same: recording has left it. What it could
    // not take goes to the new file.
    std::exception_ptr failed;
    if (current && current->isOpen() && current->path() == s.sinkPath) {
        try {
            writeNow();
        } catch (...) {
            failed = std::current_exception();
        }
    }
    const std::vector<int> carried = con ? s.unwritten : std::vector<int>();
    if (!carried.empty())
        failed = nullptr;
    s.unwritten.clear();
    s.sink.reset();
    // Row numbers belong to the file they were written to.
    for (Entry &e : s.entries)
        e.row.id = 0;
    s.sink = con;
    s.sinkPath = con ? con->path() : QString();
    for (std::size_t k = 0; k < s.entries.size(); ++k)
        if (s.entries[k].open)
            markUnwritten(int(k));
    for (int k : carried)
        markUnwritten(k);
    // What the new file does not take now goes with its next row.
    try {
        writeNow();
    } catch (...) {
        if (!failed)
            failed = std::current_exception();
    }
    if (failed)
        std::rethrow_exception(failed);
}

void WriteWithRow(const std::function<void()> &appendRow, const std::shared_ptr<db::Connection> &rowFile)
{
    LogState &s = logState();
    if (s.unwritten.empty() || !s.sink || !s.sink->isOpen()) {
        appendRow();
        return;
    }
    if (s.sink != rowFile) {
        writeNow();
        appendRow();
        return;
    }
    // Rows wait for the file (its disk is full, another program keeps it locked): this one waits
    // behind them, and the alarms go with a later row.
    if (const dbase::LogTable *log = dbase::State().m_MainRecSet.get(); log && log->waitingRows() > 0) {
        appendRow();
        return;
    }
    std::vector<qint64> ids;
    for (int k : s.unwritten)
        ids.push_back(s.entries[std::size_t(k)].row.id);
    std::optional<db::Transaction> tr;
    try {
        tr.emplace(*rowFile);
    } catch (const db::DbError &e) {
        // Another program keeps the file locked for writing: the row waits for it (the log table
        // keeps it), and the alarms go with a later one.
        if (!e.busy())
            throw;
        appendRow();
        return;
    }
    bool rowTried = false;
    try {
        writeUnwritten(*rowFile);
        rowTried = true;
        appendRow();
        tr->commit();
    } catch (...) {
        // Rolled back with the row: written again, as they stand, with the next one.
        for (std::size_t n = 0; n < ids.size(); ++n)
            s.entries[std::size_t(s.unwritten[n])].row.id = ids[n];
        const std::exception_ptr failure = std::current_exception();
        tr.reset();
        // The row goes on its own way: in at once, or waiting for the file (a full disk, a lock)
        // with the rows the log table keeps.
        if (rowTried)
            dbase::LogRowsRolledBack();
        else
            appendRow();
        if (!dbase::RowsWaitOut(failure))
            std::rethrow_exception(failure);
        return;
    }
    dbase::LogRowsCommitted();
    s.unwritten.clear();
    dbase::CopyLogWhenDue();
}

void Stop(double time)
{
    LogState &s = logState();
    std::fill(s.openOfDisplay.begin(), s.openOfDisplay.end(), -1);
    s.openOfLink.clear();
    std::vector<int> ended;
    for (std::size_t k = 0; k < s.entries.size(); ++k)
        if (s.entries[k].open)
            ended.push_back(int(k));
    for (int k : ended) {
        Entry &e = s.entries[std::size_t(k)];
        e.open = false;
        e.row.end = time;
        markUnwritten(k);
    }
    if (!ended.empty())
        ++s.generation;
    // Let go of the file even when the write fails.
    struct Release {
        LogState &s;
        ~Release()
        {
            s.unwritten.clear();
            s.sink.reset();
            s.sinkPath.clear();
        }
    } release{s};
    writeNow(false);
}

void Reset()
{
    const quint64 generation = logState().generation;
    logState() = LogState{};
    logState().generation = generation + 1;
}

const std::vector<Entry> &Entries() { return logState().entries; }

const Entry *OpenOf(int display)
{
    const LogState &s = logState();
    if (display < 1 || display >= int(s.openOfDisplay.size()) || s.openOfDisplay[std::size_t(display)] < 0)
        return nullptr;
    return &s.entries[std::size_t(s.openOfDisplay[std::size_t(display)])];
}

quint64 Generation() { return logState().generation; }

} // namespace AlarmLog
