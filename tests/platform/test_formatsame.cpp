// vb::Format against a reference: the implementation as it stood before it was made fast,
// kept verbatim below. Every pattern × value of a large table must give the same text.

#include "platform/vb.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace referenceformat {

// ---- verbatim copy of the former implementation (only CStr/Format renamed) ----
struct Decimal {
    bool negative = false;
    // Trailing zeros are dropped as well, so 1200 is held as "12" with exponent 4, and 0.00123 as
    // "123" with exponent -2. Code that prints the digits has to put the missing zeros back from
    // the exponent.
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
    // Zero gets exponent 1, so its single digit "0" stands before the point like any other
    // one-digit integer. Negative zero leaves here too, with negative still false, which is why it
    // prints without a sign.
    if (value == 0.0 || !std::isfinite(value)) {
        d.digits = "0";
        d.exponent = 1;
        return d;
    }
    d.zero = false;
    d.negative = value < 0;
    char buf[64];
    // The precision counts digits after the point, hence sig - 1. At 15 digits the longest text is
    // 21 characters, such as d.dddddddddddddde-324, well inside the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, sig - 1);
    // buf: d.ddddde[+-]xx, whatever the C locale says
    const std::string s(buf, res.ptr);
    const auto epos = s.find('e');
    const std::string mant = s.substr(0, epos);
    int e10 = 0;
    const char *e = s.c_str() + epos + 1;
    // std::from_chars accepts a leading minus but not a plus, so the plus of "e+03" must be
    // stepped over or e10 would stay 0.
    if (*e == '+')
        ++e;
    std::from_chars(e, s.c_str() + s.size(), e10);
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    // The size check keeps one digit. The number of digits left later decides whether a point is
    // written at all, so zeros kept here would turn 5 into 5.00000000000000.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    d.digits = digits;
    // The text has one digit before the point and Decimal has none, so the exponent grows by one:
    // 1.2345678e+03 becomes 0.12345678 * 10^4.
    d.exponent = e10 + 1;
    return d;
}

// Writes plain digits while the scientific exponent lies from -4 to bigExp - 1, and E notation
// outside that range. With 15 for both arguments, 0.0001 stays "0.0001" and 0.00001 becomes
// "1E-05", while 1e14 is written out and 1e15 becomes "1E+15".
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
    // The exponent is the one after rounding, so a value just under the limit can cross it:
    // 999999999999999.9 rounds to 1e15 at 15 digits and prints as "1E+15".
    if (e10 <= -5 || e10 >= bigExp) {
        out += QChar(d.digits[0]);
        if (d.digits.size() > 1) {
            out += u'.';
            out += QString::fromStdString(d.digits.substr(1));
        }
        out += u'E';
        out += e10 < 0 ? u'-' : u'+';
        // The exponent is padded to two digits but not cut, so 5 gives "05" and 300 gives "300".
        out += QStringLiteral("%1").arg(std::abs(e10), 2, 10, QLatin1Char('0'));
        return out;
    }
    // Three layouts by where the point falls: before the digits ("123" with exponent -2 gives
    // 0.00123), after them ("12" with exponent 4 gives 1200), or among them ("125" with exponent 2
    // gives 12.5).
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


QString referenceCStr(double value) { return numberText(value, 15, 15); }

// One parsed section of a pattern. parsePattern fills it and formatSection reads it; the counts
// say how many digits must appear, while the hash marks only allow more.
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

