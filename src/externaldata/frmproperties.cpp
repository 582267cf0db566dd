/*
 * Edits one shared clsField through eight text boxes. Callers give the field to SetData and then
 * call Form_Load, which copies it into the boxes; Command1_Click converts the texts and writes
 * them back, while Command2_Click closes without touching the field. The number format is shown as
 * a sample number instead of a pattern, so it is matched back to a pattern on O.K. Clicks on the
 * colour and format boxes open choosers that only change the box text.
 */
#include "frmproperties.h"

#include "graph/numberformats.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/translation.h"

#include <QColor>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// Has enough decimals for each pattern in kMatchOrder to give a different text: "#0" gives 123456,
// "#0.0" gives 123456.1 and "#0.00" gives 123456.12. The way back from text to pattern depends on
// this.
constexpr double kSample = 123456.123456;
constexpr int kPropertiesHelpContext = 1500;
const QString kCaption = QStringLiteral("Parameter Properties");

// Patterns in the order the format box is compared with them.
const char *const kMatchOrder[] = {"#0.0", "#0.00", "#0.000", "#0.0000", "#0.00000", "#0", "0.00e+00"};

// Decides whether an alarm box counts as set. Blank text and text that CDbl rejects give false,
// while "0" gives true, so an alarm at zero differs from no alarm.
bool holdsNumber(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    try {
        vb::CDbl(text);
        return true;
    } catch (const vb::VbError &) {
        return false;
    }
}
} // namespace

