// The reading processor's speed: records per second with 64 parameters (44 device parameters and
// 20 formula parameters, the display table's limit) recording to a data file, without painting (no graph window is loaded), beside the
// same rows appended by the data file alone; the CPU time per reading; and a simulated day of
// 86,400 readings with the peak memory before and after.
//   bench_processor [--benchmark_...]   (files go to a temp folder on the disk of the current folder)

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;
constexpr int kFormulas = 20;
constexpr double kSecond = 1.0 / 86400.0;

// The main window as the processor sees it while recording, with nothing to show.
class QuietHost final : public Acquisition::ReadingHost {
public:
    bool SaveData() const override { return true; }
    void SetSaveData(bool) override {}
    int RecordToDBPicture() const override { return Acquisition::kRecordingOnPicture; }
    void SetRecordToDBPicture(int) override {}
    void ShowAlarmIndicators(bool) override {}
    void Beep() override {}
    void SetStatusPanel(int, const QString &) override {}
    void SetSummaryReportEnabled(bool) override {}
    void RecordCommand() override {}
};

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
        p.Gain = 1.5;
        p.Offset = 0.25;
        p.FormIndex = std::int16_t(1 + (i - 1) / 4);
        p.GraphVisible = true;
        p.loweralarm = QStringLiteral("None");
        p.upperalarm = QStringLiteral("990");
        gParameters[i] = p;
        gDisplayParameters[i] = p;
        gSmoothValue[i] = 3;
    }
    for (int k = 1; k <= kFormulas; ++k) {
        gFormulae[k] = QStringLiteral("({parameter %1}+{parameter %2})*0.5+avg({parameter %3})")
                           .arg(k)
                           .arg(k + 1)
                           .arg(k + 2);
        gFormulaParameters[k].resetStatistics();
    }
    General::GroupGraphParameters(gDisplayParameterCount);
    Clock::setNow(vb::DateSerial(2024, 3, 5));
    gLastRecordTime = Clock::Now() - kSecond;
    gNextScrollTime = Clock::Now();
    Acquisition::Guard().mFirstReading = false;
    const QString path = g_dir->filePath(QStringLiteral("bench%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::OpenLogTable();
    return path;
}

QString recordAt(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number((n * 7 + j * 13) % 1000) + QStringLiteral(".5");
    return r + QStringLiteral("\r\n");
}

// One record a second through the processor: every one is taken and recorded.
void BM_ProcessRecord(benchmark::State &state)
{
    startRecording();
    QuietHost host;
    int n = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        QString r = recordAt(++n);
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    }
    state.counters["cpu_ms_per_reading"] = (cpuSeconds() - cpu0) * 1000.0 / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    dbase::CloseLogTable();
}
BENCHMARK(BM_ProcessRecord)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The same rows appended by the data file alone, with the event loop turning as often as the
// processor turns it (the settings store writes its files out from there): the processor's own
// share is the difference.
void BM_AppendRowOnly(benchmark::State &state)
{
    startRecording();
    for (int i = 1; i <= gNumberOfParameters; ++i)
        gValues[i] = float(i) * 1.25f;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        dbase::AppendLogRow();
        QCoreApplication::processEvents();
        Clock::advanceMs(1000);
    }
    state.SetItemsProcessed(state.iterations());
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendRowOnly)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// A day at one reading a second, fed as fast as it is processed.
void BM_SimulatedDay(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        startRecording();
        QuietHost host;
        const long peakBefore = peakKb();
        state.ResumeTiming();
        for (int n = 1; n <= 86400; ++n) {
            QString r = recordAt(n);
            Acquisition::ProcessDataComRecord(r, host);
            Clock::advanceMs(1000);
        }
        state.PauseTiming();
        state.counters["peak_kB_start"] = double(peakBefore);
        state.counters["peak_kB_end"] = double(peakKb());
        dbase::CloseLogTable();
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dbase::resetGlobals();
    return 0;
}
