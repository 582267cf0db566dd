// Choosing the recording file and the toolbar's recording switch, on real data files in a temp
// folder.

#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/fileexist.h"
#include "datafile/incparams.h"
#include "folderformfixture.h"
#include "mainwindow/mainform.h"
#include "mainwindow/recordfile.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/formtranslation.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace testing_kora;
using namespace MainWindowState;

// Runs the main form's Record command and its RecordToDB toolbar switch against real data files in
// the fixture's folder, then checks the globals, status panel, dialogs and stored rows that
// result. Dialog answers are queued before the command that raises the dialogs, and allAnswered()
// tells afterwards whether they were used. The chosen name travels in gRecordFile, while the file
// that takes the rows lives in dbase::State(), so tests that count rows drop that connection
// first. RecordingTest supplies the form, two parameters and the file makers; RecordSwitchTest
// adds an acquisition begun through the toolbar.
class RecordingTest : public FolderFormTest {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        GraphWindows::Hooks h;
        // The hooks only flip the loaded flag, -1 for loaded and 0 for not, so they build no graph
        // window. They are installed before the form is made and loaded.
        h.createWindow = [](int slot) { gGraphFormLoaded[slot] = -1; };
        h.unloadWindow = [](int slot) { gGraphFormLoaded[slot] = 0; };
        GraphWindows::Install(std::move(h));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::SentWhenRequested);
        form = std::make_unique<MainForm>();
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test goes on
        // with a form that failed to load.
        ASSERT_TRUE(form->MDIForm_Load());
        // Default hooks go in after the load, so these are in force when a test begins, whatever
        // the load itself installed.
        dbase::Install(dbase::DialogHooks());
        // Replaces showing the live summary with a count, so a test can tell that it was asked for
        // once or not at all.
        form->setCommand(QStringLiteral("frmRTSumRep.Show"), [this] { ++liveSummaryShown; });
        setParameters({QStringLiteral("P1"), QStringLiteral("P2")});
        // One second as a fraction of a day of 86400 seconds.
        gSamplingRate = 1.0 / 86400.0;
    }
    // The parameter arrays count from 1 and the list from 0: {"P1", "P2"} fills entries 1 and 2
    // from names[0] and names[1]. Each entry is reset first so nothing of an earlier definition
    // survives, and the display array gets the same definition, which makeDataFile relies on when
    // it restores. Entries above the new count keep their old content; only the two counts shut
    // them out.
    void setParameters(const QStringList &names)
    {
        gNumberOfParameters = std::int16_t(names.size());
        gDisplayParameterCount = gNumberOfParameters;
        for (int i = 1; i <= names.size(); ++i) {
            gParameters[i] = ParameterDefinition();
            gParameters[i].name = names[i - 1];
            gParameters[i].max = 100;
            gParameters[i].GraphVisible = true;
            gParameters[i].FormIndex = 1;
            gDisplayParameters[i] = gParameters[i];
        }
    }
    QString file(const QString &name) const { return QDir(config->path()).filePath(name); }
    // The summary parameters of a new file: closed as they are.
    void answerSummaryChoice()
    {
        // The cast is to a reference, so a different dialog appearing here throws std::bad_cast
        // instead of being answered by mistake.
        dialogs->answerModal([](QDialog &d) {
            dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
    }
    // A real data file with a column per parameter named; the current parameters are kept.
    void makeDataFile(const QString &path, const QStringList &names = {QStringLiteral("P1"), QStringLiteral("P2")})
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Only the display array is saved, because setParameters gives both arrays the same
        // definitions; gParameters is rebuilt from this copy below.
        const auto keptCount = gNumberOfParameters;
        vb::VbArray<ParameterDefinition> kept = gDisplayParameters;
        setParameters(names);
        // Queued before the file is made, since the choice of summary parameters comes up while
        // CreateDataFile runs.
        answerSummaryChoice();
        dbase::CreateDataFile(path);
        // Drops the connection to the new file, so the file is closed and a test does not start
        // with it as the current one.
        dbase::State().m_MainCon.reset();
        gDisplayParameters = kept;
        gNumberOfParameters = gDisplayParameterCount = keptCount;
        for (int i = 1; i <= keptCount; ++i)
            gParameters[i] = kept[i];
        // Forgets the dialogs shown while making the file, so expectNoBox() and shown() report
        // only what the test itself causes. The tests call this helper before they queue their own
        // answers.
        dialogs->clear();
    }
    void makePlainFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a data file");
    }
    // What the existing-file dialog showed, and the button pressed there (-1: closed without one).
    struct Shown {
        bool shown = false;
        QString numbered, chosen;
        bool appendEnabled = false;
    };
    void answerExisting(int button, Shown &seen)
    {
        // The dialog runs later, inside the command, so the caller's Shown must outlive that
        // command. If no dialog appears, its shown flag stays false, which is how a test proves
        // the absence.
        dialogs->answerModal([button, &seen](QDialog &d) {
            auto &f = dynamic_cast<dbase::frmFileExist &>(d);
            seen.shown = true;
            // Texts and button state are read before the click, which may close the dialog. Button
            // 0 takes the numbered new file and button 1 appends to the chosen one.
            seen.numbered = f.Label2[0]->text();
            seen.chosen = f.Label2[1]->text();
            seen.appendEnabled = f.Command1[1]->isEnabled();
            // Qt ignores click() on a disabled button, so asking for button 1 when appending is
            // not offered presses nothing.
            if (button >= 0)
                f.Command1[button]->click();
            else
                f.reject();
            return f.result();
        });
    }
    int rows(const QString &path)
    {
        // Counts through a read-only connection of its own, apart from the one that records.
        // Callers that have written rows reset m_MainCon before asking.
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        return con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt();
    }
    void expectNoBox()
    {
        // Reports every message box since the last clear() with its title and text. The failures
        // are not fatal, so the checks after it still run.
        for (const auto &shown : dialogs->shown())
            if (shown.kind == QLatin1String("msgbox"))
                ADD_FAILURE() << shown.title.toStdString() << ": " << shown.prompt.toStdString();
    }

    int liveSummaryShown = 0;
};

