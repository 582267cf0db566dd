#include "platform/database.h"
#include "platform/vb.h"
#include "faultvfs.h"
#include "filemodes.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class DatabaseTest : public testing_kora::KoraTest {
protected:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }
    QByteArray contents(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(QuoteIdentifier, DoublesQuotesAndWrapsTheName)
{
    const struct {
        const char *name;
        const char *quoted;
    } cases[] = {
        {"Depth", "\"Depth\""},
        {"Hook Load", "\"Hook Load\""},
        {"a\"b", "\"a\"\"b\""},
        {"", "\"\""},
        {"x\"; DROP TABLE t; --", "\"x\"\"; DROP TABLE t; --\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(db::quoteIdentifier(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;
}

TEST_F(DatabaseTest, ValuesRoundTripThroughBoundParameters)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n TEXT)");
    // A value with quotes and a statement terminator stays a value.
    const QString tricky = QStringLiteral("it's \"quoted\"; DROP TABLE t; -- Глубина");
    con.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {qlonglong(1) << 40, 2.5, tricky, QByteArray("\0\1\2", 3), QVariant()});
    con.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {true, 1.0f, 7, QByteArray(), QString()});

    db::Recordset rs = con.query("SELECT i, d, s, b, n FROM t ORDER BY rowid");
    ASSERT_EQ(rs.fieldNames(), (QStringList{"i", "d", "s", "b", "n"}));
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value(0).toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(rs.value("d").toDouble(), 2.5);
    EXPECT_EQ(rs.value("s").toString(), tricky);
    EXPECT_EQ(rs.value("b").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_TRUE(rs.value("n").isNull());
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value(0).toLongLong(), 1);
    EXPECT_EQ(rs.value(1).toDouble(), 1.0);
    EXPECT_EQ(rs.value(2).toString(), "7"); // text affinity keeps it as text
    EXPECT_FALSE(rs.next());
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.next()); // stays at the end
    EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 2);
}

// A row's columns read at once say what each holds and give the numbers (whole ones too) as the
// column-by-column reads do; columns beyond the row raise and fill in nothing.
TEST_F(DatabaseTest, ColumnsReadTogetherGiveWhatEachColumnReadAloneGives)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (a REAL, b INTEGER, c REAL, d TEXT, e BLOB, f REAL)");
    con.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", {2.5, qlonglong(1) << 40, QVariant(), QStringLiteral("12"), QByteArray("x"), -7.0});
    db::Recordset rs = con.query("SELECT * FROM t");
    ASSERT_TRUE(rs.next());
    constexpr int kColumns = 6;
    db::ColumnKind kinds[kColumns];
    double numbers[kColumns] = {};
    rs.kindsAndNumbers(0, kColumns, kinds, numbers);
    for (int c = 0; c < kColumns; ++c) {
        SCOPED_TRACE(c);
        double alone = 0;
        EXPECT_EQ(kinds[c], rs.kindAndNumber(c, alone));
        EXPECT_EQ(kinds[c], rs.kind(c));
        if (kinds[c] == db::ColumnKind::Number) {
            EXPECT_EQ(numbers[c], alone);
        }
    }
    EXPECT_EQ((std::vector<db::ColumnKind>(kinds, kinds + kColumns)),
              (std::vector<db::ColumnKind>{db::ColumnKind::Number, db::ColumnKind::Number, db::ColumnKind::Null, db::ColumnKind::Text,
                                           db::ColumnKind::Text, db::ColumnKind::Number}));
    EXPECT_EQ(numbers[0], 2.5);
    EXPECT_EQ(numbers[1], double(qlonglong(1) << 40));
    EXPECT_EQ(numbers[5], -7.0);

    db::ColumnKind beyond[2] = {db::ColumnKind::Null, db::ColumnKind::Null};
    double none[2] = {0, 0};
    EXPECT_THROW(rs.kindsAndNumbers(5, 2, beyond, none), vb::VbError);
    EXPECT_THROW(rs.kindsAndNumbers(-1, 2, beyond, none), vb::VbError);
    EXPECT_EQ(beyond[0], db::ColumnKind::Null);
    EXPECT_EQ(none[0], 0);
}

