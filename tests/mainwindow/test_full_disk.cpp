// The data file fills up while the main window records an instrument at one reading a second
// (the line simulator on a pty pair; SQLite's page limit gives the SQLITE_FULL a full disk gives,
// and raising it again frees the room). No box comes and no reading is lost: the window goes on
// taking readings (its status time moves), one line of the status bar says how many wait, for
// which file and on which disk, and once there is room every reading is a row with its own time.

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
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QStorageInfo>

using namespace testing_kora;

namespace {

// Rows as wide as a rig's: many parameters, each with a value of its own, so a few readings fill
// a page of the file.
constexpr int kParameters = 40;

double valueOf(int reading, int parameter) { return reading + parameter / 100.0 + 0.001; }

QString recordCommand(int reading)
{
    QString command = QStringLiteral("record");
    for (int j = 1; j <= kParameters; ++j)
        command += QStringLiteral(" %1").arg(valueOf(reading, j), 0, 'f', 3);
    return command;
}

} // namespace

class FullDiskWindowTest : public LineWindowTest {
protected:
    void SetUp() override
    {
        LineWindowTest::SetUp();
        // The writes of the folder's files are counted, and fail where a test says so.
        FaultVfs::Install();
        FaultVfs::SetPlan({folder.path()});
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
        ASSERT_NO_FATAL_FAILURE(loadAndOpenTheLink());
        gNumberOfParameters = kParameters;
        gNumberOfFormulae = 0;
        for (int j = 1; j <= kParameters; ++j) {
            ParameterDefinition &p = gParameters[j];
            p = ParameterDefinition();
            p.name = QStringLiteral("P%1").arg(j);
            p.max = 100;
            p.Gain = 1;
            p.GraphVisible = false;
            gSmoothValue[j] = 1;
        }
        Clock::setNow(start);
        file = folder.filePath(QStringLiteral("rig.mdb"));
        connectAndRecord(file);
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        ASSERT_NO_FATAL_FAILURE(takeOneReadingASecond());
    }

    // Reading k sent and taken: the window has processed it and shows its time.
    void send(int k)
    {
        pty.simCommand(recordCommand(k));
        ASSERT_TRUE(Wait::Until([&] { return delivered >= k; }, 10000)) << "reading " << k;
        EXPECT_EQ(form->panel(4)->text(), vb::TimeText(timeOf(k))) << "the status time of reading " << k;
    }
    double timeOf(int k) const { return start + k / 86400.0; }
    db::Connection &recorder() { return *dbase::State().m_MainCon; }

    // The file may grow no more; readings are sent until they wait, then `more` besides. The number
    // of the last reading sent.
    int fillUpAndSend(int more)
    {
        int k = 1;
        for (; k <= 3; ++k)
            send(k);
        const qlonglong pages = recorder().scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
        recorder().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        for (; k <= 60 && form->rowsWaitingPanel()->isHidden(); ++k)
            send(k);
        EXPECT_FALSE(form->rowsWaitingPanel()->isHidden()) << "the file never filled up";
        for (const int last = k + more; k < last; ++k)
            send(k);
        return k - 1;
    }
    // The rows of the file, read as the program reads it (its write-ahead log too), each checked
    // against the reading it holds: its own time and values.
    int checkedRows()
    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        int row = 0;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
            ++row;
            EXPECT_EQ(rs.value(QStringLiteral("Time")).toString(), dbase::StoredTime(timeOf(row))) << "row " << row;
            EXPECT_FLOAT_EQ(float(rs.value(QStringLiteral("P1")).toDouble()), float(valueOf(row, 1))) << "row " << row;
        }
        return row;
    }
    // The file alone, as a copy of it without its write-ahead log: its rows, or -1 when it is not
    // a readable database.
    int rowsAlone()
    {
        const QString copy = folder.filePath(QStringLiteral("alone.mdb"));
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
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
    static QString question() { return getmsg(QStringLiteral("Are you sure you want to exit KORA?"), 403); }
    QString waitingNotice(int n) const
    {
        return getmsg(QStringLiteral("%1 readings wait in memory to be written to the data file %2: %3. Before KORA ends it tries for two "
                                     "seconds more to write them; those it cannot write are lost, and a message says how many."),
                      32000)
            .arg(QString::number(n), file, getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(folder.path()).rootPath()));
    }
    QString lostAtExit(int first, int last, int kept) const
    {
        const auto shown = [&](int k) { return vb::FormatDate(timeOf(k), QStringLiteral("dd-mmm-yyyy hh:mm:ss")); };
        return getmsg(QStringLiteral("%1 readings could not be written to the data file %2 before KORA ended: %3. The readings from %4 to %5 "
                                     "are lost."),
                      32007)
                   .arg(QString::number(last - first + 1), file,
                        getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(folder.path()).rootPath()), shown(first),
                        shown(last)) +
               QLatin1Char(' ') + getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384).arg(QString::number(kept), shown(kept)) +
               QLatin1Char('.');
    }

    const double start = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    QString file;
};

