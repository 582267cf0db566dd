/*
 * Checks the text of a formula, rewrites it, and supplies the small text operations that
 * evaluation uses. The checks and the search for function names share one token table, filled on
 * first use, and compare in lower case; ArgumentFault lowers its own copy, while the others take
 * the text as it is given. BraceParameterNames has to run before ValidateFormula, which drops
 * whole braced references but refuses the letters of a bare parameter name. Substitution then puts
 * a number in place of each reference, and stops at the first one it can't resolve.
 */
#include "formula.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "translation.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Formula {

vb::VbArray<QString> gFormulaTokens(0, 16);
bool gFormulaTokensReady = false;
int gLeftBracketCount = 0;

namespace {

// Has to run before any search through the table: until it is filled its entries are empty
// strings, and every text contains and ends with an empty string.
void ensureTokens()
{
    if (!gFormulaTokensReady)
        InitFormulaTokens();
}

} // namespace

QString MessageText(const QString &text)
{
    if (text.size() <= kMessageTextLength)
        return text;
    // The mark comes on top of the 60 kept characters, so a text of 61 characters or more is shown
    // as 61.
    return text.left(kMessageTextLength) + QChar(0x2026);
}

void InitFormulaTokens()
{
    // The position of a token is its meaning elsewhere: the evaluator uses 0 to 6 as operator
    // tiers, and the function searches run from 8 to 16. Moving an entry changes precedence or the
    // order in which functions are tried.
    static const char *const tokens[] = {"^",  "/",   "*",   "\\",  "mod", "-",   "+",   "pi",  "ln",
                                         "log", "sin", "cos", "tan", "exp", "avg", "max", "min"};
    gFormulaTokens.ReDim(0, 16);
    for (int i = 0; i <= 16; ++i)
        gFormulaTokens[i] = QString::fromLatin1(tokens[i]);
    gFormulaTokensReady = true;
}

void CheckBrackets(QString &text, bool &failed, int &closingCount)
{
    failed = false;
    gLeftBracketCount = int(text.count(u'('));
    closingCount = int(text.count(u')'));
    if (gLeftBracketCount == closingCount)
        return;
    // One missing bracket is closed at the very end of the text, so "2*(3+4" becomes "2*(3+4)".
    // closingCount keeps the count taken before that, here 0.
    if (gLeftBracketCount == closingCount + 1) {
        text += u')';
        return;
    }
    Dialogs::MsgBox(getmsg(QStringLiteral("Error in formula, number of left brackets does not match number of right brackets"), 225),
                    Dialogs::vbCritical, getmsg(QStringLiteral("Formula Calculator"), 226));
    failed = true;
}

// Works by elimination on a copy: everything the language knows is removed, and whatever remains
// is the error. The comparison is case-sensitive, so "SIN(2)" is refused with "SIN" named.
void ValidateFormula(const QString &text, bool &failed)
{
    failed = false;
    ensureTokens();
    QString s = text;
    s.remove(u' ');
    // Commas are dropped here, so "max(1,2)" passes this check; ArgumentFault is the one that
    // reports them.
    s.remove(u',');

    // Each round needs a ")" somewhere after the first "(", then removes the first of each.
    // "(2))(" has equal counts, yet after one round "2)(" is left and is refused. A surplus ")"
    // outlives the loop and is reported as leftover text.
    while (s.contains(u'(')) {
        const int open = int(s.indexOf(u'('));
        if (s.indexOf(u')', open) < 0) {
            Dialogs::Beep();
            Dialogs::MsgBox(getmsg(QStringLiteral("Error in formula, right bracket(s) proceeding left bracket(s)"), 227),
                            Dialogs::vbCritical);
            failed = true;
            return;
        }
        s.remove(s.indexOf(u')'), 1);
        s.remove(s.indexOf(u'('), 1);
    }

    for (char d = '0'; d <= '9'; ++d)
        s.remove(QLatin1Char(d));
    s.remove(u'.');
    // Exponents go after the digits and before the operators: "2e+3" is "e+" by now, and taking
    // out "+" first would leave a lone "e" to be refused.
    s.remove(QLatin1String("e+"));
    s.remove(QLatin1String("e-"));

    // A "{" with no "}" after it, or a "}" before it, ends the removal; what is left is then
    // refused below with the rest named.
    for (;;) {
        const int open = int(s.indexOf(u'{'));
        if (open < 0)
            break;
        const int close = int(s.indexOf(u'}'));
        if (close < open)
            break;
        s.remove(open, close - open + 1);
    }

    for (int t = 0; t <= 16; ++t)
        s.remove(gFormulaTokens[t]);

    if (!s.isEmpty()) {
        Dialogs::Beep();
        Dialogs::MsgBox(getmsg(QStringLiteral("Error in formula, string "), 230) + MessageText(s) +
                            getmsg(QStringLiteral(" is not valid string"), 231),
                        Dialogs::vbCritical);
        failed = true;
    }
}

