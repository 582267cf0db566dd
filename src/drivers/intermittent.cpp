/*
 * Lets the user pick the field delimiter and the record terminator, working directly on the shared
 * settings gDelimiter and gTerminator. Show builds the dialog, and Form_Load then fills empty
 * settings with defaults, selects the matching options and keeps a copy of both values. From there
 * each pick writes its setting at once, so O.K. has little left to store and Cancel writes the
 * copies back.
 */
#include "intermittent.h"
#include "dialogsupport.h"

#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {
const QString kIntermittentCaption = QStringLiteral("Intermittent Data Protocol");
// The order is that of the first four Option6 buttons; the fifth, "Other", has no entry and is
// handled apart.
const QString kDelimiters[] = {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral(","), QStringLiteral(";")};
} // namespace

Intermittent::Intermittent(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Intermittent"));
    Help::InstallF1(this, 1440);
    setWindowTitle(kIntermittentCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);

    // Laid out from the texts, so longer captions in another language are never cut off; the
    // designed size is the least it takes.
    auto *frame6 = new QGroupBox(QStringLiteral("Delimiter Character"), this);
    frame6->setObjectName(QStringLiteral("Frame1"));
    auto *grid6 = new QGridLayout(frame6);
    const char *names6[] = {"Space", "Tab", "Comma", "Semi Colon", "Other"};
    auto *group6 = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        Option6[i] = new QRadioButton(QString::fromLatin1(names6[i]), frame6);
        Option6[i]->setObjectName(QStringLiteral("Option6_%1").arg(i));
        grid6->addWidget(Option6[i], i / 3, i % 3);
        group6->addButton(Option6[i], i);
        // The clicked signal comes from the user's clicks and not from setChecked, which is why
        // selectOption6 calls the handler itself. Clicking "Other" again while it is selected asks
        // for the character again.
        connect(Option6[i], &QRadioButton::clicked, this, [this, i] { Option6_Click(i); });
    }
    auto *frame7 = new QGroupBox(QStringLiteral("Line Terminator Character"), this);
    frame7->setObjectName(QStringLiteral("Frame2"));
    auto *row7 = new QHBoxLayout(frame7);
    const char *names7[] = {"Carriage Return", "Line Feed"};
    auto *group7 = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        Option7[i] = new QRadioButton(QString::fromLatin1(names7[i]), frame7);
        Option7[i]->setObjectName(QStringLiteral("Option7_%1").arg(i));
        row7->addWidget(Option7[i]);
        group7->addButton(Option7[i], i);
        connect(Option7[i], &QRadioButton::clicked, this, [this, i] {
            Option7[i]->setChecked(true); // clicking the selected option keeps it selected
            Option7_Click(i);
        });
    }
    row7->addStretch();
    // Neither option is selected when the terminator is neither CR nor LF.
    group7->setExclusive(false);
    // With exclusivity off, this does the group's work: 1 - id is the other button of the two.
    // Clearing that one toggles it with on false, so the handler does not go round in circles.
    connect(group7, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            Option7[1 - id]->setChecked(false);
    });
    Label1 = new QLabel(QStringLiteral("Expected number of lines per transmission"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(QStringLiteral("1"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFixedWidth(56);
    auto *linesRow = new QHBoxLayout;
    linesRow->addWidget(Label1);
    linesRow->addWidget(Text1);
    QHBoxLayout *buttons = DialogSupport::OkCancelRow(this, Command1, Command2);
    buttons->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(frame6);
    lay->addWidget(frame7);
    lay->addLayout(linesRow);
    lay->addStretch();
    lay->addLayout(buttons);
    fitToTexts();
    connect(Command1, &QPushButton::clicked, this, &Intermittent::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Intermittent::Command2_Click);
}

int Intermittent::Show(QWidget *parent)
{
    Intermittent dlg(parent);
    // The constructor does not load the settings. Without this call the kept copies would be
    // empty, and Cancel would empty both settings.
    dlg.Form_Load();
    return Dialogs::ShowModal(dlg);
}

// An option that is already selected returns early, so its setting is not written again and
// "Other" does not prompt a second time.
void Intermittent::selectOption6(int index)
{
    if (Option6[index]->isChecked())
        return;
    Option6[index]->setChecked(true);
    Option6_Click(index);
}

void Intermittent::selectOption7(int index)
{
    if (Option7[index]->isChecked())
        return;
    Option7[index]->setChecked(true);
    Option7_Click(index);
}

// The steps depend on their order: defaults before the options that are chosen from them, and the
// translation last, because it can change the size needed.
void Intermittent::Form_Load()
{
    ErrorTrap::Run(kIntermittentCaption, QStringLiteral("Form_Load"), {
        [this] { WindowPlace::CentreOnScreen(this); },
        [] {
            if (gDelimiter.isEmpty())
                gDelimiter = QStringLiteral(" ");
        },
        [this] {
            // Index 4 stands unless a fixed delimiter matches: a comma gives 2, while a vertical
            // bar matches nothing and selects "Other", whose handler asks for the character before
            // the dialog is shown.
            int index = 4;
            for (int i = 0; i < 4; ++i)
                if (gDelimiter == kDelimiters[i])
                    index = i;
            selectOption6(index);
        },
        [] {
            if (gTerminator.isEmpty())
                gTerminator = QStringLiteral("\r");
        },
        [this] {
            // Another terminator, such as CR and LF together, selects neither button and stays in
            // the setting until the user picks one.
            if (gTerminator == QLatin1String("\r"))
                selectOption7(0);
            else if (gTerminator == QLatin1String("\n"))
                selectOption7(1);
        },
        [this] {
            // Taken after the defaults were filled in, so Cancel after an empty setting leaves a
            // space or a carriage return, not an empty string.
            m_openDelimiter = gDelimiter;
            m_openTerminator = gTerminator;
            // Nothing keeps a number of lines per transmission; records are framed by terminator.
            Text1->clear();
        },
        [this] {
            TranslateForm(this);
            fitToTexts();
        },
    });
}

void Intermittent::fitToTexts()
{
    // The layout is recalculated first so that its size hint reflects texts just changed by the
    // translation.
    layout()->activate();
    setFixedSize(layout()->sizeHint().expandedTo(QSize(Twips::ToPx(4440), Twips::ToPx(3270))));
}

void Intermittent::Option6_Click(int index)
{
    ErrorTrap::Run(kIntermittentCaption, QStringLiteral("Option6_Click"), [this, index] {
        if (index < 4) {
            gDelimiter = kDelimiters[index];
            return;
        }
        const std::optional<QString> answer = Dialogs::InputBox(
            getmsg(QStringLiteral("Please speicfy the demiliter character by typing it"), 209), getmsg(QStringLiteral("Serial Port Protocol"), 210), QString());
        // Just one character is accepted. A longer or empty text, or no answer, leaves gDelimiter
        // as it was.
        if (answer && answer->size() == 1)
            gDelimiter = *answer;
        else
            Dialogs::MsgBox(getmsg(QStringLiteral("Delimiter is not valid"), 211), Dialogs::vbOKOnly);
        Option6[4]->setChecked(true);
    });
}

void Intermittent::Option7_Click(int index)
{
    ErrorTrap::Run(kIntermittentCaption, QStringLiteral("Option7_Click"), [index] { gTerminator = index == 0 ? QStringLiteral("\r") : QStringLiteral("\n"); });
}

void Intermittent::Command1_Click()
{
    ErrorTrap::Run(kIntermittentCaption, QStringLiteral("Command1_Click"), [this] {
        // The picks are already in the settings, and the number in Text1 is not read.
        gFormattedLineLength = 0;
        accept();
    });
}

void Intermittent::Command2_Click()
{
    ErrorTrap::Run(kIntermittentCaption, QStringLiteral("Command2_Click"), [this] {
        gDelimiter = m_openDelimiter;
        gTerminator = m_openTerminator;
        // The base class is called by name because this class's reject() calls Command2_Click,
        // which would otherwise call itself without end.
        QDialog::reject();
    });
}
