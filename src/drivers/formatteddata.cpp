/*
 * Lets the user edit gDelimiter and gTerminator in place. The constructor builds and connects the
 * buttons, then Form_Load fills empty settings, clicks the buttons that match and copies both
 * values to gSavedSettings. Each later click passes through Option6_Click or Option7_Click to its
 * global, so O.K. has no choice left to store. Cancel and Esc both reach Command2_Click, which
 * reads the copy back.
 */
#include "formatteddata.h"
#include "platform/windowplace.h"

#include "dialogsupport.h"
#include "savedsettings.h"

#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using DialogSupport::Choose;
using DialogSupport::Trap;

namespace {

constexpr int kFormattedDataHelpContext = 1440;

// The terminators offered, in button order.
const QString &Terminator(int index)
{
    // The order must follow the captions of Option7, since a button's index picks its terminator:
    // 2 gives CR LF, 3 gives LF CR.
    static const QString t[4] = {vb::vbCr, vb::vbLf, vb::vbCrLf, vb::vbLf + vb::vbCr};
    return t[index];
}

} // namespace

FormattedData::FormattedData(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormattedData"));
    setWindowTitle(QStringLiteral("Formatted Data Protocol"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    QGroupBox *frame1
        = DialogSupport::ButtonFrame(QStringLiteral("Delimiter Character"), Option6, "Option6",
                                     {QStringLiteral("Space"), QStringLiteral("Tab"), QStringLiteral("Comma"),
                                      QStringLiteral("Semi Colon"), QStringLiteral("Other")},
                                     this);
    QGroupBox *frame2 = DialogSupport::ButtonFrame(QStringLiteral("Line Terminator Character"), Option7, "Option7",
                                                   {QStringLiteral("Carriage Return"), QStringLiteral("Line Feed"),
                                                    QStringLiteral("Carriage Return and Line Feed"),
                                                    QStringLiteral("Line Feed and Carriage Return")},
                                                   this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame2->setObjectName(QStringLiteral("Frame2"));
    QHBoxLayout *buttons = DialogSupport::OkCancelRow(this, Command1, Command2);

    auto *frames = new QHBoxLayout;
    frames->addWidget(frame1);
    frames->addWidget(frame2);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(frames);
    lay->addLayout(buttons);
    lay->setSizeConstraint(QLayout::SetFixedSize);

    for (int i = 0; i < int(Option6.size()); ++i)
        connect(Option6[i], &QRadioButton::clicked, this, [this, i] { Option6_Click(i); });
    for (int i = 0; i < int(Option7.size()); ++i)
        connect(Option7[i], &QRadioButton::clicked, this, [this, i] { Option7_Click(i); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
    Help::InstallF1(this, kFormattedDataHelpContext);

    // Has to come after the connections, because Form_Load selects buttons by clicking them and so
    // runs their handlers.
    Form_Load();
}

void FormattedData::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    WindowPlace::CentreOnScreen(this);
}

void FormattedData::Form_Load()
{
    Trap(this, "Form_Load",
         {
             [] {
                 // An empty delimiter would match none of the named buttons and bring up the
                 // question for Other, so it becomes a blank first.
                 if (gDelimiter.isEmpty())
                     gDelimiter = QStringLiteral(" ");
             },
             [this] {
                 // For the first four the click handler just writes the same value back. Choosing
                 // Other runs Option6_Click(4), so a stored "|" brings up the input box while the
                 // window is still being built.
                 if (gDelimiter == QLatin1String(" "))
                     Choose(Option6[0]);
                 else if (gDelimiter == vb::vbTab)
                     Choose(Option6[1]);
                 else if (gDelimiter == QLatin1String(","))
                     Choose(Option6[2]);
                 else if (gDelimiter == QLatin1String(";"))
                     Choose(Option6[3]);
                 else
                     Choose(Option6[4]);
             },
             [] {
                 if (gTerminator.isEmpty())
                     gTerminator = vb::vbCr;
             },
             [this] {
                 // The four terminators differ, so at most one button is chosen. A stored value
                 // outside them selects nothing and stays as it is until a button is clicked.
                 for (int i = 0; i < 4; ++i)
                     if (gTerminator == Terminator(i))
                         Choose(Option7[i]);
             },
             // Saved after the selections, so what they changed is what Cancel keeps.
             [] {
                 // The bounds are 1 and 2, the indices Command2_Click reads.
                 gSavedSettings.ReDim(1, 2);
                 gSavedSettings[1] = gDelimiter;
                 gSavedSettings[2] = gTerminator;
             },
             [this] { TranslateForm(this); },
         });
}

void FormattedData::Option6_Click(int index)
{
    Trap(this, "Option6_Click", {[index] {
             switch (index) {
             case 0: gDelimiter = QStringLiteral(" "); break;
             case 1: gDelimiter = vb::vbTab; break;
             case 2: gDelimiter = QStringLiteral(","); break;
             case 3: gDelimiter = QStringLiteral(";"); break;
             default: {
                 const std::optional<QString> answer = Dialogs::InputBox(
                     getmsg(QStringLiteral("Please speicfy the demiliter character by typing it"), 209),
                     getmsg(QStringLiteral("Serial Port Protocol"), 210));
                 // Exactly one character is taken: "|" is stored, while "||", an empty text or no
                 // answer brings the message and keeps the old delimiter. A typed "," is stored
                 // just as the Comma button stores it, so the next opening selects Comma.
                 if (answer && answer->size() == 1)
                     gDelimiter = *answer;
                 else
                     Dialogs::MsgBox(getmsg(QStringLiteral("Delimiter is not valid"), 211), Dialogs::vbOKOnly);
             }
             }
         }});
}

void FormattedData::Option7_Click(int index)
{
    Trap(this, "Option7_Click", {[index] { gTerminator = Terminator(index); }});
}

// Both choices are already in their globals, so only gFormattedLineLength is reset before the
// dialog closes as accepted.
void FormattedData::Command1_Click()
{
    Trap(this, "Command1_Click",
         {
             [] { gFormattedLineLength = 0; },
             [this] { done(QDialog::Accepted); },
         });
}

// Puts both settings back before closing. QDialog::reject is called by its qualified name because
// this class's own reject() leads back here and would recurse without end.
void FormattedData::Command2_Click()
{
    Trap(this, "Command2_Click",
         {
             [] {
                 gDelimiter = gSavedSettings[1].toString();
                 gTerminator = gSavedSettings[2].toString();
             },
             [this] { QDialog::reject(); },
         });
}

// Esc and the Cancel button both end here.
void FormattedData::reject()
{
    Command2_Click();
}
