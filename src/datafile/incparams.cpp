/*
 * Builds and runs two modal dialogs in which parameters are picked by check box: one sets
 * GraphVisible in gDisplayParameters, the other InSummary, along with up to four extra field
 * names. An opener makes the dialog, lays out its boxes, stacks the other controls below them and
 * shows it. The first show translates the form and sets the ticks; done() writes them back. Boxes
 * count from 0 and parameters from 1, so box i - 1 stands for parameter i throughout.
 */
#include "incparams.h"
#include "settings/formtranslation.h"

#include "dbase.h"
#include "twips.h"
#include "platform/colourscheme.h"
#include "platform/windowplace.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "settings/parameters.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dbase {

namespace {

QFont boldArial()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}

// Places the check boxes of an include dialog in columns of 12 and returns the Top of the
// element that stands below them.
int placeCheckBoxes(IncludeDialogBase &dlg, int count)
{
    const twips::Rect first = twips::of(dlg.chk(0));
    const twips::Rect pic = twips::of(dlg.Picture1);
    for (int b = 0; b < count; ++b) {
        // Box 0 comes with the dialog; the rest are made here in rising order, the only order
        // loadChk accepts.
        QCheckBox *box = b == 0 ? dlg.chk(0) : dlg.loadChk(b);
        box->setText(gDisplayParameters[b + 1].name);
        box->setVisible(true);
        twips::Rect r = twips::of(box);
        // Integer division gives the column: boxes 0 to 11 stand in the first, and box 13 is in
        // column 1, at first.width + 100, just under box 12. Each twelfth box starts again below
        // the picture.
        r.left = (b / 12) * first.width + 100;
        if (b % 12 == 0)
            r.top = pic.top + pic.height + 20;
        else
            r.top = twips::of(dlg.chk(b - 1)).bottom() + 20;
        twips::place(box, r);
    }
    if (count == 0)
        dlg.chk(0)->setVisible(false); // no parameter to offer
    // With no parameters box 0 is hidden but still measured, so the form gets a usable width.
    // Otherwise the last box stands in the rightmost column and its right edge sets the width.
    const twips::Rect last = twips::of(dlg.chk(std::max(count, 1) - 1));
    twips::Rect form = twips::of(&dlg);
    form.width = last.right() + 100;
    twips::place(&dlg, form);
    const twips::Rect box0 = twips::of(dlg.chk(0));
    // One row is left free under the longest column: with 3 boxes the result lies four rows below
    // the top of box 0. From 12 boxes on it stays at 13 rows, since further boxes go into new
    // columns.
    return box0.top + (box0.height + 20) * std::min(count + 1, 13);
}

// The form must already have its final width, so the openers call this after placeCheckBoxes.
void centreIn(QWidget *w, int formWidth, int top)
{
    twips::Rect r = twips::of(w);
    r.left = (formWidth - r.width) / 2;
    r.top = top;
    twips::place(w, r);
}

// The close button must be in its final place, as the form's height is taken from its bottom edge.
// Centring comes last because it needs the finished size.
void finishDialog(QDialog &dlg, QWidget *closeButton)
{
    twips::Rect form = twips::of(&dlg);
    form.height = twips::of(closeButton).bottom() + 550;
    twips::place(&dlg, form);
    WindowPlace::CentreOnScreen(&dlg);
}

} // namespace

