// Numbers as their texts read back, worked out without the text, against writing the text with
// CStr / CStrSng and reading it with Val: the same double, bit for bit, for values of every
// magnitude, for the halves where the rounding turns on the last bit, and for the largest
// numbers of 15 or 7 digits.

#include "platform/vb.h"
#include "settings/numbertext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string show(double a)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", a);
    return buf;
}

// A value read back, or the error reading it raised (the largest doubles' texts round up past
// the largest double).
struct Outcome {
    double value = 0;
    int error = 0;
    bool operator==(const Outcome &o) const { return error == o.error && (error || sameBits(value, o.value)); }
    std::string show() const { return error ? "error " + std::to_string(error) : ::show(value); }
};

template <class F>
Outcome outcome(F f)
{
    Outcome o;
    try {
        o.value = f();
    } catch (const vb::VbError &e) {
        o.error = e.number();
    }
    return o;
}

// Every value in `values` (those above 0 and finite) both ways; stops at the first difference.
void expectDoubles(const std::vector<double> &values)
{
    for (double a : values) {
        if (!(a > 0) || !std::isfinite(a))
            continue;
        const Outcome text = outcome([a] { return vb::Val(vb::CStr(a)); });
        const Outcome fast = outcome([a] { return NumberText::doubleValue(a); });
        ASSERT_TRUE(text == fast) << show(a) << " reads back as " << text.show() << ", worked out " << fast.show();
    }
}

void expectSingles(const std::vector<float> &values)
{
    for (float f : values) {
        if (!(f > 0) || !std::isfinite(f))
            continue;
        const Outcome text = outcome([f] { return vb::Val(vb::CStrSng(f)); });
        const Outcome fast = outcome([f] { return NumberText::singleValue(f); });
        ASSERT_TRUE(text == fast) << show(f) << " reads back as " << text.show() << ", worked out " << fast.show();
    }
}

// n + 1/2 units of the last of `digits` digits at 10^-k, and the doubles on either side: the
// values whose rounding turns on what lies beyond the double's product with 10^k.
void addHalves(std::vector<double> &out, std::uint64_t n, int k)
{
    const double t = (double(n) + 0.5) / std::pow(10.0, k);
    out.push_back(t);
    out.push_back(std::nextafter(t, 0.0));
    out.push_back(std::nextafter(t, HUGE_VAL));
    const double whole = double(n) / std::pow(10.0, k);
    out.push_back(whole);
    out.push_back(std::nextafter(whole, 0.0));
    out.push_back(std::nextafter(whole, HUGE_VAL));
}

TEST(NumberText, DoublesAtTheEdgesOfTheWork)
{
    std::vector<double> values = {
        0.1, 0.5, 1.5, 2.5, 1.0 / 3, 2.0 / 3, 12.5 / 3, 4.1666666666666664, 3615.015625, 60.125 * 60.125, 1e15,
        1e15 - 1, 1e15 + 1, 999999999999999.5, 999999999999999.4, 9999999999999998.0, 1e16, 1e17 + 8, 9.2e18,
        9.3e18, 1e19, 1e20, 1e21, 1e22, 1e23, 123456789012345678.0, 1e-7, 1e-8, 1.234567890123456e-8, 1e-9, 1e-300,
        DBL_MIN, DBL_TRUE_MIN, DBL_MAX, 4503599627370496.0, 4503599627370495.5, 0.30000000000000004,
        0.1 + 0.2, 1 - 1e-16, 1 + 2.220446049250313e-16, 99999999999999.95, 9999999999999.995, 0.000999999999999995,
    };
    for (int k = -22; k <= 22; ++k) {
        const double p = std::pow(10.0, k);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), p * (1 - 5e-16), p * (1 + 5e-16)})
            values.push_back(v);
    }
    expectDoubles(values);
}

TEST(NumberText, DoublesOfEveryMagnitude)
{
    std::mt19937_64 rng(15);
    std::vector<double> values;
    // any double: every exponent equally
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::bit_cast<double>(rng() & 0x7FFFFFFFFFFFFFFFull));
    // the magnitudes readings and their results have
    std::uniform_int_distribution<int> exponent(-12, 20);
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::ldexp(double(rng() >> 11), -53) * 10 * std::pow(10.0, exponent(rng)));
    // results of arithmetic on readings of a few digits
    for (int i = 0; i < 100000; ++i) {
        const double a = double(rng() % 1000000) / 8, b = double(rng() % 100000 + 1) / 16;
        values.insert(values.end(), {a * b, a / b, a + b / 1024, std::sin(a) * b, std::pow(b, 2.5)});
    }
    expectDoubles(values);
}

TEST(NumberText, DoublesHalfWayBetweenTwoTexts)
{
    std::mt19937_64 rng(1215);
    std::vector<double> values;
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t n = 100000000000000ull + rng() % 900000000000000ull; // 15 digits
        addHalves(values, n, int(rng() % 30));
    }
    // the largest 15-digit numbers, where the next one up has 16 digits
    for (int k = 0; k <= 22; ++k)
        addHalves(values, 999999999999999ull, k);
    expectDoubles(values);
}

TEST(NumberText, Singles)
{
    std::mt19937 rng(7);
    std::vector<float> values = {0.1f,  0.5f, 1.5f, 2.5f, 1e7f, 1e7f - 1, 1e7f + 1, 9999999.0f, 99999995.0f, 8388607.5f,
                                 1e-7f, 1e-8f, 1e-9f, 1e38f, FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 12345.67f, 0.3333333f,
                                 10.125f, 30.125f, 60.125f};
    for (int i = 0; i < 300000; ++i)
        values.push_back(std::bit_cast<float>(std::uint32_t(rng() & 0x7FFFFFFFu)));
    std::uniform_real_distribution<float> reading(0, 10000);
    for (int i = 0; i < 100000; ++i)
        values.push_back(reading(rng));
    // halves of the 7th digit and the floats beside them
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t n = 1000000u + rng() % 9000000u;
        const float t = float((double(n) + 0.5) / std::pow(10.0, int(rng() % 16)));
        values.insert(values.end(), {t, std::nextafter(t, 0.0f), std::nextafter(t, HUGE_VALF)});
    }
    expectSingles(values);
}

} // namespace
