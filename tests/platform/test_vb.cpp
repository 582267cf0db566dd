// Conversions between numbers, texts and dates. The same cases must hold under a "," locale
// (ctest runs this file a second time with LC_ALL set to one).

#include "platform/vb.h"

#include <QDateTime>
#include <QStringList>
#include <clocale>
#include <cstring>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using namespace vb;

namespace {

// Runs f and turns its outcome into one number to compare: the number of the VbError it raised, or
// 0 when it returned normally. Only VbError is caught, so an exception of another type leaves this
// helper and fails the calling test.
int errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VbError &e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(Locale, CommaLocaleIsInForceWhenAsked)
{
    // Guards the second run: it only proves something if the C library really uses ",".
    if (qEnvironmentVariableIsEmpty("KORA_EXPECT_COMMA_LOCALE"))
        GTEST_SKIP() << "plain run";
    // A C program starts in the "C" locale whatever LC_ALL says, so this holds only once setlocale
    // has taken the environment's locale over in this process.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

// A half goes to the even neighbour, so "2.5" gives 2 and "3.5" gives 4, while "2.5001" is past
// the half and gives 3. The range is checked after rounding: "-32768.5" lies below the 16-bit
// range as written, but rounds to -32768 and is accepted.
TEST(Conversions, WholeNumbersRoundHalvesToEven)
{
    // Each expected value fits 16 bits, which lets the one column serve both CInt and CLng.
    struct Case {
        const char *text;
        int cint;
    } cases[] = {{"0.5", 0}, {"1.5", 2}, {"2.5", 2}, {"3.5", 4}, {"-0.5", 0}, {"-1.5", -2}, {"-2.5", -2},
                 {"2.4999", 2}, {"2.5001", 3}, {"32767.4", 32767}, {"-32768.5", -32768}, {" 12 ", 12}, {"1e3", 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CInt(QString::fromLatin1(c.text)), c.cint);
        EXPECT_EQ(CLng(QString::fromLatin1(c.text)), c.cint);
    }
}

// Two kinds of refusal are told apart: a well-formed number too large for its type is an overflow,
// and a text that is no number is a type mismatch. "32767.5" shows the order of the steps: it
// rounds to the even 32768 first, and only that result is out of range.
TEST(Conversions, StrictConversionsRaise)
{
    // The conversion is wrapped in a function so that it runs inside errorOf, not while the table
    // is being built; what only names the case in a failure message.
    struct Case {
        std::function<void()> f;
        int error;
        const char *what;
    } cases[] = {
        {[] { CInt(QStringLiteral("32767.5")); }, ErrOverflow, "CInt 32767.5 rounds to 32768"},
        {[] { CInt(QStringLiteral("-32769")); }, ErrOverflow, "CInt below range"},
        {[] { CInt(40000.0); }, ErrOverflow, "CInt of a double"},
        {[] { CLng(QStringLiteral("2147483648")); }, ErrOverflow, "CLng above range"},
        {[] { CSng(QStringLiteral("1e39")); }, ErrOverflow, "CSng above range"},
        {[] { CDbl(QStringLiteral("1e400")); }, ErrOverflow, "CDbl above range"},
        {[] { CInt(QStringLiteral("12abc")); }, ErrTypeMismatch, "letters after digits"},
        {[] { CDbl(QStringLiteral("")); }, ErrTypeMismatch, "empty"},
        {[] { CDbl(QStringLiteral("1,5")); }, ErrTypeMismatch, "comma is not a decimal point"},
        {[] { CDbl(QStringLiteral("e5")); }, ErrTypeMismatch, "no digits"},
        {[] { CDbl(QStringLiteral("1e")); }, ErrTypeMismatch, "exponent without digits"},
        {[] { CBool(QStringLiteral("yes")); }, ErrTypeMismatch, "not a Boolean"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A conversion that wrongly succeeds gives 0 here, so a missing error fails in the same
        // way as a wrong one.
        EXPECT_EQ(errorOf(c.f), c.error);
    }
}

// A text is numeric exactly when CDbl takes it: a value out of range is no number either.
TEST(Conversions, IsNumericIsWhatCDblTakes)
{
    // The two ends of the range differ: "1e-400" is too small for a double but still reads as 0,
    // whereas "1e400" has no value to stand for it. "inf" and "nan" must be refused although the C
    // library's own strtod would accept them.
    const struct {
        const char *text;
        bool numeric;
    } cases[] = {{"12", true},    {" -.5 ", true},  {"+2.", true},   {"1.5E+3", true}, {"1d2", true},   {"&H1F", true},
                 {"1e-400", true}, {"", false},     {"   ", false},  {"1,5", false},   {"12abc", false}, {"e5", false},
                 {"1e", false},   {"1e400", false}, {"inf", false},  {"nan", false},   {"None", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(IsNumeric(text), c.numeric);
        // Only the presence of an error counts, not its number: "1e400" overflows and "12abc" is a
        // type mismatch, and both must come out as not numeric.
        EXPECT_EQ(errorOf([&] { CDbl(text); }) == 0, c.numeric);
    }
}

// Accepted spellings that are easy to lose in a rewrite: no digit before the point, none after it,
// a leading sign or blank, and the &H prefix, where 1F is 16 + 15 = 31.
TEST(Conversions, StrictConversionsAccept)
{
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("1.15740740740741E-05")), 1.15740740740741e-05);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("-.5")), -0.5);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral(" .5")), 0.5);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("+2.")), 2.0);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("&H1F")), 31.0);
    // A magnitude below the smallest double goes quietly to zero; only the upper end of the range
    // raises.
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("1e-400")), 0.0);
    EXPECT_TRUE(CBool(QStringLiteral("TRUE")));
    EXPECT_FALSE(CBool(QStringLiteral("false")));
    EXPECT_TRUE(CBool(QStringLiteral("-1")));
    // Anything other than zero is True. Rounding to a whole number first would turn 0.5 into 0 and
    // give False.
    EXPECT_TRUE(CBool(QStringLiteral("0.5")));
    EXPECT_FALSE(CBool(QStringLiteral("0")));
}

