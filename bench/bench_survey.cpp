// The well survey: the profile calculation at 1k, 10k and 30k stations on grids of 1 and 100
// depth units; the live survey's five-second load-and-calculate of a 30k-row survey table; and
// the live survey's work per reading. Before anything is timed, each benchmark checks its result:
// the profile's points (as many as the grid and the stations make, each station's angles at its
// depth, the bottom where the hole's path puts it, and a circular arc where geometry puts it),
// the survey read back, a reading folded into the window or a station appended to the table.
//   bench_survey [--benchmark_...]   (files go to a temp folder on the disk of the current folder)

#include "samerun.h"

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
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;

constexpr double kPi = Frontend::kPi;
double rad(double degrees) { return degrees * kPi / 180; }

// Stations 10 depth units apart, building and turning slowly.
double stationInc(std::int32_t i) { return 45 + 40 * std::sin(i / 500.0); }
double stationAzi(std::int32_t i) { return std::fmod(i * 0.37, 360.0); }
void MakeStations(std::int32_t n)
{
    gStationCount = n;
    Frontend::ResizeStationArrays(n);
    for (std::int32_t i = 1; i <= n; ++i) {
        gStationDepth[i] = 10.0 * (i - 1);
        gStationInc[i] = stationInc(i);
        gStationAzi[i] = stationAzi(i);
    }
}

// Where the bottom of the hole lies from the second station, found apart from the calculation:
// the path's direction taken between two stations as the straight mix of theirs, its steps added
// up in tenths of a depth unit. East, north and TVD. (From the second station: the profile's
// surface point is vertical whatever the first station says.)
std::array<double, 3> pathBottom()
{
    std::array<double, 3> at{};
    for (std::int32_t i = 3; i <= gStationCount; ++i) {
        const double md = gStationDepth[i] - gStationDepth[i - 1];
        const int steps = std::max(1, int(md * 10));
        double turn = gStationAzi[i] - gStationAzi[i - 1];
        turn -= 360 * std::round(turn / 360);
        for (int k = 0; k < steps; ++k) {
            const double r = (k + 0.5) / steps;
            const double inc = rad(gStationInc[i - 1] + r * (gStationInc[i] - gStationInc[i - 1]));
            const double azi = rad(gStationAzi[i - 1] + r * turn);
            at[0] += std::sin(inc) * std::sin(azi) * md / steps;
            at[1] += std::sin(inc) * std::cos(azi) * md / steps;
            at[2] += std::cos(inc) * md / steps;
        }
    }
    return at;
}

// The profile of the stations against what they make at `interval`: one point at each grid depth
// (0, interval, ... and the bottom) and at each station between them, a station's angles at its
// depth (but the surface's), and the bottom where pathBottom() puts it from the second station
// (within a ten-thousandth of the hole's length). Empty when so, else the first difference.
std::string profileFault(std::int32_t interval)
{
    const std::int32_t n = gStationCount;
    const double td = gStationDepth[n];
    std::set<double> depths;
    for (double d = 0; d < td; d += interval)
        depths.insert(d);
    for (std::int32_t i = 1; i <= n; ++i)
        depths.insert(gStationDepth[i]);
    if (gResultCount != std::int32_t(depths.size()))
        return std::to_string(gResultCount) + " points, not " + std::to_string(depths.size());
    std::int32_t j = 1, second = 0;
    for (std::int32_t i = 2; i <= n; ++i) {
        while (j < gResultCount && gResDepth[j] < gStationDepth[i])
            ++j;
        if (gResDepth[j] != gStationDepth[i] || std::fabs(gResInc[j] - rad(gStationInc[i])) > 1e-12 ||
            std::fabs(gResAzi[j] - rad(gStationAzi[i])) > 1e-12)
            return "station " + std::to_string(i) + " at " + std::to_string(gStationDepth[i]) + " is not a point with its angles";
        if (i == 2)
            second = j;
    }
    const std::array<double, 3> want = pathBottom();
    const std::int32_t b = gResultCount;
    const std::array<double, 3> got = {gResEast[b] - gResEast[second], gResNorth[b] - gResNorth[second], gResTVD[b] - gResTVD[second]};
    for (int c = 0; c < 3; ++c)
        if (std::fabs(got[std::size_t(c)] - want[std::size_t(c)]) > 1e-4 * td)
            return std::string("the bottom's ") + "ENT"[c] + " is " + std::to_string(got[std::size_t(c)]) + ", the path puts it at " +
                   std::to_string(want[std::size_t(c)]);
    return {};
}

