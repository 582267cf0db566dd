// The recorder keeps its clock's UTC offset with the data file, at the first row and at each change,
// so the hour that repeats when summer time ends reads back as the instants the rows were taken at,
// whichever pass a file starts in; a row rolled back and written again keeps it too.

#include "fixture.h"

#include "datafile/history.h"
#include "datafile/utcoffsets.h"

#include <QDateTime>
#include <ctime>

namespace testing_kora {
namespace {

// Berlin: summer time ends at 01:00 UTC on 25 October 2026, the clock going from 03:00 back to 02:00.
class BerlinClockTest : public DataFileTest {
protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        m_zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        Clock::ZoneChanged();
        setParameters({"Depth"});
    }
    void TearDown() override
    {
        DataFileTest::TearDown();
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
        Clock::useSystemClock();
    }

    static qint64 utc(int h, int m, int s) { return QDateTime(QDate(2026, 10, 25), QTime(h, m, s), Qt::UTC).toMSecsSinceEpoch(); }

    // Rows recorded with the clock at each instant, into a new file.
    void record(const QString &path, const std::vector<qint64> &instants)
    {
        createFile(path);
        dbase::OpenLogTable();
        for (const qint64 t : instants) {
            Clock::setInstant(t);
            gValues[1] = float(t % 100000);
            dbase::AppendLogRow();
        }
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
    }

    // What the file keeps: (FromRow, Seconds) in order.
    static std::vector<std::pair<qint64, qint64>> offsets(db::Connection &con)
    {
        std::vector<std::pair<qint64, qint64>> out;
        for (db::Recordset rs = con.query("SELECT \"FromRow\", \"Seconds\" FROM \"UtcOffset\" ORDER BY \"FromRow\""); rs.next();)
            out.emplace_back(rs.value(0).toLongLong(), rs.value(1).toLongLong());
        return out;
    }

    // Each row's instant as read back, in row order.
    static std::vector<qint64> readBack(db::Connection &con)
    {
        dbase::RowInstants instants(&con);
        std::vector<qint64> out;
        std::optional<qint64> previous;
        for (db::Recordset rs = con.query("SELECT \"ID\", \"Date\", \"Time\" FROM \"logData\" ORDER BY \"ID\""); rs.next();) {
            const QDateTime wall(QDate::fromString(rs.value(1).toString(), Qt::ISODate), QTime::fromString(rs.value(2).toString()), Qt::UTC);
            previous = instants.instant(rs.value(0).toLongLong(), wall.toMSecsSinceEpoch(), previous);
            out.push_back(*previous);
        }
        return out;
    }

    // The file keeps the clock to the nearest second.
    // A row keeps the second its reading was taken in.
    static std::vector<qint64> wholeSeconds(std::vector<qint64> v)
    {
        for (qint64 &t : v)
            t = t / 1000 * 1000;
        return v;
    }

private:
    bool m_hadZone = false;
    QByteArray m_zone;
};

TEST_F(BerlinClockTest, EachRowReadsBackAsTheInstantItWasTakenAtInEitherPass)
{
    struct Case {
        const char *what;
        std::vector<qint64> taken;
        std::vector<std::pair<qint64, qint64>> kept;
    };
    std::vector<qint64> across; // 02:59:58 summer time to 02:00:02 winter time, twice a second
    for (qint64 t = utc(0, 59, 58); t < utc(1, 0, 3); t += 500)
        across.push_back(t);
    std::vector<qint64> secondPass; // from 02:30 in the second pass, which a file alone cannot tell
    for (int s = 0; s < 6; ++s)
        secondPass.push_back(utc(1, 30, s));
    std::vector<qint64> firstPass;
    for (int s = 0; s < 6; ++s)
        firstPass.push_back(utc(0, 30, s));
    const Case cases[] = {
        {"across the clock going back", across, {{1, 7200}, {5, 3600}}},
        {"from 02:30 of the second pass", secondPass, {{1, 3600}}},
        {"from 02:30 of the first pass", firstPass, {{1, 7200}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QStringLiteral("clock%1.mdb").arg(++n));
        record(path, c.taken);
        auto con = inspect(path);
        EXPECT_EQ(offsets(*con), c.kept);
        EXPECT_EQ(readBack(*con), wholeSeconds(c.taken));
    }
}

// A row written in the caller's transaction (a row with its alarms) that is rolled back goes in
// again on its own, and rows kept waiting by a file locked for writing go in later: the offset of
// each goes in with it.
TEST_F(BerlinClockTest, ARowWrittenLaterThanItWasTakenKeepsItsOffset)
{
    {
        SCOPED_TRACE("rolled back and written again");
        createFile(file("again.mdb"));
        dbase::OpenLogTable();
        db::Connection &con = *dbase::State().m_MainCon;
        Clock::setInstant(utc(0, 59, 59));
        dbase::AppendLogRow();
        Clock::setInstant(utc(1, 0, 0));
        con.begin();
        dbase::AppendLogRow();
        con.rollback();
        dbase::LogRowsRolledBack();
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
        auto look = inspect(file("again.mdb"));
        EXPECT_EQ(offsets(*look), (std::vector<std::pair<qint64, qint64>>{{1, 7200}, {2, 3600}}));
        EXPECT_EQ(readBack(*look), (std::vector<qint64>{utc(0, 59, 59), utc(1, 0, 0)}));
    }
    {
        SCOPED_TRACE("waiting for a file locked for writing");
        createFile(file("locked.mdb"));
        dbase::OpenLogTable();
        Clock::setInstant(utc(0, 59, 59));
        dbase::AppendLogRow();
        db::Connection other;
        other.open(file("locked.mdb"), db::OpenMode::ReadWrite);
        other.exec("BEGIN IMMEDIATE");
        for (const qint64 t : {utc(1, 0, 0), utc(1, 0, 1)}) {
            Clock::setInstant(t);
            dbase::AppendLogRow();
        }
        EXPECT_EQ(dbase::State().m_MainRecSet->waitingRows(), 2u);
        other.exec("ROLLBACK");
        Clock::setInstant(utc(1, 0, 2));
        dbase::AppendLogRow();
        EXPECT_EQ(dbase::State().m_MainRecSet->waitingRows(), 0u);
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
        auto look = inspect(file("locked.mdb"));
        EXPECT_EQ(offsets(*look), (std::vector<std::pair<qint64, qint64>>{{1, 7200}, {2, 3600}}));
        EXPECT_EQ(readBack(*look), (std::vector<qint64>{utc(0, 59, 59), utc(1, 0, 0), utc(1, 0, 1), utc(1, 0, 2)}));
    }
}

// The clock's offset of a reading it gave: the instant nearer now, in the hour that repeats.
TEST_F(BerlinClockTest, TheClockGivesTheOffsetOfEachPass)
{
    for (const auto &[at, offset] : {std::pair{utc(0, 30, 0), 7200}, {utc(1, 30, 0), 3600}, {utc(2, 30, 0), 3600}, {utc(23, 0, 0), 3600}}) {
        Clock::setInstant(at);
        EXPECT_EQ(Clock::UtcOffsetOf(Clock::Now()), offset) << QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate).toStdString();
    }
    // The clock moved on across the change: the wall clock goes back an hour.
    Clock::setInstant(utc(0, 59, 59));
    const double before = Clock::Now();
    Clock::advanceMs(1000);
    EXPECT_NEAR((Clock::Now() - before) * 86400.0, 1.0 - 3600.0, 1e-6);
}

} // namespace
} // namespace testing_kora
