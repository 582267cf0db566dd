// Connecting, starting, pausing and stopping acquisition and playback from the main window.

#include "acquisition/alarms.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "folderformfixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/mscomm.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// What the graph windows were asked to do.
struct GraphCalls {
    // Slot numbers in the order of the calls, so a test can compare the sequence and notice a slot
    // opened or closed twice.
    QList<int> created, unloaded;
};

} // namespace

// Drives a real main window through its toolbar while the graph windows are replaced by hooks. A
// test calls load() first, which builds the form and a fixed set of parameters, and then run() for
// each command. The outcome is read from the globals, the form's controls, the boxes held by
// `dialogs` and the slots noted in `calls`.
class AcquireTest : public FolderFormTest {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        // Windows that only mark their slot, as the real ones do when they load and unload.
        GraphWindows::Hooks h;
        // Both hooks write the same slot table the program reads, with -1 for loaded and 0 for not
        // loaded. They capture this fixture, so they may only run while it lives.
        h.createWindow = [this](int slot) {
            calls.created << slot;
            gGraphFormLoaded[slot] = -1;
        };
        h.unloadWindow = [this](int slot) {
            calls.unloaded << slot;
            gGraphFormLoaded[slot] = 0;
        };
        GraphWindows::Install(std::move(h));
    }
    void load(const QString &protocol)
    {
        // Protocol and port are saved before the form is built, so that they are in place when it
        // loads. Port 1 is also the number the intermittent cases map their pty pair to.
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol);
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        dbase::Install(dbase::DialogHooks());
        // Three device parameters on graph slots 1, 1 and 2, and one formula on slot 3.
        gNumberOfParameters = 3;
        // Filled in after MDIForm_Load, so that loading cannot overwrite these values. Each entry
        // is first reset to a default definition, which keeps a repeated load() free of what an
        // earlier one left.
        for (int i = 1; i <= 3; ++i) {
            gParameters[i] = ParameterDefinition();
            gParameters[i].name = QStringLiteral("P%1").arg(i);
            gParameters[i].max = 100;
            gParameters[i].GraphVisible = true;
            // i = 1 and 2 give slot 1 and i = 3 gives slot 2. With the formula on slot 3, four
            // displayed values share three windows.
            gParameters[i].FormIndex = std::int16_t(i == 3 ? 2 : 1);
        }
        gNumberOfFormulae = 1;
        // Bounds 0 to 1: the formula stands at index 1, as the parameters are counted from 1 too.
        gFormulaParameters.ReDim(0, 1);
        gFormulaParameters[1].name = QStringLiteral("F1");
        gFormulaParameters[1].GraphVisible = true;
        gFormulaParameters[1].FormIndex = 3;
        // The rate is an interval in days: 1/86400 of a day is one second.
        gSamplingRate = 1.0 / 86400.0;
    }
    // Runs a command by the name a test table uses.
    void run(const QString &command)
    {
        // "Start" presses the button keyed "Pause", which starts, pauses or resumes depending on
        // the current state. That is why a table row can repeat "Start" to move between acquiring
        // and paused.
        if (command == QLatin1String("Connect"))
            form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
        else if (command == QLatin1String("Start"))
            form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
        else if (command == QLatin1String("Stop"))
            form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
        else
            FAIL() << command.toStdString();
    }
    QAction *entry(const char *name) const { return form->menuEntry(QString::fromLatin1(name)); }
    QAction *button(const char *key) const { return form->button(QString::fromLatin1(key)); }
    // The boxes shown that were not expected: every one is a failure.
    void expectNoBox()
    {
        // ADD_FAILURE does not end the test, so each unexpected box is reported. The list is only
        // read, not emptied: boxes a test brought up on purpose must be cleared before this check.
        for (const auto &shown : dialogs->shown())
            ADD_FAILURE() << shown.kind.toStdString() << ": " << shown.title.toStdString() << ": " << shown.prompt.toStdString();
    }

    // Grows over the whole test; a test that wants to count from a certain point assigns an empty
    // value first.
    GraphCalls calls;
};