TEST_F(RecordingTest, AnExistingFileOffersTheNextFreeNumberOrAppending)
{
    struct Case {
        const char *name;
        QStringList dataFiles;  // made with the current parameters
        QStringList plainFiles; // any other file
        QString picked;
        int button;           // pressed in the existing-file dialog; -2 when no dialog shows
        QString numbered;     // offered as the new file
        QString chosen;       // offered for appending
        QString recordFile;   // gRecordFile afterwards
    };
    // Counting goes on from the pick's own number until a name is free: with well#3 and well#4
    // there, picking well#3.mdb offers well#5.mdb, and with well#3 alone it offers well#4.mdb
    // although #1 is free. A # or dot in a folder name is no part of this, so rig#7/well.mdb leads
    // to rig#7/well#1.mdb. A picked well.old.mdb is treated as well.mdb, which exists and so
    // brings up the dialog.
    const std::vector<Case> cases = {
        {"numbered after the files there", {"well.mdb", "well#1.mdb", "well#2.mdb"}, {}, "well.mdb", 0, "well#3.mdb", "well.mdb", "well#3.mdb"},
        {"append", {"well.mdb", "well#1.mdb", "well#2.mdb"}, {}, "well.mdb", 1, "well#3.mdb", "well.mdb", "well.mdb"},
        {"a numbered pick", {"well.mdb", "well#3.mdb", "well#4.mdb"}, {}, "well#3.mdb", 0, "well#5.mdb", "well#3.mdb", "well#5.mdb"},
        {"a gap is not filled below the pick", {"well#3.mdb"}, {}, "well#3.mdb", 1, "well#4.mdb", "well#3.mdb", "well#3.mdb"},
        {"dots in a folder", {"run.2024/well.mdb", "run.2024/well#1.mdb"}, {}, "run.2024/well.mdb", 0, "run.2024/well#2.mdb",
         "run.2024/well.mdb", "run.2024/well#2.mdb"},
        {"# in a folder", {"rig#7/well.mdb"}, {}, "rig#7/well.mdb", 0, "rig#7/well#1.mdb", "rig#7/well.mdb", "rig#7/well#1.mdb"},
        {"# and dots in a folder, numbered pick", {"rig#7.a/well#2.mdb"}, {}, "rig#7.a/well#2.mdb", 1, "rig#7.a/well#3.mdb",
         "rig#7.a/well#2.mdb", "rig#7.a/well#2.mdb"},
        {"a picked backup with a second dot", {"well.mdb"}, {"well.old.mdb"}, "well.old.mdb", 0, "well#1.mdb", "well.mdb", "well#1.mdb"},
        // The picked file is no data file: its numbered name is taken only when free.
        {"no data file beside it", {}, {"well.txt"}, "well.txt", -2, {}, {}, "well#1.mdb"},
        {"no data file, #1 taken", {"well#1.mdb"}, {"well.txt"}, "well.txt", -2, {}, {}, "well#2.mdb"},
        {"no data file, taken in a row", {"well#1.mdb", "well#2.mdb"}, {"well.txt"}, "well.txt", -2, {}, {}, "well#3.mdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, removed at the end of the pass, so files of one case
        // cannot take numbers in the next.
        QTemporaryDir dir(config->path() + QStringLiteral("/case-XXXXXX"));
        const auto at = [&](const QString &name) { return name.isEmpty() ? QString() : dir.filePath(name); };
        for (const QString &f : c.dataFiles)
            makeDataFile(at(f));
        for (const QString &f : c.plainFiles)
            makePlainFile(at(f));
        // Starts away from the expected values, so the counter of 0 and the SaveData of true
        // checked below must come from this command and not from the case before.
        gRecordFileCounter = 5;
        form->SaveData = false;
        Shown seen;
        dialogs->answerSave(at(c.picked));
        // With -2 no answer is queued, and seen.shown must then still be false after the command.
        if (c.button != -2)
            answerExisting(c.button, seen);
        form->mnuFileRecord_Click();
        expectNoBox();
        EXPECT_TRUE(dialogs->allAnswered());
        EXPECT_EQ(seen.shown, c.button != -2);
        if (seen.shown) {
            EXPECT_EQ(seen.numbered.toStdString(), at(c.numbered).toStdString());
            EXPECT_EQ(seen.chosen.toStdString(), at(c.chosen).toStdString());
            EXPECT_TRUE(seen.appendEnabled);
        }
        EXPECT_EQ(gRecordFile.toStdString(), at(c.recordFile).toStdString());
        EXPECT_EQ(gRecordFileCounter, 0);
        EXPECT_TRUE(form->SaveData);
        EXPECT_EQ(form->panel(2)->text().toStdString(), (getmsg(QStringLiteral("Current File: "), 386) + at(c.recordFile)).toStdString());
        // The remembered folder is that of the picked file: for run.2024/well.mdb it is the
        // run.2024 subfolder, not the case's folder above it.
        EXPECT_EQ(gLastDir.toStdString(), QFileInfo(at(c.picked)).absolutePath().toStdString());
        dialogs->clear();
    }
}

TEST_F(RecordingTest, AFileOfOtherParametersCanOnlyBeFollowedByANewOne)
{
    const QString well = file(QStringLiteral("well.mdb"));
    // Columns Depth and WOB do not match the current P1 and P2, so the append button is disabled
    // and the label for the chosen file carries a message around its path instead of the bare
    // path.
    makeDataFile(well, {QStringLiteral("Depth"), QStringLiteral("WOB")});
    Shown seen;
    dialogs->answerSave(well);
    answerExisting(0, seen);
    form->mnuFileRecord_Click();
    EXPECT_FALSE(seen.appendEnabled);
    EXPECT_EQ(seen.chosen, getmsg(QStringLiteral("The file ["), 456) + well + getmsg(QStringLiteral("] is not compatible with current kora data"), 457));
    EXPECT_EQ(seen.numbered, file(QStringLiteral("well#1.mdb")));
    EXPECT_EQ(gChosenRecordFile, well) << "the plain name comes back after the dialog";
    EXPECT_EQ(gRecordFile, file(QStringLiteral("well#1.mdb")));
}

TEST_F(RecordingTest, ANewNameIsTakenAsTypedAndOnlyTheAnswerOfThisCallCounts)
{
    const QString well = file(QStringLiteral("well.mdb"));
    makeDataFile(well);
    Shown seen;
    dialogs->answerSave(well);
    // Leaves an append answer behind on purpose. The second command picks a name that has no file,
    // so that old answer must not steer it.
    answerExisting(1, seen);
    form->mnuFileRecord_Click();
    ASSERT_EQ(gRecordFile, well);

    // A new name after an append: recorded as typed, with the filter's extension when it was
    // typed without one, no dialog.
    form->SaveData = false;
    // Switched off by hand, so finding it on afterwards proves that the second command enabled it.
    form->menuEntry(QStringLiteral("mnuToolsLiveSurvey"))->setProperty("stateEnabled", false);
    dialogs->answerSave(file(QStringLiteral("run")));
    form->mnuFileRecord_Click();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(gRecordFile, file(QStringLiteral("run.mdb")));
    EXPECT_TRUE(form->SaveData);
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsLiveSurvey"))->property("stateEnabled").toBool());
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("run.mdb")))) << "the command makes no file";

    // A save dialog for data files.
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_EQ(dialogs->shown().back().kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs->shown().back().prompt, QStringLiteral("Data files (*.mdb)|*.mdb"));
}

