// The data folder goes away while the main window records an instrument (the line simulator on a
// pty pair): the folder removed, removed and made again, or its file system detached (umount -l,
// as when a USB disk is pulled out, in namespaces of the test's own); or the file itself is
// renamed or removed. It is said at once, with the offer of another file; the readings wait in
// memory, counted in the status bar, and never go to the lost file; the file chosen takes the
// recording so far and the readings waiting; Stop and Exit save them to a new file in the data
// folder and say so. A file renamed keeps its rows, and a file made later at its name takes none.
// A file that cannot be written (its file system turned read-only, an I/O error) is met the same
// way: said once, the readings wait, another file is offered, and Stop and Exit save the readings
// waiting to a file of their own. The program ended on a signal while readings wait for a full
// disk says at once on its error stream what is lost, and leaves the file alone readable.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "faultvfs.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/filehold.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

using namespace testing_kora;

namespace {

QString recordCommand(int reading) { return QStringLiteral("record %1 %2").arg(reading).arg(reading + 100); }

// P1 of reading k, as the parameters scale the record's first field.
float p1Of(int k) { return float(k) * kRecordGain[1] + kRecordOffset[1]; }

struct Row {
    float p1;
    QString time;
};
std::vector<Row> rowsOf(const QString &path)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    std::vector<Row> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"Time\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
        out.push_back({float(rs.value(0).toDouble()), rs.value(1).toString()});
    return out;
}

// The file alone, as a copy without its write-ahead log: its rows, or -1 when it is not readable.
int rowsAlone(const QString &path)
{
    const QString copy = path + QStringLiteral(".alone");
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        return -1;
    int rows = -1;
    try {
        db::Connection con;
        con.open(copy, db::OpenMode::ReadOnly);
        if (con.integrityCheck() == QLatin1String("ok"))
            rows = con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
    } catch (const vb::VbError &) {
    }
    QFile::remove(copy);
    return rows;
}

QString goneWhy()
{
    return getmsg(QStringLiteral("it is no longer at its path (its folder was removed or renamed, or its disk was taken away)"), 32001);
}

} // namespace

