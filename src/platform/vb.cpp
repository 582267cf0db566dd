/*
 * Turns text into numbers, and numbers and day counts into text, the same way under every system
 * locale. Text is read either whole (parseStrict, behind CDbl, CInt, CLng, CBool and IsNumeric) or
 * as far as it makes a number (Val), and failures leave as a VbError thrown by Raise. Format
 * parses its pattern into sections, picks one by the value's sign, has fixedDigits round on
 * decimal digits and writes the result in formatSection. Dates are days since 30 Dec 1899 with the
 * time as the fraction; splitDays takes them apart and FormatDate writes them piece by piece. The
 * state kept between calls is the per-thread memory of parsed patterns, so no order of calls is
 * needed.
 */
#include "vb.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <QVarLengthArray>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <algorithm>
#include <array>
#include <optional>

namespace vb {

// An empty description is replaced by the number's standard text in m_description; the base class
// keeps the description as it was passed.
VbError::VbError(int number, const QString &description, const QString &source)
    : std::runtime_error(description.toStdString()), m_number(number),
      m_description(description.isEmpty() ? ErrorText(number) : description), m_source(source)
{
}

// Numbers outside the list, a caller's own among them, get the general text of the default case,
// so there is a text for each number.
QString ErrorText(int number)
{
    switch (number) {
    case ErrInvalidCall: return QStringLiteral("Invalid procedure call or argument");
    case ErrOverflow: return QStringLiteral("Overflow");
    case ErrSubscript: return QStringLiteral("Subscript out of range");
    case ErrDivisionByZero: return QStringLiteral("Division by zero");
    case ErrTypeMismatch: return QStringLiteral("Type mismatch");
    case ErrFileNotFound: return QStringLiteral("File not found");
    case ErrPathNotFound: return QStringLiteral("Path not found");
    case ErrObjectNotSet: return QStringLiteral("Object variable not set");
    case ErrInvalidUseOfNull: return QStringLiteral("Invalid use of Null");
    case ErrObjectLoaded: return QStringLiteral("Object already loaded");
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

// Does not return. The callers rely on that: CDbl uses its optional right after the test that
// raises, with no other way out for the empty case.
void Raise(int number, const QString &description, const QString &source)
{
    throw VbError(number, description, source);
}

void RaiseSubscript() { Raise(ErrSubscript); }

void RaiseOverflow() { Raise(ErrOverflow); }

namespace {

// Locale-independent: strtod would read "1.5" as 1 under a "," locale.
double parseC(const std::string &buf)
{
    // The buffer may begin with a minus but not with a plus, which from_chars refuses; the callers
    // drop a plus while they build it.
    const char *first = buf.c_str();
    const char *last = first + buf.size();
    bool neg = false;
    // The sign is taken off first, so the range test below looks at the size of the number alone
    // and the sign is put back at the end.
    if (first != last && *first == '-') {
        neg = true;
        ++first;
    }
    double v = 0;
    const auto res = std::from_chars(first, last, v);
    // from_chars leaves v untouched when the number is out of range and does not tell which end
    // was passed, so the text itself is looked at.
    if (res.ec == std::errc::result_out_of_range) {
        // Too large is an overflow; too small is zero.
        bool big = false;
        // A digit other than zero before the exponent means the number is not simply zero.
        for (const char *c = first; c != last && *c != 'e'; ++c)
            if (*c >= '1' && *c <= '9') {
                big = true;
                break;
            }
        const char *e = std::find(first, last, 'e');
        if (big && e != last && e + 1 != last && e[1] == '-')
            big = false;
        // Infinity is how the callers learn of an overflow: CDbl and generalVal raise on it,
        // IsNumeric answers False. "1e999" becomes infinity here, "1e-999" becomes 0.
        v = big ? HUGE_VAL : 0.0;
    }
    return neg ? -v : v;
}

// The blanks Val passes over, at the start and inside a number. Other Unicode spaces, a no-break
// space for one, end the number instead.
bool isValBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Parses a plain decimal number (sign, digits, point, exponent) over the whole of s.
std::optional<double> parseStrict(const QString &text)
{
    // An empty result means the text is no number; infinity means it is one, but too large. The
    // callers tell the two apart and raise different errors.
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    int i = 0;
    const int n = s.size();
    std::string buf;
    if (s[i] == u'+' || s[i] == u'-') {
        if (s[i] == u'-')
            buf += '-';
        ++i;
    }
    // Hexadecimal is taken after an optional sign: "&H1F" is 31 and "-&H10" is -16. Digits beyond
    // a signed 64-bit number make the text no number.
    if (i + 1 < n && s[i] == u'&' && (s[i + 1] == u'H' || s[i + 1] == u'h')) {
        bool ok = false;
        const qlonglong v = s.mid(i + 2).toLongLong(&ok, 16);
        if (!ok || s.mid(i + 2).isEmpty())
            return std::nullopt;
        // The buffer holds nothing yet but a possible minus, so it serves as the sign flag here.
        return buf.empty() ? double(v) : -double(v);
    }
    int digits = 0;
    // isDigit is true for the digits of other scripts too; the test for 128 keeps to ASCII, so the
    // cast to char loses nothing.
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        buf += char(s[i].unicode());
        ++i;
        ++digits;
    }
    if (i < n && s[i] == u'.') {
        buf += '.';
        ++i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            buf += char(s[i].unicode());
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point are enough: "5." and ".5" are numbers, "." and "-" are
    // not.
    if (digits == 0)
        return std::nullopt;
    // A "d" marks an exponent as well as an "e" does, but from_chars knows only "e", so that is
    // what goes into the buffer.
    if (i < n && (s[i] == u'e' || s[i] == u'E' || s[i] == u'd' || s[i] == u'D')) {
        buf += 'e';
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            buf += char(s[i].unicode());
            ++i;
        }
        int ed = 0;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            buf += char(s[i].unicode());
            ++i;
            ++ed;
        }
        // An exponent letter without digits spoils the whole text here: "1e" is no number, while
        // Val reads it as 1.
        if (ed == 0)
            return std::nullopt;
    }
    // Anything left over makes the text no number, so "1,5" and "12 m" are refused rather than cut
    // short.
    if (i != n)
        return std::nullopt;
    return parseC(buf);
}

} // namespace

namespace {

// Val of the usual field, a short plain decimal ("-12.5", "7", "3.25,"): a sign, digits and one
// point, ended by the text's end or by a character that is neither a blank, a digit, a point nor
// an exponent's letter. Nothing when the text is anything else (the general reading takes it).
std::optional<double> plainVal(QStringView text)
{
    // It also sizes the buffer below; a text that fills it is handed to the general reading, as it
    // may go on.
    constexpr int kLongest = 40; // far from any overflow
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isValBlank(c[i]))
        ++i;
    // The sign is kept apart from the digits and put on at the end, so both ways below work on the
    // size alone.
    bool neg = false;
    if (i < n && (c[i] == u'+' || c[i] == u'-')) {
        neg = c[i] == u'-';
        ++i;
    }
    char buf[kLongest];
    int len = 0;
    bool seenPoint = false, seenDigit = false;
    // The digits as a whole number and how many follow the point, for the exact way below.
    std::uint64_t whole = 0;
    int digits = 0, decimals = 0;
    for (; i < n && len < kLongest; ++i) {
        const char16_t u = c[i].unicode();
        if (u >= '0' && u <= '9') {
            seenDigit = true;
            // Nineteen digits always fit 64 bits. Later ones are counted but not added, and the
            // count then bars the exact way, so a cut-off whole number is never used.
            if (++digits <= 19)
                whole = whole * 10 + std::uint64_t(u - '0');
            // Adds one for each digit once the point has been seen, as the flag counts as 0 or 1.
            decimals += seenPoint;
        } else if (u != '.' || seenPoint) {
            break;
        } else {
            seenPoint = true;
        }
        buf[len++] = char(u);
    }
    if (len == kLongest || !seenDigit)
        return std::nullopt;
    // The general reading skips blanks within a number and reads exponents, so a text that goes on
    // with one of these may have more to its number: "1 2" is 12, not 1.
    if (i < n) {
        const char16_t u = c[i].unicode();
        if (isValBlank(c[i]) || u == 'e' || u == 'E' || u == 'd' || u == 'D' || (u >= '0' && u <= '9'))
            return std::nullopt;
    }
    // A whole number below 2^53 and a power of ten up to 1e22 are both exact doubles, so their
    // quotient, rounded once, is the correctly rounded value the full reading gives too.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // For "3.25," whole is 325 and decimals is 2, so the value is 325 / 100. A whole number above
    // 2^53 might not fit a double exactly, and the division would then round a second time.
    if (digits <= 19 && whole <= (std::uint64_t(1) << 53) && decimals <= 22) {
        const double v = double(whole) / kPowers[decimals];
        return neg ? -v : v;
    }
    // Reached with more than 19 digits or a whole number above 2^53. The buffer holds digits and
    // at most one point, no sign.
    double v = 0;
    if (std::from_chars(buf, buf + len, v).ec != std::errc())
        return std::nullopt;
    return neg ? -v : v;
}

// Val of any other text: out of line, so that the plain field's way costs no frame for this one.
[[gnu::noinline]] double generalVal(QStringView text)
{
    // Keep only what a number may be made of, skipping blanks, up to the first other character.
    std::string buf;
    int i = 0;
    const int n = text.size();
    auto skip = [&] {
        while (i < n && isValBlank(text[i]))
            ++i;
    };
    skip();
    // Tested before the sign, so the prefix counts only at the start of the text. "&H1F" is 31 and
    // "&O17" is 15; the value is never negative, so "&HFFFF" is 65535.
    if (i + 1 < n && text[i] == u'&' && (text[i + 1] == u'H' || text[i + 1] == u'h' || text[i + 1] == u'O' || text[i + 1] == u'o')) {
        const int base = (text[i + 1] == u'H' || text[i + 1] == u'h') ? 16 : 8;
        i += 2;
        // Counted in a double: a long run of digits grows large, never wraps.
        double v = 0;
        while (i < n) {
            bool ok = false;
            // A digit the base does not have ends the number: "&O18" gives 1. Blanks end it too,
            // unlike in a decimal number.
            const int dv = text[i].unicode() < 128 ? QString(text[i]).toInt(&ok, base) : -1;
            if (!ok || dv < 0)
                break;
            v = v * base + dv;
            ++i;
        }
        return v;
    }
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            buf += '-';
        ++i;
    }
    bool seenPoint = false, seenDigit = false;
    // Blanks between digits are passed over, so "1 234.5 m" reads as 1234.5. A second point ends
    // the number: "1.2.3" gives 1.2.
    for (;;) {
        skip();
        if (i >= n)
            break;
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            buf += char(c.unicode());
            seenDigit = true;
            ++i;
        } else if (c == u'.' && !seenPoint) {
            buf += '.';
            seenPoint = true;
            ++i;
        } else {
            break;
        }
    }
    // Text without a number is 0 and no error, be it empty, a lone sign or a word.
    if (!seenDigit)
        return 0.0;
    // The exponent is gathered apart and joined only when it has digits. The "d" of "12 days"
    // looks like an exponent at first, finds none and is dropped, leaving 12; "1.5D3" gives 1500.
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        std::string ex = "e";
        int j = i + 1;
        while (j < n && isValBlank(text[j]))
            ++j;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) {
            ex += char(text[j].unicode());
            ++j;
        }
        bool expDigits = false;
        for (;;) {
            while (j < n && isValBlank(text[j]))
                ++j;
            if (j < n && text[j].unicode() >= '0' && text[j].unicode() <= '9') {
                ex += char(text[j].unicode());
                expDigits = true;
                ++j;
            } else {
                break;
            }
        }
        if (expDigits)
            buf += ex;
    }
    const double v = parseC(buf);
    // The one error this reading can raise. A number too small for a double has already become 0
    // in parseC.
    if (std::isinf(v))
        Raise(ErrOverflow);
    return v;
}

} // namespace

