// Recording speed: rows per second appended to a data file with 64 parameters, each row committed
// as while recording, and what the "LastUpdated" registry write adds to a row.
//   bench_datafile [--benchmark_...]   (files go to a temp folder on the disk of the current folder)

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;

// A new recording file with 64 parameters, open for appending. No dialog hooks are installed, so
// the file is made without asking anything.
void startRecording()
{
    General::resetGlobals();
    dbase::resetGlobals();
    gNumberOfParameters = kMaxParameters;
    for (int j = 1; j <= kMaxParameters; ++j) {
        gDisplayParameters[j].name = QStringLiteral("Parameter %1").arg(j);
        gValues[j] = float(j) * 1.25f;
    }
    const QString path = g_dir->filePath(QStringLiteral("bench%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();
}

// AppendLogRow as recording calls it, with the wall clock (LastUpdated changes once a second).
void BM_AppendLogRow(benchmark::State &state)
{
    startRecording();
    if (state.range(0) == 0)
        dbase::State().m_MainCon->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    for (auto _ : state)
        dbase::AppendLogRow();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "synchronous=FULL" : "synchronous=NORMAL");
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendLogRow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The clock moved on a second for every row: AppendLogRow then writes "LastUpdated" every time.
void BM_AppendLogRowNewSecondEachRow(benchmark::State &state)
{
    startRecording();
    Clock::setNow(vb::DateSerial(2024, 3, 5));
    for (auto _ : state) {
        Clock::advanceMs(1000);
        dbase::AppendLogRow();
    }
    Clock::useSystemClock();
    state.SetItemsProcessed(state.iterations());
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendLogRowNewSecondEachRow)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The registry write alone, as it would cost on every row.
void BM_LastUpdatedWrite(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        SettingsStore::SaveSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"),
                                   QStringLiteral("05-Mar-2024 10:%1:00").arg(++n % 60));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LastUpdatedWrite)->Unit(benchmark::kMicrosecond);

// The same with the settings file written out, as the event loop does soon after a change.
void BM_LastUpdatedWriteToDisk(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        SettingsStore::SaveSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"),
                                   QStringLiteral("05-Mar-2024 10:%1:00").arg(++n % 60));
        SettingsStore::Flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LastUpdatedWriteToDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_datafile-XXXXXX")));
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dbase::resetGlobals();
    return 0;
}
