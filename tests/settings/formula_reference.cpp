#include "formula_reference.h"

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/translation.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace FormulaReference {

namespace {

constexpr int kPowerTier = 0;
constexpr int kMinusTier = 5;
constexpr int kPlusTier = 6;
constexpr int kFirstFunction = 8;
constexpr int kLastFunction = 16;

void ensureTokens()
{
    if (!Formula::gFormulaTokensReady)
        Formula::InitFormulaTokens();
}

// Lower case, and the exponent signs hidden so that they are never taken for operators.
void markExponents(QString &s)
{
    s = std::move(s).toLower();
    if (s.contains(QLatin1String("e+")))
        s.replace(QLatin1String("e+"), QLatin1String("ep"));
    if (s.contains(QLatin1String("e-")))
        s.replace(QLatin1String("e-"), QLatin1String("em"));
}

// Searches for a token; the one-character operators take the faster character search.
int indexOfToken(const QString &s, int token, int from)
{
    const QString &t = Formula::gFormulaTokens[token];
    return int(t.size() == 1 ? s.indexOf(t[0], from) : s.indexOf(t, from));
}

int lastIndexOfToken(const QString &s, int token)
{
    const QString &t = Formula::gFormulaTokens[token];
    return int(t.size() == 1 ? s.lastIndexOf(t[0]) : s.lastIndexOf(t));
}

// A leading minus is the sign of the first number.
void markLeadingMinus(QString &s)
{
    if (s.startsWith(u'-'))
        s[0] = u'@';
}

// A minus directly after a plus is the sign of the number after it.
bool isSignAfterPlus(const QString &s, int minusAt)
{
    int j = minusAt - 1;
    while (j >= 0 && s[j] == u' ')
        --j;
    return j >= 0 && s[j] == u'+';
}

// First occurrence of the tier's symbol at or after from; in the subtraction tier a minus that
// is a sign after a plus is passed over.
int findOperator(const QString &s, int tier, int from)
{
    if (tier != kMinusTier)
        return indexOfToken(s, tier, from);
    for (int p = s.indexOf(u'-', from); p >= 0; p = s.indexOf(u'-', p + 1))
        if (!isSignAfterPlus(s, p))
            return p;
    return -1;
}

bool endsWithOperator(const QString &s)
{
    for (int t = 0; t <= kPlusTier; ++t)
        if (s.endsWith(Formula::gFormulaTokens[t]))
            return true;
    return false;
}

// Whether a minus found before a left operand is that operand's sign. For "/", "*", "\" and
// "mod" it always is. For "^" it is only when the minus itself follows another operator (the
// sign of a substituted or bracketed negative number, as in 3+-2^2 from 3+{a}^2); a minus after
// an operand subtracts the power, so 5-2^2 is 1 as written.
bool minusIsSign(int tier, const QString &left, int minusAt)
{
    if (tier == kPowerTier)
        return minusAt == 0 || endsWithOperator(left.left(minusAt));
    return tier < kMinusTier;
}

QString numberText(double value)
{
    return vb::CStr(value);
}

double checkedResult(double r)
{
    if (std::isnan(r))
        vb::Raise(vb::ErrInvalidCall);
    if (std::isinf(r))
        vb::Raise(vb::ErrOverflow);
    return r;
}

// Applies the operators of one bracket's inner text, tier by tier.
void applyTiers(QString &inner)
{
    markLeadingMinus(inner);
    for (int tier = 0; tier <= kPlusTier; ++tier) {
        const QString &sym = Formula::gFormulaTokens[tier];
        markExponents(inner);
        // Every application removes one occurrence and adds none of this tier's operator, so
        // the count at the start bounds the loop; the guard only keeps a fault from hanging.
        int budget = int(inner.count(sym)) + 1;
        for (int p = findOperator(inner, tier, 0); p >= 0; p = findOperator(inner, tier, 0)) {
            if (--budget < 0)
                vb::Raise(vb::ErrInvalidCall);
            const QString left = inner.left(p);
            const QString right = inner.mid(p + sym.size());

            // Left operand: after the rightmost symbol of a lower tier.
            int best = -1;
            int bestTier = -1;
            for (int u = tier + 1; u <= kPlusTier; ++u) {
                const int q = lastIndexOfToken(left, u);
                if (q > best) {
                    best = q;
                    bestTier = u;
                }
            }
            int leftStart = 0;
            bool signTaken = false;
            if (best >= 0) {
                if (bestTier == kMinusTier && minusIsSign(tier, left, best)) {
                    leftStart = best;
                    signTaken = true;
                } else {
                    leftStart = best + int(Formula::gFormulaTokens[bestTier].size());
                }
            }
            QString leftOperand = left.mid(leftStart).trimmed();

            // Right operand: up to the next symbol of this or a lower tier, looking from its second
            // character so that a sign directly after the operator stays with it.
            int next = -1;
            for (int u = tier; u <= kPlusTier; ++u) {
                const int q = indexOfToken(right, u, 1);
                if (q >= 0 && (next < 0 || q < next))
                    next = q;
            }
            QString rightOperand = (next < 0 ? right : right.left(next)).trimmed();
            const QString rest = next < 0 ? QString() : right.mid(next);

            NormaliseOperand(leftOperand);
            NormaliseOperand(rightOperand);
            const double result = ApplyOperator(leftOperand, rightOperand, sym);
            QString prefix = left.left(leftStart);
            if (signTaken && !(result < 0))
                prefix += u'+';
            inner = prefix + numberText(result) + rest;
            markLeadingMinus(inner);
            markExponents(inner);
        }
    }
}

} // namespace

void EvaluateFormula(QString &text, int closingCount, ParameterDefinition &statistics)
{
    ensureTokens();
    // Spaces carry no meaning; left in place, a space between an operator and a sign would
    // empty the operand after it.
    text.remove(u' ');
    const int passes = closingCount < 0 ? 1 : closingCount + 1;
    for (int pass = 0; pass < passes; ++pass) {
        QString inner, head, tail;
        const int close = int(text.indexOf(u')'));
        if (close >= 0) {
            const int open = int(text.lastIndexOf(u'(', close));
            if (open < 0)
                vb::Raise(vb::ErrInvalidCall,
                          getmsg(QStringLiteral("Error in formula, a right bracket has no left bracket before it"), 20100));
            inner = text.mid(open + 1, close - open - 1);
            head = text.left(open).trimmed();
            tail = text.mid(close + 1).trimmed();
        } else {
            inner = text;
        }

        applyTiers(inner);
        NormaliseOperand(inner);

        for (int f = kFirstFunction; f <= kLastFunction; ++f) {
            const QString &name = Formula::gFormulaTokens[f];
            if (head.endsWith(name)) {
                inner = numberText(ApplyFunction(name, inner, statistics));
                head.chop(name.size());
            }
        }

        QString next = head + inner + tail;
        NormaliseOperand(next);
        text = next;
    }
}

double ApplyOperator(const QString &left, const QString &right, const QString &symbol)
{
    const double a = vb::Val(left);
    const double b = vb::Val(right);
    double r = 0;
    if (symbol == QLatin1String("^")) {
        r = std::pow(a, b);
    } else if (symbol == QLatin1String("/")) {
        if (b == 0)
            vb::Raise(vb::ErrDivisionByZero);
        r = a / b;
    } else if (symbol == QLatin1String("*")) {
        r = a * b;
    } else if (symbol == QLatin1String("\\") || symbol == QLatin1String("mod")) {
        const std::int64_t x = vb::CLng(a);
        const std::int64_t y = vb::CLng(b);
        if (y == 0)
            vb::Raise(vb::ErrDivisionByZero);
        const std::int64_t q = symbol == QLatin1String("mod") ? x % y : x / y;
        if (q > std::numeric_limits<std::int32_t>::max())
            vb::Raise(vb::ErrOverflow);
        return double(q);
    } else if (symbol == QLatin1String("-")) {
        r = a - b;
    } else if (symbol == QLatin1String("+")) {
        r = a + b;
    } else {
        vb::Raise(vb::ErrInvalidCall);
    }
    return checkedResult(r);
}

double ApplyFunction(const QString &name, const QString &argument, ParameterDefinition &statistics)
{
    const QString n = name.toLower();
    const double x = vb::Val(argument);
    if (n == QLatin1String("ln") || n == QLatin1String("log")) {
        if (!(x > 0))
            vb::Raise(vb::ErrInvalidCall);
        return n == QLatin1String("ln") ? std::log(x) : std::log(x) / std::log(10.0);
    }
    if (n == QLatin1String("sin"))
        return checkedResult(std::sin(x));
    if (n == QLatin1String("cos"))
        return checkedResult(std::cos(x));
    if (n == QLatin1String("tan"))
        return checkedResult(std::tan(x));
    if (n == QLatin1String("exp"))
        return checkedResult(std::exp(x));
    if (n == QLatin1String("avg")) {
        const double sum = checkedResult(statistics.StatSum + x);
        if (statistics.StatCount == std::numeric_limits<std::int32_t>::max())
            vb::Raise(vb::ErrOverflow);
        statistics.StatSum = sum;
        statistics.StatCount += 1;
        return statistics.StatSum / statistics.StatCount;
    }
    if (n == QLatin1String("max")) {
        if (x > statistics.StatMax)
            statistics.StatMax = x;
        return statistics.StatMax;
    }
    if (n == QLatin1String("min")) {
        if (x < statistics.StatMin)
            statistics.StatMin = x;
        return statistics.StatMin;
    }
    vb::Raise(vb::ErrInvalidCall);
}

void NormaliseOperand(QString &operand)
{
    bool negative = false;
    if (operand.startsWith(u'@') || operand.startsWith(u'-')) {
        negative = true;
        operand.remove(0, 1);
    }
    if (operand.contains(QLatin1String("ep")))
        operand[operand.indexOf(u'p')] = u'+';
    if (operand.contains(QLatin1String("em")))
        operand[operand.indexOf(u'm')] = u'-';
    if (operand == QLatin1String("pi"))
        operand = numberText(4 * std::atan(1.0));
    if (negative)
        operand.prepend(u'-');
}

double FormulaValue(const QString &formula, ParameterDefinition &statistics, const vb::VbArray<float> &values)
{
    QString text;
    int closingCount = 0;
    General::SubstituteParameterValues(formula, text, closingCount, values);
    EvaluateFormula(text, closingCount, statistics);
    return vb::Val(text);
}

double FormulaValue(const QString &formula, ParameterDefinition &statistics)
{
    return FormulaValue(formula, statistics, gValues);
}

} // namespace FormulaReference
