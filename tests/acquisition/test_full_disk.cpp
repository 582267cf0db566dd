// The reading processor recording into a data file that cannot take its rows for a while: a full
// disk (SQLite's page limit gives the same SQLITE_FULL), and a failure of another kind (a trigger
// that refuses a row). Readings wait in memory, in order, with their own times; past the memory
// that may be spared for them recording stops with one message, and the file is whole.

#include "faultvfs.h"
#include "processorfixture.h"

#include "acquisition/alarmlog.h"
#include "datafile/alarmtable.h"
#include "datafile/history.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/resource.h>

using namespace testing_kora;
using namespace Dialogs;

namespace {

// The record of reading k: every parameter a value of its own, not a whole number (a REAL).
QString recordOf(int k, int parameters)
{
    QString r = QStringLiteral("10:00:00");
    for (int j = 1; j <= parameters; ++j)
        r += QStringLiteral(",%1").arg(k + j / 100.0 + 0.001, 0, 'f', 3);
    return r + QStringLiteral("\r\n");
}

// The data file stops growing: the next page it needs is refused with SQLITE_FULL, as on a full disk.
void fillUp(db::Connection &con)
{
    const qlonglong pages = con.scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    con.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
}
void makeRoom(db::Connection &con) { con.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")); }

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

qulonglong kibOf(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toULongLong();
    return 0;
}


} // namespace

class FullDiskTest : public ProcessorTest {
protected:
    // n parameters, not drawn but the first `drawn` (nothing of the readings is kept but their
    // rows; only a drawn parameter is tested for alarms), recording.
    QString recordWith(int n, int drawn = 0)
    {
        configure(n);
        for (int j = drawn + 1; j <= n; ++j) {
            gParameters[j].GraphVisible = false;
            gDisplayParameters[j].GraphVisible = false;
        }
        return startRecording();
    }
    db::Connection &recorder() { return *dbase::State().m_MainCon; }

    // Reading k is taken at t0 + k seconds.
    void take(int k, int parameters)
    {
        Clock::setNow(t0 + k * kSecond);
        QString r = recordOf(k, parameters);
        Acquisition::ProcessDataComRecord(r, host);
    }
    static QString timeOf(double when) { return dbase::StoredTime(when); }
};

// The file fills up while readings come once a second, some of them starting and ending an alarm
// (written with the reading's row in one commit): no box, the status time moves, one line says how
// many wait, for which file and why; once there is room every reading is a row of its own, in
// order, with its own time, and the alarms are in the file too.
TEST_F(FullDiskTest, ReadingsWaitInOrderWithTheirOwnTimesUntilThereIsRoom)
{
    const QString file = recordWith(40, 1);
    gDisplayParameters[1].upperalarm = QStringLiteral("5.5");
    int k = 1;
    for (; k <= 3; ++k)
        take(k, 40);
    ASSERT_EQ(rowsWithTimes(file).size(), 3u);

    fillUp(recorder());
    const QString why = getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(dir.path()).rootPath());
    int waitingFrom = 0;
    for (; k <= 40 && (waitingFrom == 0 || k < waitingFrom + 8); ++k) {
        take(k, 40);
        EXPECT_EQ(host.panels[4], vb::TimeText(t0 + k * kSecond)) << "reading " << k;
        if (waitingFrom == 0 && !host.rowsWaiting.isEmpty())
            waitingFrom = k;
        if (waitingFrom > 0) {
            EXPECT_EQ(host.rowsWaiting, getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374)
                                            .arg(QString::number(k - waitingFrom + 1), file, why))
                << "reading " << k;
        }
    }
    ASSERT_GT(waitingFrom, 0) << "the file never filled up";
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowsWithTimes(file).size(), std::size_t(waitingFrom - 1));

    makeRoom(recorder());
    take(k, 40);
    EXPECT_EQ(host.rowsWaiting, QString());
    const std::vector<Row> rows = rowsWithTimes(file);
    ASSERT_EQ(rows.size(), std::size_t(k));
    for (int r = 1; r <= k; ++r) {
        EXPECT_FLOAT_EQ(float(rows[std::size_t(r - 1)].p1), float(r + 0.011)) << "row " << r;
        EXPECT_EQ(rows[std::size_t(r - 1)].date, dbase::StoredDate(t0 + r * kSecond)) << "row " << r;
        EXPECT_EQ(rows[std::size_t(r - 1)].time, timeOf(t0 + r * kSecond)) << "row " << r;
    }
    // The alarm of parameter 1 (above 5.5 from reading 6 on) went in with a row once there was room.
    take(k + 1, 40);
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    const std::vector<AlarmTable::Row> alarms = AlarmTable::Read(con);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].kind, QStringLiteral("High"));
    EXPECT_DOUBLE_EQ(alarms[0].start, t0 + 6 * kSecond);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// The disk stays full and the readings waiting would take more memory than the program may have