class LostFolderTest : public LineWindowTest {
protected:
    void SetUp() override
    {
        LineWindowTest::SetUp();
        // Before the file is opened, its writes counted: a test may fail them.
        FaultVfs::Install();
        FaultVfs::SetPlan({folder.path()});
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
        ASSERT_NO_FATAL_FAILURE(loadAndOpenTheLink());
        DefineParameters();
        Clock::setNow(start);
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        data = folder.filePath(QStringLiteral("data"));
        file = data + QStringLiteral("/rig.mdb");
        dialogs->answerMsgBox(Dialogs::vbOK);
        dialogs->answerModal([](QDialog &d) {
            d.accept();
            return int(QDialog::Accepted);
        });
        form->mnuAcquireConnect_Click();
        RecordAndStart(*form, file);
        // The Record command itself from here on: it asks for the file.
        form->setCommand(QStringLiteral("mnuFileRecord"), [f = form.get()] { f->mnuFileRecord_Click(); });
        dialogs->clear();
        ASSERT_EQ(gDataFileName, file);
        ASSERT_NO_FATAL_FAILURE(takeOneReadingASecond());
    }
    void TearDown() override
    {
        FaultVfs::SetPlan({});
        LineWindowTest::TearDown();
    }
    void send(int k)
    {
        pty.simCommand(recordCommand(k));
        ASSERT_TRUE(Wait::Until([&] { return delivered >= k; }, 10000)) << "reading " << k;
        EXPECT_EQ(form->panel(4)->text(), vb::TimeText(timeOf(k))) << "the status time of reading " << k;
    }
    double timeOf(int k) const { return start + k / 86400.0; }
    // Readings first..last are the rows of the file, each with its own time.
    void expectReadings(const QString &path, int first, int last)
    {
        const std::vector<Row> rows = rowsOf(path);
        ASSERT_EQ(rows.size(), std::size_t(last - first + 1)) << path.toStdString();
        for (int k = first; k <= last; ++k) {
            EXPECT_FLOAT_EQ(rows[std::size_t(k - first)].p1, p1Of(k)) << "reading " << k;
            EXPECT_EQ(rows[std::size_t(k - first)].time, dbase::StoredTime(timeOf(k))) << "reading " << k;
        }
    }
    QString waitingLine(int n) const
    {
        return getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374).arg(QString::number(n), file, goneWhy());
    }
    QString notice(int rows) const
    {
        return getmsg(QStringLiteral("The data file %1 is no longer at its path: its folder was removed or renamed, or its disk was taken "
                                     "away, and nothing more can be written to it. Its %2 readings and the readings from now on are kept "
                                     "(the status bar counts those waiting).\n\nChoose another file to record into now? The readings "
                                     "recorded so far and those waiting go into it.\n\nIf not, they wait until the file is back at its "
                                     "path; at Stop or Exit they are saved to a new file in %3."),
                      32002)
            .arg(file, QString::number(rows), General::DefaultDataFolder());
    }
    static QString question() { return getmsg(QStringLiteral("Are you sure you want to exit KORA?"), 403); }
    QString shown(int k) const { return vb::FormatDate(timeOf(k), QStringLiteral("dd-mmm-yyyy hh:mm:ss")); }
    QString savedNotice(int readings, int last) const
    {
        return getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last of %4."),
                      32004)
            .arg(file, savedFile(), QString::number(readings), shown(last));
    }
    static QString savedFile() { return QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb")); }
    // A file that cannot be written, said with the offer of another.
    QString failedNotice(const QString &why) const
    {
        return getmsg(QStringLiteral("The data file %1 cannot be written: %2. The readings from now on are kept in memory, each with its own "
                                     "time (the status bar counts them).\n\nChoose another file to record into now? The readings waiting "
                                     "go into it.\n\nIf not, they go into %1 as soon as it takes them again; at Stop or Exit those still "
                                     "waiting are saved to a new file in %3."),
                      32012)
            .arg(file, why, General::DefaultDataFolder());
    }
    // The readings first..last that waited for it, saved to a file of their own; it keeps `kept`.
    QString savedApart(const QString &why, int first, int last, int kept) const
    {
        return getmsg(QStringLiteral("The data file %1 could not be written (%2). The %3 readings that waited for it, from %4 to %5, were "
                                     "saved to %6."),
                      32014)
                   .arg(file, why, QString::number(last - first + 1), shown(first), shown(last), savedFile()) +
               QLatin1Char(' ') + getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384).arg(QString::number(kept), shown(kept)) +
               QStringLiteral(". ") +
               getmsg(QStringLiteral("The newest rows of %1 are still only in its write-ahead log %2 (%3): keep the two files together."), 32011)
                   .arg(file, file + QStringLiteral("-wal"), why);
    }
    // Nothing of the file is left at its name.
    void expectNothingAtItsName() const
    {
        for (const char *side : {"", "-wal", "-shm"})
            EXPECT_FALSE(QFileInfo::exists(file + QLatin1String(side))) << (file + QLatin1String(side)).toStdString();
    }
    // Recording again into a new file at the lost file's name: it holds readings first..last only.
    void recordAgainAtItsName(int first, int last)
    {
        gRecordFile.clear();
        connectAndRecord(file);
        ASSERT_EQ(gDataFileName, file);
        for (int k = first; k <= last; ++k)
            ASSERT_NO_FATAL_FAILURE(send(k));
        form->mnuAcquireStop_Click();
        expectReadings(file, first, last);
    }

    const double start = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    QString data, file;
};

// The folder removed while recording: at once (the next reading) the status bar counts the
// readings waiting and a box says so and offers another file; Yes, and the file chosen in another
// folder holds every reading, each with its own time, and the readings after. Before, nothing was
// said and the rows went to the removed file.
TEST_F(LostFolderTest, TheFolderRemovedIsSaidAtOnceAndTheFileChosenTakesEveryReading)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    const QString next = folder.filePath(QStringLiteral("usb2/rig.mdb"));
    QDir().mkpath(QFileInfo(next).absolutePath());
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerSave(next);
    ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(1));
    EXPECT_FALSE(form->rowsWaitingPanel()->isHidden());
    // The box comes once no reading is in hand.
    ASSERT_TRUE(Wait::Until([&] { return !dialogs->shown().empty() && gDataFileName == next; }, 10000));
    EXPECT_EQ(dialogs->messages(), QStringList{notice(3)});
    EXPECT_TRUE(dialogs->allAnswered());
    for (++k; k <= 6; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_TRUE(form->rowsWaitingPanel()->isHidden());
    EXPECT_EQ(form->panel(2)->text(), getmsg(QStringLiteral("Current File: "), 386) + next);
    form->mnuAcquireStop_Click();
    EXPECT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    expectReadings(next, 1, 6);
    EXPECT_EQ(rowsAlone(next), 6);
    EXPECT_EQ(HeldFiles::HolderOf(next), HeldFiles::Holder::None);
}

