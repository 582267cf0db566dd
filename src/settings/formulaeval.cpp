// The evaluator over a parsed formula.
//
// A formula is split once into operators, brackets and the runs between them; references become
// refSlots. An evaluation copies that list, puts the slot values in, and then goes through the
// passes of the language over the list: innermost bracket first, the operator tiers in order,
// functions before the bracket, one pass per ")". A value that is negative enters as a "-"
// operator before its digits, as its text would, so signs and powers split exactly where the
// text's characters would split them. A number keeps the value its text reads back as (7 digits
// for a reference, 15 for a result). Anything the list cannot say without its characters (a
// number run into a name, a bracket's value run into a number, an operand that is not one
// number) is written out as text, normalised and read back, so odd formulas still give what the
// language gives; sensible formulas never take that way.

#include "formula.h"
#include "numbertext.h"

#include "platform/errortrap.h"
#include "platform/vb.h"
#include "platform/vectorstate.h"
#include "translation.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace Formula {

namespace {

constexpr int kPowerTier = 0;
constexpr int kModTier = 4;
constexpr int kMinusTier = 5;
constexpr int kPlusTier = 6;
constexpr int kFirstFunction = 8;
constexpr int kLastFunction = 16;

enum Kind : std::uint8_t { kOp, kOpen, kClose, kNum, kText, kRef, kRefSign, kDead };
// How a number is written when it has to be written: the formula's own characters, a Single's
// 7 digits or a Double's 15.
enum Form : std::uint8_t { kLiteral, kSingle, kDouble };
enum Flag : std::uint8_t {
    kLead = 1,  // "@": the first number of a bracket, with the minus in front of it
    kLower = 2, // been through a bracket's working text, which is in lower case
    kPi = 4,    // the constant, still written "pi"
    kVaries = 8, // what it reads depends on a reference's value (only while a check watches)
};

struct Tok {
    std::uint8_t kind = kOp;
    std::uint8_t op = 0; // operator: its tier
    std::uint8_t form = kLiteral;
    std::uint8_t flags = 0;
    std::int32_t prev = 0, next = 0;
    std::int32_t aux = -1; // text index (literal number, text), or slot (reference)
    std::int32_t reg = -1; // number: the register of its value in a trace (-1: none)
    float single = 0;      // a reference's value, without its sign
    double value = 0;      // a number's value, never negative
};

// ---- traces ----------------------------------------------------------------------------------
// The list's work depends on the values only through their signs: which operators take which
// operands, where a "-" stands, what is read as text. A trace is the arithmetic of one evaluation,
// recorded with the signs it met; another evaluation whose values have the same signs does
// exactly that arithmetic, so it replays the trace without the list, and falls back to the list
// where a sign differs. Registers hold the non-negative values of numbers: the formula's
// constants, the references' values, then each result.

// An operand: a register read with or without a minus, or nothing (0).
struct Src {
    std::int32_t reg = -1;
    bool neg = false;
};

struct Step {
    std::uint8_t function = 0; // 0: the operator `tier`; else the function of that token index
    std::uint8_t tier = 0;
    bool negative = false; // the result was below 0 when recorded
    Src left, right;       // a function takes `left`
    std::int32_t out = 0;
    double value = 0; // the result's register as recorded
};

// What a replay runs: a step with its operands as registers (an absent operand reads one that
// stays 0) and a minus as a flip of the sign bit; the code is the operator's tier or the
// function's token index.
struct Op {
    std::uint8_t code = 0;
    bool negative = false;
    std::int32_t left = 0, right = 0, out = 0;
    std::uint64_t leftSign = 0, rightSign = 0;
};

// A reference's value into its register.
struct Load {
    std::int32_t slot = 0, reg = 0, ref = 0; // ref: its index among the program's references
    bool negative = false;
};

struct Trace {
    std::vector<std::uint8_t> refNegative; // per reference of the program, in order
    std::vector<Step> steps;
    Src result;
    // The replay's form, made when the trace is complete. Steps that read only the formula's
    // numbers are worked out then, once: their results wait in their registers.
    std::vector<double> registers; // the constants, then the references' values and the results
    std::vector<Load> loads;
    std::vector<Op> ops;
    std::int32_t resultReg = 0;
    std::uint64_t resultSign = 0;
    bool counts = false; // a step updates the running statistics
};

bool isAtom(const Tok &t) { return t.kind == kNum || t.kind == kText; }

// A name a number ran into ("abs" before a bracket that is no function): a text that starts with
// a letter reads as 0 whatever follows it, and with no "m" or "p" in it the only exponent sign a
// pass could hide in it and turn back is in its own digits. The arithmetic around it then
// depends on the values only through their signs, as it does around a number.
bool readsAsZero(const QString &s)
{
    if (s.isEmpty() || !((s[0] >= u'a' && s[0] <= u'z') || (s[0] >= u'A' && s[0] <= u'Z')))
        return false;
    for (QChar c : s)
        if (c == u'm' || c == u'M' || c == u'p' || c == u'P')
            return false;
    return true;
}

const char *const kSymbols[] = {"^", "/", "*", "\\", "mod", "-", "+"};

[[noreturn]] void raiseUnopened()
{
    vb::Raise(vb::ErrInvalidCall,
              getmsg(QStringLiteral("Error in formula, a right bracket has no left bracket before it"), 20100));
}

[[noreturn, gnu::noinline, gnu::cold]] void raiseNotFinite(double r)
{
    vb::Raise(std::isnan(r) ? vb::ErrInvalidCall : vb::ErrOverflow);
}

inline double checkedResult(double r)
{
    if (!std::isfinite(r)) [[unlikely]]
        raiseNotFinite(r);
    return r;
}

double applyOperator(int tier, double a, double b)
{
    switch (tier) {
    case 0:
        return checkedResult(std::pow(a, b));
    case 1:
        if (b == 0)
            vb::Raise(vb::ErrDivisionByZero);
        return checkedResult(a / b);
    case 2:
        return checkedResult(a * b);
    case 3:
    case kModTier: {
        // Both operands rounded to 32-bit whole numbers (halves to even) first.
        const std::int64_t x = vb::CLng(a);
        const std::int64_t y = vb::CLng(b);
        if (y == 0)
            vb::Raise(vb::ErrDivisionByZero);
        const std::int64_t q = tier == kModTier ? x % y : x / y;
        if (q > std::numeric_limits<std::int32_t>::max())
            vb::Raise(vb::ErrOverflow);
        return double(q);
    }
    case kMinusTier:
        return checkedResult(a - b);
    default:
        return checkedResult(a + b);
    }
}

double applyFunction(int f, double x, ParameterDefinition &statistics)
{
    switch (f) {
    case 8:
    case 9:
        if (!(x > 0))
            vb::Raise(vb::ErrInvalidCall);
        return f == 8 ? std::log(x) : std::log(x) / std::log(10.0);
    case 10:
        return checkedResult(std::sin(x));
    case 11:
        return checkedResult(std::cos(x));
    case 12:
        return checkedResult(std::tan(x));
    case 13:
        return checkedResult(std::exp(x));
    case 14: {
        const double sum = checkedResult(statistics.StatSum + x);
        if (statistics.StatCount == std::numeric_limits<std::int32_t>::max())
            vb::Raise(vb::ErrOverflow);
        statistics.StatSum = sum;
        statistics.StatCount += 1;
        return statistics.StatSum / statistics.StatCount;
    }
    case 15:
        if (x > statistics.StatMax)
            statistics.StatMax = x;
        return statistics.StatMax;
    default:
        if (x < statistics.StatMin)
            statistics.StatMin = x;
        return statistics.StatMin;
    }
}

using NumberText::doubleValue;
using NumberText::singleValue;

double piValue()
{
    static const double pi = vb::Val(vb::CStr(4 * std::atan(1.0)));
    return pi;
}

// ---- texts ---------------------------------------------------------------------------------

// Lower case with the exponent signs hidden, as a bracket's working text is.
QString markedText(QString s)
{
    s = std::move(s).toLower();
    for (int i = 1; i < s.size(); ++i)
        if (s[i - 1] == u'e' && (s[i] == u'+' || s[i] == u'-'))
            s[i] = s[i] == u'+' ? u'p' : u'm';
    return s;
}

bool hasMarks(const QString &s)
{
    return s.contains(QLatin1String("ep")) || s.contains(QLatin1String("em"));
}

// Digits with an optional point and an optional signed exponent, nothing else: read whole.
bool plainNumber(const QString &s)
{
    int i = 0;
    const int n = int(s.size());
    int digits = 0;
    auto isDigit = [&](int j) { return j < n && s[j] >= u'0' && s[j] <= u'9'; };
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == u'.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        if (!isDigit(i))
            return false;
        while (isDigit(i))
            ++i;
    }
    return i == n;
}