TEST_F(RecordingTest, CancelOrNoAnswerArmsNothing)
{
    const QString well = file(QStringLiteral("well.mdb"));
    makeDataFile(well);
    gRecordFile = QStringLiteral("/earlier/choice.mdb");
    // Both starting values are tried because cancelling must leave SaveData as it was, not clear
    // it. The file name is emptied all the same, so an earlier choice cannot be recorded into by
    // accident.
    for (bool saveData : {false, true}) {
        SCOPED_TRACE(saveData);
        form->SaveData = saveData;
        gLastDir = QStringLiteral("/last");
        dialogs->answerSave(QString());
        form->mnuFileRecord_Click();
        EXPECT_TRUE(gRecordFile.isEmpty());
        EXPECT_EQ(form->SaveData, saveData);
        EXPECT_EQ(gLastDir, QStringLiteral("/last"));
    }
    // The existing-file dialog closed without a button: no earlier answer is taken for it.
    gFileExistChoice = 1;
    form->SaveData = false;
    Shown seen;
    dialogs->answerSave(well);
    // -1 rejects the dialog without pressing a button, so the command gets no answer of its own
    // and must end with no file name, although the picked file exists and could be appended to.
    answerExisting(-1, seen);
    form->mnuFileRecord_Click();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(gRecordFile.isEmpty());
    EXPECT_FALSE(form->SaveData);
}