// (its data limit set a little above what it uses): recording stops, said once in a box that
// comes from the event loop, and in the status bar; the readings after it are taken and not
// recorded; the file alone (without its write-ahead log) is whole and holds what was written.
TEST_F(FullDiskTest, RecordingStopsOnceMemoryWouldRunShortAndTheFileIsWhole)
{
    const QString file = recordWith(64);
    for (int k = 1; k <= 2; ++k)
        take(k, 64);
    fillUp(recorder());

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t((kibOf("VmData:") << 10) + (rlim_t(24) << 20));
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &tight), 0);
    int k = 3;
    for (; k <= 100000 && host.save; ++k)
        take(k, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &before), 0);
    ASSERT_FALSE(host.save) << "recording never stopped";
    const int last = k - 1; // the reading that stopped it
    EXPECT_EQ(host.picture, Acquisition::kRecordingOffPicture);
    EXPECT_FALSE(dbase::State().m_MainRecSet);

    const std::vector<Row> kept = rowsWithTimes(file);
    ASSERT_GE(kept.size(), 2u);
    const int written = int(kept.size());
    const auto shown = [](double when) { return vb::FormatDate(when, QStringLiteral("dd-mmm-yyyy hh:mm:ss")); };
    const QString said =
        getmsg(QStringLiteral("Recording into the data file %1 has stopped: %2, and the %3 readings waiting to be written would take more "
                              "memory than can be spared. %4; the readings from %5 to %6 were not kept. Acquisition goes on without "
                              "recording."),
               29380)
            .arg(file, getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(dir.path()).rootPath()),
                 QString::number(last - written),
                 getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384)
                     .arg(QString::number(written), shown(t0 + written * kSecond)),
                 shown(t0 + (written + 1) * kSecond), shown(t0 + last * kSecond));
    EXPECT_EQ(host.rowsWaitingDetail, said);
    EXPECT_TRUE(dialogs->shown().empty()) << "the box waits for the event loop, not the reading";

    // The readings go on, not recorded; the box comes once no reading is in hand.
    dialogs->answerMsgBox(vbOK);
    take(last + 1, 64);
    EXPECT_EQ(host.panels[4], vb::TimeText(t0 + (last + 1) * kSecond));
    ASSERT_TRUE(Wait::Until([&] { return !dialogs->shown().empty(); }, 5000));
    take(last + 2, 64);
    EXPECT_EQ(dialogs->messages(), QStringList{said});
    EXPECT_EQ(dialogs->shown()[0].buttons & 7, vbOKOnly);
    EXPECT_EQ(rowsWithTimes(file).size(), kept.size()) << "nothing recorded after the stop";

    // The file alone, as a copy without its write-ahead log.
    const QString alone = dir.filePath(QStringLiteral("alone.mdb"));
    ASSERT_TRUE(QFile::copy(file, alone));
    db::Connection con;
    con.open(alone, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.integrityCheck(), QStringLiteral("ok"));
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toInt(), written);
}

