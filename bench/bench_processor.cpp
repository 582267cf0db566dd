// The reading processor's speed: records per second with 64 parameters (44 device parameters and
// 20 formula parameters, the display table's limit) recording to a data file, without painting (no graph window is loaded), beside the
// same rows appended by the data file alone; the CPU time per reading; and a simulated day of
// 86,400 readings with the peak memory before and after. Before anything is timed, each
// benchmark checks that its rows reach the data file, at their records' seconds, with the values
// the gain, offset and smoothing give (the appended rows alone: the values given).
// The two are printed side by side over the rounds (min / median / max and their ratio):
//   bench_processor --benchmark_filter='ProcessRecord|AppendRowOnly' --benchmark_repetitions=9
//                   --benchmark_enable_random_interleaving=true
//   (files go to a temp folder on the disk of the current folder)

#include "checked.h"
#include "processorbench.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ProcessorBench;

// Peak resident memory of the process so far, in kB (VmHWM).
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// User-mode CPU time of this thread in microseconds: without the kernel's share (the fsync of a
// commit), so a slow disk does not flatter the ratio.
double userMicroseconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec);
}

// One record a second through the processor: every one is taken and recorded.
void BM_ProcessRecord(benchmark::State &state)
{
    const QString path = startRecording();
    Feeder process;
    // Checked before anything is timed: the first records' rows in the file.
    for (int k = 0; k < 5; ++k)
        process();
    if (checked::Require(state, recordedFault(path, process.n, smoothed))) {
        // The timed records are printed before the rounds: printing a record's 44 numbers is the
        // device's work, not the processor's, and took more instructions than the processor's own
        // work beside the row. field() repeats every 1000 records, so ring[k] holds the values of
        // record first + k + 1000 m; only its time text (never recorded) stays at this second.
        constexpr int kRing = 1000;
        const int first = process.n + 1;
        std::vector<QString> ring;
        ring.reserve(kRing);
        for (int k = 0; k < kRing; ++k)
            ring.push_back(recordAt(first + k));
        std::size_t next = 0;
        const double cpu0 = cpuSeconds(), user0 = userMicroseconds();
        for (auto _ : state) {
            QString r = ring[next++ % kRing]; // the processor changes its record: a copy, as a link hands it over
            Acquisition::ProcessDataComRecord(r, process.host);
            Clock::advanceMs(1000);
        }
        process.n += int(next);
        state.counters["cpu_ms_per_reading"] = (cpuSeconds() - cpu0) * 1000.0 / double(state.iterations());
        state.counters[SameRunReporter::kUserCounter] = (userMicroseconds() - user0) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
        // And the timed records' rows: the last with the values its number gives.
        dbase::CloseLogTable();
        checked::Require(state, recordedFault(path, process.n, smoothed, false));
        return;
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_ProcessRecord)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The same rows appended by the data file alone, with the event loop turning as often as the
// processor turns it (the settings store writes its files out from there): the processor's own
// share is the difference.
void BM_AppendRowOnly(benchmark::State &state)
{
    const QString path = startRecording();
    for (int i = 1; i <= gNumberOfParameters; ++i)
        gValues[i] = float(i) * 1.25f;
    const auto append = [] {
        QCoreApplication::processEvents();
        dbase::AppendLogRow();
        QCoreApplication::processEvents();
        Clock::advanceMs(1000);
    };
    // Checked before anything is timed: the rows in the file with the values given.
    for (int k = 0; k < 5; ++k)
        append();
    const auto given = [](int, int j) { return float(j) * 1.25f; };
    if (checked::Require(state, recordedFault(path, 5, given))) {
        const double user0 = userMicroseconds();
        for (auto _ : state)
            append();
        state.counters[SameRunReporter::kUserCounter] = (userMicroseconds() - user0) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendRowOnly)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// A day at one reading a second, fed as fast as it is processed.
void BM_SimulatedDay(benchmark::State &state)
{
    QuietHost host;
    const auto feed = [&host](int readings) {
        for (int n = 1; n <= readings; ++n) {
            QString r = recordAt(n);
            Acquisition::ProcessDataComRecord(r, host);
            Clock::advanceMs(1000);
        }
    };
    // Checked before anything is timed: the first minute, fed the same way into a file of its own.
    {
        const QString path = startRecording();
        feed(60);
        dbase::CloseLogTable();
        if (!checked::Require(state, recordedFault(path, 60, smoothed)))
            return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = startRecording();
        const long peakBefore = peakKb();
        state.ResumeTiming();
        feed(86400);
        state.PauseTiming();
        state.counters["peak_kB_start"] = double(peakBefore);
        state.counters["peak_kB_end"] = double(peakKb());
        dbase::CloseLogTable();
        // And the day itself: every row there, the first ten and the last with their values.
        if (!checked::Require(state, recordedFault(path, 86400, smoothed, false)))
            break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 86400);
}
BENCHMARK(BM_SimulatedDay)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const BenchSetup setup(argc, argv, "bench_processor");
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::User, SameRunReporter::Wall})
        reporter.pair("BM_ProcessRecord/min_time:3.000/real_time", "BM_AppendRowOnly/min_time:3.000/real_time",
                      "a reading processed against the same row appended alone", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