// The folder removed and made again (empty), the offer answered No: the readings wait, the exit
// question says what becomes of them; Stop saves the recording so far and the readings waiting to
// a new file in the data folder and says so; Exit then has nothing more to say.
TEST_F(LostFolderTest, TheFolderMadeAgainStopAndExitSayWhatTheyKeep)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
    dialogs->answerMsgBox(Dialogs::vbNo);
    for (; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return !dialogs->shown().empty(); }, 10000));
    EXPECT_EQ(dialogs->messages(), QStringList{notice(3)});
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(2));
    EXPECT_FALSE(QFileInfo::exists(file)) << "nothing is made at the path unasked";

    // The close box answered No: its question says what becomes of them.
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbNo);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The data file %1 is no longer at its path. Before KORA ends, the readings recorded into it and "
                                                "the %2 readings waiting are saved to a new file in %3."),
                                 32003)
                              .arg(file, QStringLiteral("2"), General::DefaultDataFolder()) +
                          QStringLiteral("\n\n") + question()});

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    const QString saved = QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb"));
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last "
                                                "of %4."),
                                 32004)
                              .arg(file, saved, QStringLiteral("5"), vb::FormatDate(timeOf(5), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))});
    EXPECT_TRUE(form->rowsWaitingPanel()->isHidden());
    expectReadings(saved, 1, 5);
    EXPECT_EQ(rowsAlone(saved), 5);
    EXPECT_FALSE(QFileInfo::exists(file));

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbYes);
    form->mnuFileExit_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{question()});
}

// The folder removed while recording, another file chosen at the offer, and that one cannot be
// made either (its folder is not there): one box says so, the readings go on waiting with their
// own times (no box a reading), the status bar names the file they wait for, and Stop saves them
// all to the data folder and says so.
TEST_F(LostFolderTest, AnotherFileThatCannotBeMadeLeavesTheReadingsWaiting)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    const QString next = folder.filePath(QStringLiteral("usb2/rig.mdb")); // no such folder
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerSave(next);
    dialogs->answerMsgBox(Dialogs::vbRetry);
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
    Wait::ForEvents(300);
    ASSERT_EQ(dialogs->messages().size(), 2) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs->messages()[0], notice(3));
    EXPECT_TRUE(dialogs->messages()[1].startsWith(
        getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(next, QString()).chopped(2)))
        << dialogs->messages()[1].toStdString();
    for (++k; k <= 6; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_EQ(dialogs->messages().size(), 2) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(3));
    EXPECT_EQ(form->panel(2)->text().toStdString(), (getmsg(QStringLiteral("Current File: "), 386) + file).toStdString());
    EXPECT_FALSE(QFileInfo::exists(next));

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    const QString saved = QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb"));
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last "
                                                "of %4."),
                                 32004)
                              .arg(file, saved, QStringLiteral("6"), vb::FormatDate(timeOf(6), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))});
    expectReadings(saved, 1, 6);
}

// Recording switched off, its folder gone, then on again into a file there: the box says the file
// could not be made, the switch stays off and the status bar names no file that is not there;
// nothing is owed to a recording that did not begin. Before, the status bar named the new file as
// current.
TEST_F(LostFolderTest, RecordingIntoAFolderThatIsGoneDoesNotBeginAndSaysSo)
{
    for (int k = 1; k <= 2; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    // Recording began by Start (the set-up); the switch shows it on, and is turned off.
    form->setButtonPicture(QStringLiteral("RecordToDB"), 13);
    form->Toolbar1_ButtonClick(QStringLiteral("RecordToDB"));
    ASSERT_FALSE(form->SaveData);
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    expectReadings(file, 1, 2);
    const QString shown = form->panel(2)->text();
    ASSERT_TRUE(QDir(data).removeRecursively());

    const QString second = data + QStringLiteral("/second.mdb");
    dialogs->answerSave(second);
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    dialogs->answerMsgBox(Dialogs::vbRetry);
    form->Toolbar1_ButtonClick(QStringLiteral("RecordToDB"));
    EXPECT_TRUE(dialogs->allAnswered());
    ASSERT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs->messages()[0].startsWith(
        getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(second, QString()).chopped(2)))
        << dialogs->messages()[0].toStdString();
    EXPECT_FALSE(form->SaveData);
    EXPECT_FALSE(dbase::State().m_MainRecSet && dbase::State().m_MainRecSet->isAppending());
    EXPECT_EQ(form->panel(2)->text().toStdString(), shown.toStdString());
    EXPECT_TRUE(form->rowsWaitingPanel()->isHidden());
    EXPECT_FALSE(QFileInfo::exists(second));
}