TEST_F(AcquireTest, CommandsMoveThroughTheStates)
{
    struct Case {
        const char *protocol;
        QStringList commands;
        // Points at one of the MainWindowState constants. The checks below compare the address, so
        // a copy of a state would not match.
        const State *state;
        const char *caption; // of the Start entry and the tool tip of "Pause"
        int picture;         // of "Pause"
        bool polling;        // Timer1
    };
    // Each row is a whole run from a new form, and only the state after its last command is
    // checked. Longer sequences therefore have their shorter beginnings as rows of their own, so a
    // wrong step shows up where it happens.
    const std::vector<Case> cases = {
        {"sent", {"Connect"}, &ReadyToAcquire, "&Start", 9, false},
        {"sent", {"Connect", "Start"}, &AcquiringData, "P&ause", 7, true},
        {"sent", {"Connect", "Start", "Start"}, &AcquiringPaused, "&Resume", 9, false},
        {"sent", {"Connect", "Start", "Start", "Start"}, &AcquiringData, "P&ause", 7, true},
        {"sent", {"Connect", "Start", "Stop"}, &Ready, "&Start", 9, false},
        {"sent", {"Connect", "Start", "Start", "Stop"}, &Ready, "&Start", 9, false},
        {"sent", {"Connect", "Stop"}, &Ready, "&Start", 9, false},
        // Lines that come when the device has them: the port's receive event takes them, the
        // state stays and the start can be given again.
        {"inter", {"Connect", "Start"}, &ReadyToAcquire, "P&ause", 7, false},
        {"inter", {"Connect", "Start", "Start"}, &ReadyToAcquire, "P&ause", 7, false},
        {"inter", {"Connect", "Start", "Stop"}, &Ready, "&Start", 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.protocol), c.commands.join(QLatin1Char(' '))).toStdString());
        const bool intermittent = QLatin1String(c.protocol) == QLatin1String("inter");
        // Declared inside the loop so that each row has its own pair. The form is destroyed at the
        // end of the body, before this pair goes out of scope, so the port's user goes first.
        PtyPair pty;
        if (intermittent) {
            ASSERT_TRUE(pty.start());
            // Must come before Connect, which opens the port that load() saved as number 1.
            pty.mapPort(1);
        }
        load(intermittent ? ProtocolName::Intermittent : ProtocolName::SentWhenRequested);
        for (const QString &command : c.commands)
            run(command);
        EXPECT_EQ(gCurrentStatus, Text(*c.state));
        EXPECT_EQ(entry("mnuAcquireStart")->text(), QString::fromLatin1(c.caption));
        // The entry has an accelerator of its own (Sto&p has the P); the tip is the plain text.
        if (c.state != &ReadyToAcquire || intermittent) {
            // Left out only for the row that requests data and has just connected. Elsewhere the
            // tip is the caption without its ampersand: "P&ause" becomes "Pause".
            EXPECT_EQ(button("Pause")->toolTip(), QString::fromLatin1(c.caption).remove(QLatin1Char('&')));
        }
        EXPECT_EQ(form->buttonPicture(QStringLiteral("Pause")), c.picture);
        EXPECT_EQ(form->Timer1->Enabled(), c.polling);
        // Of the states in the table only Ready has nothing to start or stop; a paused run keeps
        // both entries enabled and the Stop button visible.
        const bool stopped = c.state == &Ready;
        EXPECT_EQ(entry("mnuAcquireStart")->isEnabled(), !stopped);
        EXPECT_EQ(entry("mnuAcquireStop")->isEnabled(), !stopped);
        EXPECT_EQ(button("Stop")->isVisible(), !stopped);
        // Follows the last command and not the state: it is expected true after a "Start" that
        // paused, and false after Connect or Stop.
        EXPECT_EQ(form->ply, c.commands.last() == QLatin1String("Start"));
        if (intermittent) {
            EXPECT_EQ(form->SerialRoad1->isOpen(), !stopped);
            if (!stopped) {
                // load() saves no handshaking, so this value is not one the test has set.
                EXPECT_EQ(form->SerialRoad1->settings().handshaking, int(MSComm::comXOnXoff));
            }
        }
        // Checked before any box is allowed below, so that a box raised by the commands cannot
        // pass as one raised by closing.
        expectNoBox();
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        // Destroyed here because load() builds the new form before its assignment drops the old
        // one; two main windows would otherwise exist at once in the next row.
        form.reset();
        // Boxes shown while closing are dropped, or the next row's expectNoBox() would report
        // them.
        dialogs->clear();
    }
}

