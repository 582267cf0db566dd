// A recording killed outright keeps every row it had committed, and the file opens clean.

#include "fixture.h"

#include "platform/wait.h"

#include <QProcess>

namespace testing_kora {
namespace {

class CrashTest : public DataFileTest {};

TEST_F(CrashTest, KilledRecorderLosesNoCommittedRow)
{
    const QString path = file("crash.mdb");
    QProcess child;
    child.setProgram(QStringLiteral(KORA_RECORDER));
    child.setArguments({path, QStringLiteral("16")});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));

    QList<qint64> committed;
    QByteArray pending;
    const auto readIds = [&] {
        pending += child.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int nl = int(pending.indexOf('\n'));
            committed << pending.left(nl).toLongLong();
            pending.remove(0, nl + 1);
        }
    };
    Wait::Until(
        [&] {
            child.waitForReadyRead(50);
            readIds();
            return committed.size() >= 300 || child.state() == QProcess::NotRunning;
        },
        30000);
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    ASSERT_GE(committed.size(), 300);
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    readIds(); // IDs printed before the kill

    db::Connection con;
    con.open(path, db::OpenMode::ReadWrite);
    EXPECT_EQ(con.integrityCheck(), "ok");
    QSet<qint64> stored;
    for (db::Recordset rs = con.query("SELECT ID, P1, P16, Date, Time FROM logData"); rs.next();) {
        const qint64 id = rs.value(0).toLongLong();
        stored.insert(id);
        EXPECT_EQ(rs.value(1).toDouble(), double(float(id * 1000 + 1)));
        EXPECT_EQ(rs.value(2).toDouble(), double(float(id * 1000 + 16)));
        EXPECT_EQ(rs.value(3).toString().size(), 10);
        EXPECT_EQ(rs.value(4).toString().size(), 8);
    }
    for (qint64 id : committed)
        EXPECT_TRUE(stored.contains(id)) << "row " << id << " was committed but is gone";
    // At most the row being written when it was killed is beyond what was printed.
    EXPECT_LE(stored.size(), committed.size() + 1);
    EXPECT_EQ(con.scalar("SELECT count(*) FROM GraphSettings").toInt(), 16);

    // The file takes further rows as a data file should.
    gNumberOfParameters = 16;
    for (int j = 1; j <= 16; ++j)
        gDisplayParameters[j].name = QString("P%1").arg(j);
    EXPECT_TRUE(dbase::DataFileMatches(path));
    dbase::OpenDataFile(path);
    dbase::OpenLogTable();
    dbase::AppendLogRow();
    EXPECT_EQ(con.scalar("SELECT count(*) FROM logData").toLongLong(), stored.size() + 1);
}

} // namespace
} // namespace testing_kora
