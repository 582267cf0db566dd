// The Edit Settings commands: the parameters table around the reading source, the OPC client,
// templates through the list box, and the language.

#include "datafile/dbase.h"
#include "languagewindowfixture.h"
#include "settings/clearsettings.h"
#include "settings/graphslots.h"
#include "settings/importlivedata.h"
#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

using namespace testing_kora;
using namespace Dialogs;

namespace {

// Answers the next list box: choose entry `row` (or none) and/or type `name`, then OK.
void answerListBox(ScriptedDialogs &dialogs, int row, const QString &name = QString(), bool ok = true,
                   QStringList *shownEntries = nullptr)
{
    // The handler runs later, when a command opens the box, so it captures by value and holds its
    // own copy of the name. Only the pointer to shownEntries is shared: the caller's list must
    // still exist when the command runs.
    dialogs.answerModal([=](QDialog &d) {
        // The cast is to a reference, so another kind of dialog throws std::bad_cast instead of
        // being answered by mistake.
        auto &box = dynamic_cast<ListInputBox &>(d);
        // Read before anything is chosen or typed, so the list is what the user was offered.
        if (shownEntries)
            for (int i = 0; i < box.List1->count(); ++i)
                shownEntries->append(box.List1->item(i)->text());
        // Rows count from 0 while the template list counts from 1: row 1 is the template stored
        // under TheTemplateName2. With -1 the selection stays as the box opened with it.
        if (row >= 0)
            box.List1->setCurrentRow(row);
        // Set after the row, so a typed name stands even if choosing a row also fills the field.
        if (!name.isEmpty())
            box.txtName->setText(name);
        // The button handlers are called directly, and the result they leave in the box is passed
        // on as the result of the modal call.
        if (ok)
            box.Command1_Click();
        else
            box.Command2_Click();
        return box.result();
    });
}

} // namespace

// Gives each test a loaded main window. Answers to dialogs have to be queued before the command
// that opens them, since the command runs to its end within one call.
class EditCommandsTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Stored before the window is made, so that it loads with a known protocol. The tests that
        // need another one set gProtocol themselves.
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("sent when requested"));
        form = std::make_unique<MainForm>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on a
        // window that did not load.
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, the reverse of the order in SetUp.
        form.reset();
        KoraTest::TearDown();
    }
    void answerList(int row, const QString &name = QString(), bool ok = true, QStringList *shownEntries = nullptr)
    {
        answerListBox(*dialogs, row, name, ok, shownEntries);
    }
    QString listKey(int i)
    {
        return SettingsStore::GetSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"),
                                         QStringLiteral("TheTemplateName%1").arg(i), QStringLiteral("<none>"));
    }
    std::unique_ptr<MainForm> form;
};

