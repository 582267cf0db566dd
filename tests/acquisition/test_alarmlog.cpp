// The alarm log of an acquisition: fed by the reading processor's alarm test, kept in the
// recording file's AlarmLog table only when an alarm starts, ends or is acknowledged, when
// recording moves to another file and at Stop.

#include "acquisition/alarmlog.h"
#include "processorfixture.h"

#include <QFile>
#include <QProcess>

#include <sqlite3.h>

using namespace testing_kora;

namespace {

// What the sqlite3 shell reads from the file's alarm log, one line per row in start order.
using Lines = std::vector<std::string>;

Lines shellRows(const QString &path)
{
    QProcess shell;
    shell.start(QStringLiteral(KORA_SQLITE3),
                {QStringLiteral("-separator"), QStringLiteral("|"), path,
                 QStringLiteral("SELECT Parameter, Kind, AlarmLimit, StartTime, ifnull(EndTime, '-'), ifnull(AckTime, '-'), "
                                "ifnull(Extreme, '-') FROM AlarmLog ORDER BY ID")});
    if (!shell.waitForFinished(15000))
        return {"sqlite3 did not finish"};
    const QString error = QString::fromUtf8(shell.readAllStandardError());
    if (error.contains(QLatin1String("no such table: AlarmLog")))
        return {};
    if (shell.exitCode() != 0)
        return {"sqlite3 failed: " + error.toStdString()};
    Lines lines;
    for (const QString &l : QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.push_back(l.toStdString());
    return lines;
}

} // namespace

class AlarmLogTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        fresh();
    }
    // Clean globals (the log too); P1 alarms below -10 and above 50, P2 below 10.
    void fresh()
    {
        configure(2);
        gDisplayParameters[1].loweralarm = QStringLiteral("-10");
        gDisplayParameters[1].upperalarm = QStringLiteral("50");
        gDisplayParameters[2].loweralarm = QStringLiteral("10");
        groupAndLoad();
    }
    // One reading at the clock's time (10:00:00 on, a second apart).
    void reading(int p1, int p2) { feed(QStringLiteral("10:00:00,%1,%2\r\n").arg(p1).arg(p2)); }
};

TEST_F(AlarmLogTest, WrittenWhenAnAlarmStartsEndsOrIsAcknowledgedNotPerReading)
{
    const QString path = startRecording();
    reading(40, 20); // 10:00:00
    EXPECT_TRUE(shellRows(path).empty()) << "no alarm, no table rows";
    reading(60, 20); // 10:00:01: P1 high
    EXPECT_EQ(shellRows(path), Lines{"P1|High|50|10:00:01|-|-|60.0"});
    reading(75, 20); // 10:00:02: worse, in memory only
    reading(70, 20); // 10:00:03
    EXPECT_EQ(shellRows(path), Lines{"P1|High|50|10:00:01|-|-|60.0"}) << "no write per reading";
    ASSERT_NE(AlarmLog::OpenOf(1), nullptr);
    EXPECT_EQ(AlarmLog::OpenOf(1)->row.extreme, 75);

    EXPECT_EQ(AlarmLog::Acknowledge(Clock::Now()), 1); // 10:00:04
    EXPECT_EQ(shellRows(path), Lines{"P1|High|50|10:00:01|-|10:00:04|75.0"});
    EXPECT_EQ(AlarmLog::Acknowledge(Clock::Now()), 0) << "an acknowledged alarm keeps its time";

    reading(40, 5);  // 10:00:04: P1 back within, P2 low
    reading(40, 2);  // 10:00:05
    reading(40, 12); // 10:00:06: P2 back
    EXPECT_EQ(shellRows(path), (Lines{"P1|High|50|10:00:01|10:00:04|10:00:04|75.0", "P2|Low|10|10:00:04|10:00:06|-|2.0"}));
    EXPECT_FALSE(gAlarmOn[1] || gAlarmOn[2]);
}