// The offer of another file answered Yes, then its file dialog closed without a name: the
// readings go on waiting, the recording keeps its own name (which Resume and the next numbered
// file go on with), and Stop saves them all. Before, the name was dropped: Resume asked for a
// file, and the readings after it were not recorded.
TEST_F(LostFolderTest, TheOfferOfAnotherFileCancelledKeepsTheRecordingName)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerSave(QString());
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
    EXPECT_EQ(gRecordFile, file);
    for (++k; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(2));

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    const QString saved = QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb"));
    ASSERT_EQ(dialogs->messages().size(), 1);
    expectReadings(saved, 1, 5);
}

// The offer of another file opens its dialog away from the folder that went away: a folder of
// that name standing there again (made again, or the mount point a disk was taken from) holds
// nothing of the user's, and a file chosen there would not go where the recording went. Before,
// the dialog opened in it. The readings still go into the file chosen.
class LostFolderDialogTest : public LostFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostFolderDialogTest, TheDialogForAnotherFileOpensAwayFromTheFolderThatWentAway)
{
    const bool madeAgain = GetParam();
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    // The file was chosen there: the last folder used.
    gLastDir = data;
    ASSERT_TRUE(QDir(data).removeRecursively());
    if (madeAgain) {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
    }
    const QString next = folder.filePath(QStringLiteral("usb2/rig.mdb"));
    QDir().mkpath(QFileInfo(next).absolutePath());
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerSave(next);
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered() && gDataFileName == next; }, 10000));
    std::vector<ShownDialog> saves;
    for (const ShownDialog &d : dialogs->shown()) {
        if (d.kind == QLatin1String("save"))
            saves.push_back(d);
    }
    ASSERT_EQ(saves.size(), 1u);
    const QString opened = QDir::cleanPath(saves[0].folder);
    EXPECT_NE(opened, data);
    EXPECT_FALSE(opened.startsWith(data + QLatin1Char('/'))) << opened.toStdString();
    EXPECT_TRUE(QFileInfo(opened).isDir()) << opened.toStdString();
    for (++k; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    form->mnuAcquireStop_Click();
    expectReadings(next, 1, 5);
}

INSTANTIATE_TEST_SUITE_P(Folder, LostFolderDialogTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "MadeAgain" : "Removed"); });

// The folder removed, the offer answered No, then Pause and Resume: the readings go on waiting
// for the file (Resume keeps its table), and Stop saves them all. Before, Resume opened the lost
// file's table again, saved it apart and recorded into no file at all: the program crashed.
TEST_F(LostFolderTest, PauseAndResumeWhileTheFileIsGoneKeepTheReadingsWaiting)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    dialogs->answerMsgBox(Dialogs::vbNo);
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
    dialogs->clear();
    form->mnuAcquireStart_Click(); // Pause
    ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringPaused));
    form->mnuAcquireStart_Click(); // Resume
    ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    for (++k; k <= 6; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(3));

    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    ASSERT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    expectReadings(QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb")), 1, 6);
}

// The folder removed, then Stop while a reading comes as its box is up: Stop records no reading
// once it begins, so the box's count stands and nothing else is said. Before, the reading that came
// meanwhile found its file let go: an "Object variable not set" box, again with each reading.
TEST_F(LostFolderTest, StopRecordsNoReadingOnceItBegins)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QDir(data).removeRecursively());
    dialogs->answerMsgBox(Dialogs::vbNo);
    for (; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return !dialogs->shown().empty(); }, 10000));

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->whileMsgBoxUp([&](const ShownDialog &) { send(6); });
    form->mnuAcquireStop_Click();
    dialogs->whileMsgBoxUp({});
    const QString saved = QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb"));
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last "
                                                "of %4."),
                                 32004)
                              .arg(file, saved, QStringLiteral("5"), vb::FormatDate(timeOf(5), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))});
    expectReadings(saved, 1, 5);
    EXPECT_EQ(rowsAlone(saved), 5);
}