// The steps build on one another: three templates are stored, two overwritten, one deleted, and
// the last load reads a value written by an earlier overwrite.
TEST_F(EditCommandsTest, SaveOverwriteAndDeleteTemplates)
{
    for (const char *n : {"Rig 1", "Rig 2", "Rig 3"}) {
        answerList(-1, QString::fromLatin1(n));
        form->mnuEditSaveTemplate_Click();
    }
    // Fatal, because the rows chosen further down make sense only with three entries in this
    // order.
    ASSERT_EQ(gNumberOfTemplates, 3);
    EXPECT_EQ(listKey(3), QStringLiteral("Rig 3"));

    // Typing a listed name overwrites that template; the list does not grow.
    gTimeOut = 11;
    answerList(-1, QStringLiteral("Rig 2"));
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);
    // Choosing an entry overwrites it too.
    gTimeOut = 12;
    // Row 0 is "Rig 1", which now holds a time-out of 12. The load at the end of the test expects
    // that number.
    answerList(0);
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);

    // OK with nothing chosen or typed, and Cancel, store nothing.
    answerList(-1);
    form->mnuEditSaveTemplate_Click();
    // Here an entry is chosen and then cancelled, so the choice alone must not count as an answer.
    answerList(1, QString(), false);
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);

    // Deleting asks first, naming the template; No keeps it.
    dialogs->clear();
    // The answers are queued in the order the command asks: first the list box, where row 1 is
    // "Rig 2", then the question.
    answerList(1);
    dialogs->answerMsgBox(vbNo);
    form->mnuEditDeleteTemplate_Click();
    ASSERT_EQ(dialogs->messages(), QStringList{QStringLiteral("Delete the settings template \"Rig 2\"? It cannot be brought back.")});
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Delete Settings Template"));
    // vbDefaultButton2 makes No the default button, so pressing Enter does not delete.
    EXPECT_EQ(dialogs->shown().back().buttons, vbYesNo | vbQuestion | vbDefaultButton2);
    EXPECT_EQ(gNumberOfTemplates, 3);
    // A template lives in two places, its entry in the list and a settings application of its own.
    // No must leave both.
    EXPECT_TRUE(SettingsStore::ApplicationExists(General::TemplateApplication(QStringLiteral("Rig 2"))));

    // Yes deletes the middle one: first and third stay, in order, no stale key.
    QStringList shown;
    answerList(1, QString(), true, &shown);
    dialogs->answerMsgBox(vbYes);
    form->mnuEditDeleteTemplate_Click();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Rig 1"), QStringLiteral("Rig 2"), QStringLiteral("Rig 3")}));
    // The list is closed up after the deletion: "Rig 3" moves from index 3 to index 2.
    ASSERT_EQ(gNumberOfTemplates, 2);
    EXPECT_EQ(gTemplateNames[1], QStringLiteral("Rig 1"));
    EXPECT_EQ(gTemplateNames[2], QStringLiteral("Rig 3"));
    // The checks above read globals. After the reset, the ones below look at what was stored.
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"), QStringLiteral("NumberOfTemplates")),
              QStringLiteral("2"));
    EXPECT_EQ(listKey(2), QStringLiteral("Rig 3"));
    // If the last key were left behind, "Rig 3" would be stored under both 2 and 3.
    EXPECT_EQ(listKey(3), QStringLiteral("<none>"));
    EXPECT_FALSE(SettingsStore::ApplicationExists(General::TemplateApplication(QStringLiteral("Rig 2"))));

    // Loading "Rig 1" brings back what it was saved with.
    gTimeOut = 1;
    // The time-out was just set to 1, so the 12 expected below can come only from the template.
    answerList(0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_EQ(gTimeOut, 12);
}

// A template carries the protocol, and the hardware profile follows from the protocol. Loading one
// must therefore bring the flag, the channel count and the menu entries along.
TEST_F(EditCommandsTest, LoadingABoardTemplateShowsTheBoardEntries)
{
    gProtocol = QStringLiteral("BRIXA version 5");
    answerList(-1, QStringLiteral("Board"));
    form->mnuEditSaveTemplate_Click();
    gProtocol = QStringLiteral("sent when requested");
    // Works the profile out again for the plain protocol, so the load starts from a window without
    // the board entries.
    General::SetHardwareProfile();
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());

    answerList(0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_EQ(gProtocol, QStringLiteral("BRIXA version 5"));
    // The test does not call SetHardwareProfile after the load, so the flag and the count of 22
    // have to come from the load command itself.
    EXPECT_TRUE(gIsTervoHardware);
    EXPECT_EQ(gChannelCount, 22);
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsSep2"))->isVisible());
}

TEST_F(EditCommandsTest, CancelledListsChangeNothing)
{
    answerList(-1, QStringLiteral("Only"));
    form->mnuEditSaveTemplate_Click();
    gTimeOut = 3;
    answerList(0, QString(), false);
    form->mnuEditLoadTemplate_Click();
    answerList(0, QString(), false);
    // No answer to the delete question is queued: a cancelled list should end the command before
    // it asks.
    form->mnuEditDeleteTemplate_Click();
    EXPECT_EQ(gTimeOut, 3);
    EXPECT_EQ(gNumberOfTemplates, 1);
}

// ---------------------------------------------------------------- a template after clearing

// A rig set up by earlier runs: three named parameters, each on a graph of its own, in the
// language of the test.
class TemplateRoundTripTest : public LanguageWindowTest<KoraTest> {
protected:
    // Texts are UTF-8 literals and must be read with fromUtf8; a Latin-1 conversion would garble
    // the Russian ones.
    struct Rig {
        const char *name, *units;
        double max;
    };
    // Counted from 0 while the parameter tables count from 1, hence kRig[i - 1]. All three names,
    // units and maxima differ, so swapped parameters show up, and one entry is Cyrillic in both
    // languages.
    static constexpr Rig kRig[] = {{"Hookload", "t", 250}, {"Давление", "атм", 400}, {"Depth", "m", 5000}};

