/*
 * Works out the slope from the two pairs, then places the line through the second pair.
 */
#include "boardcalibration.h"

namespace BoardCalibration {

std::optional<Line> TwoPoint(double ref1, double reading1, double ref2, double reading2)
{
    if (reading2 - reading1 == 0)
        return std::nullopt;
    Line line;
    // References 0 and 100 read as 4 and 20 give a gain of 100 / 16 = 6.25 and an offset of 100 -
    // 6.25 × 20 = -25.
    line.gain = (ref2 - ref1) / (reading2 - reading1);
    line.offset = ref2 - line.gain * reading2;
    return line;
}

} // namespace BoardCalibration