TEST_F(AcquireTest, ConnectFillsTheDisplayTableAndIsRefusedOutsideReady)
{
    load(ProtocolName::SentWhenRequested);
    // Leftovers of an earlier run, set on purpose: the checks after Connect can then only pass if
    // Connect itself resets them.
    gRecordFile = QStringLiteral("/data/old.mdb");
    gTimedOut = true;
    form->SaveData = true;
    run(QStringLiteral("Connect"));
    expectNoBox();
    // Three device parameters and one formula. The formulas follow the parameters, so F1 lands at
    // index 3 + 1 = 4.
    EXPECT_EQ(gDisplayParameterCount, 4);
    EXPECT_EQ(gDisplayParameters[3].name, QStringLiteral("P3"));
    EXPECT_EQ(gDisplayParameters[4].name, QStringLiteral("F1"));
    EXPECT_TRUE(gRecordFile.isEmpty()) << "a recording name is chosen again for each connection";
    EXPECT_FALSE(gTimedOut);
    EXPECT_TRUE(gLiveMode);
    EXPECT_FALSE(form->SaveData);
    EXPECT_EQ(gSampleDays, gSamplingRate);
    // P1 and P2 share slot 1, which is opened once.
    EXPECT_EQ(calls.created, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(button("Pause")->isVisible());
    EXPECT_TRUE(button("RecordToDB")->isVisible());
    EXPECT_EQ(form->buttonPicture(QStringLiteral("RecordToDB")), 12);

    // Connecting again while connected: refused with the state named, the windows stay.
    calls = {};
    // Queued before the command, because the box comes up and has to be answered while run() is
    // still executing.
    dialogs->answerMsgBox(Dialogs::vbOK);
    run(QStringLiteral("Connect"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt, getmsg(QStringLiteral("Unable to acquire data while "), 404) + Text(ReadyToAcquire));
    EXPECT_EQ(dialogs->shown()[0].title, getmsg(QStringLiteral("Acquire Data"), 405));
    EXPECT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    // The refusal has to come before the windows are touched, or the connected session would lose
    // its graphs.
    EXPECT_TRUE(calls.unloaded.isEmpty());
    EXPECT_TRUE(entry("mnuAcquireStart")->isEnabled());
}

TEST_F(AcquireTest, StartWithoutRecordingWritesTheCurrentFileRecordButMakesNoFile)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    run(QStringLiteral("Start"));
    expectNoBox();
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    // The start time is cut to the whole minute: 10:20:30 becomes 10:20:00, while the StartedAt
    // setting checked below keeps the seconds. The tolerance of 1e-9 day is below a tenth of a
    // millisecond.
    const double minute = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 0);
    EXPECT_NEAR(gFileStartTime, minute, 1e-9);
    EXPECT_EQ(gGraphStartTime, gFileStartTime);
    EXPECT_EQ(gRecordGraphStartTime, gFileStartTime);
    EXPECT_EQ(gSampleSeconds, 1.0);
    EXPECT_EQ(SettingsStore::GetSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("StartedAt")),
              QStringLiteral("05-Mar-2024 10:20:30"));
    // The other tests put their data files in this folder, so a file made by mistake is looked for
    // here.
    EXPECT_TRUE(QDir(config->path()).entryList({QStringLiteral("*.mdb")}, QDir::Files).isEmpty());
    EXPECT_FALSE(dbase::State().m_MainRecSet);
    EXPECT_TRUE(gDataFileName.isEmpty());
}

TEST_F(AcquireTest, RecordingStartCreatesThenResumeAppendsToTheSameFile)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    const QString path = QDir(config->path()).filePath(QStringLiteral("well.mdb"));
    // No name yet: message 499, then the Record command chooses one.
    form->SaveData = true;
    // Replaces the Record command, so no file dialog opens. The path is captured by value and
    // handed over through gRecordFile, where Start looks for it.
    form->setCommand(QStringLiteral("mnuFileRecord"), [path] { gRecordFile = path; });
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        // The cast to a reference throws if another dialog opens in this place, so the wrong
        // window cannot be answered unnoticed.
        dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    run(QStringLiteral("Start"));
    ASSERT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("File Name not Supplied"), 499)});
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(gDataFileName, path);
    ASSERT_TRUE(dbase::State().m_MainRecSet);
    EXPECT_TRUE(dbase::State().m_MainRecSet->isAppending());
    // Kept to compare after the resume. The clock moves on five minutes in between, so a start
    // time taken anew would differ even after the cut to the minute.
    const double started = gFileStartTime;

    // A pause keeps the log table; the resume keeps the start time and opens the table again.
    Clock::advanceMs(5 * 60 * 1000);
    run(QStringLiteral("Start"));
    EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
    EXPECT_TRUE(dbase::State().m_MainRecSet);
    run(QStringLiteral("Start"));
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_EQ(gFileStartTime, started);
    ASSERT_TRUE(dbase::State().m_MainRecSet);
    EXPECT_TRUE(dbase::State().m_MainRecSet->isAppending());
    dbase::AppendLogRow();
    // The two are the message about the missing name and the summary dialog of the new file;
    // pausing and resuming add none.
    EXPECT_EQ(dialogs->shown().size(), 2u);

    // Connected again, recording to that name once more opens the file and appends.
    run(QStringLiteral("Stop"));
    run(QStringLiteral("Connect"));
    EXPECT_FALSE(dbase::State().m_MainRecSet) << "Connect closes the log table";
    // Set after Connect, because Connect switches recording off and empties the recording name.
    form->SaveData = true;
    gRecordFile = path;
    run(QStringLiteral("Start"));
    EXPECT_EQ(dialogs->shown().size(), 2u) << "an existing file is opened, not created";
    dbase::AppendLogRow();
    // The log table is closed before the connection it belongs to is dropped; only then is the
    // file opened separately to count its rows.
    dbase::CloseLogTable();
    dbase::State().m_MainCon.reset();
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    // One row was added after the resume and one after the second Connect. Had the file been
    // created again, only the last would be left.
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(), 2);
}