IncludeDialogBase::IncludeDialogBase(const QString &formName, QWidget *parent) : QDialog(parent)
{
    setObjectName(formName);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    twips::place(Picture1, {0, 0, 4695, 615});
    Label1 = new QLabel(Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(QStringLiteral("To include a parameter, make sure that the check box is checked, otherwise leave it blank"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setFrameShape(QFrame::Box);
    Label1->setAutoFillBackground(true);
    ColourScheme::SetColour(Label1, QPalette::Window, Qt::white);
    Label1->setFont(boldArial());
    twips::place(Label1, {0, 0, 4695, 615});

    // The first box is also the pattern for the others: loadChk copies its font and its place.
    auto *box = new QCheckBox(QStringLiteral("Parameter 1"), this);
    box->setObjectName(QStringLiteral("chk"));
    box->setProperty("ControlIndex", 0);
    twips::place(box, {120, 960, 4455, 255});
    m_chk.push_back(box);

    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setFont(boldArial());
    twips::place(cmdClose, {1680, 1440, 1335, 375});
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    Help::InstallF1(this, 1410);
}

QCheckBox *IncludeDialogBase::chk(int index) const
{
    if (index < 0 || index >= chkCount())
        vb::Raise(vb::ErrSubscript);
    return m_chk[std::size_t(index)];
}

// Takes only the next free index, so that a box's position in m_chk and its ControlIndex agree.
// The new box stays hidden on top of box 0 until the caller places and shows it; the dialog owns
// it as its parent.
QCheckBox *IncludeDialogBase::loadChk(int index)
{
    if (index != chkCount())
        vb::Raise(vb::ErrInvalidCall);
    auto *box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("chk"));
    box->setProperty("ControlIndex", index);
    box->setFont(m_chk[0]->font());
    twips::place(box, twips::of(m_chk[0]));
    box->hide();
    m_chk.push_back(box);
    return box;
}

// A partially checked box counts as ticked too.
bool IncludeDialogBase::ticked(const QCheckBox *box) { return box->checkState() != Qt::Unchecked; }

bool IncludeDialogBase::countsAsBlank(const QString &name) { return IsBlankPrefix(name); }

void IncludeDialogBase::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Form_Resize: the header picture is aligned to the top; its label fills it.
    twips::Rect pic = twips::of(Picture1);
    pic.left = 0;
    pic.top = 0;
    // width() is in pixels while the rectangles are in twips, hence the conversion.
    pic.width = Twips::FromPx(width());
    twips::place(Picture1, pic);
    twips::place(Label1, {0, 0, pic.width, pic.height});
}

void IncludeDialogBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can get further show events; without the flag they would set the ticks afresh over
    // the user's choices. Translation goes first because the summary dialog's Form_Activate
    // measures its heading in the language shown.
    if (!m_activated) {
        m_activated = true;
        TranslateForm(this);
        Form_Activate();
    }
}

// Close button, Escape and title bar all end here, so each of them saves the ticks; there is no
// way to cancel. The boxes are read before QDialog closes the window.
void IncludeDialogBase::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

// ---------------------------------------------------------------- frmIncParams

frmIncParams::frmIncParams(QWidget *parent) : IncludeDialogBase(QStringLiteral("frmIncParams"), parent)
{
    setWindowTitle(QStringLiteral("Include Parameters"));
}

// The number of boxes comes from the opener's argument, not from gFileParameterCount; the smaller
// of the two keeps chk() from raising a subscript error.
int frmIncParams::entryCount() const { return std::min<int>(gFileParameterCount, chkCount()); }

void frmIncParams::Form_Activate()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Activate"), [this] {
        for (int i = 1; i <= entryCount(); ++i) {
            const ParameterDefinition &p = gDisplayParameters[i];
            // A parameter with a blank name starts unticked even if it was visible, and unless the
            // user ticks it Form_Unload then stores it as not visible.
            chk(i - 1)->setChecked(p.GraphVisible && !countsAsBlank(p.name));
        }
    });
}

void frmIncParams::Form_Unload()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Unload"), [this] {
        for (int i = 1; i <= entryCount(); ++i)
            gDisplayParameters[i].GraphVisible = ticked(chk(i - 1));
    });
}

void frmIncParams::cmdClose_Click()
{
    // The write-back runs as the dialog unloads.
    accept();
}

// ---------------------------------------------------------------- frmIncParamInSum

frmIncParamInSum::frmIncParamInSum(QWidget *parent) : IncludeDialogBase(QStringLiteral("frmIncParamInSum"), parent)
{
    setWindowTitle(QStringLiteral("Include In Summary Report"));
    lblAddFields = new QLabel(QStringLiteral("Additional Fields for manual data entry"), this);
    lblAddFields->setObjectName(QStringLiteral("lblAddFields"));
    lblAddFields->setFont(boldArial());
    lblAddFields->setAlignment(Qt::AlignCenter);
    twips::place(lblAddFields, {600, 1440, 3495, 255});
    for (int i = 0; i < 4; ++i) {
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1"));
        Text1[i]->setProperty("ControlIndex", i);
        twips::place(Text1[i], {600, 1800 + i * 305, 3495, 285});
    }
}

int frmIncParamInSum::entryCount() const { return std::min<int>(gNumberOfParameters, chkCount()); }