// Reads the section once from left to right. Literal text goes to the prefix until the first digit
// place or point, then to the suffix. Once literal text follows the digits, afterDigits makes
// later digit places literal too: "0%0" has one integer place and the suffix "%0".
NumberPattern parsePattern(const QString &p)
{
    NumberPattern np;
    bool inDigits = false, afterDigits = false, inFrac = false;
    QString *lit = &np.prefix;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // After the E, both 0 and # count as required exponent digits, and this test comes first
        // so that they are not taken for fraction places. Other characters go on to the branches
        // below, so "0.0E+0 m" still gets its suffix " m".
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
            np.point = true;
            inFrac = true;
            inDigits = true;
            lit = &np.suffix;
        } else if (c == u',' && inDigits && !inFrac && !afterDigits) {
            // Any comma between the first integer place and the point turns grouping on, wherever
            // it stands, so "#,#" and "0," both group. A comma before the first place, as in ",0",
            // is literal text of the prefix.
            np.thousands = true;
        } else if ((c == u'E' || c == u'e') && inDigits && i + 1 < p.size() && (p[i + 1] == u'+' || p[i + 1] == u'-')) {
            // The letter counts only after a digit place and directly before a sign. In "0.00E" it
            // is a literal suffix, and in "E+00" the "E+" becomes the prefix of a plain two-digit
            // number.
            np.sci = true;
            np.sciLetter = c;
            np.sciPlusSign = p[i + 1] == u'+';
            ++i;
        } else if (c == u'%') {
            // The sign stays in the literal text and also sets the flag that scales by 100, once
            // however many there are. An escaped or quoted percent sign is taken by other branches
            // and does not scale.
            np.percent = true;
            *lit += c;
            if (inDigits)
                afterDigits = true;
        } else if (c == u'\\' && i + 1 < p.size()) {
            *lit += p[++i];
            if (inDigits)
                afterDigits = true;
        } else if (c == u'"') {
            int j = p.indexOf(u'"', i + 1);
            // A quote that is not closed takes the rest of the section as literal text. Setting i
            // to j then ends the loop; with a closing quote, it makes the loop go on just behind
            // it.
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

// Decimal rounding of |value| to `frac` places, halves away from zero, on the 15-digit text.
std::string fixedDigits(double absValue, int frac, std::string &intPart)
{
    // Going through 15 digits first decides the halves. The double nearest 1.005 lies slightly
    // below it, but its 15-digit text is 1.00500000000000, so two places give 1.01 and not 1.00.
    const Decimal d = toDecimal(absValue, 15);
    std::string all; // digits with implied point at position `pointPos`
    int pointPos = d.exponent;
    all = d.digits;
    if (d.zero) {
        all = "0";
        pointPos = 1;
    }
    // Puts zeros in front until one integer digit exists: "123" with exponent -2 becomes "000123"
    // with the point after the first character, which is 0.00123. The indexing below needs
    // pointPos to be at least 1.
    if (pointPos <= 0) {
        all = std::string(std::size_t(-pointPos + 1), '0') + all;
        pointPos = 1;
    }
    if (int(all.size()) < pointPos + frac)
        all.append(pointPos + frac - all.size(), '0');
    // The first dropped digit alone decides, as halves go up. It must be read before the resize
    // cuts it off.
    const bool roundUp = int(all.size()) > pointPos + frac && all[pointPos + frac] >= '5';
    all.resize(pointPos + frac);
    if (roundUp) {
        int k = int(all.size()) - 1;
        while (k >= 0) {
            if (all[k] == '9') {
                all[k] = '0';
                --k;
            } else {
                ++all[k];
                break;
            }
        }
        // The carry ran through every digit, so a new leading 1 is needed and the point moves
        // right. 9.995 at two places goes from "999" to "000" to "1000", giving "10" and "00".
        if (k < 0) {
            all = '1' + all;
            ++pointPos;
        }
    }
    intPart = all.substr(0, pointPos);
    while (intPart.size() > 1 && intPart[0] == '0')
        intPart = intPart.substr(1);
    // A zero integer part is returned as empty text so that the caller's pattern decides whether
    // it shows: 0.5 gives ".5" under "#.##" and "0.50" under "0.00".
    if (intPart == "0")
        intPart = "";
    return all.substr(pointPos);
}

// v / 10^e10 without the power itself leaving the range of a Double (denormal values).
double scaleDown(double v, int e10)
{
    // For 5e-324 the exponent is -324 and 10^-324 is 0 as a double, so a single division would
    // give infinity. Dividing twice by 10^-162 gives about 4.94.
    if (e10 > -300 && e10 < 300)
        return v / std::pow(10.0, e10);
    const int half = e10 / 2;
    return v / std::pow(10.0, half) / std::pow(10.0, e10 - half);
}

// Formats the magnitude alone and puts the minus in front of everything, prefix included:
// -1234.5678 with a quoted dollar sign before "#,##0.00" gives "-$1,234.57". The caller passes
// false for withSign when the chosen section is written for negative values or zero itself.
QString formatSection(double value, const NumberPattern &np, bool withSign)
{
    double v = std::fabs(value);
    if (np.percent)
        v *= 100.0;
    // A percentage beyond the range of a Double has no digits either.
    if (!std::isfinite(v))
        return nonFiniteText(value);
    QString body;
    if (np.sci) {
        const int frac = np.fracZeros + np.fracHashes;
        int e10 = 0;
        // Zero has no logarithm, so it keeps exponent 0 and prints as "0.00E+00" under "0.00E+00".
        if (v != 0.0) {
            e10 = int(std::floor(std::log10(v)));
            const int intDigits = std::max(1, np.intZeros + (np.hasIntPlaceholder && np.intZeros == 0 ? 1 : 0));
            // Lowers the exponent so that as many integer digits appear as the pattern has zeros:
            // 1234.5678 under "000.00e+000" has exponent 3, less 2 is 1, and prints as
            // "123.46e+001".
            e10 -= intDigits - 1;
        }
        double m = scaleDown(v, e10);
        std::string ip;
        std::string fp = fixedDigits(m, frac, ip);
        // Rounding can add an integer digit. 9.995 under "0.00E+00" first gives "10" and "00";
        // raising the exponent and rounding again from the original value gives "1.00E+01" instead
        // of "10.00E+00".
        if (ip.size() > size_t(std::max(1, np.intZeros))) {
            ++e10;
            m = scaleDown(v, e10);
            fp = fixedDigits(m, frac, ip);
        }
        // Zeros at the # places go, those at the 0 places stay: 2.5 under "0.0#####" is rounded to
        // "500000" and cut back to "5".
        while (int(fp.size()) > np.fracZeros && !fp.empty() && fp.back() == '0')
            fp.pop_back();
        if (ip.empty())
            ip = "0";
        body = QString::fromStdString(ip);
        // Without fraction digits the point goes too, so 2 under "0.###E+0" is "2E+0". The plain
        // branch below keeps it: 2 under "#.##" is "2.".
        if (!fp.empty() || (np.point && np.fracZeros > 0))
            body += u'.' + QString::fromStdString(fp);
        body += np.sciLetter;
        // A negative exponent shows its minus under either form, a positive one shows a plus only
        // under "E+". 1e5 under "0.00E-00" is "1.00E05".
        body += e10 < 0 ? QStringLiteral("-") : (np.sciPlusSign ? QStringLiteral("+") : QString());
        body += QStringLiteral("%1").arg(std::abs(e10), std::max(1, np.expZeros), 10, QLatin1Char('0'));
    } else {
        std::string ip;
        std::string fp = fixedDigits(v, np.fracZeros + np.fracHashes, ip);
        while (int(fp.size()) > np.fracZeros && !fp.empty() && fp.back() == '0')
            fp.pop_back();
        if (int(ip.size()) < np.intZeros)
            ip = std::string(std::size_t(np.intZeros) - ip.size(), '0') + ip;
        QString intText = QString::fromStdString(ip);
        // Grouping comes after the zero padding, so the padding is grouped too: 5 under "0,000"
        // gives "0,005". Working from the right keeps the remaining positions valid, as an
        // insertion shifts only what lies behind it.
        if (np.thousands && intText.size() > 3) {
            for (int k = intText.size() - 3; k > 0; k -= 3)
                intText.insert(k, u',');
        }
        body = intText;
        if (np.point)
            body += u'.';
        body += QString::fromStdString(fp);
        // A negative value that rounds to nothing loses its sign: -0.004 under "0.00" gives
        // "0.00", not "-0.00". Only the body is searched, so digits in the prefix or suffix have
        // no say.
        bool allZero = true;
        for (QChar c : body)
            if (c.isDigit() && c != u'0')
                allZero = false;
        if (allZero)
            withSign = false;
    }
    QString out = np.prefix + body + np.suffix;
    if (withSign)
        out.prepend(u'-');
    return out;
}


QString ReferenceFormat(double value, const QString &pattern)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // The names are compared before any parsing, since their letters would otherwise be read as
    // literal text. The other names call this function again with the pattern they stand for.
    if (pattern.isEmpty() || pattern.compare(QLatin1String("General Number"), Qt::CaseInsensitive) == 0)
        return referenceCStr(value);
    if (pattern.compare(QLatin1String("Fixed"), Qt::CaseInsensitive) == 0)
        return ReferenceFormat(value, QStringLiteral("0.00"));
    if (pattern.compare(QLatin1String("Standard"), Qt::CaseInsensitive) == 0)
        return ReferenceFormat(value, QStringLiteral("#,##0.00"));
    if (pattern.compare(QLatin1String("Percent"), Qt::CaseInsensitive) == 0)
        return ReferenceFormat(value, QStringLiteral("0.00%"));
    if (pattern.compare(QLatin1String("Scientific"), Qt::CaseInsensitive) == 0)
        return ReferenceFormat(value, QStringLiteral("0.00E+00"));

    // Split on ";" outside quotes.
    QStringList sections;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"')
            quoted = !quoted;
        // The escape is kept together with its character, because parsePattern has to see it
        // again. Taking both at once also keeps an escaped semicolon from splitting and an escaped
        // quote from starting quoted text.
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
    // The last section has no semicolon behind it. Adding it here also guarantees that sections[0]
    // exists.
    sections << cur;
    // The section is chosen by the value before rounding, so -0.004 under "0.00;(0.00)" gives
    // "(0.00)". An empty second section falls back to the first with a minus in front.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(value, parsePattern(sections[1]), false);
    // Negative zero compares equal to 0 and comes here as well. Under a pattern whose third
    // section is only the quoted word nil, the body is empty and the word alone is returned.
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(value, parsePattern(sections[2]), false);
    return formatSection(value, parsePattern(sections[0]), value < 0);
}
// ---- end of the verbatim copy ----

} // namespace referenceformat

