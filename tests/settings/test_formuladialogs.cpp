// The formula calculator and the computed-parameters dialog, driven offscreen through the
// dialog seam.

#include "settings/computedparameters.h"
#include "settings/eqeditor.h"
#include "settings/formula.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using testing_kora::KoraTest;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Gives each test a small parameter model and a way to act inside a modal dialog. The model lives
// in globals, so it is rebuilt before each test; window creation is replaced by a hook that notes
// the slot number in created.
class FormulaDialogTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        setUpModel();
    }
    // Three device parameters, the second vacant, each on a slot of its own.
    void setUpModel()
    {
        // The reset comes first because everything after it writes into the globals. A test may
        // call this again to start over within its own loop, as the computed-parameters test does
        // for its two cases.
        General::resetGlobals();
        gLiveMode = true;
        const QStringList names = {QStringLiteral("Speed"), QStringLiteral("BLANK"), QStringLiteral("Depth")};
        // The names count from 0 and the parameter tables from 1, so Speed is entry 1, BLANK entry
        // 2 and Depth entry 3, each with a FormIndex equal to its entry. A formula parameter added
        // to this model therefore becomes entry 4.
        for (int i = 0; i < names.size(); ++i) {
            gParameters[i + 1].name = names[i];
            gParameters[i + 1].FormIndex = std::int16_t(i + 1);
            gParameters[i + 1].GraphVisible = true;
            gDisplayParameters[i + 1] = gParameters[i + 1];
        }
        gNumberOfParameters = gDisplayParameterCount = std::int16_t(names.size());
        GraphWindows::Hooks h;
        // Notes the slot instead of opening a graph window, so a test can tell which slots were
        // rebuilt. The hook captures this and belongs to the current fixture object, and SetUp
        // installs a new one for the next test.
        h.createWindow = [this](int slot) { created.push_back(slot); };
        GraphWindows::Install(std::move(h));
    }
    // Shows the dialog modally through the seam; body acts on it while it is open.
    template <class D>
    void runModal(D &dialog, const std::function<void(D &)> &body)
    {
        // The handler has to be registered before ShowModal, which blocks until the dialog is
        // answered. It runs the test's body against the open dialog, closes the dialog if the body
        // left it open, and hands back the dialog's own result.
        dialogs->answerModal([&](QDialog &) {
            body(dialog);
            if (dialog.isVisible())
                dialog.reject();
            return int(dialog.result());
        });
        Dialogs::ShowModal(dialog);
    }
    static void press(EqEditor &e, const QString &keys)
    {
        // One character a button: digits, ".", operators, "M" for Mod.
        for (const QChar c : keys) {
            if (c.isDigit())
                e.Number[c.digitValue()]->click();
            else if (c == u'.')
                e.Decimal->click();
            else
                e.Op[QStringLiteral("^*/\\M+-").indexOf(c)]->click();
        }
    }
    static void setText(EqEditor &e, const QString &t, int caret)
    {
        // The text goes in before the caret, because setPlainText puts the cursor back at the
        // start and would undo a caret set earlier.
        e.Text1->setPlainText(t);
        e.setCaret(caret);
    }
    // Slots for which a window was asked for, in order of the requests. It collects across
    // rebuilds, so a test that cares about one action clears it just before.
    std::vector<int> created;
};

// A minus typed straight after an operator becomes "(-", which leaves a bracket open. The bracket
// check closes one missing bracket by itself but refuses two, so the same key sequence is tried
// with one negative number and with two.
TEST_F(FormulaDialogTest, KeypadMinusAfterAnOperatorOpensABracket)
{
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        press(e, QStringLiteral("2*-3"));
        EXPECT_EQ(e.text(), QStringLiteral("2*(-3"));
        e.Equals->click();
        EXPECT_EQ(e.text(), QStringLiteral("2*(-3)"));
    });
    // The body has finished and the dialog is closed here, so this reads what the calculator left
    // in the global formula list.
    ASSERT_EQ(gNumberOfFormulae, 1);
    EXPECT_EQ(gFormulae[1], QStringLiteral("2*(-3)"));

    EqEditor twice;
    runModal<EqEditor>(twice, [&](EqEditor &e) {
        // The answer is queued before the click, since the message box opens inside the click and
        // needs its answer there. The formula "2*(-3*(-4" lacks two closing brackets, so it is
        // refused and the box keeps its text.
        dialogs->answerMsgBox(Dialogs::vbOK);
        press(e, QStringLiteral("2*-3*-4"));
        EXPECT_EQ(e.text(), QStringLiteral("2*(-3*(-4"));
        e.Equals->click();
        EXPECT_EQ(e.text(), QStringLiteral("2*(-3*(-4"));
    });
    // Still the one formula from the first editor: the refused one was not stored.
    EXPECT_EQ(gNumberOfFormulae, 1);
    EXPECT_EQ(dialogs->messages().value(0),
              QStringLiteral("Error in formula, number of left brackets does not match number of right brackets"));
}

