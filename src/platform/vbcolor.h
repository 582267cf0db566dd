#pragma once
// Colours as the program keeps them: 32-bit longs, either an RGB value with red in the lowest
// byte, or a system colour (the top bit set and the system's colour index in the low byte, such
// as 0x8000000F for the face of a button). Every long that becomes a QColor goes through here, so
// a system colour shows as the application palette's colour of that role.

#include <QColor>

#include <cstdint>

namespace VbColor {

// True for a system colour.
constexpr bool IsSystemColor(std::int32_t color) { return (std::uint32_t(color) & 0xFF000000u) == 0x80000000u; }

// The colour a long stands for. An RGB value keeps its three low bytes; a system colour is the
// application palette's colour of its role, and black for an index no system colour has.
QColor ToQColor(std::int32_t color);

} // namespace VbColor
