#pragma once
// The well profile: the survey stations resampled on the depth grid, with true vertical depth,
// north and east displacement, radius of curvature and dog leg at every result point.

#include <cstdint>

namespace CTCALC {

// Most result points one calculation makes (9 arrays of doubles each, 36 MB at the most): a
// few bytes of survey reaching millions of depth units at an interval of 1 are refused rather
// than held, and drawn ten times a second by the 3D view.
constexpr std::int32_t kMaxResultPoints = 500000;

// Replaces every result point from stations 1..gStationCount. Stations out of depth order, a value
// that is not a finite number, a single station below the surface, or a grid beyond kMaxResultPoints
// raise an error and leave one surface point. With no stations the profile is that surface point.
void CalculateWellProfile();

// Result point j takes station i (angles to radians).
void CopyStation(std::int32_t i, std::int32_t j);
// Result point j, whose depth lies between stations i - 1 and i, takes the angles between them.
void InterpolateStation(std::int32_t i, std::int32_t j);
// Mean direction of two azimuths in radians, in [0, 2π).
double AverageAzimuth(double a1, double a2);

// The azimuth change a1 → a2 (radians) the short way round, in (−π, π].
double AzimuthChange(double a1, double a2);
// Dog-leg severity in degrees per 100 depth units of the turn from (i1, a1) to (i2, a2) (radians)
// over the depth move md; 0 when md is 0.
double DogLegSeverity(double i1, double a1, double i2, double a2, double md);

} // namespace CTCALC