// Where a keypad button puts its text and where the caret stands afterwards. Digits, the point and
// operators treat a caret at 0 as "at the end", so 5 typed into "12" gives "125"; function buttons
// and the bracket insert at 0 as well.
TEST_F(FormulaDialogTest, CaretRules)
{
    EqEditor e;
    // One row is a starting text and caret, a single click, and the text and caret expected after
    // it. The row "Cos()" with Sin added ends at caret 4, inside the brackets of Cos: the first
    // empty pair in the text gets the caret, not the pair just inserted.
    const struct {
        const char *what;
        const char *text;
        int caret;
        std::function<void(EqEditor &)> action;
        const char *after;
        int caretAfter;
    } cases[] = {
        {"digit inserts at the caret", "12", 1, [](EqEditor &e) { e.Number[5]->click(); }, "152", 2},
        {"digit at the start is appended", "12", 0, [](EqEditor &e) { e.Number[5]->click(); }, "125", 3},
        {"point at the start is appended", "12", 0, [](EqEditor &e) { e.Decimal->click(); }, "12.", 3},
        {"operator at the start is appended", "12", 0, [](EqEditor &e) { e.Op[1]->click(); }, "12*", 3},
        {"minus at the start opens nothing", "", 0, [](EqEditor &e) { e.Op[6]->click(); }, "-", 1},
        {"Mod keeps its caption", "7", 1, [](EqEditor &e) { e.Op[4]->click(); }, "7Mod", 4},
        {"function inserts at the start too", "2", 0, [](EqEditor &e) { e.Fn[2]->click(); }, "Sin()2", 4},
        {"caret goes into the first ()", "Cos()", 5, [](EqEditor &e) { e.Fn[2]->click(); }, "Cos()Sin()", 4},
        {"Pi gets brackets", "2*", 2, [](EqEditor &e) { e.Fn[6]->click(); }, "2*Pi()", 5},
        {"bracket alone", "2", 0, [](EqEditor &e) { e.Fn[10]->click(); }, "(2", 1},
        {"Clear empties", "2*3", 2, [](EqEditor &e) { e.Clear->click(); }, "", 0},
    };
    runModal<EqEditor>(e, [&](EqEditor &e) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // Text and caret are both set anew for each row, so the rows can share one editor
            // without one leaving a trace in the next.
            setText(e, QString::fromLatin1(c.text), c.caret);
            c.action(e);
            EXPECT_EQ(e.text(), QString::fromLatin1(c.after));
            EXPECT_EQ(e.caret(), c.caretAfter);
        }
    });
    // shown() records the modal form itself along with message boxes, so a size of 1 means that no
    // click in the table brought up a message.
    EXPECT_TRUE(dialogs->shown().size() == 1); // the modal form only
}

// With a statistical function at the head of the formula, the twelve function buttons are refused
// with a message each and leave the text alone, while digits, operators and listed names still go
// in.
TEST_F(FormulaDialogTest, NoFunctionAfterALeadingStatisticalFunction)
{
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        for (int i = 0; i < 12; ++i)
            dialogs->answerMsgBox(Dialogs::vbOK);
        // Caret 4 is between the brackets of "Max()", the place where a nested function would be
        // inserted.
        setText(e, QStringLiteral("Max()"), 4);
        for (int i = 0; i < 12; ++i)
            e.Fn[i]->click();
        EXPECT_EQ(e.text(), QStringLiteral("Max()"));
        // The caret is still at 4 after the refusals, so the two keys give "Max(7*)" with the
        // caret at 6, and the name from the list follows there.
        press(e, QStringLiteral("7*"));
        e.List1->setCurrentRow(0);
        e.List1_DblClick();
        EXPECT_EQ(e.text(), QStringLiteral("Max(7*{Speed})"));
    });
    const QStringList shown = dialogs->messages();
    ASSERT_EQ(shown.size(), 12);
    for (const QString &m : shown)
        EXPECT_EQ(m, QStringLiteral("Cannot insert another statistical function"));
    // Entry 0 of shown() is the modal form, so the first message box is entry 1. messages() above
    // counts the message boxes alone.
    EXPECT_EQ(dialogs->shown()[1].buttons, Dialogs::vbOKOnly);
}

