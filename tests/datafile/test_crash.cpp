// A recording killed outright keeps every row it had committed, and the file opens clean; a
// creation killed part-way leaves no file that could pass for a data file.

#include "fixture.h"

#include "datafile/creation.h"
#include "datafile/recordinghold.h"
#include "platform/filehold.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/translation.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSettings>

#include <map>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace testing_kora {
namespace {

using dbase::State;

class CrashTest : public DataFileTest {
protected:
    // Starts the creator child; its printed lines are gathered by readLines.
    void startCreator(QProcess &child, const QStringList &args)
    {
        child.setProgram(QStringLiteral(KORA_CREATOR));
        child.setArguments(args);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    QStringList readLines(QProcess &child)
    {
        m_pending += child.readAllStandardOutput();
        QStringList lines;
        while (m_pending.contains('\n')) {
            const int nl = int(m_pending.indexOf('\n'));
            lines << QString::fromLatin1(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
        return lines;
    }
    // The child's first printed lines, or none when it ends first.
    QStringList firstLines(QProcess &child)
    {
        QStringList lines;
        Wait::Until(
            [&] {
                child.waitForReadyRead(50);
                lines << readLines(child);
                return !lines.isEmpty() || child.state() == QProcess::NotRunning;
            },
            30000);
        return lines;
    }
    void kill(QProcess &child)
    {
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    // A whole data file of `parameters` parameters P1..
    static void expectComplete(const QString &path, int parameters)
    {
        SCOPED_TRACE(path.toStdString());
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        EXPECT_EQ(con.integrityCheck(), "ok");
        // A file with rows keeps the clock's UTC offset beside them, written with its first row.
        const bool rows = con.scalar("SELECT count(*) FROM logData").toLongLong() > 0;
        EXPECT_EQ(con.tableNames(), rows ? (QStringList{"logData", "GraphSettings", "SummaryReport", "FileIdentity", "UtcOffset"})
                                         : (QStringList{"logData", "GraphSettings", "SummaryReport", "FileIdentity"}));
        EXPECT_EQ(con.columnNames("logData").size(), parameters + 3);
        EXPECT_EQ(con.scalar("SELECT count(*) FROM GraphSettings").toInt(), parameters);
        EXPECT_EQ(con.columnNames("SummaryReport").last(), "Comments");
    }
    QByteArray m_pending;
};

TEST_F(CrashTest, CreationKilledInTheSummaryDialogLeavesNoFile)
{
    const QString path = file("new.mdb");
    QProcess child;
    startCreator(child, {QStringLiteral("hold"), path, QStringLiteral("4")});
    const QStringList lines = firstLines(child);
    ASSERT_EQ(lines, QStringList{"dialog"}) << child.readAllStandardError().toStdString();
    kill(child);

    EXPECT_FALSE(QFile::exists(path));
    setParameters({"P1", "P2", "P3", "P4"});
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_FALSE(dbase::DataFileMatches(path)); // nothing there to append to
    createFile(path);                           // and the retry makes it
    expectComplete(path, 4);
}

TEST_F(CrashTest, CreationKilledAtAnyPointLeavesNoHalfMadeFile)
{
    QProcess child;
    startCreator(child, {QStringLiteral("loop"), dir.path(), QStringLiteral("12")});
    int made = 0;
    Wait::Until(
        [&] {
            child.waitForReadyRead(50);
            for (const QString &line : readLines(child))
                made = line.toInt();
            return made >= 15 || child.state() == QProcess::NotRunning;
        },
        30000);
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    kill(child);
    for (const QString &line : readLines(child))
        made = line.toInt();

    // Every file there is whole: those reported and at most the one being made when it died.
    const QStringList files = QDir(dir.path()).entryList({"*.mdb"}, QDir::Files);
    EXPECT_GE(files.size(), made);
    EXPECT_LE(files.size(), made + 1);
    for (const QString &f : files)
        expectComplete(file(f), 12);

    // The next file is made as if nothing had happened, and nothing is left beside it.
    QStringList names;
    for (int j = 1; j <= 12; ++j)
        names << QString("P%1").arg(j);
    setParameters(names);
    QString next = file(QString("f%1.mdb").arg(made + 1));
    if (QFile::exists(next))
        next = file(QString("f%1.mdb").arg(made + 2));
    createFile(next);
    expectComplete(next, 12);
    State().m_MainCon.reset();
    for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f.endsWith(".mdb") || f.endsWith(".mdb-wal") || f.endsWith(".mdb-shm")) << f.toStdString();
}

// The bytes of every file of the folder, hidden ones too.
std::map<QString, QByteArray> folderFiles(const QString &folder)
{
    std::map<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        out[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    }
    return out;
}

// Files in `folder` that only look like what a creation leaves: not SQLite, another program's
// tables, names that differ.
void putLookAlikes(const QString &folder)
{
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(".notes.creating", "Date,Time,Depth\r\n05-Mar-2024,10:00:00,12.5\r\n");
    put(".notes.creating-journal", "not a journal");
    put("plain.creating", "");
    put(".c.mdb.creating.bak", "");
    put(".creating", "");
    db::Connection other;
    other.open(QDir(folder).filePath(".survey.db.creating"), db::OpenMode::Create);
    other.exec(QStringLiteral("CREATE TABLE Readings (Depth REAL); INSERT INTO Readings VALUES (12.5)"));
}

TEST_F(CrashTest, CreationsKilledPartWayAreClearedByTheNextCreationOfAnyNameAndNothingElse)
{
    // Two creations killed, in their transaction and after the switch to the write-ahead log;
    // a third still running.
    std::map<QString, QStringList> leftovers;
    const struct {
        const char *state, *name;
    } stopped[] = {{"transaction", "a.mdb"}, {"log", "b.mdb"}, {"transaction", "held.mdb"}};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const auto &c : stopped) {
        SCOPED_TRACE(c.name);
        children.push_back(std::make_unique<QProcess>());
        QProcess &child = *children.back();
        startCreator(child, {QStringLiteral("stop"), QString::fromLatin1(c.state), file(QString::fromLatin1(c.name))});
        const QStringList lines = firstLines(child);
        ASSERT_EQ(lines, QStringList{"stopped"}) << child.readAllStandardError().toStdString();
    }
    kill(*children[0]);
    kill(*children[1]);
    // What the kills left: the file being made with its journal, or whole, switched to the
    // write-ahead log.
    const auto files = folderFiles(dir.path());
    EXPECT_TRUE(files.count(".a.mdb.creating") && files.count(".a.mdb.creating-journal"));
    EXPECT_TRUE(files.count(".b.mdb.creating"));

    putLookAlikes(dir.path());
    const auto before = folderFiles(dir.path());

    setParameters({"P1", "P2"});
    createFile(file("other.mdb"));
    expectComplete(file("other.mdb"), 2);
    State().m_MainCon.reset();

    auto after = folderFiles(dir.path());
    for (const char *gone : {".a.mdb.creating", ".a.mdb.creating-journal", ".b.mdb.creating"})
        EXPECT_FALSE(after.count(gone)) << gone;
    // The one still being made and every look-alike are as they were.
    for (const auto &[name, bytes] : before) {
        if (!name.startsWith(".a.mdb") && !name.startsWith(".b.mdb")) {
            EXPECT_EQ(after[name], bytes) << name.toStdString();
        }
    }

    // Once that one is killed too, the next creation clears it.
    kill(*children[2]);
    createFile(file("third.mdb"));
    State().m_MainCon.reset();
    after = folderFiles(dir.path());
    EXPECT_FALSE(after.count(".held.mdb.creating"));
    EXPECT_FALSE(after.count(".held.mdb.creating-journal"));
    EXPECT_TRUE(after.count(".survey.db.creating"));
}

// Two programs creating data files in one folder at once: each one's cleanup of leftovers runs
// while the other is making a file, at every stage of it. No creation fails, every file is
// whole, and nothing else in the folder is touched.
TEST_F(CrashTest, TwoProgramsCreatingInOneFolderAtOnceNeverDisturbEachOther)
{
    putLookAlikes(dir.path());
    const auto before = folderFiles(dir.path());
    constexpr int kEach = 200;
    const QStringList prefixes{QStringLiteral("a"), QStringLiteral("b")};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &prefix : prefixes) {
        children.push_back(std::make_unique<QProcess>());
        startCreator(*children.back(), {QStringLiteral("race"), dir.path(), QStringLiteral("3"), prefix, QString::number(kEach)});
    }
    for (std::size_t c = 0; c < children.size(); ++c) {
        QProcess &child = *children[c];
        SCOPED_TRACE(prefixes[int(c)].toStdString());
        ASSERT_TRUE(Wait::Until([&] { return child.state() == QProcess::NotRunning; }, 240000)) << "still creating";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(out.toStdString(), "done\n") << "creations that failed";
    }
    const auto after = folderFiles(dir.path());
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(after.count(name) ? after.at(name) : QByteArray("missing"), bytes) << name.toStdString();
    int made = 0;
    for (const auto &[name, bytes] : after) {
        if (before.count(name))
            continue;
        if (name.endsWith(".mdb")) {
            expectComplete(file(name), 3);
            ++made;
        } else {
            EXPECT_TRUE(name.endsWith(".mdb-wal") || name.endsWith(".mdb-shm")) << "left behind: " << name.toStdString();
        }
    }
    EXPECT_EQ(made, 2 * kEach);
}

// Another program's cleanup of creations stopped part-way opens a file being made under its making
// name, and tries its lock only after the file was put in place (it lost the processor between):
// a lock it took then would pass for that program recording into the new file. A file made is
// never free from its making until its recording lets go of it.
TEST_F(CrashTest, AFileMadeIsHeldWithoutABreakFromItsMakingToTheEndOfItsRecording)
{
    const QString target = file("made.mdb");
    dbase::Creation made;
    made.start(target);
    {
        db::Connection con;
        con.open(made.path(), db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE \"logData\" (\"ID\" INTEGER PRIMARY KEY)"));
    }
    FileHold cleanup;
    ASSERT_TRUE(cleanup.open(made.path()));
    EXPECT_FALSE(cleanup.lock(false)) << "free while it was made";
    ASSERT_TRUE(made.putInPlace());
    EXPECT_FALSE(cleanup.lock(false)) << "free once put in place, before its recording held it";
    try {
        dbase::RecordingHold hold(target, made);
        hold.keep();
    } catch (const vb::VbError &e) {
        FAIL() << "the file made was refused for its recording: " << e.description().toStdString();
    }
    EXPECT_EQ(HeldFiles::HolderOf(target), HeldFiles::Holder::ThisProcess);
    EXPECT_FALSE(cleanup.lock(false)) << "free while recorded";
    dbase::LetGoOfRecording();
    EXPECT_EQ(HeldFiles::HolderOf(target), HeldFiles::Holder::None);
    EXPECT_TRUE(cleanup.lock(false)) << "still held once its recording ended";
}

// A file made and not recorded into (a conversion's output) is let go when its creation ends.
TEST_F(CrashTest, AFileMadeAndNotRecordedIsLetGoWhenItsCreationEnds)
{
    const QString target = file("converted.mdb");
    FileHold other;
    {
        dbase::Creation made;
        made.start(target);
        ASSERT_TRUE(made.putInPlace());
        ASSERT_TRUE(other.open(target));
        EXPECT_FALSE(other.lock(false)) << "free before its creation ended";
    }
    EXPECT_TRUE(other.lock(false)) << "still held once its creation ended";
}

TEST_F(CrashTest, AFileThatIsNotALeftoverInTheCreationsWayStopsItAndIsKept)
{
    // Another program's file under the name a creation of run.mdb would use.
    const QString inTheWay = file(".run.mdb.creating");
    {
        QFile f(inTheWay);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    setParameters({"P1"});
    answerSummaryDialog();
    try {
        dbase::CreateDataFile(file("run.mdb"));
        ADD_FAILURE() << "the creation went on";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.description(), "The data file could not be created: " + file("run.mdb") + " (the file " + inTheWay +
                                       " is in the way and is not one left by a creation that was stopped)");
    }
    EXPECT_FALSE(QFile::exists(file("run.mdb")));
    QFile f(inTheWay);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
}

// On the wall clock, and on a clock that moves a second a row, so that the recorder copies its
// rows into the file itself every 60 rows while the kill may come in the middle of a copy.
TEST_F(CrashTest, KilledRecorderLosesNoCommittedRow)
{
    const struct {
        const char *what;
        QString file;
        QStringList more;
    } cases[] = {{"wall clock", QStringLiteral("crash.mdb"), {}},
                 {"a second a row", QStringLiteral("crash-minutes.mdb"), {QStringLiteral("100000000")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(c.file);
        QProcess child;
        child.setProgram(QStringLiteral(KORA_RECORDER));
        child.setArguments(QStringList{path, QStringLiteral("16")} + c.more);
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
                return committed.size() >= (c.more.isEmpty() ? 300 : 1000) || child.state() == QProcess::NotRunning;
            },
            30000);
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        ASSERT_GE(committed.size(), 300);
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        readIds(); // IDs printed before the kill

        if (!c.more.isEmpty()) {
            // The .mdb alone holds the rows up to the last copy, at most a minute (60 rows) behind.
            const QString copy = file("copy.mdb");
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(copy + suffix);
            ASSERT_TRUE(QFile::copy(path, copy));
            db::Connection alone;
            alone.open(copy, db::OpenMode::ReadOnly);
            EXPECT_GE(alone.scalar("SELECT count(*) FROM logData").toLongLong(), committed.size() - 60);
        }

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
        dbase::resetGlobals();
    }
}

TEST_F(CrashTest, RecorderThatEndsLeavesItsLastRowTimeInTheSettingsFile)
{
    // The readings' times wait in memory; the end of the program writes the last one.
    const QString path = file("ends.mdb");
    QProcess child;
    child.setProgram(QStringLiteral(KORA_RECORDER));
    child.setArguments({path, QStringLiteral("4"), QStringLiteral("5")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.readAllStandardOutput(), "1\n2\n3\n4\n5\n");
    const QSettings stored(SettingsStore::ApplicationFile(dbase::kCurrentKoraApp), QSettings::IniFormat);
    EXPECT_EQ(stored.value("DBase/StartedAt").toString(), "05-Mar-2024 10:20:30");
    EXPECT_EQ(stored.value("DBase/LastUpdated").toString(), "05-Mar-2024 10:20:34");
}

// The name of the user the tests run as, as the refusals give it.
QString userName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

// What another program (flock) finds of the file's lock: 0 when it takes it, 1 when it is held.
int flockExit(const QString &path)
{
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
}

// A file another program records into: this one may read it, never open it for recording, and
// says which program holds it (the system keeps 15 characters of a program's name). Once the
// other has ended, the file is this one's to record into, and another program in turn finds it
// held until recording into it ends.
TEST_F(CrashTest, AFileAnotherProgramRecordsIntoIsOnlyReadHere)
{
    const QString path = file("rec.mdb");
    QProcess child;
    child.setProgram(QStringLiteral(KORA_RECORDER));
    child.setArguments({path, QStringLiteral("2")});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_FALSE(firstLines(child).isEmpty()) << child.readAllStandardError().toStdString();

    const QString holder = getmsg(QStringLiteral("another program, %1 (process %2, user %3)"), 29002)
                               .arg(QStringLiteral("datafile_record"), QString::number(child.processId()), userName());
    const QString refusal = getmsg(QStringLiteral("The data file %1 is being recorded by %2. It can be played back here, but it cannot "
                                                  "be recorded into, appended to or replaced until that recording ends."),
                                   29000)
                                .arg(path, holder);
    EXPECT_EQ(dbase::HolderElsewhere(path), holder);
    setParameters({"P1", "P2"});
    const std::pair<const char *, std::function<void()>> attempts[] = {
        {"open for recording", [&] { dbase::OpenDataFile(path); }},
        {"open or create", [&] { dbase::OpenOrCreateDataFile(path); }},
        {"written by anything", [&] { dbase::RefuseIfRecorded(path); }},
    };
    for (const auto &[what, attempt] : attempts) {
        SCOPED_TRACE(what);
        try {
            attempt();
            ADD_FAILURE() << "not refused";
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.description(), refusal);
        }
        EXPECT_FALSE(State().m_MainCon);
    }
    // Reading it is free.
    EXPECT_TRUE(dbase::DataFileMatches(path));
    dbase::CheckDataFile(path);

    kill(child);
    EXPECT_EQ(dbase::HolderElsewhere(path), QString());
    dbase::OpenDataFile(path);
    dbase::OpenLogTable();
    EXPECT_EQ(flockExit(path), 1);
    dbase::RefuseIfHeldElsewhere(path);
    EXPECT_THROW(dbase::RefuseIfRecorded(path), vb::VbError); // an import or an export here
    dbase::CloseLogTable();
    EXPECT_EQ(flockExit(path), 0);
}

// Another program (a sqlite3 shell, a backup) holds the file locked for writing for a while: the
// recording goes on without an error (it prints the row committed last again and again), and once
// the lock is let go the rows that waited go in: the file has every row, in order.
TEST_F(CrashTest, ARecorderKeepsEveryRowWhileAnotherProgramHoldsTheFileLockedForWriting)
{
    const QString path = file("busy.mdb");
    QProcess child;
    child.setProgram(QStringLiteral(KORA_RECORDER));
    child.setArguments({path, QStringLiteral("2"), QStringLiteral("100000000")});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_FALSE(firstLines(child).isEmpty()) << child.readAllStandardError().toStdString();
    QMap<qint64, int> printed; // how often each row was printed as the one committed last
    const auto read = [&] {
        child.waitForReadyRead(50);
        for (const QString &line : readLines(child))
            ++printed[line.toLongLong()];
    };
    qint64 locked = 0; // the row committed last while the file was locked
    {
        db::Connection shell;
        shell.open(path, db::OpenMode::ReadWrite);
        shell.setBusyTimeout(10000);
        shell.begin();
        Wait::Until(
            [&] {
                read();
                for (auto it = printed.cbegin(); it != printed.cend(); ++it)
                    if (it.value() >= 10)
                        locked = it.key();
                return locked > 0 || child.state() == QProcess::NotRunning;
            },
            30000);
        shell.rollback();
    }
    ASSERT_GT(locked, 0) << "the recorder did not go on while the file was locked: " << child.readAllStandardError().toStdString();
    ASSERT_TRUE(Wait::Until(
        [&] {
            read();
            return printed.lastKey() > locked + 10 || child.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    kill(child);

    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.integrityCheck(), "ok");
    qint64 expected = 0;
    for (db::Recordset rs = con.query("SELECT ID, P1, P2 FROM logData ORDER BY ID"); rs.next();) {
        ++expected;
        ASSERT_EQ(rs.value(0).toLongLong(), expected);
        ASSERT_EQ(rs.value(1).toDouble(), double(float(expected * 1000 + 1))) << "row " << expected;
        ASSERT_EQ(rs.value(2).toDouble(), double(float(expected * 1000 + 2))) << "row " << expected;
    }
    EXPECT_GT(expected, locked + 10);
}

} // namespace
} // namespace testing_kora
