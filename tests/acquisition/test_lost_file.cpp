// The reading processor recording into a data file whose folder goes away: renamed, removed,
// removed and made again. Nothing more goes into the file that is no longer at its path; the
// readings wait in memory as for a full disk (the same line of the status bar), the loss is said
// once with the offer of another file, and the readings recorded and waiting are never dropped:
// they go into the file again when it comes back, into the file chosen next, or at Stop and Exit
// into a new file in the data folder, said in one message.

#include "processorfixture.h"

#include "datafile/alarmtable.h"
#include "datafile/history.h"
#include "datafile/recordinghold.h"
#include "platform/filehold.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace testing_kora;
using namespace Dialogs;

namespace {

struct Row {
    double p1;
    QString date, time;
};

std::vector<Row> rowsWithTimes(const QString &path)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    std::vector<Row> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"Date\", \"Time\" FROM logData ORDER BY ID")); rs.next();)
        out.push_back({rs.value(0).toDouble(), rs.value(1).toString(), rs.value(2).toString()});
    return out;
}

// The file alone, as a copy of it without its write-ahead log: its rows, or -1 when it is not a
// readable database.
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
            rows = con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toInt();
    } catch (const vb::VbError &) {
    }
    QFile::remove(copy);
    return rows;
}

} // namespace

class LostFileTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
        data = dir.filePath(QStringLiteral("data"));
    }
    // Recording into data/rig.mdb; reading k is taken at t0 + k seconds, P1 = k + 0.011.
    QString record()
    {
        configure(2);
        for (int j = 1; j <= 2; ++j) {
            gParameters[j].GraphVisible = j == 1;
            gDisplayParameters[j].GraphVisible = j == 1;
        }
        const QString file = startRecording(QStringLiteral("data/rig.mdb"));
        offering.save = true;
        offering.picture = Acquisition::kRecordingOnPicture;
        return file;
    }
    void take(int k)
    {
        Clock::setNow(t0 + k * kSecond);
        QString r = QStringLiteral("10:00:00,%1,%2\r\n").arg(k + 0.011, 0, 'f', 3).arg(k + 0.021, 0, 'f', 3);
        Acquisition::ProcessDataComRecord(r, offering);
    }
    // Rows 1..n of a file, each reading with its own time.
    void expectReadings(const QString &path, int first, int last)
    {
        const std::vector<Row> rows = rowsWithTimes(path);
        ASSERT_EQ(rows.size(), std::size_t(last - first + 1)) << path.toStdString();
        for (int k = first; k <= last; ++k) {
            const Row &r = rows[std::size_t(k - first)];
            EXPECT_FLOAT_EQ(float(r.p1), float(k + 0.011)) << "reading " << k;
            EXPECT_EQ(r.date, dbase::StoredDate(t0 + k * kSecond)) << "reading " << k;
            EXPECT_EQ(r.time, dbase::StoredTime(t0 + k * kSecond)) << "reading " << k;
        }
    }
    QString waitingLine(int n, const QString &file) const
    {
        return getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374)
            .arg(QString::number(n), file,
                 getmsg(QStringLiteral("it is no longer at its path (its folder was removed or renamed, or its disk was taken away)"), 32001));
    }
    QString savedText(const QString &lost, const QString &saved, int rows, int last) const
    {
        return getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last of %4."),
                      32004)
            .arg(lost, saved, QString::number(rows), vb::FormatDate(t0 + last * kSecond, QStringLiteral("dd-mmm-yyyy hh:mm:ss")));
    }
    void expectNoBox() { EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString(); }

    QString data;
    RecordingHost offering;
};

// The folder renamed while readings come (an alarm starting among them): nothing goes into the file
// under its other name, no box comes from inside a reading, the status line counts the readings
// waiting, the loss is offered once. The folder back under its name, the next reading takes them
// all in, each with its own time, and the alarm goes in with the reading after.
TEST_F(LostFileTest, ARenamedFolderTakesTheReadingsWhenItComesBack)
{
    const QString file = record();
    gDisplayParameters[1].upperalarm = QStringLiteral("5.5");
    for (int k = 1; k <= 3; ++k)
        take(k);
    ASSERT_TRUE(QDir().rename(data, data + QStringLiteral(".away")));
    for (int k = 4; k <= 8; ++k) {
        take(k);
        EXPECT_EQ(offering.rowsWaiting, waitingLine(k - 3, file)) << "reading " << k;
        EXPECT_EQ(offering.panels[4], vb::TimeText(t0 + k * kSecond)) << "reading " << k;
    }
    expectNoBox();
    ASSERT_EQ(offering.offers.size(), 1);
    EXPECT_TRUE(offering.offers[0].startsWith(
        getmsg(QStringLiteral("The data file %1 is no longer at its path: its folder was removed or renamed, or its disk was taken away, "
                              "and nothing more can be written to it. Its %2 readings and the readings from now on are kept (the "
                              "status bar counts those waiting).\n\nChoose another file to record into now? The readings recorded so "
                              "far and those waiting go into it.\n\nIf not, they wait until the file is back at its path; at Stop or "
                              "Exit they are saved to a new file in %3."),
               32002)
            .arg(file, QStringLiteral("3"), General::DefaultDataFolder())));
    EXPECT_EQ(rowsWithTimes(data + QStringLiteral(".away/rig.mdb")).size(), 3u) << "nothing went into the file meanwhile";

    ASSERT_TRUE(QDir().rename(data + QStringLiteral(".away"), data));
    take(9);
    EXPECT_EQ(offering.rowsWaiting, QString());
    expectReadings(file, 1, 9);
    // The alarm goes in with the next row, as after a full disk.
    take(10);
    expectReadings(file, 1, 10);
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    const std::vector<AlarmTable::Row> alarms = AlarmTable::Read(con);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_DOUBLE_EQ(alarms[0].start, t0 + 6 * kSecond);
    EXPECT_EQ(offering.offers.size(), 1);
    expectNoBox();
}