namespace {

const QStringList &samePatterns()
{
    static const QStringList list = {
        // the program's own
        QStringLiteral("0"), QStringLiteral("0.0"), QStringLiteral("0.00"), QStringLiteral("#0.0"),
        QStringLiteral("#0.00"), QStringLiteral("#0.000"), QStringLiteral("###0.00"), QStringLiteral("#####0"),
        QStringLiteral("000"), QStringLiteral("#,##0.00"), QStringLiteral("#,##0.000"), QStringLiteral("0.00E+00"),
        QStringLiteral("0.00%"), QStringLiteral("##0.0#"),
        // named
        QStringLiteral("General Number"), QStringLiteral("general number"), QStringLiteral("Fixed"),
        QStringLiteral("Standard"), QStringLiteral("Percent"), QStringLiteral("Scientific"),
        QStringLiteral("SCIENTIFIC"), QString(),
        // digits, points and groups in odd places
        QStringLiteral("#"), QStringLiteral("#.##"), QStringLiteral(".00"), QStringLiteral("#."), QStringLiteral("0."),
        QStringLiteral("#,##0"), QStringLiteral("#,#"), QStringLiteral("0,000"), QStringLiteral("0.0#####"),
        QStringLiteral("00000.00000000000000000000"), QStringLiteral("0.000000000000000000000000000000"),
        QStringLiteral("000000000000000000000000000000"), QStringLiteral("#,##0.#"), QStringLiteral("0.0.0"),
        QStringLiteral("0#0.#0#"), QStringLiteral(",0"), QStringLiteral("0,"),
        // scientific
        QStringLiteral("0.00E-00"), QStringLiteral("0.###E+0"), QStringLiteral("##0.0E+0"),
        QStringLiteral("000.00e+000"), QStringLiteral("0E+00"), QStringLiteral("#E+#"), QStringLiteral("0.0E+0 m"),
        QStringLiteral("00000000000000000000.0E+0"), QStringLiteral("0.00E"), QStringLiteral("E+00"),
        QStringLiteral("0.00E+00%"),
        // percent
        QStringLiteral("0%"), QStringLiteral("0%0"), QStringLiteral("%0.0"), QStringLiteral("0.0%;-0.0%"),
        // sections
        QStringLiteral("0.00;(0.00)"), QStringLiteral("0.00;-0.00;\"zero\""), QStringLiteral("#,##0;;\"nil\""),
        QStringLiteral(";0"), QStringLiteral("0;"), QStringLiteral(";;"), QStringLiteral("0;0;0;0"),
        QStringLiteral("0.0;;0.00"),
        // literals
        QStringLiteral("\"$\"#,##0.00"), QStringLiteral("0.0\" m\""), QStringLiteral("\\$0.00"),
        QStringLiteral("0.00\\%"), QStringLiteral("\"a;b\"0.0"), QStringLiteral("0\\;0"), QStringLiteral("0\\"),
        QStringLiteral("\"unterminated"), QStringLiteral("0.0\"\""), QStringLiteral("abc"), QStringLiteral("0 ft"),
        QStringLiteral("#,##0.00 \"kPa\""), QStringLiteral("x0x.x0x"), QStringLiteral("\\0\\.0"),
        QStringLiteral("0.0\\E+0"), QStringLiteral(u"0.0 \u00b0C"), QStringLiteral("0.0 e+"),
    };
    return list;
}

std::vector<double> sameValues()
{
    std::vector<double> v = {
        0.0, -0.0, 1, -1, 0.5, -0.5, 1.5, 2.5, -2.5, 0.125, -0.125, 0.045, 1.005, 9.995, -9.995, 99.995, 999.9995,
        0.0005, 0.00049999, 0.05, 0.004, -0.004, -0.0004, -0.00000001, 0.999, 9.9999999, 99999.99999, 123456789.125,
        1234.5678, -1234.5678, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 1e-5, 1e-6, 1e-15, 1e-16, 1e-300, 1e-308,
        4.9406564584124654e-324, 2.2250738585072014e-308, 2.225073858507201e-308, 1e15, 1e16, 1e17, 1e18, 1e19,
        1e20, 1e21, 1e22, 1e23, 1e100, 1e300, 1.7976931348623157e308, -1.7976931348623157e308, 999999999999999.9,
        9007199254740993.0, 123456789012345678.0, 0.95, 0.995, 0.9995, 5e-324, -5e-324, 1e307, 2e306,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
    };
    // Halves, quarters and eighths at every place a pattern rounds.
    for (int n = -40; n <= 40; ++n)
        for (double scale : {1.0, 0.1, 0.01, 0.001, 10.0, 1000.0})
            v.push_back((n + 0.5) * scale);
    // Odd multiples of a power of two are exact in a double, so these are true ties wherever the
    // last kept place falls on them, unlike decimal fractions such as 1.005.
    for (int k = 1; k <= 12; ++k)
        for (int n = 1; n < 30; n += 2)
            v.push_back(std::ldexp(double(n), -k));
    // Exact halves at the 16th significant digit and carries to a 16th digit, where the
    // rounding to 15 digits decides.
    for (int k = 1; k <= 64; ++k)
        for (double n : {1.0, 3.0, 5.0, 7.0, 123.0, 999.0, 4503599627370495.0, 9007199254740991.0})
            v.push_back(std::ldexp(n, -k));
    for (double big : {999999999999999.0, 99999999999999.9, 9999999999999.99, 999999999999.999, 99999999999.9999,
                       9.99999999999999, 9.999999999999995, 9.9999999999999995, 1.0000000000000005, 1e15 - 0.5,
                       1e14 + 0.5, 123456789012345.5, 12345678901234.25, 1234567890123.125, 562949953421311.5})
        for (double step : {0.0, 1.0, -1.0, 2.0, -2.0})
            v.push_back(std::nextafter(big, big + step * big));
    // The fixed seed makes a failure repeatable. All the random groups draw from this one
    // generator, so a changed number of draws in one group changes the values of those after it.
    std::mt19937_64 rng(20261216);
    // Random bit patterns: every magnitude, denormals included.
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t bits = rng();
        double d;
        // Copies the bits without converting the number. Some patterns may be NaN or infinite,
        // which both formatters have to answer too.
        std::memcpy(&d, &bits, sizeof d);
        v.push_back(d);
    }
    // Random mantissas at decimal magnitudes a reading has.
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> exp10(-25, 25);
    for (int i = 0; i < 3000; ++i)
        v.push_back(mant(rng) * std::pow(10.0, exp10(rng)));
    // Short decimals, the values instruments give.
    std::uniform_int_distribution<int> whole(-200000, 200000);
    std::uniform_int_distribution<int> places(0, 6);
    for (int i = 0; i < 3000; ++i)
        v.push_back(whole(rng) / std::pow(10.0, places(rng)));
    return v;
}

