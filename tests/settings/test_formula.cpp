// The formula language: checks, substitution and the text-rewriting evaluator.

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "testsupport.h"

#include <random>

using testing_kora::KoraTest;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FormulaTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        General::resetGlobals();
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

struct Case {
    const char *formula;
    float a, b;
    const char *text; // the resulting text
    double value;     // the number the caller takes from it
};

// 5-2^2: a minus after an operand subtracts the power (1, not 9); a minus that follows another
// operator is the sign of the base, so 3+{a}^2 with a = -2 squares -2 (7); a leading minus is
// always the sign of the base (-2^2 = 4).
const Case kCases[] = {
    {"2^3^2", 0, 0, "64", 64},
    {"8-2-1", 0, 0, "5", 5},
    {"7\\2*3", 0, 0, "1", 1},
    {"7 mod 4\\2", 0, 0, "1", 1},
    {"-2^2", 0, 0, "4", 4},
    {"2*-3", 0, 0, "-6", -6},
    {"5-2*3", 0, 0, "-1", -1},
    {"5-2*-3", 0, 0, "11", 11},
    {"5-0*3", 0, 0, "5", 5},
    {"1+2-3", 0, 0, "0", 0},
    {"{a}+{b}", 1.5f, -2.5f, "-1", -1},
    {"7.5\\2", 0, 0, "4", 4},
    {"2.5 mod 2", 0, 0, "0", 0},
    {"-7 mod 2", 0, 0, "-1", -1},
    {"(1e+2)*2", 0, 0, "200", 200},
    {"pi", 0, 0, "3.14159265358979", 3.14159265358979},
    {"sin(pi/2)", 0, 0, "1", 1},
    {"log(1000)", 0, 0, "3", 3},
    {"", 0, 0, "", 0},
    {"1,5", 0, 0, "1,5", 1},
    {"{nosuch}*2", 0, 0, "0", 0},
    // the power after a minus, as chosen
    {"5-2^2", 0, 0, "1", 1},
    {"3+{a}^2", -2, 0, "7", 7},
    {"{a}-{b}^2", 10, 2, "6", 6},
    // spaces mean nothing: the same as without them
    {"2 * -3", 0, 0, "-6", -6},
    {"{a} / {b}", 5, -2.5f, "-2", -2},
    {"{ flow rate }", 0, 0, "{flowrate}", 0},
    {"{flow rate} * 2", 0, 0, "2.5", 2.5},
    // references are written as Single texts, results as Double texts
    {"{a}", 0.1f, 0, "0.1", 0.1},
    {"{a}*3", 1.0f / 3.0f, 0, "0.9999999", 0.9999999},
    {"2^0.5", 0, 0, "1.4142135623731", 1.4142135623731},
    {"1e+20*10", 0, 0, "1e+21", 1e21},
    {"{a}*{b}", 1e-6f, 2, "2e-06", 2e-6},
    {"{a}*1000", 1e7f, 0, "10000000000", 1e10},
    {"2*pi()", 0, 0, "6.28318530717958", 6.28318530717958}, // pi enters as its 15-digit text
    {"(1+2)*(3-5)", 0, 0, "-6", -6},
    {"-(2+3)*2", 0, 0, "-10", -10},
    {"exp(ln(2))", 0, 0, "2", 2},
    {"cos(0)+tan(0)", 0, 0, "1", 1},
};

TEST_F(FormulaTest, EvaluatesEveryEdgeCase)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.formula);
        setValues(c.a, c.b);
        const QString text = evaluate(QString::fromLatin1(c.formula));
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(vb::Val(text), c.value);
    }
}