TEST_F(AlarmLogTest, AnAlarmOnWhenRecordingStartsOrMovesToANewFileIsWrittenThereAndEndsAtStop)
{
    reading(60, 20); // 10:00:00, not recorded
    const QString first = startRecording();
    reading(80, 20); // 10:00:01
    EXPECT_EQ(shellRows(first), Lines{"P1|High|50|10:00:00|-|-|60.0"});
    reading(90, 20); // 10:00:02
    const QString second = startRecording();
    reading(85, 20); // 10:00:03
    EXPECT_EQ(shellRows(first), Lines{"P1|High|50|10:00:00|-|-|90.0"}) << "left as it stood";
    EXPECT_EQ(shellRows(second), Lines{"P1|High|50|10:00:00|-|-|90.0"});
    reading(95, 20); // 10:00:04
    AlarmLog::Stop(Clock::Now());
    EXPECT_EQ(shellRows(second), Lines{"P1|High|50|10:00:00|10:00:05|-|95.0"});
    EXPECT_EQ(shellRows(first).size(), 1) << "the file left gets nothing more";
    EXPECT_EQ(AlarmLog::OpenOf(1), nullptr);

    // Our own reader gives the same, by time range.
    db::Connection con;
    con.open(second, db::OpenMode::ReadOnly);
    const std::vector<AlarmTable::Row> rows = AlarmTable::Read(con, t0 + 2 * kSecond, t0 + 3 * kSecond);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0].start, t0, 1e-9);
    EXPECT_NEAR(rows[0].end, t0 + 5 * kSecond, 1e-9);
    EXPECT_TRUE(AlarmTable::Read(con, t0 + 6 * kSecond, t0 + 9 * kSecond).empty());
}

