#pragma once
// Two-point calibration of a board channel: the line through two (reference, reading) pairs,
// reference = gain × reading + offset.

#include <optional>

namespace BoardCalibration {

struct Line {
    double gain = 0;
    double offset = 0;
};

// None when the readings are equal: a gain of 0 would switch the channel off on the board.
std::optional<Line> TwoPoint(double ref1, double reading1, double ref2, double reading2);

// The readings a parameter's value may be averaged over; the smoothing buffer holds ten.
constexpr int kFewestReadings = 1;
constexpr int kMostReadings = 10;

} // namespace BoardCalibration