TEST_F(AcquireTest, RecordingWithoutANameDoesNothingElse)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    // Set once for both passes. A refused Start must leave it on, or the second pass would start
    // without asking for a name.
    form->SaveData = true;
    // The user cancels the Record command's file dialog, or a Record command chooses no name:
    // the name stays empty.
    for (bool withCommand : {false, true}) {
        // The built-in command has to be tried first, since the second pass replaces it on the
        // same form.
        SCOPED_TRACE(withCommand);
        if (withCommand)
            form->setCommand(QStringLiteral("mnuFileRecord"), [] { gRecordFile.clear(); });
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        if (!withCommand)
            dialogs->answerSave(QString());
        run(QStringLiteral("Start"));
        EXPECT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("File Name not Supplied"), 499)});
        EXPECT_EQ(gCurrentStatus, Text(ReadyToAcquire));
        EXPECT_EQ(form->buttonPicture(QStringLiteral("Pause")), 9);
        EXPECT_FALSE(form->Timer1->Enabled());
        // The refusal comes before a start time is taken.
        EXPECT_EQ(gFileStartTime, 0.0);
    }
}

TEST_F(AcquireTest, AFileThatCannotBeMadeIsNotRecordedIntoAnother)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    // A file of the last recording is still open on the connection.
    const QString old = QDir(config->path()).filePath(QStringLiteral("old.mdb"));
    // Connect has put four entries in the display table; three leaves the formula out of the old
    // file.
    gDisplayParameterCount = 3;
    dialogs->answerModal([](QDialog &d) {
        dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    dbase::CreateDataFile(old);
    form->SaveData = true;
    // The folder does not exist, so the file cannot be created in it.
    gRecordFile = QDir(config->path()).filePath(QStringLiteral("no such folder/new.mdb"));
    // The creation fails; Retry goes on, and opening the log table then says there is no file.
    dialogs->answerModal([](QDialog &d) {
        dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    dialogs->answerMsgBox(Dialogs::vbRetry);
    dialogs->answerMsgBox(Dialogs::vbRetry);
    run(QStringLiteral("Start"));
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_TRUE(dialogs->messages()[1].contains(getmsg(QStringLiteral("The data file is not open, so no reading is recorded: "), 20900)));
    // shown() also counts the summary dialogs, the old file's being first, so its indexes run
    // ahead of those of messages().
    EXPECT_TRUE(dialogs->shown()[2].title.endsWith(QStringLiteral(" - mnuAcquireStart_Click")));
    EXPECT_FALSE(dbase::State().m_MainRecSet) << "no row may go into the old file";
    EXPECT_NE(gDataFileName, gRecordFile);
}

TEST_F(AcquireTest, StopLeavesNoGraphWindowAndNothingToStart)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    run(QStringLiteral("Start"));
    // Confirms that the windows were open, so the zeros found below are the work of Stop.
    ASSERT_EQ(gGraphFormLoaded[1], -1);
    ASSERT_EQ(gGraphFormLoaded[3], -1);
    run(QStringLiteral("Stop"));
    expectNoBox();
    EXPECT_EQ(calls.unloaded, (QList<int>{1, 2, 3}));
    // Goes through all the slots, including those no parameter uses.
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        EXPECT_EQ(gGraphFormLoaded[s], 0) << s;
    for (const char *key : {"Pause", "Stop", "RecordToDB"})
        EXPECT_FALSE(button(key)->isVisible()) << key;
    EXPECT_FALSE(entry("mnuAcquireStart")->isEnabled());
    EXPECT_FALSE(entry("mnuAcquireStop")->isEnabled());
    EXPECT_TRUE(gTimedOut) << "records still coming are dropped until the next Connect";
    EXPECT_TRUE(gStopPlayback);
    EXPECT_FALSE(form->SaveData);
    EXPECT_FALSE(form->Picture1->isVisible());
    EXPECT_EQ(button("Pause")->toolTip(), getmsg(QStringLiteral("Start"), 505));
}

TEST_F(AcquireTest, PlaybackStartsPausesAndResumes)
{
    load(ProtocolName::SentWhenRequested);
    const QString path = QDir(config->path()).filePath(QStringLiteral("played.mdb"));
    // No Connect happens in this test, so the display table is filled by hand before the file is
    // created from it.
    gDisplayParameterCount = 3;
    for (int i = 1; i <= 3; ++i)
        gDisplayParameters[i] = gParameters[i];
    dialogs->answerModal([](QDialog &d) {
        dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    dbase::CreateDataFile(path);
    dbase::State().m_MainCon->execute(QStringLiteral("INSERT INTO logData (Date, Time) VALUES ('2023-11-02', '23:59:41'), ('2023-11-03', '00:00:01')"));
    // The two rows lie 20 seconds apart across midnight, from 23:59:41 to 00:00:01, and the
    // interval is set to match.
    gDataIntervalDays = 20.0 / 86400.0;
    dbase::State().bAtPlayBack = true;
    form->ChangeCurrentStatus(Text(ReadyToPlayback));
    // Creating the file brought up its summary dialog, which expectNoBox() would otherwise report.
    dialogs->clear();

    run(QStringLiteral("Start"));
    expectNoBox();
    EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
    // Taken from the first row and not from the clock, again cut to the minute: 23:59:41 gives
    // 23:59:00.
    EXPECT_NEAR(gFileStartTime, vb::DateSerial(2023, 11, 2) + vb::TimeSerial(23, 59, 0), 1e-9);
    EXPECT_EQ(gGraphStartTime, gFileStartTime);
    // Playback steps at the file's interval of 20 seconds, not at the one-second rate load() has
    // set.
    EXPECT_EQ(gSampleDays, gDataIntervalDays);
    EXPECT_TRUE(form->Timer3->Enabled());
    ASSERT_TRUE(dbase::State().m_MainRecSet);
    EXPECT_EQ(dbase::State().m_MainRecSet->rows().value(QStringLiteral("Time")).toString(), QStringLiteral("23:59:41"))
        << "left on the first row";
    EXPECT_FALSE(button("RecordToDB")->isVisible()) << "nothing is recorded during a playback";

    run(QStringLiteral("Start"));
    EXPECT_EQ(gCurrentStatus, Text(PlayingBackPaused));
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_EQ(entry("mnuAcquireStart")->text(), QStringLiteral("&Resume"));
    run(QStringLiteral("Start"));
    EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
    EXPECT_TRUE(form->Timer3->Enabled());

    // Stop asks the playback tick to end it.
    run(QStringLiteral("Stop"));
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    EXPECT_TRUE(gStopPlayback);
    EXPECT_FALSE(dbase::State().bAtPlayBack);
    EXPECT_TRUE(form->Timer3->Enabled()) << "the next tick ends the playback";
}

TEST_F(AcquireTest, TheAlarmsButtonShowsTheParametersInAlarm)
{
    load(ProtocolName::SentWhenRequested);
    run(QStringLiteral("Connect"));
    // Indexes of the display table, counted from 1: 2 is the parameter P2, and 4 is the formula F1
    // after the three parameters.
    gAlarmOn[2] = true;
    gAlarmOn[4] = true;
    for (const char *how : {"button", "toolbar"}) {
        SCOPED_TRACE(how);
        QStringList names;
        // Runs while the dialog is open, which is the time to read its labels; the names are
        // copied out before it is closed.
        dialogs->answerModal([&](QDialog &d) {
            for (QLabel *l : dynamic_cast<Alarms &>(d).Label1)
                names << l->text();
            d.reject();
            return int(QDialog::Rejected);
        });
        // The string_view makes this a comparison of the text; two plain char pointers would be
        // compared by address.
        if (how == std::string_view("button"))
            form->Command1->click();
        else
            form->Toolbar1_ButtonClick(QStringLiteral("Alarms"));
        EXPECT_EQ(names, (QStringList{QStringLiteral("P2"), QStringLiteral("F1")}));
        // Fails if the queued answer was left over, that is, if the dialog did not open.
        EXPECT_TRUE(dialogs->allAnswered());
    }
}
