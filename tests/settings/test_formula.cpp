// The formula language: checks, substitution and the text-rewriting evaluator.

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "testsupport.h"

#include <cmath>
#include <limits>
#include <random>

using testing_kora::KoraTest;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FormulaTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gDisplayParameters[1].name = QStringLiteral("A");
        gDisplayParameters[2].name = QStringLiteral("b");
        gDisplayParameters[3].name = QStringLiteral("Flow Rate");
        gDisplayParameterCount = 3;
        gValues[3] = 1.25f;
        stats.resetStatistics();
    }
    void setValues(float a, float b)
    {
        gValues[1] = a;
        gValues[2] = b;
    }
    // Substitution then evaluation, as every caller does it.
    QString evaluate(const QString &formula)
    {
        QString text;
        int closing = 0;
        General::SubstituteParameterValues(formula, text, closing);
        Formula::EvaluateFormula(text, closing, stats);
        return text;
    }
    ParameterDefinition stats;
};


// One reading of {a} and {b}, and what the evaluation gives for it.
struct Reading {
    float a = 0, b = 0;
    const char *text = nullptr; // the resulting text
    double value = 0;           // the number the caller takes from it
    int error = 0;              // or the error raised
};

struct EdgeCase {
    const char *formula;
    std::vector<Reading> readings; // evaluated in turn over one set of statistics
    const char *refusal = nullptr; // the message of the check that refuses the formula
    const char *checked = nullptr; // the formula after the bracket check, when it changes
};

Reading val(const char *text, double value) { return {0, 0, text, value, 0}; }
Reading valAB(float a, float b, const char *text, double value) { return {a, b, text, value, 0}; }
Reading err(int number) { return {0, 0, nullptr, 0, number}; }

// Power after a minus (left open for the power tier): a minus after an operand subtracts the
// power, so 5-2^2 is 1; a minus that follows another operator is the sign of the base (the sign
// of a substituted or bracketed negative number), so 3+{a}^2 with a = -2 is 7; a leading minus is
// always the sign of the base, so -2^2 is 4.
const EdgeCase kEdgeCases[] = {
    {"2^3^2", {val("64", 64)}},
    {"8-2-1", {val("5", 5)}},
    {"7\\2*3", {val("1", 1)}},
    {"7 mod 4\\2", {val("1", 1)}},
    {"-2^2", {val("4", 4)}},
    {"2*-3", {val("-6", -6)}},
    {"5-2*3", {val("-1", -1)}},
    {"5-2*-3", {val("11", 11)}},
    {"5-0*3", {val("5", 5)}},
    {"1+2-3", {val("0", 0)}},
    {"{a}+{b}", {valAB(1.5f, -2.5f, "-1", -1)}},
    {"7.5\\2", {val("4", 4)}},
    {"2.5 mod 2", {val("0", 0)}},
    {"-7 mod 2", {val("-1", -1)}},
    {"(1e+2)*2", {val("200", 200)}},
    {"1e5", {}, "Error in formula, string e is not valid string"},
    {"pi", {val("3.14159265358979", 3.14159265358979)}},
    {"sin(pi/2)", {val("1", 1)}},
    {"log(1000)", {val("3", 3)}},
    {"max({a})", {valAB(3, 0, "3", 3), valAB(5, 0, "5", 5), valAB(4, 0, "5", 5)}},
    {"avg({a})", {valAB(2, 0, "2", 2), valAB(4, 0, "3", 3)}},
    {"min({a})", {valAB(7, 0, "7", 7), valAB(4, 0, "4", 4)}},
    {"(1+2", {val("3", 3)}, nullptr, "(1+2)"},
    {"((1", {}, "Error in formula, number of left brackets does not match number of right brackets"},
    {")(", {}, "Error in formula, right bracket(s) proceeding left bracket(s)"},
    {"2x", {}, "Error in formula, string x is not valid string"},
    {"", {val("", 0)}},
    {"1,5", {val("1,5", 1)}},
    {"{nosuch}*2", {val("0", 0)}},
    {"5/0", {err(vb::ErrDivisionByZero)}},
    // the power after a minus, as chosen
    {"5-2^2", {val("1", 1)}},
    {"3+{a}^2", {valAB(-2, 0, "7", 7)}},
    {"{a}-{b}^2", {valAB(10, 2, "6", 6)}},
    // spaces mean nothing: the same as without them
    {"2 * -3", {val("-6", -6)}},
    {"{a} / {b}", {valAB(5, -2.5f, "-2", -2)}},
    {"{ flow rate }", {val("{flowrate}", 0)}},
    {"{flow rate} * 2", {val("2.5", 2.5)}},
    // references enter as Single texts, results leave as Double texts
    {"{a}", {valAB(0.1f, 0, "0.1", 0.1)}},
    {"{a}*3", {valAB(1.0f / 3.0f, 0, "0.9999999", 0.9999999)}},
    {"2^0.5", {val("1.4142135623731", 1.4142135623731)}},
    {"1e+20*10", {val("1e+21", 1e21)}},
    {"{a}*{b}", {valAB(1e-6f, 2, "2e-06", 2e-6)}},
    {"{a}*1000", {valAB(1e7f, 0, "10000000000", 1e10)}},
    {"2*pi()", {val("6.28318530717958", 6.28318530717958)}}, // pi enters as its 15-digit text
    {"(1+2)*(3-5)", {val("-6", -6)}},
    {"-(2+3)*2", {val("-10", -10)}},
    {"exp(ln(2))", {val("2", 2)}},
    {"cos(0)+tan(0)", {val("1", 1)}},
    // failures are raised, never returned as numbers
    {"0/0", {err(vb::ErrDivisionByZero)}},
    {"7\\0.4", {err(vb::ErrDivisionByZero)}}, // the divisor rounds to 0
    {"5 mod 0", {err(vb::ErrDivisionByZero)}},
    {"1e+300*1e+300", {err(vb::ErrOverflow)}},
    {"3000000000\\1", {err(vb::ErrOverflow)}}, // the 32-bit rounding
    {"exp(1000)", {err(vb::ErrOverflow)}},
    {"-8^0.5", {err(vb::ErrInvalidCall)}},
    {"ln(0)", {err(vb::ErrInvalidCall)}},
    {"log(-1)", {err(vb::ErrInvalidCall)}},
    // mis-nested brackets pass both checks and are refused by the evaluator
    {"())(()", {err(vb::ErrInvalidCall)}},
    {"(1))+((2)", {err(vb::ErrInvalidCall)}},
    // braces out of order are refused by the validation
    {"{a", {}, "Error in formula, string {a is not valid string"},
    {"}a{", {}, "Error in formula, string }a{ is not valid string"},
    {"2}", {}, "Error in formula, string } is not valid string"},
};