TEST_F(RecordingTest, NoFreeNumberLeftIsAnErrorNotAnOverwrite)
{
    // A number too large to count on from.
    const QString picked = file(QStringLiteral("well#1E+20.mdb"));
    makeDataFile(picked);
    dialogs->answerSave(picked);
    dialogs->answerMsgBox(Dialogs::vbRetry);
    form->mnuFileRecord_Click();
    // Exactly one message: answering Retry must not lead round to the same error again.
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(getmsg(QStringLiteral("No free numbered file name is left for "), 21050)));
    EXPECT_EQ(dialogs->shown().back().title, getmsg(QStringLiteral("Record to ... error"), 458));
    EXPECT_TRUE(gRecordFile.isEmpty());
    EXPECT_FALSE(form->SaveData);
}

// ---------------------------------------------------------------- the toolbar's recording switch

class RecordSwitchTest : public RecordingTest {
protected:
    void connectAndStart(bool start)
    {
        // Acquire brings the form to ready, and the Pause key then starts the acquisition; pressed
        // while acquiring, the same key pauses it. Dialogs shown on the way are cleared, so
        // answers have to be queued after this call.
        form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
        if (start)
            form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
        ASSERT_EQ(gCurrentStatus, Text(start ? AcquiringData : ReadyToAcquire));
        dialogs->clear();
    }
    void press() { form->Toolbar1_ButtonClick(QStringLiteral("RecordToDB")); }
    // The tests expect picture 13 while recording is on and 12 while it is off.
    int picture() const { return form->buttonPicture(QStringLiteral("RecordToDB")); }
    bool summaryEntryOn() const { return form->menuEntry(QStringLiteral("mnuViewSummaryReport"))->property("stateEnabled").toBool(); }
    // No record set is held when the log table is closed, so the pointer is tested before it is
    // asked.
    bool appending() const { return dbase::State().m_MainRecSet && dbase::State().m_MainRecSet->isAppending(); }
};

TEST_F(RecordSwitchTest, WhileAcquiringANewFileIsMadeAndAcquisitionGoesOn)
{
    connectAndStart(true);
    const QString well = file(QStringLiteral("well.mdb"));
    dialogs->answerSave(well);
    // The file does not exist yet, so the switch also has to make it, which brings up the summary
    // choice after the save dialog.
    answerSummaryChoice();
    press();
    expectNoBox();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_TRUE(QFileInfo::exists(well));
    EXPECT_EQ(picture(), 13);
    EXPECT_TRUE(form->SaveData);
    EXPECT_EQ(gDataFileName, well);
    EXPECT_TRUE(appending());
    EXPECT_TRUE(summaryEntryOn());
    EXPECT_EQ(liveSummaryShown, 1);
    EXPECT_EQ(SettingsStore::GetSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("TheFileName")), well);
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData)) << "paused for the choice, then resumed";
    // One row goes in while recording is on. The count of 1 at the end shows that it reached this
    // file and that the second press added nothing.
    dbase::AppendLogRow();

    // Pressed again: the log table closes, acquisition goes on without recording.
    press();
    expectNoBox();
    EXPECT_EQ(picture(), 12);
    EXPECT_FALSE(form->SaveData);
    EXPECT_FALSE(dbase::State().m_MainRecSet);
    EXPECT_FALSE(summaryEntryOn());
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    // The second press has closed the log table; the connection itself is let go here before
    // rows() opens the file separately.
    dbase::State().m_MainCon.reset();
    EXPECT_EQ(rows(well), 1);
}