// Tries the short way first and falls back to the general one; where both can read a text they
// give the same value, so the split shows only in speed.
double Val(QStringView text)
{
    if (const std::optional<double> plain = plainVal(text))
        return *plain;
    return generalVal(text);
}

// The whole text must be a number: "12 m" and an empty text raise Type mismatch, where Val gives
// 12 and 0. A number beyond a Double raises Overflow.
double CDbl(const QString &text)
{
    const auto v = parseStrict(text);
    if (!v)
        Raise(ErrTypeMismatch);
    if (std::isinf(*v))
        Raise(ErrOverflow);
    return *v;
}

// True exactly when CDbl would return a value, as both put the same tests to the same reading.
bool IsNumeric(const QString &text)
{
    const auto v = parseStrict(text);
    return v && !std::isinf(*v);
}

float CSng(const QString &text) { return CSng(CDbl(text)); }

double RoundHalfEven(double value) { return std::nearbyint(value); }

// NaN is tested by itself because each comparison with it is false, and it would slip through the
// range test into the cast.
std::int16_t CInt(double value)
{
    if (std::isnan(value))
        Raise(ErrOverflow);
    const double r = RoundHalfEven(value);
    // The range is tested after rounding: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768
    // and raises Overflow. Casting a value out of range would be undefined.
    if (r < -32768.0 || r > 32767.0)
        Raise(ErrOverflow);
    return static_cast<std::int16_t>(r);
}

