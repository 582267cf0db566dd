/*
 * Builds a formula from keypad, operator, function and parameter-list clicks or from typing, then
 * checks it and adds it as a formula parameter. The click handlers all edit the text of Text1
 * through insertAt, insertOrAppend and setText, which replace the whole text and then put the
 * caret back. Equals_Click passes the lower-cased text through a chain of checks, each of which
 * may stop it, before ReadFormulae adds it. A successful add disables the Equals button until the
 * text changes again. Handlers run their work inside trap, so an error is reported under the
 * handler's name.
 */
#include "eqeditor.h"
#include "settings/formtranslation.h"

#include "formula.h"
#include "formulaparameters.h"
#include "formwidgets.h"
#include "platform/colourscheme.h"
#include "platform/windowplace.h"
#include "parameters.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "translation.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>

using FormLayout::Place;

namespace {

// Position and size are in twips, as Place takes them; toolTip may be null.
struct ButtonSpec {
    const char *caption;
    const char *toolTip;
    int left, top, width, height;
};

// The position in the table is the index Op_Click receives, and the caption is also the text put
// into the formula.
const ButtonSpec kOps[7] = {
    {"^", "Raise to the power of", 4800, 3000, 375, 375}, {"*", "Multiply", 6240, 1080, 375, 375},
    {"/", "Divide", 6240, 1560, 375, 375},                {"\\", "Integer", 5280, 3000, 375, 375},
    {"Mod", "Remainder", 5760, 3000, 855, 375},           {"+", "Plus", 6240, 2040, 375, 375},
    {"-", "Minus", 6240, 2520, 375, 375},
};

// As with the operators, the caption is what goes into the formula. Fn_Click tells the two
// brackets from the functions by caption, not by index, so they may stand anywhere in the table.
const ButtonSpec kFns[12] = {
    {"Ln", "Natural logarithm", 1560, 2520, 615, 375},
    {"Log", "Logarithm to the base 10", 2280, 2520, 615, 375},
    {"Sin", "Sine of angle in radians", 3000, 2520, 615, 375},
    {"Cos", "Cosine of angle in radians", 120, 3000, 615, 375},
    {"Tan", "Tangent of angle in radians", 840, 3000, 615, 375},
    {"Exp", "Exponential, or inverse of natural logarithm", 1560, 3000, 615, 375},
    {"Pi", "Constant = length of circle perimeter / diameter = 3.1415926", 3720, 2520, 735, 375},
    {"Avg", nullptr, 2280, 3000, 615, 375},
    {"Max", nullptr, 3000, 3000, 615, 375},
    {"Min", nullptr, 3720, 3000, 735, 375},
    {"(", nullptr, 120, 2520, 615, 375},
    {")", nullptr, 840, 2520, 615, 375},
};

// A button made here takes neither focus nor Enter: a click leaves the cursor in the formula box,
// and the default button stays the one chosen by the constructor.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption, double points)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFont(FormLayout::BoldArial(points));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

EqEditor::EqEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EqEditor"));
    setWindowTitle(QStringLiteral("Formula Calculator - produced by TERVO"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::ToPx(8505), Twips::ToPx(3465));
    setFont(FormLayout::BoldArial(8.25));

    Label2 = new QLabel(QStringLiteral("Enter formula in the box below"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Place(Label2, 120, 0, 4575, 255);

    Text1 = new QTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Pasted text comes in without its formatting, so the box holds plain characters only.
    Text1->setAcceptRichText(false);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Text1->document()->setDefaultTextOption(centred);
    ColourScheme::SetColour(Text1, QPalette::Base, Qt::red);
    ColourScheme::SetColour(Text1, QPalette::Text, Qt::white);
    Text1->installEventFilter(this);
    Place(Text1, 120, 360, 4575, 2085);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setToolTip(QStringLiteral("Double click on parameter to include in formula, right click to see formula"));
    // Mouse presses in a list go to its viewport, so a filter on List1 itself would not see them.
    List1->viewport()->installEventFilter(this);
    Place(List1, 4800, 0, 1815, 900);
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });

    Command1 = makeButton(this, QStringLiteral("Command1"), QStringLiteral("Close"), 8.25);
    Place(Command1, 6720, 0, 1695, 495);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    Clear = makeButton(this, QStringLiteral("Clear"), QStringLiteral("Clear"), 8.25);
    Place(Clear, 6720, 600, 1695, 375);
    connect(Clear, &QPushButton::clicked, this, [this] { Clear_Click(); });

    Equals = makeButton(this, QStringLiteral("Equals"), QStringLiteral("Add Parameter"), 8.25);
    Equals->setDefault(true);
    Place(Equals, 6720, 1080, 1695, 855);
    connect(Equals, &QPushButton::clicked, this, [this] { Equals_Click(); });

    // Below "Add Parameter", in the free corner under it.
    lblAdded = new QLabel(this);
    lblAdded->setObjectName(QStringLiteral("lblAdded"));
    lblAdded->setWordWrap(true);
    lblAdded->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Place(lblAdded, 6720, 2040, 1695, 1335);
    // Every change of the text, typed or set by code, makes the formula one that may be added
    // again.
    connect(Text1, &QTextEdit::textChanged, this, [this] { markAdded(false); });

    for (int i = 0; i <= 9; ++i) {
        Number[i] = makeButton(this, QStringLiteral("Number_%1").arg(i), QString::number(i), 8.25);
        // The digits 1 to 9 fill a grid of three columns with a pitch of 480 twips, 1 at the top
        // left. For 5, (5 - 1) % 3 = 1 and (5 - 1) / 3 = 1, giving left 5280 and top 1560. The 0
        // is wider and sits below the grid.
        if (i == 0)
            Place(Number[i], 4800, 2520, 855, 375);
        else
            Place(Number[i], 4800 + 480 * ((i - 1) % 3), 1080 + 480 * ((i - 1) / 3), 375, 375);
        connect(Number[i], &QPushButton::clicked, this, [this, i] { Number_Click(i); });
    }

    Decimal = makeButton(this, QStringLiteral("Decimal"), QStringLiteral("."), 13.5);
    Decimal->setToolTip(QStringLiteral("Decimal point"));
    Place(Decimal, 5760, 2520, 375, 375);
    connect(Decimal, &QPushButton::clicked, this, [this] { Decimal_Click(); });

    for (int i = 0; i < 7; ++i) {
        const ButtonSpec &s = kOps[i];
        const QString caption = QString::fromLatin1(s.caption);
        const bool large = caption == u'^' || caption == u'*' || caption == u'+' || caption == u'-';
        Op[i] = makeButton(this, QStringLiteral("Op_%1").arg(i), caption, large ? 9.75 : 8.25);
        Op[i]->setToolTip(QString::fromLatin1(s.toolTip));
        Place(Op[i], s.left, s.top, s.width, s.height);
        connect(Op[i], &QPushButton::clicked, this, [this, i] { Op_Click(i); });
    }

    for (int i = 0; i < 12; ++i) {
        const ButtonSpec &s = kFns[i];
        Fn[i] = makeButton(this, QStringLiteral("Fn_%1").arg(i), QString::fromLatin1(s.caption), 8.25);
        if (s.toolTip)
            Fn[i]->setToolTip(QString::fromLatin1(s.toolTip));
        Place(Fn[i], s.left, s.top, s.width, s.height);
        connect(Fn[i], &QPushButton::clicked, this, [this, i] { Fn_Click(i); });
    }

    for (QPushButton *b : findChildren<QPushButton *>())
        FormLayout::FitCaptionHeight(b);

    // Under the keypad, across the window, as high as its text needs.
    lblNotRecorded = new QLabel(getmsg(QStringLiteral("Added parameters are drawn in the graphs but not written to the data file, "
                                                      "which keeps the measured parameters only: playback works them out again from "
                                                      "their formulas, and the CSV, XML and LAS exports leave them out."),
                                       32660),
                                this);
    lblNotRecorded->setObjectName(QStringLiteral("lblNotRecorded"));
    lblNotRecorded->setWordWrap(true);
    lblNotRecorded->setFont(FormLayout::BoldArial(8.25));
    const int noteTop = Twips::ToPx(3465);
    const int noteWidth = Twips::ToPx(8505 - 240);
    // The height depends on the word wrap and the font, so both are set before it is asked for.
    const int noteHeight = lblNotRecorded->heightForWidth(noteWidth);
    lblNotRecorded->setGeometry(Twips::ToPx(120), noteTop, noteWidth, noteHeight);
    // Replaces the fixed size set at the start, adding the note's height and a margin of 120
    // twips.
    setFixedSize(Twips::ToPx(8505), noteTop + noteHeight + Twips::ToPx(120));

    Help::InstallF1(this, 1450);
    Form_Load();
}

void EqEditor::trap(const char *procedure, const std::function<void()> &body)
{
    ErrorTrap::Run(windowTitle(), QString::fromLatin1(procedure), body);
}

QString EqEditor::text() const { return Text1->toPlainText(); }

int EqEditor::caret() const { return Text1->textCursor().position(); }

void EqEditor::setCaret(int position)
{
    QTextCursor c = Text1->textCursor();
    // Positions run from 0, before the first character, to the length of the text, after the last;
    // anything outside is moved to the nearer end.
    c.setPosition(std::clamp(position, 0, int(text().size())));
    Text1->setTextCursor(c);
}

// Leaves the caret at the start, so a caller that wants it elsewhere sets it afterwards. Replacing
// the text also fires textChanged, which enables the Equals button.
void EqEditor::setText(const QString &t)
{
    Text1->setPlainText(t);
    setCaret(0);
}

void EqEditor::insertAt(int position, const QString &s)
{
    QString t = text();
    t.insert(position, s);
    setText(t);
    setCaret(position + int(s.size()));
}

// With "2+3" in the box and the caret after the 2, inserting "4" gives "24+3"; with the caret at 0
// it gives "2+34". A caret at 0 is what setText leaves behind, so clicks after it continue the
// formula at its end.
void EqEditor::insertOrAppend(const QString &s)
{
    const int c = caret();
    if (c > 0) {
        insertAt(c, s);
    } else {
        setText(text() + s);
        setCaret(int(text().size()));
    }
}

bool EqEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Enter adds the parameter, as the window's default button, even from the formula box.
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click() does nothing while the button is disabled, but the key is still consumed, so
            // Enter never puts a line break into the formula.
            Equals->click();
            return true;
        }
    }
    if (watched == List1->viewport() && event->type() == QEvent::MouseButtonPress)
        List1_MouseDown(static_cast<QMouseEvent *>(event)->button());
    return QDialog::eventFilter(watched, event);
}

