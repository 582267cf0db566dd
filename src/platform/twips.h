#pragma once
// Windows are designed in twips (1/1440 inch) and shown at 96 dots per inch, 15 twips a pixel.

namespace Twips {

constexpr int kPerPixel = 15;

// The nearest pixel. A designed size is seldom a whole number of pixels, and rounding keeps
// every edge within half a pixel of its design; at 15 a pixel no value falls half way.
constexpr int ToPx(int twips)
{
    return twips >= 0 ? (twips + kPerPixel / 2) / kPerPixel : -((-twips + kPerPixel / 2) / kPerPixel);
}
constexpr int FromPx(int pixels) { return pixels * kPerPixel; }

} // namespace Twips