// The list shows the named parameters followed by the added ones. A right click on an added
// parameter loads its formula into the box, and on a measured one it empties the box; a
// double-click inserts the name at the caret.
TEST_F(FormulaDialogTest, ListAndRightClick)
{
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("2*{speed}")));
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{depth}-1")));
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        QStringList listed;
        for (int i = 0; i < e.List1->count(); ++i)
            listed << e.List1->item(i)->text();
        // The vacant BLANK entry is left out, so list rows do not match parameter entries: Depth
        // is entry 3 but row 1, and the two added parameters are rows 2 and 3.
        EXPECT_EQ(listed, (QStringList{QStringLiteral("Speed"), QStringLiteral("Depth"), QStringLiteral("Additional Parameter 1"),
                                       QStringLiteral("Additional Parameter 2")}));

        // The click goes to the viewport because visualItemRect gives viewport coordinates and the
        // viewport is the widget that receives the list's mouse events. The row is made current
        // first, so the test does not depend on a right press selecting it.
        auto rightClick = [&e](int row) {
            e.List1->setCurrentRow(row);
            const QRect r = e.List1->visualItemRect(e.List1->item(row));
            QTest::mouseClick(e.List1->viewport(), Qt::RightButton, {}, r.center());
        };
        rightClick(3);
        EXPECT_EQ(e.text(), QStringLiteral("{depth}-1"));
        rightClick(2);
        EXPECT_EQ(e.text(), QStringLiteral("2*{speed}"));
        // Speed is measured and has no formula of its own, so the text loaded by the click before
        // is replaced by nothing.
        rightClick(0);
        EXPECT_EQ(e.text(), QString());

        // Double-click with the caret after 3*.
        setText(e, QStringLiteral("3*"), 2);
        const QRect r = e.List1->visualItemRect(e.List1->item(0));
        e.List1->setCurrentRow(0);
        QTest::mouseDClick(e.List1->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(e.text(), QStringLiteral("3*{Speed}"));
        // Return in the text box does what the "Add Parameter" button does. The name was inserted
        // as the list shows it, and adding the formula turns it to lower case.
        QTest::keyClick(e.Text1, Qt::Key_Return);
        EXPECT_EQ(e.text(), QStringLiteral("3*{speed}"));
    });
    ASSERT_EQ(gNumberOfFormulae, 3);
    EXPECT_EQ(gFormulae[3], QStringLiteral("3*{speed}"));
}

