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
#include "quiethost.h"
#include "recordedrows.h"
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
#include <functional>
#include <string>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;
constexpr int kFormulas = 20;
constexpr double kSecond = 1.0 / 86400.0;
constexpr float kGain = 1.5f, kOffset = 0.25f;
constexpr int kSmoothing = 3;

double startTime() { return vb::DateSerial(2024, 3, 5); }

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

// 64 device parameters and 20 formulas over them, every entry graph-visible in slots whose
// windows are not loaded; a new data file open for recording; the clock at a fixed start.
QString startRecording()
{
    General::resetGlobals();
    dbase::resetGlobals();
    Acquisition::resetGlobals();
    gProtocol = QStringLiteral("formatted and at regular intervals");
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gSamplingRate = kSecond;
    gSensitivityCriterion = 20;
    gPixelsLength = QStringLiteral("120");
    // The display table holds 64 entries: 44 device parameters, then the 20 formulas.
    gNumberOfParameters = kMaxParameters - kFormulas;
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    gDisplayParameterCount = kMaxParameters;
    for (int i = 1; i <= kMaxParameters; ++i) {
        ParameterDefinition p;
        p.name = QStringLiteral("Parameter %1").arg(i);
        p.min = 0;
        p.max = 1000;
        p.Gain = kGain;
        p.Offset = kOffset;
        p.FormIndex = std::int16_t(1 + (i - 1) / 4);
        p.GraphVisible = true;
        p.loweralarm = QStringLiteral("None");
        p.upperalarm = QStringLiteral("990");
        gParameters[i] = p;
        gDisplayParameters[i] = p;
        gSmoothValue[i] = kSmoothing;
    }
    for (int k = 1; k <= kFormulas; ++k) {
        gFormulae[k] = QStringLiteral("({parameter %1}+{parameter %2})*0.5+avg({parameter %3})")
                           .arg(k)
                           .arg(k + 1)
                           .arg(k + 2);
        gFormulaParameters[k].resetStatistics();
    }
    General::GroupGraphParameters(gDisplayParameterCount);
    Clock::setNow(startTime());
    gLastRecordTime = Clock::Now() - kSecond;
    gNextScrollTime = Clock::Now();
    Acquisition::Guard().mFirstReading = false;
    const QString path = g_dir->filePath(QStringLiteral("bench%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::OpenLogTable();
    return path;
}

// Device parameter j's field in record n (n from 1).
double field(int n, int j) { return (n * 7 + j * 13) % 1000 + 0.5; }

QString recordAt(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number(field(n, j), 'f', 1);
    return r + QStringLiteral("\r\n");
}

// What record n gives parameter j: the field times the gain plus the offset, as a Single, then
// the mean of the last three of those (zeros before the first record).
float smoothed(int n, int j)
{
    const auto scaled = [j](int k) { return k < 1 ? 0.0 : double(float(field(k, j) * double(kGain) + double(kOffset))); };
    return float((scaled(n - 2) + scaled(n - 1) + scaled(n)) / kSmoothing);
}

// The rows of the data file at `path` against what should be there: `rows` rows, row n at the
// second of record n (the clock starts at startTime() and moves a second a record) with
// `expected(n, j)` in the column of device parameter j, every row when `every`, else the first
// ten and the last. Empty when they are, else the first difference.
std::string recordedFault(const QString &path, int rows, const std::function<float(int n, int j)> &expected, bool every = true)
{
    const auto second = [](int n) {
        const double t = startTime() + (n - 1) * kSecond;
        const QString stored = dbase::StoredDate(t) + u' ' + dbase::StoredTime(t);
        return std::pair(stored, stored);
    };
    const auto looked = [rows, every](int n) { return every || n <= 10 || n == rows; };
    return RecordedRowsFault(path, rows, gNumberOfParameters, second, [&](int n, int j) { return double(expected(n, j)); }, looked);
}

// One record a second through the processor: every one is taken and recorded.
void BM_ProcessRecord(benchmark::State &state)
{
    const QString path = startRecording();
    QuietHost host;
    int n = 0;
    const auto process = [&] {
        QString r = recordAt(++n);
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    };
    // Checked before anything is timed: the first records' rows in the file.
    for (int k = 0; k < 5; ++k)
        process();
    if (checked::Require(state, recordedFault(path, n, smoothed))) {
        const double cpu0 = cpuSeconds();
        for (auto _ : state)
            process();
        state.counters["cpu_ms_per_reading"] = (cpuSeconds() - cpu0) * 1000.0 / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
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
        for (auto _ : state)
            append();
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
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_processor-XXXXXX")));
    g_dir = &dir;
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::Wall})
        reporter.pair("BM_ProcessRecord/min_time:3.000/real_time", "BM_AppendRowOnly/min_time:3.000/real_time",
                      "a reading processed against the same row appended alone", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
