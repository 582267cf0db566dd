// WITS Level 0 records per second: each record's bytes read by the record reader, its items
// mapped to the device parameters and the reading processed (scaling, smoothing, formulas,
// alarms, recording) beside a record of the formatted protocol carrying the same values through
// the same processor, in the same run. 44 device parameters and 20 formula parameters, recording
// to a data file, no graph window loaded (as bench_processor). Before anything is timed each
// benchmark checks that its first rows reach the data file with the values the gain, offset and
// smoothing give.
//   bench_wits --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "checked.h"
#include "recordedrows.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "acquisition/witsrecords.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/wits.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

// Device parameter j takes item 08jj (record 8, any typed code).
int itemOf(int j) { return 800 + j; }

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
        gWitsItem[i] = i <= gNumberOfParameters ? Wits::CodeText(itemOf(i)) : QString();
    }
    for (int k = 1; k <= kFormulas; ++k) {
        gFormulae[k] = QStringLiteral("({parameter %1}+{parameter %2})*0.5+avg({parameter %3})").arg(k).arg(k + 1).arg(k + 2);
        gFormulaParameters[k].resetStatistics();
    }
    gWitsNullValue = QStringLiteral("-999.25");
    gWitsHoldSeconds = 10;
    General::GroupGraphParameters(gDisplayParameterCount);
    Clock::setNow(startTime());
    gLastRecordTime = Clock::Now() - kSecond;
    gNextScrollTime = Clock::Now();
    Acquisition::Guard().mFirstReading = false;
    const QString path = g_dir->filePath(QStringLiteral("wits%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::OpenLogTable();
    return path;
}

double field(int n, int j) { return (n * 7 + j * 13) % 1000 + 0.5; }

float smoothed(int n, int j)
{
    const auto scaled = [j](int k) { return k < 1 ? 0.0 : double(float(field(k, j) * double(kGain) + double(kOffset))); };
    return float((scaled(n - 2) + scaled(n - 1) + scaled(n)) / kSmoothing);
}

std::string recordedFault(const QString &path, int rows)
{
    const auto second = [](int n) {
        const double t = startTime() + (n - 1) * kSecond;
        const QString stored = dbase::StoredDate(t) + u' ' + dbase::StoredTime(t);
        return std::pair(stored, stored);
    };
    return RecordedRowsFault(path, rows, gNumberOfParameters, second, [](int n, int j) { return double(smoothed(n, j)); },
                             [](int) { return true; });
}

// Record n as a sender writes it: date and time items, then each parameter's item, CR LF.
QByteArray witsRecord(int n)
{
    QByteArray r = "&&\r\n0105240305\r\n0106" + vb::FormatDate(Clock::Now(), QStringLiteral("hhnnss")).toLatin1() + "\r\n";
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += Wits::CodeText(itemOf(j)).toLatin1() + QByteArray::number(field(n, j), 'f', 1) + "\r\n";
    return r + "!!\r\n";
}

QString formattedRecord(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number(field(n, j), 'f', 1);
    return r + QStringLiteral("\r\n");
}

void BM_WitsRecord(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::WitsLevel0);
    QuietHost host;
    Wits::RecordReader reader;
    Wits::ReadingMaker maker;
    maker.configureFromSettings();
    int n = 0;
    const auto take = [&](const Wits::Record &record) {
        const double now = Clock::Now();
        QString text = Wits::ProcessorRecord(maker.take(record, now, reader.counts()), now);
        Acquisition::ProcessDataComRecord(text, host);
    };
    const auto process = [&] {
        reader.feed(witsRecord(++n), take);
        Clock::advanceMs(1000);
    };
    for (int k = 0; k < 5; ++k)
        process();
    const bool clean = reader.counts().records == 5 && reader.counts().faultTotal() == 0;
    if (checked::Require(state, clean, "the records were not all read without a fault") &&
        checked::Require(state, recordedFault(path, n))) {
        for (auto _ : state)
            process();
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_WitsRecord)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_FormattedRecord(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::Formatted);
    QuietHost host;
    int n = 0;
    const auto process = [&] {
        QString r = formattedRecord(++n);
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    };
    for (int k = 0; k < 5; ++k)
        process();
    if (checked::Require(state, recordedFault(path, n))) {
        for (auto _ : state)
            process();
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_FormattedRecord)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_wits-XXXXXX")));
    g_dir = &dir;
    SameRunReporter reporter;
    reporter.pair("BM_WitsRecord/min_time:2.000", "BM_FormattedRecord/min_time:2.000",
                  "a WITS record read, mapped and processed against a formatted record processed");
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