// The functions a name before a bracket applies, in the order they are tried against what is
// left of the name, and what is left of the name after them.
struct Chain {
    std::array<std::uint8_t, 9> functions{};
    int count = 0;
    QString rest;
};

Chain chainOf(QString name)
{
    Chain c;
    if (!gFormulaTokensReady)
        InitFormulaTokens();
    for (int f = kFirstFunction; f <= kLastFunction; ++f) {
        const QString &fn = gFormulaTokens[f];
        if (name.endsWith(fn)) {
            c.functions[std::size_t(c.count++)] = std::uint8_t(f);
            name.chop(fn.size());
        }
    }
    c.rest = name;
    return c;
}

// The characters of a reference in the text the list is made from.
constexpr char16_t kFirstPlaceholder = 0xE000;
constexpr char16_t kLastPlaceholder = 0xF8FF;

bool isPlaceholder(QChar c) { return c.unicode() >= kFirstPlaceholder && c.unicode() <= kLastPlaceholder; }

// One piece of a text as the evaluator's tiers see it.
struct Piece {
    Kind kind;
    int op;    // operator tier
    int start; // atom: first character
    int size;  // atom: length
};

// Operators are found in the lower-case text with the exponent signs hidden; "(" and ")" are
// characters of a number when the pass has no ")" left.
template <class Emit>
void scanText(const QString &s, bool bracketsAreText, bool placeholders, Emit out)
{
    const int n = int(s.size());
    auto lowerAt = [&](int i) { return s[i].toLower(); };
    auto isMark = [&](int i) { return i > 0 && (s[i] == u'+' || s[i] == u'-') && lowerAt(i - 1) == u'e'; };
    auto markedAt = [&](int i) { return isMark(i) ? QChar(s[i] == u'+' ? u'p' : u'm') : lowerAt(i); };
    int atom = -1;
    auto flush = [&](int end) {
        if (atom >= 0)
            out(Piece{kText, 0, atom, end - atom});
        atom = -1;
    };
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (i + 2 < n && markedAt(i) == u'm' && lowerAt(i + 1) == u'o' && lowerAt(i + 2) == u'd') {
            flush(i);
            out(Piece{kOp, kModTier, i, 3});
            i += 3;
            continue;
        }
        int op = -1;
        switch (c.unicode()) {
        case u'^': op = 0; break;
        case u'/': op = 1; break;
        case u'*': op = 2; break;
        case u'\\': op = 3; break;
        case u'-': op = isMark(i) ? -1 : kMinusTier; break;
        case u'+': op = isMark(i) ? -1 : kPlusTier; break;
        default: break;
        }
        if (op >= 0) {
            flush(i);
            out(Piece{kOp, op, i, 1});
        } else if (!bracketsAreText && (c == u'(' || c == u')')) {
            flush(i);
            out(Piece{c == u'(' ? kOpen : kClose, 0, i, 1});
        } else if (placeholders && isPlaceholder(c)) {
            flush(i);
            out(Piece{kRef, int(c.unicode() - kFirstPlaceholder), i, 1});
        } else if (atom < 0) {
            atom = i;
        }
        ++i;
    }
    flush(n);
}

// ---- the parsed form -----------------------------------------------------------------------

// The same characters in the same storage. `kept` is a copy the caller holds, so its storage cannot
// be changed in place (a change detaches) nor freed and reused while it is held.
bool sameStorage(const QString &now, const QString &kept)
{
    return now.data_ptr().data() == kept.data_ptr().data() && now.size() == kept.size();
}

struct Program : std::enable_shared_from_this<Program> {
    QString formula;
    bool resolved = true; // every reference names a display slot
    bool direct = true;   // evaluated from the list; otherwise substituted as text each time
    bool marks = false;   // the text holds "ep" or "em", which the end of a pass turns back
    int closing = 0;      // the number of ")": one pass each, and one more
    std::vector<Tok> toks;       // nodes 1.. of the list, linked in order
    std::vector<int> refs;       // the nodes of the references; the node before each is its sign
    std::vector<QString> texts;
    std::vector<Chain> chains;   // per text
    std::vector<QString> names;  // display names 1.. as they were when the references were resolved
    std::vector<int> valueSlots; // the resolved references' slots, each once
    std::vector<double> registers; // the constants' values, then room for the references and results
    int constants = 0;             // registers 0.. that hold the formula's numbers
    std::vector<Trace> traces;     // the latest few, newest last
    // Each reference's last value and what it reads back as: a value that did not change since
    // the last evaluation is not rounded again.
    std::vector<float> lastValue;
    std::vector<double> lastRead;

    // The display names the resolution depended on are still the same.
    bool namesHold()
    {
        const int n = int(names.size());
        if (n == 0)
            return true;
        // The slots lie side by side: the bounds are checked once, at both ends.
        const ParameterDefinition *display = &gDisplayParameters[1];
        (void)gDisplayParameters[n];
        for (int i = 0; i < n; ++i) {
            const QString &now = display[i].name;
            QString &seen = names[std::size_t(i)];
            if (sameStorage(now, seen)) [[likely]]
                continue;
            if (now != seen)
                return false;
            seen = now; // shared again: the next check compares pointers only
        }
        return true;
    }
};

