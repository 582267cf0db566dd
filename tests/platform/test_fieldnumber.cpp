// The number in a field of a reading record: what is a number (with or without its unit), what
// holds none, what is broken, and what a reading can hold. Run a second time under a ","
// decimal locale: nothing may read numbers by the locale.

#include "platform/fieldnumber.h"

#include <QString>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>

using FieldNumber::Kind;

namespace {

struct Case {
    const char16_t *field;
    Kind kind;
    double value; // for Number
};

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Number: return "Number";
    case Kind::Empty: return "Empty";
    case Kind::NoNumber: return "NoNumber";
    case Kind::TextAfter: return "TextAfter";
    }
    return "?";
}

} // namespace

TEST(FieldNumber, ReadsNumbersUnitsAndRefusesWhatHoldsNone)
{
    const Case cases[] = {
        // Numbers, padded, signed, with exponents.
        {u"12.5", Kind::Number, 12.5},
        {u"  -3  ", Kind::Number, -3},
        {u"+0012.50", Kind::Number, 12.5},
        {u"0012.50", Kind::Number, 12.5},
        {u"-   5.0", Kind::Number, -5},
        {u".5", Kind::Number, 0.5},
        {u"5.", Kind::Number, 5},
        {u"1e5", Kind::Number, 1e5},
        {u"1.5E-03", Kind::Number, 1.5e-3},
        {u"-2.5e+02", Kind::Number, -250},
        {u"0", Kind::Number, 0},
        {u"0e5", Kind::Number, 0},
        {u"\t7\r\n", Kind::Number, 7},
        {u"\u00A012.5\u00A0", Kind::Number, 12.5},
        {u"1e-400", Kind::Number, 0},
        // A number with its unit: the number stands.
        {u"12.5bar", Kind::Number, 12.5},
        {u"12.5 bar", Kind::Number, 12.5},
        {u"12.5\u00A0bar", Kind::Number, 12.5},
        {u"80 %", Kind::Number, 80},
        {u"80%", Kind::Number, 80},
        {u"45.1\u00B0C", Kind::Number, 45.1},
        {u"3.2 m3/h", Kind::Number, 3.2},
        {u"1.2 kg/cm2", Kind::Number, 1.2},
        {u"5A", Kind::Number, 5},
        {u"0.5A", Kind::Number, 0.5},
        {u"0 A", Kind::Number, 0},
        {u"10dB", Kind::Number, 10},
        {u"2 s^-1", Kind::Number, 2},
        {u"120 rpm (avg)", Kind::Number, 120},
        {u"-7.5 kN", Kind::Number, -7.5},
        // The sign written last, as some instruments write it: the number's own, never dropped.
        {u"5-", Kind::Number, -5},
        {u"12.5 -", Kind::Number, -12.5},
        {u"007-", Kind::Number, -7},
        {u"1.5e3-", Kind::Number, -1500},
        {u"5+", Kind::Number, 5},
        {u"5-\u00A0", Kind::Number, -5},
        {u"5- bar", Kind::Number, -5},
        // No number at all.
        {u"", Kind::Empty, 0},
        {u"   ", Kind::Empty, 0},
        {u"abc", Kind::NoNumber, 0},
        {u"n/a", Kind::NoNumber, 0},
        {u"inf", Kind::NoNumber, 0},
        {u"-inf", Kind::NoNumber, 0},
        {u"Infinity", Kind::NoNumber, 0},
        {u"nan", Kind::NoNumber, 0},
        {u"NaN", Kind::NoNumber, 0},
        {u"0x1F", Kind::NoNumber, 0},
        {u"0000abcdef", Kind::NoNumber, 0},
        {u"00FF", Kind::NoNumber, 0},
        {u"&H1F", Kind::NoNumber, 0},
        {u".", Kind::NoNumber, 0},
        {u"-", Kind::NoNumber, 0},
        {u"--5", Kind::NoNumber, 0},
        {u"P=12.5", Kind::NoNumber, 0},
        // A number followed by text that is no unit: broken.
        {u"1,5", Kind::TextAfter, 0},
        {u"1,234.5", Kind::TextAfter, 0},
        {u"0000xyz5.5", Kind::TextAfter, 0},
        {u"1 2", Kind::TextAfter, 0},
        {u"12.5.3", Kind::TextAfter, 0},
        {u"12:30", Kind::TextAfter, 0},
        {u"1e", Kind::TextAfter, 0},
        {u"12E+", Kind::TextAfter, 0},
        {u"1d5", Kind::TextAfter, 0},
        {u"1.#INF", Kind::TextAfter, 0},
        {u"2024-01-05", Kind::TextAfter, 0},
        {u"5 bar 7", Kind::TextAfter, 0},
        {u"12.5 m33", Kind::TextAfter, 0},
        {u"12.5\uFFFD", Kind::TextAfter, 0},
        {u"-0000inf", Kind::TextAfter, 0},
        {u"0000NaN", Kind::TextAfter, 0},
        {u"1Infinity", Kind::TextAfter, 0},
        {u"-0x1F", Kind::NoNumber, 0},
        {u"00ff-", Kind::NoNumber, 0},
        // A sign at both ends, or one that is no sign of the number nor apart from a unit.
        {u"-5-", Kind::TextAfter, 0},
        {u"+5-", Kind::TextAfter, 0},
        {u"- 5 -", Kind::TextAfter, 0},
        {u"5--", Kind::TextAfter, 0},
        {u"5-bar", Kind::TextAfter, 0},
        {u"5 kg-", Kind::TextAfter, 0},
        {u"5 - 3", Kind::TextAfter, 0},
        {u"5-3", Kind::TextAfter, 0},
        {u"+0000abcdef", Kind::NoNumber, 0},
    };
    for (const Case &c : cases) {
        const QString field = QString::fromUtf16(c.field);
        SCOPED_TRACE(field.toStdString());
        const FieldNumber::Reading r = FieldNumber::Read(field);
        EXPECT_STREQ(kindName(r.kind), kindName(c.kind));
        if (c.kind == Kind::Number) {
            EXPECT_DOUBLE_EQ(r.value, c.value);
        }
    }
}