// A failure that is not a wait (a trigger refuses a row) keeps the row waiting all the same: no
// reading's error box, one offer of another file, which names the failure in its own words (the
// statement left out) and the file; the readings go on (each shows its time), and their rows wait,
// in order and with their own times, and go in once the file takes them. Before, the error box of
// the reading came, with Retry and Cancel, and Cancel dropped the rest of the reading.
TEST_F(FullDiskTest, AnotherFailureIsSaidOnceAndItsRowsWait)
{
    const QString file = recordWith(2);
    take(1, 2);
    {
        db::Connection other;
        other.open(file, db::OpenMode::ReadWrite);
        other.exec(QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"logData\" WHEN NEW.\"P1\" > 2.5 AND NEW.\"P1\" < 3.5 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END"));
    }
    for (int k = 2; k <= 6; ++k) {
        take(k, 2);
        EXPECT_EQ(host.panels[4], vb::TimeText(t0 + k * kSecond));
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    const QString why = getmsg(QStringLiteral("it cannot be written (%1)"), 29383).arg(QStringLiteral("refused by a trigger"));
    EXPECT_EQ(host.rowsWaiting, getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374).arg(QStringLiteral("4"), file, why));
    ASSERT_EQ(host.offers.size(), 1) << host.offers.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(host.offers[0].startsWith(QStringLiteral("The data file %1 cannot be written: %2. ").arg(file, QStringLiteral("refused by a trigger"))))
        << host.offers[0].toStdString();
    EXPECT_EQ(rowsWithTimes(file).size(), 2u);
    {
        db::Connection other;
        other.open(file, db::OpenMode::ReadWrite);
        other.exec(QStringLiteral("DROP TRIGGER \"refuse\""));
    }
    take(7, 2);
    EXPECT_EQ(host.rowsWaiting, QString());
    const std::vector<Row> rows = rowsWithTimes(file);
    ASSERT_EQ(rows.size(), 7u);
    for (int r = 1; r <= 7; ++r) {
        EXPECT_FLOAT_EQ(float(rows[std::size_t(r - 1)].p1), float(r + 0.011)) << "row " << r;
        EXPECT_EQ(rows[std::size_t(r - 1)].time, timeOf(t0 + r * kSecond)) << "row " << r;
    }
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(host.offers.size(), 1);
    dbase::CloseLogTable();
}

// The disk fills up as a reading starts an alarm: the commit of its row with the alarm, which
// writes the write-ahead log, fails with SQLITE_FULL ("[COMMIT]"). No box: the row waits, the
// alarm with it; once there is room both are in the file, the row with its own time.
TEST_F(FullDiskTest, ACommitThatFindsTheDiskFullKeepsTheRowAndItsAlarm)
{
    // The write-ahead logs of the folder are full while the plan says so.
    FaultVfs::Install();
    FaultVfs::SetPlan({dir.path(), FaultVfs::Log});
    const QString file = recordWith(2, 1);
    gDisplayParameters[1].upperalarm = QStringLiteral("2.5");
    take(1, 2);
    take(2, 2);
    FaultVfs::SetPlan({dir.path(), FaultVfs::Log, FaultVfs::Failure::Full, 1, -1});
    take(3, 2); // P1 3.011: the alarm starts
    take(4, 2);
    EXPECT_GT(FaultVfs::Failures(), 0);
    FaultVfs::Heal();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(host.rowsWaiting.isEmpty());
    EXPECT_EQ(rowsWithTimes(file).size(), 2u);
    take(5, 2);
    take(6, 2);
    EXPECT_EQ(host.rowsWaiting, QString());
    const std::vector<Row> rows = rowsWithTimes(file);
    ASSERT_EQ(rows.size(), 6u);
    for (int r = 1; r <= 6; ++r) {
        EXPECT_FLOAT_EQ(float(rows[std::size_t(r - 1)].p1), float(r + 0.011)) << "row " << r;
        EXPECT_EQ(rows[std::size_t(r - 1)].time, timeOf(t0 + r * kSecond)) << "row " << r;
    }
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    const std::vector<AlarmTable::Row> alarms = AlarmTable::Read(con);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_DOUBLE_EQ(alarms[0].start, t0 + 3 * kSecond);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// Stop while the disk is still full: a box says how many readings still wait, for which file and
// why, and Stop goes on; they wait on and go in once there is room, and the end of recording then
// has nothing to say.
TEST_F(FullDiskTest, StopWhileTheDiskIsFullSaysWhatStillWaits)
{
    const QString file = recordWith(40);
    int k = 1;
    for (; k <= 3; ++k)
        take(k, 40);
    fillUp(recorder());
    for (; k <= 40 && host.rowsWaiting.isEmpty(); ++k)
        take(k, 40);
    ASSERT_FALSE(host.rowsWaiting.isEmpty()) << "the file never filled up";
    take(k, 40);
    const int written = int(rowsWithTimes(file).size());
    const int waiting = k - written;
    dialogs->answerMsgBox(vbOK);
    dbase::FinishRecording();
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("%1 readings are still waiting to be written to the data file %2: %3. They go in as soon as "
                                                "it can take them, and the status bar counts them until then; those that still cannot go "
                                                "in at the next Connect or at Exit are counted then."),
                                 32010)
                              .arg(QString::number(waiting), file,
                                   getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(dir.path()).rootPath()))});
    dialogs->clear();
    makeRoom(recorder());
    dbase::CloseLogTable();
    EXPECT_EQ(rowsWithTimes(file).size(), std::size_t(k));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}