// Val takes as much of the text as still forms a number and drops the rest, where CDbl would
// raise. Blanks inside the number are passed over, so "1 2 3" is 123; a second point ends it, so
// "1.2.3" is 1.2; an exponent mark without digits is left out, so "1e" is 1. A text with no number
// at the front gives 0.
TEST(Conversions, ValTakesTheLeadingNumber)
{
    // D marks an exponent just as E does, so "2D2" is 200. The prefixes choose the base: "&H10" is
    // 16 and "&O17" is 8 + 7 = 15. In "1,5" the comma ends the number under any locale.
    struct Case {
        const char *text;
        double v;
    } cases[] = {{"12abc", 12}, {"3.5", 3.5}, {"", 0}, {"abc", 0}, {"  -4.25x", -4.25}, {"1 2 3", 123},
                 {"1.2.3", 1.2}, {".5", 0.5}, {"1e3", 1000}, {"1e", 1}, {"2D2", 200}, {"&H10", 16}, {"&O17", 15},
                 {"\t7\n", 7}, {"+8", 8}, {"1,5", 1},
                 // A run of hex digits longer than a 64-bit number grows, never wraps.
                 {"&H10000000000000000", 18446744073709551616.0}, {"&HFFFFFFFFFFFFFFFFFFFF", 1208925819614629174706175.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(QString::fromLatin1(c.text)), c.v);
    }
}

