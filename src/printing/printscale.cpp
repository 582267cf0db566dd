/*
 * Turns a span into a time division in days by looking its count up in the unit's ladder of page
 * lengths.
 */
#include "printscale.h"

#include <array>
#include <span>

namespace Scale {

namespace {
constexpr std::array kSeconds{4, 8, 12, 16, 20, 24, 32, 40, 48, 60};
constexpr std::array kMinutes{1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 60};
constexpr std::array kHours{2, 4, 6, 8, 10, 12, 16, 20, 24};
constexpr std::array kDays{2, 3, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 60, 80, 100};

int pageLength(int count, std::span<const int> ladder)
{
    // Ladders must ascend, so that the first fit is the smallest: 13 minutes takes 16, a division
    // of 4 minutes.
    for (int v : ladder)
        if (count <= v)
            return v;
    // Above the ladder; the zero passes through the caller's divisions and comes out as division
    // 0.
    return 0;
}
} // namespace

void ChooseTimeDivision(int count, const QString &unit, double &division)
{
    if (unit == QLatin1String("s"))
        division = pageLength(count, kSeconds) / 4.0 / 86400.0;
    else if (unit == QLatin1String("n"))
        division = pageLength(count, kMinutes) / 4.0 / 1440.0;
    else if (unit == QLatin1String("h"))
        division = pageLength(count, kHours) / 4.0 / 24.0;
    else if (unit == QLatin1String("d"))
        division = pageLength(count, kDays) / 4.0;
    else
        division = 0;
}

} // namespace Scale