    void beforeLoad() override
    {
        gNumberOfParameters = 3;
        for (int i = 1; i <= 3; ++i) {
            ParameterDefinition &p = gParameters[i];
            p.name = QString::fromUtf8(kRig[i - 1].name);
            p.units = QString::fromUtf8(kRig[i - 1].units);
            p.max = kRig[i - 1].max;
            p.format = QStringLiteral("#0.00");
            // One graph per parameter: indexes 1, 2 and 3 lead to the three graph windows expected
            // once connected.
            p.FormIndex = std::int16_t(i);
            p.GraphVisible = true;
            p.Gain = 1;
        }
        General::SaveSettings();
        // The count is written on its own, as in storeParameterCount below, because it is stored
        // by the commands that change it.
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters"),
                                   QStringLiteral("3"));
        SettingsStore::Flush();
    }
    // The rig's parameters are the device parameters, as stored or shown.
    void expectRig(const vb::VbArray<ParameterDefinition> &table, const char *where)
    {
        // The same checks run at four stages of the test, so a failure names its stage.
        SCOPED_TRACE(where);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(table[i].name, QString::fromUtf8(kRig[i - 1].name));
            EXPECT_EQ(table[i].units, QString::fromUtf8(kRig[i - 1].units));
            // Exact comparison is fine here: 250, 400 and 5000 have exact floating-point values.
            EXPECT_EQ(table[i].max, kRig[i - 1].max);
            EXPECT_EQ(table[i].FormIndex, i);
        }
    }
    // Ends the program with File, Exit and starts it again on what it stored.
    void restart()
    {
        // Queued before the exit command, which asks whether to end the program.
        dialogs->answerMsgBox(Dialogs::vbYes);
        form->mnuFileExit_Click();
        form.reset();
        dialogs->clear();
        // Both the globals and the settings store are reset. Values left in memory could otherwise
        // pass for stored ones, and the restart would prove nothing.
        ResetAllGlobals();
        SettingsStore::Reset();
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
};

// Saves the rig as a template, clears the parameters, loads the template and restarts. The
// parameters must survive in memory, in the store and in the display table.
TEST_P(TemplateRoundTripTest, ATemplateLoadedAfterClearingKeepsEveryParameterAfterARestart)
{
    // The Russian run uses a Cyrillic template name too, so names outside Latin-1 pass through the
    // template list and the stored settings.
    const QString name = language() == QLatin1String("Russian") ? QStringLiteral("Буровая 5") : QStringLiteral("Rig 5");
    expectRig(gParameters, "as started");
    answerListBox(*dialogs, -1, name);
    form->mnuEditSaveTemplate_Click();

    // Clear Program Settings with Parameters ticked: one default parameter is left.
    dialogs->answerModal([](QDialog &d) {
        auto &clear = dynamic_cast<ClearSettings &>(d);
        // Index 3 is the Parameters box, the one this test needs ticked.
        clear.Check1[3]->setChecked(true);
        clear.Command1_Click();
        return clear.result();
    });
    form->mnuEditClear_Click();
    // Fatal, because with the rig still in place the load below would have nothing to bring back.
    ASSERT_EQ(gNumberOfParameters, 1);

    answerListBox(*dialogs, 0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_EQ(gNumberOfParameters, 3);
    expectRig(gParameters, "loaded");

    restart();
    // restart() emptied the dialog record before loading, so any message here comes from the new
    // start.
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gNumberOfParameters, 3);
    expectRig(gParameters, "after the restart");

    // Connected, every parameter is read and drawn, each on its own graph.
    form->mnuAcquireConnect_Click();
    EXPECT_EQ(gDisplayParameterCount, 3);
    // This is a separate table from gParameters, so the check shows that connecting carried the
    // device parameters over intact.
    expectRig(gDisplayParameters, "connected");
    EXPECT_EQ(gGraphFormCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Languages, TemplateRoundTripTest, ::testing::Values("English", "Russian"));

TEST_F(EditCommandsTest, LanguageIsStoredAndTheProgramAsksToEnd)
{
    // Row 1 is Russian in the language list, as the stored value below confirms.
    answerList(1);
    dialogs->answerMsgBox(vbOK); // "KORA MUST NOW END ..."
    // No keeps the window open, so the test can go on to read the setting, which must be stored
    // although the exit was declined.
    dialogs->answerMsgBox(vbNo); // the exit question
    form->mnuEditLanguage_Click();
    EXPECT_EQ(gCurrentLanguage, QStringLiteral("Russian"));
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("Current_language")),
              QStringLiteral("Russian"));
    ASSERT_EQ(dialogs->messages().size(), 2);
    // Both texts are still English, because the new language takes effect at the next start.
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("KORA MUST NOW END for this change to take effect"));
    EXPECT_EQ(dialogs->messages()[1], QStringLiteral("Are you sure you want to exit KORA?"));
}

