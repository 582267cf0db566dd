// The parsed evaluator against the text-rewriting one it replaced (kept here as the reference):
// the same value, or the same error, and the same statistics, for generated formulas and values.

#include "formula_reference.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "testsupport.h"

#include <cmath>
#include <cstring>
#include <random>

using testing_kora::KoraTest;

namespace {

struct Outcome {
    double value = 0;
    int error = 0;
    ParameterDefinition stats;
};

bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(const Outcome &o)
{
    if (o.error)
        return "error " + std::to_string(o.error);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", o.value);
    return buf;
}

class ParsedFormulaTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        const char *names[] = {"a", "b", "Speed", "Flow Rate", "x1", "Depth (m)"};
        for (int i = 0; i < 6; ++i)
            gDisplayParameters[i + 1].name = QString::fromLatin1(names[i]);
        gDisplayParameterCount = 6;
    }

    template <class F>
    static Outcome run(F evaluate, const ParameterDefinition &start)
    {
        Outcome o;
        o.stats = start;
        try {
            o.value = evaluate(o.stats);
        } catch (const vb::VbError &e) {
            o.error = e.number();
        }
        return o;
    }

    // Evaluates the formula twice (or `readings` times) over one set of statistics (each reading
    // with other values) both ways; returns false on the first difference, after reporting it.
    bool agrees(const QString &formula, std::mt19937 &rng, int readings = 2)
    {
        ParameterDefinition start;
        start.resetStatistics();
        ParameterDefinition oldStats = start, newStats = start;
        for (int reading = 0; reading < readings; ++reading) {
            for (int i = 1; i <= 6; ++i)
                gValues[i] = value(rng);
            const Outcome expected = run([&](ParameterDefinition &s) { return FormulaReference::FormulaValue(formula, s); }, oldStats);
            const Outcome got = run([&](ParameterDefinition &s) { return Formula::FormulaValue(formula, s); }, newStats);
            const bool same = expected.error == got.error && (expected.error || sameValue(expected.value, got.value)) &&
                              sameValue(expected.stats.StatSum, got.stats.StatSum) &&
                              expected.stats.StatCount == got.stats.StatCount &&
                              sameValue(expected.stats.StatMin, got.stats.StatMin) &&
                              sameValue(expected.stats.StatMax, got.stats.StatMax);
            if (!same) {
                std::string values;
                for (int i = 1; i <= 6; ++i)
                    values += " " + vb::CStrSng(gValues[i]).toStdString();
                ADD_FAILURE() << "formula \"" << formula.toStdString() << "\" values" << values << ": reference "
                              << describe(expected) << ", parsed " << describe(got) << " (sum " << expected.stats.StatSum
                              << " / " << got.stats.StatSum << ")";
                return false;
            }
            oldStats = expected.stats;
            newStats = got.stats;
            lastError = got.error;
        }
        return true;
    }
    int lastError = 0;

    // Values a rig gives and the ones that change the text: negative, whole, tiny, huge, with an
    // exponent, with seven significant digits.
    static float value(std::mt19937 &rng)
    {
        static const float fixed[] = {0.0f,   -0.0f,    1.0f,     -1.0f,   2.0f,    -2.0f,   0.5f,    -0.5f,   0.1f,
                                      -0.1f,  1e20f,    -1e20f,   1e-20f,  -1e-20f, 1e7f,    -1e7f,   1e-6f,   1e-5f,
                                      -1e-5f, 12345.67f, 99999.99f, 3e38f,  -3e38f,  1e-45f,  0.3333333f, 1e15f, 65536.5f,
                                      2.5f,   -2.5f,    1.5f,     1e-4f,   123456.7f, 8388607.5f};
        std::uniform_int_distribution<int> kind(0, 3);
        switch (kind(rng)) {
        case 0:
            return fixed[std::uniform_int_distribution<int>(0, int(std::size(fixed)) - 1)(rng)];
        case 1:
            return float(std::uniform_int_distribution<int>(-20, 20)(rng));
        case 2:
            return std::uniform_real_distribution<float>(-100, 100)(rng);
        default: {
            const float mant = std::uniform_real_distribution<float>(-10, 10)(rng);
            return mant * std::pow(10.0f, float(std::uniform_int_distribution<int>(-30, 30)(rng)));
        }
        }
    }
};

// Formulas of the language: numbers, references, pi, functions (also run together, as "expln"),
// signs (also doubled), powers, brackets and spaces.
class Generator {
public:
    explicit Generator(std::mt19937 &rng) : m_rng(rng) {}

    QString formula(int depth) { return expr(depth); }

