// The Tools menu of the main window: the additional (formula) parameters, the serial calibration,
// the reset of a polled parameter's value, the board settings table behind the access word, and
// the openers of the windows of the external data and the well survey, with the live survey's
// timed reload of its table.

#include "mainform.h"
#include "windowcommands.h"

#include "acquisition/livesurvey.h"
#include "datafile/dbase.h"
#include "drivers/tervosettings.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "settings/computedparameters.h"
#include "settings/eqeditor.h"
#include "settings/formulaparameters.h"
#include "settings/graphgrouping.h"
#include "settings/listinputbox.h"
#include "settings/parameters.h"
#include "settings/password.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

namespace {

// The hourglass for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

void MainForm::installToolsMenu()
{
    connect(menu(QStringLiteral("mnuTools")), &QMenu::aboutToShow, this, [this] { mnuTools_Click(); });
    // A greyed entry says in its tool tip why it is off.
    menu(QStringLiteral("mnuTools"))->setToolTipsVisible(true);
    // The live survey's reload of its table; switched on by its dialog and never off.
    connect(Timer6, &VbTimer::Timer, this, [] { CTCALC::LoadSurveyAndCalculate(); });
    const std::pair<const char *, void (MainForm::*)()> commands[] = {
        {"mnuToolsDefine", &MainForm::mnuToolsDefine_Click},
        {"mnuToolsRemove", &MainForm::mnuToolsRemove_Click},
        {"mnuToolsInclude", &MainForm::mnuToolsInclude_Click},
        {"mnuImprtLiveData", &MainForm::mnuImprtLiveData_Click},
        {"mnuToolsCalibrate", &MainForm::mnuToolsCalibrate_Click},
        {"mnuToolsReset", &MainForm::mnuToolsReset_Click},
        {"mnuToolsTervoHardware", &MainForm::mnuToolsTervoHardware_Click},
        {"mnuToolsLiveSurvey", &MainForm::mnuToolsLiveSurvey_Click},
        {"mnuToolsSurvey", &MainForm::mnuToolsSurvey_Click},
        {"mnuTools3DWell", &MainForm::mnuTools3DWell_Click},
        {"mnuToolsWellProfileTable", &MainForm::mnuToolsWellProfileTable_Click},
    };
    for (const auto &[entry, handler] : commands)
        setCommand(QString::fromLatin1(entry), [this, h = handler] { (this->*h)(); });
    // The windows these open belong to other parts of the program.
    setCommandNeeds(QStringLiteral("mnuImprtLiveData"), {WindowCommand::ImportLiveData});
    setCommandNeeds(QStringLiteral("mnuToolsCalibrate"), {WindowCommand::CalibrateForm});
    setCommandNeeds(QStringLiteral("mnuToolsLiveSurvey"), {WindowCommand::ImportSurvey});
    setCommandNeeds(QStringLiteral("mnuToolsSurvey"), {WindowCommand::SurveyEditor});
    setCommandNeeds(QStringLiteral("mnuTools3DWell"), {WindowCommand::Well3D});
    setCommandNeeds(QStringLiteral("mnuToolsWellProfileTable"), {WindowCommand::WellProfileReport});
}

void MainForm::mnuTools_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuTools_Click"), {
        [&] {
            setOn(QStringLiteral("mnuToolsRemove"), gNumberOfFormulae > 0);
            setOn(QStringLiteral("mnuToolsInclude"), gNumberOfFormulae > 0);
        },
        [&] {
            if (gProtocol != ProtocolName::SentWhenRequested)
                setOn(QStringLiteral("mnuToolsReset"), false);
        },
        [&] { sayWhyCalibrationIsOff(); },
        // Once a recording file has been chosen or a file opened for playback, the live survey
        // has rows to read; nothing switches it off again.
        [&] {
            if (!gRecordFile.isEmpty() || !gDataFileName.isEmpty())
                setOn(QStringLiteral("mnuToolsLiveSurvey"), true);
        },
    });
}

void MainForm::mnuToolsDefine_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsDefine_Click"), {
        [&] {
            EqEditor editor(this);
            Dialogs::ShowModal(editor);
        },
        [&] { mnuToolsInclude_Click(); },
    });
}

void MainForm::mnuToolsInclude_Click()
{
    ErrorTrap::RunTitled(getmsg(QStringLiteral("Include additional ... error"), 470), {
        [&] {
            if (gNumberOfFormulae <= 0)
                return;
            // Closing it regroups and rebuilds the graph windows.
            ComputedParameters choice(this);
            Dialogs::ShowModal(choice);
        },
        [&] {
            // A slot with curves but no window gets one; the index is slot and display entry alike.
            for (int i = 1; i <= gDisplayParameterCount; ++i)
                if (gGraphFormLoaded[i] == 0 && gNumberOfCurves[i] > 0 && gDisplayParameters[i].GraphVisible)
                    GraphWindows::CreateWindow(i);
        },
    });
}

void MainForm::mnuToolsRemove_Click()
{
    int index = -1;
    QString name;
    askList(
        [](ListInputBox &box) {
            box.setWindowTitle(getmsg(QStringLiteral("Remove Additional Parameter"), 478));
            box.Label1->setText(getmsg(QStringLiteral("Select Additional Parameter to Remove"), 479));
            for (int k = 1; k <= gNumberOfFormulae; ++k)
                box.List1->addItem(gFormulaParameters[k].name);
        },
        index, name);
    if (index < 0)
        return;
    bool removed = false;
    ErrorTrap::RunTitled(getmsg(QStringLiteral("Remove additional ... error"), 480), {
        // The windows go first: closing, each writes its curves' records back while the
        // display entries still stand where its curves point.
        [] {
            for (int s = 1; s <= kMaxGraphSlots; ++s)
                if (gGraphFormLoaded[s] != 0)
                    GraphWindows::UnloadWindow(s);
        },
        [&] {
            Formula::RemoveFormulaParameter(index + 1);
            removed = true;
        },
        // No curve may go on pointing at an entry that moved.
        [&] {
            if (removed)
                General::GroupGraphParameters(gDisplayParameterCount);
        },
        [&] {
            if (removed)
                General::RebuildGraphForms();
        },
    });
}