TEST_F(DatabaseTest, PreparedStatementRunsAgainWithNewValues)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (k INTEGER PRIMARY KEY AUTOINCREMENT, v REAL)");
    db::Statement ins = con.prepare("INSERT INTO t (v) VALUES (?)");
    EXPECT_EQ(ins.parameterCount(), 1);
    for (int i = 0; i < 5; ++i) {
        ins.bind(1, i * 1.5);
        EXPECT_EQ(ins.execute(), 1);
        EXPECT_EQ(con.lastInsertRowId(), i + 1);
    }
    EXPECT_EQ(con.scalar("SELECT sum(v) FROM t").toDouble(), 15.0);
}

// Numbers bound as a run and texts bound in place give what one-by-one binding gives; a run past
// the last parameter raises.
TEST_F(DatabaseTest, RunsOfNumbersAndTextsInPlaceAreBoundAsOneByOne)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (s TEXT, a REAL, b REAL, c REAL)");
    db::Statement ins = con.prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    std::string text = "2024-02-01";
    const double row[] = {0.1, -2.5e300, 7.0};
    ins.bindStaticText(1, text);
    ins.bindDoubles(2, row, 3);
    ins.execute();
    text = "2024-02-02";
    ins.bindStaticText(1, text);
    ins.bindDoubles(2, row + 1, 2);
    ins.execute();
    EXPECT_THROW(ins.bindDoubles(3, row, 3), db::DbError);
    db::Recordset rs = con.query("SELECT s, a, b, c FROM t ORDER BY rowid");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value(0).toString(), "2024-02-01");
    EXPECT_EQ(rs.value(1).toDouble(), 0.1);
    EXPECT_EQ(rs.value(2).toDouble(), -2.5e300);
    EXPECT_EQ(rs.value(3).toDouble(), 7.0);
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value(0).toString(), "2024-02-02");
    EXPECT_EQ(rs.value(1).toDouble(), -2.5e300);
    EXPECT_EQ(rs.value(2).toDouble(), 7.0);
    EXPECT_EQ(rs.value(3).toDouble(), 7.0); // kept from the row before
}

TEST_F(DatabaseTest, ErrorsRaiseWithTheDatabaseText)
{
    db::Connection con;
    EXPECT_THROW(con.exec("SELECT 1"), db::DbError); // not open
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (v TEXT CHECK(length(v) <= 3))");
    try {
        con.execute("INSERT INTO t VALUES (?)", {QStringLiteral("long")});
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.description().contains("CHECK constraint failed")) << e.description().toStdString();
        EXPECT_EQ(e.number(), db::kDbErrorNumber);
    }
    EXPECT_THROW(con.query("SELECT * FROM nowhere"), db::DbError);
    EXPECT_THROW(con.execute("INSERT INTO t VALUES (?)", {}), db::DbError);       // too few values
    EXPECT_THROW(con.execute("INSERT INTO t VALUES (1); DELETE FROM t"), db::DbError); // two statements
    EXPECT_THROW(con.columnNames("nowhere"), db::DbError);
    EXPECT_EQ(con.execute("INSERT INTO t VALUES (?); -- noted ;", {QStringLiteral("a")}), 1); // a comment is no statement
    // The connection is still usable after the errors.
    EXPECT_EQ(con.execute("INSERT INTO t VALUES (?)", {QStringLiteral("ok")}), 1);
}