// The folder removed while the exit question is up, readings coming meanwhile: the offer of
// another file never comes over the question, nor after its Yes; the recording and the readings
// that waited are saved, said once, and the window closes. Before, the offer came over the
// question, and its Yes opened a file dialog under which the program could not end.
TEST_F(LostFolderTest, ExitWhileTheFileGoesAwayOffersNoFileAndSavesTheReadings)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->whileMsgBoxUp([&](const ShownDialog &box) {
        if (!box.prompt.endsWith(question()))
            return;
        ASSERT_TRUE(QDir(data).removeRecursively());
        for (; k <= 6; ++k)
            ASSERT_NO_FATAL_FAILURE(send(k));
        EXPECT_FALSE(Wait::Until([&] { return dialogs->shown().size() > 1; }, 500)) << "a box over the exit question";
    });
    EXPECT_TRUE(form->close());
    dialogs->whileMsgBoxUp({});
    const QString saved = QDir(General::DefaultDataFolder()).filePath(QStringLiteral("rig.mdb"));
    EXPECT_EQ(dialogs->messages(),
              QStringList({question(), getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 "
                                                             "readings, the last of %4."),
                                              32004)
                                           .arg(file, saved, QStringLiteral("6"),
                                                vb::FormatDate(timeOf(6), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))}));
    EXPECT_TRUE(dialogs->allAnswered());
    expectReadings(saved, 1, 6);
    EXPECT_EQ(rowsAlone(saved), 6);
}

// The file renamed in a file manager while recording: said at once, as for a folder gone, and
// with its new name; the renamed file alone keeps every row recorded into it, nothing of it is
// left at its old name, Stop saves the recording and the readings that waited, and a new file
// made at the old name holds only its own readings. Before, the renamed file held none of its rows
// (they stayed in a log left at the old name), and the next recording of that name began with them.
TEST_F(LostFolderTest, TheFileRenamedKeepsItsRowsAndANewFileOfItsNameStartsWithNone)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    const QString renamed = data + QStringLiteral("/rig-renamed.mdb");
    ASSERT_TRUE(QFile::rename(file, renamed));
    dialogs->answerMsgBox(Dialogs::vbNo);
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
    EXPECT_EQ(dialogs->messages(),
              QStringList{notice(3) + QStringLiteral("\n\n") +
                          getmsg(QStringLiteral("It is now named %1, and keeps the readings recorded into it so far."), 32017).arg(renamed)});
    for (++k; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_EQ(form->rowsWaitingPanel()->text(), waitingLine(2));
    expectNothingAtItsName();
    EXPECT_EQ(rowsAlone(renamed), 3);

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{savedNotice(5, 5)});
    expectReadings(savedFile(), 1, 5);
    ASSERT_NO_FATAL_FAILURE(recordAgainAtItsName(6, 7));
    expectReadings(renamed, 1, 3);
    EXPECT_EQ(rowsAlone(renamed), 3);
}

// The file removed while recording: said at once; its log and index are removed with it, Stop
// saves the recording and the readings that waited, and a new file made at its name holds only
// its own readings. Before, the log and index stayed at the name, and a new file took their rows.
TEST_F(LostFolderTest, TheFileRemovedTakesItsLogWithItAndANewFileOfItsNameStartsWithNone)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(QFile::remove(file));
    dialogs->answerMsgBox(Dialogs::vbNo);
    ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
    EXPECT_EQ(dialogs->messages(), QStringList{notice(3)});
    ASSERT_NO_FATAL_FAILURE(send(++k));
    expectNothingAtItsName();

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{savedNotice(5, 5)});
    expectReadings(savedFile(), 1, 5);
    ASSERT_NO_FATAL_FAILURE(recordAgainAtItsName(6, 7));
}

// The file's file system turns read-only after a disk error while recording (its writes fail with
// an I/O error): no reading's error box, one box says so at once and offers another file, and the
// readings wait meanwhile, each with its own time; Yes, and the file chosen takes them and the
// readings after, while the file keeps what it had. Before, a box "Acquiring data ... error" with
// Retry and Cancel came, and Stop offered no other file.
TEST_F(LostFolderTest, AFileThatCannotBeWrittenIsSaidOnceAndTheFileChosenTakesTheReadingsWaiting)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    FaultVfs::SetPlan({data, FaultVfs::AllFiles, FaultVfs::Failure::ReadOnly, 1, -1});
    const QString next = folder.filePath(QStringLiteral("usb2/rig.mdb"));
    QDir().mkpath(QFileInfo(next).absolutePath());
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerSave(next);
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    ASSERT_NO_FATAL_FAILURE(send(k));
    const QString why = QStringLiteral("disk I/O error");
    EXPECT_EQ(form->rowsWaitingPanel()->text(), getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374)
                                                    .arg(QStringLiteral("1"), file, getmsg(QStringLiteral("it cannot be written (%1)"), 29383).arg(why)));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered() && gDataFileName == next; }, 10000));
    EXPECT_EQ(dialogs->messages(), QStringList{failedNotice(why)});
    for (++k; k <= 6; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_TRUE(form->rowsWaitingPanel()->isHidden());
    form->mnuAcquireStop_Click();
    EXPECT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    expectReadings(next, 4, 6);
    EXPECT_EQ(rowsAlone(next), 3);
    FaultVfs::Heal(); // the file system mended
    expectReadings(file, 1, 3);
}