Tok atomToken(const QString &text, int textIndex)
{
    Tok t;
    t.aux = textIndex;
    if (plainNumber(text)) {
        try {
            t.value = vb::Val(text);
            t.kind = kNum;
            t.form = kLiteral;
            return t;
        } catch (const vb::VbError &) {
            // too large to read: kept as text, read (and refused) when it is used
        }
    } else if (text.compare(QLatin1String("pi"), Qt::CaseInsensitive) == 0) {
        t.kind = kNum;
        t.form = kLiteral;
        t.flags = kPi;
        t.value = piValue();
        return t;
    }
    t.kind = kText;
    return t;
}

std::unique_ptr<Program> compile(const QString &formula)
{
    auto p = std::make_unique<Program>();
    p->formula = formula;
    // The substitution's own walk, with a placeholder character where a value would go.
    QString text = formula;
    std::vector<int> refSlots;
    int namesNeeded = 0;
    for (QChar c : formula)
        if (isPlaceholder(c))
            p->direct = false;
    for (int open = int(text.indexOf(u'{')); open >= 0; open = int(text.indexOf(u'{'))) {
        const int close = int(text.indexOf(u'}'));
        const int slot = close < open ? 0 : General::ReferenceSlot(QStringView(text).mid(open + 1, close - open - 1));
        if (slot == 0) {
            p->resolved = p->direct = false;
            namesNeeded = kMaxParameters;
            break;
        }
        namesNeeded = std::max(namesNeeded, slot);
        if (int(refSlots.size()) > kLastPlaceholder - kFirstPlaceholder)
            p->direct = false;
        text.replace(open, close - open + 1, QChar(char16_t(kFirstPlaceholder + refSlots.size() % 0x1900)));
        refSlots.push_back(slot);
    }
    for (int i = 1; i <= namesNeeded; ++i)
        p->names.push_back(gDisplayParameters[i].name);
    for (int slot : refSlots)
        if (std::find(p->valueSlots.begin(), p->valueSlots.end(), slot) == p->valueSlots.end())
            p->valueSlots.push_back(slot);
    if (!p->direct)
        return p;

    text.remove(u' ');
    p->closing = int(text.count(u')'));
    p->marks = hasMarks(text);
    scanText(text, false, true, [&](const Piece &piece) {
        Tok t;
        if (piece.kind == kText) {
            const QString atom = text.mid(piece.start, piece.size);
            t = atomToken(atom, int(p->texts.size()));
            p->texts.push_back(atom);
            p->chains.push_back(chainOf(atom));
        } else if (piece.kind == kRef) {
            Tok sign;
            sign.kind = kRefSign;
            sign.aux = refSlots[std::size_t(piece.op)];
            p->toks.push_back(sign);
            t.kind = kRef;
            t.aux = sign.aux;
        } else {
            t.kind = piece.kind;
            t.op = std::uint8_t(piece.op);
            if (piece.kind == kOp && piece.size == 3 && text.mid(piece.start, 3) != QLatin1String("mod")) {
                t.aux = int(p->texts.size());
                p->texts.push_back(text.mid(piece.start, 3));
                p->chains.push_back(Chain());
            }
        }
        p->toks.push_back(t);
    });
    for (std::size_t i = 0; i < p->toks.size(); ++i) {
        p->toks[i].prev = int(i);
        p->toks[i].next = i + 1 < p->toks.size() ? int(i) + 2 : 0;
        if (p->toks[i].kind == kRef)
            p->refs.push_back(int(i) + 1);
        if (p->toks[i].kind == kNum) {
            p->toks[i].reg = int(p->registers.size());
            p->registers.push_back(p->toks[i].value);
        }
    }
    p->constants = int(p->registers.size());
    for (int r : p->refs) {
        p->toks[std::size_t(r - 1)].reg = int(p->registers.size());
        p->registers.push_back(0);
    }
    p->lastValue.assign(p->refs.size(), 0.0f);
    p->lastRead.assign(p->refs.size(), 0.0);
    // A value written next to a name or a number runs into it as text: substituted as text.
    for (std::size_t i = 0; i < p->toks.size(); ++i) {
        if (p->toks[i].kind != kRef)
            continue;
        const bool before = i >= 2 && isAtom(p->toks[i - 2]);
        const bool after = i + 1 < p->toks.size() && isAtom(p->toks[i + 1]);
        if (before || after) {
            p->direct = false;
            p->toks.clear();
            break;
        }
    }
    return p;
}

// ---- the evaluation ------------------------------------------------------------------------

class Machine {
public:
    // The list of a parsed formula with the slot values in place; false when a value has no
    // digits (not a finite number) and the formula has to go as text.
    bool load(const Program &program, const vb::VbArray<float> &values, Trace *trace = nullptr)
    {
        reset(&program);
        m_trace = trace;
        m_nextReg = int(program.registers.size());
        if (trace) {
            trace->refNegative.clear();
            trace->steps.clear();
        }
        m_dirty = program.marks;
        const int n = int(program.toks.size());
        m_t.resize(std::size_t(n) + 1);
        std::copy(program.toks.begin(), program.toks.end(), m_t.begin() + 1);
        m_t[0].next = n ? 1 : 0;
        m_t[0].prev = n;
        for (int i : program.refs) {
            const float f = values[m_t[i].aux];
            if (!std::isfinite(f))
                return false;
            Tok &x = m_t[i];
            x.kind = kNum;
            x.form = kSingle;
            x.single = std::fabs(f);
            x.value = singleValue(x.single);
            if (m_watch)
                x.flags |= kVaries;
            if (m_trace)
                m_trace->refNegative.push_back(f < 0);
            if (f < 0) {
                m_t[i - 1].kind = kOp;
                m_t[i - 1].op = kMinusTier;
                m_t[i - 1].aux = -1;
                if (m_watch)
                    m_t[i - 1].flags |= kVaries;
            } else {
                unlink(i - 1);
            }
        }
        return true;
    }

    void loadText(const QString &text)
    {
        reset(nullptr);
        m_trace = nullptr;
        insertText(0, text, false);
    }

    // What a check watches: which steps read a reference's value, and the step that failed.
    struct Fault {
        bool fixed = false;             // decided by the formula's own numbers alone
        std::vector<double> operands;   // the values that decided it
    };
    void watch(bool on)
    {
        m_watch = on;
        m_fault = Fault();
    }
    const Fault &fault() const { return m_fault; }
    // Every node read from a value (a formula substituted as text): nothing of it is fixed.
    void markAllVaries()
    {
        for (int n = m_t[0].next; n != 0; n = m_t[n].next)
            m_t[n].flags |= kVaries;
    }