// The folder removed, or removed and made again empty: the file chosen next (in another folder,
// or at the same path once the folder is back) is made as a copy of the lost one, so it holds the
// readings recorded so far and the readings that waited, each with its own time, and the readings
// after; nothing is said beyond the one offer. The lost file is let go.
TEST_F(LostFileTest, TheFileChosenNextTakesTheRecordingSoFarAndTheReadingsWaiting)
{
    for (const bool samePath : {false, true}) {
        SCOPED_TRACE(samePath ? "the folder made again, the same path chosen" : "another folder");
        const QString file = record();
        offering.offers.clear();
        for (int k = 1; k <= 3; ++k)
            take(k);
        ASSERT_TRUE(QDir(data).removeRecursively());
        if (samePath) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
        }
        for (int k = 4; k <= 6; ++k)
            take(k);
        EXPECT_EQ(offering.rowsWaiting, waitingLine(3, file));
        EXPECT_EQ(offering.offers.size(), 1);
        EXPECT_TRUE(dbase::RecordingFileGone());

        const QString next = samePath ? file : dir.filePath(QStringLiteral("other/rig2.mdb"));
        QDir().mkpath(QFileInfo(next).absolutePath());
        dbase::OpenOrCreateDataFile(next);
        gDataFileName = next;
        dbase::OpenLogTable();
        take(7);
        expectNoBox();
        EXPECT_EQ(offering.rowsWaiting, QString());
        expectReadings(next, 1, 7);
        EXPECT_EQ(HeldFiles::HolderOf(next), HeldFiles::Holder::ThisProcess);
        dbase::FinishRecording();
        expectNoBox();
        EXPECT_EQ(rowsAlone(next), 7);
        dbase::CloseLogTable();
        QDir(dir.filePath(QStringLiteral("other"))).removeRecursively();
        QDir(data).removeRecursively();
        QDir(dir.path()).mkdir(QStringLiteral("data"));
    }
}

// Appending to a file that exists while the file recorded before is gone: the lost recording is
// saved apart beside it, said once; the file appended to takes the readings from then on.
TEST_F(LostFileTest, AppendingElsewhereSavesTheLostRecordingBesideIt)
{
    const QString other = dir.filePath(QStringLiteral("other/well.mdb"));
    QDir().mkpath(QFileInfo(other).absolutePath());
    record();
    dbase::CloseLogTable();
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("data/rig.mdb")), other));
    const QString file = record();
    for (int k = 1; k <= 2; ++k)
        take(k);
    ASSERT_TRUE(QDir(data).removeRecursively());
    take(3);
    dialogs->answerMsgBox(vbOK);
    dbase::OpenOrCreateDataFile(other);
    gDataFileName = other;
    dbase::OpenLogTable();
    const QString saved = dir.filePath(QStringLiteral("other/rig.mdb"));
    EXPECT_EQ(dialogs->messages(), QStringList{savedText(file, saved, 3, 3)});
    expectReadings(saved, 1, 3);
    take(4);
    expectReadings(other, 4, 4);
}

// Stop, the recording switched off (and Connect), and Exit while the folder is gone: the readings
// recorded and waiting are saved to a new file in the data folder, named as the lost file, and
// one message says where and how many; the file alone holds them all, and the lost file is let go.
TEST_F(LostFileTest, StopOrExitWhileTheFolderIsGoneSavesTheRecordingInTheDataFolder)
{
    const struct {
        const char *what;
        std::function<QString()> end;
    } ends[] = {
        {"Stop", [] {
             dbase::FinishRecording();
             return QString();
         }},
        {"switched off", [] {
             dbase::CloseLogTable();
             return QString();
         }},
        {"Exit", [] { return dbase::EndRecordingAtExit(); }},
    };
    int n = 0;
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        dialogs->clear();
        const QString file = record();
        for (int k = 1; k <= 4; ++k)
            take(k);
        ASSERT_TRUE(QDir(data).removeRecursively());
        for (int k = 5; k <= 7; ++k)
            take(k);
        EXPECT_TRUE(dbase::ExitNotice().startsWith(
            getmsg(QStringLiteral("The data file %1 is no longer at its path. Before KORA ends, the readings recorded into it and the %2 "
                                  "readings waiting are saved to a new file in %3."),
                   32003)
                .arg(file, QStringLiteral("3"), General::DefaultDataFolder())));
        if (QString(e.what) != QLatin1String("Exit"))
            dialogs->answerMsgBox(vbOK);
        const QString said = e.end();
        const QString saved = QDir(General::DefaultDataFolder()).filePath(n == 0 ? QStringLiteral("rig.mdb") : QStringLiteral("rig#%1.mdb").arg(n));
        ++n;
        const QString expected = savedText(file, saved, 7, 7);
        if (said.isEmpty()) {
            EXPECT_EQ(dialogs->messages(), QStringList{expected});
        } else {
            EXPECT_EQ(said, expected);
        }
        EXPECT_FALSE(dbase::State().m_MainRecSet);
        EXPECT_EQ(HeldFiles::HolderOf(saved), HeldFiles::Holder::None);
        EXPECT_EQ(dbase::RecordingLeftOpen(), QString());
        expectReadings(saved, 1, 7);
        EXPECT_EQ(rowsAlone(saved), 7);
        QDir(dir.path()).mkdir(QStringLiteral("data"));
    }
}