// Follows one formula through the checks behind "Add Parameter". Brackets come first, on the text
// as typed; then it is put in lower case and names without braces get them; then come unknown
// words, then unknown parameters, and last a trial of whether the formula can be worked out at
// all.
TEST_F(FormulaDialogTest, AddParameterChecksInOrder)
{
    // The text left in the box shows how far a formula came: "((2X" keeps its capital because the
    // bracket check stopped it, while "{NoSuch}X" is already in lower case when the word check
    // refuses the x. "2*SIN(PI" gets its one missing bracket and is stored as "2*sin(pi)".
    const struct {
        const char *typed;
        const char *shownAfter; // the box after "Add Parameter" (lower-cased once the bracket check passed)
        const char *message;    // nullptr: added
        const char *stored;
    } cases[] = {
        {"2*SIN(PI", "2*sin(pi)", nullptr, "2*sin(pi)"},
        {"{Speed}+1", "{speed}+1", nullptr, "{speed}+1"},
        {"((1", "((1", "Error in formula, number of left brackets does not match number of right brackets", nullptr},
        {"2X", "2x", "Error in formula, string x is not valid string", nullptr},
        {"{NoSuch}*2", "{nosuch}*2", "Formula Error, Parameter {nosuch} does not exist", nullptr},
        // each check ends the chain: one message, from the first check that fails
        {"((2X", "((2X", "Error in formula, number of left brackets does not match number of right brackets", nullptr},
        {"{NoSuch}X", "{nosuch}x", "Error in formula, string x is not valid string", nullptr},
        // a formula that fails whatever its parameters hold is refused with the error it gives
        {"*1//", "*1//", "Error in formula, it cannot be worked out: Division by zero. It is not added.", nullptr},
        {"{Speed}/({Depth}-{Depth})", "{speed}/({depth}-{depth})",
         "Error in formula, it cannot be worked out: Division by zero. It is not added.", nullptr},
        {"2^1000^1000", "2^1000^1000", "Error in formula, it cannot be worked out: Overflow. It is not added.", nullptr},
        // one that fails only for some values is added: the current values are all 0 here
        {"{Speed}/{Depth}", "{speed}/{depth}", nullptr, "{speed}/{depth}"},
        {"LN({Speed}-{Depth})", "ln({speed}-{depth})", nullptr, "ln({speed}-{depth})"},
        {"LN(0-{Speed})", "ln(0-{speed})", nullptr, "ln(0-{speed})"}, // a negative speed has one
        // a name of the list typed without braces is the parameter
        {"Speed*2", "{speed}*2", nullptr, "{speed}*2"},
        {"2*SPEED+depth-{Depth}", "2*{speed}+{depth}-{depth}", nullptr, "2*{speed}+{depth}-{depth}"},
        {"max(speed)", "max({speed})", nullptr, "max({speed})"},
        // but not inside another word, and not the vacant parameter
        {"speed2", "speed2", "Error in formula, string speed is not valid string", nullptr},
        {"blank*2", "blank*2", "Error in formula, string blank is not valid string", nullptr},
        // a formula that holds nothing adds no parameter; the shortest that holds something does
        {"", "", "The formula is empty, so no parameter is added. Write the formula the parameter is worked out by (for "
                 "example {depth}*2), then add it.", nullptr},
        {" \n\t ", " \n\t ", "The formula is empty, so no parameter is added. Write the formula the parameter is worked out "
                             "by (for example {depth}*2), then add it.", nullptr},
        {"0", "0", nullptr, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        // Formulas added by earlier rows stay in the list, so a row is judged by the change in the
        // count, not by the count itself.
        const int before = gNumberOfFormulae;
        EqEditor e;
        runModal<EqEditor>(e, [&](EqEditor &e) {
            if (c.message)
                dialogs->answerMsgBox(Dialogs::vbOK);
            setText(e, QString::fromLatin1(c.typed), 0);
            e.Equals->click();
            EXPECT_EQ(e.text(), QString::fromLatin1(c.shownAfter));
        });
        if (c.message) {
            // The whole list of messages is compared, not just its first entry, so a second
            // message from a later check would fail the row.
            EXPECT_EQ(dialogs->messages(), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(gNumberOfFormulae, before);
        } else {
            ASSERT_EQ(gNumberOfFormulae, before + 1);
            EXPECT_EQ(gFormulae[gNumberOfFormulae], QString::fromLatin1(c.stored));
        }
    }
}

// The check that keeps a formula out refuses what can never be worked out and lets in what fails
// only for some values, which then has no value at those readings. Each row: a formula refused with
// its message, beside one of the same kind that is added. The current values are all 0.
TEST_F(FormulaDialogTest, RefusesWhatNeverWorksAndAddsWhatWorksForSomeValues)
{
    // Replaces all three fixture parameters, the vacant one included, so that the list holds names
    // in both scripts and no blank entry.
    const QStringList names = {QStringLiteral("Глубина"), QStringLiteral("Speed"), QStringLiteral("Давление")};
    for (int i = 0; i < names.size(); ++i) {
        gParameters[i + 1] = ParameterDefinition();
        gParameters[i + 1].name = names[i];
        gParameters[i + 1].FormIndex = std::int16_t(i + 1);
        gParameters[i + 1].GraphVisible = true;
        // The display entry is copied after the name, slot and visibility are set, so both tables
        // describe the same parameter.
        gDisplayParameters[i + 1] = gParameters[i + 1];
        gValues[i + 1] = 0;
    }
    gNumberOfParameters = gDisplayParameterCount = std::int16_t(names.size());
    const QString never = QStringLiteral("Error in formula, it cannot be worked out: %1. It is not added.");
    const QString invalid = never.arg(QStringLiteral("Invalid procedure call or argument"));
    const QString byZero = never.arg(QStringLiteral("Division by zero"));
    const QString overflow = never.arg(QStringLiteral("Overflow"));
    // QString::arg replaces every %1 in the text, so the function name appears twice: for sin the
    // message ends in "as in sin(2)".
    const auto noValue = [](const char *f) {
        return QStringLiteral("Error in formula, the function %1 has no value in brackets after it, as in %1(2). It is not added.")
            .arg(QString::fromLatin1(f));
    };
    // What decides is whether some value of the parameters could work, not whether the present
    // zeros do. At 0 the formula ({Глубина}-1540)^0.5 takes the root of -1540 and fails, yet it is
    // added because it has a value from 1540 up; (-8)^(1/3) reads no parameter and fails
    // everywhere. Likewise {Глубина}-{глубина} is one parameter less itself, a divisor of 0 at any
    // reading.
    const struct {
        const char *refused; // UTF-8, as typed
        QString message;
        const char *added;
    } rows[] = {
        // powers of negative bases
        {"(-8)^(1/3)", invalid, "({Глубина}-1540)^0.5"},
        {"(0-2)^0.5*{Speed}", invalid, "{speed}^0.5"},
        {"2*-8^0.5", invalid, "(0-{Давление})^(1/3)"},
        {"10^400", overflow, "{speed}^400"},
        {"0^-1", overflow, "{speed}^-1"},
        // every function
        {"LN(0)", invalid, "ln({Глубина}-1540)"},
        {"ln(-1)+{speed}", invalid, "ln(0-{speed})"},
        {"LOG(0-5)", invalid, "log({давление})"},
        {"ln(2-2)*{speed}", invalid, "log({speed}*{speed}-4)"},
        {"EXP(1000)", overflow, "exp({speed})"},
        {"exp(800)*{speed}", overflow, "exp({speed}*800)"},
        {"sin()", noValue("sin"), "sin({speed})"},
        {"cos", noValue("cos"), "cos({Глубина}/1000)"},
        {"2*tan", noValue("tan"), "tan({speed})"},
        {"avg()", noValue("avg"), "avg({speed})"},
        {"max{Глубина}", noValue("max"), "max({Глубина})"},
        {"min ( )", noValue("min"), "min({давление})"},
        {"lnsin(2)", noValue("ln"), "sinln(2)"},
        {"MAX({speed},{Глубина})",
         QStringLiteral("Error in formula, the function max takes one value, and its brackets hold several separated by commas: "
                        "max({speed},{глубина}). A decimal mark is a point (1.5). It is not added."),
         "max({speed})+pi()"},
        // divisions that fail only at some values
        {"{speed}/0", byZero, "1/{speed}"},
        {"*1//", byZero, "{speed}/({Глубина}-1540)"},
        {"{Давление}/(2-2)", byZero, "{давление}/({speed}-2)"},
        {"{speed}/({Глубина}-{глубина})", byZero, "{speed}/({Глубина}-{давление})"},
        {"{speed}\\0.4", byZero, "{speed}\\{Глубина}"},
        {"{speed} MOD 0", byZero, "{speed} mod {Глубина}"},
        {"{speed} mod (1-1)", byZero, "{Глубина} mod ({speed}-1)"},
        // too large for a number, or for a whole number
        {"1e+308*10", overflow, "{speed}*1e+308"},
        {"3e+9\\{speed}", overflow, "{speed}\\3"},
        // names, in both scripts
        {"{Нет}*2", QStringLiteral("Formula Error, Parameter {нет} does not exist"), "{Давление}*2"},
        {"{NoSuch}+ln(0)", QStringLiteral("Formula Error, Parameter {nosuch} does not exist"), "Speed+Глубина"},
        // and what does not parse
        {"2x", QStringLiteral("Error in formula, string x is not valid string"), "2*pi"},
        {"((2", QStringLiteral("Error in formula, number of left brackets does not match number of right brackets"), "((2)"},
    };
    for (const auto &row : rows) {
        // The refused formula goes first and its partner second, each in an editor of its own, so
        // the partner also shows that a refusal does not block the next addition.
        for (const bool refused : {true, false}) {
            // The table holds Cyrillic names as UTF-8; read as Latin-1 they would match no
            // parameter.
            const QString typed = QString::fromUtf8(refused ? row.refused : row.added);
            SCOPED_TRACE(typed.toStdString());
            dialogs->clear();
            const int before = gNumberOfFormulae;
            EqEditor e;
            runModal<EqEditor>(e, [&](EqEditor &e) {
                if (refused)
                    dialogs->answerMsgBox(Dialogs::vbOK);
                setText(e, typed, 0);
                e.Equals->click();
            });
            if (refused) {
                EXPECT_EQ(dialogs->messages(), QStringList{row.message});
                EXPECT_EQ(gNumberOfFormulae, before);
            } else {
                EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(u'\n').toStdString();
                EXPECT_EQ(gNumberOfFormulae, before + 1);
            }
        }
    }
}

// A formula let in because it works for some values: a value where it works, none where it fails.
TEST_F(FormulaDialogTest, AFormulaLetInHasAValueWhereItWorks)
{
    // Both tables get the new name, and the value stays 0 while the formula is added, so the
    // formula is let in at a reading where it fails.
    gParameters[1].name = gDisplayParameters[1].name = QStringLiteral("Глубина");
    gValues[1] = 0;
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        setText(e, QStringLiteral("({Глубина}-1540)^0.5"), 0);
        e.Equals->click();
    });
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(u'\n').toStdString();
    ASSERT_EQ(gNumberOfFormulae, 1);
    ParameterDefinition statistics;
    statistics.resetStatistics();
    gValues[1] = 1604;
    // 1604 - 1540 is 64, and its square root is 8.
    EXPECT_DOUBLE_EQ(Formula::FormulaValue(gFormulae[1], statistics), 8.0);
    gValues[1] = 1500;
    // 1500 - 1540 is -40, which has no square root. The failure comes out of FormulaValue as a
    // raised error, so a caller cannot mistake it for a number.
    EXPECT_THROW(Formula::FormulaValue(gFormulae[1], statistics), vb::VbError);
}

