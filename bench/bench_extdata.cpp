// The external live data reader on a watched table of a day (86,400 rows, one a second, five
// columns) and one of 2,000,000 rows, while another connection goes on adding rows as the other
// program would; each figure on both tables, with the ratio of the two:
//  - BM_IndexBuild: a new window's index built in slices of 10 ms, as the window runs them
//    between its events: the whole build, the longest slice and the memory it keeps;
//  - BM_FirstPoll: the first poll of a new window (its index built), which reads the rows from
//    its start minute on;
//  - BM_FirstValueRead: the first value read of a new window (its index built);
//  - BM_Poll: one poll after seven more rows were committed (7 s of rows at one a second);
//  - BM_ValueRead: the value under the cursor (the first row at or after a moment);
//  - BM_HistoryWindow: a history window of 240 s (its first row, then the window's rows).
// No call may hold the window's thread for long, so every figure but the whole build should stay
// the same on both tables and under 50 ms. Before anything is timed, each checks what it read:
// the rows (by rowid, time and value) of the moment, the poll or the window, and the index built
// whole (one stretch, finding the middle row and the last).
//
// The tables are made once in the folder named by KORA_BENCH_DATA (default: bench-data under the
// working folder; about 110 MB) and reused; the rows a run adds are taken out again at its end.

#include "benchratio.h"
#include "checked.h"

#include "externaldata/importdata.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kDay = 86400, kLarge = 2000000;
constexpr double kSecond = 1.0 / 86400;
constexpr int kSliceMs = 10; // the window's slice (ExternalData::kIndexSliceMs)
double start() { return vb::DateSerial(2026, 3, 1); }

// Resident memory of the process, in MB.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Table {
    QString path;
    db::Connection writer;
    int base = 0;   // rows of the table as made
    int rows = 0;   // rows now
    double next = 0; // time of the next row

    explicit Table(int n) : base(n), rows(n)
    {
        const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
        QDir().mkpath(folder);
        path = QDir(folder).filePath(QStringLiteral("extdata-%1.mdb").arg(n));
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "making %s ...\n", qPrintable(path));
            const QString making = path + QStringLiteral(".making");
            QFile::remove(making);
            {
                db::Connection con;
                con.open(making, db::OpenMode::Create);
                con.exec(QStringLiteral("PRAGMA synchronous=OFF"));
                con.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE, Flow DOUBLE)"));
                db::Transaction tr(con);
                db::Statement st = con.prepare(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, ?, ?)"));
                for (int i = 0; i < n; ++i)
                    insert(st, i);
                tr.commit();
            }
            QFile::rename(making, path);
        }
        writer.open(path, db::OpenMode::ReadWrite);
        // The other program's commits are not what is measured here.
        writer.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        writer.execute(QStringLiteral("DELETE FROM Readings WHERE rowid > ?"), {base}); // left by a run that did not end
        const QString first = writer.scalar(QStringLiteral("SELECT RDate || ' ' || RTime FROM Readings ORDER BY rowid LIMIT 1")).toString();
        const int count = writer.scalar(QStringLiteral("SELECT count(*) FROM Readings")).toInt();
        if (first != QStringLiteral("2026-03-01 00:00:00") || count != n) {
            std::fprintf(stderr, "%s: first row %s, %d rows; expected 2026-03-01 00:00:00 and %d (delete the file to make it again)\n",
                         qPrintable(path), qPrintable(first), count, n);
            std::exit(1);
        }
        next = start() + double(rows) * kSecond;
    }
    ~Table() { writer.execute(QStringLiteral("DELETE FROM Readings WHERE rowid > ?"), {base}); }

    void insert(db::Statement &st, int i)
    {
        const double t = start() + double(i) * kSecond;
        st.bindAll({vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), double(i % 1000), 1.5, 2.5});
        st.execute();
    }
    void add(int n)
    {
        db::Statement st = writer.prepare(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < n; ++i)
            insert(st, rows++);
        next = start() + double(rows) * kSecond;
    }
};

std::map<int, std::unique_ptr<Table>> g_tables;

Table &table(int n)
{
    auto &t = g_tables[n];
    if (!t)
        t = std::make_unique<Table>(n);
    return *t;
}

FieldList fields;

// The rows of a read against the table's: `count` rows from rowid `first` on, each at its second
// (rowid r is row r - 1 from the start) with its depth ((r - 1) mod 1000). Empty when so.
std::string rowsFault(ExternalData::ExtRecordset rows, qint64 first, int count)
{
    const auto text = [](auto n) { return std::to_string(n); };
    if (rows.RecordCount() != count)
        return "read " + text(rows.RecordCount()) + " rows, not " + text(count) + " from row " + text(first);
    rows.MoveFirst();
    for (qint64 r = first; r < first + count; ++r, rows.MoveNext()) {
        const double t = start() + double(r - 1) * kSecond;
        const QVariant depth = rows.Value(QStringLiteral("Depth"));
        if (rows.RowId() != r || std::abs(rows.Time() - t) > kSecond / 2 || depth.toDouble() != double((r - 1) % 1000))
            return "read row " + text(rows.RowId()) + " at " + vb::FormatDate(rows.Time(), QStringLiteral("hh:mm:ss")).toStdString() +
                   " with depth " + depth.toString().toStdString() + " where row " + text(r) + " was due";
    }
    return {};
}

// A new window's reader, its index built unless told otherwise.
std::unique_ptr<clsImportData> reader(Table &t, bool build = true)
{
    auto r = std::make_unique<clsImportData>();
    r->Initialize(t.path, QStringLiteral("Readings"), QStringLiteral("RDate"), QStringLiteral("RTime"), &fields);
    while (build && !r->IndexSlice(kSliceMs)) {
    }
    return r;
}