TEST_F(DatabaseTest, OpeningWhatIsNotADatabaseFailsAndLeavesTheFileAlone)
{
    const QString text = file("notes.mdb");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Date,Time,Depth\n01-Jan-2020,10:00:00,12.5\n").repeated(100));
    }
    const QByteArray before = contents(text);
    db::Connection con;
    EXPECT_THROW(con.open(text, db::OpenMode::ReadWrite), db::DbError);
    EXPECT_FALSE(con.isOpen());
    EXPECT_EQ(contents(text), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"notes.mdb"});

    EXPECT_THROW(con.open(file("missing.mdb"), db::OpenMode::ReadWrite), db::DbError);
    EXPECT_FALSE(QFile::exists(file("missing.mdb")));
    EXPECT_THROW(con.open(dir.path(), db::OpenMode::Create), db::DbError);
}

TEST_F(DatabaseTest, SchemaHelpersListTablesAndColumnsInOrder)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Hook Load\" REAL, \"a\"\"b\" REAL)");
    con.exec("CREATE TABLE \"Graph Settings\" (x)");
    EXPECT_EQ(con.tableNames(), (QStringList{"logData", "Graph Settings"})); // sqlite_sequence is hidden
    EXPECT_TRUE(con.tableExists("logData"));
    EXPECT_FALSE(con.tableExists("LOGDATA")); // names from outside are matched exactly
    EXPECT_EQ(con.columnNames("logData"), (QStringList{"ID", "Date", "Hook Load", "a\"b"}));
    EXPECT_EQ(con.integrityCheck(), "ok");
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (v)");
    {
        db::Transaction tr(con);
        con.execute("INSERT INTO t VALUES (?)", {1});
        EXPECT_TRUE(con.inTransaction());
    }
    EXPECT_FALSE(con.inTransaction());
    EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 0);
    {
        db::Transaction tr(con);
        con.execute("INSERT INTO t VALUES (?)", {1});
        tr.commit();
    }
    EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 1);
}

TEST_F(DatabaseTest, WriteAheadLogLetsAReaderSeeEachCommittedRow)
{
    db::Connection writer;
    writer.open(file("a.db"), db::OpenMode::Create);
    writer.exec("CREATE TABLE t (v)");
    writer.useWriteAheadLog(true);
    db::Connection reader;
    reader.open(file("a.db"), db::OpenMode::ReadOnly);
    EXPECT_EQ(reader.scalar("PRAGMA journal_mode").toString(), "wal");
    for (int i = 1; i <= 3; ++i) {
        writer.execute("INSERT INTO t VALUES (?)", {i});
        EXPECT_EQ(reader.scalar("SELECT count(*) FROM t").toInt(), i);
    }
    EXPECT_THROW(reader.execute("INSERT INTO t VALUES (?)", {9}), db::DbError); // read-only
}

TEST_F(DatabaseTest, AFileReadAsStoredLeavesTheJournalOfAKilledWriterAlone)
{
    // A writer whose transaction has spilled pages into the file, copied as a kill leaves it: the
    // file with its journal beside it. The name has what a URI must escape.
    const QString killed = file("a?b#c%d e.db");
    {
        db::Connection writer;
        writer.open(file("live.db"), db::OpenMode::Create);
        writer.exec("PRAGMA cache_size=2; CREATE TABLE t (v); INSERT INTO t VALUES (1)");
        writer.begin();
        for (int i = 0; i < 200; ++i)
            writer.execute("INSERT INTO t VALUES (?)", {QByteArray(1000, 'x')});
        ASSERT_TRUE(QFile::exists(file("live.db-journal")));
        ASSERT_TRUE(QFile::copy(file("live.db"), killed));
        ASSERT_TRUE(QFile::copy(file("live.db-journal"), killed + "-journal"));
        writer.rollback();
    }
    const QByteArray stored = contents(killed), journal = contents(killed + "-journal");
    {
        db::Connection look;
        look.open(killed, db::OpenMode::AsStored);
        EXPECT_EQ(look.tableNames(), QStringList{"t"});
        EXPECT_THROW(look.execute("INSERT INTO t VALUES (?)", {2}), db::DbError);
    }
    EXPECT_EQ(contents(killed), stored);
    EXPECT_EQ(contents(killed + "-journal"), journal);
    EXPECT_THROW(db::Connection().open(file("missing.db"), db::OpenMode::AsStored), db::DbError);
    EXPECT_FALSE(QFile::exists(file("missing.db")));

    // Opened as usual, the journal is played back: the file holds what was committed.
    db::Connection con;
    con.open(killed, db::OpenMode::ReadWrite);
    EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 1);
    EXPECT_FALSE(QFile::exists(killed + "-journal"));
}