TEST(FieldNumber, NumbersBeyondADoubleReadAsInfinity)
{
    for (const char16_t *t : {u"1e400", u"-1e400", u"1e99999999"}) {
        const FieldNumber::Reading r = FieldNumber::Read(QString::fromUtf16(t));
        EXPECT_EQ(r.kind, Kind::Number);
        EXPECT_TRUE(std::isinf(r.value)) << QString::fromUtf16(t).toStdString();
    }
    const FieldNumber::Reading huge = FieldNumber::Read(QString(QStringLiteral("1") + QString(400, u'0')));
    EXPECT_TRUE(std::isinf(huge.value));
    const FieldNumber::Reading tiny = FieldNumber::Read(QString(QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1")));
    EXPECT_EQ(tiny.value, 0.0);
}

// Both sides of the edge: what rounds to a finite Single fits, what rounds past it does not.
TEST(FieldNumber, FitsSingleIsWhatRoundsToAFiniteSingle)
{
    for (double v : {0.0, 1.0, -1.0, double(FLT_MAX), -double(FLT_MAX), 3.4028235e38, -3.4028235e38, 1e38, 1e-45, 1e-300})
        EXPECT_TRUE(FieldNumber::FitsSingle(v)) << v;
    for (double v : {3.4028236e38, -3.4028236e38, 3.4e39, -3.4e39, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_FALSE(FieldNumber::FitsSingle(v)) << v;
    // The largest double below the edge rounds to FLT_MAX; the edge itself rounds to infinity.
    const double edge = 0x1.ffffffp127;
    EXPECT_FALSE(FieldNumber::FitsSingle(edge));
    EXPECT_TRUE(FieldNumber::FitsSingle(std::nextafter(edge, 0.0)));
    EXPECT_EQ(float(std::nextafter(edge, 0.0)), FLT_MAX);
}