void BM_IndexBuild(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    // Checked before anything is timed: a build in slices gives one stretch (the time only
    // rises), through which the middle row and the last are found.
    {
        auto r = reader(t, false);
        int slices = 0;
        while (!r->IndexSlice(kSliceMs) && ++slices < 100000) {
        }
        std::string fault = r->indexReady() && r->indexRuns() == 1 ? std::string() : "the index is not one whole stretch";
        for (const qint64 row : {qint64(t.base / 2 + 1), qint64(t.rows)})
            if (fault.empty()) {
                r->ReadAt(start() + double(row - 1) * kSecond);
                fault = rowsFault(r->oData, row, 1);
            }
        if (!checked::Require(state, fault))
            return;
    }
    double longest = 0, longestCpu = 0, slices = 0, runs = 0, memory = 0;
    for (auto _ : state) {
        const double before = residentMb();
        auto r = reader(t, false);
        bool done = false;
        while (!done) {
            QElapsedTimer clock;
            clock.start();
            const double cpu = threadCpuMs();
            done = r->IndexSlice(kSliceMs);
            longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
            longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
            ++slices;
        }
        runs = r->indexRuns();
        memory = std::max(memory, residentMb() - before);
    }
    state.counters["longest_slice_ms"] = longest;
    state.counters["longest_slice_cpu_ms"] = longestCpu;
    state.counters["slices"] = slices / double(state.iterations());
    state.counters["runs"] = runs;
    state.counters["memory_MB"] = memory;
}

void BM_FirstPoll(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    // Checked before anything is timed (and counted in every round): the table's last minute.
    {
        auto r = reader(t);
        r->ReadData(t.next - 60 * kSecond, t.next - 60 * kSecond);
        if (!checked::Require(state, rowsFault(r->oData, t.rows - 59, 60)))
            return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto r = reader(t);
        state.ResumeTiming();
        r->ReadData(t.next - 60 * kSecond, t.next - 60 * kSecond);
        benchmark::DoNotOptimize(r->oData.RecordCount());
        if (r->oData.RecordCount() != 60) {
            state.SkipWithError("the first poll did not read the last minute");
            break;
        }
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
}

void BM_FirstValueRead(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    const double at = start() + double(t.base / 2) * kSecond;
    // Checked before anything is timed (and the moment in every round): the row of the moment.
    {
        auto r = reader(t);
        r->ReadAt(at);
        if (!checked::Require(state, rowsFault(r->oData, t.base / 2 + 1, 1)))
            return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto r = reader(t);
        state.ResumeTiming();
        r->ReadAt(at);
        if (r->oData.RecordCount() != 1 || std::abs(r->oData.Time() - at) > kSecond / 2) {
            state.SkipWithError("the value read found no row at its moment");
            break;
        }
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
}

void BM_Poll(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    double last = t.next - kSecond;
    r->ReadData(last, last);
    // Checked before anything is timed: a poll after seven more rows reads the row it started at
    // and the seven new ones.
    t.add(7);
    r->ReadData(last, last);
    if (!checked::Require(state, rowsFault(r->oData, t.rows - 7, 8)))
        return;
    last = t.next - kSecond;
    for (auto _ : state) {
        state.PauseTiming();
        t.add(7);
        state.ResumeTiming();
        r->ReadData(last, last);
        benchmark::DoNotOptimize(r->oData.RecordCount());
        last = t.next - kSecond;
    }
}

void BM_ValueRead(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    const double at = start() + double(t.base / 2) * kSecond;
    r->ReadData(t.next, t.next);
    // Another program's commit first, out of the timing when `timed`.
    const auto read = [&](bool timed) {
        if (timed)
            state.PauseTiming();
        t.add(1);
        if (timed)
            state.ResumeTiming();
        r->ReadAt(at);
        benchmark::DoNotOptimize(r->oData.RecordCount());
    };
    // Checked before anything is timed: after the other program's commit, the row of the moment.
    read(false);
    if (!checked::Require(state, rowsFault(r->oData, t.base / 2 + 1, 1)))
        return;
    for (auto _ : state)
        read(true);
}

void BM_HistoryWindow(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    const double from = start() + double(t.base / 2) * kSecond;
    r->ReadData(t.next, t.next);
    // Another program's commit first, out of the timing when `timed`.
    const auto window = [&](bool timed) {
        if (timed)
            state.PauseTiming();
        t.add(1);
        if (timed)
            state.ResumeTiming();
        r->ReadAt(from);
        r->ReadWindow(from, r->oData.Time() + 240 * kSecond);
        benchmark::DoNotOptimize(r->oData.RecordCount());
    };
    // Checked before anything is timed: the window's 241 seconds and the row after them.
    window(false);
    if (!checked::Require(state, rowsFault(r->oData, t.base / 2 + 1, 242)))
        return;
    for (auto _ : state)
        window(true);
}

} // namespace

BENCHMARK(BM_IndexBuild)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPoll)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValueRead)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(5)->Unit(benchmark::kMillisecond);
// A fixed number of rounds: each adds rows to the table, which should stay near its size (the
// rounds are many, as a single read after another program's commit varies a lot).
BENCHMARK(BM_Poll)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueRead)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWindow)->ArgNames({"rows"})->Arg(kDay)->Arg(kLarge)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RatioReporter report("rows:86400", "rows:2000000");
    report.beforeFirstRun([] { // not when only listing
        table(kDay);
        table(kLarge);
    });
    const int status = checked::Run(argc, argv, report);
    g_tables.clear();
    return status;
}
