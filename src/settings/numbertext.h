#pragma once
// Numbers as their texts read back: what Val gives for a Double's 15-digit text (CStr) or a
// Single's 7-digit text (CStrSng), worked out without writing the text. The formula evaluator
// rounds every value and every intermediate result this way, many times a reading.

#include "platform/vb.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace NumberText {

inline constexpr std::array<double, 23> kPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::array<std::uint64_t, 20> kPow10Int = {1ull,
                                                     10ull,
                                                     100ull,
                                                     1000ull,
                                                     10000ull,
                                                     100000ull,
                                                     1000000ull,
                                                     10000000ull,
                                                     100000000ull,
                                                     1000000000ull,
                                                     10000000000ull,
                                                     100000000000ull,
                                                     1000000000000ull,
                                                     10000000000000ull,
                                                     100000000000000ull,
                                                     1000000000000000ull,
                                                     10000000000000000ull,
                                                     100000000000000000ull,
                                                     1000000000000000000ull,
                                                     10000000000000000000ull};

// a (finite, above 0) rounded to `digits` significant decimal digits, halves to even on the
// exact binary value, as the number texts round; read back as the nearest double, as Val reads
// it. Returns false where the exact work does not reach (the caller then writes and reads the
// text).
template <int digits>
bool roundDecimalAnyWay(double a, double &out)
{
    static_assert(digits <= 15, "below 10^16 a double keeps an eighth");
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
    const int biased = int(bits >> 52) & 0x7FF;
    std::uint64_t mant = bits & ((std::uint64_t(1) << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        mant |= std::uint64_t(1) << 52;
        e = biased - 1075;
    }
    // a = mant * 2^e exactly; floor(log10(a)) is e10 or e10 + 1
    const int log2 = 63 - std::countl_zero(mant) + e;
    const int e10 = (log2 * 78913) >> 18;
    const std::uint64_t top = kPow10Int[std::size_t(digits)];
    for (int k = digits - 1 - e10, tries = 0; tries < 2; --k, ++tries) {
        if (k > 22)
            return false;
        if (k < 0) {
            // At least 10^digits: whole numbers below 2^63 divide exactly.
            if (a >= 9.2e18 || a != std::floor(a) || -k >= 19)
                return false;
            const std::uint64_t whole = std::uint64_t(a);
            const std::uint64_t p = kPow10Int[std::size_t(-k)];
            std::uint64_t n = whole / p;
            if (n >= top)
                continue;
            const std::uint64_t rem = whole % p;
            if (rem * 2 > p || (rem * 2 == p && (n & 1)))
                ++n;
            out = double(n) * double(p);
            return true;
        }
        // a * 10^k is hi + lo exactly (10^k is exact up to 10^22, and the fused multiply-add
        // gives the product's rounding error); below 10^16 hi keeps a fraction of at least
        // an eighth, so only a tie of hi itself, or hi at the limit, needs lo to tell which
        // way it goes: lo is worked out only then.
        const double scale = kPow10[std::size_t(k)];
        const double hi = a * scale;
        const double limit = double(top);
        if (hi > limit)
            continue;
        // hi is below 2^52: adding and taking away 2^52 rounds it to a whole number, halves
        // to even.
        constexpr double kTwo52 = 4503599627370496.0;
        double r = (hi + kTwo52) - kTwo52;
        const double diff = hi - r;
        if (hi == limit || std::fabs(diff) == 0.5) [[unlikely]] {
            const double lo = std::fma(a, scale, -hi);
            if (hi == limit && lo >= 0)
                continue;
            if (diff == 0.5 && lo > 0)
                r += 1;
            else if (diff == -0.5 && lo < 0)
                r -= 1;
        }
        // Where a * 10^k is whole (lo 0) this gives a itself: the division is exact.
        out = r / scale;
        return true;
    }
    return false;
}

// The same, the common case first and in line: a normal double whose product with the power of
// ten is below the limit and no tie. Ties, the limit itself, numbers with more digits before the
// point and the smallest ones go the whole way, which gives the same for them.
template <int digits>
inline bool roundDecimal(double a, double &out)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
    const int log2 = int(bits >> 52) - 1023; // a normal double: the top bit of its mantissa is set
    if (log2 > -1023) [[likely]] {
        const double limit = double(kPow10Int[std::size_t(digits)]);
        for (int k = digits - 1 - ((log2 * 78913) >> 18), tries = 0; tries < 2 && unsigned(k) <= 22; --k, ++tries) {
            const double scale = kPow10[std::size_t(k)];
            const double hi = a * scale;
            if (hi > limit)
                continue;
            constexpr double kTwo52 = 4503599627370496.0;
            const double r = (hi + kTwo52) - kTwo52;
            if (hi == limit || std::fabs(hi - r) == 0.5) [[unlikely]]
                break;
            out = r / scale;
            return true;
        }
    }
    return roundDecimalAnyWay<digits>(a, out);
}

// Val(CStr(a)) for a result not below 0.
inline double doubleValue(double a)
{
    if (a == 0)
        return 0.0;
    double out;
    if (a < 1e15 && a == double(std::int64_t(a)))
        return a;
    if (roundDecimal<15>(a, out))
        return out;
    return vb::Val(vb::CStr(a));
}

// Val(CStrSng(a)) for a value not below 0.
inline double singleValue(float a)
{
    if (a == 0)
        return 0.0;
    if (a < 1e7f && a == float(std::int32_t(a)))
        return double(a);
    double out;
    if (roundDecimal<7>(double(a), out))
        return out;
    return vb::Val(vb::CStrSng(a));
}

} // namespace NumberText