    void run(int passes, ParameterDefinition &statistics)
    {
        m_statistics = &statistics;
        int cursor = m_t[0].next;
        for (int pass = 0; pass < passes; ++pass) {
            int close = 0;
            for (int n = cursor; n != 0; n = m_t[n].next)
                if (m_t[n].kind == kClose) {
                    close = n;
                    break;
                }
            if (close == 0) {
                bool open = false;
                for (int n = m_t[0].next; n != 0 && !open; n = m_t[n].next)
                    open = m_t[n].kind == kOpen;
                if (open) {
                    // No ")" left: a "(" is a character of the number it stands in.
                    const QString s = listText(m_t[0].next, 0);
                    const bool varies = variesIn(m_t[0].next, 0);
                    clear();
                    insertText(0, s, true);
                    markVaries(m_t[0].next, 0, varies);
                }
                cursor = wholePass();
                continue;
            }
            int open = m_t[close].prev;
            while (open != 0 && m_t[open].kind != kOpen)
                open = m_t[open].prev;
            if (open == 0)
                raiseUnopened();
            cursor = bracketPass(open, close);
        }
    }

    // The number the text begins with.
    double result()
    {
        const int f = m_t[0].next;
        if (f == 0) {
            if (m_trace)
                m_trace->result = Src{};
            return 0.0;
        }
        const Tok &a = m_t[f];
        if (a.next == 0 && a.kind == kNum && !(a.flags & (kPi | kLead))) {
            traced(Src{a.reg, false});
            return a.value;
        }
        if (a.kind == kOp && a.op == kMinusTier && a.next != 0) {
            const Tok &b = m_t[a.next];
            if (b.next == 0 && b.kind == kNum && !(b.flags & (kPi | kLead))) {
                traced(Src{b.reg, true});
                return -b.value;
            }
        }
        if (a.next == 0 && zeroText(a)) {
            if (m_trace)
                m_trace->result = Src{};
            return 0.0;
        }
        m_trace = nullptr;
        return vb::Val(listText(f, 0));
    }

    // Whether the evaluation just run left a whole trace, and the registers it used.
    bool traceComplete() const { return m_trace != nullptr; }
    int registersUsed() const { return m_nextReg; }

    QString text() const { return listText(m_t[0].next, 0); }

private:
    // ---- the trace
    // The result's register read; a number that has none ends the trace.
    void traced(Src src)
    {
        if (m_trace && src.reg < 0)
            m_trace = nullptr;
        if (m_trace)
            m_trace->result = src;
    }
    void recordStep(std::uint8_t function, int tier, Src left, Src right, double r, int out)
    {
        if (!m_trace)
            return;
        if (left.reg < -1 || right.reg < -1) {
            m_trace = nullptr;
            return;
        }
        Step st;
        st.function = function;
        st.tier = std::uint8_t(tier);
        st.negative = r < 0;
        st.left = left;
        st.right = right;
        st.out = out;
        st.value = doubleValue(std::fabs(r));
        m_trace->steps.push_back(st);
    }

    // ---- what a check watches
    bool variesIn(int from, int end) const
    {
        if (!m_watch)
            return false;
        for (int n = from; n != end; n = m_t[n].next)
            if (m_t[n].flags & kVaries)
                return true;
        return false;
    }
    void markVaries(int from, int end, bool varies)
    {
        if (!m_watch || !varies)
            return;
        for (int n = from; n != end; n = m_t[n].next)
            m_t[n].flags |= kVaries;
    }
    static bool roundingFails(double x)
    {
        try {
            (void)vb::CLng(x);
            return false;
        } catch (const vb::VbError &) {
            return true;
        }
    }
    // An operator that raised: whether the operands its failure depends on are the formula's own.
    // A division fails by its divisor whatever is divided; a rounding to 32 bits by the operand
    // that does not fit.
    void noteOperatorFault(int tier, double left, double right, bool leftVaries, bool rightVaries)
    {
        if (!m_watch)
            return;
        m_fault.operands = {left, right};
        m_fault.fixed = !leftVaries && !rightVaries;
        if (tier == 1 && right == 0) {
            m_fault.operands = {right};
            m_fault.fixed = !rightVaries;
        } else if (tier == 3 || tier == kModTier) {
            const bool leftBad = roundingFails(left), rightBad = roundingFails(right);
            if (leftBad || rightBad) {
                m_fault.fixed = (leftBad && !leftVaries) || (rightBad && !rightVaries);
                m_fault.operands = leftBad && !rightBad ? std::vector<double>{left} : !leftBad ? std::vector<double>{right}
                                                                                                : std::vector<double>{left, right};
            } else if (vb::CLng(right) == 0) {
                m_fault.operands = {right};
                m_fault.fixed = !rightVaries;
            }
        }
    }
    void noteFunctionFault(double x, bool varies)
    {
        if (!m_watch)
            return;
        m_fault.operands = {x};
        m_fault.fixed = !varies;
    }

    // ---- the list
    void reset(const Program *program)
    {
        m_program = program;
        m_extra.clear();
        m_dirty = false;
        clear();
    }
    void clear()
    {
        m_t.resize(1);
        m_t[0] = Tok();
        m_t[0].kind = kDead;
    }
    int insertBefore(int at, Tok x)
    {
        const int n = int(m_t.size());
        x.next = at;
        x.prev = m_t[at].prev;
        if (x.kind == kOp)
            ++m_count[x.op];
        m_t.push_back(x);
        m_t[x.prev].next = n;
        m_t[at].prev = n;
        return n;
    }
    void unlink(int n)
    {
        Tok &x = m_t[n];
        m_t[x.prev].next = x.next;
        m_t[x.next].prev = x.prev;
        if (x.kind == kOp)
            --m_count[x.op];
        x.kind = kDead;
    }
    void removeRange(int from, int end)
    {
        while (from != end) {
            const int next = m_t[from].next;
            unlink(from);
            from = next;
        }
    }
    static Tok opToken(int tier)
    {
        Tok t;
        t.kind = kOp;
        t.op = std::uint8_t(tier);
        return t;
    }
    // A result: a "-" before its digits when it is negative. Returns the first node put in.
    int insertNumber(int at, double r, std::uint8_t flags)
    {
        int first = 0;
        if (r < 0) {
            Tok minus = opToken(kMinusTier);
            minus.flags = std::uint8_t(flags & kVaries);
            first = insertBefore(at, minus);
        }
        Tok t;
        t.kind = kNum;
        t.form = kDouble;
        t.flags = flags;
        t.value = doubleValue(std::fabs(r));
        t.reg = m_nextReg++;
        const int n = insertBefore(at, t);
        return first ? first : n;
    }