TEST_F(AlarmLogTest, SidesAndLinks)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> readings; // P1, P2 a second apart
        Lines log;                                 // parameter, kind, start, end (or -), extreme
    };
    const std::vector<Case> cases = {
        {"no limit crossed", {{50, 10}, {0, 100}}, {}},
        {"a limit itself is no alarm", {{50, 10}}, {}},
        {"back within the limits", {{20, 5}, {20, 50}}, {"P2 Low 10:00:00 10:00:01 5"}},
        {"low to high at once ends one and starts the other",
         {{-20, 20}, {-30, 20}, {60, 20}},
         {"P1 Low 10:00:00 10:00:02 -30", "P1 High 10:00:02 - 60"}},
        {"two at a time, in the order they started",
         {{20, 5}, {60, 4}, {70, 20}},
         {"P2 Low 10:00:00 10:00:02 4", "P1 High 10:00:01 - 70"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        for (const auto &[a, b] : c.readings)
            reading(a, b);
        Lines log;
        for (const AlarmLog::Entry &e : AlarmLog::Entries())
            log.push_back(QStringLiteral("%1 %2 %3 %4 %5")
                              .arg(e.row.parameter, e.row.kind, vb::TimeText(e.row.start),
                                   e.row.end > 0 ? vb::TimeText(e.row.end) : QStringLiteral("-"))
                              .arg(e.row.extreme)
                              .toStdString());
        EXPECT_EQ(log, c.log);
    }

    // A link that goes down is an alarm of its own until it is up again; twice down is one alarm.
    fresh();
    const QString path = startRecording();
    reading(20, 20);
    AlarmLog::LinkState(QStringLiteral("WITS 127.0.0.1:7001"), true, t0 + 2 * kSecond);
    AlarmLog::LinkState(QStringLiteral("WITS 127.0.0.1:7001"), true, t0 + 3 * kSecond);
    AlarmLog::LinkState(QStringLiteral("Modbus"), false, t0 + 3 * kSecond);
    EXPECT_EQ(shellRows(path), Lines{"WITS 127.0.0.1:7001|Link||10:00:02|-|-|-"});
    AlarmLog::LinkState(QStringLiteral("WITS 127.0.0.1:7001"), false, t0 + 9 * kSecond);
    EXPECT_EQ(shellRows(path), Lines{"WITS 127.0.0.1:7001|Link||10:00:02|10:00:09|-|-"});
    EXPECT_EQ(AlarmLog::Entries().size(), 1u);

    // A span's ends late in their seconds bear the second each fell in, as the rows and the status
    // bar say them, never the next one.
    AlarmLog::LinkState(QStringLiteral("Modbus"), true, t0 + 12.7 * kSecond);
    AlarmLog::LinkState(QStringLiteral("Modbus"), false, t0 + 15.6 * kSecond);
    EXPECT_EQ(shellRows(path), (Lines{"WITS 127.0.0.1:7001|Link||10:00:02|10:00:09|-|-", "Modbus|Link||10:00:12|10:00:15|-|-"}));
    const AlarmTable::Row &span = AlarmLog::Entries().back().row;
    EXPECT_TRUE(AlarmTable::Text(span, AlarmTable::Start).endsWith(QStringLiteral("10:00:12"))) << AlarmTable::Text(span, AlarmTable::Start).toStdString();
    EXPECT_TRUE(AlarmTable::Text(span, AlarmTable::End).endsWith(QStringLiteral("10:00:15"))) << AlarmTable::Text(span, AlarmTable::End).toStdString();
}

TEST_F(AlarmLogTest, ConnectStartsANewLogAndAFileWithoutTheTableReadsAsNoAlarms)
{
    reading(60, 20);
    ASSERT_EQ(AlarmLog::Entries().size(), 1u);
    const quint64 before = AlarmLog::Generation();
    AlarmLog::Reset();
    EXPECT_TRUE(AlarmLog::Entries().empty());
    EXPECT_EQ(AlarmLog::OpenOf(1), nullptr);
    EXPECT_NE(AlarmLog::Generation(), before) << "a window showing the log sees the change";

    const QString path = startRecording();
    reading(20, 20);
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    EXPECT_FALSE(con.tableExists(AlarmTable::kTable));
    EXPECT_TRUE(AlarmTable::Read(con).empty());
}

// A reading that starts or ends alarms writes them in the commit of its own row: a parameter that
// flaps about its limit costs no commit of its own.
TEST_F(AlarmLogTest, AReadingsAlarmsGoInTheCommitOfItsRow)
{
    const QString path = startRecording();
    int commits = 0;
    sqlite3_commit_hook(
        dbase::State().m_MainCon->handle(),
        [](void *n) {
            ++*static_cast<int *>(n);
            return 0;
        },
        &commits);
    const struct {
        int p1, p2;
        const char *what;
    } readings[] = {{20, 20, "no alarm"}, {60, 5, "two start"}, {70, 2, "worse"}, {20, 20, "two end"}, {60, 20, "one starts"}};
    for (const auto &r : readings) {
        SCOPED_TRACE(r.what);
        commits = 0;
        reading(r.p1, r.p2);
        EXPECT_EQ(commits, 1);
    }
    sqlite3_commit_hook(dbase::State().m_MainCon->handle(), nullptr, nullptr);
    EXPECT_EQ(shellRows(path), (Lines{"P1|High|50|10:00:01|10:00:03|-|70.0", "P2|Low|10|10:00:01|10:00:03|-|2.0",
                                      "P1|High|50|10:00:04|-|-|60.0"}));
}

// A parameter that crosses its limit at every reading still has the data file copied alone (the
// .mdb without its -wal, as operators send it) hold the rows of each minute: the copy of the log
// into the file waits for the reading's commit with its alarms, and is not skipped.
TEST_F(AlarmLogTest, AFlappingAlarmKeepsTheRowsReachingTheFileItselfEachMinute)
{
    const QString path = startRecording();
    const auto rowsInCopy = [&] {
        const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy + QLatin1String(suffix));
        EXPECT_TRUE(QFile::copy(path, copy));
        db::Connection con;
        con.open(copy, db::OpenMode::ReadOnly);
        return con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toInt();
    };
    for (int n = 1; n <= 125; ++n)
        reading(n % 2 ? 60 : 40, 20); // P1 high, then back, at every reading
    EXPECT_GE(rowsInCopy(), 120);
    EXPECT_EQ(shellRows(path).size(), 63u) << "every start written";
}