TEST_F(RecordSwitchTest, ReadyToAcquireAppendsToAnExistingFileAndStarts)
{
    const QString well = file(QStringLiteral("well.mdb"));
    makeDataFile(well);
    // Stops at ready, so the acquiring state checked below can only come from the switch. No
    // summary choice is queued, as the file already has its columns.
    connectAndStart(false);
    Shown seen;
    dialogs->answerSave(well);
    answerExisting(1, seen);
    press();
    expectNoBox();
    EXPECT_TRUE(dialogs->allAnswered()) << "an existing file is opened, not made";
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_EQ(picture(), 13);
    EXPECT_TRUE(appending());
    dbase::AppendLogRow();
    dbase::AppendLogRow();
    dbase::CloseLogTable();
    dbase::State().m_MainCon.reset();
    EXPECT_EQ(rows(well), 2);
}

TEST_F(RecordSwitchTest, NoFileLeavesRecordingOffAndAcquisitionPaused)
{
    struct Case {
        const char *name;
        std::function<void()> choose; // the Record command's outcome
    };
    const std::vector<Case> cases = {
        {"dialog cancelled", [this] { dialogs->answerSave(QString()); }},
        {"three characters", [this] { form->setCommand(QStringLiteral("mnuFileRecord"), [] {
             gRecordFile = QStringLiteral("a.b");
             gMainForm->SaveData = true;
         }); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connectAndStart(true);
        c.choose();
        press();
        expectNoBox();
        EXPECT_EQ(picture(), 12);
        EXPECT_FALSE(form->SaveData);
        EXPECT_FALSE(dbase::State().m_MainRecSet);
        EXPECT_EQ(liveSummaryShown, 0);
        // The switch pauses for the choice and resumes only once a file is open, so without one
        // the pause remains.
        EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
        // Ends this acquisition so that connectAndStart can go through ready again in the next
        // case.
        form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
    }
}

TEST_F(RecordSwitchTest, AFileThatCannotBeMadeLeavesRecordingOffAndTheOldFileUntouched)
{
    // The last recording's file is still on the connection.
    const QString old = file(QStringLiteral("old.mdb"));
    makeDataFile(old);
    // makeDataFile leaves no connection, so the old file is opened again. If making the new file
    // fails, the switch must not fall back on this connection and record into old.mdb.
    dbase::OpenDataFile(old);
    connectAndStart(true);
    // The folder does not exist, so the file cannot be created there.
    dialogs->answerSave(file(QStringLiteral("no such folder/new.mdb")));
    answerSummaryChoice();
    dialogs->answerMsgBox(Dialogs::vbRetry);
    press();
    ASSERT_EQ(dialogs->messages().size(), 1) << "Retry goes on without a second failure";
    EXPECT_EQ(dialogs->shown().back().title, form->windowTitle() + QStringLiteral(" - Toolbar1_ButtonClick"));
    EXPECT_EQ(picture(), 12);
    EXPECT_FALSE(form->SaveData);
    EXPECT_FALSE(dbase::State().m_MainRecSet) << "no row may go into the old file";
    EXPECT_EQ(liveSummaryShown, 0);
    EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
}

TEST_F(RecordSwitchTest, RecordKeyChoosesAFileInAnyState)
{
    connectAndStart(true);
    // The menu entry is disabled while acquiring, yet the toolbar key below must still reach the
    // same choice.
    ASSERT_FALSE(form->menuEntry(QStringLiteral("mnuFileRecord"))->isEnabled());
    dialogs->answerSave(file(QStringLiteral("next.mdb")));
    form->Toolbar1_ButtonClick(QStringLiteral("Record"));
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(gRecordFile, file(QStringLiteral("next.mdb")));
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData)) << "the choice changes no state";
}