    // ---- texts
    int programTexts() const { return m_program ? int(m_program->texts.size()) : 0; }
    const QString &textAt(int i) const
    {
        return i < programTexts() ? m_program->texts[std::size_t(i)] : m_extra[std::size_t(i - programTexts())];
    }
    int addText(const QString &s)
    {
        m_extra.push_back(s);
        return programTexts() + int(m_extra.size()) - 1;
    }
    const Chain &chainAt(int i)
    {
        if (i < programTexts())
            return m_program->chains[std::size_t(i)];
        m_chain = chainOf(textAt(i));
        return m_chain;
    }
    QString tokenText(const Tok &t) const
    {
        QString s;
        switch (t.kind) {
        case kOp:
            // "mod" keeps its own characters: "MOD", or "-od" where it took an exponent's sign
            return t.op == kModTier && t.aux >= 0 ? textAt(t.aux) : QString::fromLatin1(kSymbols[t.op]);
        case kOpen:
            return QStringLiteral("(");
        case kClose:
            return QStringLiteral(")");
        case kNum:
            s = t.form == kLiteral ? textAt(t.aux) : t.form == kSingle ? vb::CStrSng(t.single) : vb::CStr(t.value);
            if (t.flags & kLower)
                s = s.toLower();
            break;
        case kText:
            s = textAt(t.aux);
            break;
        default:
            break;
        }
        if (t.flags & kLead)
            s.prepend(u'@');
        return s;
    }
    QString listText(int from, int end) const
    {
        QString s;
        for (int n = from; n != end; n = m_t[n].next)
            s += tokenText(m_t[n]);
        return s;
    }
    // Splits a text into the list before `at`.
    void insertText(int at, const QString &s, bool bracketsAreText)
    {
        m_trace = nullptr; // numbers read from text have no registers
        if (hasMarks(s))
            m_dirty = true;
        scanText(s, bracketsAreText, false, [&](const Piece &piece) {
            if (piece.kind == kText) {
                const QString atom = s.mid(piece.start, piece.size);
                insertBefore(at, atomToken(atom, addText(atom)));
            } else {
                Tok t;
                t.kind = piece.kind;
                t.op = std::uint8_t(piece.op);
                if (piece.kind == kOp && piece.size == 3 && s.mid(piece.start, 3) != QLatin1String("mod"))
                    t.aux = addText(s.mid(piece.start, 3));
                insertBefore(at, t);
            }
        });
    }
    // The whole text written out, normalised as the end of a pass does, and split again.
    void rebuild()
    {
        QString s = listText(m_t[0].next, 0);
        const bool varies = variesIn(m_t[0].next, 0);
        NormaliseOperand(s);
        clear();
        m_dirty = false;
        insertText(0, s, false);
        markVaries(m_t[0].next, 0, varies);
    }

    // ---- a bracket's working text
    // A minus at the start of the inner text is the sign of the first number.
    void markLead(int L, int R)
    {
        const int f = m_t[L].next;
        if (f == R || m_t[f].kind != kOp || m_t[f].op != kMinusTier)
            return;
        const int g = m_t[f].next;
        if (g != R && isAtom(m_t[g])) {
            m_t[g].flags |= kLead;
            unlink(f);
        } else {
            Tok &t = m_t[f];
            --m_count[kMinusTier];
            t.kind = kText;
            t.aux = addText(QStringLiteral("@"));
        }
    }

    bool afterPlus(int n, int L) const
    {
        const int p = m_t[n].prev;
        return p != L && m_t[p].kind == kOp && m_t[p].op == kPlusTier;
    }
    int findOperator(int from, int R, int L, int tier) const
    {
        for (int n = from; n != R; n = m_t[n].next)
            if (m_t[n].kind == kOp && m_t[n].op == tier && !(tier == kMinusTier && afterPlus(n, L)))
                return n;
        return 0;
    }

    // The number an operand's characters read as.
    double runValue(int a, int e, Src &src)
    {
        src = Src{};
        if (a == e)
            return 0.0;
        const Tok &x = m_t[a];
        if (x.next == e) {
            if (x.kind == kNum) {
                src = Src{x.reg, (x.flags & kLead) != 0};
                return x.flags & kLead ? -x.value : x.value;
            }
        } else if (m_t[x.next].next == e && x.kind == kOp) {
            const Tok &y = m_t[x.next];
            if (y.kind == kNum && !(y.flags & kLead)) {
                if (x.op == kMinusTier) {
                    src = Src{y.reg, true};
                    return -y.value;
                }
                if (x.op == kPlusTier && !(y.flags & kPi)) {
                    src = Src{y.reg, false};
                    return y.value;
                }
            }
        }
        if (x.next == e && zeroText(x))
            return 0.0;
        m_trace = nullptr;
        QString s = markedText(listText(a, e));
        NormaliseOperand(s);
        return vb::Val(s);
    }

    // The operator at p with its operands; returns where the search for the next one goes on.
    int applyAt(int p, int tier, int L, int R)
    {
        int q = m_t[p].prev;
        while (q != L && !(m_t[q].kind == kOp && m_t[q].op > tier))
            q = m_t[q].prev;
        int leftStart = m_t[L].next;
        bool signTaken = false;
        if (q != L) {
            // In "/", "*", "\" and "mod" a minus before the left operand is its sign; before a
            // power only when the minus follows another operator.
            const bool sign = m_t[q].op == kMinusTier &&
                              (tier == kPowerTier ? (m_t[q].prev == L || m_t[m_t[q].prev].kind == kOp) : tier < kMinusTier);
            if (sign) {
                leftStart = q;
                signTaken = true;
            } else {
                leftStart = m_t[q].next;
            }
        }
        // The right operand: the token after the operator whatever it is, then up to the next
        // operator of this tier or a lower one (a "-" kept as a sign stays in an addition's operand).
        int e = m_t[p].next;
        if (e != R) {
            e = m_t[e].next;
            while (e != R && !(m_t[e].kind == kOp && m_t[e].op >= tier))
                e = m_t[e].next;
        }
        Src ls, rs;
        const bool leftVaries = variesIn(leftStart, p);
        const bool rightVaries = variesIn(m_t[p].next, e);
        const double left = runValue(leftStart, p, ls);
        const double right = runValue(m_t[p].next, e, rs);
        double r = 0;
        try {
            r = applyOperator(tier, left, right);
        } catch (const vb::VbError &) {
            noteOperatorFault(tier, left, right, leftVaries, rightVaries);
            throw;
        }
        recordStep(0, tier, ls, rs, r, m_nextReg);
        removeRange(leftStart, e);
        const std::uint8_t varies = leftVaries || rightVaries ? kVaries : 0;
        int first = 0;
        if (signTaken && !(r < 0)) {
            Tok plus = opToken(kPlusTier);
            plus.flags = varies;
            first = insertBefore(e, plus);
        }
        const int num = insertNumber(e, r, std::uint8_t(kLower | varies));
        if (!first)
            first = num;
        markLead(L, R);
        return m_t[first].kind == kDead ? m_t[L].next : first;
    }

