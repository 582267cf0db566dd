#include "curvecolors.h"

#include "settings/graphslots.h"
#include "settings/parameters.h"

#include <algorithm>

namespace Graph {

const std::vector<std::int32_t> &DefaultCurveColors()
{
    // Blue, red, green, magenta, orange, teal, brown, violet: apart from each other, from the
    // black first curve and from the grey grid, and readable on white paper.
    static const std::vector<std::int32_t> colors = {0xFF0000, 0x0000FF, 0x008000, 0xC000C0,
                                                      0x0080FF, 0x808000, 0x004080, 0xFF0080};
    return colors;
}

void GiveDefaultCurveColors(int slot)
{
    const int n = gNumberOfCurves[slot];
    std::vector<std::int32_t> used;
    for (int c = 1; c <= n; ++c)
        used.push_back(gDisplayParameters[gGraphParams(c, slot)].color);
    const std::vector<std::int32_t> &colors = DefaultCurveColors();
    for (int c = 2; c <= n; ++c) {
        std::int32_t &color = gDisplayParameters[gGraphParams(c, slot)].color;
        if (color != 0)
            continue;
        const auto free = std::find_if(colors.begin(), colors.end(),
                                       [&](std::int32_t k) { return std::find(used.begin(), used.end(), k) == used.end(); });
        // With every colour taken they come round again, by the curve's place.
        color = free != colors.end() ? *free : colors[std::size_t(c - 2) % colors.size()];
        used[std::size_t(c - 1)] = color;
    }
}

} // namespace Graph
