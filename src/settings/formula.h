#pragma once
// The formula language of the additional parameters: the two checks a new formula passes, the
// substitution of current values for references, and the evaluator.
//
// The evaluator parses a formula once (cached by its text, references resolved to display slots)
// and works from the slot values. It gives exactly what writing the values into the text and
// rewriting the text, innermost bracket first, would give: every value enters as its
// single-precision text would read back, every intermediate result as its 15-digit text, and
// the operators split the operands where the characters of those texts would. Stored formulas and
// recorded values depend on that arithmetic.
//
// Running statistics: "avg", "max" and "min" update the statistics of the record the caller
// passes in. Acquisition and playback pass the formula parameter's own record
// (gFormulaParameters(k)); anything that only looks at values (reading a value back, redrawing,
// printing) passes a scratch copy, so it never changes what acquisition records.

#include "parameters.h"
#include "platform/vbarray.h"

#include <QString>

#include <memory>
#include <vector>

namespace Formula {

// The longest formula the calculator takes; the longest real formulas (a sum over all 64
// parameters with 50-character names) stay below 3,500 characters.
constexpr int kMaxFormulaLength = 4000;
// A text shown inside a message: longer ones keep their first kMessageTextLength characters and
// end in "…", so a message box stays readable.
constexpr int kMessageTextLength = 60;
QString MessageText(const QString &text);

// The 17 tokens in evaluation order: 0..6 operator tiers, highest first; 7 "pi"; 8..16 the
// function names in the order they are tried.
extern vb::VbArray<QString> gFormulaTokens; // 0..16
extern bool gFormulaTokensReady;
// The number of "(" the last bracket check counted.
extern int gLeftBracketCount;

void InitFormulaTokens();

// Appends one ")" when exactly one is missing; any other mismatch is reported (messages
// 225/226) and sets failed. closingCount receives the number of ")" counted.
void CheckBrackets(QString &text, bool &failed, int &closingCount);
// Refuses a formula with mis-ordered brackets (227) or text that is not part of the language
// (230/231); shows its own message.
void ValidateFormula(const QString &text, bool &failed);

// Evaluates a substituted formula in place; closingCount as the substitution returned. Errors
// (division by zero, overflow, invalid argument, a ")" that no "(" opens) are raised as
// vb::VbError; text then holds the result, which the caller reads as the number it begins with.
void EvaluateFormula(QString &text, int closingCount, ParameterDefinition &statistics);

// Turns the working markers of an operand back: a leading "@" into "-", the first "ep"/"em" into
// "e+"/"e-", and "pi" into its value.
void NormaliseOperand(QString &operand);

QString ReplaceFirst(const QString &text, const QString &find, const QString &replacement);
// 1-based position of the last occurrence; 0 when absent.
int InStrLast(const QString &text, const QString &find);

// The value of one formula for the current gValues, or for `values` (entries 1..64): what
// substitution, evaluation and the leading number of the result give; no value (NaN, and no
// statistics kept) when a value it reads is none. Raises what the evaluation raises.
double FormulaValue(const QString &formula, ParameterDefinition &statistics);
double FormulaValue(const QString &formula, ParameterDefinition &statistics, const vb::VbArray<float> &values);
// Whether every reference of the formula names a display parameter (the substitution leaves no
// "{" in the text). Callers that keep a value as it was when a name is unknown ask this first.
bool FormulaResolves(const QString &formula);
// The display slots the formula's references name, each once, in the order they first appear,
// up to the first reference that names none: the values an evaluation reads.
std::vector<int> FormulaSlots(const QString &formula);
// A formula parsed once for a walk over many rows (a printed page, a redraw): the display names its
// references name are resolved when it is made and taken to hold while it is used, so each row
// costs the evaluation alone. Value gives what FormulaValue gives.
class PreparedFormula {
public:
    explicit PreparedFormula(const QString &formula);
    // FormulaResolves of the formula when it was made.
    bool Resolves() const { return m_resolves; }
    double Value(ParameterDefinition &statistics, const vb::VbArray<float> &values) const;

private:
    std::shared_ptr<void> m_program; // the evaluator's parsed form, shared with its cache
    bool m_resolves = false;
};
// Whether a value the formula reads is no value (NaN) in `values`: the formula then has none,
// where its text would read the missing value as 0.
bool ReadsNoValue(const QString &formula, const vb::VbArray<float> &values);

// Why a formula can never be worked out: the error (as the error box words it) of a step that
// fails whatever its parameters hold: one that reads only the formula's own numbers (a division
// by a constant zero, the logarithm of a negative constant, a power past the largest number), or
// one whose operands come out the same for every set of values tried ({a}/({b}-{b})). Empty when
// the formula gives a value for the current values or for any of a spread of other sets (both
// signs, from tiny to billions): one that fails only for some values is let in, and has no value
// at those readings. Touches no statistics.
QString EvaluationFault(const QString &formula);

// Why a function of the formula does not get one value: its name not followed by a bracket, an
// empty bracket, or a bracket holding several values separated by commas; the message, or empty
// when every function has its one value. Shows nothing itself.
QString ArgumentFault(const QString &formula);

// The formula (lower case) with every name of a listed parameter (display entries 1 to
// gDisplayParameterCount) that stands in it without braces put in braces, as double-clicking the
// name in the calculator's list writes it: "давление*2" becomes "{давление}*2". A name is taken
// only outside braces and where it is not run into letters or digits; longer names first; a name
// that is a word of the language ("pi", "mod", "ln" ...) or has no letter is never taken, so
// formulas written with braces mean what they meant.
QString BraceParameterNames(const QString &formula);

} // namespace Formula

namespace General {

// The display slot a reference's name (the text between "{" and "}") names: the entry whose name
// in lower case is the name as written; 0 when none does.
int ReferenceSlot(QStringView name);

// The formula with the current values (Single texts) in place of its references. A reference
// that names no display slot ends the substitution and leaves closingCount 0.
void SubstituteParameterValues(const QString &formula, QString &text, int &closingCount);
// The same with the values of `values` (entries 1..64) in place of gValues: a redraw works out
// formulas on its own copy.
void SubstituteParameterValues(const QString &formula, QString &text, int &closingCount,
                               const vb::VbArray<float> &values);
// Position of find in the text read backwards (find not reversed); 0 when absent.
int InStrFromEnd(const QString &text, const QString &find);

} // namespace General