// Reports the first few differences with their input, not a million lines.
void expectSame(const QStringList &patterns, const std::vector<double> &values)
{
    // Counted only when the texts differ, as the increment stands behind the &&. After 20 reports
    // the loop still runs on, but silently; the test has failed by then.
    int shown = 0;
    for (const QString &p : patterns)
        for (double d : values) {
            const QString want = referenceformat::ReferenceFormat(d, p);
            const QString got = vb::Format(d, p);
            if (got != want && shown++ < 20)
                ADD_FAILURE() << "pattern \"" << p.toStdString() << "\" value " << std::hexfloat << d << " ("
                              << std::defaultfloat << d << "): \"" << got.toStdString() << "\" instead of \""
                              << want.toStdString() << "\"";
        }
}

} // namespace

TEST(FormatSameness, EveryPatternAndValueGivesTheReferenceText)
{
    expectSame(samePatterns(), sameValues());
}

TEST(FormatSameness, APatternTextChangedInPlaceIsReadAgain)
{
    // The same string object with new contents must not give the old pattern's text.
    QString p = QStringLiteral("0.0");
    // Gives p a buffer of its own instead of the literal's constant data, so that the replacement
    // below can write into it.
    p.detach();
    for (const char *text : {"0.00", "#,##0", "0.0E+00", "0.00%", "0.0"}) {
        const double d = -1234.5678;
        EXPECT_EQ(vb::Format(d, p), referenceformat::ReferenceFormat(d, p)) << p.toStdString();
        // Replaced after the check, so the first round runs with "0.0" and each later one with the
        // text set at the end of the round before.
        p.replace(0, p.size(), QString::fromLatin1(text));
    }
}