// After Connect, each way of naming the recording file, with the form's own texts as the
// installed program has them. The File menu and the toolbar's Record key only name the file, and
// Start records into it; the recording switch opens the file and starts (or resumes) the
// acquisition itself, so the Start that follows it is the pause. Either way the status bar names
// the file while acquiring and while paused, and the rows go into it.
TEST_F(RecordSwitchTest, EveryWayToNameTheFileRecordsIntoItAndAPauseKeepsItNamed)
{
    // Works on a copy in the test's folder, leaving the program's own message file alone. The
    // language is loaded before the first getmsg below, so the expected panel text is built from
    // the same texts the form uses.
    const QString formTexts = file(QStringLiteral("KORAMESSAGES.MDB"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/KORAMESSAGES.MDB"), formTexts));
    form->oForeignMesg->LoadLanguage(formTexts, QStringLiteral("English"));
    const QString current = getmsg(QStringLiteral("Current File: "), 386);
    struct Way {
        const char *name;
        bool paused;      // named while acquisition is paused
        bool switchStarts; // the recording switch starts or resumes the acquisition itself
        std::function<void()> nameFile;
    };
    const std::vector<Way> ways = {
        {"File, Record Data To", false, false, [this] { form->menuEntry(QStringLiteral("mnuFileRecord"))->trigger(); }},
        {"toolbar Record", false, false, [this] { form->Toolbar1_ButtonClick(QStringLiteral("Record")); }},
        {"toolbar RecordToDB", false, true, [this] { press(); }},
        {"toolbar RecordToDB while paused", true, true, [this] { press(); }},
    };
    const std::vector<std::pair<const char *, std::function<void()>>> starts = {
        {"Data Acquisition, Start", [this] { form->menuEntry(QStringLiteral("mnuAcquireStart"))->trigger(); }},
        {"toolbar Start", [this] { form->Toolbar1_ButtonClick(QStringLiteral("Pause")); }},
    };
    // Adds one row per call. Each combination below calls it twice, once before the pause and once
    // after resuming, which gives the 2 rows counted at the end.
    const auto recordingInto = [&](const QString &well) {
        EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
        EXPECT_EQ(form->panel(2)->text(), current + well);
        EXPECT_TRUE(form->SaveData);
        EXPECT_TRUE(appending());
        if (appending())
            dbase::AppendLogRow();
    };
    int n = 0;
    for (const Way &w : ways)
        for (const auto &[startName, start] : starts) {
            SCOPED_TRACE(std::string(w.name) + ", then " + startName);
            // Four ways by two starts give way1.mdb to way8.mdb. A fresh name each time means that
            // no existing-file dialog comes up and that the file must be made.
            const QString well = file(QStringLiteral("way%1.mdb").arg(++n));
            connectAndStart(w.paused);
            if (w.paused) {
                start(); // the pause
                ASSERT_EQ(gCurrentStatus, Text(AcquiringPaused));
            }
            dialogs->answerSave(well);
            // Queued here for both kinds of way, but used at different moments: the switch makes
            // the file while naming it, the other ways only at the following start. That is why
            // allAnswered() is checked at a different place in each branch.
            answerSummaryChoice();
            w.nameFile();
            expectNoBox();
            if (w.switchStarts) {
                EXPECT_TRUE(dialogs->allAnswered());
                recordingInto(well);
                start(); // the Start entry now reads Pause
                EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
                EXPECT_EQ(form->panel(2)->text(), current + well) << "a pause names the file still";
                start();
                recordingInto(well);
            } else {
                EXPECT_EQ(gCurrentStatus, Text(w.paused ? AcquiringPaused : ReadyToAcquire)) << "naming the file starts nothing";
                start(); // makes the file
                expectNoBox();
                EXPECT_TRUE(dialogs->allAnswered());
                recordingInto(well);
                start();
                EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
                EXPECT_EQ(form->panel(2)->text(), current + well) << "a pause names the file still";
                start();
                recordingInto(well);
            }
            form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
            // The log table is closed before its connection is dropped, and both before the file
            // is read back.
            dbase::CloseLogTable();
            dbase::State().m_MainCon.reset();
            // A missing file gives -1, which sets it apart from a file with no rows, and rows() is
            // not called on a path that does not exist.
            EXPECT_EQ(QFileInfo::exists(well) ? rows(well) : -1, 2);
            dialogs->clear();
        }
}
