#pragma once
// Pixels compared by ink alone (anything not white), for drawings that must cover the same
// pixels whatever order or colour their lines went down in; and how far two colours stand apart
// to a reader.

#include <QImage>

#include <algorithm>
#include <cmath>

namespace testing_kora {

// The contrast of two colours: the ratio of their relative luminances (sRGB), each plus 0.05,
// the lighter over the darker; 1 for the same colour, 21 for black and white.
inline double Contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto level = [](int v) {
            const double l = v / 255.0;
            return l <= 0.04045 ? l / 12.92 : std::pow((l + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * level(qRed(c)) + 0.7152 * level(qGreen(c)) + 0.0722 * level(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline bool Inked(QRgb pixel) { return (pixel & 0xFFFFFF) != 0xFFFFFF; }

struct InkComparison {
    long long onlyFirst = 0;  // inked in the first image alone
    long long onlySecond = 0; // inked in the second alone
    long long inkedFirst = 0; // inked in the first
    long long differing() const { return onlyFirst + onlySecond; }
};

// The images are the same size.
inline InkComparison CompareInk(const QImage &first, const QImage &second)
{
    InkComparison c;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const bool a = Inked(first.pixel(x, y)), b = Inked(second.pixel(x, y));
            c.onlyFirst += a && !b;
            c.onlySecond += b && !a;
            c.inkedFirst += a;
        }
    return c;
}

} // namespace testing_kora