// ---------------------------------------------------------------- parameters table

namespace {
// The name under which the tests register what opening the parameters table does.
const QString kTable = QStringLiteral("ParametersTable.Show");

// Fills entries 1 to names.size() and leaves later ones alone. The count globals are not touched;
// callers set those themselves.
void setParameters(vb::VbArray<ParameterDefinition> &table, const QStringList &names)
{
    for (int i = 1; i <= names.size(); ++i) {
        // Starts from a fresh definition, so nothing set earlier in the test stays in the entry.
        table[i] = ParameterDefinition();
        table[i].name = names[i - 1];
        table[i].max = 100;
        table[i].GraphVisible = true;
        table[i].FormIndex = 1;
    }
}
} // namespace

TEST_F(EditCommandsTest, TableAndOpcEntriesWaitForTheirWindows)
{
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    QAction *table = form->menuEntry(QStringLiteral("mnuEditTable"));
    QAction *opc = form->menuEntry(QStringLiteral("mnuEditOPCServer"));
    // The state allows the command, yet the entry stays disabled until a window is registered for
    // it. The property holds the first condition, isEnabled() the outcome of both.
    EXPECT_TRUE(table->property("stateEnabled").toBool());
    EXPECT_FALSE(table->isEnabled());
    EXPECT_FALSE(opc->isEnabled());
    // Called directly (hardware detection does) with no table there: nothing is paused or stored.
    gProtocol = ProtocolName::EzTrend;
    // Timer4 reads the page for this protocol, so it is what the command would pause.
    form->Timer4->setEnabled(true);
    gNumberOfParameters = 1;
    setParameters(gDisplayParameters, {QStringLiteral("Edited")});
    form->mnuEditTable_Click();
    EXPECT_TRUE(form->Timer4->Enabled());
    // Had the command gone on without a table, "Edited" would have been copied from the display
    // table to the device parameters.
    EXPECT_NE(gParameters[1].name, QStringLiteral("Edited"));

    int tables = 0, clients = 0;
    form->setCommand(kTable, [&] { ++tables; });
    form->setCommand(QStringLiteral("frmMainOPC.Show"), [&] { ++clients; });
    // Registering the commands enables both entries at once. Checked first, since triggering a
    // disabled action does nothing.
    ASSERT_TRUE(table->isEnabled());
    ASSERT_TRUE(opc->isEnabled());
    table->trigger();
    // Opening the table asks no question; only the OPC client does.
    EXPECT_TRUE(dialogs->shown().empty());
    // The client would take the input from the connected acquisition: asked first.
    dialogs->answerMsgBox(Dialogs::vbYes);
    opc->trigger();
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(clients, 1);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("Opening the OPC client makes the OPC server the input.")));
}

// The parameter count is stored by the commands that change it (serial port, detection).
void storeParameterCount(int n)
{
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters"), QString::number(n));
}

// Two device parameters and one further displayed parameter, "F1". The edit must reach the device
// table and the store, while "F1" stays in the display table only.
TEST_F(EditCommandsTest, TableWhileLiveBecomesTheStoredConfiguration)
{
    gLiveMode = true;
    gNumberOfParameters = 2;
    storeParameterCount(2);
    gDisplayParameterCount = 3;
    // The third entry lies beyond the two device parameters. The command is expected to empty it
    // rather than keep it or fill it with "F1".
    setParameters(gParameters, {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("Stale")});
    setParameters(gDisplayParameters, {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("F1")});
    // Plays the user's edits while the table is open: one parameter is renamed and one is made
    // BLANK.
    form->setCommand(kTable, [] {
        gDisplayParameters[1].name = QStringLiteral("Depth");
        gDisplayParameters[2].name = QStringLiteral("BLANK");
    });
    form->mnuEditTable_Click();
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Depth"));
    EXPECT_TRUE(gParameters[3].name.isEmpty()) << "only the device parameters are copied";
    // Every parameter but the BLANK ones is drawn again.
    EXPECT_TRUE(gDisplayParameters[1].GraphVisible);
    // It was visible before the command, so the command itself must have hidden it.
    EXPECT_FALSE(gDisplayParameters[2].GraphVisible);
    EXPECT_TRUE(gDisplayParameters[3].GraphVisible);

    // Spoils the value in memory, so "Depth" can come back only from the store.
    gParameters[1].name = QStringLiteral("changed in memory");
    SettingsStore::Reset();
    General::LoadSettings();
    EXPECT_EQ(gNumberOfParameters, 2);
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Depth"));
}