void NormaliseOperand(QString &operand)
{
    bool negative = false;
    // The sign comes off first so that "@pi" still matches "pi" below; it is put back as "-" at
    // the end. "@2em3" becomes "-2e-3".
    if (operand.startsWith(u'@') || operand.startsWith(u'-')) {
        negative = true;
        operand.remove(0, 1);
    }
    if (operand.contains(QLatin1String("ep")))
        operand[operand.indexOf(u'p')] = u'+';
    if (operand.contains(QLatin1String("em")))
        operand[operand.indexOf(u'm')] = u'-';
    if (operand == QLatin1String("pi"))
        operand = vb::CStr(4 * std::atan(1.0));
    if (negative)
        operand.prepend(u'-');
}

QString ReplaceFirst(const QString &text, const QString &find, const QString &replacement)
{
    const int p = int(text.indexOf(find));
    // An empty find is found at position 0, so it needs its own test; otherwise the replacement
    // would be put in front of the text.
    if (p < 0 || find.isEmpty())
        return text;
    return text.left(p) + replacement + text.mid(p + find.size());
}

int InStrLast(const QString &text, const QString &find)
{
    if (find.isEmpty())
        return 0;
    // An absent text gives -1, which the added 1 turns into 0; "bc" in "abcabc" gives 5.
    return int(text.lastIndexOf(find)) + 1;
}

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The end of a reference that starts at `open` ("{"): just past its "}", or the end of the text.
qsizetype pastReference(const QString &text, qsizetype open)
{
    const qsizetype close = text.indexOf(u'}', open);
    return close < 0 ? text.size() : close + 1;
}

// The first function name (in the order the evaluator tries them) that the letters hold.
QString functionIn(const QString &letters)
{
    // The table's order decides, not the place in the text: "sinln" gives "ln".
    for (int t = 8; t <= 16; ++t)
        if (letters.contains(gFormulaTokens[t]))
            return gFormulaTokens[t];
    return {};
}

} // namespace