void EqEditor::Form_Load()
{
    TranslateForm(this);
    trap("Form_Load", [this] {
        WindowPlace::CentreOnScreen(this);
        List1->clear();
        // Records count from 1. Blank names are left out, so a list row is not in general the
        // record number less one.
        for (int i = 1; i <= gDisplayParameterCount; ++i)
            if (!IsBlankExact(gDisplayParameters[i].name))
                List1->addItem(gDisplayParameters[i].name);
    });
}

void EqEditor::Number_Click(int index)
{
    trap("Number_Click", [this, index] {
        insertOrAppend(Number[index]->text());
        Text1->setFocus();
    });
}

void EqEditor::Decimal_Click()
{
    trap("Decimal_Click", [this] { insertOrAppend(Decimal->text()); });
}

void EqEditor::Op_Click(int index)
{
    trap("Op_Click", [this, index] {
        const QString caption = Op[index]->text();
        // The caret must be past 0 before the character in front of it can be looked at. With "2*"
        // in the box, a minus gives "2*(-", and the closing bracket is left to the user.
        const int c = caret();
        // A minus straight after an operator opens a bracketed negative number.
        if (caption == u'-' && c > 0 && QStringLiteral("^*/\\+-").contains(text()[c - 1]))
            insertAt(c, QStringLiteral("("));
        insertOrAppend(caption);
        Text1->setFocus();
    });
}