// The read-only open every reader of a data file uses (printing, the summary report, the export,
// the graph-settings source, the data file's own check): beside a writer's hot journal it read
// nothing ("attempt to write a readonly database"). It now reads the file as its last commit left
// it, taking the unfinished writing back where it may write, and says why where it may not.
TEST_F(DatabaseTest, AReadOnlyOpenReadsAFileAKilledWriterLeftAsItsLastCommit)
{
    // A writer whose transaction has spilled pages into the file, copied as a kill leaves it.
    const auto killedWriter = [&](const QString &folder, bool spilled) {
        const QString live = QDir(folder).filePath("live.db"), killed = QDir(folder).filePath("killed.db");
        db::Connection writer;
        writer.open(live, db::OpenMode::Create);
        writer.exec("PRAGMA cache_size=2; CREATE TABLE t (v); INSERT INTO t VALUES (1)");
        writer.begin();
        for (int i = 0; i < (spilled ? 200 : 1); ++i)
            writer.execute("INSERT INTO t VALUES (?)", {QByteArray(1000, 'x')});
        EXPECT_TRUE(QFile::exists(live + "-journal"));
        EXPECT_TRUE(QFile::copy(live, killed));
        EXPECT_TRUE(QFile::copy(live + "-journal", killed + "-journal"));
        writer.rollback();
        return killed;
    };
    struct Case {
        const char *what;
        bool spilled;  // the writer had written into the file: its journal is hot
        bool mayWrite; // the user may write the folder and the file
        const char *said; // the start of the error, or "" when the file is read
        bool journalLeft;
    };
    const Case cases[] = {
        {"a hot journal where the user may write", true, true, "", false},
        {"a hot journal where the user may not write", true, false,
         "The database file %1 was left unfinished by a writing that stopped part-way, and it cannot be read here until that "
         "writing is taken back, which needs leave to write to the file and its folder (",
         true},
        {"a journal of a writer that had not written into the file yet", false, false, "", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = file(QString("case%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString killed = killedWriter(folder, c.spilled);
        const QByteArray stored = contents(killed);
        if (!c.mayWrite) {
            ASSERT_EQ(::chmod(QFile::encodeName(killed).constData(), 0444), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        {
            const testing_kora::FileModesHold hold;
            ASSERT_TRUE(hold.ok());
            db::Connection con;
            try {
                con.open(killed, db::OpenMode::ReadOnly);
                EXPECT_EQ(QString(), QString::fromUtf8(c.said).arg(killed));
                EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 1);
                EXPECT_EQ(con.integrityCheck(), "ok");
            } catch (const db::DbError &e) {
                EXPECT_TRUE(e.description().startsWith(QString::fromUtf8(c.said).arg(killed)) && *c.said) << e.description().toStdString();
            }
        }
        EXPECT_EQ(QFile::exists(killed + "-journal"), c.journalLeft);
        if (!c.mayWrite) {
            EXPECT_EQ(contents(killed), stored);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
    }
}

TEST_F(DatabaseTest, RecordsetSurvivesTheConnectionBeingClosed)
{
    auto con = std::make_unique<db::Connection>();
    con->open(file("a.db"), db::OpenMode::Create);
    con->exec("CREATE TABLE t (v); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    db::Recordset rs = con->query("SELECT v FROM t ORDER BY v");
    con->close(); // the file stays open for the reader until it is done
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value(0).toInt(), 1);
    rs.close();
    EXPECT_FALSE(rs.next());
    EXPECT_THROW(rs.value(0), db::DbError);
}

// A kept query's statement comes back for the next query of its text: each query reads its own
// values from its first row (none of the last one's place or values left over), two of one text
// open at once read side by side, and a writer's rows committed meanwhile are seen.
TEST_F(DatabaseTest, KeptQueriesOfOneTextReadTheirOwnRows)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.useWriteAheadLog(false);
    con.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)");
    const QString sql = QStringLiteral("SELECT v FROM t WHERE v >= ? ORDER BY v");
    const auto read = [&](const QVariantList &values, int rows) {
        std::vector<int> got;
        db::Recordset rs = con.queryKept(sql, values);
        for (int i = 0; i < rows && rs.next(); ++i)
            got.push_back(rs.value(0).toInt());
        return got;
    };
    EXPECT_EQ(read({1}, 1), (std::vector<int>{1})); // left on its first row
    EXPECT_EQ(read({3}, 9), (std::vector<int>{3}));
    EXPECT_EQ(read({QVariant()}, 9), (std::vector<int>{})); // v >= NULL holds for no row
    {
        db::Connection writer;
        writer.open(file("a.db"), db::OpenMode::ReadWrite);
        writer.execute("INSERT INTO t VALUES (?)", {4});
    }
    EXPECT_EQ(read({2}, 9), (std::vector<int>{2, 3, 4}));
    db::Recordset a = con.queryKept(sql, {1});
    db::Recordset b = con.queryKept(sql, {3});
    std::vector<int> both;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(a.next());
        ASSERT_TRUE(b.next());
        both.push_back(a.value(0).toInt());
        both.push_back(b.value(0).toInt());
    }
    EXPECT_EQ(both, (std::vector<int>{1, 3, 2, 4}));
}

// A kept statement is the same compiled one at each use: after a step that failed it runs again
// with the values of its new use only (none left bound from the failed one); one whose table was
// dropped and made again runs on the new table; a begin refused inside a transaction, and a
// commit refused outside one, leave both to work at their next use.
TEST_F(DatabaseTest, AKeptStatementRunsAgainAfterAFailedStep)
{
    db::Connection con;
    con.open(file("a.db"), db::OpenMode::Create);
    con.exec("CREATE TABLE t (v TEXT CHECK(length(v) <= 3), w)");
    const QString sql = QStringLiteral("INSERT INTO t (v, w) VALUES (?, ?)");
    const auto insert = [&](const QString &v, const QVariant &w) {
        db::Statement st = con.prepareKept(sql);
        st.bind(1, v);
        if (w.isValid())
            st.bind(2, w);
        return st.execute();
    };
    {
        db::Transaction tr(con);
        EXPECT_THROW(insert(QStringLiteral("long"), 7), db::DbError);
        EXPECT_EQ(insert(QStringLiteral("ok"), QVariant()), 1);
        tr.commit();
    }
    EXPECT_EQ(con.scalar("SELECT count(*) FROM t").toInt(), 1);
    EXPECT_EQ(con.scalar("SELECT v || '|' || ifnull(w, 'null') FROM t").toString(), "ok|null") << "no value left from the failed use";

    con.exec("DROP TABLE t");
    EXPECT_THROW(insert(QStringLiteral("a"), 1), db::DbError);
    con.exec("CREATE TABLE t (v, w, x DEFAULT 'new')");
    EXPECT_EQ(insert(QStringLiteral("b"), 2), 1);
    EXPECT_EQ(con.scalar("SELECT v || w || x FROM t").toString(), "b2new");

    con.begin();
    EXPECT_THROW(con.begin(), db::DbError);
    EXPECT_TRUE(con.inTransaction());
    insert(QStringLiteral("c"), 3);
    con.commit();
    EXPECT_FALSE(con.inTransaction());
    EXPECT_THROW(con.commit(), db::DbError);
    con.begin();
    insert(QStringLiteral("d"), 4);
    con.commit();
    EXPECT_EQ(con.scalar("SELECT group_concat(v, '') FROM t").toString(), "bcd");
}

// A kept query's rows outlive the connection as any query's do; its statement then goes nowhere.
TEST_F(DatabaseTest, AKeptQueryOutlivesItsConnection)
{
    auto con = std::make_unique<db::Connection>();
    con->open(file("a.db"), db::OpenMode::Create);
    con->exec("CREATE TABLE t (v); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    (void)con->queryKept("SELECT v FROM t ORDER BY v"); // one kept on the shelf
    db::Recordset rs = con->queryKept("SELECT v FROM t ORDER BY v");
    con.reset();
    std::vector<int> got;
    while (rs.next())
        got.push_back(rs.value(0).toInt());
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    rs.close();
    EXPECT_FALSE(rs.next());
}

} // namespace

namespace {

// Another program's sqlite3 reads the file and ends; what it printed.
QString readBySqlite3(const QString &path, const QString &sql)
{
    QProcess shell;
    shell.start(QStringLiteral(KORA_SQLITE3), {path, sql});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(shell.readAllStandardError());
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

} // namespace

// Closing a descriptor of the file that SQLite did not open (a QFile, a hash, a file dialog's
// look at its contents) leaves the connections' locks: another program reading the file and
// closing it takes it for used and leaves its write-ahead log and index, which the writer still
// writes and the reader still reads.
TEST_F(DatabaseTest, AnotherDescriptorOfTheFileClosedLeavesTheConnectionsLocks)
{
    const QString path = file("held.db");
    db::Connection writer;
    writer.open(path, db::OpenMode::Create);
    writer.exec("CREATE TABLE t (v)");
    writer.useWriteAheadLog(true);
    db::Connection reader;
    reader.open(path, db::OpenMode::ReadOnly);
    for (int i = 1; i <= 3; ++i)
        writer.execute("INSERT INTO t VALUES (?)", {i});
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM t").toInt(), 3);
    for (const QString &name : {path, path + "-shm", path + "-wal"}) {
        QFile other(name);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly)) << name.toStdString();
        other.readAll();
        other.close();
    }
    EXPECT_EQ(readBySqlite3(path, "SELECT count(*) FROM t;"), "3");
    EXPECT_TRUE(QFile::exists(path + "-wal"));
    EXPECT_TRUE(QFile::exists(path + "-shm"));
    for (int i = 4; i <= 6; ++i)
        writer.execute("INSERT INTO t VALUES (?)", {i});
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM t").toInt(), 6);
    EXPECT_EQ(readBySqlite3(path, "SELECT count(*) FROM t;"), "6");
    // Towards another program the locks hold as before: its write waits for the writer's.
    writer.begin();
    writer.execute("INSERT INTO t VALUES (7)");
    EXPECT_TRUE(readBySqlite3(path, "INSERT INTO t VALUES (8);").startsWith("sqlite3 failed"));
    writer.commit();
    EXPECT_EQ(readBySqlite3(path, "SELECT count(*) FROM t;"), "7");
}

// Rows a connection wrote while a reader of the program held an older snapshot stay in the log
// only until the program lets go of the file: then the file alone holds them.
TEST_F(DatabaseTest, RowsWrittenBesideAReaderAreInTheFileOnceTheProgramLetsGo)
{
    const QString path = file("played.db");
    {
        db::Connection maker;
        maker.open(path, db::OpenMode::Create);
        maker.exec("CREATE TABLE t (v)");
        maker.useWriteAheadLog(true);
        for (int i = 1; i <= 5; ++i)
            maker.execute("INSERT INTO t VALUES (?)", {i});
    }
    const auto alone = [&] {
        db::Connection stored;
        stored.open(path, db::OpenMode::AsStored);
        return stored.scalar("SELECT count(*) FROM t").toInt();
    };
    ASSERT_EQ(alone(), 5);
    auto reader = std::make_unique<db::Connection>();
    reader->open(path, db::OpenMode::ReadOnly);
    db::Recordset rows = reader->query("SELECT v FROM t");
    ASSERT_TRUE(rows.next());
    {
        db::Connection writer;
        writer.open(path, db::OpenMode::ReadWrite);
        writer.execute("INSERT INTO t VALUES (99)");
    }
    EXPECT_EQ(alone(), 5); // the reader's snapshot keeps the row in the log
    while (rows.next()) {
    }
    rows.close();
    reader.reset();
    EXPECT_EQ(alone(), 6);
    EXPECT_FALSE(QFileInfo(path + "-wal").size() > 0);
}

// A reader on an older state of the file (a Recordset of this program, or a sqlite3 shell in a
// transaction) while rows go on being written: a checkpoint then copies nothing, and the file
// alone, copied without its log, is the readable database of the last whole checkpoint; once no
// reader is in the way the next checkpoint copies everything. Before, the checkpoint copied the
// pages the reader did not hold back, and the copy was a mixture of two moments ("malformed", or
// its tables gone).
TEST_F(DatabaseTest, ACheckpointBehindAReaderCopiesTheWholeLogOrNothing)
{
    for (const bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "a sqlite3 shell reads" : "a reader of this program");
        const QString path = file(otherProgram ? "shell.db" : "own.db");
        db::Connection writer;
        writer.open(path, db::OpenMode::Create);
        writer.useWriteAheadLog(true);
        writer.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, d TEXT, x REAL)");
        writer.exec("CREATE INDEX td ON t (d)");
        const auto insert = [&](int from, int to) {
            db::Transaction tr(writer);
            for (int i = from; i <= to; ++i)
                writer.execute("INSERT INTO t (d, x) VALUES (?, ?)", {QStringLiteral("2026-01-01 %1").arg(i, 6, 10, QLatin1Char('0')), i * 1.5});
            tr.commit();
        };
        insert(1, 2000);
        ASSERT_TRUE(writer.checkpointAll(0).whole);
        insert(2001, 2100); // in the log only

        // The reader's state: 2100 rows.
        db::Connection own;
        db::Recordset held;
        QProcess shell;
        if (otherProgram) {
            shell.start(QStringLiteral(KORA_SQLITE3), {path});
            ASSERT_TRUE(shell.waitForStarted(10000));
            shell.write("BEGIN;\nSELECT count(*) FROM t;\n");
            ASSERT_TRUE(shell.waitForReadyRead(10000));
            ASSERT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), "2100");
        } else {
            own.open(path, db::OpenMode::ReadOnly);
            held = own.query("SELECT x FROM t ORDER BY id");
            ASSERT_TRUE(held.next());
        }
        // A few rows more: the newest pages change again, the pages above them do not.
        insert(2101, 2105);
        EXPECT_FALSE(writer.checkpoint());
        EXPECT_FALSE(writer.checkpointAll(50).whole);
        const QString copy = file(otherProgram ? "shell-copy.db" : "own-copy.db");
        ASSERT_TRUE(QFile::copy(path, copy));
        EXPECT_EQ(readBySqlite3(copy, "PRAGMA integrity_check; SELECT count(*) FROM t;").toStdString(), "ok\n2000");
        QFile::remove(copy);

        // The reader lets go: the whole log goes in.
        if (otherProgram) {
            shell.write("COMMIT;\n.quit\n");
            shell.closeWriteChannel();
            ASSERT_TRUE(shell.waitForFinished(10000));
        } else {
            held.close();
            own.close();
        }
        EXPECT_TRUE(writer.checkpoint());
        ASSERT_TRUE(QFile::copy(path, copy));
        EXPECT_EQ(readBySqlite3(copy, "PRAGMA integrity_check; SELECT count(*) FROM t;").toStdString(), "ok\n2105");
    }
}