// During a playback the display table belongs to the file, so an edit there must not reach the
// device parameters in memory or in the store.
TEST_F(EditCommandsTest, TableDuringPlaybackLeavesTheLiveConfiguration)
{
    gNumberOfParameters = 3;
    storeParameterCount(3);
    setParameters(gParameters, {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")});
    General::SaveSettings();
    // A file set up for playback: its two parameters are the display table's.
    gLiveMode = false;
    dbase::State().bAtPlayBack = true;
    // The counts now follow the file's two parameters, while the stored live count stays 3.
    gNumberOfParameters = gFileParameterCount = gDisplayParameterCount = 2;
    setParameters(gDisplayParameters, {QStringLiteral("Depth"), QStringLiteral("WOB")});
    // Hidden beforehand: the live path in the previous test would make this parameter visible
    // again.
    gDisplayParameters[2].GraphVisible = false;
    form->setCommand(kTable, [] { gDisplayParameters[1].name = QStringLiteral("Depth2"); });
    form->mnuEditTable_Click();
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(gDisplayParameters[1].name, QStringLiteral("Depth2")) << "the file's parameters keep the edit in memory";
    EXPECT_FALSE(gDisplayParameters[2].GraphVisible) << "no live regrouping during a playback";
    EXPECT_EQ(gParameters[1].name, QStringLiteral("P1"));
    // Entry 3 lies beyond the current count of 2. The live path empties such entries, so finding
    // "P3" shows that it was not taken.
    EXPECT_EQ(gParameters[3].name, QStringLiteral("P3"));

    SettingsStore::Reset();
    General::LoadSettings();
    EXPECT_EQ(gNumberOfParameters, 3);
    EXPECT_EQ(gParameters[1].name, QStringLiteral("P1"));
    EXPECT_EQ(gParameters[3].name, QStringLiteral("P3"));
}

// Each case takes a snapshot of the source before, during and after the command; the one taken
// during it comes from within the registered table command.
TEST_F(EditCommandsTest, TablePausesTheReadingSourceOfTheProtocol)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    gPortNumber = 1;
    // The rate is a fraction of a day: 1/86400 is one second.
    gSamplingRate = 1.0 / 86400.0;
    // The link (open, watchdog, pictures) and the two page timers.
    const auto source = [this] {
        return QStringLiteral("link %1 watchdog %2 pictures %3/%4 eZtrend %5 HMI %6")
            .arg(form->TDataCom1->isOpen())
            .arg(form->Timer2->Enabled())
            .arg(form->buttonPicture(QStringLiteral("connect")))
            .arg(form->buttonPicture(QStringLiteral("disconnect")))
            .arg(form->Timer4->Enabled())
            .arg(form->Timer5->Enabled());
    };
    struct Case {
        QString protocol;
        bool eZtrendTimer, hmiTimer; // left running before the command
        QString before, during;      // afterwards it is `before` again
    };
    // In the first case the open link is closed, its watchdog stops and the pictures change from
    // 16/15 to 17/18. In the next two only the timer of the protocol's own page goes from 1 to 0.
    const std::vector<Case> cases = {
        {ProtocolName::Formatted, false, false, "link 1 watchdog 1 pictures 16/15 eZtrend 0 HMI 0", "link 0 watchdog 0 pictures 17/18 eZtrend 0 HMI 0"},
        {ProtocolName::EzTrend, true, false, "link 0 watchdog 0 pictures 16/15 eZtrend 1 HMI 0", "link 0 watchdog 0 pictures 16/15 eZtrend 0 HMI 0"},
        {ProtocolName::NuvoHmi, false, true, "link 0 watchdog 0 pictures 16/15 eZtrend 0 HMI 1", "link 0 watchdog 0 pictures 16/15 eZtrend 0 HMI 0"},
        // Read neither through the link nor from a page: nothing is paused, not even a timer left on.
        {ProtocolName::OpcServer, true, true, "link 0 watchdog 0 pictures 16/15 eZtrend 1 HMI 1", "link 0 watchdog 0 pictures 16/15 eZtrend 1 HMI 1"},
        {ProtocolName::SentWhenRequested, false, true, "link 0 watchdog 0 pictures 16/15 eZtrend 0 HMI 1", "link 0 watchdog 0 pictures 16/15 eZtrend 0 HMI 1"},
    };
    QString seen;
    form->setCommand(kTable, [&] { seen = source(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol.toStdString());
        // The first case leaves the link open, so each round starts with it closed and the
        // pictures at 16/15.
        form->TDataCom1->Close();
        form->setLinkPictures(true);
        gProtocol = c.protocol;
        General::SetHardwareProfile();
        // Run after the protocol and its profile are set; it opens the link in the first case
        // only. The timers are set afterwards, so the case decides their state.
        form->SetTDataCom();
        form->Timer4->setEnabled(c.eZtrendTimer);
        form->Timer5->setEnabled(c.hmiTimer);
        // Fatal, because the comparison after the command means something only if the case started
        // as described.
        ASSERT_EQ(source(), c.before);
        form->mnuEditTable_Click();
        EXPECT_TRUE(dialogs->shown().empty());
        EXPECT_EQ(seen, c.during);
        EXPECT_EQ(source(), c.before);
    }
    // The window outlives pty, a local of this test, so the link is closed while the terminal
    // behind it still exists.
    form->TDataCom1->Close();
}

TEST_F(EditCommandsTest, ATableErrorStillResumesTheSource)
{
    // Everything the command can change is set up again in each round, since the Retry round
    // leaves "Edited" in the device table.
    for (int answer : {vbRetry, vbCancel}) {
        SCOPED_TRACE(answer);
        gProtocol = ProtocolName::EzTrend;
        form->Timer4->setEnabled(true);
        gLiveMode = true;
        gNumberOfParameters = 1;
        setParameters(gParameters, {QStringLiteral("P1")});
        setParameters(gDisplayParameters, {QStringLiteral("Edited")});
        // The table fails as it opens, after the command has paused the timer.
        form->setCommand(kTable, [] { vb::Raise(vb::ErrInvalidCall); });
        dialogs->clear();
        dialogs->answerMsgBox(answer);
        form->mnuEditTable_Click();
        // Exactly one box, for Retry too: the table is not opened a second time, as it would raise
        // the same error again.
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title, form->windowTitle() + QStringLiteral(" - mnuEditTable_Click"));
        EXPECT_TRUE(form->Timer4->Enabled()) << "the page reader is not left stopped";
        // Retry goes on with the next steps; Cancel leaves them.
        EXPECT_EQ(gParameters[1].name, answer == vbRetry ? QStringLiteral("Edited") : QStringLiteral("P1"));
    }
}

TEST_F(EditCommandsTest, TableLeavesExactlyOneExternalDataWindow)
{
    // windows models how many external data windows are open, loads how often one was loaded. Both
    // commands capture them by reference, so resetting them starts a new round.
    int windows = 0, loads = 0;
    // Unload brings the count to 0 and Load adds one. With the import on and one window open, the
    // count goes 1, 0, 1; a load without the unload would give 2.
    form->setCommand(QStringLiteral("frmExtGraphForm.Unload"), [&] { windows = 0; });
    form->setCommand(QStringLiteral("frmExtGraphForm.Load"), [&] {
        ++windows;
        ++loads;
    });
    form->setCommand(kTable, [] {});
    for (bool import : {false, true}) {
        for (int before : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("import %1, windows before %2").arg(import).arg(before).toStdString());
            form->oExtImportData->setImport(import);
            windows = before;
            loads = 0;
            form->mnuEditTable_Click();
            EXPECT_EQ(windows, import ? 1 : before);
            // Without the import nothing is loaded and the number of windows stays as it was, 0 or
            // 1.
            EXPECT_EQ(loads, import ? 1 : 0);
        }
    }
}
