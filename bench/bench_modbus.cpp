// A PLC's reading over Modbus beside a reading of the formatted protocol, in the same run, with the
// reading processor's load of bench_processor (44 device parameters, 20 formulas, recording to a
// data file, no graph window loaded). The Modbus reading is the reply of one request (the 44
// parameters as 32-bit floats in contiguous holding registers, low word first) decoded into a
// reading, made into its record and processed; the formatted one is its record processed. Before
// timing, each checks that its first rows reach the data file with the values the gain, offset
// and smoothing give.
//   bench_modbus --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "checked.h"
#include "recordedrows.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/modbusread.h"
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
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <bit>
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

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// 64 device parameters and 20 formulas over them, every entry graph-visible in slots whose
// windows are not loaded; a new data file open for recording; the clock at a fixed start.
QString startRecording(const QString &protocol)
{
    General::resetGlobals();
    dbase::resetGlobals();
    Acquisition::resetGlobals();
    gProtocol = protocol;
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

// The reply words of record n: each parameter's field as a float, low word first.
std::vector<quint16> replyAt(int n)
{
    std::vector<quint16> words;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const quint32 bits = std::bit_cast<quint32>(float(field(n, j)));
        words.push_back(quint16(bits & 0xFFFF));
        words.push_back(quint16(bits >> 16));
    }
    return words;
}

void runChecked(benchmark::State &state, const QString &path, const std::function<void()> &reading)
{
    for (int k = 0; k < 5; ++k)
        reading();
    if (checked::Require(state, recordedFault(path, 5, smoothed))) {
        const double cpu0 = cpuSeconds();
        for (auto _ : state)
            reading();
        state.counters["cpu_ms_per_reading"] = (cpuSeconds() - cpu0) * 1000.0 / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}

void BM_FormattedReading(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::Formatted);
    QuietHost host;
    int n = 0;
    runChecked(state, path, [&] {
        QString r = recordAt(++n);
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    });
}
BENCHMARK(BM_FormattedReading)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_ModbusReading(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::ModbusTcp);
    std::vector<Modbus::Register> asked;
    std::vector<int> parameterOf;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const QString text = QStringLiteral("HR %1 float32 BA").arg(2 * (j - 1));
        gParameters[j].CommandString = text;
        asked.push_back(*Modbus::ParseRegister(text));
        parameterOf.push_back(j - 1);
    }
    const std::vector<Modbus::Request> requests = Modbus::PlanRequests(asked);
    if (!checked::Require(state, requests.size() == 1, "the registers were not read in one request"))
        return;
    QuietHost host;
    int n = 0;
    runChecked(state, path, [&] {
        const std::vector<quint16> words = replyAt(++n);
        Modbus::Reading reading;
        reading.values.assign(asked.size(), std::nullopt);
        reading.faults.assign(asked.size(), QString());
        Modbus::TakeReply(reading, requests[0], asked, parameterOf, words);
        QString r = Modbus::ReadingRecord(reading, Clock::Now());
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    });
}
BENCHMARK(BM_ModbusReading)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_modbus-XXXXXX")));
    g_dir = &dir;
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::Wall})
        reporter.pair("BM_ModbusReading/min_time:3.000/real_time", "BM_FormattedReading/min_time:3.000/real_time",
                      "a Modbus reading against a reading of the formatted protocol", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
