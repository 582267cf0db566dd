#pragma once
// Numbers, texts and date-times in the forms the program's files and settings use.
// Everything here is C-locale: the user's locale never changes how a number reads or prints.

#include <QDateTime>
#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

namespace vb {

// Run-time error numbers the program raises and reports.
enum ErrorNumber : int {
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrSubscript = 9,
    ErrDivisionByZero = 11,
    ErrTypeMismatch = 13,
    ErrFileNotFound = 53,
    ErrPathNotFound = 76,
    ErrObjectNotSet = 91,
    ErrInvalidUseOfNull = 94,
    ErrObjectLoaded = 360,
    ErrUserBase = 512,
};

class VbError : public std::runtime_error {
public:
    VbError(int number, const QString &description, const QString &source = QString());
    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    const QString &source() const { return m_source; }

private:
    int m_number;
    QString m_description;
    QString m_source;
};

// The standard text of an error number ("Overflow", "Type mismatch" ...).
QString ErrorText(int number);
[[noreturn]] void Raise(int number, const QString &description = QString(), const QString &source = QString());
// Raise(ErrOverflow) and Raise(ErrSubscript), out of line and cold so that the checks calling
// them inline to a compare and a branch (a reading runs thousands of them).
[[noreturn, gnu::cold, gnu::noinline]] void RaiseOverflow();
[[noreturn, gnu::cold, gnu::noinline]] void RaiseSubscript();

// Leading number of a text; 0 when it has none. Blanks, tabs and line feeds are skipped.
double Val(QStringView text);
inline double Val(const QString &text) { return Val(QStringView(text)); }

// Strict conversions: a text that is not a number raises type mismatch (13), a number out of
// the type's range raises overflow (6). Whole-number conversions round halves to even.
double CDbl(const QString &text);
// Whether CDbl takes the text: the whole of it, blanks aside, is a number in range.
bool IsNumeric(const QString &text);
float CSng(const QString &text);
// Inline: a reading converts each of its values a few times.
inline float CSng(double value)
{
    // Not-a-number fails the compare too.
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
        RaiseOverflow();
    return float(value);
}
std::int16_t CInt(double value);
std::int16_t CInt(const QString &text);
std::int32_t CLng(double value);
std::int32_t CLng(const QString &text);
bool CBool(const QString &text);
double RoundHalfEven(double value);

// Texts of numbers: 15 significant digits for a Double, 7 for a Single, exponent form for
// magnitudes below 1E-05 or from 1E+15 (Single 1E+07) on: "1.15740740740741E-05", "1E+20".
QString CStr(double value);
QString CStrSng(float value);
QString CStr(bool value);
inline QString CStr(int value) { return QString::number(value); }
inline QString CStr(std::int16_t value) { return QString::number(value); }
inline QString CStr(long value) { return QString::number(value); }
// The 15 significant digits of CStr always in plain decimal form, never with an exponent:
// 0.00002 gives "0.00002", 1E+20 gives "100000000000000000000". Devices that take numbers as
// text (the boards) don't read exponents.
QString PlainDecimal(double value);
// Like CStr, but a leading blank for a value that is not negative and no zero before the point
// between -1 and 1: " .5", "-3".
QString Str(double value);

// Number patterns: "0" digit, "#" optional digit, "." point, "," thousands, "%", "E+00"/"E-00",
// "\c" and quoted literals, up to three ";"-separated sections, and the named formats
// "General Number", "Fixed", "Standard", "Percent", "Scientific". Halves round away from zero.
QString Format(double value, const QString &pattern);
// The same with another character between the groups of three that "," asks for.
QString Format(double value, const QString &pattern, QChar thousands);

// What a box shows of a number it may be too narrow for, `fits` telling which texts it takes:
// `text` (the number as its pattern gives it) when it fits; else the exponent form with as many
// of a Single's significant digits as fit ("3.400001E+38" ... "3.4E+38", "3E+38"); else "#"
// marks, as many as fit and at least one. Never digits that are not the number's: a box that
// shows the middle of a long text would read 3.4E+38 as "36000000000000000".
QString FitNumber(double value, const QString &text, const std::function<bool(const QString &)> &fits);

// Date-times are days since 30 Dec 1899, the fraction being the time of day.
double DateSerial(int year, int month, int day);
double TimeSerial(int hour, int minute, int second);
double FromDateTime(const QDateTime &dt);
QDateTime ToDateTime(double days);
// Patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss AM/PM; "mm" after an hour or
// before seconds is minutes. Month and day names are English.
QString FormatDate(double days, const QString &pattern);
inline QString DateText(double days) { return FormatDate(days, QStringLiteral("dd-mmm-yyyy")); }
inline QString TimeText(double days) { return FormatDate(days, QStringLiteral("hh:mm:ss")); }

QString Chr(int code);
inline const QString vbCr = QStringLiteral("\r");
inline const QString vbLf = QStringLiteral("\n");
inline const QString vbCrLf = QStringLiteral("\r\n");
inline const QString vbTab = QStringLiteral("\t");

} // namespace vb