void MainForm::mnuImprtLiveData_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuImprtLiveData_Click"), [&] { runCommand(WindowCommand::ImportLiveData); });
}

void MainForm::mnuToolsCalibrate_Click()
{
    // The calibration dialog may talk on the port itself: an open port is closed for it and opened
    // again afterwards, while nothing is acquired. A port that was not open stays closed: the input
    // may not use it at all (a WITS or Modbus link over TCP, a web page).
    bool closed = false;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsCalibrate_Click"), {
        [&] {
            if (MSComm1->PortOpen()) {
                MSComm1->setPortOpen(false);
                closed = true;
            }
        },
        [&] { runCommand(WindowCommand::CalibrateForm); },
        [&] {
            if (!closed || !MainWindowState::Is(MainWindowState::ReadyToAcquire) || MSComm1->PortOpen())
                return;
            // A link that reads the line holds it again already; one line can't be opened twice.
            if (TDataCom1->isOpen())
                return;
            MSComm1->setPortOpen(true);
        },
    });
}

void MainForm::sayWhyCalibrationIsOff()
{
    using namespace MainWindowState;
    QAction *entry = menuEntry(QStringLiteral("mnuToolsCalibrate"));
    if (!entry)
        return;
    QString why;
    if (Is(ReadyToAcquire))
        why = gProtocol == ProtocolName::Intermittent && SerialRoad1->isOpen()
                  ? getmsg(QStringLiteral("Not while data are acquired: stop the acquisition first. The calibration reads the input "
                                          "itself."),
                           32652)
                  : QString();
    else if (Is(AcquiringData) || Is(AcquiringPaused))
        why = getmsg(QStringLiteral("Not while data are acquired: stop the acquisition first. The calibration reads the input itself."),
                     32652);
    else if (Is(ReadyToPlayback) || Is(PlayingBack) || Is(PlayingBackPaused))
        why = getmsg(QStringLiteral("Not during playback: stop it, then connect to the input (Data Acquisition, Connect to Hardware)."), 32653);
    else
        why = getmsg(QStringLiteral("Connect to the input first (Data Acquisition, Connect to Hardware): the calibration reads the input while "
                                    "it is connected and no data are acquired."),
                     32651);
    // Intermittent lines come on the port from Start to Stop while the state stays ready.
    if (Is(ReadyToAcquire) && !why.isEmpty())
        setOn(entry, false);
    entry->setToolTip(why.isEmpty() ? getmsg(QStringLiteral("Find a measured parameter's gain and offset from two reference "
                                                            "readings of the input in use."),
                                             32650)
                                    : why);
}

void MainForm::mnuToolsReset_Click()
{
    if (gProtocol != ProtocolName::SentWhenRequested)
        return;
    int index = -1;
    QString name;
    askList(
        [](ListInputBox &box) {
            box.setWindowTitle(getmsg(QStringLiteral("Reset Parameter Value"), 481));
            box.Label1->setText(getmsg(QStringLiteral("Select Parameter"), 482));
            for (int i = 1; i <= gNumberOfParameters; ++i)
                box.List1->addItem(gParameters[i].name);
        },
        index, name);
    if (index < 0)
        return;
    const int i = index + 1;
    const QString answer =
        Dialogs::InputBox(getmsg(QStringLiteral("Enter the new value"), 483), getmsg(QStringLiteral("Resetting parameter value"), 484))
            .value_or(QString());
    if (answer.isEmpty())
        return;
    QString command;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsReset_Click"), {
        [&] {
            const QString reset = gParameters[i].ResetCommand;
            // The value goes in before the command's last character, its terminator.
            if (reset.isEmpty())
                vb::Raise(vb::ErrInvalidCall, getmsg(QStringLiteral("The parameter has no reset command."), 21100));
            command = reset.left(reset.size() - 1) + vb::CStr(vb::Val(answer)) + reset.right(1);
        },
        [&] {
            if (command.isEmpty())
                return;
            // While the device is polled its serial road holds the port and sends the command
            // between a reply and the next request.
            if (SerialRoad1->isOpen())
                SerialRoad1->Output(command);
            else
                MSComm1->Output(command);
        },
    });
}

void MainForm::mnuToolsTervoHardware_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsTervoHardware_Click"), {[&] {
        if (!Password::AskAccessWord(this))
            return;
        // The port is the board's until the table's OK or Cancel resumes the link.
        TDataCom1->Close();
        setLinkPictures(false);
        Timer2->setEnabled(false);
        {
            BusyCursor busy;
            MatchParameters();
        }
        TervoSettings table(this);
        Dialogs::ShowModal(table);
    }});
}

void MainForm::mnuToolsLiveSurvey_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsLiveSurvey_Click"), [&] { runCommand(WindowCommand::ImportSurvey); });
}

void MainForm::mnuToolsSurvey_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsSurvey_Click"), [&] { runCommand(WindowCommand::SurveyEditor); });
}

void MainForm::mnuTools3DWell_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuTools3DWell_Click"), [&] { runCommand(WindowCommand::Well3D); });
}

void MainForm::mnuToolsWellProfileTable_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuToolsWellProfileTable_Click"),
                   [&] { runCommand(WindowCommand::WellProfileReport); });
}