    void applyTiers(int L, int R)
    {
        markLead(L, R);
        m_count.fill(0);
        for (int n = m_t[L].next; n != R; n = m_t[n].next) {
            Tok &t = m_t[n];
            if (t.kind == kOp) {
                ++m_count[t.op];
            } else if (t.kind == kNum) {
                t.flags |= kLower;
            } else if (t.kind == kText) {
                const QString marked = markedText(textAt(t.aux));
                if (marked != textAt(t.aux))
                    t.aux = addText(marked);
                if (hasMarks(marked))
                    m_dirty = true;
            }
        }
        for (int tier = 0; tier <= kPlusTier; ++tier) {
            if (m_count[tier] == 0)
                continue;
            // Every application removes one of the tier's operators; the count bounds the loop.
            int budget = m_count[tier] + 1;
            for (int p = findOperator(m_t[L].next, R, L, tier); p != 0;) {
                if (--budget < 0)
                    vb::Raise(vb::ErrInvalidCall);
                p = findOperator(applyAt(p, tier, L, R), R, L, tier);
            }
        }
    }

    // The inner text after its tiers, normalised: the value of the bracket. Returns the number a
    // function would read from it.
    struct Settled {
        bool known = true;
        bool varies = false; // read from a reference's value (while a check watches)
        double value = 0;
        Src src;     // when known: where the value is
        QString text; // when not known: the text to read
        double read() const { return known ? value : vb::Val(text); }
    };
    Settled settle(int L, int R)
    {
        Settled v;
        const int f = m_t[L].next;
        if (f == R)
            return v;
        v.varies = variesIn(f, R);
        Tok &x = m_t[f];
        if (x.next == R && x.kind == kNum) {
            if (x.flags & kPi) {
                x.flags = std::uint8_t(x.flags & ~kPi);
                x.form = kDouble;
                x.value = piValue();
            }
            x.flags |= kLower;
            v.value = x.value;
            v.src = Src{x.reg, false};
            if (x.flags & kLead) {
                x.flags = std::uint8_t(x.flags & ~kLead);
                v.value = -x.value;
                v.src.neg = true;
                Tok minus = opToken(kMinusTier);
                minus.flags = std::uint8_t(x.flags & kVaries);
                insertBefore(f, minus); // x is not valid after this
            }
            return v;
        }
        if (x.next == R && !m_dirty && zeroText(x))
            return v; // 0, with nothing to read
        QString s = markedText(listText(f, R));
        NormaliseOperand(s);
        removeRange(f, R);
        insertText(R, s, false);
        markVaries(m_t[L].next, R, v.varies);
        v.known = false;
        v.text = s;
        return v;
    }

    // A name before the bracket applies its functions to the bracket's value.
    void applyFunctions(int L, int R, Settled &v)
    {
        const int h = m_t[L].prev;
        if (h == 0 || m_t[h].kind != kText)
            return;
        const Chain &chain = chainAt(m_t[h].aux);
        if (chain.count == 0)
            return;
        for (int i = 0; i < chain.count; ++i) {
            if (!v.known)
                m_trace = nullptr;
            const std::uint8_t f = chain.functions[std::size_t(i)];
            const double x = v.read();
            double r = 0;
            try {
                r = applyFunction(f, x, *m_statistics);
            } catch (const vb::VbError &) {
                noteFunctionFault(x, v.varies);
                throw;
            }
            recordStep(f, 0, v.src, Src{}, r, m_nextReg);
            removeRange(m_t[L].next, R);
            insertNumber(R, r, v.varies ? kVaries : 0);
            v.known = true;
            v.value = r < 0 ? -doubleValue(-r) : doubleValue(r);
            v.src = Src{m_t[m_t[R].prev].reg, r < 0};
        }
        if (chain.rest.isEmpty())
            unlink(h);
        else
            m_t[h].aux = addText(chain.rest);
    }

    // Characters that would run together where the bracket was.
    bool runTogether(int a, int b) const
    {
        if (a == 0 || b == 0)
            return false;
        const Tok &x = m_t[a];
        const Tok &y = m_t[b];
        if (isAtom(x) && isAtom(y))
            return true;
        // "e" before a sign becomes an exponent; before "mod" it makes an "em"
        if (x.kind == kText && y.kind == kOp && (y.op == kMinusTier || y.op == kPlusTier || y.op == kModTier)) {
            const QString &s = textAt(x.aux);
            return s.endsWith(u'e') || s.endsWith(u'E');
        }
        return false;
    }

    bool zeroText(const Tok &t) const { return t.kind == kText && !(t.flags & kLead) && readsAsZero(textAt(t.aux)); }

    // A name without digits that the bracket's value after it runs into: a number of its own
    // (its sign taken out) or a name, so the text made holds at most one value's digits.
    bool runsIntoName(int name, int value) const
    {
        const Tok &x = m_t[name];
        const Tok &y = m_t[value];
        if (!zeroText(x))
            return false;
        for (QChar c : textAt(x.aux))
            if (c.isDigit())
                return false;
        return (y.kind == kNum && !(y.flags & (kLead | kPi))) || zeroText(y);
    }

    // The whole text written "pi" (or "-pi") becomes the constant's digits.
    void wholePi()
    {
        int f = m_t[0].next;
        if (f != 0 && m_t[f].kind == kOp && m_t[f].op == kMinusTier)
            f = m_t[f].next;
        if (f == 0 || m_t[f].next != 0 || m_t[f].kind != kNum || !(m_t[f].flags & kPi))
            return;
        if (tokenText(m_t[f]) != QLatin1String("pi"))
            return;
        m_t[f].flags = std::uint8_t(m_t[f].flags & ~kPi);
        m_t[f].form = kDouble;
        m_t[f].value = piValue();
    }

    int bracketPass(int L, int R)
    {
        applyTiers(L, R);
        Settled v = settle(L, R);
        applyFunctions(L, R, v);
        const int before = m_t[L].prev;
        const int after = m_t[R].next;
        const int firstIn = m_t[L].next;
        const int lastIn = m_t[R].prev;
        const bool empty = firstIn == R;
        unlink(L);
        unlink(R);
        bool joined = empty ? runTogether(before, after) : runTogether(before, firstIn) || runTogether(lastIn, after);
        if (joined && !m_dirty && v.known && firstIn == lastIn && !runTogether(lastIn, after) && runsIntoName(before, firstIn)) {
            // The name and the bracket's one number or name become one text, as writing the
            // list out and splitting it again would make them.
            m_t[before].aux = addText(tokenText(m_t[before]) + tokenText(m_t[firstIn]));
            m_t[before].flags |= std::uint8_t(m_t[firstIn].flags & kVaries);
            unlink(firstIn);
            joined = false;
        }
        if (joined || m_dirty || !v.known) {
            rebuild();
            return m_t[0].next;
        }
        wholePi();
        return after;
    }