// A plain field ("-12.5," as a record holds it) is read by a shorter way; a blank after the number
// sends the same number the general way, which must give the same bits.
TEST(Conversions, ValOfAPlainFieldIsValOfTheGeneralReading)
{
    // Blank and tab stand here beside the real signs because both readings must skip leading white
    // space alike. Combined with the bodies they also make odd texts such as "--0", on which the
    // two readings have to agree too.
    const char *signs[] = {"", "-", "+", " -", "\t"};
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so its neighbours
    // show whether the last bit is rounded the same way. The bodies of about 40 digits go far
    // beyond what a 64-bit integer could gather.
    const char *bodies[] = {"0", "7", "12.5", ".5", "5.", "-0", "0.000", "1.2.3", "3.14159265358979323846",
                            "123456789012345678901234567890123456789", "1234567890123456789012345678901234567890",
                            "12345678901234567890123456789012345678901", "0.1000000000000000055511151231257827021181583404541015625",
                            "999999999999999999999.5", "4.9406564584124654e", ".",
                            // Around the exact quotient's limits: 2^53, 19 digits, 22 decimals.
                            "9007199254740992", "9007199254740993", "900719925474099.3", "0.9007199254740993",
                            "1234567890123456789", "12345678901234567890", "0.0000000000000000000001",
                            "0.00000000000000000000001", "0.1234567890123456789012", "7.0000000000000000000000",
                            "000000000000000000012.5", "0.1", "0.3", "2.675", "1.005", "4503599627370497.5"};
    // What may follow the number in a record. The empty end checks a number that stops with the
    // text itself.
    const char *ends[] = {"", ",", "x", ";", "\r\n", "..", "%"};
    for (const char *s : signs)
        for (const char *b : bodies)
            for (const char *e : ends) {
                const QString plain = QString::fromLatin1(s) + QString::fromLatin1(b) + QString::fromLatin1(e);
                // The blank goes between the number and its end, so "12.5," becomes "12.5 ,". Val
                // passes over blanks, which keeps the value the same and changes only the way it
                // is read.
                const QString general = QString::fromLatin1(s) + QString::fromLatin1(b) + QStringLiteral(" ") + QString::fromLatin1(e);
                SCOPED_TRACE(plain.toStdString());
                const double a = Val(plain), g = Val(general);
                // The bytes are compared because EXPECT_DOUBLE_EQ would let a difference of a few
                // last bits pass and would take -0 for 0.
                EXPECT_EQ(std::memcmp(&a, &g, sizeof a), 0) << a << " against " << g;
            }
}

// The record processor reads its fields as views into the record: a view must end where it ends,
// whatever follows it (digits, a point, an exponent that would carry the number on), and give the
// same bits as the field copied out.
TEST(Conversions, ValOfAViewIsValOfItsCopy)
{
    // Several of these are unfinished on purpose: "1e", "&H", "-" and "." would each become a
    // different number if reading ran on into the next characters.
    const char *fields[] = {"", "0", "-12.5", "+8", " 7", "\t7\n", ".5", "5.", ".", "-", "1 2 3", "1.2.3", "1e3", "1e", "2D2",
                            "1e-400", "&H10", "&O17", "&H", "abc", "12abc", "3.14159265358979323846",
                            "12345678901234567890123456789012345678901", "1e400", "999.9 "};
    // Each of these could extend some field: "1e3" followed by "5" would read as 1e35, and "&H10"
    // followed by "F" as 271 instead of 16.
    const char *afters[] = {"", "5", "0.5", ".5", "e3", "E+2", "D2", " 9", ",7", "F"};
    for (const char *f : fields)
        for (const char *a : afters) {
            const QString field = QString::fromLatin1(f);
            const QString record = QStringLiteral("12,") + field + QString::fromLatin1(a);
            // The prefix "12," is three characters long, so the field starts at index 3. The view
            // borrows the record's characters, and the record must therefore live until both
            // readings are done.
            const QStringView view = QStringView(record).mid(3, field.size());
            SCOPED_TRACE(record.toStdString());
            // An error is an allowed outcome as long as both readings share it. The values start
            // at 0, so when both raise, the comparison of bytes below still holds.
            bool copyRaised = false, viewRaised = false;
            double fromCopy = 0, fromView = 0;
            try {
                fromCopy = Val(field);
            } catch (const VbError &) {
                copyRaised = true;
            }
            try {
                fromView = Val(view);
            } catch (const VbError &) {
                viewRaised = true;
            }
            ASSERT_EQ(viewRaised, copyRaised);
            EXPECT_EQ(std::memcmp(&fromView, &fromCopy, sizeof fromView), 0) << fromView << " against " << fromCopy;
        }
}

