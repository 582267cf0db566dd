#pragma once
// The number in a field of a reading record, read as the instruments write one: C locale, "."
// as the decimal point, blanks around it, and the field read whole. Unlike Val, a field without a
// number is no number (never 0), and text after a number is looked at rather than dropped:
//   "12.5", " -3 ", "+0012.50", "1.5e-3", "- 5"      a number
//   "5-", "12.5 -", "1e3+"                           a number whose sign is written last, as some
//                                                    instruments write it: "5-" is -5
//   "12.5bar", "12.5 m3/h", "80 %", "5A", "5- bar"   a number followed by its unit
//   "", "abc", "n/a", "inf", "nan", "0x1F", "0000abcdef"  no number (the last two are
//                                                    hexadecimal words, not decimal numbers)
//   "1,5", "0000xyz5.5", "1 2", "12.5.3", "1e", "3:5", "0000inf"   broken: what follows the
//                                                    number is no unit
//   "-5-", "5-bar", "5 kg-", "5--"                    broken: a sign that is neither the number's
//                                                    only one nor apart from a unit
// A unit is a word of letters (and %, °, /, ^, ², ³ ...), with at most single digits right after a
// letter (m3, cm2), and no point, comma, colon or number in it.

#include <QStringView>

namespace FieldNumber {

enum class Kind {
    Number,    // the field is a number (with or without a unit)
    Empty,     // nothing but blanks
    NoNumber,  // it does not begin with a number
    TextAfter, // a number followed by text that is not a unit
};

struct Reading {
    Kind kind = Kind::Empty;
    // The number read (Number and TextAfter); ±infinity past a Double's range.
    double value = 0;
};

Reading Read(QStringView field);

// Whether a reading (a Single) can hold the number: it rounds to a finite Single.
// 3.4028235e38 rounds to the largest Single; 3.4028236e38 and 3.4e39 do not fit.
inline bool FitsSingle(double value) { return value < 0x1.ffffffp127 && value > -0x1.ffffffp127; }

// The blanks around and inside a field: space, tab, CR, LF, NUL and the non-breaking space.
inline bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == 0 || u == 0x00A0;
}

} // namespace FieldNumber