frmProperties::frmProperties(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *grid = new QGridLayout(this);
    const char *const captions[] = {"Parameter name", "Parameter units", "Minimum value", "Maximum value",
                                    "Curve color",    "Number format",   "Lower alarm",   "Upper alarm"};
    // The index ties caption, label and box together, and the other methods use it as a plain
    // number: 2 and 3 are the limits, 4 the colour, 5 the format, 6 and 7 the alarms. Changing the
    // order means changing those methods too.
    for (int i = 0; i < 8; ++i) {
        Label1[size_t(i)] = new QLabel(QString::fromLatin1(captions[i]), this);
        Label1[size_t(i)]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Text1[size_t(i)] = new QLineEdit(this);
        Text1[size_t(i)]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        // QLineEdit has no click signal, so clicks are picked up in eventFilter.
        Text1[size_t(i)]->installEventFilter(this);
        grid->addWidget(Label1[size_t(i)], i, 0);
        grid->addWidget(Text1[size_t(i)], i, 1, 1, i == 0 ? 2 : 1);
        // textChanged also fires for setText, so filling the boxes sets dirty; Form_Load therefore
        // resets it in a step after the filling.
        connect(Text1[size_t(i)], &QLineEdit::textChanged, this, [this] { dirty = true; });
    }
    Text1[0]->setMinimumWidth(Twips::ToPx(3000));
    Command1 = new QPushButton(QStringLiteral("O.K."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    grid->addWidget(Command1, 8, 0);
    grid->addWidget(Command2, 8, 2);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

// Shares ownership of the field, so edits accepted later are seen by its other holders. The result
// is false in every case.
bool frmProperties::SetData(std::shared_ptr<clsField> field)
{
    mField = std::move(field);
    return false;
}

void frmProperties::Form_Load()
{
    ErrorTrap::Run(kCaption, QStringLiteral("Form_Load"), {
        [&] {
            // The return ends this step only, leaving the boxes as they were.
            if (!mField) {
                Dialogs::MsgBox(getmsg(QStringLiteral("No data exist"), 275));
                return;
            }
            const clsField &f = *mField;
            Text1[0]->setText(f.DisplayName);
            Text1[1]->setText(f.Unit);
            Text1[2]->setText(vb::CStr(f.Min));
            Text1[3]->setText(vb::CStr(f.max));
            Text1[4]->setText(QString::number(f.Colour));
            Text1[5]->setText(vb::Format(kSample, f.Format));
            // An empty box stands for an alarm that is off; holdsNumber reads it back the same
            // way.
            Text1[6]->setText(f.LowerAlarmSet ? vb::CStr(f.LowerAlarm) : QString());
            Text1[7]->setText(f.UpperAlarmSet ? vb::CStr(f.UpperAlarm) : QString());
        },
        [&] { dirty = false; },
        [&] { TranslateForm(this); },
    });
}

void frmProperties::Command1_Click()
{
    if (!mField) {
        Dialogs::MsgBox(getmsg(QStringLiteral("No data is saved"), 274));
        accept();
        return;
    }
    // Checked before anything is written, so a refusal leaves the field untouched. Equal limits
    // are refused too, for example 10 and 10.
    if (vb::Val(Text1[3]->text()) <= vb::Val(Text1[2]->text())) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Minimum scale must be less than maximum scale"), 180), Dialogs::vbCritical);
        return;
    }
    clsField &f = *mField;
    // The steps write directly into the shared field one after another, and values already written
    // are not rolled back if a later conversion fails. The result decides whether the dialog
    // closes.
    const bool done = ErrorTrap::Run(kCaption, QStringLiteral("Command1_Click"), {
        [&] { f.DisplayName = Text1[0]->text().trimmed(); },
        [&] { f.Unit = Text1[1]->text().trimmed(); },
        [&] { f.Min = vb::CDbl(Text1[2]->text()); },
        [&] { f.max = vb::CDbl(Text1[3]->text()); },
        [&] { f.Colour = vb::CLng(Text1[4]->text()); },
        [&] {
            // Formats the sample with each pattern until the text equals the box: "123456.12"
            // matches at "#0.00". Text that matches none leaves the field's format unchanged.
            for (const char *p : kMatchOrder) {
                if (Text1[5]->text() == vb::Format(kSample, QString::fromLatin1(p))) {
                    f.Format = QString::fromLatin1(p);
                    break;
                }
            }
        },
        [&] {
            // The flag is set first because it guards the conversion; a box without a number
            // stores 0 with the flag off.
            f.LowerAlarmSet = holdsNumber(Text1[6]->text());
            f.LowerAlarm = f.LowerAlarmSet ? vb::CDbl(Text1[6]->text()) : 0;
        },
        [&] {
            f.UpperAlarmSet = holdsNumber(Text1[7]->text());
            f.UpperAlarm = f.UpperAlarmSet ? vb::CDbl(Text1[7]->text()) : 0;
        },
    });
    if (done)
        accept();
}

void frmProperties::Command2_Click() { reject(); }

// Reacts only to the colour box and the format box; a click in another box does nothing here.
void frmProperties::Text1_Click(int index)
{
    ErrorTrap::Run(kCaption, QStringLiteral("Text1_Click"), [&] {
        if (index == 4) {
            const auto c = Dialogs::ChooseColor(QColor(Qt::black),
                                                getmsg(QStringLiteral("Select a color for "), 183) + Text1[0]->text());
            if (!c)
                return;
            // Packs red into the lowest byte, then green, then blue: red 255, green 128 and blue 0
            // give 255 + 32768 = 33023.
            const std::int32_t rgb = c->red() | (c->green() << 8) | (c->blue() << 16);
            if (rgb != 0)
                Text1[4]->setText(QString::number(rgb));
        } else if (index == 5) {
            ListInputBox box(this);
            box.setWindowTitle(getmsg(QStringLiteral("Number Format"), 173));
            box.Label1->setText(getmsg(QStringLiteral("Select Number Format"), 174));
            box.ShowNameBox(false);
            box.List1->clear();
            box.List1->addItems(Graph::NumberFormatSamples());
            Dialogs::ShowModal(box);
            // Nothing was chosen, and -1 must not be passed on as a pattern index.
            if (box.TheListIndex == -1)
                return;
            // Puts the formatted sample in the box, not the pattern, since Command1_Click compares
            // samples. The row index is used as the pattern index, so the list must keep the order
            // of NumberFormatSamples.
            Text1[5]->setText(vb::Format(kSample, Graph::NumberFormatPattern(box.TheListIndex)));
        }
    });
}

bool frmProperties::eventFilter(QObject *watched, QEvent *event)
{
    // Queued so that the box finishes handling the release before a modal chooser opens. The index
    // is captured by value because the loop has ended by the time the call runs.
    if (event->type() == QEvent::MouseButtonRelease)
        for (int i = 0; i < 8; ++i)
            if (watched == Text1[size_t(i)])
                QMetaObject::invokeMethod(this, [this, i] { Text1_Click(i); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void frmProperties::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        ErrorTrap::Run(kCaption, QStringLiteral("Form_KeyUp"), [&] { Help::ShowContext(gHelpFile, kPropertiesHelpContext); });
    QDialog::keyReleaseEvent(event);
}