void EqEditor::Fn_Click(int index)
{
    trap("Fn_Click", [this, index] {
        // Once the text starts with avg, max or min, every button of this group is refused, the
        // brackets included. The comparison is in lower case because the captions are capitalised
        // while Equals_Click writes the text back in lower case.
        const QString head = text().left(3).toLower();
        if (head == QLatin1String("avg") || head == QLatin1String("max") || head == QLatin1String("min")) {
            Dialogs::MsgBox(getmsg(QStringLiteral("Cannot insert another statistical function"), 20102), Dialogs::vbOKOnly);
            return;
        }
        const QString caption = Fn[index]->text();
        const int c = caret();
        // A bracket goes in exactly at the caret, even at 0, where insertOrAppend would put it at
        // the end; so an opening bracket can be set before a finished formula.
        if (caption == u'(' || caption == u')') {
            insertAt(c, caption);
        } else {
            // A function brings its own brackets and the caret goes between them: in an empty box
            // Ln gives "Ln()" with the caret at 3, ready for the argument.
            insertAt(c, caption + QStringLiteral("()"));
            setCaret(int(text().indexOf(QStringLiteral("()"))) + 1);
        }
        Text1->setFocus();
    });
}

void EqEditor::List1_DblClick()
{
    trap("List1_DblClick", [this] {
        const QListWidgetItem *item = List1->currentItem();
        if (!item)
            return;
        // The braces mark the name as a parameter reference, which keeps names apart from
        // functions and numbers.
        insertOrAppend(QLatin1Char('{') + item->text() + QLatin1Char('}'));
        Text1->setFocus();
    });
}

