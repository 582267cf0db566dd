#include "alarmlog.h"

#include "settings/parameters.h"

#include <QHash>
#include <algorithm>
#include <cmath>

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
    quint64 generation = 0;
};

LogState &logState()
{
    static LogState s;
    return s;
}

void writeEntry(Entry &e)
{
    if (const std::shared_ptr<db::Connection> con = logState().sink; con && con->isOpen())
        AlarmTable::Write(*con, e.row);
}

// Memory first, then the file: a write that fails leaves the log right for the next reading.
void endEntry(int index, double time)
{
    Entry &e = logState().entries[std::size_t(index)];
    e.open = false;
    e.row.end = time;
    ++logState().generation;
    writeEntry(e);
}

int startEntry(Entry e)
{
    LogState &s = logState();
    e.open = true;
    s.entries.push_back(std::move(e));
    ++s.generation;
    const int index = int(s.entries.size()) - 1;
    writeEntry(s.entries.back());
    return index;
}

} // namespace

void Reading(int display, Side side, float value, double time)
{
    LogState &s = logState();
    if (display < 1 || display >= int(s.openOfDisplay.size()))
        return;
    int &open = s.openOfDisplay[std::size_t(display)];
    if (side == Side::None && open < 0)
        return;
    const QString kind = side == Side::Low ? QStringLiteral("Low") : QStringLiteral("High");
    if (open >= 0) {
        Entry &e = s.entries[std::size_t(open)];
        if (side != Side::None && e.row.kind == kind) {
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
        if (side == Side::None)
            return;
    }
    const ParameterDefinition &d = gDisplayParameters[display];
    Entry e;
    e.display = display;
    e.row.parameter = d.name;
    e.row.units = d.units;
    e.row.kind = kind;
    e.row.limit = side == Side::Low ? d.loweralarm : d.upperalarm;
    e.row.start = time;
    e.row.hasExtreme = std::isfinite(value);
    e.row.extreme = e.row.hasExtreme ? value : 0;
    // Known as open before the write, so that a failed write does not start it again.
    open = int(s.entries.size());
    startEntry(std::move(e));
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
        writeEntry(s.entries[std::size_t(k)]);
    return int(stamped.size());
}

void RecordTo(const std::shared_ptr<db::Connection> &con)
{
    LogState &s = logState();
    const std::shared_ptr<db::Connection> current = s.sink;
    if (current == con && (!con || con->path() == s.sinkPath))
        return;
    s.sink.reset();
    // The file left keeps its open alarms as they stand now.
    if (current && current->isOpen() && current->path() == s.sinkPath)
        for (Entry &e : s.entries)
            if (e.open)
                AlarmTable::Write(*current, e.row);
    // Row numbers belong to the file they were written to.
    for (Entry &e : s.entries)
        e.row.id = 0;
    s.sink = con;
    s.sinkPath = con ? con->path() : QString();
    if (con)
        for (Entry &e : s.entries)
            if (e.open)
                AlarmTable::Write(*con, e.row);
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
    // Let go of the file even when a write fails.
    const std::shared_ptr<db::Connection> con = s.sink;
    s.sink.reset();
    s.sinkPath.clear();
    for (int k : ended) {
        Entry &e = s.entries[std::size_t(k)];
        e.open = false;
        e.row.end = time;
    }
    if (!ended.empty())
        ++s.generation;
    if (con && con->isOpen())
        for (int k : ended)
            AlarmTable::Write(*con, s.entries[std::size_t(k)].row);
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