// Writes that keep failing with an I/O error, the offer of another file answered No: the readings
// wait; the exit question says they will be saved; Stop saves them to a file of their own, each
// with its own time, and says where, what the file keeps and that its newest rows are in its log;
// Exit then has nothing more to say. And the window's close box while they wait: the same, at
// Exit. Before, Stop said they would go in as soon as the file took them, and Exit lost them.
class FailedWritesTest : public LostFolderTest {
protected:
    void endWhileReadingsWait(bool byStop)
    {
        int k = 1;
        for (; k <= 3; ++k)
            ASSERT_NO_FATAL_FAILURE(send(k));
        FaultVfs::SetPlan({data, FaultVfs::AllFiles, FaultVfs::Failure::IoError, 1, -1});
        dialogs->answerMsgBox(Dialogs::vbNo);
        for (; k <= 5; ++k)
            ASSERT_NO_FATAL_FAILURE(send(k));
        ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 10000));
        const QString why = QStringLiteral("disk I/O error");
        EXPECT_EQ(dialogs->messages(), QStringList{failedNotice(why)});

        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbNo);
        EXPECT_FALSE(form->close());
        const QString waiting = getmsg(QStringLiteral("%1 readings wait in memory to be written to the data file %2: %3. Before KORA ends it tries "
                                                      "for two seconds more to write them; those it cannot write are saved to a new file in %4."),
                                       32016)
                                    .arg(QStringLiteral("2"), file, getmsg(QStringLiteral("it cannot be written (%1)"), 29383).arg(why),
                                         General::DefaultDataFolder());
        EXPECT_EQ(dialogs->messages(), QStringList{waiting + QStringLiteral("\n\n") + question()});

        dialogs->clear();
        if (byStop) {
            dialogs->answerMsgBox(Dialogs::vbOK);
            form->mnuAcquireStop_Click();
            EXPECT_EQ(dialogs->messages().join(QLatin1Char('|')).toStdString(), savedApart(why, 4, 5, 3).toStdString());
            EXPECT_TRUE(form->rowsWaitingPanel()->isHidden());
            dialogs->clear();
            dialogs->answerMsgBox(Dialogs::vbYes);
            EXPECT_TRUE(form->close());
            EXPECT_EQ(dialogs->messages(), QStringList{question()});
        } else {
            dialogs->answerMsgBox(Dialogs::vbYes);
            dialogs->answerMsgBox(Dialogs::vbOK);
            EXPECT_TRUE(form->close());
            EXPECT_EQ(dialogs->messages().join(QLatin1Char('|')).toStdString(),
                      (waiting + QStringLiteral("\n\n") + question() + QLatin1Char('|') + savedApart(why, 4, 5, 3)).toStdString());
        }
        form.reset();
        expectReadings(savedFile(), 4, 5);
        EXPECT_EQ(rowsAlone(savedFile()), 2);
        FaultVfs::Heal();
        expectReadings(file, 1, 3);
        EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);
    }
};

TEST_F(FailedWritesTest, StopSavesTheReadingsWaitingForAFileThatCannotBeWritten) { endWhileReadingsWait(true); }
TEST_F(FailedWritesTest, ExitSavesTheReadingsWaitingForAFileThatCannotBeWritten) { endWhileReadingsWait(false); }

// The data folder's own file system detached while another copy of the program records into it
// (a small file system in namespaces of the recorder's own, unmounted lazily): said at once, the
// readings wait, and the file chosen then takes the recording so far and the readings waiting,
// every reading taken a row there. Before, the rows went on into the detached file system,
// reachable only through the program's descriptors, and nothing was said.
class UnmountedFolderTest : public LineWindowTest {};