TEST_F(FullDiskWindowTest, NoReadingIsLostWhileTheFileIsFullAndEachRowKeepsItsTime)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));

    // The file may grow no more.
    const qlonglong pages = recorder().scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    recorder().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    QLabel *waiting = form->rowsWaitingPanel();
    int firstWaiting = 0;
    for (; k <= 40 && firstWaiting == 0; ++k) {
        ASSERT_NO_FATAL_FAILURE(send(k));
        if (!waiting->isHidden())
            firstWaiting = k;
    }
    ASSERT_GT(firstWaiting, 0) << "the file never filled up";
    // Eight readings more while it is full: each taken and shown, one line counting them.
    const QString why = getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(folder.path()).rootPath());
    for (const int last = k + 8; k < last; ++k) {
        ASSERT_NO_FATAL_FAILURE(send(k));
        EXPECT_EQ(waiting->text(), getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374)
                                       .arg(QString::number(k - firstWaiting + 1), file, why));
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    // Room again: the next reading takes every one that waited in with it.
    recorder().exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_TRUE(waiting->isHidden());
    form->mnuAcquireStop_Click();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    int row = 0;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
        ++row;
        EXPECT_EQ(rs.value(QStringLiteral("Date")).toString(), dbase::StoredDate(timeOf(row))) << "row " << row;
        EXPECT_EQ(rs.value(QStringLiteral("Time")).toString(), dbase::StoredTime(timeOf(row))) << "row " << row;
        for (int j = 1; j <= kParameters; ++j)
            EXPECT_FLOAT_EQ(float(rs.value(QStringLiteral("P%1").arg(j)).toDouble()), float(valueOf(row, j))) << "row " << row << " P" << j;
    }
    EXPECT_EQ(row, k) << "a row for every reading";
}

// Another file chosen while readings wait for the full disk (File › Record Data To..., taken at the
// resume): the readings waiting go into the file chosen, each with its own time, before the
// readings after; no box, none dropped. Before, they were dropped at the resume and counted in a box.
TEST_F(FullDiskWindowTest, AnotherFileChosenWhileReadingsWaitTakesThemWithTheirTimes)
{
    const int last = fillUpAndSend(3);
    const int kept = checkedRows();
    ASSERT_LT(kept, last);
    const QString other = folder.filePath(QStringLiteral("other.mdb"));
    form->setCommand(QStringLiteral("mnuFileRecord"), [other] { gRecordFile = other; });
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    form->Toolbar1_ButtonClick(QStringLiteral("Record"));
    form->mnuAcquireStart_Click(); // Pause
    form->mnuAcquireStart_Click(); // Resume, into the file chosen
    EXPECT_EQ(gDataFileName, other);
    for (int k = last + 1; k <= last + 2; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    form->mnuAcquireStop_Click();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(checkedRows(), kept);

    db::Connection con;
    con.open(other, db::OpenMode::ReadOnly);
    int k = kept;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
        ++k;
        EXPECT_EQ(rs.value(QStringLiteral("Time")).toString(), dbase::StoredTime(timeOf(k))) << "reading " << k;
        EXPECT_FLOAT_EQ(float(rs.value(QStringLiteral("P1")).toDouble()), float(valueOf(k, 1))) << "reading " << k;
    }
    EXPECT_EQ(k, last + 2) << "every reading a row in one of the two files";
}

// Exit while readings wait for the full disk, by the window's close box while recording and by
// File › Exit after a Stop that left them waiting. The question names the readings waiting and
// what becomes of them; No keeps the program going. Yes: no reading is taken any more, no box
// about another program or a missing object comes, one message counts the readings
// that could not be written and when they were taken; the file is let go, and the file alone
// holds every row it kept. Before, the question said nothing, a false box blamed another program,
// a box per record said "Object variable not set", and the readings waiting were dropped unsaid.
TEST_F(FullDiskWindowTest, ExitByTheCloseBoxWhileReadingsWaitSaysThemAndCountsWhatIsLost)
{
    int last = fillUpAndSend(3);
    const int kept = checkedRows();
    ASSERT_GT(kept, 3);
    ASSERT_LT(kept, last);
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbNo);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs->messages(), QStringList{waitingNotice(last - kept) + QStringLiteral("\n\n") + question()});
    EXPECT_EQ(dialogs->shown()[0].title, getmsg(QStringLiteral("KORA"), 347));
    ++last;
    ASSERT_NO_FATAL_FAILURE(send(last));
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));

    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogs->messages(), QStringList({waitingNotice(last - kept) + QStringLiteral("\n\n") + question(), lostAtExit(kept + 1, last, kept)}));
    EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);
    EXPECT_EQ(checkedRows(), kept);
    EXPECT_EQ(rowsAlone(), kept);
}