void frmIncParamInSum::Form_Activate()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Activate"), [this] {
        // The heading in another language may be longer than the English the window was cut for:
        // it widens, and the window with it when it must; the centred controls stay centred.
        const int margin = Twips::ToPx(120);
        const int labelWidth = std::max(lblAddFields->width(), lblAddFields->sizeHint().width());
        int formWidth = width();
        if (labelWidth + 2 * margin > formWidth) {
            // For example, a 300 pixel heading with margins of 8 in a 280 pixel form gives grow =
            // 36: the form becomes 316 wide, the fields and button move right by 18, and the
            // heading starts at 8.
            const int grow = labelWidth + 2 * margin - formWidth;
            formWidth += grow;
            twips::Rect form = twips::of(this);
            form.width = Twips::FromPx(formWidth);
            twips::place(this, form);
            for (QWidget *w : std::initializer_list<QWidget *>{Text1[0], Text1[1], Text1[2], Text1[3], cmdClose})
                w->move(w->x() + grow / 2, w->y());
            WindowPlace::CentreOnScreen(this);
        }
        lblAddFields->setGeometry((formWidth - labelWidth) / 2, lblAddFields->y(), labelWidth, lblAddFields->height());
        int count = 0;
        // Ticks the first eight parameters with a name, whatever InSummary held before. Blank ones
        // use up no place: if only parameter 2 is blank, 1 and 3 to 9 are ticked.
        for (int i = 1; i <= entryCount() && count < 8; ++i) {
            if (countsAsBlank(gDisplayParameters[i].name)) {
                chk(i - 1)->setChecked(false);
            } else {
                chk(i - 1)->setChecked(true);
                ++count;
            }
        }
    });
}

void frmIncParamInSum::Form_Unload()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Unload"), [this] {
        // Stores every tick as it stands; the limit of eight applies only to the ticks set at the
        // start.
        for (int i = 1; i <= entryCount(); ++i)
            gDisplayParameters[i].InSummary = ticked(chk(i - 1));
    });
}

void frmIncParamInSum::cmdClose_Click()
{
    // The extra names are taken only by this button; closing in another way saves just the ticks.
    // If the trap reports that it should not carry on, the dialog stays open.
    const bool carryOn = ErrorTrap::Run(windowTitle(), QStringLiteral("cmdClose_Click"), [this] {
        // Empty fields are skipped and the names close up: with only the first and third filled
        // in, they become entries 1 and 2.
        QStringList names;
        for (QLineEdit *t : Text1)
            if (!t->text().isEmpty())
                names << t->text();
        // Names given replace those of an earlier file; with none given the earlier ones stay.
        if (!names.isEmpty()) {
            gSummaryExtraFields.ReDim(0, int(names.size()));
            for (int i = 0; i < names.size(); ++i)
                gSummaryExtraFields[i + 1] = names[i];
            gSummaryExtraCount = std::int16_t(names.size());
        }
    });
    if (carryOn)
        accept();
}

// ---------------------------------------------------------------- openers

void ShowIncParams(std::int16_t count)
{
    frmIncParams dlg;
    const int closeTop = placeCheckBoxes(dlg, count);
    centreIn(dlg.cmdClose, twips::of(&dlg).width, closeTop);
    finishDialog(dlg, dlg.cmdClose);
    Dialogs::ShowModal(dlg);
}

void ShowIncParamInSum(std::int16_t count)
{
    frmIncParamInSum dlg;
    const int labelTop = placeCheckBoxes(dlg, count);
    const int width = twips::of(&dlg).width;
    centreIn(dlg.lblAddFields, width, labelTop);
    // Each control takes its top from the bottom of the one placed before it, so the order of
    // these calls is the order on screen: heading, four fields, button.
    int top = twips::of(dlg.lblAddFields).bottom() + 20;
    for (QLineEdit *t : dlg.Text1) {
        centreIn(t, width, top);
        top = twips::of(t).bottom() + 20;
    }
    centreIn(dlg.cmdClose, width, top);
    finishDialog(dlg, dlg.cmdClose);
    Dialogs::ShowModal(dlg);
}

Hooks DialogHooks()
{
    Hooks hooks;
    hooks.ShowIncParams = ShowIncParams;
    hooks.ShowIncParamInSum = ShowIncParamInSum;
    return hooks;
}

} // namespace dbase
