// The Edit Settings menu: the serial port, the OPC client, the parameters table, settings
// templates, clearing settings, the user options and the language. Each command opens its window
// and then brings the running program in line with what may have changed.

#include "mainform.h"

#include "drivers/hardwaresettings.h"
#include "settings/importlivedata.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "settings/clearsettings.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/listinputbox.h"
#include "settings/translation.h"
#include "settings/useroptions.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>

namespace {

// Windows of later parts of the program, reached by the commands their subsystems set.
const QString kShowParametersTable = QStringLiteral("ParametersTable.Show"); // modal
const QString kShowOpcClient = QStringLiteral("frmMainOPC.Show");            // not modal
const QString kUnloadExtGraphStep = QStringLiteral("frmExtGraphForm.Unload");
// Creates a new external-data graph window, holds it and loads it (not started).
const QString kLoadExtGraph = QStringLiteral("frmExtGraphForm.Load");

void fillTemplates(ListInputBox &box)
{
    for (int i = 1; i <= gNumberOfTemplates; ++i)
        box.List1->addItem(gTemplateNames[i]);
}

} // namespace

void MainForm::installSettingsWindows()
{
    // The two entries open once their windows exist.
    setCommand(QStringLiteral("mnuEditTable"), [this] { mnuEditTable_Click(); });
    setCommandNeeds(QStringLiteral("mnuEditTable"), {kShowParametersTable});
    setCommand(QStringLiteral("mnuEditOPCServer"), [this] { mnuEditOPCServer_Click(); });
    setCommandNeeds(QStringLiteral("mnuEditOPCServer"), {kShowOpcClient});
}

void MainForm::pauseReadingSource(bool resume)
{
    if (gUseDataCom) {
        if (resume) {
            TDataCom1->Open();
            setLinkPictures(true);
            Timer2->setEnabled(true);
        } else {
            TDataCom1->Close();
            setLinkPictures(false);
            Timer2->setEnabled(false);
        }
    } else if (gProtocol == ProtocolName::EzTrend) {
        Timer4->setEnabled(resume);
    } else if (gProtocol == ProtocolName::NuvoHmi) {
        Timer5->setEnabled(resume);
    }
}

void MainForm::mnuEditOPCServer_Click()
{
    const QString before = gProtocol;
    // The OPC client takes the input over as it opens: an acquisition from another source would
    // stop and its graphs close before the user has chosen anything, so the user is asked first.
    if (before != ProtocolName::OpcServer && acquisitionConnected() &&
        Dialogs::MsgBox(getmsg(QStringLiteral("Opening the OPC client makes the OPC server the input. The acquisition from the "
                                              "serial instrument (%1) will stop and its graph windows close. Stop the "
                                              "acquisition and take the OPC server?"),
                               24308)
                            .arg(ProtocolName::Shown(before)),
                        Dialogs::vbYesNo | Dialogs::vbQuestion | Dialogs::vbDefaultButton2) != Dialogs::vbYes)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditOPCServer_Click"), {
        [&] { runCommand(kShowOpcClient); },
        // The window has made the OPC server the input.
        [&] {
            if (gProtocol != before)
                leaveSource(before);
        },
    });
}