std::int16_t CInt(const QString &text) { return CInt(CDbl(text)); }

std::int32_t CLng(double value)
{
    if (std::isnan(value))
        Raise(ErrOverflow);
    const double r = RoundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        Raise(ErrOverflow);
    return static_cast<std::int32_t>(r);
}

std::int32_t CLng(const QString &text) { return CLng(CDbl(text)); }

// Takes the two words CStr(bool) writes, in any case, and otherwise any number, zero being False.
// Other text, the empty one included, raises Type mismatch.
bool CBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    const auto v = parseStrict(t);
    if (!v)
        Raise(ErrTypeMismatch);
    return *v != 0.0;
}

namespace {

// A number as its decimal digits and the place of its point: 1234.5 is "12345" with exponent 4,
// and 0.05 is "5" with exponent -1.
struct Decimal {
    bool negative = false;
    std::string digits; // significant digits, no leading zeros, at least one
    int exponent = 0;   // value = 0.d1d2d3... * 10^(exponent)  (point before the first digit)
    bool zero = true;
};

// The C locale's texts of the values that have no digits; they never read back as a number.
QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
}

// Rounds to `sig` significant digits and splits into digits and exponent. Only for finite
// values: the callers give the texts of the others.
Decimal toDecimal(double value, int sig)
{
    Decimal d;
    // Zero has no leading digit to scale by, so it is marked by its flag, and numberText writes it
    // without looking at the exponent.
    if (value == 0.0 || !std::isfinite(value)) {
        d.digits = "0";
        d.exponent = 1;
        return d;
    }
    d.zero = false;
    d.negative = value < 0;
    char buf[64];
    // One digit stands before the point, so sig - 1 after it make sig digits. Rounding happens
    // here, before the exponent is read, so a carry such as 9.99 to 10 is already in it.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, sig - 1);
    // buf: d.ddddde[+-]xx, whatever the C locale says
    const std::string s(buf, res.ptr);
    const auto epos = s.find('e');
    const std::string mant = s.substr(0, epos);
    int e10 = 0;
    const char *e = s.c_str() + epos + 1;
    // from_chars takes no plus sign for an integer either, so it is stepped over; a minus is left
    // for it to read.
    if (*e == '+')
        ++e;
    std::from_chars(e, s.c_str() + s.size(), e10);
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    // Trailing zeros would show up as decimals such as "1.500"; one digit is always kept.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    d.digits = digits;
    // The text has its point after the first digit, Decimal before it, hence one more: 1234.5 is
    // written with e+03 and gets exponent 4.
    d.exponent = e10 + 1;
    return d;
}

// Writes up to sig significant digits, in plain form where the number is of a common size and with
// an exponent otherwise. bigExp is the first power of ten that takes the exponent form.
QString numberText(double value, int sig, int bigExp)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const Decimal d = toDecimal(value, sig);
    if (d.zero)
        return QStringLiteral("0");
    const int e10 = d.exponent - 1; // scientific exponent
    QString out;
    if (d.negative)
        out += u'-';
    // 0.0001 stays plain while 0.00001 becomes "1E-05". With bigExp 15, 10^14 is written out and
    // 10^15 becomes "1E+15". The exponent has at least two digits.
    if (e10 <= -5 || e10 >= bigExp) {
        out += QChar(d.digits[0]);
        if (d.digits.size() > 1) {
            out += u'.';
            out += QString::fromStdString(d.digits.substr(1));
        }
        out += u'E';
        out += e10 < 0 ? u'-' : u'+';
        out += QStringLiteral("%1").arg(std::abs(e10), 2, 10, QLatin1Char('0'));
        return out;
    }
    // Three places for the point: before all digits (0.05 is "0.", one zero and "5"), after them
    // all (1200 is "12" and two zeros), or among them (1234.5 is "1234", the point and "5").
    if (d.exponent <= 0) {
        out += QStringLiteral("0.");
        out += QString(-d.exponent, u'0');
        out += QString::fromStdString(d.digits);
    } else if (int(d.digits.size()) <= d.exponent) {
        out += QString::fromStdString(d.digits);
        out += QString(d.exponent - int(d.digits.size()), u'0');
    } else {
        out += QString::fromStdString(d.digits.substr(0, d.exponent));
        out += u'.';
        out += QString::fromStdString(d.digits.substr(d.exponent));
    }
    return out;
}

} // namespace

// Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 gives "0.3".
QString CStr(double value) { return numberText(value, 15, 15); }
// A float is good for about seven digits; with more, 0.1 as a float would show as
// 0.100000001490116.
QString CStrSng(float value) { return numberText(double(value), 7, 7); }