void EqEditor::List1_MouseDown(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    trap("List1_MouseDown", [this] {
        const int selected = List1->currentRow();
        // Formula parameters are taken as the last rows of the list. With 6 rows and 2 formulae
        // the first formula row is 4, so row 5 shows gFormulae[2], that array counting from 1.
        const int firstFormula = List1->count() - gNumberOfFormulae;
        // Without a current row, selected is -1 and the box is cleared, as it is for a measured
        // parameter.
        if (selected >= 0 && selected >= firstFormula)
            setText(gFormulae[selected - firstFormula + 1]);
        else
            Clear_Click();
    });
}

void EqEditor::Clear_Click()
{
    trap("Clear_Click", [this] {
        setText(QString());
        // showNormal would also show a hidden window, so it is called only for one already on
        // screen.
        if (isVisible())
            showNormal();
        WindowPlace::CentreOnScreen(this);
    });
}

// The order of the checks matters: names get their braces before the length is measured, and the
// brackets are checked before the later checks read the formula. Each refusal returns before
// ReadFormulae, so nothing is added and the button stays enabled.
void EqEditor::Equals_Click()
{
    trap("Equals_Click", [this] {
        // The handler is public and may be called without a click, so the disabled state is tested
        // here as well; it keeps the same formula from being added twice in a row.
        if (!Equals->isEnabled())
            return;
        if (Formula::RefuseEmptyFormula(text()))
            return;
        // A listed name typed without its braces is the parameter, as a double-click writes it.
        QString formula = Formula::BraceParameterNames(text().toLower());
        // The braces just added count towards the length; a formula of exactly the maximum passes.
        if (formula.size() > Formula::kMaxFormulaLength) {
            Dialogs::MsgBox(getmsg(QStringLiteral("The formula is too long. The most characters a formula may have: "), 20032) +
                                QString::number(Formula::kMaxFormulaLength),
                            Dialogs::vbCritical, getmsg(QStringLiteral("Formula Calculator"), 226));
            return;
        }
        bool failed = false;
        int closing = 0;
        Formula::CheckBrackets(formula, failed, closing);
        if (failed)
            return;
        // From here the box shows the formula as it is checked and stored, in lower case and with
        // braces, so later messages match what the user sees.
        setText(formula);
        setCaret(int(formula.size()));
        Formula::ValidateFormula(formula, failed);
        if (failed)
            return;
        // Each function takes one value in its brackets.
        if (const QString wrong = Formula::ArgumentFault(formula); !wrong.isEmpty()) {
            Dialogs::Beep();
            Dialogs::MsgBox(wrong, Dialogs::vbCritical, getmsg(QStringLiteral("Formula Calculator"), 226));
            return;
        }
        // A formula that fails whatever its parameters hold would have no value at any reading;
        // one that fails only for some values is added. An unknown name is left to the reference
        // check, which names it.
        if (Formula::FormulaResolves(formula)) {
            const QString fault = Formula::EvaluationFault(formula);
            if (!fault.isEmpty()) {
                Dialogs::Beep();
                Dialogs::MsgBox(getmsg(QStringLiteral("Error in formula, it cannot be worked out: %1. It is not added."), 30770)
                                    .arg(fault),
                                Dialogs::vbCritical, getmsg(QStringLiteral("Formula Calculator"), 226));
                return;
            }
        }
        // ReadFormulae returns nothing, so a changed count is the sign that a parameter was added.
        // If it is unchanged, the label keeps its last text and the button stays enabled.
        const int before = gNumberOfFormulae;
        ReadFormulae(formula);
        if (gNumberOfFormulae == before)
            return;
        // Formulae count from 1, so the count is also the index of the newest one.
        const QString name = gFormulaParameters[gNumberOfFormulae].name;
        lblAdded->setText(getmsg(QStringLiteral("Added: "), 22800) + name);
        lblAdded->setToolTip(name + QStringLiteral(" = ") + formula);
        // Has to follow the setText above, whose change signal would enable the button again.
        markAdded(true);
    });
}

void EqEditor::markAdded(bool added) { Equals->setEnabled(!added); }

void EqEditor::Command1_Click()
{
    trap("Command1_Click", [this] { reject(); });
}

// The inner trap deals with an error here, after which Equals_Click goes on to compare the counts.
void EqEditor::ReadFormulae(const QString &formula)
{
    trap("ReadFormulae", [&formula] { Formula::AddFormulaParameter(formula); });
}