void MainForm::mnuEditTable_Click()
{
    if (!m_commands.contains(kShowParametersTable))
        return;
    // Played back, the table holds the played file's parameters: they are that file's, kept in
    // memory, and never become the live configuration.
    const bool live = !dataFile.bAtPlayBack;
    bool paused = false;
    // Left by Cancel, the table kept no edit: the graphs stay and nothing is stored.
    parametersTableCancelled = false;
    const auto kept = [this] { return !parametersTableCancelled; };
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditTable_Click"), {
        [&] {
            paused = true;
            pauseReadingSource(false);
        },
        [&] { runCommand(kShowParametersTable); },
        [&] {
            if (gLiveMode && kept())
                General::ShowAllGraphs(gDisplayParameterCount);
        },
        [&] {
            if (!kept() || !oExtImportData || !oExtImportData->Import())
                return;
            runCommand(kUnloadExtGraphStep);
            runCommand(kLoadExtGraph);
        },
        [&] {
            if (!live || !kept())
                return;
            for (int i = gParameters.LBound(); i <= gParameters.UBound(); ++i)
                gParameters[i] = ParameterDefinition();
            for (int i = 1; i <= gNumberOfParameters; ++i)
                gParameters[i] = gDisplayParameters[i];
        },
        [&] {
            if (live && kept())
                General::SaveSettings();
        },
        [&] {
            paused = false;
            pauseReadingSource(true);
        },
    });
    // Left by Cancel part-way: the source does not stay paused with nobody to resume it.
    if (paused)
        ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditTable_Click"), [&] { pauseReadingSource(true); });
}


void MainForm::mnuEditSerialPort_Click()
{
    const QString before = gProtocol;
    ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] {
            withLiveCount([&] {
                HardwareSettings dlg(this);
                Dialogs::ShowModal(dlg);
            });
        },
        // Another protocol in place of the OPC server: its link goes; the new one opens below.
        [&] {
            if (before == ProtocolName::OpcServer && gProtocol != before)
                leaveSource(before);
        },
        [] { General::SetHardwareProfile(); },
        [&] { showBoardEntries(); },
        [&] {
            withLiveCount(General::SaveParameterCount);
            SettingsStore::Flush();
        },
        [&] { TDataCom1->Close(); },
        [&] { setLinkPictures(false); },
        [&] { SetTDataCom(); },
    });
}

void MainForm::mnuEditSaveTemplate_Click()
{
    int index = -1;
    QString name;
    if (!askList(
            [](ListInputBox &box) {
                box.setWindowTitle(getmsg(QStringLiteral("Save Settings Template"), 442));
                box.Label1->setText(getmsg(QStringLiteral("Select or enter the template name"), 443));
                box.ShowNameBox(true);
                fillTemplates(box);
            },
            index, name))
        return;
    if (index < 0) {
        // A typed name that is already listed overwrites that template instead of listing it twice.
        for (int i = 1; i <= gNumberOfTemplates && index < 0; ++i)
            if (gTemplateNames[i] == name)
                index = i - 1;
    }
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditSaveTemplate_Click"), {
        [&] {
            if (index < 0) {
                gNumberOfTemplates = std::int16_t(gNumberOfTemplates + 1);
                gTemplateNames.ReDimPreserve(gNumberOfTemplates);
                gTemplateNames[gNumberOfTemplates] = name;
            } else {
                name = gTemplateNames[index + 1];
            }
        },
        [&] { General::SaveTemplate(name); },
        [] { General::SaveSettings(); },
    });
}

void MainForm::mnuEditLoadTemplate_Click()
{
    int index = -1;
    QString name;
    askList(
        [](ListInputBox &box) {
            box.setWindowTitle(getmsg(QStringLiteral("Load Settings Template"), 440));
            box.Label1->setText(getmsg(QStringLiteral("Select the template to load"), 441));
            fillTemplates(box);
        },
        index, name);
    if (index < 0)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditLoadTemplate_Click"), {
        [&] { withLiveCount([&] { General::LoadTemplate(gTemplateNames[index + 1]); }); },
        [] { General::SetHardwareProfile(); },
        [&] { showBoardEntries(); },
        // The loaded set-up is the program's own from now on. Stored whole at once, with its
        // parameter count (which the full save leaves), it outlasts a restart and is what a later
        // reload of the settings (clearing, deleting a template) reads back.
        [&] {
            withLiveCount(General::SaveParameterCount);
            General::SaveSettings();
        },
    });
    emit settingsReread();
}