TEST_F(FormulaTest, FailuresAreRaisedNeverReturnedAsNumbers)
{
    const struct {
        const char *formula;
        int error;
    } cases[] = {
        {"5/0", vb::ErrDivisionByZero},
        {"0/0", vb::ErrDivisionByZero},
        {"7\\0.4", vb::ErrDivisionByZero}, // the divisor rounds to 0
        {"5 mod 0", vb::ErrDivisionByZero},
        {"1e+300*1e+300", vb::ErrOverflow},
        {"3000000000\\1", vb::ErrOverflow}, // the 32-bit rounding
        {"exp(1000)", vb::ErrOverflow},
        {"-8^0.5", vb::ErrInvalidCall},
        {"ln(0)", vb::ErrInvalidCall},
        {"log(-1)", vb::ErrInvalidCall},
        // mis-nested brackets that pass both checks
        {"())(()", vb::ErrInvalidCall},
        {"(1))+((2)", vb::ErrInvalidCall},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        try {
            const QString text = evaluate(QString::fromLatin1(c.formula));
            ADD_FAILURE() << "gave " << text.toStdString();
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), c.error);
        }
    }
}

TEST_F(FormulaTest, MisNestedBracketsPassBothChecks)
{
    for (const char *f : {"())(()", "(1))+((2)"}) {
        QString text = QString::fromLatin1(f);
        bool failed = true;
        int closing = 0;
        Formula::CheckBrackets(text, failed, closing);
        EXPECT_FALSE(failed) << f;
        Formula::ValidateFormula(text, failed);
        EXPECT_FALSE(failed) << f;
    }
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(FormulaTest, StatisticsRunOverTheCallersRecord)
{
    const struct {
        const char *formula;
        std::vector<float> inputs;
        std::vector<const char *> results;
    } sequences[] = {
        {"max({a})", {3, 5, 4}, {"3", "5", "5"}},
        {"avg({a})", {2, 4}, {"2", "3"}},
        {"min({a})", {7, 4}, {"7", "4"}},
    };
    for (const auto &s : sequences) {
        SCOPED_TRACE(s.formula);
        stats.resetStatistics();
        for (std::size_t i = 0; i < s.inputs.size(); ++i) {
            setValues(s.inputs[i], 0);
            EXPECT_EQ(evaluate(QString::fromLatin1(s.formula)), QString::fromLatin1(s.results[i]));
        }
    }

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

TEST_F(FormulaTest, AvgCountsEveryEvaluation)
{
    setValues(6, 0);
    evaluate(QStringLiteral("avg({a})"));
    evaluate(QStringLiteral("avg({a})"));
    EXPECT_EQ(stats.StatCount, 2);
    EXPECT_EQ(stats.StatSum, 12);
}

TEST_F(FormulaTest, BracketCheck)
{
    QString text = QStringLiteral("(1+2");
    bool failed = true;
    int closing = -1;
    Formula::CheckBrackets(text, failed, closing);
    EXPECT_FALSE(failed);
    EXPECT_EQ(text, QStringLiteral("(1+2)"));
    EXPECT_EQ(closing, 0);

    dialogs->answerMsgBox(Dialogs::vbOK);
    text = QStringLiteral("((1");
    Formula::CheckBrackets(text, failed, closing);
    EXPECT_TRUE(failed);
    EXPECT_EQ(text, QStringLiteral("((1"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt,
              QStringLiteral("Error in formula, number of left brackets does not match number of right brackets"));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Formula Calculator"));
    EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbCritical);
}

TEST_F(FormulaTest, Validation)
{
    const struct {
        const char *formula;
        const char *message; // nullptr: accepted
    } cases[] = {
        {"", nullptr},
        {"1,5", nullptr},
        {"(1e+2)*2", nullptr},
        {"2.5e-3 mod {speed} + sin(pi) - max({a})", nullptr},
        {")(", "Error in formula, right bracket(s) proceeding left bracket(s)"},
        {"2x", "Error in formula, string x is not valid string"},
        {"1e5", "Error in formula, string e is not valid string"},
        {"{a", "Error in formula, string {a is not valid string"},
        {"}a{", "Error in formula, string }a{ is not valid string"},
        {"2}", "Error in formula, string } is not valid string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        dialogs->clear();
        if (c.message)
            dialogs->answerMsgBox(Dialogs::vbOK);
        bool failed = false;
        Formula::ValidateFormula(QString::fromLatin1(c.formula), failed);
        EXPECT_EQ(failed, c.message != nullptr);
        if (c.message) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_EQ(dialogs->messages()[0], QString::fromLatin1(c.message));
            EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbCritical);
        } else {
            EXPECT_TRUE(dialogs->shown().empty());
        }
    }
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