// A known survey: building at a constant 3 degrees per 100 units towards North-East from the
// surface to 60 degrees, whose path is a circular arc of radius 100 × 180 / (3π). Its bottom
// lies at TVD R sin 60° and R (1 - cos 60°) away, half of it north and half east (as squares).
std::string knownArcFault()
{
    Survey::resetGlobals();
    gStationCount = 21;
    Frontend::ResizeStationArrays(21);
    for (std::int32_t i = 1; i <= 21; ++i) {
        gStationDepth[i] = 100.0 * (i - 1);
        gStationInc[i] = 3.0 * (i - 1);
        gStationAzi[i] = 45;
    }
    CTCALC::gCalcInterval = 100;
    CTCALC::CalculateWellProfile();
    const double r = 100 * 180 / (3 * kPi), away = r * (1 - std::cos(rad(60)));
    const double tvd = r * std::sin(rad(60)), side = away / std::sqrt(2.0);
    const int last = gResultCount;
    if (last != 21 || std::fabs(gResTVD[last] - tvd) > 0.1 || std::fabs(gResNorth[last] - side) > 0.5 ||
        std::fabs(gResEast[last] - side) > 0.5 || std::fabs(gResRadius[last] - r) > 0.01)
        return "the arc's bottom is at TVD " + std::to_string(gResTVD[last]) + ", N " + std::to_string(gResNorth[last]) + ", E " +
               std::to_string(gResEast[last]) + " on radius " + std::to_string(gResRadius[last]) + "; geometry puts it at " +
               std::to_string(tvd) + ", " + std::to_string(side) + ", " + std::to_string(side) + " on " + std::to_string(r);
    return {};
}

void BM_CalculateWellProfile(benchmark::State &state)
{
    if (!checked::Require(state, knownArcFault()))
        return;
    Survey::resetGlobals();
    MakeStations(std::int32_t(state.range(0)));
    CTCALC::gCalcInterval = std::int32_t(state.range(1));
    CTCALC::CalculateWellProfile();
    if (!checked::Require(state, profileFault(std::int32_t(state.range(1)))))
        return;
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
            insert.bindAll({QStringLiteral("2024-03-05"), QStringLiteral("10:00:00"), 10.0 * k, stationInc(k), stationAzi(k)});
            insert.execute();
        }
        tr.commit();
    }
    CTCALC::gCalcInterval = std::int32_t(state.range(0));
    // Checked before anything is timed: the surface and the 30,000 stations read back in depth
    // order, and their profile.
    CTCALC::LoadLiveSurvey();
    bool stations = gStationCount == 30001 && gStationDepth[1] == 0;
    for (std::int32_t k = 1; k <= 30000 && stations; ++k)
        stations = gStationDepth[k + 1] == 10.0 * k && gStationInc[k + 1] == stationInc(k) && gStationAzi[k + 1] == stationAzi(k);
    if (!checked::Require(state, stations, "the survey read back is not the 30,000 stations in depth order") ||
        !checked::Require(state, profileFault(std::int32_t(state.range(0))))) {
        dbase::resetGlobals();
        return;
    }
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
    // Checked before anything is timed: the reading folded into the window, or a station of its
    // values appended to the table.
    {
        auto &con = *dbase::State().m_MainCon;
        const auto stations = [&con] { return con.scalar(QStringLiteral("SELECT count(*) FROM surveyData")).toInt(); };
        const int before = stations(), folded = CTCALC::gLiveMeanCount;
        CTCALC::RecordLiveStation();
        const bool done =
            storing ? stations() == before + 1 &&
                          con.scalar(QStringLiteral("SELECT Depth || ' ' || Inclination || ' ' || Azimuth FROM surveyData ORDER BY ID "
                                                    "DESC LIMIT 1"))
                                  .toString() == QStringLiteral("1000.0 30.0 120.0")
                    : stations() == before && CTCALC::gLiveMeanCount == folded + 1 && CTCALC::gLiveMeanDepth == 1000;
        const char *missing = storing ? "no station of the reading was appended" : "the reading was not folded into the window";
        if (!checked::Require(state, done, missing)) {
            dbase::resetGlobals();
            return;
        }
    }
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
    SameRunReporter reporter;
    reporter.compareWithoutAvx512(argc, argv);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