TEST_F(UnmountedFolderTest, TheFolderUnmountedWhileRecording)
{
    const QString usb = folder.filePath(QStringLiteral("usb"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("usb")));
    QProcess probe;
    probe.start(QStringLiteral(KORA_UNSHARE), {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                               QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                               QStringLiteral("mount -t tmpfs tmpfs \"$0\" && umount -l \"$0\""), usb});
    // A host that gives a process no namespaces cannot run this case; that is the host's limit.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this host gives no user and mount namespaces to mount and unmount a file system in: "
                     << probe.readAllStandardError().toStdString();
    // One record every 100 ms; the recorder takes one a sampling interval of 0.2 s.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")}));
    SettingsStore::Flush(); // the port map, for the recorder
    const QString recorded = usb + QStringLiteral("/rig.mdb");
    const QString kora = folder.filePath(QStringLiteral("kora"));
    ASSERT_TRUE(QFile::link(QStringLiteral(KORA_RECORDING_CHILD), kora));
    QProcess recorder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
    recorder.setProcessEnvironment(env);
    recorder.start(QStringLiteral(KORA_UNSHARE),
                   {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("/bin/sh"),
                    QStringLiteral("-c"), QStringLiteral("mount -t tmpfs -o size=8m tmpfs \"$0\" && exec \"$@\""), usb, kora, recorded,
                    QStringLiteral("0.2"), QStringLiteral("readings")});
    QByteArray out, err;
    const auto read = [&] {
        out += recorder.readAllStandardOutput();
        err += recorder.readAllStandardError();
    };
    const auto waitFor = [&](const QByteArray &line) {
        return Wait::Until(
            [&] {
                read();
                return out.startsWith(line + '\n') || out.contains('\n' + line + '\n') || recorder.state() == QProcess::NotRunning;
            },
            60000);
    };
    // P1 of the readings taken while recording, in order.
    const auto taken = [&] {
        QList<float> values;
        const qsizetype from = out.indexOf("recording\n");
        const qsizetype to = out.indexOf("stopped\n");
        for (const QByteArray &line : out.mid(from, to < 0 ? -1 : to - from).split('\n'))
            if (line.startsWith("taken "))
                values << line.mid(6).toFloat();
        return values;
    };
    const auto takenAtLeast = [&](qsizetype n) {
        return Wait::Until(
            [&] {
                read();
                return taken().size() >= n;
            },
            30000);
    };
    ASSERT_TRUE(waitFor("recording")) << err.toStdString();
    ASSERT_TRUE(out.contains("recording\n")) << err.toStdString();
    ASSERT_TRUE(takenAtLeast(5));
    recorder.write("unmount " + usb.toLocal8Bit() + '\n');
    ASSERT_TRUE(waitFor("unmounted 0")) << out.toStdString() << err.toStdString();
    // Readings go on while the file is gone, and the box comes.
    const QByteArray gone = "box: The data file " + recorded.toUtf8() + " is no longer at its path: its folder";
    ASSERT_TRUE(Wait::Until(
        [&] {
            read();
            return err.contains(gone);
        },
        30000))
        << err.toStdString();
    ASSERT_TRUE(takenAtLeast(taken().size() + 5));
    recorder.write("stop\n");
    ASSERT_TRUE(waitFor("stopped")) << err.toStdString();
    recorder.kill();
    recorder.waitForFinished(10000);
    read();
    ASSERT_TRUE(out.contains("stopped\n")) << out.toStdString() << err.toStdString();
    // The recorder answers Yes to the offer, and its Record command names the file again: the
    // path now leads to the folder the file system was mounted on, where the recording goes on in
    // a copy of the lost file, which this test sees. Every reading taken is a row of it.
    const std::vector<Row> rows = rowsOf(recorded);
    QList<float> values;
    for (const Row &r : rows)
        values << r.p1;
    EXPECT_EQ(values, taken()) << "every reading taken is a row of the file";
    EXPECT_EQ(rowsAlone(recorded), int(rows.size()));
    EXPECT_EQ(err.count("box: "), 3) << err.toStdString(); // the start's two questions, and the loss
}

// The program ended as a signal to end ends it (SIGTERM, the session's end) while readings wait
// for its full disk (a small file system in namespaces of the recorder's own, filled up): it says
// at once on its error stream how many readings are lost and from when to when, as when its display
// goes, and the file alone (without its write-ahead log) stays a readable database; with its log,
// every reading taken is a row or counted as lost. Before, nothing was said until the next start,
// and the file alone was "malformed" (the copy of the log SQLite makes at the close had written the
// pages that fit).
class EndOnASignalTest : public LineWindowTest {};

