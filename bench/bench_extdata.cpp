// The external live data reader on a watched table of 10,000, 100,000 and 1,000,000 rows (one a
// second) while another connection goes on adding rows as the other program would:
//  - BM_Poll: one poll of the window, after seven more rows were committed (7 s of rows at one a
//    second); it reads only the rows past the last one seen, so it should not grow with the table;
//  - BM_FirstPoll: the first poll of a new window, which scans the table once and indexes the
//    time of every row in memory;
//  - BM_ValueRead: the value under the cursor (the first row at or after a moment);
//  - BM_HistoryWindow: a history window of 240 s (its first row, then the window's rows).
// The last two look the rows up in the reader's index and fetch them by rowid.

#include "externaldata/importdata.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

const double kStart = vb::DateSerial(2026, 3, 1);
constexpr double kSecond = 1.0 / 86400;

struct Table {
    QTemporaryDir dir;
    QString path;
    db::Connection writer;
    double next = 0; // time of the next row
    int rows = 0;

    explicit Table(int n)
    {
        path = dir.path() + QStringLiteral("/other.mdb");
        writer.open(path, db::OpenMode::Create);
        // The other program's commits are not what is measured here.
        writer.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        writer.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE, Flow DOUBLE)"));
        db::Transaction tr(writer);
        add(n);
        tr.commit();
    }
    void add(int n)
    {
        db::Statement st = writer.prepare(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < n; ++i) {
            const double t = kStart + double(rows) * kSecond;
            st.bindAll({vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")),
                        double(rows % 1000), 1.5, 2.5});
            st.execute();
            ++rows;
        }
        next = kStart + double(rows) * kSecond;
    }
};

Table &table(int n)
{
    static std::map<int, std::unique_ptr<Table>> tables;
    auto &t = tables[n];
    if (!t)
        t = std::make_unique<Table>(n);
    return *t;
}

FieldList fields;

std::unique_ptr<clsImportData> reader(Table &t)
{
    auto r = std::make_unique<clsImportData>();
    r->Initialize(t.path, QStringLiteral("Readings"), QStringLiteral("RDate"), QStringLiteral("RTime"), &fields);
    return r;
}

void BM_Poll(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    double last = t.next - kSecond;
    r->ReadData(last, last);
    for (auto _ : state) {
        state.PauseTiming();
        t.add(7);
        state.ResumeTiming();
        r->ReadData(last, last);
        benchmark::DoNotOptimize(r->oData.RecordCount());
        last = t.next - kSecond;
    }
}

void BM_FirstPoll(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    for (auto _ : state) {
        auto r = reader(t);
        r->ReadData(t.next - 60 * kSecond, t.next - 60 * kSecond);
        benchmark::DoNotOptimize(r->oData.RecordCount());
    }
}

void BM_ValueRead(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    const double at = kStart + double(t.rows / 2) * kSecond;
    r->ReadData(t.next, t.next); // the window's first poll indexes the table
    for (auto _ : state) {
        state.PauseTiming();
        t.add(1);
        state.ResumeTiming();
        r->ReadAt(at);
        benchmark::DoNotOptimize(r->oData.RecordCount());
    }
}

void BM_HistoryWindow(benchmark::State &state)
{
    Table &t = table(int(state.range(0)));
    auto r = reader(t);
    const double from = kStart + double(t.rows / 2) * kSecond;
    r->ReadData(t.next, t.next);
    for (auto _ : state) {
        state.PauseTiming();
        t.add(1);
        state.ResumeTiming();
        r->ReadAt(from);
        r->ReadWindow(from, r->oData.Time() + 240 * kSecond);
        benchmark::DoNotOptimize(r->oData.RecordCount());
    }
}

} // namespace

// A fixed number of rounds: each adds rows to the table, which should stay near its size.
BENCHMARK(BM_Poll)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPoll)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueRead)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWindow)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