// Each formula goes the calculator's way (bracket check, validation) and then the caller's
// (substitution, evaluation, leading number), over fresh statistics.
TEST_F(FormulaTest, EdgeCases)
{
    for (const EdgeCase &c : kEdgeCases) {
        SCOPED_TRACE(c.formula);
        dialogs->clear();
        if (c.refusal)
            dialogs->answerMsgBox(Dialogs::vbOK);
        QString formula = QString::fromLatin1(c.formula);
        bool failed = false;
        int closing = 0;
        Formula::CheckBrackets(formula, failed, closing);
        if (!failed)
            Formula::ValidateFormula(formula, failed);
        EXPECT_EQ(failed, c.refusal != nullptr);
        if (c.refusal) {
            ASSERT_EQ(dialogs->shown().size(), 1u);
            EXPECT_EQ(dialogs->shown()[0].prompt, QString::fromLatin1(c.refusal));
            EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbCritical);
            const bool bracketCount = dialogs->shown()[0].prompt.contains(QStringLiteral("number of left brackets"));
            EXPECT_EQ(dialogs->shown()[0].title, bracketCount ? QStringLiteral("Formula Calculator") : Dialogs::appTitle());
            continue;
        }
        EXPECT_TRUE(dialogs->shown().empty());
        EXPECT_EQ(formula, QString::fromLatin1(c.checked ? c.checked : c.formula));

        stats.resetStatistics();
        for (const Reading &r : c.readings) {
            setValues(r.a, r.b);
            try {
                const QString text = evaluate(formula);
                EXPECT_EQ(r.error, 0) << "gave " << text.toStdString();
                EXPECT_EQ(text, QString::fromLatin1(r.text));
                EXPECT_DOUBLE_EQ(vb::Val(text), r.value);
            } catch (const vb::VbError &e) {
                EXPECT_EQ(e.number(), r.error);
            }
        }
    }
}

TEST_F(FormulaTest, StatisticsRunOverTheCallersRecord)
{
    // A look at the values through a scratch copy leaves the record that is recorded alone.
    ParameterDefinition own;
    own.resetStatistics();
    setValues(10, 0);
    EXPECT_EQ(Formula::FormulaValue(QStringLiteral("max({a})"), own), 10);
    ParameterDefinition scratch = own;
    setValues(50, 0);
    EXPECT_EQ(Formula::FormulaValue(QStringLiteral("max({a})"), scratch), 50);
    EXPECT_EQ(own.StatMax, 10);
    setValues(20, 0);
    EXPECT_EQ(Formula::FormulaValue(QStringLiteral("max({a})"), own), 20);
}

