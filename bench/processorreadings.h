#pragma once
// The readings the processor benchmarks share: 64 display entries (44 device parameters and 20
// formulas over them), every one graph-visible in slots whose windows are not loaded, recorded
// to a new data file in g_dir; one record a second of clock time from a fixed start, its fields
// worked out from the record's number.

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QTemporaryDir>

namespace ProcessorReadings {

inline QTemporaryDir *g_dir = nullptr;
inline int g_fileNumber = 0;
inline constexpr int kFormulas = 20;
inline constexpr double kSecond = 1.0 / 86400.0;
inline constexpr float kGain = 1.5f, kOffset = 0.25f;
inline constexpr int kSmoothing = 3;

inline double startTime() { return vb::DateSerial(2024, 3, 5); }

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

// 64 device parameters and 20 formulas over them, every entry graph-visible in slots whose
// windows are not loaded; a new data file open for recording; the clock at a fixed start.
inline QString startRecording()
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
inline double field(int n, int j) { return (n * 7 + j * 13) % 1000 + 0.5; }

inline QString recordAt(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number(field(n, j), 'f', 1);
    return r + QStringLiteral("\r\n");
}

} // namespace ProcessorReadings