// Gives the same 15 significant digits as CStr but never an exponent, however long the text grows:
// 1.5e16 is written with all its zeros.
QString PlainDecimal(double value)
{
    if (!std::isfinite(value))
        return CStr(value);
    if (value == 0)
        return QStringLiteral("0");
    // d.dddddddddddddde+XX: the digits and where the point goes.
    const QString e = QString::number(std::fabs(value), 'e', 14);
    // The part before the "e" gives the digits, the part after it the exponent, which toInt reads
    // with its sign.
    const qsizetype at = e.indexOf(u'e');
    QString digits = e.left(at);
    digits.remove(u'.');
    const int exponent = e.mid(at + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    // Zero or less means the number starts behind the point: 0.00012 has exponent -4, so before is
    // -3 and three zeros stand between "0." and "12".
    const int before = exponent + 1; // digits before the point
    QString out;
    if (before <= 0)
        out = QStringLiteral("0.") + QString(-before, u'0') + digits;
    else if (before >= digits.size())
        out = digits + QString(before - digits.size(), u'0');
    else
        out = digits.left(before) + u'.' + digits.mid(before);
    if (value < 0)
        out.prepend(u'-');
    return out;
}
QString CStr(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// A number that is not negative gets a blank where the minus would be, and the zero before the
// point is left out: 0.5 gives " .5", -0.5 gives "-.5" and 7 gives " 7".
QString Str(double value)
{
    QString t = CStr(value);
    if (t.startsWith(QLatin1String("0.")))
        t.remove(0, 1);
    else if (t.startsWith(QLatin1String("-0.")))
        t.remove(1, 1);
    if (!t.startsWith(u'-'))
        t.prepend(u' ');
    return t;
}

// The code is taken as a UTF-16 unit, not as a byte of some code page.
QString Chr(int code) { return QString(QChar(code)); }

// ---------------------------------------------------------------- Format

namespace {

// One section of a number pattern, taken apart. "#,##0.00" gives one required integer digit,
// thousands, a point and two required decimals, with both texts empty.
struct NumberPattern {
    QString prefix, suffix;       // literal text around the digits
    int intZeros = 0;             // required integer digits
    bool hasIntPlaceholder = false;
    int fracZeros = 0, fracHashes = 0;
    bool point = false;
    bool thousands = false;
    bool percent = false;
    bool sci = false;
    bool sciPlusSign = false;
    int expZeros = 0;
    QString sciLetter;
};

// Goes through the section once. Text goes to the prefix until the first digit place or point,
// then to the suffix; text after the digits closes them, so the second zero of "0-0" is written as
// it stands.
NumberPattern parsePattern(const QString &p)
{
    NumberPattern np;
    bool inDigits = false, afterDigits = false, inFrac = false;
    QString *lit = &np.prefix;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // After the exponent's sign each place counts towards the exponent's width; other
        // characters go on to the cases below.
        if (np.sci) {
            if (c == u'0' || c == u'#') {
                ++np.expZeros;
                continue;
            }
        }
        if ((c == u'0' || c == u'#') && !afterDigits) {
            inDigits = true;
            lit = &np.suffix;
            if (inFrac) {
                if (c == u'0')
                    ++np.fracZeros;
                else
                    ++np.fracHashes;
            } else {
                np.hasIntPlaceholder = true;
                if (c == u'0')
                    ++np.intZeros;
            }
        } else if (c == u'.' && !inFrac && !afterDigits) {
            // A point may open the number: ".00" has no required integer digit, so 0.5 is written
            // ".50".
            np.point = true;
            inFrac = true;
            inDigits = true;
            lit = &np.suffix;
        } else if (c == u',' && inDigits && !inFrac && !afterDigits) {
            // One comma among the integer places turns grouping on for the whole number, wherever
            // it stands. Before the digits or after the point a comma is plain text.
            np.thousands = true;
        } else if ((c == u'E' || c == u'e') && inDigits && i + 1 < p.size() && (p[i + 1] == u'+' || p[i + 1] == u'-')) {
            // The letter counts only with a sign right after it and digits before it; otherwise it
            // is text. The sign is consumed here along with it.
            np.sci = true;
            np.sciLetter = c;
            np.sciPlusSign = p[i + 1] == u'+';
            ++i;
        } else if (c == u'%') {
            // The sign itself stays in the text, while the flag makes formatSection multiply the
            // value by 100.
            np.percent = true;
            *lit += c;
            if (inDigits)
                afterDigits = true;
        } else if (c == u'\\' && i + 1 < p.size()) {
            *lit += p[++i];
            if (inDigits)
                afterDigits = true;
        } else if (c == u'"') {
            // A quote that is never closed runs to the end of the section; setting i to that end
            // also stops the loop.
            int j = p.indexOf(u'"', i + 1);
            if (j < 0)
                j = p.size();
            *lit += p.mid(i + 1, j - i - 1);
            i = j;
            if (inDigits)
                afterDigits = true;
        } else {
            *lit += c;
            if (inDigits)
                afterDigits = true;
        }
    }
    return np;
}

// The digits of |value| rounded to `frac` places, halves away from zero, on its 15 significant
// digits: `all` holds them with the point after `pointPos` of them, the integer part (without
// leading zeros, empty for none) starts at `intBegin`.
struct FixedDigits {
    // For 0.05 to two places, all is "005" with pointPos 1 and intBegin 1: the integer part is
    // empty and the decimals are "05".
    QVarLengthArray<char, 64> all;
    int pointPos = 1;
    int intBegin = 0;
    int intLength() const { return pointPos - intBegin; }
};

// The 15 significant digits to_chars gives for 1 <= x < 10^15, worked out exactly in integers:
// x = m * 2^e, so x * 10^(15 - n) (n digits before the point) is m * 10^(15 - n) * 2^e, below
// 2^100, rounded to the nearest integer. An exact half (where the rounding rule of ties would
// matter) and a carry to 16 digits are left to to_chars: false.
bool exactSignificantDigits(double x, char *digits, int &pointPos)
{
    using Wide = unsigned __int128;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Written as a negation so that NaN is turned away too. The upper bound also stops the loop
    // below at the table's last entry.
    if (!(x >= 1.0 && x < 1e15))
        return false;
    int n = 1;
    while (x >= kPowers[n])
        ++n;
    int e2 = 0;
    const double frac = std::frexp(x, &e2); // x = frac * 2^e2, 0.5 <= frac < 1
    const auto m = static_cast<Wide>(std::ldexp(frac, 53)); // exact: 53 bits
    const int shift = 53 - e2; // x = m / 2^shift, 0 <= shift <= 52 here
    Wide scaled = m;
    // Brings 15 digits before the point: 1234.5 has n = 4, is multiplied by 10^11 and becomes
    // 123450000000000.
    for (int k = 0; k < 15 - n; ++k)
        scaled *= 10;
    Wide q = scaled >> shift;
    // Without a shift there is no remainder to round by, and shifting by shift - 1 would be
    // undefined.
    if (shift > 0) {
        const Wide rest = scaled - (q << shift);
        const Wide half = Wide(1) << (shift - 1);
        if (rest == half)
            return false;
        if (rest > half)
            ++q;
    }
    auto whole = static_cast<std::uint64_t>(q);
    // A carry such as 99999.99999999999 going up to 100000 makes a sixteenth digit, which would
    // not fit the fixed count of 15.
    if (whole >= 1000000000000000ULL)
        return false;
    for (int i = 14; i >= 0; --i) {
        digits[i] = char('0' + whole % 10);
        whole /= 10;
    }
    pointPos = n;
    return true;
}

// Rounds twice on purpose: to 15 significant digits, then to `frac` places on those digits. The
// double nearest 1.005 lies just below it, yet its 15 digits read 1.00500000000000, so two places
// give 1.01.
void fixedDigits(double absValue, int frac, FixedDigits &out)
{
    char digits[32];
    int count = 0;
    int pointPos = 1;
    if (absValue == 0.0 || !std::isfinite(absValue)) {
        digits[count++] = '0';
    } else if (exactSignificantDigits(absValue, digits, pointPos)) {
        count = 15;
    } else {
        char buf[64];
        // Takes what the integer way declines: values below 1 or from 10^15 up, exact halves and
        // carries.
        const auto res =
            std::to_chars(buf, buf + sizeof buf, std::fabs(absValue), std::chars_format::scientific, 14);
        // buf: d.ddddde[+-]xx, whatever the C locale says
        const char *p = buf;
        for (; p < res.ptr && *p != 'e'; ++p)
            if (*p != '.')
                digits[count++] = *p;
        int e10 = 0;
        const char *e = p + 1;
        if (e < res.ptr && *e == '+')
            ++e;
        std::from_chars(e, res.ptr, e10);
        pointPos = e10 + 1;
    }
    QVarLengthArray<char, 64> &all = out.all;
    all.clear();
    // A value below 1 gets the zeros that stand before its first digit, the one before the point
    // included: with pointPos -1 two zeros go in front.
    if (pointPos <= 0) {
        all.resize(-pointPos + 1);
        std::fill(all.begin(), all.end(), '0');
        pointPos = 1;
    }
    all.append(digits, count);
    const qsizetype need = qsizetype(pointPos) + frac;
    // Places past the fifteenth digit are filled with zeros, so 123456789012345678 is written as
    // 123456789012346000.
    while (all.size() < need)
        all.append('0');
    // The deciding digit is read before the resize cuts it off.
    const bool roundUp = all.size() > need && all[need] >= '5';
    all.resize(need);
    if (roundUp) {
        qsizetype k = all.size() - 1;
        // The carry runs left over nines. 9.996 to two places turns "999" into "000", gains a 1 in
        // front and moves the point by one: 10.00.
        while (k >= 0) {
            if (all[k] == '9') {
                all[k] = '0';
                --k;
            } else {
                ++all[k];
                break;
            }
        }
        if (k < 0) {
            all.insert(all.begin(), '1');
            ++pointPos;
        }
    }
    // Drops leading zeros, at last also a lone zero before the point, so "#.##" writes 0.5 as
    // ".5". Where the pattern asks for a zero, formatSection puts it back.
    int begin = 0;
    while (pointPos - begin > 1 && all[begin] == '0')
        ++begin;
    if (pointPos - begin == 1 && all[begin] == '0')
        begin = pointPos;
    out.pointPos = pointPos;
    out.intBegin = begin;
}

// v / 10^e10 without the power itself leaving the range of a Double (denormal values).
double scaleDown(double v, int e10)
{
    if (e10 > -300 && e10 < 300)
        return v / std::pow(10.0, e10);
    // Dividing in two steps keeps both powers within range: for e10 = -320 each is 10^-160, where
    // 10^-320 itself would have lost most of its digits.
    const int half = e10 / 2;
    return v / std::pow(10.0, half) / std::pow(10.0, e10 - half);
}

// Appends ASCII text to a buffer of UTF-16 units.
void putAscii(char16_t *&to, const char *from, qsizetype n)
{
    // Moves `to` past what it wrote and checks no bound: formatSection must have sized the text
    // for it beforehand.
    for (qsizetype i = 0; i < n; ++i)
        *to++ = char16_t(from[i]);
}

void putText(char16_t *&to, const QString &s)
{
    std::memcpy(to, s.constData(), std::size_t(s.size()) * sizeof(char16_t));
    to += s.size();
}

// Writes the size of the value by one section; whether a minus goes in front is the caller's
// choice. The length is summed first and the text then written through a bare pointer, so each
// part written must be in the sum and the other way round.
QString formatSection(double value, const NumberPattern &np, bool withSign, char16_t group)
{
    double v = std::fabs(value);
    if (np.percent)
        v *= 100.0;
    // A percentage beyond the range of a Double has no digits either.
    if (!std::isfinite(v))
        return nonFiniteText(value);
    const int frac = np.fracZeros + np.fracHashes;
    FixedDigits d;
    QString out;
    if (np.sci) {
        int e10 = 0;
        if (v != 0.0) {
            e10 = int(std::floor(std::log10(v)));
            // The integer places set how many digits stand before the point: 1234.5 is "1.23E+03"
            // by "0.00E+00" and "12.3E+02" by "00.0E+00".
            const int intDigits = std::max(1, np.intZeros + (np.hasIntPlaceholder && np.intZeros == 0 ? 1 : 0));
            e10 -= intDigits - 1;
        }
        fixedDigits(scaleDown(v, e10), frac, d);
        // Rounding can add an integer digit: 9.996 to two places is 10.00. The exponent then goes
        // up by one and the digits are made anew, which gives "1.00E+01".
        if (d.intLength() > std::max(1, np.intZeros)) {
            ++e10;
            fixedDigits(scaleDown(v, e10), frac, d);
        }
        qsizetype fracLen = frac;
        const char *fp = d.all.constData() + d.pointPos;
        // Places marked "#" give up their trailing zeros; those marked "0" keep theirs.
        while (fracLen > np.fracZeros && fracLen > 0 && fp[fracLen - 1] == '0')
            --fracLen;
        // Without decimals the point goes too, unlike in the plain form below: "0.##E+00" writes 5
        // as "5E+00".
        const bool point = fracLen > 0 || (np.point && np.fracZeros > 0);
        char expText[16];
        const auto expEnd = std::to_chars(expText, expText + sizeof expText, std::abs(e10)).ptr;
        const qsizetype expDigits = expEnd - expText;
        const qsizetype expPad = std::max<qsizetype>(0, std::max(1, np.expZeros) - expDigits);
        const bool expSign = e10 < 0 || np.sciPlusSign;
        // At least one digit stands before the point here, so an empty integer part is written as
        // "0".
        const qsizetype intLen = d.intLength() > 0 ? d.intLength() : 1;
        out.resize((withSign ? 1 : 0) + np.prefix.size() + intLen + (point ? 1 + fracLen : 0) +
                   np.sciLetter.size() + (expSign ? 1 : 0) + expPad + expDigits + np.suffix.size());
        char16_t *to = reinterpret_cast<char16_t *>(out.data());
        if (withSign)
            *to++ = u'-';
        putText(to, np.prefix);
        if (d.intLength() > 0)
            putAscii(to, d.all.constData() + d.intBegin, d.intLength());
        else
            *to++ = u'0';
        if (point) {
            *to++ = u'.';
            putAscii(to, fp, fracLen);
        }
        putText(to, np.sciLetter);
        if (expSign)
            *to++ = e10 < 0 ? u'-' : u'+';
        for (qsizetype i = 0; i < expPad; ++i)
            *to++ = u'0';
        putAscii(to, expText, expDigits);
        putText(to, np.suffix);
        return out;
    }
    fixedDigits(v, frac, d);
    qsizetype fracLen = frac;
    const char *fp = d.all.constData() + d.pointPos;
    while (fracLen > np.fracZeros && fracLen > 0 && fp[fracLen - 1] == '0')
        --fracLen;
    const char *ip = d.all.constData() + d.intBegin;
    const qsizetype ipLen = d.intLength();
    // Zeros that bring the integer part up to the required digits: "000" writes 7 as "007".
    const qsizetype intPad = std::max<qsizetype>(0, np.intZeros - ipLen);
    const qsizetype intText = intPad + ipLen;
    // Seven digits take (7 - 1) / 3 = 2 separators. Padding zeros are counted and grouped with the
    // rest.
    const qsizetype commas = np.thousands && intText > 3 ? (intText - 1) / 3 : 0;
    // No minus before a text that shows no digit but zeros.
    bool allZero = true;
    for (qsizetype i = 0; i < ipLen && allZero; ++i)
        allZero = ip[i] == '0';
    for (qsizetype i = 0; i < fracLen && allZero; ++i)
        allZero = fp[i] == '0';
    // Judged on the digits left after rounding: -0.004 by "0.00" is "0.00", not "-0.00".
    if (allZero)
        withSign = false;
    out.resize((withSign ? 1 : 0) + np.prefix.size() + intText + commas + (np.point ? 1 : 0) + fracLen +
               np.suffix.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    if (withSign)
        *to++ = u'-';
    putText(to, np.prefix);
    // Groups of three from the right.
    for (qsizetype i = 0; i < intText; ++i) {
        // A separator goes in front of a digit when the digits from there on are a multiple of
        // three: in 1234567 before the 2 and the 5. The condition must give as many as `commas`
        // counted.
        if (commas && i > 0 && (intText - i) % 3 == 0)
            *to++ = group;
        *to++ = i < intPad ? u'0' : char16_t(ip[i - intPad]);
    }
    // A point in the pattern is written even when no decimals remain: "0.##" writes 5 as "5.".
    if (np.point)
        *to++ = u'.';
    putAscii(to, fp, fracLen);
    putText(to, np.suffix);
    return out;
}

// A pattern read once: its named form resolved, its first three sections parsed.
struct ParsedFormat {
    // Set for an empty pattern or "General Number"; Format then writes the value by CStr and looks
    // at no section.
    bool general = false;
    int sectionCount = 0;
    std::array<bool, 3> nonEmpty{};
    std::array<NumberPattern, 3> sections;
};

// The named forms are replaced by their patterns first, then the pattern is cut into sections and
// each is parsed by itself.
ParsedFormat parseFormat(const QString &text)
{
    ParsedFormat f;
    QString pattern = text;
    if (pattern.isEmpty() || pattern.compare(QLatin1String("General Number"), Qt::CaseInsensitive) == 0) {
        f.general = true;
        return f;
    }
    if (pattern.compare(QLatin1String("Fixed"), Qt::CaseInsensitive) == 0)
        pattern = QStringLiteral("0.00");
    else if (pattern.compare(QLatin1String("Standard"), Qt::CaseInsensitive) == 0)
        pattern = QStringLiteral("#,##0.00");
    else if (pattern.compare(QLatin1String("Percent"), Qt::CaseInsensitive) == 0)
        pattern = QStringLiteral("0.00%");
    else if (pattern.compare(QLatin1String("Scientific"), Qt::CaseInsensitive) == 0)
        pattern = QStringLiteral("0.00E+00");

    // Split on ";" outside quotes.
    QStringList sections;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"')
            quoted = !quoted;
        // An escaped character is copied with its backslash, so that "\;" does not split here and
        // parsePattern still sees the escape.
        if (c == u'\\' && i + 1 < pattern.size()) {
            cur += c;
            cur += pattern[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last section has no ";" behind it, so there is always at least one. "0.00;" counts two
    // with the second empty, and negatives then go by the first.
    sections << cur;
    f.sectionCount = int(sections.size());
    for (int k = 0; k < 3 && k < sections.size(); ++k) {
        f.nonEmpty[k] = !sections[k].isEmpty();
        f.sections[k] = parsePattern(sections[k]);
    }
    return f;
}

// Each thread keeps the few patterns it used last: a reading formats every value with the same
// handful, mostly the same text object each time.
const ParsedFormat &parsedFormat(const QString &pattern)
{
    // The entry's copy shares the caller's text and keeps it alive, so an equal address and length
    // can only mean the same text. Comparing them first spares most calls the comparison of
    // characters.
    struct Entry {
        bool used = false;
        QString pattern;
        ParsedFormat format;
    };
    thread_local std::array<Entry, 16> recent;
    thread_local std::size_t next = 0;
    for (const Entry &e : recent)
        if (e.used && ((e.pattern.constData() == pattern.constData() && e.pattern.size() == pattern.size()) ||
                       e.pattern == pattern))
            return e.format;
    // The oldest entry is overwritten in turn, so a returned reference holds only until 16 other
    // patterns have been parsed on the thread; use it at once.
    Entry &e = recent[next++ % recent.size()];
    e.format = parseFormat(pattern);
    e.pattern = pattern;
    e.used = true;
    return e.format;
}

} // namespace

QString Format(double value, const QString &pattern) { return Format(value, pattern, QChar(u',')); }

// Finds the longest form of a number that still fits: the text as given, then exponent forms with
// ever fewer decimals, and last a row of "#" in place of digits.
QString FitNumber(double value, const QString &text, const std::function<bool(const QString &)> &fits)
{
    if (fits(text) || !std::isfinite(value))
        return text;
    for (int digits = 6; digits >= 0; --digits) {
        // From 6 decimals down to none: 1234567 is tried as "1.234567E+06", later as "1.23E+06"
        // and at the end as "1E+06".
        const QString shorter = Format(value, digits > 0 ? QStringLiteral("0.") + QString(digits, u'#') + QStringLiteral("E+00")
                                                          : QStringLiteral("0E+00"));
        if (fits(shorter))
            return shorter;
    }
    QString marks(QStringLiteral("#"));
    // Each step asks for one mark more than there is. The row has at least one mark even if that
    // does not fit, and the bound of 64 ends the loop when everything fits.
    while (marks.size() < 64 && fits(marks + u'#'))
        marks += u'#';
    return marks;
}

QString Format(double value, const QString &pattern, QChar thousands)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    if (pattern.isEmpty())
        return CStr(value);
    const ParsedFormat &f = parsedFormat(pattern);
    if (f.general)
        return CStr(value);
    const char16_t group = thousands.unicode();
    // A section of its own for negatives brings its own sign, so no minus is added: "0.0;(0.0)"
    // writes -2.5 as "(2.5)".
    if (value < 0 && f.sectionCount >= 2 && f.nonEmpty[1])
        return formatSection(value, f.sections[1], false, group);
    // Only an exact zero takes the third section; a value that merely rounds to zero goes by its
    // sign.
    if (value == 0 && f.sectionCount >= 3 && f.nonEmpty[2])
        return formatSection(value, f.sections[2], false, group);
    // The minus goes before the section's leading text.
    return formatSection(value, f.sections[0], value < 0, group);
}

// ---------------------------------------------------------------- dates

namespace {
// 30 Dec 1899 as a constant: dates made while other files' statics are set up read it too.
constexpr QDate kEpoch = QDate::fromJulianDay(2415019);
static_assert(kEpoch.toJulianDay() == 2415019);
const char *const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
// Begins with Monday because QDate counts the days of the week from Monday as 1.
const char *const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

void splitDays(double days, QDate &date, int &secondsOfDay)
{
    // Round to the second first, so 23:59:59.6 becomes the next day's 00:00:00.
    const double totalSeconds = std::floor(days * 86400.0 + 0.5);
    // floor goes down for days before the epoch as well, so the time of day is never negative:
    // -0.25 is 18:00 on 29 Dec 1899.
    double whole = std::floor(totalSeconds / 86400.0);
    // A day count no calendar holds (inf, NaN, beyond a billion years) is the conversion's
    // overflow, not a date with month 0.
    if (!std::isfinite(whole) || std::abs(whole) > 1e11)
        Raise(ErrOverflow);
    // Within the limit tested above the product stays below 2^53, so the difference is exact and
    // lies between 0 and 86399.
    secondsOfDay = int(totalSeconds - whole * 86400.0);
    date = kEpoch.addDays(qint64(whole));
    if (!date.isValid())
        Raise(ErrOverflow);
}
} // namespace

double DateSerial(int year, int month, int day)
{
    // Months and days out of range roll over, as in the original date arithmetic.
    int y = year + (month - 1) / 12;
    // Division and remainder both cut towards zero, so a month below 1 needs the step back: month
    // 0 gives m = -1, which becomes 11 of the year before, its December. Month 14 is February of
    // the next year.
    int m = (month - 1) % 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    const QDate first(y, m + 1, 1);
    // The day is added as a plain count from the month's first, so day 0 is the last day of the
    // month before.
    return double(kEpoch.daysTo(first) + (day - 1));
}

// A fraction of a day: 6 hours are 0.25. Nothing is wrapped, so 25 hours give more than 1. The
// factors are doubles, so large arguments do not overflow an int.
double TimeSerial(int hour, int minute, int second) { return (hour * 3600.0 + minute * 60.0 + second) / 86400.0; }

// Takes the date and clock time as they stand in dt, without changing the time zone, and keeps
// milliseconds.
double FromDateTime(const QDateTime &dt)
{
    const qint64 d = kEpoch.daysTo(dt.date());
    const QTime t = dt.time();
    return double(d) + (t.msecsSinceStartOfDay() / 86400000.0);
}

// The time is rounded to the nearest second, so the milliseconds FromDateTime keeps do not come
// back. Raises Overflow for a day no calendar date holds.
QDateTime ToDateTime(double days)
{
    QDate date;
    int secs = 0;
    splitDays(days, date, secs);
    return QDateTime(date, QTime(0, 0).addSecs(secs));
}

namespace {
// What a piece of a date pattern writes, worked out once when the pattern is parsed.
enum class DatePiece : std::uint8_t {
    Literal, Month, MonthTwo, MonthShort, MonthName, Day, DayTwo, WeekdayShort, WeekdayName,
    YearTwo, Year, Hour, HourTwo, Minute, MinuteTwo, Second, SecondTwo, AmPm
};
// One piece of a date pattern: parsed first by its letters alone, then given its meaning once its
// neighbours are known.
struct DateTok {
    QString text; // a run of one letter in lower case, "ampm", or a literal's text
    bool literal;
    DatePiece piece = DatePiece::Literal;
};
// twelveHour is set by an AM/PM anywhere in the pattern and changes each hour in it, those written
// before the mark too.
struct DatePattern {
    QString pattern;
    QList<DateTok> toks;
    bool twelveHour = false;
};

// Works in two passes, since an "m" can be told to be a month or minutes only when the pieces on
// both sides of it are known.
QList<DateTok> parseDatePattern(const QString &pattern)
{
    using Tok = DateTok;
    QList<Tok> toks;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // A run of the same letter, in either case, is one piece; its length picks the form in the
        // second pass.
        if (lc == u'd' || lc == u'm' || lc == u'y' || lc == u'h' || lc == u'n' || lc == u's') {
            int j = i;
            while (j < pattern.size() && pattern[j].toLower() == lc)
                ++j;
            toks.append({pattern.mid(i, j - i).toLower(), false});
            i = j;
        } else if (pattern.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            toks.append({QStringLiteral("ampm"), false});
            i += 5;
        } else if (c == u'\\' && i + 1 < pattern.size()) {
            toks.append({QString(pattern[i + 1]), true});
            i += 2;
        } else if (c == u'"') {
            int j = pattern.indexOf(u'"', i + 1);
            if (j < 0)
                j = pattern.size();
            toks.append({pattern.mid(i + 1, j - i - 1), true});
            i = j + 1;
        } else {
            // Other characters stand for themselves, "/" and ":" included: no separator of the
            // system's locale is put in.
            toks.append({QString(c), true});
            ++i;
        }
    }
    // What each piece writes.
    for (qsizetype k = 0; k < toks.size(); ++k) {
        Tok &t = toks[k];
        if (t.literal)
            continue;
        const QString &s = t.text;
        const bool two = s.size() >= 2;
        if (s.startsWith(u'm') && s.size() <= 2) {
            // Minutes when it follows an hour or comes before seconds.
            bool minutes = false;
            // Looks past literals to the nearest piece on the left, and if that is no hour, to the
            // nearest on the right. So "hh:mm" and "mm:ss" have minutes, "dd.mm.yyyy" a month.
            for (qsizetype b = k - 1; b >= 0; --b)
                if (!toks[b].literal) {
                    minutes = toks[b].text.startsWith(u'h');
                    break;
                }
            for (qsizetype f = k + 1; f < toks.size() && !minutes; ++f)
                if (!toks[f].literal) {
                    minutes = toks[f].text.startsWith(u's');
                    break;
                }
            t.piece = minutes ? (two ? DatePiece::MinuteTwo : DatePiece::Minute) : (two ? DatePiece::MonthTwo : DatePiece::Month);
        } else if (s == QLatin1String("mmm")) {
            t.piece = DatePiece::MonthShort;
        } else if (s.startsWith(QLatin1String("mmmm"))) {
            t.piece = DatePiece::MonthName;
        } else if (s == QLatin1String("d")) {
            t.piece = DatePiece::Day;
        } else if (s == QLatin1String("dd")) {
            t.piece = DatePiece::DayTwo;
        } else if (s == QLatin1String("ddd")) {
            t.piece = DatePiece::WeekdayShort;
        } else if (s.startsWith(QLatin1String("dddd"))) {
            t.piece = DatePiece::WeekdayName;
        } else if (s.startsWith(u'y')) {
            // One or two letters give the year's last two digits, three or more the whole year.
            t.piece = s.size() > 2 ? DatePiece::Year : DatePiece::YearTwo;
        } else if (s.startsWith(u'h')) {
            t.piece = two ? DatePiece::HourTwo : DatePiece::Hour;
        } else if (s.startsWith(u'n')) {
            t.piece = two ? DatePiece::MinuteTwo : DatePiece::Minute;
        } else if (s.startsWith(u's')) {
            t.piece = two ? DatePiece::SecondTwo : DatePiece::Second;
        } else if (s == QLatin1String("ampm")) {
            t.piece = DatePiece::AmPm;
        } else {
            t.text.clear(); // writes nothing
            t.literal = true;
        }
    }
    return toks;
}

// The pattern's pieces, parsed once: callers format every reading's time with the same few
// patterns, mostly the same text object each time. One memory per thread: the reading thread
// and the window format dates at the same time.
const DatePattern &datePattern(const QString &pattern)
{
    // As in parsedFormat, the reference returned holds until the entry's turn to be overwritten
    // comes, here after eight other patterns on the thread.
    thread_local std::array<DatePattern, 8> recent;
    thread_local std::size_t next = 0;
    for (const DatePattern &p : recent)
        if ((p.pattern.constData() == pattern.constData() && p.pattern.size() == pattern.size()) ||
            (!p.pattern.isNull() && p.pattern == pattern))
            return p;
    DatePattern &p = recent[next++ % recent.size()];
    // The copy keeps the text's memory in use, so the comparison by address above cannot meet
    // another text at the same place.
    p.pattern = pattern;
    p.toks = parseDatePattern(pattern);
    p.twelveHour = std::any_of(p.toks.cbegin(), p.toks.cend(), [](const DateTok &t) { return t.piece == DatePiece::AmPm; });
    return p;
}

// A date's text is made in place, then copied once into its QString.
using DateText16 = QVarLengthArray<char16_t, 64>;

void appendTwo(DateText16 &out, int v)
{
    // The common case is written digit by digit. A negative value, as the last digits of a year
    // before the first would be, takes the general way.
    if (v >= 0 && v < 100) {
        out.append(char16_t(u'0' + v / 10));
        out.append(char16_t(u'0' + v % 10));
    } else {
        const QString s = QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
        out.append(reinterpret_cast<const char16_t *>(s.constData()), s.size());
    }
}

void appendNumber(DateText16 &out, int v)
{
    // Room for any 32-bit number with its sign, so to_chars cannot run out of space.
    char digits[16];
    const char *const end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    for (const char *c = digits; c != end; ++c)
        out.append(char16_t(*c));
}

// The length is given apart from the text so that a month's or weekday's name can be cut to its
// first three letters.
void appendLatin1(DateText16 &out, const char *text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out.append(char16_t(static_cast<unsigned char>(text[i])));
}
} // namespace

// Names are English whatever the locale. A day count no calendar date holds raises Overflow in
// splitDays, so month and weekday below are always within their tables.
QString FormatDate(double days, const QString &pattern)
{
    QDate date;
    int secs = 0;
    splitDays(days, date, secs);
    // The seconds were rounded before the split, so no field can come out as 60.
    const int hour = secs / 3600, minute = (secs / 60) % 60, second = secs % 60;
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);

    const DatePattern &p = datePattern(pattern);
    DateText16 out;
    for (const DateTok &t : p.toks) {
        switch (t.piece) {
        case DatePiece::Literal: out.append(reinterpret_cast<const char16_t *>(t.text.constData()), t.text.size()); break;
        case DatePiece::Month: appendNumber(out, month); break;
        case DatePiece::MonthTwo: appendTwo(out, month); break;
        case DatePiece::MonthShort: appendLatin1(out, kMonths[month - 1], 3); break;
        case DatePiece::MonthName: appendLatin1(out, kMonths[month - 1], std::strlen(kMonths[month - 1])); break;
        case DatePiece::Day: appendNumber(out, day); break;
        case DatePiece::DayTwo: appendTwo(out, day); break;
        case DatePiece::WeekdayShort: appendLatin1(out, kDays[date.dayOfWeek() - 1], 3); break;
        case DatePiece::WeekdayName:
            appendLatin1(out, kDays[date.dayOfWeek() - 1], std::strlen(kDays[date.dayOfWeek() - 1]));
            break;
        case DatePiece::YearTwo: appendTwo(out, year % 100); break;
        case DatePiece::Year: appendNumber(out, year); break;
        case DatePiece::Hour:
        case DatePiece::HourTwo: {
            int h = hour;
            if (p.twelveHour) {
                // Midnight and noon both leave 0 and are written as 12; 13 becomes 1.
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            if (t.piece == DatePiece::HourTwo)
                appendTwo(out, h);
            else
                appendNumber(out, h);
            break;
        }
        case DatePiece::Minute: appendNumber(out, minute); break;
        case DatePiece::MinuteTwo: appendTwo(out, minute); break;
        case DatePiece::Second: appendNumber(out, second); break;
        case DatePiece::SecondTwo: appendTwo(out, second); break;
        case DatePiece::AmPm: appendLatin1(out, hour < 12 ? "AM" : "PM", 2); break;
        }
    }
    // Copies the text into a QString of its own, as the buffer ends with the call.
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size());
}

} // namespace vb