// Names as the list shows them, in any script, with blanks, and the words of the language: each
// listed name goes into the formula by a double-click or typed as it stands, and reads its value.
TEST_F(FormulaDialogTest, ListedNamesGoIntoTheFormulaInAnyScript)
{
    // Chosen to be awkward: a name in Cyrillic, one with a blank, one that begins with the
    // constant pi, and one that is also the name of a function.
    const QStringList names = {QStringLiteral("Давление"), QStringLiteral("Hook Load"), QStringLiteral("Pit"), QStringLiteral("Max")};
    for (int i = 0; i < names.size(); ++i) {
        gParameters[i + 1] = ParameterDefinition();
        gParameters[i + 1].name = names[i];
        gParameters[i + 1].FormIndex = std::int16_t(i + 1);
        gParameters[i + 1].GraphVisible = true;
        gDisplayParameters[i + 1] = gParameters[i + 1];
        // Distinct values make a mixed-up name visible in the result: Давление is 2, Hook Load 3,
        // Pit 4 and Max 5.
        gValues[i + 1] = float(i + 2); // 2, 3, 4, 5
    }
    gNumberOfParameters = gDisplayParameterCount = std::int16_t(names.size());
    // The values follow from those readings: (2)^2/3 is 4/3, {max}+{pit} is 5 + 4 = 9, and 1e+2+2
    // is 102.
    const struct {
        const char *typed; // UTF-8
        const char *stored;
        double value;
    } cases[] = {
        {"Давление*2", "{давление}*2", 4},
        {"ДАВЛЕНИЕ + hook load", "{давление} + {hook load}", 5},
        {"(Давление)^2/Hook Load", "({давление})^2/{hook load}", 4.0 / 3},
        {"pi*0+pit", "pi*0+{pit}", 4},                 // "pi" stays the constant, "pit" is the parameter
        {"max(pit)", "max({pit})", 4},                 // "max" stays the function
        {"{Max}+Pit", "{max}+{pit}", 9},               // a name that is a word of the language only in braces
        {"1e+2+давление", "1e+2+{давление}", 102},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        const int before = gNumberOfFormulae;
        EqEditor e;
        runModal<EqEditor>(e, [&](EqEditor &e) {
            setText(e, QString::fromUtf8(c.typed), 0);
            e.Equals->click();
            EXPECT_EQ(e.text(), QString::fromUtf8(c.stored));
        });
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(u'\n').toStdString();
        ASSERT_EQ(gNumberOfFormulae, before + 1);
        EXPECT_EQ(gFormulae[gNumberOfFormulae], QString::fromUtf8(c.stored));
        // Fresh statistics for each row, because max keeps its largest value in this record and
        // would carry it into another formula.
        ParameterDefinition statistics;
        statistics.resetStatistics();
        EXPECT_NEAR(Formula::FormulaValue(gFormulae[gNumberOfFormulae], statistics), c.value, 1e-12);
    }

    // A double-click puts the listed name in at the caret.
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        setText(e, QStringLiteral("3*"), 2);
        e.List1->setCurrentRow(0);
        const QRect r = e.List1->visualItemRect(e.List1->item(0));
        // As a platform sends a double-click: a click, then the second press as a double-click.
        QTest::mouseClick(e.List1->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(e.List1->viewport(), Qt::LeftButton, {}, r.center());
        // One name, although a click and a double-click were sent: the plain click selects the row
        // and inserts nothing.
        EXPECT_EQ(e.text(), QStringLiteral("3*{Давление}"));
        e.Equals->click();
        EXPECT_EQ(e.text(), QStringLiteral("3*{давление}"));
    });
    EXPECT_EQ(gFormulae[gNumberOfFormulae], QStringLiteral("3*{давление}"));
}