void MainForm::mnuEditDeleteTemplate_Click()
{
    int index = -1;
    QString name;
    askList(
        [](ListInputBox &box) {
            box.setWindowTitle(getmsg(QStringLiteral("Delete Settings Template"), 438));
            box.Label1->setText(getmsg(QStringLiteral("Select the template to delete"), 439));
            fillTemplates(box);
        },
        index, name);
    if (index < 0)
        return;
    const int k = index + 1;
    // A deleted template cannot be brought back: the chosen name is asked about once.
    if (Dialogs::MsgBox(getmsg(QStringLiteral("Delete the settings template \"%1\"? It cannot be brought back."), 31501)
                            .arg(gTemplateNames[k]),
                        Dialogs::vbYesNo | Dialogs::vbQuestion | Dialogs::vbDefaultButton2,
                        getmsg(QStringLiteral("Delete Settings Template"), 438)) != Dialogs::vbYes)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditDeleteTemplate_Click"), {
        [&] { SettingsStore::DeleteApplication(General::TemplateApplication(gTemplateNames[k])); },
        [&] {
            for (int i = k; i < gNumberOfTemplates; ++i)
                gTemplateNames[i] = gTemplateNames[i + 1];
            gNumberOfTemplates = std::int16_t(gNumberOfTemplates - 1);
            gTemplateNames.ReDimPreserve(gNumberOfTemplates);
        },
        [] {
            SettingsStore::DeleteApplication(QStringLiteral("KORATemplates"));
            General::SaveTemplateList();
            SettingsStore::Flush();
        },
        [] { General::LoadSettings(); },
    });
    emit settingsReread();
}

void MainForm::mnuEditClear_Click()
{
    ClearSettings dlg(this);
    Dialogs::ShowModal(dlg);
    // O.K. reads the settings again; what follows them compares before it changes anything.
    emit settingsReread();
}

void MainForm::mnuEditUserOptions_Click()
{
    frmUserOptions dlg(this);
    Dialogs::ShowModal(dlg);
}

void MainForm::mnuEditLanguage_Click()
{
    int index = -1;
    QString name;
    askList(
        [](ListInputBox &box) {
            box.setWindowTitle(getmsg(QStringLiteral("Select language"), 20800));
            box.Label1->setText(getmsg(QStringLiteral("Select language"), 20801));
            // Each language by its own name, so a user lost in the other one still finds it.
            box.List1->addItem(QStringLiteral("English"));
            box.List1->addItem(getmsg(QStringLiteral("Russian"), 20802));
        },
        index, name);
    if (index < 0)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuEditLanguage_Click"), {
        [&] { gCurrentLanguage = index == 0 ? QStringLiteral("English") : QStringLiteral("Russian"); },
        [] {
            SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"), gCurrentLanguage);
            SettingsStore::Flush();
        },
        [] { Dialogs::MsgBox(getmsg(QStringLiteral("KORA MUST NOW END for this change to take effect"), 448), Dialogs::vbInformation); },
        [&] { mnuFileExit_Click(); },
    });
}

void MainForm::showBoardEntries()
{
    setShown(QStringLiteral("mnuToolsSep2"), gIsTervoHardware);
    setShown(QStringLiteral("mnuToolsTervoHardware"), gIsTervoHardware);
}

bool MainForm::askList(const std::function<void(ListInputBox &)> &prepare, int &index, QString &name)
{
    ListInputBox box(this);
    box.List1->clear();
    box.ShowNameBox(false);
    prepare(box);
    Dialogs::ShowModal(box);
    index = box.TheListIndex;
    name = box.strName;
    return index >= 0 || !name.isEmpty();
}

void MainForm::withLiveCount(const std::function<void()> &command)
{
    if (!mLiveCounts) {
        command();
        return;
    }
    const std::int16_t played = gNumberOfParameters;
    gNumberOfParameters = mLiveCounts->first;
    const auto back = [&] {
        mLiveCounts = std::make_pair(gNumberOfParameters, std::int16_t(gNumberOfParameters + gNumberOfFormulae));
        gNumberOfParameters = played;
    };
    try {
        command();
    } catch (...) {
        back();
        throw;
    }
    back();
}