// A checkpoint that would make the file grow past the room its disk has (a file size limit
// stands in for the full disk): it copies no page at all, and the file alone stays the readable
// database of the copy before; with room again the next copies everything. So also the copy SQLite
// makes itself when the connection closes (at Exit, or as the program ends on a signal), which
// takes no lock of the log's index. Before, the pages that fit were copied, the first of them
// saying the file was larger, and the file alone was malformed: at a checkpoint, and (after the
// checkpoint was mended) still at the close.
TEST_F(DatabaseTest, ACheckpointWithoutRoomForItsPagesCopiesNothing)
{
    for (const bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "the copy at the close" : "a checkpoint");
        const QString path = file(atClose ? "full-close.db" : "full.db");
        auto writer = std::make_unique<db::Connection>();
        writer->open(path, db::OpenMode::Create);
        writer->useWriteAheadLog(true);
        writer->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, d TEXT, x REAL)");
        writer->exec("CREATE INDEX td ON t (d)");
        const auto insert = [&](int from, int to) {
            db::Transaction tr(*writer);
            for (int i = from; i <= to; ++i)
                writer->execute("INSERT INTO t (d, x) VALUES (?, ?)", {QStringLiteral("2026-01-01 %1").arg(i, 6, 10, QLatin1Char('0')), i * 1.5});
            tr.commit();
        };
        insert(1, 3000);
        ASSERT_TRUE(writer->checkpointAll(0).whole);
        const qint64 before = QFileInfo(path).size();
        insert(3001, 6000);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit was{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit tight = was;
        tight.rlim_cur = rlim_t(before + before / 2);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        bool copied = false;
        if (atClose)
            writer.reset();
        else
            copied = writer->checkpoint();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(copied);
        const QString copy = file(atClose ? "full-close-copy.db" : "full-copy.db");
        ASSERT_TRUE(QFile::copy(path, copy));
        EXPECT_EQ(readBySqlite3(copy, "PRAGMA integrity_check; SELECT count(*) FROM t;").toStdString(), "ok\n3000");
        QFile::remove(copy);
        if (atClose) {
            ASSERT_TRUE(QFileInfo::exists(path + "-wal")) << "the rows that did not fit stay in the log";
            writer = std::make_unique<db::Connection>();
            writer->open(path, db::OpenMode::ReadWrite);
        }
        EXPECT_TRUE(writer->checkpoint());
        ASSERT_TRUE(QFile::copy(path, copy));
        EXPECT_EQ(readBySqlite3(copy, "PRAGMA integrity_check; SELECT count(*) FROM t;").toStdString(), "ok\n6000");
    }
}