    int wholePass()
    {
        applyTiers(0, 0);
        const Settled v = settle(0, 0);
        if (m_dirty || !v.known)
            rebuild();
        return 0;
    }

    const Program *m_program = nullptr;
    std::vector<Tok> m_t; // node 0: the ends of the list
    std::vector<QString> m_extra;
    bool m_dirty = false; // some text holds "ep"/"em" that the end of the pass would turn back
    std::array<int, 7> m_count{}; // operators of each tier in the bracket being worked out
    Chain m_chain;
    ParameterDefinition *m_statistics = nullptr;
    Trace *m_trace = nullptr; // where the evaluation is recorded; null when it is not (or no longer) traceable
    int m_nextReg = 0;
    bool m_watch = false; // a check watches this evaluation
    Fault m_fault;
};

Machine &machine()
{
    static Machine m;
    return m;
}

// The parsed forms by formula text. Callers pass the stored formula texts again and again, so a
// few recent ones are found first by the text's storage, without hashing it.
QHash<QString, std::shared_ptr<Program>> &programCache()
{
    static QHash<QString, std::shared_ptr<Program>> cache;
    return cache;
}

Program &prepared(const QString &formula)
{
    QHash<QString, std::shared_ptr<Program>> &cache = programCache();
    static std::array<Program *, 16> recent{};
    Program *&slot = recent[(reinterpret_cast<std::uintptr_t>(formula.constData()) >> 4) % recent.size()];
    Program *p = slot && sameStorage(formula, slot->formula) ? slot : nullptr;
    if (!p) {
        const auto it = cache.constFind(formula);
        p = it != cache.constEnd() ? it->get() : nullptr;
    }
    if (p && !p->namesHold()) {
        recent.fill(nullptr);
        cache.remove(formula);
        p = nullptr;
    }
    if (!p) {
        // Formulas come from a short table; many distinct texts mean a caller making them up.
        if (cache.size() >= 512) {
            cache.clear();
            recent.fill(nullptr);
        }
        std::shared_ptr<Program> made = compile(formula);
        p = made.get();
        cache.insert(formula, made);
    }
    slot = p;
    return *p;
}

// The machine after working out a substituted text.
Machine &runText(QString &text, int closingCount, ParameterDefinition &statistics)
{
    text.remove(u' ');
    Machine &m = machine();
    m.loadText(text);
    m.run(closingCount < 0 ? 1 : closingCount + 1, statistics);
    return m;
}

// A recorded trace made ready to replay: `registers` the machine used, with the formula's
// numbers in theirs.
void finish(const Program &p, Trace &t, int registers)
{
    const std::int32_t zero = registers; // a register that stays 0
    t.registers.assign(std::size_t(registers) + 1, 0.0);
    std::copy(p.registers.begin(), p.registers.begin() + p.constants, t.registers.begin());
    std::vector<bool> known(t.registers.size(), false);
    std::fill(known.begin(), known.begin() + p.constants, true);
    known[std::size_t(zero)] = true;
    const auto reg = [zero](const Src &s) { return s.reg < 0 ? zero : s.reg; };
    const auto sign = [](const Src &s) { return s.reg >= 0 && s.neg ? std::uint64_t(1) << 63 : 0; };
    for (std::size_t i = 0; i < p.refs.size(); ++i) {
        const Tok &ref = p.toks[std::size_t(p.refs[i] - 1)];
        t.loads.push_back(Load{ref.aux, ref.reg, std::int32_t(i), t.refNegative[i] != 0});
    }
    for (const Step &st : t.steps) {
        const bool counts = st.function >= 14;
        t.counts = t.counts || counts;
        if (!counts && known[std::size_t(reg(st.left))] && (st.function || known[std::size_t(reg(st.right))])) {
            t.registers[std::size_t(st.out)] = st.value;
            known[std::size_t(st.out)] = true;
            continue;
        }
        Op op;
        op.code = st.function ? st.function : st.tier;
        op.negative = st.negative;
        op.left = reg(st.left);
        op.leftSign = sign(st.left);
        op.right = st.function ? zero : reg(st.right);
        op.rightSign = st.function ? 0 : sign(st.right);
        op.out = st.out;
        t.ops.push_back(op);
    }
    t.resultReg = reg(t.result);
    t.resultSign = sign(t.result);
    t.steps.clear();
    t.steps.shrink_to_fit();
}

double signedRead(const double *regs, std::int32_t reg, std::uint64_t sign)
{
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(regs[reg]) ^ sign);
}

// The arithmetic of a trace over `values`; false, with the statistics as they were, when a sign
// differs from the trace's (the list then works it out).
bool replay(Program &p, Trace &t, const vb::VbArray<float> &values, ParameterDefinition &statistics, double &out)
{
    double *regs = t.registers.data();
    for (const Load &l : t.loads) {
        const float v = values[l.slot];
        if (!std::isfinite(v) || (v < 0) != l.negative)
            return false;
        const float f = std::fabs(v);
        const std::size_t i = std::size_t(l.ref);
        if (std::bit_cast<std::uint32_t>(f) != std::bit_cast<std::uint32_t>(p.lastValue[i])) {
            p.lastValue[i] = f;
            p.lastRead[i] = singleValue(f);
        }
        regs[l.reg] = p.lastRead[i];
    }
    std::int32_t count = 0;
    double sum = 0, low = 0, high = 0;
    if (t.counts) {
        count = statistics.StatCount;
        sum = statistics.StatSum;
        low = statistics.StatMin;
        high = statistics.StatMax;
    }
    for (const Op &op : t.ops) {
        const double x = signedRead(regs, op.left, op.leftSign);
        const double y = signedRead(regs, op.right, op.rightSign);
        double r;
        switch (op.code) {
        case kPowerTier:
            r = checkedResult(std::pow(x, y));
            break;
        case 1:
            if (y == 0)
                vb::Raise(vb::ErrDivisionByZero);
            r = checkedResult(x / y);
            break;
        case 2:
            r = checkedResult(x * y);
            break;
        case kMinusTier:
            r = checkedResult(x - y);
            break;
        case kPlusTier:
            r = checkedResult(x + y);
            break;
        default:
            r = op.code < kFirstFunction ? applyOperator(op.code, x, y) : applyFunction(op.code, x, statistics);
            break;
        }
        if ((r < 0) != op.negative) {
            if (t.counts) {
                statistics.StatCount = count;
                statistics.StatSum = sum;
                statistics.StatMin = low;
                statistics.StatMax = high;
            }
            return false;
        }
        regs[op.out] = doubleValue(std::fabs(r));
    }
    out = signedRead(regs, t.resultReg, t.resultSign);
    return true;
}

} // namespace

void EvaluateFormula(QString &text, int closingCount, ParameterDefinition &statistics)
{
    text = runText(text, closingCount, statistics).text();
}

