// The well survey: the profile calculation at 1k, 10k and 30k stations on grids of 1 and 100
// depth units; the live survey's five-second load-and-calculate of a 30k-row survey table; and
// the live survey's work per reading.
//   bench_survey [--benchmark_...]   (files go to a temp folder on the disk of the current folder)

#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "settings/general.h"
#include "survey/ctcalc.h"
#include "survey/frontend.h"
#include "survey/liverecording.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;

// Stations 10 depth units apart, building and turning slowly.
void MakeStations(std::int32_t n)
{
    gStationCount = n;
    Frontend::ResizeStationArrays(n);
    for (std::int32_t i = 1; i <= n; ++i) {
        gStationDepth[i] = 10.0 * (i - 1);
        gStationInc[i] = 45 + 40 * std::sin(i / 500.0);
        gStationAzi[i] = std::fmod(i * 0.37, 360.0);
    }
}

void BM_CalculateWellProfile(benchmark::State &state)
{
    Survey::resetGlobals();
    MakeStations(std::int32_t(state.range(0)));
    for (auto _ : state) {
        CTCALC::gCalcInterval = std::int32_t(state.range(1));
        CTCALC::CalculateWellProfile();
    }
    state.counters["points"] = gResultCount;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalculateWellProfile)
    ->ArgsProduct({{1000, 10000, 30000}, {1, 100}})
    ->ArgNames({"stations", "interval"})
    ->Unit(benchmark::kMillisecond);

// A data file being recorded with the survey's fields, and its surveyData table made.
void StartRecording()
{
    General::resetGlobals();
    dbase::resetGlobals();
    Survey::resetGlobals();
    const char *names[] = {"Speed", "Depth", "Inclination", "Azimuth", "RPM"};
    gNumberOfParameters = 5;
    for (int j = 1; j <= 5; ++j)
        gDisplayParameters[j].name = QString::fromLatin1(names[j - 1]);
    const QString path = g_dir->filePath(QStringLiteral("survey%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    dbase::OpenDataFile(path);
    dbase::OpenLogTable();
    const char *fields[] = {"", "Speed", "Date", "Time", "Depth", "Inclination", "Azimuth", "RPM"};
    for (int k = 1; k <= 7; ++k)
        gSurveyField[k].name = QString::fromLatin1(fields[k]);
    CTCALC::CreateSurveyTable();
}

// Timer6's tick: 30,000 stations read back in depth order and the profile recalculated.
void BM_LoadSurveyAndCalculate(benchmark::State &state)
{
    StartRecording();
    auto &con = *dbase::State().m_MainCon;
    {
        db::Transaction tr(con);
        db::Statement insert = con.prepare(QStringLiteral(
            "INSERT INTO surveyData (Date, Time, Depth, Inclination, Azimuth, DogLeg, RPM) VALUES (?, ?, ?, ?, ?, 0, 90)"));
        for (int k = 1; k <= 30000; ++k) {
            insert.bindAll({QStringLiteral("2024-03-05"), QStringLiteral("10:00:00"), 10.0 * k,
                            45 + 40 * std::sin(k / 500.0), std::fmod(k * 0.37, 360.0)});
            insert.execute();
        }
        tr.commit();
    }
    CTCALC::gCalcInterval = std::int32_t(state.range(0));
    for (auto _ : state)
        CTCALC::LoadLiveSurvey();
    state.counters["stations"] = gStationCount;
    state.counters["points"] = gResultCount;
    dbase::resetGlobals();
}
BENCHMARK(BM_LoadSurveyAndCalculate)->Arg(100)->Arg(10)->ArgName("interval")->Unit(benchmark::kMillisecond);

// One reading handed to the live survey. Arg 0: the reading is folded into the open window (the
// usual case); arg 1: every reading closes a window and appends a station.
void BM_RecordLiveSurveyStation(benchmark::State &state)
{
    StartRecording();
    gSpeedFilter = SpeedAll;
    const bool storing = state.range(0) == 1;
    CTCALC::gCalcInterval = storing ? 0 : 30000;
    gValues[1] = 1;
    gValues[2] = 1000;
    gValues[3] = 30;
    gValues[4] = 120;
    gValues[5] = 90;
    dbase::AppendLogRow();
    double depth = 1000;
    for (auto _ : state) {
        if (storing) {
            // A new row each time, so the depth moves; its append is not timed.
            state.PauseTiming();
            depth += 1;
            gValues[2] = float(depth);
            dbase::AppendLogRow();
            state.ResumeTiming();
        }
        CTCALC::RecordLiveStation();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(storing ? "a station each reading" : "folded into the window");
    dbase::resetGlobals();
}
BENCHMARK(BM_RecordLiveSurveyStation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_survey-XXXXXX")));
    g_dir = &dir;
    Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dbase::resetGlobals();
    return 0;
}