TEST_F(FullDiskWindowTest, ExitFromTheMenuAfterStopWhileReadingsWaitSaysThemAndCountsWhatIsLost)
{
    const int last = fillUpAndSend(3);
    const int kept = checkedRows();
    ASSERT_LT(kept, last);
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QString::number(last - kept))) << dialogs->messages()[0].toStdString();
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
    EXPECT_FALSE(form->rowsWaitingPanel()->isHidden());

    for (const int answer : {int(Dialogs::vbNo), int(Dialogs::vbYes)}) {
        dialogs->clear();
        dialogs->answerMsgBox(answer);
        if (answer == Dialogs::vbYes)
            dialogs->answerMsgBox(Dialogs::vbOK);
        form->mnuFileExit_Click();
        ASSERT_FALSE(dialogs->shown().empty());
        EXPECT_EQ(dialogs->shown()[0].prompt, waitingNotice(last - kept) + QStringLiteral("\n\n") + question());
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("KORA"));
    }
    EXPECT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages().value(1), lostAtExit(kept + 1, last, kept));
    EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);
    EXPECT_EQ(checkedRows(), kept);
    EXPECT_EQ(rowsAlone(), kept);
}

// Stop while readings wait, then the disk has room: they go in without a Connect, and the status
// bar no longer says they wait. Before, it said so until the next Connect wrote them, and on.
TEST_F(FullDiskWindowTest, AfterStopTheReadingsWaitingGoInOnceThereIsRoomAndTheStatusBarSaysSo)
{
    const int last = fillUpAndSend(2);
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuAcquireStop_Click();
    ASSERT_FALSE(form->rowsWaitingPanel()->isHidden());
    dialogs->clear();
    recorder().exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_TRUE(Wait::Until([&] { return form->rowsWaitingPanel()->isHidden(); }, 10000));
    EXPECT_EQ(checkedRows(), last);
    EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);
    EXPECT_EQ(rowsAlone(), last);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// Exit while the file's own disk is full (its write-ahead log takes the rows, the file itself
// cannot grow): the message says its newest rows are in its log, to be kept with it; the next
// start copies them into the file and says so, naming what the file holds; the file alone then
// holds every row. Before, the next start changed the file without a word.
TEST_F(FullDiskWindowTest, ExitWhenTheLogCannotBeCopiedIntoTheFileLeavesItToTheNextStart)
{
    int k = 1;
    for (; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    FaultVfs::SetPlan({folder.path(), FaultVfs::Database, FaultVfs::Failure::Full, 1, -1});
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_TRUE(form->close());
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages()[0], question());
    EXPECT_EQ(dialogs->messages()[1],
              getmsg(QStringLiteral("The newest rows of %1 are in its write-ahead log %2, as they could not be copied into the file itself "
                                    "(%3): keep the two files together. KORA copies them into the file at its next start."),
                     32008)
                  .arg(file, file + QStringLiteral("-wal"), getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(folder.path()).rootPath())));
    form.reset();
    EXPECT_LT(rowsAlone(), 5);
    EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);

    // Room again; the next start.
    FaultVfs::Heal();
    dialogs->clear();
    form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    dialogs->answerMsgBox(Dialogs::vbOK);  // the word about the copy
    dialogs->answerMsgBox(Dialogs::vbYes); // the serial settings
    ASSERT_TRUE(form->StartReading());
    ASSERT_EQ(dialogs->messages().size(), 2) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    const auto shown = [&](int k) { return vb::FormatDate(timeOf(k), QStringLiteral("dd-mmm-yyyy hh:mm:ss")); };
    EXPECT_EQ(dialogs->messages()[0],
              getmsg(QStringLiteral("The newest rows of %1, left only in its write-ahead log %2 when KORA last ended, were copied into the "
                                    "file now. %3."),
                     33100)
                  .arg(file, file + QStringLiteral("-wal"),
                       getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384).arg(QStringLiteral("5"), shown(5))));
    EXPECT_EQ(rowsAlone(), 5);
}