namespace {

// The value of the parsed formula p over `values`.
double programValue(Program &p, ParameterDefinition &statistics, const vb::VbArray<float> &values)
{
    // No value in, no value out: written into the text, a value that is none would read as 0.
    for (int slot : p.valueSlots)
        if (slot >= values.LBound() && slot <= values.UBound() && std::isnan(values[slot]))
            return std::numeric_limits<double>::quiet_NaN();
    VectorState::clearUpperHalves(); // the evaluation calls sin and pow, AVX code in the maths library
    if (p.direct) {
        double out = 0;
        for (auto t = p.traces.rbegin(); t != p.traces.rend(); ++t)
            if (replay(p, *t, values, statistics, out)) {
                // Readings keep their signs for a while: the trace that fitted is tried first next time.
                if (t != p.traces.rbegin())
                    std::rotate(std::prev(t.base()), t.base(), p.traces.end());
                return out;
            }
        Machine &m = machine();
        Trace trace;
        if (m.load(p, values, &trace)) {
            m.run(p.closing + 1, statistics);
            out = m.result();
            if (m.traceComplete()) {
                // A few sign patterns are kept; formulas whose signs keep changing take the list.
                if (p.traces.size() >= 4)
                    p.traces.erase(p.traces.begin());
                finish(p, trace, m.registersUsed());
                p.traces.push_back(std::move(trace));
            }
            return out;
        }
    }
    QString text;
    int closingCount = 0;
    General::SubstituteParameterValues(p.formula, text, closingCount, values);
    return runText(text, closingCount, statistics).result();
}

} // namespace

double FormulaValue(const QString &formula, ParameterDefinition &statistics, const vb::VbArray<float> &values)
{
    return programValue(prepared(formula), statistics, values);
}

PreparedFormula::PreparedFormula(const QString &formula)
{
    Program &p = prepared(formula);
    m_program = p.shared_from_this();
    m_resolves = p.resolved;
}

double PreparedFormula::Value(ParameterDefinition &statistics, const vb::VbArray<float> &values) const
{
    return programValue(*static_cast<Program *>(m_program.get()), statistics, values);
}

double FormulaValue(const QString &formula, ParameterDefinition &statistics)
{
    return FormulaValue(formula, statistics, gValues);
}

bool FormulaResolves(const QString &formula) { return prepared(formula).resolved; }

std::vector<int> FormulaSlots(const QString &formula) { return prepared(formula).valueSlots; }

namespace {

// One evaluation of a formula watched by the check: whether it failed, with what, and whether the
// failing step read only the formula's own numbers.
struct CheckedRun {
    bool failed = false;
    bool fixed = false;
    QString text;
    std::vector<double> operands;
};

CheckedRun checkedRun(Program &p, const vb::VbArray<float> &values)
{
    Machine &m = machine();
    ParameterDefinition scratch;
    scratch.resetStatistics();
    CheckedRun run;
    m.watch(true);
    try {
        if (p.direct && m.load(p, values)) {
            m.run(p.closing + 1, scratch);
        } else {
            QString text;
            int closingCount = 0;
            General::SubstituteParameterValues(p.formula, text, closingCount, values);
            text.remove(u' ');
            m.loadText(text);
            // Substituted as text, the values can't be told from the formula's numbers.
            if (!p.valueSlots.empty() || !p.resolved)
                m.markAllVaries();
            m.run(closingCount < 0 ? 1 : closingCount + 1, scratch);
        }
        (void)m.result();
    } catch (const vb::VbError &e) {
        run.failed = true;
        run.text = ErrorTrap::Shown(e.description());
        run.fixed = m.fault().fixed;
        run.operands = m.fault().operands;
    }
    m.watch(false);
    return run;
}

// Values for the references, 1..64 each: rising and falling, both signs, mixed signs, tiny, depths,
// millions and billions, and three spread at random over many magnitudes from a fixed seed.
const std::vector<vb::VbArray<float>> &checkValueSets()
{
    static const std::vector<vb::VbArray<float>> sets = [] {
        std::vector<vb::VbArray<float>> v;
        const auto make = [&v](auto value) {
            vb::VbArray<float> a(0, kMaxParameters);
            for (int i = 1; i <= kMaxParameters; ++i)
                a[i] = float(value(double(i)));
            v.push_back(std::move(a));
        };
        make([](double i) { return 1 + 0.37 * i; });
        make([](double i) { return 30 - 0.37 * i; });
        make([](double i) { return -(1 + 0.37 * i); });
        make([](double i) { return -(30 - 0.37 * i); });
        make([](double i) { return (int(i) % 2 ? 1 : -1) * (2 + 0.61 * i); });
        make([](double i) { return 1e-4 * (1 + i); });
        make([](double i) { return 1234.5 + 97.3 * i; });
        make([](double i) { return 1.0e6 + 7919.0 * i; });
        make([](double i) { return -(1.0e6 + 7919.0 * i); });
        make([](double i) { return 1.5e9 + 1.0e7 * i; });
        std::uint32_t seed = 20240305u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1u << 24);
        };
        for (int set = 0; set < 3; ++set) {
            vb::VbArray<float> a(0, kMaxParameters);
            for (int i = 1; i <= kMaxParameters; ++i) {
                const double magnitude = std::pow(10.0, -3 + 8 * next());
                a[i] = float(next() < 0.5 ? -magnitude : magnitude);
            }
            v.push_back(std::move(a));
        }
        return v;
    }();
    return sets;
}

} // namespace

QString EvaluationFault(const QString &formula)
{
    Program &p = prepared(formula);
    std::vector<const vb::VbArray<float> *> tried;
    // A value not yet read says nothing of the formula.
    if (!ReadsNoValue(formula, gValues))
        tried.push_back(&gValues);
    for (const vb::VbArray<float> &set : checkValueSets())
        tried.push_back(&set);
    std::vector<CheckedRun> runs;
    for (const vb::VbArray<float> *values : tried) {
        CheckedRun run = checkedRun(p, *values);
        // It gives a value for some readings: at the others it has none, which the readings say.
        if (!run.failed)
            return {};
        runs.push_back(std::move(run));
    }
    // A step that reads only the formula's numbers fails at every reading (a division by a
    // constant zero, the logarithm of a negative constant).
    for (const CheckedRun &run : runs)
        if (run.fixed)
            return run.text;
    // So does one whose operands come out the same whatever the references hold ({a}-{a}).
    for (const CheckedRun &run : runs)
        if (run.text != runs.front().text || run.operands != runs.front().operands || run.operands.empty())
            return {};
    return runs.front().text;
}

bool ReadsNoValue(const QString &formula, const vb::VbArray<float> &values)
{
    for (int slot : prepared(formula).valueSlots)
        if (slot >= values.LBound() && slot <= values.UBound() && std::isnan(values[slot]))
            return true;
    return false;
}

} // namespace Formula