TEST(FormatSameness, ThreadsWithManyPatternsEachGetTheReferenceText)
{
    // More patterns than any small per-thread memory holds, on several threads at once.
    const QStringList &patterns = samePatterns();
    const std::vector<double> values = {0.0, -0.0, 2.5, -2.5, 9.995, 1234.5678, -0.0004, 1e21, 5e-324};
    // One list for each thread, all made before the threads start, so each thread writes to its
    // own element and no lock is needed.
    std::vector<QStringList> wrong(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The offset t starts each thread at a different pattern, so different patterns are in
            // use at the same time. Odd rounds build a new string from the characters, even rounds
            // share the list's own.
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < patterns.size(); ++i) {
                    // Each thread its own copy, so pattern texts are equal but not the same object.
                    const QString p = round % 2 ? QString(patterns[(i + t) % patterns.size()].constData(), patterns[(i + t) % patterns.size()].size())
                                                : patterns[(i + t) % patterns.size()];
                    for (double d : values)
                        if (vb::Format(d, p) != referenceformat::ReferenceFormat(d, p))
                            wrong[t] << p;
                }
        });
    // The threads hold references to the locals above, so they must end before the function does.
    // Joining also makes their entries in wrong visible to the checks that follow.
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(wrong[t].isEmpty()) << "thread " << t << ": " << wrong[t].join(QStringLiteral(" | ")).toStdString();
}
