// The well profile calculation: the grid and its merge with the stations, positions, radius and
// dog leg, and the surveys it refuses.

#include "platform/vb.h"
#include "survey/ctcalc.h"
#include "survey/frontend.h"
#include "testsupport.h"

#include <cmath>
#include <limits>

using namespace testing_kora;

namespace {

constexpr double kTol = 1e-4;
constexpr double kPi = Frontend::kPi;
// Stations are given in degrees but the results hold radians, so angles are converted before they
// are compared.
double Deg(double rad) { return rad * 180 / kPi; }
double Rad(double deg) { return deg * kPi / 180; }
// Used as station input that must be refused, unlike the NAN defaults of Expect, which mark values
// not compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Station {
    double depth, inc, azi;
};

// Replaces the whole survey. The station arrays are sized for the new count before they are
// filled, and they count from 1, so the first station in the list lands at index 1.
void SetStations(std::initializer_list<Station> stations)
{
    gStationCount = std::int32_t(stations.size());
    Frontend::ResizeStationArrays(gStationCount);
    int i = 1;
    for (const Station &s : stations) {
        gStationDepth[i] = s.depth;
        gStationInc[i] = s.inc;
        gStationAzi[i] = s.azi;
        ++i;
    }
}

std::vector<double> Depths()
{
    // Only points up to gResultCount belong to the profile, counted from 1 like the stations.
    std::vector<double> d;
    for (int j = 1; j <= gResultCount; ++j)
        d.push_back(gResDepth[j]);
    return d;
}

class CalculationTest : public KoraTest {};