    // A long sum, up to the calculator's limit.
    QString longFormula()
    {
        QString f = term(1);
        while (f.size() < Formula::kMaxFormulaLength - 80)
            f += op() + term(1 + pick(2));
        return f;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    QString space() { return pick(8) == 0 ? QStringLiteral(" ") : QString(); }

    QString op()
    {
        static const char *const ops[] = {"^", "/", "*", "\\", " mod ", "-", "+", "-", "+", "*", "^"};
        return space() + QString::fromLatin1(ops[pick(int(std::size(ops)))]) + space();
    }

    QString number()
    {
        static const char *const numbers[] = {"0", "1", "2", "3", "7", "10", "12.5", "0.1", ".5", "5.", "2.5",
                                              "1e+20", "2.5e-3", "1e-300", "1e+300", "65536", "3000000000",
                                              "0.333333333333333333", "1e+2", "9.99999999999999e+14", "4"};
        return QString::fromLatin1(numbers[pick(int(std::size(numbers)))]);
    }

    QString reference()
    {
        static const char *const refs[] = {"{a}", "{b}", "{speed}", "{flow rate}", "{x1}", "{depth (m)}"};
        return QString::fromLatin1(refs[pick(int(std::size(refs)))]);
    }

    QString sign()
    {
        static const char *const signs[] = {"", "", "", "", "-", "-", "--", "+", "-(-", "(-"};
        const QString s = QString::fromLatin1(signs[pick(int(std::size(signs)))]);
        return s;
    }

    QString primary(int depth)
    {
        static const char *const functions[] = {"ln", "log", "sin", "cos", "tan", "exp", "avg", "max", "min",
                                                "expln", "maxavg", "sinexp", "lnexp"};
        const int k = depth > 0 ? pick(10) : pick(4);
        switch (k) {
        case 0:
        case 1:
            return number();
        case 2:
            return reference();
        case 3:
            return pick(3) ? reference() : QStringLiteral("pi");
        case 4:
        case 5:
        case 6:
            return QStringLiteral("(") + space() + expr(depth - 1) + space() + QStringLiteral(")");
        default:
            return QString::fromLatin1(functions[pick(int(std::size(functions)))]) + QStringLiteral("(") + expr(depth - 1) +
                   QStringLiteral(")");
        }
    }

    QString term(int depth)
    {
        const QString s = sign();
        QString t = s + primary(depth);
        // a sign that opened a bracket closes it
        if (s.contains(u'('))
            t += QStringLiteral(")");
        return t;
    }

    QString expr(int depth)
    {
        QString e = term(depth);
        const int more = pick(4);
        for (int i = 0; i < more; ++i)
            e += op() + term(depth);
        return e;
    }

    std::mt19937 &m_rng;
};

TEST_F(ParsedFormulaTest, GeneratedFormulasGiveWhatTheTextEvaluatorGave)
{
    std::mt19937 rng(20261215);
    Generator gen(rng);
    int values = 0, errors = 0;
    for (int n = 0; n < 100000; ++n) {
        const QString formula = gen.formula(1 + n % 4);
        ASSERT_TRUE(agrees(formula, rng));
        (lastError ? errors : values)++;
    }
    // Both outcomes are common, so the comparison reaches the arithmetic and its failures.
    EXPECT_GT(values, 10000);
    EXPECT_GT(errors, 10000);
}

// An evaluation replays the arithmetic of an earlier one whose values had the same signs; the
// signs of the values and of the results in between change from reading to reading here, so the
// replays, the ones abandoned part-way (a result of another sign, after "avg" has counted) and
// the evaluations that record anew all meet the text evaluator.
TEST_F(ParsedFormulaTest, ReadingAfterReadingWithChangingSigns)
{
    std::mt19937 rng(1512);
    Generator gen(rng);
    for (int n = 0; n < 4000; ++n)
        ASSERT_TRUE(agrees(gen.formula(1 + n % 3), rng, 24));
    static const char *const formulas[] = {
        "sin({speed}/10)*{a}+{b}^2-12.5/3", "avg({a}-{b})*{a}", "max({a}*{b})-min({a})", "({a}-{b})^2-{a}*-{b}",
        "-{a}^2+{b} mod 3", "{a}+{b}-{a}*{b}/{speed}", "exp(sin({a}))-{b}", "ln({a}*{a}+1)*{b}",
    };
    for (const char *f : formulas)
        ASSERT_TRUE(agrees(QString::fromLatin1(f), rng, 400));
}

// A formula prepared once for a walk over many readings gives, reading after reading, what
// FormulaValue gives with the text each time: the same value or error and the same statistics,
// and the same answer to whether it resolves (names that match no parameter, odd texts, formulas
// worked out from their text each time among them).
TEST_F(ParsedFormulaTest, APreparedFormulaGivesWhatFormulaValueGives)
{
    std::mt19937 rng(2816);
    Generator gen(rng);
    QStringList formulas = {QStringLiteral("avg({a}-{b})*{a}"), QStringLiteral("max({a}*{b})-min({a})"),
                            QStringLiteral("{nosuch}+1"), QStringLiteral("{a}+{b"), QStringLiteral("2e+{a}"),
                            QStringLiteral("ln(({a})"), QStringLiteral("-{a} mod 3"), QStringLiteral("pi()*{speed}"),
                            // as a redraw of many rows holds them
                            QStringLiteral("avg({Speed})"), QStringLiteral("max({Flow Rate})"), QStringLiteral("min({x1})"),
                            QStringLiteral("sqr(abs({a}))"), QStringLiteral("{a}*2-{b}/3"), QStringLiteral("avg({a}+{Depth (m)})"),
                            QStringLiteral("{b}/{a}")};
    for (int n = 0; n < 300; ++n)
        formulas << gen.formula(1 + n % 4);
    for (const QString &formula : formulas) {
        SCOPED_TRACE(formula.toStdString());
        const Formula::PreparedFormula prepared(formula);
        ASSERT_EQ(prepared.Resolves(), Formula::FormulaResolves(formula));
        ParameterDefinition byText, byPrepared;
        byText.resetStatistics();
        byPrepared.resetStatistics();
        for (int reading = 0; reading < 40; ++reading) {
            for (int i = 1; i <= 6; ++i)
                gValues[i] = value(rng);
            const Outcome expected = run([&](ParameterDefinition &s) { return Formula::FormulaValue(formula, s); }, byText);
            const Outcome got = run([&](ParameterDefinition &s) { return prepared.Value(s, gValues); }, byPrepared);
            ASSERT_EQ(expected.error, got.error);
            if (!expected.error) {
                ASSERT_TRUE(sameValue(expected.value, got.value)) << describe(expected) << " / " << describe(got);
            }
            ASSERT_TRUE(sameValue(expected.stats.StatSum, got.stats.StatSum));
            ASSERT_EQ(expected.stats.StatCount, got.stats.StatCount);
            ASSERT_TRUE(sameValue(expected.stats.StatMin, got.stats.StatMin));
            ASSERT_TRUE(sameValue(expected.stats.StatMax, got.stats.StatMax));
            byText = expected.stats;
            byPrepared = got.stats;
        }
    }
}

TEST_F(ParsedFormulaTest, LongFormulasGiveWhatTheTextEvaluatorGave)
{
    std::mt19937 rng(4000);
    Generator gen(rng);
    for (int n = 0; n < 60; ++n)
        ASSERT_TRUE(agrees(gen.longFormula(), rng));
}

// Texts the validation lets through that no one would write on purpose: numbers run into names
// and brackets, empty brackets, unknown names, brackets that do not pair.
TEST_F(ParsedFormulaTest, OddFormulasGiveWhatTheTextEvaluatorGave)
{
    static const char *const pieces[] = {
        "0", "1", "2", "7", "10", "2.5", ".", "e+", "e-", "e+2", "e-3", "e", "^", "/", "*", "\\", "mod", "m", "od",
        "-", "+", "pi", "p", "i", "ln(", "log(", "sin(", "exp(", "avg(", "max(", "min(", "(", ")", ")", "()",
        "{a}", "{b}", "{speed}", "{flow rate}", "{nosuch}", "{a", "}", " ", ",", "pi()", "-", "(-", "--",
    };
    std::mt19937 rng(1215);
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(1, 16);
    for (int n = 0; n < 30000; ++n) {
        QString formula;
        const int len = length(rng);
        for (int i = 0; i < len; ++i)
            formula += QString::fromLatin1(pieces[piece(rng)]);
        ASSERT_TRUE(agrees(formula, rng));
    }
}

// The cases where the text's characters decide: values that carry a sign or an exponent into a
// "--", "^-" or "e" context, results of 15 digits, the constant.
TEST_F(ParsedFormulaTest, SignsAndExponentsOfSubstitutedValues)
{
    static const char *const formulas[] = {
        "5-{a}", "5--{a}", "2^-{a}", "{a}^2", "-{a}^2", "3+{a}^2", "3*{a}^2", "2^{a}", "{a}-{b}^2", "(0-{a})^2",
        "2*({a})^2", "5-({a})^2", "{a}*1e+2", "1e+20*{a}", "{a}\\{b}", "{a} mod {b}", "-{a} mod 3", "{a}/{b}",
        "sin({a})*{b}", "exp({a})", "ln({a})", "max({a})+min({b})", "avg({a})", "0.1+0.2", "1/3*3",
        "{a}+{b}-{a}", "pi*{a}", "-pi", "2*-pi", "{a}+-{b}", "{a}--{b}", "{a}*-{b}", "{a}^-{b}",
    };
    std::mt19937 rng(7);
    for (const char *f : formulas)
        for (int n = 0; n < 2000; ++n)
            ASSERT_TRUE(agrees(QString::fromLatin1(f), rng));
}

// A name that is no function before a bracket runs into the bracket's value as text, which reads
// as 0 where it starts with a letter: reading after reading, values of both signs, whole, tiny and
// huge (written with an exponent), for names with and without the letters and digits that change
// how such a text is read back.
TEST_F(ParsedFormulaTest, NamesThatAreNoFunctionsBeforeBrackets)
{
    static const char *const formulas[] = {
        "sqr(abs({a}))", "abs({a})", "abs({a})*2", "2-abs({a})", "abs({a})+{b}", "-abs({a})", "3*-abs({a})",
        "abs({a})^2", "2^abs({a})", "abs({a}-{b})", "abs(-{a})", "abs(({a}))", "sin(abs({a}))", "ln(sqr({a}))",
        "exp(abs({a}))+{b}", "avg(abs({a}))", "max(abs({a})+{b})", "sqr(abs({a}))(2)", "sqr(abs({a}))({b})",
        "sqr({a})(abs({b}))", "ABS({a})+SQR({b})", "x({a})", "x1({a})", "sqre({a})", "sqre(-{a})", "sum({a})*2",
        "(sum({a}))*2", "temp({a})+1", "{b}*pi+(sqr({a})({b}))", "pi+(abs({a})(abs({b})))", "sqr(abs({a})+1)",
        "abs({a}) mod 3", "sqr(abs({a}))e+2", "abs({a})pi", "abs(pi)", "abs(2.5)", "abs(1e+20)", "sqr(abs(-{a}))",
        "sqr(abs({a}))/{b}", "1/sqr(abs({a}))", "sqr(sin({a}))", "sinsqr({a})", "sqrsin({a})", "abs(avg({a}))",
    };
    std::mt19937 rng(815);
    for (const char *f : formulas)
        ASSERT_TRUE(agrees(QString::fromLatin1(f), rng, 300));
}

// The parsed form of a formula is kept by its text; it is made again when the text changes or
// when the display names its references were resolved against change.
TEST_F(ParsedFormulaTest, ParsedAgainWhenTheTextOrTheNamesChange)
{
    ParameterDefinition stats;
    stats.resetStatistics();
    gValues[1] = 2;
    gValues[2] = 5;
    QString formula = QStringLiteral("{a}*10");
    EXPECT_EQ(Formula::FormulaValue(formula, stats), 20);
    formula[1] = u'b';
    EXPECT_EQ(Formula::FormulaValue(formula, stats), 50);

    // Slot 1 no longer called "a": the reference now names nothing and reads as 0.
    const QString a = QStringLiteral("{a}*10");
    EXPECT_TRUE(Formula::FormulaResolves(a));
    gDisplayParameters[1].name = QStringLiteral("c");
    EXPECT_FALSE(Formula::FormulaResolves(a));
    EXPECT_EQ(Formula::FormulaValue(a, stats), 0);
    // An earlier slot taking the name takes the reference.
    gDisplayParameters[2].name = QStringLiteral("a");
    EXPECT_TRUE(Formula::FormulaResolves(a));
    EXPECT_EQ(Formula::FormulaValue(a, stats), 50);
    // The same name written in place into the stored string.
    gDisplayParameters[2].name[0] = u'z';
    EXPECT_FALSE(Formula::FormulaResolves(a));
}

// The values a row holds, not the live ones, when the caller passes its own.
TEST_F(ParsedFormulaTest, ValuesOfTheCaller)
{
    vb::VbArray<float> row(0, kMaxParameters);
    row[1] = -3;
    gValues[1] = 4;
    ParameterDefinition stats;
    stats.resetStatistics();
    EXPECT_EQ(Formula::FormulaValue(QStringLiteral("{a}^2"), stats, row), 9);
    EXPECT_EQ(Formula::FormulaValue(QStringLiteral("{a}^2"), stats), 16);
}

} // namespace