// Goes through the formula one run of letters at a time, stepping over references, and returns at
// the first fault. After a bracket has been checked the walk resumes at its "(", so functions
// nested inside get their own turn.
QString ArgumentFault(const QString &formula)
{
    ensureTokens();
    const QString f = formula.toLower();
    const qsizetype n = f.size();
    const auto noValue = [](const QString &name) {
        return getmsg(QStringLiteral("Error in formula, the function %1 has no value in brackets after it, as in %1(2). It is not added."),
                      32600)
            .arg(name);
    };
    for (qsizetype i = 0; i < n;) {
        if (f[i] == u'{') {
            i = pastReference(f, i);
            continue;
        }
        if (!isAsciiLetter(f[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isAsciiLetter(f[j]))
            ++j;
        const QString letters = f.mid(i, j - i);
        i = j;
        // Spaces between the name and its bracket are allowed, as in "sin (2)".
        qsizetype k = j;
        while (k < n && f[k] == u' ')
            ++k;
        if (k >= n || f[k] != u'(') {
            // A name with no bracket after it is read as text, which reads as 0.
            if (const QString name = functionIn(letters); !name.isEmpty())
                return noValue(name);
            continue;
        }
        // The names the bracket's value goes through, as the evaluator takes them off the end; a
        // name left over gets no value of its own.
        QString rest = letters;
        QString innermost;
        // Each function is tried once, in table order, against the end of what is left. "sinln(2)"
        // gives up "ln" and then "sin", leaving nothing. In "lnsin(2)" the turn of "ln" is over
        // before "sin" comes off, so "ln" is left and reported.
        for (int t = 8; t <= 16; ++t) {
            if (rest.endsWith(gFormulaTokens[t])) {
                if (innermost.isEmpty())
                    innermost = gFormulaTokens[t];
                rest.chop(gFormulaTokens[t].size());
            }
        }
        if (const QString name = functionIn(rest); !name.isEmpty())
            return noValue(name);
        if (innermost.isEmpty())
            continue;
        // The bracket's text up to its own ")", references passed whole.
        qsizetype end = k + 1;
        int depth = 1;
        // Only commas directly inside this bracket count. In "sin(max(1,2))" the comma is at depth
        // 2, so it is reported for "max" and not for "sin".
        bool comma = false;
        while (end < n && depth > 0) {
            const QChar c = f[end];
            if (c == u'{') {
                end = pastReference(f, end);
                continue;
            }
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            else if (c == u',' && depth == 1)
                comma = true;
            ++end;
        }
        // A closed bracket leaves end one past its ")", which is cut off here; an unclosed one
        // runs to the end of the text. For "sin(2)" k is 3 and end is 6, giving "2".
        const QString inner = f.mid(k + 1, (depth == 0 ? end - 1 : end) - (k + 1));
        if (inner.trimmed().isEmpty())
            return noValue(innermost);
        if (comma)
            return getmsg(QStringLiteral("Error in formula, the function %1 takes one value, and its brackets hold several separated by "
                                         "commas: %2. A decimal mark is a point (1.5). It is not added."),
                          32601)
                .arg(innermost, MessageText(innermost + u'(' + inner + u')'));
    }
    return {};
}

namespace {

// Takes letters of any script, unlike isAsciiLetter, because parameter names need not be Latin
// while function names are.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The listed names a formula may write without braces, in lower case, longest first.
QStringList bareNames()
{
    ensureTokens();
    QStringList names;
    for (int i = 1; i <= gDisplayParameterCount && i <= kMaxParameters; ++i) {
        const QString name = gDisplayParameters[i].name.toLower();
        if (name.isEmpty() || IsBlankExact(gDisplayParameters[i].name) || name.contains(u'{') || name.contains(u'}') ||
            std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        bool token = false;
        // Only a name equal to a whole token is left out; one that merely contains a token, such
        // as "pipe", stays in the list.
        for (int t = 0; t <= 16 && !token; ++t)
            token = name == gFormulaTokens[t];
        if (!token && !names.contains(name))
            names << name;
    }
    // With the longest first, "flow in" is tried before "flow"; names of equal length keep their
    // display order.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return names;
}

} // namespace

// Copies the formula from left to right, adding braces on the way. The names are in lower case and
// the match is exact, so the caller has to pass the formula in lower case.
QString BraceParameterNames(const QString &formula)
{
    const QStringList names = bareNames();
    if (names.isEmpty())
        return formula;
    QString out;
    out.reserve(formula.size() + 8);
    qsizetype p = 0;
    while (p < formula.size()) {
        if (formula[p] == u'{') {
            // A reference as written, through its "}" (or the rest when it has none).
            const qsizetype close = formula.indexOf(u'}', p);
            const qsizetype end = close < 0 ? formula.size() : close + 1;
            out += QStringView(formula).mid(p, end - p);
            p = end;
            continue;
        }
        const QString *taken = nullptr;
        for (const QString &name : names) {
            if (!QStringView(formula).mid(p).startsWith(name))
                continue;
            const qsizetype after = p + name.size();
            // A boundary is needed only where the name itself begins or ends with a word
            // character. "flow" is not taken from "flow2", but a name ending in "%" may be
            // followed directly by a letter.
            const bool openBefore = p == 0 || !isWordChar(name.front()) || !isWordChar(formula[p - 1]);
            const bool openAfter = after >= formula.size() || !isWordChar(name.back()) || !isWordChar(formula[after]);
            if (openBefore && openAfter) {
                taken = &name;
                break;
            }
        }
        if (taken) {
            out += u'{' + *taken + u'}';
            p += taken->size();
        } else {
            // A word not taken is passed whole, so no name is found inside it.
            const qsizetype start = p;
            if (isWordChar(formula[p]))
                while (p < formula.size() && isWordChar(formula[p]))
                    ++p;
            else
                ++p;
            out += QStringView(formula).mid(start, p - start);
        }
    }
    return out;
}

} // namespace Formula

namespace General {

int ReferenceSlot(QStringView name)
{
    for (int i = 1; i <= kMaxParameters; ++i) {
        const QString &candidate = gDisplayParameters[i].name;
        // The comparison without case is a quick filter that avoids lowering each candidate; the
        // second test decides, so a reference written with capitals finds nothing. If two entries
        // share a name, the lower slot wins.
        if (QStringView(candidate).compare(name, Qt::CaseInsensitive) == 0 && candidate.toLower() == name)
            return i;
    }
    return 0;
}

void SubstituteParameterValues(const QString &formula, QString &text, int &closingCount)
{
    SubstituteParameterValues(formula, text, closingCount, gValues);
}

void SubstituteParameterValues(const QString &formula, QString &text, int &closingCount,
                               const vb::VbArray<float> &values)
{
    // Stays 0 unless the whole text is substituted; an early return leaves the references already
    // replaced as numbers and the rest as written.
    closingCount = 0;
    text = formula;
    for (int open = int(text.indexOf(u'{')); open >= 0; open = int(text.indexOf(u'{'))) {
        const int close = int(text.indexOf(u'}'));
        // A reference without its "}" names nothing; it ends the substitution like an unknown name.
        if (close < open)
            return;
        const int slot = ReferenceSlot(QStringView(text).mid(open + 1, close - open - 1));
        if (slot == 0)
            return;
        // With 1.5 in the slot of "a", "{a}*2" becomes "1.5*2". The reference's braces go with it,
        // so the next search finds the following reference.
        text = text.left(open) + vb::CStrSng(values[slot]) + text.mid(close + 1);
    }
    closingCount = int(text.count(u')'));
}

int InStrFromEnd(const QString &text, const QString &find)
{
    if (find.isEmpty())
        return 0;
    QString reversed(text.size(), QChar());
    for (int i = 0; i < text.size(); ++i)
        reversed[i] = text[text.size() - 1 - i];
    // The result counts from the end of the text, starting at 1: "+" in "abc+de" gives 3.
    return int(reversed.indexOf(find)) + 1;
}

} // namespace General