// Trailing zeros are dropped and the exponent form starts where the plain digits no longer fit:
// 123456789012345 has 15 digits and stays plain as a Double, 1e15 has 16 and becomes "1E+15". For
// a Single the limit is 7, so 1234567 stays and 12345678 turns into "1.234568E+07". At the small
// end 0.0001 is still plain and 0.00001 is "1E-05".
TEST(Conversions, NumberTexts)
{
    // 0.1 + 0.2 is slightly more than 0.3 in binary; cutting to 15 digits hides that, which is why
    // both columns expect "0.3".
    struct Case {
        double v;
        const char *dbl; // CStr of a Double: 15 significant digits
        const char *sng; // CStr of a Single: 7
    } cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {-3, "-3", "-3"},
        {0.5, "0.5", "0.5"},
        {100, "100", "100"},
        {1.0 / 86400.0, "1.15740740740741E-05", "1.157407E-05"},
        {1.0 / 3.0, "0.333333333333333", "0.3333333"},
        {2.0 / 3.0, "0.666666666666667", "0.6666667"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1E-05", "1E-05"},
        {1e20, "1E+20", "1E+20"},
        {123456789012345.0, "123456789012345", "1.234568E+14"},
        {1e15, "1E+15", "1E+15"},
        {1234567, "1234567", "1234567"},
        {12345678, "12345678", "1.234568E+07"},
        {-1.5e-7, "-1.5E-07", "-1.5E-07"},
        {12.3456, "12.3456", "12.3456"},
        {0.1 + 0.2, "0.3", "0.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dbl);
        EXPECT_EQ(CStr(c.v), QString::fromLatin1(c.dbl));
        // The value is narrowed to a float before it is printed, so the 7 digits have to absorb
        // the float's own rounding error.
        EXPECT_EQ(CStrSng(float(c.v)), QString::fromLatin1(c.sng));
    }
    // Str keeps a place for the sign, a blank when the number is not negative, and drops the zero
    // before the point. Zero itself keeps its digit.
    EXPECT_EQ(Str(0.5), QStringLiteral(" .5"));
    EXPECT_EQ(Str(-0.5), QStringLiteral("-.5"));
    EXPECT_EQ(Str(-3), QStringLiteral("-3"));
    EXPECT_EQ(Str(0), QStringLiteral(" 0"));
    EXPECT_EQ(CStr(true), QStringLiteral("True"));
}

// Values without digits (a Single that overflowed, 0/0) print as the C locale prints them, by
// every number-to-text path and whatever the pattern, and no strict conversion reads them back.
TEST(Conversions, NonFiniteNumberTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The third column differs only by the blank Str puts in the place of a sign. A nan carries no
    // sign in its text, so nan and -nan look alike.
    const struct {
        double v;
        const char *text;
        const char *str;
    } cases[] = {{inf, "inf", " inf"}, {-inf, "-inf", "-inf"}, {nan, "nan", " nan"}, {-nan, "nan", " nan"}};
    // Custom patterns, patterns with sections, the named formats and the empty pattern are all
    // listed, since none of them may put zeros, group commas or a percent sign around a value
    // without digits.
    const char *patterns[] = {"0.00", "#0.0000", "#,##0.00", "0", "000", "0.00E+00", "0.0%", "0;(0)",
                              "0.0;-0.0;\"zero\"", "General Number", "Fixed", "Standard", "Percent", "Scientific", ""};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(CStr(c.v), text);
        EXPECT_EQ(CStrSng(float(c.v)), text);
        EXPECT_EQ(PlainDecimal(c.v), text);
        EXPECT_EQ(Str(c.v), QString::fromLatin1(c.str));
        for (const char *p : patterns)
            EXPECT_EQ(Format(c.v, QString::fromLatin1(p)), text) << p;
        EXPECT_EQ(errorOf([&] { CDbl(text); }), ErrTypeMismatch);
    }
    // Finite values at the ends of the range keep their digits in every pattern.
    EXPECT_EQ(Format(5e-324, "0.00E+00"), QStringLiteral("4.94E-324"));
    EXPECT_EQ(Format(1.7e308, "0.0E+00"), QStringLiteral("1.7E+308"));
    // The percent sign multiplies by 100, and 1.7e310 is beyond the largest double of about
    // 1.8e308, so this finite value prints as an infinity, without the percent sign.
    EXPECT_EQ(Format(-1.7e308, "0.0%"), QStringLiteral("-inf"));
    // Zeros follow the significant digits here; the tail of the exact binary value is not shown.
    EXPECT_EQ(Format(3.4028235e38, "0"), QStringLiteral("340282350000000000000000000000000000000"));
}