// "Add Parameter" says what it added, and the same formula is not added twice by a second click
// or Enter: the button waits for the formula to change.
TEST_F(FormulaDialogTest, AddParameterShowsWhatItAddedAndWaitsForAChange)
{
    // Runs in a single editor from start to end, because the rule under test depends on what this
    // editor added last and whether its text has changed since.
    EqEditor e;
    runModal<EqEditor>(e, [&](EqEditor &e) {
        EXPECT_TRUE(e.lblAdded->text().isEmpty());
        e.Text1->setFocus();
        QTest::keyClicks(e.Text1, QStringLiteral("2*PI"));
        QTest::mouseClick(e.Equals, Qt::LeftButton);
        ASSERT_EQ(gNumberOfFormulae, 1);
        EXPECT_TRUE(e.lblAdded->isVisible());
        EXPECT_EQ(e.lblAdded->text(), QStringLiteral("Added: Additional Parameter 1"));
        EXPECT_EQ(e.lblAdded->toolTip(), QStringLiteral("Additional Parameter 1 = 2*pi"));

        // The same request by three routes: the button, the Return key and the handler called
        // directly. The direct call does not pass through the button, so the handler itself has to
        // hold back as well.
        QTest::mouseClick(e.Equals, Qt::LeftButton);
        QTest::keyClick(e.Text1, Qt::Key_Return);
        e.Equals_Click();
        EXPECT_EQ(gNumberOfFormulae, 1);
        EXPECT_EQ(e.text(), QStringLiteral("2*pi"));

        // A refused formula leaves the last addition shown.
        dialogs->answerMsgBox(Dialogs::vbOK);
        // The typed letter makes the text differ from what was added, so the button acts again;
        // the x is then refused as an unknown word and the count stays at 1.
        QTest::keyClicks(e.Text1, QStringLiteral("X"));
        QTest::mouseClick(e.Equals, Qt::LeftButton);
        EXPECT_EQ(gNumberOfFormulae, 1);
        EXPECT_EQ(e.lblAdded->text(), QStringLiteral("Added: Additional Parameter 1"));

        // A changed formula is added.
        e.Text1->selectAll();
        QTest::keyClicks(e.Text1, QStringLiteral("{Speed}/2"));
        QTest::keyClick(e.Text1, Qt::Key_Return);
        ASSERT_EQ(gNumberOfFormulae, 2);
        EXPECT_EQ(gFormulae[2], QStringLiteral("{speed}/2"));
        EXPECT_EQ(e.lblAdded->text(), QStringLiteral("Added: Additional Parameter 2"));
        EXPECT_EQ(e.lblAdded->toolTip(), QStringLiteral("Additional Parameter 2 = {speed}/2"));
    });
    // One message for the whole run, from the refused x. The repeated requests on the unchanged
    // formula were passed over without a message.
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("Error in formula, string x is not valid string")});
}