TEST_F(CalculationTest, GridMergedWithStations)
{
    struct Case {
        const char *name;
        std::int32_t interval;
        std::initializer_list<Station> stations;
        std::vector<double> depths;
    };
    // At interval 100, stations at 0, 150 and 300 meet the grid 0, 100, 200, 300 and give five
    // points. A station on a grid depth shares its point, but two stations at the same depth keep
    // one point each.
    const Case cases[] = {
        {"station between grid depths", 100, {{0, 0, 0}, {150, 5, 0}, {300, 10, 0}}, {0, 100, 150, 200, 300}},
        {"stations on the grid", 100,
         {{0, 0, 0}, {100, 1, 0}, {200, 2, 0}, {300, 3, 0}, {400, 4, 0}, {500, 5, 0}, {600, 6, 0}, {700, 7, 0},
          {800, 8, 0}, {900, 9, 0}, {1000, 10, 0}},
         {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {"TD off the grid", 100, {{0, 0, 0}, {250, 5, 0}}, {0, 100, 200, 250}},
        {"two stations between grid depths", 100, {{0, 0, 0}, {30, 1, 0}, {60, 2, 0}, {120, 3, 0}},
         {0, 30, 60, 100, 120}},
        {"interval 0 takes 100", 0, {{0, 0, 0}, {200, 4, 0}}, {0, 100, 200}},
        {"a station repeated at a grid depth", 100, {{0, 0, 0}, {100, 1, 0}, {100, 2, 0}, {200, 3, 0}},
         {0, 100, 100, 200}},
        {"station 2 at the surface", 100, {{0, 0, 0}, {0, 1, 0}, {100, 2, 0}}, {0, 0, 100}},
        {"one station at the surface", 100, {{0, 3, 40}}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CTCALC::gCalcInterval = c.interval;
        SetStations(c.stations);
        CTCALC::CalculateWellProfile();
        EXPECT_EQ(Depths(), c.depths);
        // The arrays must end exactly at the last point, with no spare entries behind it.
        EXPECT_EQ(gResDepth.UBound(), gResultCount);
    }
    EXPECT_EQ(CTCALC::gCalcInterval, 100); // stored back
}

TEST_F(CalculationTest, SingleStationAndEmptySurvey)
{
    SetStations({{0, 3, 40}});
    CTCALC::CalculateWellProfile();
    ASSERT_EQ(gResultCount, 1);
    EXPECT_NEAR(Deg(gResInc[1]), 3, 1e-9);
    EXPECT_NEAR(Deg(gResAzi[1]), 40, 1e-9);
    EXPECT_EQ(gResTVD[1], 0);

    // Only the count is cleared: the station of 3 and 40 degrees still lies in the arrays, so an
    // inclination of 0 shows it was not used. The false count of 7 shows that the calculation sets
    // the count itself.
    gStationCount = 0;
    gResultCount = 7;
    CTCALC::CalculateWellProfile();
    ASSERT_EQ(gResultCount, 1);
    EXPECT_EQ(gResDepth[1], 0);
    EXPECT_EQ(gResInc[1], 0);
    EXPECT_EQ(gMaxTVD, 0);
}

// NaN: not looked at.
void ExpectNear(double actual, double expected, const char *what)
{
    if (!std::isnan(expected)) {
        EXPECT_NEAR(actual, expected, kTol) << what;
    }
}

// Values at a result point, by its depth.
struct Expect {
    double depth;
    // Members left out of a case's braces stay NaN and are skipped, so each case names only what
    // it is about.
    double tvd = NAN, north = NAN, east = NAN, radius = NAN, dogLeg = NAN, inc = NAN, azi = NAN;
};

TEST_F(CalculationTest, PositionsRadiusAndDogLeg)
{
    struct Case {
        const char *name;
        std::initializer_list<Station> stations;
        std::vector<Expect> points;
        // The deepest TVD reached on a curved segment; it stays 0 for a well that is straight all
        // the way.
        double maxTvd;
    };
    // Building from 0 to 30 degrees over 100 has radius 100 / 0.5236 = 190.9859 and TVD 190.9859 *
    // sin 30 = 95.4930, while north uses the mean inclination: 100 * sin 15 = 25.8819. Leaving the
    // vertical towards 90 gives east 100 * sin 10 = 17.3648 and north 0; a mean azimuth of 45
    // would split that between both.
    const Case cases[] = {
        {"vertical well",
         {{0, 0, 0}, {150, 0, 30}, {300, 0, 60}},
         {{100, 100, 0, 0, 0, 0}, {150, 150, 0, 0, 0, 0}, {300, 300, 0, 0, 0, 0}},
         0},
        // The segment 100 → 200 at 30° is straight: TVD 86.6025 and north 50 more, and no raise of
        // the deepest curved TVD.
        {"straight inclined segment",
         {{0, 0, 0}, {100, 30, 0}, {200, 30, 0}},
         {{100, 95.4930, 25.8819, 0, 190.9859}, {200, 95.4930 + 86.6025, 25.8819 + 50.0, 0, 0, 0}},
         95.4930},
        {"build at constant azimuth",
         {{0, 0, 0}, {300, 30, 0}},
         {{100, NAN, NAN, 0, 572.9578, 10.0, 10, 0},
          {200, NAN, NAN, 0, 572.9578, 10.0, 20, 0},
          {300, 286.4789, NAN, 0, 572.9578, 10.0, 30, 0}},
         286.4789},
        {"turn while building",
         {{0, 0, 0}, {100, 10, 0}, {200, 20, 90}},
         {{200, NAN, NAN, NAN, 567.6760, 22.2687}},
         NAN},
        {"turn across north counts the short way",
         {{0, 0, 0}, {100, 10, 350}, {200, 20, 10}},
         {{200, NAN, NAN, NAN, 572.6935, 11.1198}},
         NAN},
        {"same turn with the azimuths on one side of north",
         {{0, 0, 0}, {100, 10, 10}, {200, 20, 350}},
         {{200, NAN, NAN, NAN, 572.6935, 11.1198}},
         NAN},
        {"turn at constant inclination",
         {{0, 0, 0}, {100, 20, 0}, {300, 20, 90}},
         {{200, NAN, NAN, NAN, 0, 15.0415, 20, 45}, {300, NAN, NAN, NAN, 0, 15.0415, 20, 90}},
         NAN},
        // Leaving the vertical: the segment points along the lower station's azimuth.
        {"leaving the vertical",
         {{0, 0, 0}, {100, 20, 90}},
         {{100, NAN, 0, 17.3648}},
         NAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CTCALC::gCalcInterval = 100;
        SetStations(c.stations);
        CTCALC::CalculateWellProfile();
        // The first point has no segment above it, so it has neither a radius nor a dog leg.
        EXPECT_EQ(gResRadius[1], 0);
        EXPECT_EQ(gResDogLeg[1], 0);
        for (const Expect &e : c.points) {
            int j = 1;
            // Exact comparison works because the depths are whole numbers that pass through
            // unchanged. A depth not found ends the loop past the count, and the assertion then
            // leaves the test before a wrong entry is read.
            while (j <= gResultCount && gResDepth[j] != e.depth)
                ++j;
            ASSERT_LE(j, gResultCount) << e.depth;
            SCOPED_TRACE(e.depth);
            ExpectNear(gResTVD[j], e.tvd, "tvd");
            ExpectNear(gResNorth[j], e.north, "north");
            ExpectNear(gResEast[j], e.east, "east");
            ExpectNear(gResRadius[j], e.radius, "radius");
            ExpectNear(gResDogLeg[j], e.dogLeg, "dog leg");
            ExpectNear(Deg(gResInc[j]), e.inc, "inclination");
            ExpectNear(Deg(gResAzi[j]), e.azi, "azimuth");
        }
        ExpectNear(gMaxTVD, c.maxTvd, "max TVD");
    }
}

TEST_F(CalculationTest, MeanAndChangeOfAzimuth)
{
    EXPECT_NEAR(CTCALC::AverageAzimuth(Rad(80), Rad(100)), Rad(90), 1e-5);
    const double north = CTCALC::AverageAzimuth(Rad(350), Rad(10));
    // North may come out as 0 or as a hair under a full turn through rounding, so both ends of the
    // range are accepted.
    EXPECT_TRUE(north < 1e-9 || north > 2 * kPi - 1e-9) << north;
    EXPECT_NEAR(CTCALC::AverageAzimuth(Rad(10), Rad(350)), CTCALC::AverageAzimuth(Rad(350), Rad(10)), 1e-12);
    EXPECT_NEAR(Deg(CTCALC::AverageAzimuth(Rad(170), Rad(230))), 200, 1e-9);
    // The change runs from the first azimuth to the second by the shorter way: 10 - 350 = -340,
    // and a full turn more gives 20. Swapping the two turns the sign, and an exact half turn from
    // 0 to 180 counts as positive.
    EXPECT_NEAR(Deg(CTCALC::AzimuthChange(Rad(350), Rad(10))), 20, 1e-9);
    EXPECT_NEAR(Deg(CTCALC::AzimuthChange(Rad(10), Rad(350))), -20, 1e-9);
    EXPECT_NEAR(Deg(CTCALC::AzimuthChange(Rad(0), Rad(180))), 180, 1e-9);
}

TEST_F(CalculationTest, VectorInterpolationOfAzimuth)
{
    // Halfway along the chord between the two directions, through north where it is shorter.
    struct Case {
        double a1, a2, want;
    };
    for (const Case c : {Case{0, 90, 45}, Case{60, 120, 90}, Case{300, 60, 0}, Case{350, 10, 0}, Case{100, 20, 60}}) {
        SCOPED_TRACE(c.a1);
        // Equal inclinations make the horizontal parts of both directions equally long, so the
        // middle of the chord, at depth 50 of 100, lies exactly between the two azimuths.
        SetStations({{0, 10, c.a1}, {100, 10, c.a2}});
        Frontend::ResizeResultArrays(1);
        // The depth must be in the result point before the call, which works out the rest of point
        // 1 from stations 1 and 2.
        gResDepth[1] = 50;
        CTCALC::InterpolateStation(2, 1);
        const double got = Deg(gResAzi[1]);
        EXPECT_GE(got, 0);
        EXPECT_LT(got, 360);
        // The remainder measures to the nearest full turn, so 359.9999999999 against a wanted 0
        // differs by a tiny amount and not by 360.
        EXPECT_NEAR(std::remainder(got - c.want, 360.0), 0, 1e-9);
    }
}

TEST_F(CalculationTest, SurveysItRefuses)
{
    struct Case {
        const char *name;
        std::initializer_list<Station> stations;
    };
    // Values that are not numbers need cases of their own: every ordering comparison with NaN is
    // false, so a check for falling depths alone would let them through.
    const Case cases[] = {
        {"falling depth", {{0, 0, 0}, {200, 5, 0}, {150, 6, 0}, {300, 7, 0}}},
        {"one station below the surface", {{500, 5, 0}}},
        {"last station above the surface", {{-50, 0, 0}, {-20, 0, 0}}},
        {"a depth that is not a number", {{0, 0, 0}, {kNaN, 5, 0}, {300, 7, 0}}},
        {"an infinite depth", {{0, 0, 0}, {100, 5, 0}, {kInf, 7, 0}}},
        {"an inclination that is not a number", {{0, 0, 0}, {100, kNaN, 0}, {200, 7, 0}}},
        {"an infinite azimuth", {{0, 0, 0}, {100, 5, -kInf}, {200, 7, 0}}},
        {"the surface station not a number", {{0, kNaN, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetStations(c.stations);
        EXPECT_THROW(CTCALC::CalculateWellProfile(), vb::VbError);
        // A refusal must leave a single result point and arrays of that size, so no points of a
        // half-built profile remain for a reader of the results.
        EXPECT_EQ(gResultCount, 1);
        EXPECT_EQ(gResDepth.UBound(), 1);
    }
    // A grid beyond the limit is refused before anything is sized.
    CTCALC::gCalcInterval = 1;
    // At interval 1 this depth needs about twice as many grid points as the limit allows, though
    // there are only two stations.
    SetStations({{0, 0, 0}, {double(CTCALC::kMaxResultPoints) * 2, 10, 0}});
    EXPECT_THROW(CTCALC::CalculateWellProfile(), vb::VbError);
    EXPECT_EQ(gResultCount, 1);
}

} // namespace
