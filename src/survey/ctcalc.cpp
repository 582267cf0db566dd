#include "ctcalc.h"

#include "frontend.h"
#include "platform/vb.h"
#include "platform/vectorstate.h"
#include "settings/translation.h"

#include <algorithm>
#include <cmath>

namespace CTCALC {

namespace {

constexpr double kPi = Frontend::kPi;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kLargestRadius = 1e12;
constexpr std::int32_t kDefaultInterval = 100;

double Rad(double degrees) { return degrees * kPi / 180; }

// The one surface point an empty or refused survey leaves.
void SurfaceOnly()
{
    Frontend::ResizeResultArrays(1);
    for (auto *a : {&gResDepth, &gResTVD, &gResNorth, &gResEast, &gResInc, &gResAzi, &gResRadius, &gResDogLeg,
                    &gResCasingSize})
        (*a)[1] = 0;
    gResultCount = 1;
    gMaxTVD = 0;
}

[[noreturn]] void Refuse(int number, const QString &text)
{
    SurfaceOnly();
    vb::Raise(vb::ErrInvalidCall, getmsg(text, number));
}

// Checks the stations and returns the number of grid points 0, h, 2h, ... below TD, and TD.
std::int64_t GridCount(std::int32_t n, std::int32_t h)
{
    // NaN compares neither above nor below: it would pass the order test and poison every point.
    for (std::int32_t i = 1; i <= n; ++i) {
        if (!std::isfinite(gStationDepth[i]) || !std::isfinite(gStationInc[i]) || !std::isfinite(gStationAzi[i]))
            Refuse(22401, QStringLiteral("Station %1 holds a value that is not a number.")
                              .replace(QStringLiteral("%1"), QString::number(i)));
    }
    if (n == 1 && gStationDepth[1] != 0)
        Refuse(22001, QStringLiteral("A survey of one station must have it at depth 0."));
    for (std::int32_t i = 2; i <= n; ++i) {
        if (gStationDepth[i] < gStationDepth[i - 1])
            Refuse(22000, QStringLiteral("Station %1 lies above the station before it: stations must follow in "
                                         "order of depth.")
                              .replace(QStringLiteral("%1"), QString::number(i)));
    }
    const double td = gStationDepth[n];
    if (td < 0)
        Refuse(22002, QStringLiteral("The last station lies above the surface."));
    const double multiples = std::floor(td / h);
    if (multiples * h > double(INT32_MAX) || multiples + 2 > double(kMaxResultPoints) + n) {
        SurfaceOnly();
        vb::Raise(vb::ErrOverflow);
    }
    const auto k = std::int64_t(multiples) + 1;
    return double(h) * double(k - 1) < td ? k + 1 : k;
}

} // namespace

void CopyStation(std::int32_t i, std::int32_t j)
{
    gResDepth[j] = gStationDepth[i];
    gResInc[j] = Rad(gStationInc[i]);
    gResAzi[j] = Rad(gStationAzi[i]);
}

void InterpolateStation(std::int32_t i, std::int32_t j)
{
    const double d1 = gStationDepth[i - 1], d2 = gStationDepth[i];
    const double i1 = gStationInc[i - 1], i2 = gStationInc[i];
    const double a1 = gStationAzi[i - 1], a2 = gStationAzi[i];
    // Two stations at one depth bound no interval: the point takes the lower one.
    const double r = d2 == d1 ? 1.0 : (gResDepth[j] - d1) / (d2 - d1);
    gResInc[j] = Rad(i1 + r * (i2 - i1));
    double a;
    if (i1 == 0) {
        a = a2;
    } else if (std::abs(a2 - a1) > 1) {
        // Between two directions along the chord of their unit vectors.
        const double s = std::sin(Rad(a1)) + r * (std::sin(Rad(a2)) - std::sin(Rad(a1)));
        const double c = std::cos(Rad(a1)) + r * (std::cos(Rad(a2)) - std::cos(Rad(a1)));
        a = std::atan2(s, c) * 180 / kPi;
        if (a < 0)
            a += 360;
        if (a >= 360)
            a -= 360;
    } else {
        a = a1 + r * (a2 - a1);
    }
    gResAzi[j] = Rad(a);
}

double AverageAzimuth(double a1, double a2)
{
    if (std::abs(a2 - a1) > kPi) {
        if (a2 < kPi)
            a2 += kTwoPi;
        else
            a1 += kTwoPi;
    }
    a1 /= 2;
    a2 /= 2;
    const double s = std::sin(a1) * std::cos(a2) + std::cos(a1) * std::sin(a2);
    const double c = std::cos(a1) * std::cos(a2) - std::sin(a1) * std::sin(a2);
    double m = std::atan2(s, c);
    if (m < 0)
        m += kTwoPi;
    return m;
}

double AzimuthChange(double a1, double a2)
{
    double d = std::fmod(a2 - a1, kTwoPi);
    if (d > kPi)
        d -= kTwoPi;
    else if (d <= -kPi)
        d += kTwoPi;
    return d;
}

double DogLegSeverity(double i1, double a1, double i2, double a2, double md)
{
    if (md == 0)
        return 0;
    const double x = std::cos(i2 - i1) - std::sin(i1) * std::sin(i2) * (1 - std::cos(AzimuthChange(a1, a2)));
    const double beta = std::acos(std::clamp(x, -1.0, 1.0));
    return beta * 180 / kPi * 100 / std::abs(md);
}

void CalculateWellProfile()
{
    VectorState::clearUpperHalves(); // the profile is sin, cos and acos, AVX code in the maths library
    if (CTCALC::gCalcInterval < 1)
        CTCALC::gCalcInterval = kDefaultInterval;
    const std::int32_t h = CTCALC::gCalcInterval;
    const std::int32_t n = gStationCount;
    if (n <= 0) {
        SurfaceOnly();
        return;
    }
    const std::int64_t grid = GridCount(n, h);
    const double td = gStationDepth[n];

    // Points: the surface, then grid depths 1..grid-1 (the last one TD) merged with stations 2..n.
    // A station on a grid depth is one point; a station between grid depths is a point of its own.
    // Stations on TD after the first are not points of their own: the last point takes station n.
    std::int64_t count = 1;
    {
        std::int32_t i = 2;
        for (std::int64_t g = 1; g < grid; ++g) {
            const double d = g == grid - 1 ? td : double(g * h);
            while (i <= n && gStationDepth[i] < d) {
                ++count;
                ++i;
            }
            if (i <= n && gStationDepth[i] == d)
                ++i;
            ++count;
        }
    }
    if (count > kMaxResultPoints) {
        SurfaceOnly();
        vb::Raise(vb::ErrOverflow);
    }
    const auto total = std::int32_t(count);
    Frontend::ResizeResultArrays(total);
    gResultCount = total;
    gResDepth[1] = 0;
    gResInc[1] = 0;
    gResAzi[1] = 0;
    {
        std::int32_t i = 2, j = 2;
        for (std::int64_t g = 1; g < grid; ++g) {
            const double d = g == grid - 1 ? td : double(g * h);
            while (i <= n && gStationDepth[i] < d)
                CopyStation(i++, j++);
            if (i <= n && gStationDepth[i] == d) {
                CopyStation(i++, j++);
            } else {
                gResDepth[j] = d;
                InterpolateStation(std::min(i, n), j);
                ++j;
            }
        }
    }
    // The last point is TD and holds the last station.
    CopyStation(n, total);

    gResTVD[1] = 0;
    gResNorth[1] = 0;
    gResEast[1] = 0;
    gResRadius[1] = 0;
    gResDogLeg[1] = 0;
    gResCasingSize[1] = 0;
    gMaxTVD = 0;
    for (std::int32_t k = 2; k <= total; ++k) {
        const double md = gResDepth[k] - gResDepth[k - 1];
        const double inc1 = gResInc[k - 1], inc2 = gResInc[k];
        const double meanInc = (inc1 + inc2) / 2;
        const double dInc = inc2 - inc1;
        const double dAzi = AzimuthChange(gResAzi[k - 1], gResAzi[k]);
        const double meanAzi = inc1 == 0 && inc2 != 0 ? gResAzi[k] : AverageAzimuth(gResAzi[k - 1], gResAzi[k]);
        double radius = 0;
        if (dInc != 0) {
            const double w = (1 - std::cos(dInc)) * dAzi;
            radius = md / std::sqrt(dInc * dInc + w * w);
            if (radius > kLargestRadius)
                radius = 0;
        }
        gResRadius[k] = radius;
        gResEast[k] = gResEast[k - 1] + std::sin(meanAzi) * std::sin(meanInc) * md;
        gResNorth[k] = gResNorth[k - 1] + std::cos(meanAzi) * std::sin(meanInc) * md;
        gResDogLeg[k] = DogLegSeverity(inc1, gResAzi[k - 1], inc2, gResAzi[k], md);
        gResCasingSize[k] = 0;
        if (radius == 0) {
            gResTVD[k] = gResTVD[k - 1] + std::cos(meanInc) * md;
        } else {
            const double v = (std::sin(inc2) - std::sin(inc1)) * radius;
            gResTVD[k] = dInc >= 0 ? gResTVD[k - 1] + v : gResTVD[k - 1] - v;
            if (gResTVD[k] > gMaxTVD)
                gMaxTVD = gResTVD[k];
        }
    }
}

} // namespace CTCALC
