#include "fieldnumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace FieldNumber {

namespace {

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isHexLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Signs a unit may hold besides letters: per cent, degree, per mille, micro, minutes and seconds
// of arc, per, middle dot, times, power, superscript two and three, brackets, hyphen, underscore.
bool isUnitSign(QChar c)
{
    switch (c.unicode()) {
    case u'%': case 0x00B0: case 0x2030: case 0x00B5: case u'\'': case u'"': case u'/': case 0x00B7: case u'*':
    case u'^': case 0x00B2: case 0x00B3: case u'(': case u')': case u'[': case u']': case u'-': case u'_':
        return true;
    default:
        return false;
    }
}

bool isSign(QChar c) { return c == u'+' || c == u'-'; }

// The text after a number, blanks before it skipped: a unit, or not. A sign at either end of it is
// no part of a unit but the number's, written last ("5 kg-"): read as a unit it would turn -5 into 5.
bool isUnit(QStringView rest)
{
    const QChar first = rest.front();
    if ((!first.isLetter() && !isUnitSign(first)) || isSign(first) || isSign(rest.back()))
        return false;
    for (qsizetype k = 0; k < rest.size(); ++k) {
        const QChar c = rest[k];
        if (c.isLetter() || isUnitSign(c) || IsBlank(c))
            continue;
        if (!isDigit(c))
            return false;
        // A power: one digit right after a letter or "^" ("m3", "s^-1"), never a number.
        qsizetype before = k - 1;
        if (before >= 1 && rest[before] == u'-')
            --before;
        const bool afterLetter = before >= 0 && (rest[before].isLetter() || rest[before] == u'^');
        const bool alone = k + 1 == rest.size() || !(isDigit(rest[k + 1]) || rest[k + 1] == u'.' || rest[k + 1] == u',');
        if (!afterLetter || !alone)
            return false;
    }
    return true;
}

// A hexadecimal word, not a decimal number: "0x1F", or a run of hexadecimal digits that starts
// with 0 and holds a letter ("0000abcdef", "00FF"). `token` is the field up to its first blank.
bool isHexWord(QStringView token)
{
    if (token.size() < 2 || token[0] != u'0')
        return false;
    if (token[1] == u'x' || token[1] == u'X')
        return true;
    bool letter = false;
    for (const QChar c : token) {
        if (isHexLetter(c))
            letter = true;
        else if (!isDigit(c))
            return false;
    }
    return letter;
}

// The digits' value, C locale; ±infinity past a Double, 0 below its smallest.
double parse(const std::string &digits, int magnitude)
{
    double v = 0;
    const char *first = digits.data();
    const auto res = std::from_chars(first, first + digits.size(), v);
    if (res.ec == std::errc::result_out_of_range)
        return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return v;
}

} // namespace

Reading Read(QStringView field)
{
    qsizetype i = 0, end = field.size();
    while (i < end && IsBlank(field[i]))
        ++i;
    while (end > i && IsBlank(field[end - 1]))
        --end;
    if (i == end)
        return {Kind::Empty, 0};
    const qsizetype start = i;
    bool negative = false;
    if (field[i] == u'+' || field[i] == u'-') {
        negative = field[i] == u'-';
        ++i;
        // A sign set apart from its digits, as fixed-width columns print it ("-   5.0").
        while (i < end && IsBlank(field[i]))
            ++i;
    }
    std::string digits;
    digits.reserve(std::size_t(end - i));
    int whole = 0;          // digits before the point, leading zeros aside
    int leadingZeros = 0;   // zeros after the point before the first other digit
    bool anyDigit = false, nonZero = false, point = false;
    for (; i < end; ++i) {
        const QChar c = field[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (c != u'0')
                nonZero = true;
            if (!point && nonZero)
                ++whole;
            if (point && !nonZero)
                ++leadingZeros;
            digits += char(c.unicode());
        } else if (c == u'.' && !point) {
            point = true;
            digits += '.';
        } else {
            break;
        }
    }
    if (!anyDigit)
        return {Kind::NoNumber, 0};
    int exponent = 0;
    if (i < end && (field[i] == u'e' || field[i] == u'E')) {
        qsizetype k = i + 1;
        const bool expNegative = k < end && field[k] == u'-';
        if (k < end && (field[k] == u'+' || field[k] == u'-'))
            ++k;
        if (k < end && isDigit(field[k])) {
            digits += 'e';
            if (expNegative)
                digits += '-';
            for (; k < end && isDigit(field[k]); ++k) {
                digits += char(field[k].unicode());
                if (exponent < 100000)
                    exponent = exponent * 10 + (field[k].unicode() - u'0');
            }
            if (expNegative)
                exponent = -exponent;
            i = k;
        }
    }
    const int magnitude = nonZero ? (whole > 0 ? whole : -leadingZeros) + exponent : 0;
    double value = parse(digits, magnitude);
    if (negative)
        value = -value;
    if (i == end)
        return {Kind::Number, value};

    qsizetype tokenStart = start;
    if (isSign(field[tokenStart]))
        ++tokenStart;
    qsizetype tokenEnd = tokenStart;
    while (tokenEnd < end && !IsBlank(field[tokenEnd]))
        ++tokenEnd;
    if (tokenEnd - tokenStart > 1 && isSign(field[tokenEnd - 1]))
        --tokenEnd;
    if (isHexWord(field.mid(tokenStart, tokenEnd - tokenStart)))
        return {Kind::NoNumber, 0};
    const bool glued = !IsBlank(field[i]);
    qsizetype k = i;
    while (k < end && IsBlank(field[k]))
        ++k;
    // The sign written after the number, as some instruments write it ("5-", "12.5 -", "5- bar"):
    // the number takes it. A number signed at both ends says two things and is none.
    if (isSign(field[k]) && (k + 1 == end || IsBlank(field[k + 1]))) {
        if (isSign(field[start]))
            return {Kind::TextAfter, value};
        if (field[k] == u'-')
            value = -value;
        ++k;
        while (k < end && IsBlank(field[k]))
            ++k;
        if (k == end)
            return {Kind::Number, value};
    }
    const QStringView rest = field.mid(k, end - k);
    // An exponent without its digits ("12e", "1e+", "1d5") is no unit.
    if (glued && (rest[0] == u'e' || rest[0] == u'E' || rest[0] == u'd' || rest[0] == u'D') &&
        (rest.size() == 1 || isDigit(rest[1]) || rest[1] == u'+' || rest[1] == u'-'))
        return {Kind::TextAfter, value};
    // The words of the values that are no number are no unit ("0000inf", "1.#QNAN" aside).
    for (const char16_t *word : {u"inf", u"infinity", u"nan"})
        if (rest.compare(QStringView(word), Qt::CaseInsensitive) == 0)
            return {Kind::TextAfter, value};
    return {isUnit(rest) ? Kind::Number : Kind::TextAfter, value};
}

} // namespace FieldNumber