// No value in, no value out: a formula that reads a value that is none (a measured parameter
// without one, or an added parameter whose own formula had none) has none, and its statistics
// take nothing in; one that reads only values that are there is worked out, and the value it does
// not read changes nothing.
TEST_F(FormulaTest, AFormulaOverNoValueHasNone)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *formula;
        float a, flow;
        double value; // NaN: none
    } cases[] = {
        {"{a}*2", none, 1.25f, std::nan("")},
        {"{flow rate}*2", 3, none, std::nan("")},
        {"({a}-1540)^0.5+{flow rate}", 1640, none, std::nan("")},
        {"0*{a}", none, 1.25f, std::nan("")},
        {"max({a})", none, 1.25f, std::nan("")},
        {"{a}*2", 3, none, 6},
        {"({a}-1540)^0.5", 1640, none, 10},
        {"2*pi", none, none, 2 * 3.14159265358979},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        gValues[1] = c.a;
        gValues[3] = c.flow;
        ParameterDefinition own;
        own.resetStatistics();
        vb::VbArray<float> copy = gValues;
        const double live = Formula::FormulaValue(QString::fromLatin1(c.formula), own);
        const double walked = Formula::PreparedFormula(QString::fromLatin1(c.formula)).Value(own, copy);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(live)) << live;
            EXPECT_TRUE(std::isnan(walked)) << walked;
            EXPECT_EQ(own.StatCount, 0);
        } else {
            EXPECT_NEAR(live, c.value, 1e-9);
            EXPECT_NEAR(walked, c.value, 1e-9);
        }
    }
}

TEST_F(FormulaTest, AvgCountsEveryEvaluation)
{
    setValues(6, 0);
    evaluate(QStringLiteral("avg({a})"));
    evaluate(QStringLiteral("avg({a})"));
    EXPECT_EQ(stats.StatCount, 2);
    EXPECT_EQ(stats.StatSum, 12);
}

TEST_F(FormulaTest, SubstitutionStopsAtTheFirstUnknownName)
{
    setValues(2, 3);
    QString text;
    int closing = -1;
    General::SubstituteParameterValues(QStringLiteral("({a}+{b})*(1)"), text, closing);
    EXPECT_EQ(text, QStringLiteral("(2+3)*(1)"));
    EXPECT_EQ(closing, 2);

    General::SubstituteParameterValues(QStringLiteral("({a}+{nosuch})*{b}"), text, closing);
    EXPECT_EQ(text, QStringLiteral("(2+{nosuch})*{b}"));
    EXPECT_EQ(closing, 0);

    // Display names are matched in lower case; a reference written with capitals matches nothing.
    General::SubstituteParameterValues(QStringLiteral("{A}"), text, closing);
    EXPECT_EQ(text, QStringLiteral("{A}"));
}

TEST_F(FormulaTest, TextHelpers)
{
    EXPECT_EQ(General::InStrFromEnd(QStringLiteral("Flow rate"), QStringLiteral(" ")), 5);
    EXPECT_EQ(General::InStrFromEnd(QStringLiteral("abc"), QStringLiteral("c")), 1);
    EXPECT_EQ(General::InStrFromEnd(QStringLiteral("abc"), QStringLiteral("x")), 0);
    EXPECT_EQ(Formula::InStrLast(QStringLiteral("a-b-c"), QStringLiteral("-")), 4);
    EXPECT_EQ(Formula::InStrLast(QStringLiteral("abc"), QStringLiteral("-")), 0);
    EXPECT_EQ(Formula::ReplaceFirst(QStringLiteral("a-b-c"), QStringLiteral("-"), QStringLiteral("+")), QStringLiteral("a+b-c"));
}

// Formulas over the whole token set, valid or not, always give a value or a raised error, and
// the same text from the same state.
TEST_F(FormulaTest, RandomFormulasNeverCrashOrHang)
{
    static const char *const pieces[] = {
        "0", "1", "2", "7", "9", "10", "2.5", ".", "e+", "e-", "e+2", "e-3", "^", "/", "*", "\\", "mod", "-", "+",
        "pi", "ln(", "log(", "sin(", "cos(", "tan(", "exp(", "avg(", "max(", "min(", "(", ")", ")", "{a}", "{b}",
        "{flow rate}", "{nosuch}", "{a", "}", " ", ",", "pi()", "-", "(-",
    };
    constexpr int kPieces = int(sizeof pieces / sizeof pieces[0]);
    std::mt19937 rng(20260214);
    std::uniform_int_distribution<int> pick(0, kPieces - 1);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_real_distribution<float> value(-100, 100);
    int values = 0, errors = 0;
    for (int n = 0; n < 4000; ++n) {
        QString formula;
        const int len = length(rng);
        for (int i = 0; i < len; ++i)
            formula += QString::fromLatin1(pieces[pick(rng)]);
        setValues(value(rng), value(rng));
        ParameterDefinition start;
        start.resetStatistics();
        start.StatCount = n % 3;
        start.StatSum = n;

        QString results[2];
        int numbers[2] = {0, 0};
        double finalSums[2] = {0, 0};
        for (int round = 0; round < 2; ++round) {
            stats = start;
            try {
                results[round] = evaluate(formula);
                vb::Val(results[round]);
            } catch (const vb::VbError &e) {
                numbers[round] = e.number();
            }
            finalSums[round] = stats.StatSum;
        }
        ASSERT_EQ(results[0], results[1]) << formula.toStdString();
        ASSERT_EQ(numbers[0], numbers[1]) << formula.toStdString();
        ASSERT_EQ(finalSums[0], finalSums[1]) << formula.toStdString();
        (numbers[0] ? errors : values)++;
    }
    // Both outcomes occur, so the generator reaches the evaluator's arithmetic and its failures.
    EXPECT_GT(values, 0);
    EXPECT_GT(errors, 0);
}

} // namespace