// The calculator says what becomes of an added parameter: drawn, not recorded, not exported; the
// whole text stands in the window, under the keypad.
TEST_F(FormulaDialogTest, TheCalculatorSaysAddedParametersAreNotRecorded)
{
    EqEditor e;
    e.show();
    // Positions and sizes are read below, so the window must have been laid out first; before that
    // the geometry is not the one the user sees.
    ASSERT_TRUE(testing_kora::WaitLaidOut(e));
    ASSERT_TRUE(e.lblNotRecorded);
    EXPECT_TRUE(e.lblNotRecorded->isVisible());
    EXPECT_EQ(e.lblNotRecorded->text(),
              QStringLiteral("Added parameters are drawn in the graphs but not written to the data file, which keeps the measured "
                             "parameters only: playback works them out again from their formulas, and the CSV, XML and LAS exports "
                             "leave them out."));
    const QRect note = e.lblNotRecorded->geometry();
    EXPECT_TRUE(e.rect().contains(note));
    // The label wraps its text, so the height it needs depends on its width. A height below
    // heightForWidth would cut off the last lines.
    EXPECT_GE(note.height(), e.lblNotRecorded->heightForWidth(note.width()));
    for (const QPushButton *b : e.findChildren<QPushButton *>())
        EXPECT_FALSE(b->geometry().intersects(note)) << b->objectName().toStdString();
}

// Evaluation time grows with the square of a formula's length: the calculator takes none longer
// than the bound, and a message shows only the start of a long text.
TEST_F(FormulaDialogTest, LongFormulasAreRefusedAndLongTextsCutInMessages)
{
    // Builds a valid formula of exactly the greatest length, whether the bound is odd or even.
    // With a bound of 10 the loop stops at 8 characters, the closing 1 makes 9 and one leading
    // zero makes 10; with a bound of 9 the closing 1 already fills it.
    QString longest;
    while (longest.size() + 2 < Formula::kMaxFormulaLength)
        longest += QStringLiteral("1+");
    longest += u'1';
    while (longest.size() < Formula::kMaxFormulaLength)
        longest.prepend(u'0');
    ASSERT_EQ(longest.size(), Formula::kMaxFormulaLength);
    const QString tooLong = QStringLiteral("The formula is too long. The most characters a formula may have: %1").arg(Formula::kMaxFormulaLength);
    // A long word is shown by its first 60 characters and an ellipsis (U+2026).
    const QString cut60 = QString(60, u'x') + QChar(0x2026);
    // The first two rows sit on either side of the bound: the longest formula is added, one
    // character more is refused. In the third row the x's would fail the word check too, so its
    // message shows that the length is checked first. The last two are within the bound and reach
    // the later checks, where the quoted name is cut.
    const struct {
        QString typed;
        QString message; // empty: added
    } cases[] = {
        {longest, {}},
        {longest + u'1', tooLong},
        {QStringLiteral("2*") + QString(160000, u'x'), tooLong},
        {QStringLiteral("2*") + QString(300, u'x'), QStringLiteral("Error in formula, string ") + cut60 + QStringLiteral(" is not valid string")},
        {QStringLiteral("2*{") + QString(300, u'x') + u'}', QStringLiteral("Formula Error, Parameter {") + cut60 + QStringLiteral("} does not exist")},
    };
    for (const auto &c : cases) {
        // The trace carries the first 20 characters and the length, as one of the texts has over
        // 160000 characters.
        SCOPED_TRACE(c.typed.left(20).toStdString() + " ... " + std::to_string(c.typed.size()));
        dialogs->clear();
        const int before = gNumberOfFormulae;
        EqEditor e;
        runModal<EqEditor>(e, [&](EqEditor &e) {
            if (!c.message.isEmpty())
                dialogs->answerMsgBox(Dialogs::vbOK);
            setText(e, c.typed, 0);
            e.Equals->click();
        });
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs->messages().isEmpty());
            EXPECT_EQ(gNumberOfFormulae, before + 1);
        } else {
            EXPECT_EQ(dialogs->messages(), QStringList{c.message});
            EXPECT_EQ(gNumberOfFormulae, before);
        }
    }
}

// Visibility is checked inside the body, before runModal closes a dialog that is still open;
// checked afterwards, it would pass even if the button or the key did nothing.
TEST_F(FormulaDialogTest, CloseAndEscCloseTheCalculator)
{
    EqEditor e;
    runModal<EqEditor>(e, [](EqEditor &e) {
        e.Command1->click();
        EXPECT_FALSE(e.isVisible());
    });
    EqEditor esc;
    runModal<EqEditor>(esc, [](EqEditor &e) {
        QTest::keyClick(&e, Qt::Key_Escape);
        EXPECT_FALSE(e.isVisible());
    });
}

// ------------------------------------------------------------ computed parameters