// PlainDecimal writes out in full what CStr would shorten with an exponent: 1e15 becomes a 1 and
// fifteen zeros, and -1.5e-7 becomes "-0.00000015".
TEST(Conversions, PlainDecimalNeverHasAnExponent)
{
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {0, "0"}, {0.00002, "0.00002"}, {-1.5e-7, "-0.00000015"}, {1e20, "100000000000000000000"}, {1e15, "1000000000000000"},
        {-12.25, "-12.25"}, {0.1 + 0.2, "0.3"}, {1.0 / 86400.0, "0.0000115740740740741"}, {123456789012345.0, "123456789012345"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PlainDecimal(c.v), QString::fromLatin1(c.text)) << c.text;
        // Both texts must carry the same 15 digits, only written differently, so reading them back
        // has to give exactly equal doubles.
        EXPECT_EQ(CDbl(PlainDecimal(c.v)), CDbl(CStr(c.v))) << c.text;
    }
}

// 15 digits do not always hold a whole double: 1/3 comes back as 0.333333333333333, off by about
// one part in 10^15. The number may therefore move a little on the first trip, but its text must
// not change on the second.
TEST(Conversions, TextsReadBackToTheSameNumber)
{
    const double values[] = {1.0 / 86400.0, 1.0 / 3.0, 123.456, -9.87654321e-12, 6.02214076e23, 99999999, -99999999};
    for (double v : values) {
        SCOPED_TRACE(v);
        const double back = CDbl(CStr(v));
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
        EXPECT_EQ(CStr(back), CStr(v));
    }
}

