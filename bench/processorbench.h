#pragma once
// What the recording benchmarks of the reading processor share: 44 device parameters and 20
// formulas over them (the display table's 64 entries), every entry graph-visible in slots whose
// windows are not loaded, recording to a new data file, the clock at a fixed start; the values
// record n carries, what the gain, offset and smoothing make of them, and the check of the rows
// that reached the file.

#include "quiethost.h"
#include "recordedrows.h"

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace ProcessorBench {

inline QTemporaryDir *g_dir = nullptr;
inline int g_fileNumber = 0;
inline constexpr int kFormulas = 20;
inline constexpr double kSecond = 1.0 / 86400.0;
inline constexpr float kGain = 1.5f, kOffset = 0.25f;
inline constexpr int kSmoothing = 3;

inline double startTime() { return vb::DateSerial(2024, 3, 5); }

// The clock at startTime(), the next reading due at once, and a new data file in g_dir open for
// recording; its path.
inline QString newDataFile()
{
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

// 64 device parameters and 20 formulas over them, every entry graph-visible in slots whose
// windows are not loaded; a new data file open for recording; the clock at a fixed start.
// `before` runs after the tables are set and before the graphs are grouped (a protocol's own
// settings).
inline QString startRecording(const QString &protocol = QStringLiteral("formatted and at regular intervals"),
                              const std::function<void()> &before = {})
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
    if (before)
        before();
    General::GroupGraphParameters(gDisplayParameterCount);
    return newDataFile();
}

// Device parameter j's field in record n (n from 1).
inline double field(int n, int j) { return (n * 7 + j * 13) % 1000 + 0.5; }

inline QString recordAt(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number(field(n, j), 'f', 1);
    return r + QStringLiteral("\r\n");
}

// What record n gives parameter j: the field times the gain plus the offset, as a Single, then
// the mean of the last three of those (zeros before the first record).
inline float smoothed(int n, int j)
{
    const auto scaled = [j](int k) { return k < 1 ? 0.0 : double(float(field(k, j) * double(kGain) + double(kOffset))); };
    return float((scaled(n - 2) + scaled(n - 1) + scaled(n)) / kSmoothing);
}

// The rows of the data file at `path` against what should be there: `rows` rows, row n at the
// second of record n (the clock starts at startTime() and moves a second a record) with
// `expected(n, j)` in the column of device parameter j, every row when `every`, else the first
// ten and the last. Empty when they are, else the first difference.
inline std::string recordedFault(const QString &path, int rows, const std::function<float(int n, int j)> &expected, bool every = true)
{
    const auto second = [](int n) {
        const double t = startTime() + (n - 1) * kSecond;
        const QString stored = dbase::StoredDate(t) + u' ' + dbase::StoredTime(t);
        return std::pair(stored, stored);
    };
    const auto looked = [rows, every](int n) { return every || n <= 10 || n == rows; };
    return RecordedRowsFault(path, rows, gNumberOfParameters, second, [&](int n, int j) { return double(expected(n, j)); }, looked);
}

// Formatted records through the processor one a second: a call sends record n + 1 (made by
// `Record`) and moves the clock on a second; n counts the records sent.
template <QString (*Record)(int) = recordAt>
struct Feeder {
    QuietHost host;
    int n = 0;
    void operator()()
    {
        QString r = Record(++n);
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    }
};

// What a reading benchmark's main makes first, in this order: a settings folder of its own (the
// user's settings stay out of it), the application, and a folder for its data files under the
// current folder, named after the benchmark, as g_dir.
struct BenchSetup {
    struct ConfigHome {
        QTemporaryDir dir;
        ConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    } config;
    QCoreApplication app;
    QTemporaryDir dir;
    BenchSetup(int &argc, char **argv, const char *name)
        : app(argc, argv), dir(QDir::current().filePath(QString::fromLatin1(name) + QStringLiteral("-XXXXXX")))
    {
        g_dir = &dir;
    }
    ~BenchSetup() { g_dir = nullptr; }
};

} // namespace ProcessorBench