TEST_F(EndOnASignalTest, ReadingsWaitingForAFullDiskAreSaidOnTheErrorStreamAndTheFileAloneStaysReadable)
{
    const QString usb = folder.filePath(QStringLiteral("usb"));
    const QString kept = folder.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("usb")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("kept")));
    QProcess probe;
    probe.start(QStringLiteral(KORA_UNSHARE), {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                               QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                               QStringLiteral("mount -t tmpfs tmpfs \"$0\" && umount \"$0\""), usb});
    // A host that gives a process no namespaces cannot run this case; that is the host's limit.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this host gives no user and mount namespaces to mount a small file system in: "
                     << probe.readAllStandardError().toStdString();
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")}));
    SettingsStore::Flush(); // the port map, for the recorder
    const QString recorded = usb + QStringLiteral("/rig.mdb");
    const QString kora = folder.filePath(QStringLiteral("kora"));
    ASSERT_TRUE(QFile::link(QStringLiteral(KORA_RECORDING_CHILD), kora));
    QProcess recorder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
    env.insert(QStringLiteral("KORA_KEPT"), kept);
    recorder.setProcessEnvironment(env);
    // The small file system goes with the recorder's namespaces: what it holds is copied out
    // once the recorder has ended.
    recorder.start(QStringLiteral(KORA_UNSHARE),
                   {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("/bin/sh"),
                    QStringLiteral("-c"),
                    QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$0\" && \"$@\"; status=$?; cp \"$0\"/rig.mdb* \"$KORA_KEPT\"/; exit $status"),
                    usb, kora, recorded, QStringLiteral("0.2"), QStringLiteral("readings"), QStringLiteral("waiting")});
    QByteArray out, err;
    const auto read = [&] {
        out += recorder.readAllStandardOutput();
        err += recorder.readAllStandardError();
    };
    const auto waitFor = [&](const std::function<bool()> &seen) {
        return Wait::Until(
            [&] {
                read();
                return seen() || recorder.state() == QProcess::NotRunning;
            },
            60000);
    };
    // Readings taken while recording.
    const auto taken = [&] {
        const qsizetype from = out.indexOf("recording\n");
        return from < 0 ? 0 : int(out.mid(from).count("taken "));
    };
    // The readings the status bar says wait, the last time it said so.
    const auto waiting = [&] {
        const qsizetype at = out.lastIndexOf("waiting: ");
        return at < 0 ? 0 : out.mid(at + 9, out.indexOf('\n', at) - at - 9).split(' ').value(0).toInt();
    };
    ASSERT_TRUE(waitFor([&] { return out.contains("recording\n") && taken() >= 5; })) << err.toStdString();
    recorder.write("fill " + usb.toLocal8Bit() + "/filler\n");
    ASSERT_TRUE(waitFor([&] { return out.contains("filled\n"); })) << err.toStdString();
    ASSERT_TRUE(waitFor([&] { return waiting() >= 3; })) << out.toStdString() << err.toStdString();
    const int waited = waiting();
    recorder.write("end\n");
    ASSERT_TRUE(recorder.waitForFinished(20000)) << "the recorder did not end";
    read();
    EXPECT_EQ(recorder.exitCode(), 0) << err.toStdString();
    const int readings = taken();

    // Said at once: how many, from when to when.
    static const QRegularExpression kLost(QStringLiteral("kora: (\\d+) readings could not be written to the data file (\\S+) before KORA "
                                                         "ended: [^\\n]*The readings from (\\S+ \\S+) to (\\S+ \\S+) are lost\\."));
    const QRegularExpressionMatch lost = kLost.match(QString::fromLocal8Bit(err));
    ASSERT_TRUE(lost.hasMatch()) << err.toStdString();
    EXPECT_EQ(lost.captured(2), recorded);
    EXPECT_GE(lost.captured(1).toInt(), waited);

    // The file alone is a readable database; with its log, every reading taken is a row or lost.
    const QString file = kept + QStringLiteral("/rig.mdb");
    ASSERT_TRUE(QFileInfo::exists(file)) << err.toStdString();
    const QString alone = kept + QStringLiteral("/alone.mdb");
    ASSERT_TRUE(QFile::copy(file, alone));
    {
        db::Connection con;
        ASSERT_NO_THROW(con.open(alone, db::OpenMode::ReadOnly));
        EXPECT_EQ(con.integrityCheck().toStdString(), "ok");
    }
    const std::vector<Row> rows = rowsOf(file);
    EXPECT_EQ(int(rows.size()) + lost.captured(1).toInt(), readings) << err.toStdString();
}