// Format rounds a half away from zero, so 2.5 gives "3" where CInt gives 2. It rounds the decimal
// digits: the double nearest 1.005 lies just below it, yet "1.01" is expected.
TEST(Format, NumberPatterns)
{
    // "0" forces a digit and "#" shows one only if needed, so 0 under "#" is an empty text. A
    // second section serves negative numbers and supplies its own sign, as in "(5)", and a third
    // serves zero. A number that rounds to zero loses its minus: -0.0001 gives "0.00".
    struct Case {
        double v;
        const char *pattern;
        const char *out;
    } cases[] = {
        {12.5, "#0.0000", "12.5000"},
        {0, "#0.0000", "0.0000"},
        {-3.14159, "#0.000", "-3.142"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {1.005, "0.00", "1.01"},
        {0.125, "0.00", "0.13"},
        {0, "#", ""},
        {0.5, "#.##", ".5"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {5, "00", "05"},
        {0.256, "0.0%", "25.6%"},
        {1234.5, "0.00E+00", "1.23E+03"},
        {0.00012, "0.0E-00", "1.2E-04"},
        {-0.0001, "0.00", "0.00"},
        {-5, "0;(0)", "(5)"},
        {0, "0.0;-0.0;\"zero\"", "zero"},
        {12.3456, "Fixed", "12.35"},
        {99.5, "#0.0000 \\m", "99.5000 m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " of " + std::to_string(c.v));
        EXPECT_EQ(Format(c.v, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.out));
    }
}

// Another thousands separator goes only between the groups "," asks for: literal commas of the
// pattern, the point and the other sections stay.
// A box too narrow for a number shows a shorter form of it, or marks, never a part of its digits.
TEST(Format, ANumberTooWideForItsBoxShowsAShorterFormOfItself)
{
    // Builds the test of width that FitNumber is given. Here a text fits while it has at most the
    // given number of characters, which keeps the expected results free of any font. The count is
    // captured by value because the returned function outlives the call.
    const auto upTo = [](int chars) { return [chars](const QString &t) { return t.size() <= chars; }; };
    // The pattern's own text is kept while it fits; otherwise decimals are dropped from an
    // exponent form until it does. 123456.7 needs 11 characters as "123456.7000"; in 10 it becomes
    // "1.2346E+05" and in 9 "1.235E+05". When even "3E+38" is too long the box is filled with
    // marks, and a box of no width still gets one.
    const struct {
        double value;
        const char *pattern;
        int chars;
        const char *shown;
    } cases[] = {
        {double(3.4e38f), "#0.0000", 60, "339999995214436000000000000000000000000.0000"},
        {double(3.4e38f), "#0.0000", 17, "3.4E+38"},
        {-double(3.4e38f), "#0.0000", 17, "-3.4E+38"},
        {-double(3.4e38f), "#0.0000", 7, "-3E+38"},
        {double(3.4e38f), "#0.0000", 4, "####"},
        {double(3.4e38f), "#0.0000", 0, "#"},
        {123456.7, "#0.0000", 11, "123456.7000"},
        {123456.7, "#0.000000", 12, "1.234567E+05"},
        {123456.7, "#0.0000", 10, "1.2346E+05"},
        {123456.7, "#0.0000", 9, "1.235E+05"},
        {12.5, "#0.0000", 7, "12.5000"},
        {12.5, "#0.0000", 6, "1E+01"},
        {0, "#0.00", 4, "0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + std::to_string(c.chars));
        const QString shown = FitNumber(c.value, Format(c.value, QString::fromLatin1(c.pattern)), upTo(c.chars));
        EXPECT_EQ(shown.toStdString(), c.shown);
        // Marks hold no number to read back, and zero cannot be divided by. The wide tolerance is
        // needed for the shortest forms: 12.5 shown as "1E+01" has a ratio of 0.8.
        if (!shown.startsWith(u'#') && c.value != 0) {
            EXPECT_NEAR(Val(shown) / c.value, 1.0, 0.25) << "the same number";
        }
    }
}

TEST(Format, AnotherThousandsSeparator)
{
    // A no-break space, which keeps the groups of a number on one line.
    const QChar gap(0x00A0);
    // 999.5 rounds up to 1000 and needs a separator it did not have before, so grouping must come
    // after rounding. In the last case the comma after the backslash is plain text and stays a
    // comma.
    struct Case {
        double v;
        const char *pattern;
        QString out;
    } cases[] = {
        {1569, "#0,000", QStringLiteral("1") + gap + QStringLiteral("569")},
        {-1234567.891, "#,##0.000", QStringLiteral("-1") + gap + QStringLiteral("234") + gap + QStringLiteral("567.891")},
        {999.5, "#,##0", QStringLiteral("1") + gap + QStringLiteral("000")},
        {12.5, "#,##0.00", QStringLiteral("12.50")},
        {-2500, "#,##0;(#,##0)", QStringLiteral("(2") + gap + QStringLiteral("500)")},
        {1500, "#,##0 \\,\\m", QStringLiteral("1") + gap + QStringLiteral("500 ,m")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " of " + std::to_string(c.v));
        EXPECT_EQ(Format(c.v, QString::fromUtf8(c.pattern), gap), c.out);
        // Asking for "," by name must change nothing against leaving the separator out.
        EXPECT_EQ(Format(c.v, QString::fromUtf8(c.pattern), QChar(u',')), Format(c.v, QString::fromUtf8(c.pattern)));
    }
}

// A date is a count of days from 30 December 1899 with the time of day as its fraction, so noon is
// 0.5. A month past 12 carries into the next year.
TEST(Dates, DaysSince1899)
{
    EXPECT_DOUBLE_EQ(DateSerial(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(DateSerial(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(DateSerial(2026, 12, 14), 46370.0);
    EXPECT_DOUBLE_EQ(DateSerial(2026, 13, 1), DateSerial(2027, 1, 1));
    EXPECT_DOUBLE_EQ(TimeSerial(12, 0, 0), 0.5);

    const double t = DateSerial(2026, 3, 7) + TimeSerial(9, 5, 3);
    EXPECT_EQ(DateText(t), QStringLiteral("07-Mar-2026"));
    EXPECT_EQ(TimeText(t), QStringLiteral("09:05:03"));
    EXPECT_EQ(FormatDate(t, QStringLiteral("DD/MM/YYYY")), QStringLiteral("07/03/2026"));
    EXPECT_EQ(FormatDate(t, QStringLiteral("yyyy-mm-dd hh:nn:ss")), QStringLiteral("2026-03-07 09:05:03"));
    // "mm" means minutes when it follows an hour and the month elsewhere: the same letters give 03
    // for March in "yyyy-mm-dd" and 05 here.
    EXPECT_EQ(FormatDate(t, QStringLiteral("h:mm AM/PM")), QStringLiteral("9:05 AM"));
    EXPECT_EQ(FormatDate(t, QStringLiteral("dddd d mmmm yy")), QStringLiteral("Saturday 7 March 26"));
    // Half a second before midnight shows as the next day, never as 24:00:00.
    const double late = DateSerial(2026, 12, 31) + (86400 - 0.4) / 86400.0;
    EXPECT_EQ(DateText(late), QStringLiteral("01-Jan-2027"));
    EXPECT_EQ(TimeText(late), QStringLiteral("00:00:00"));

    const QDateTime dt(QDate(2026, 12, 14), QTime(13, 40, 5));
    // 13:40:05 is 49205/86400 of a day, which has no exact binary fraction, so the way back must
    // round to reach the same second.
    EXPECT_EQ(ToDateTime(FromDateTime(dt)), dt);
}

// A day count no calendar holds is the conversion's overflow, never a month 0 read off the
// month names.
TEST(Dates, DayCountsNoCalendarHoldsOverflow)
{
    // 9.3e18 is just past the largest signed 64-bit integer, about 9.22e18, so turning it into one
    // before checking the range would already go wrong.
    const double cases[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 9.3e18};
    for (const double days : cases) {
        SCOPED_TRACE(days);
        // One pattern needs a month name, one a weekday name and one only the time: even a pattern
        // that shows no date must refuse such a count.
        for (const char *pattern : {"dd-mmm-yyyy", "dddd", "hh:nn:ss"}) {
            try {
                FormatDate(days, QString::fromLatin1(pattern));
                // Reached only when FormatDate returned. It records the failure and lets the
                // remaining patterns run.
                ADD_FAILURE() << pattern << " gave no error";
            } catch (const VbError &e) {
                EXPECT_EQ(e.number(), ErrOverflow);
            }
        }
        EXPECT_THROW(ToDateTime(days), VbError);
    }
    // The far ends that still are dates stay dates.
    EXPECT_EQ(DateText(DateSerial(9999, 12, 31)), QStringLiteral("31-Dec-9999"));
}

TEST(Dates, ThreadsFormattingWithManyPatternsAtOnce)
{
    // The reading thread stamps records while the window writes its labels: each thread's
    // patterns must not trip over the others' (more patterns than a small memory keeps).
    const QStringList patterns = {
        QStringLiteral("yymmdd"), QStringLiteral("hhnnss"), QStringLiteral("dd-mmm-yyyy"), QStringLiteral("hh:mm:ss"),
        QStringLiteral("dd-mmm-yyyy hh:mm:ss"), QStringLiteral("dd-mmm-yy"), QStringLiteral("mm/dd/yyyy"),
        QStringLiteral("h:nn AM/PM"), QStringLiteral("dddd d mmmm yyyy"), QStringLiteral("yyyy-mm-dd\\Thh:nn:ss"),
        QStringLiteral("\"day\" d"), QStringLiteral("mmm yy"),
    };
    // The fraction is exactly 17/32 of a day, 12:45:00, so no rounding of the time can blur the
    // comparison.
    const double day = 46007.53125;
    // The expected texts are made on this one thread before the others start, and from then on
    // they are only read.
    QStringList want;
    for (const QString &p : patterns)
        want << FormatDate(day, p);
    // One counter for each thread, so the threads share no counter and need no lock; the checks
    // wait until the threads have ended.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads already run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3000; ++round) {
                // 5 has no common factor with the 12 patterns, so each thread comes round to all
                // of them, and the offset t starts the threads on different ones.
                const int i = (round * 5 + t) % int(patterns.size());
                // A copy of its own each time: equal texts, different objects.
                const QString p(patterns[i].constData(), patterns[i].size());
                if (FormatDate(day, p) != want[i])
                    ++wrong[t];
            }
        });
    // Joining must come before the counters are read, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