// Another program holds the lock a checkpoint takes first (its own checkpoint, a lock of the log
// held): SQLite copies nothing and counts no frame at all. That is not whole: the file alone lacks
// the rows in the log, and whoever relies on the copy (Stop, Exit, letting go of the file) must
// know it. Before, "no frame, none copied" passed for every frame copied, and the rows were left
// in the log with nothing owed.
TEST_F(DatabaseTest, ACheckpointThatCannotTakeItsLockIsNotWhole)
{
    using namespace testing_kora;
    FaultVfs::Install();
    FaultVfs::SetPlan({dir.path()});
    const QString path = file("locked.db");
    db::Connection writer;
    writer.open(path, db::OpenMode::Create);
    writer.useWriteAheadLog(true);
    writer.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, x REAL)");
    ASSERT_TRUE(writer.checkpointAll(0).whole);
    // The lock is held from the next write on.
    FaultVfs::SetPlan({dir.path(), FaultVfs::AllFiles, FaultVfs::Failure::LockHeld, 1, -1});
    writer.execute("INSERT INTO t (x) VALUES (?)", {1.5});
    const db::Connection::Checkpoint copy = writer.checkpointAll(50);
    EXPECT_FALSE(copy.whole) << "code " << copy.code << ", frames " << copy.logFrames << ", copied " << copy.copied;
    EXPECT_FALSE(writer.checkpoint());
    FaultVfs::Heal();
    EXPECT_TRUE(writer.checkpointAll(50).whole);
    FaultVfs::SetPlan({});
    const QString alone = file("locked-copy.db");
    ASSERT_TRUE(QFile::copy(path, alone));
    EXPECT_EQ(readBySqlite3(alone, "SELECT count(*) FROM t;").toStdString(), "1");
}
