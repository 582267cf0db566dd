#pragma once
// Pixels compared by ink alone (anything not white), for drawings that must cover the same
// pixels whatever order or colour their lines went down in.

#include <QImage>

namespace testing_kora {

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