TEST_F(FormulaDialogTest, ComputedParametersLiveAndPlayback)
{
    // base is the number of entries shown before a formula is added: three device parameters when
    // live, five file parameters in playback. The added parameter lands at base + 1, so entry 4 in
    // the first case and entry 6 in the second.
    const struct {
        const char *what;
        bool live;
        int fileCount;
        int base;
    } cases[] = {
        {"acquiring", true, 0, 3},
        {"playing back five file parameters", false, 5, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a clean model, without the formula parameter added in the case
        // before. The mode and the counts must be set after this, as it resets them, and before
        // the formula is added, as they decide where its entry goes.
        setUpModel();
        gLiveMode = c.live;
        gFileParameterCount = std::int16_t(c.fileCount);
        gDisplayParameterCount = std::int16_t(c.base);
        ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("1")));
        // The formula parameter starts hidden on a slot of its own choosing.
        gDisplayParameters[c.base + 1].GraphVisible = false;
        // A slot unlike the entry number, so the check further down shows that ticking the box
        // really assigned the entry's own slot.
        gDisplayParameters[c.base + 1].FormIndex = 40;
        gDisplayParameters[c.base + 1].name = QStringLiteral("Torque x2");
        // Drops the slots noted so far, so what is in the list afterwards comes from the dialog.
        created.clear();

        ComputedParameters d;
        runModal<ComputedParameters>(d, [](ComputedParameters &d) {
            ASSERT_EQ(d.Check1.size(), 1u);
            EXPECT_EQ(d.Check1[0]->text(), QStringLiteral("Torque x2"));
            EXPECT_FALSE(d.Check1[0]->isChecked());
            d.Check1[0]->setChecked(true);
            d.Command1->click();
        });
        const int entry = c.base + 1;
        EXPECT_EQ(gDisplayParameterCount, entry);
        EXPECT_TRUE(gDisplayParameters[entry].GraphVisible);
        // A hidden parameter that is ticked gets a slot of its own, numbered like its entry, and
        // does not return to slot 40.
        EXPECT_EQ(gDisplayParameters[entry].FormIndex, entry);
        // The formula table counts formulas from 1, not display entries, so the same parameter is
        // number 1 here; its visibility has to change in both tables.
        EXPECT_TRUE(gFormulaParameters[1].GraphVisible);
        // Regrouped and rebuilt: the formula parameter's slot has a window.
        EXPECT_EQ(gGraphFormIndex[gGraphFormCount], entry);
        // The slot holds one curve, and its first curve is the added parameter itself.
        EXPECT_EQ(gNumberOfCurves[entry], 1);
        EXPECT_EQ(gGraphParams(1, entry), entry);
        EXPECT_FALSE(created.empty());
        EXPECT_EQ(created.back(), entry);
    }
}

// Hiding a parameter and showing it again are not mirror images. Clearing the box leaves FormIndex
// as it was, while ticking it gives the parameter a slot of its own, so one that shared slot 2
// comes back on slot 4.
TEST_F(FormulaDialogTest, ClearingABoxKeepsFormIndex)
{
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("1")));
    gDisplayParameters[4].FormIndex = 2; // drawn with another parameter
    ComputedParameters d;
    runModal<ComputedParameters>(d, [](ComputedParameters &d) {
        EXPECT_TRUE(d.Check1[0]->isChecked());
        d.Check1[0]->setChecked(false);
        d.reject(); // the close box applies the boxes as well
    });
    EXPECT_FALSE(gDisplayParameters[4].GraphVisible);
    EXPECT_EQ(gDisplayParameters[4].FormIndex, 2);
    EXPECT_FALSE(gFormulaParameters[1].GraphVisible);
    // Slot 2 keeps only entry 2; entry 4 no longer draws there.
    EXPECT_EQ(gNumberOfCurves[2], 1);
    EXPECT_EQ(gGraphParams(1, 2), 2);
    // With the parameter hidden and its index still 2, nothing draws in slot 4, so no window may
    // have been asked for there.
    EXPECT_EQ(std::count(created.begin(), created.end(), 4), 0);

    // A second dialog over the state the first one left: the box starts cleared, and ticking it is
    // a real change from hidden to shown.
    ComputedParameters again;
    runModal<ComputedParameters>(again, [](ComputedParameters &d) {
        d.Check1[0]->setChecked(true);
        d.Command1->click();
    });
    EXPECT_EQ(gDisplayParameters[4].FormIndex, 4);
    EXPECT_TRUE(gDisplayParameters[4].GraphVisible);
}

// The window makes one box for each added parameter and grows with their number, so ten of them
// check both the spacing of the boxes and the height derived from it.
TEST_F(FormulaDialogTest, TenFormulaParametersGetTenBoxesInAWindowTallEnough)
{
    for (int k = 1; k <= 10; ++k)
        ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("%1").arg(k)));
    ComputedParameters d;
    runModal<ComputedParameters>(d, [](ComputedParameters &d) {
        // The size is asserted before the boxes are indexed; a failed ASSERT leaves this lambda at
        // once.
        ASSERT_EQ(d.Check1.size(), 10u);
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(d.Check1[i]->text(), QStringLiteral("Additional Parameter %1").arg(i + 1));
            EXPECT_TRUE(d.Check1[i]->isVisible());
        }
        // 120 + 9 x (255 + 100) for the tenth box's top, then its height and 540.
        EXPECT_EQ(d.heightTwips(), 120 + 9 * 355 + 255 + 540);
        EXPECT_LE(d.Check1[9]->geometry().bottom(), d.height());
        // The boxes are compared in pixels here, so the check also covers the conversion from
        // twips: the last box must begin below the end of the one before it.
        EXPECT_GT(d.Check1[9]->geometry().top(), d.Check1[8]->geometry().bottom());
        d.Command1->click();
    });
}

} // namespace
