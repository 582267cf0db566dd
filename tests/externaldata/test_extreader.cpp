// The other program's database: listing its tables and columns, and reading the watched table
// while another process writes it.

#include "externaldata/importdata.h"
#include "platform/vb.h"
#include "filemodes.h"
#include "testsupport.h"
#include "localzone.h"
#include "writerprocess.h"

#include <QDir>

#include <algorithm>
#include <QFile>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>


using namespace testing_kora;
using namespace ExternalData;

namespace {
double at(int y, int mo, int d, int h, int mi, int s) { return vb::DateSerial(y, mo, d) + vb::TimeSerial(h, mi, s); }

// Each row's time and its Depth, "dd hh:mm:ss 2" (the time in the form given).
QStringList timesAndDepths(ExtRecordset rs, const QString &form = QStringLiteral("dd hh:mm:ss"))
{
    QStringList out;
    for (rs.MoveFirst(); !rs.EOFs(); rs.MoveNext())
        out << vb::FormatDate(rs.Time(), form) + QLatin1Char(' ') + QString::number(rs.Number(QStringLiteral("Depth")));
    return out;
}

QStringList times(const ExtRecordset &rs0)
{
    ExtRecordset rs = rs0;
    QStringList out;
    for (rs.MoveFirst(); !rs.EOFs(); rs.MoveNext())
        out << vb::FormatDate(rs.Time(), QStringLiteral("dd hh:mm:ss"));
    return out;
}
} // namespace

class ExtReaderTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        path = config->path() + QStringLiteral("/other.mdb");
        ASSERT_TRUE(writer->started);
    }
    void makeTable(bool wal)
    {
        ASSERT_EQ(writer->open(path, wal), QStringLiteral("ok"));
        ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load INTEGER)")),
                  QStringLiteral("ok"));
    }
    QString insert(const QString &date, const QString &time, double depth)
    {
        return writer->exec(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 1)"), {date, time, depth});
    }
    void initialise(clsImportData &r)
    {
        r.Initialize(path, QStringLiteral("Readings"), QStringLiteral("RDate"), QStringLiteral("RTime"), &fields);
    }
    QString path;
    FieldList fields;
    std::unique_ptr<TableWriter> writer = std::make_unique<TableWriter>();
};

// Rows committed after the reader opened appear at the next read, and a read leaves no lock: the
// writer commits at once with no busy wait, in both journal modes.
TEST_F(ExtReaderTest, RowsOfTheOtherProgramAppearAndItsCommitsNeverWait)
{
    for (bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        makeTable(wal);
        ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:00"), 1), QStringLiteral("ok"));
        clsImportData r;
        initialise(r);
        ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:01"), 2), QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:01"}));
        // Right after the read the writer commits with busy timeout 0.
        EXPECT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:02"), 3), QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 1)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:01", "01 10:00:02"}));
        EXPECT_EQ(r.oData.Number(QStringLiteral("Depth")), 2.0f);
        // The other program's commits (and, in WAL mode, its checkpoints) are no file put in place.
        for (int s = 3; s < 10; ++s) {
            ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:0%1").arg(s), s), QStringLiteral("ok"));
            if (wal) {
                ASSERT_EQ(writer->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")), QStringLiteral("ok"));
            }
            EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, s - 1)));
            EXPECT_EQ(times(r.oData).size(), 2);
        }
        EXPECT_EQ(r.replacements(), 0);
        writer = std::make_unique<TableWriter>();
    }
}

// A writer that keeps its lock longer than the reader waits costs one read, which fails quickly
// as busy, and the next read gets the row.
TEST_F(ExtReaderTest, WriterHoldingItsLockCostsOneRead)
{
    makeTable(false);
    clsImportData r;
    initialise(r);
    writer->send({{QStringLiteral("op"), QStringLiteral("hold")}, {QStringLiteral("ms"), 200},
                 {QStringLiteral("sql"), QStringLiteral("INSERT INTO Readings VALUES ('2026-03-01', '10:00:05', 7, 1)")}});
    ASSERT_EQ(writer->answer(), QStringLiteral("locked"));
    try {
        r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0));
        ADD_FAILURE() << "a locked file was read";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.sqliteCode() & 0xFF, 5); // busy
    }
    ASSERT_EQ(writer->answer(), QStringLiteral("ok"));
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
    EXPECT_EQ(times(r.oData), QStringList{"01 10:00:05"});
}

// The date and the time of day count as one moment. A poll's rows come in the order they were
// written; a window of the history and a value read come in time order (then rowid).
TEST_F(ExtReaderTest, RowsQualifyByDatePlusTimeOfDay)
{
    makeTable(false);
    ASSERT_EQ(writer->many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 1)"),
                          QJsonArray{QJsonArray{"2026-03-02", "23:59:40", 3}, QJsonArray{"2026-03-01", "23:59:45", 1},
                                     QJsonArray{"2026-03-02", "00:00:10", 2}, QJsonArray{"2026-03-01", "23:59:00", 0},
                                     QJsonArray{"2026-03-01", "18:30:00", 0}, QJsonArray{"2026-03-02", "00:00:10", 4}}),
              QStringLiteral("ok"));
    clsImportData r;
    initialise(r);
    // The given date's own time of day does not count, only the time given apart.
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 10, 0, 0), at(2026, 3, 1, 23, 59, 30)));
    EXPECT_EQ(timesAndDepths(r.oData), (QStringList{"02 23:59:40 3", "01 23:59:45 1", "02 00:00:10 2", "02 00:00:10 4"}));
    // A window from 23:50 takes the next day's rows before 23:50 too, and ends with the first
    // row past its end.
    clsImportData w;
    initialise(w);
    EXPECT_FALSE(w.ReadWindow(at(2026, 3, 1, 23, 50, 0), at(2026, 3, 2, 0, 0, 5)));
    EXPECT_EQ(times(w.oData), (QStringList{"01 23:59:00", "01 23:59:45", "02 00:00:10"}));
    EXPECT_FALSE(w.ReadWindow(at(2026, 3, 1, 23, 50, 0), at(2026, 3, 2, 0, 0, 10)));
    EXPECT_EQ(times(w.oData), (QStringList{"01 23:59:00", "01 23:59:45", "02 00:00:10", "02 00:00:10", "02 23:59:40"}));
    EXPECT_FALSE(w.ReadAt(at(2026, 3, 1, 23, 59, 50)));
    EXPECT_EQ(times(w.oData), QStringList{"02 00:00:10"});
}

// Kept rows that the moment has passed are dropped, rows written later are read in the order
// they were written, in the past of the moment too, and full date-times or day numbers in the
// cells are understood.
TEST_F(ExtReaderTest, PollsKeepOnlyRowsStillAheadAndAcceptOtherCellForms)
{
    makeTable(false);
    clsImportData r;
    initialise(r);
    const int prepared = r.preparedCount();
    ASSERT_EQ(insert(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("1899-12-30 10:00:00"), 1), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Readings VALUES (?, ?, 2, 1)"),
                          {vb::DateSerial(2026, 3, 1), vb::TimeSerial(10, 0, 3)}),
              QStringLiteral("ok"));
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
    EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:03"}));
    ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("09:00:00"), 9), QStringLiteral("ok"));
    ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:04"), 4), QStringLiteral("ok"));
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 3)));
    EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:03", "01 09:00:00", "01 10:00:04"}));
    EXPECT_FALSE(r.ReadAt(at(2026, 3, 1, 9, 30, 0)));
    EXPECT_EQ(times(r.oData), QStringList{"01 10:00:00"});
    EXPECT_FALSE(r.ReadWindow(at(2026, 3, 1, 8, 0, 0), at(2026, 3, 1, 10, 0, 0)));
    EXPECT_EQ(times(r.oData), (QStringList{"01 09:00:00", "01 10:00:00", "01 10:00:03"}));
    EXPECT_EQ(r.preparedCount(), prepared); // prepared once, at Initialize
}

// The reads find their rows through the reader's index; whatever order the rows were written in
// (rows of one second, a clock set back twice, a gap of hours, rows without a time, a row
// deleted), the value read and the history window give what one query over the whole table in
// time order, then rowid, gives, and the first poll the rows at or after its moment in the order
// they were written.
TEST_F(ExtReaderTest, IndexedReadsGiveTheRowsOfTheTablesTimeOrder)
{
    makeTable(false);
    QJsonArray rows;
    int n = 0;
    const auto add = [&](std::initializer_list<int> seconds) {
        for (int s : seconds) {
            const double t = at(2026, 3, 1, 10, 0, 0) + s / 86400.0;
            rows.append(QJsonArray{vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), ++n});
        }
    };
    add({0, 1, 1, 1, 2, 5, 9});
    add({3, 4, 4, 7});      // the clock set back
    add({7200, 7200, 7203}); // after a gap
    add({6, 8});             // set back again
    ASSERT_EQ(writer->many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 1)"), rows), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Readings VALUES (NULL, NULL, 99, 1)")), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("DELETE FROM Readings WHERE Depth = 10")), QStringLiteral("ok")); // one of 10:00:04

    // The table in time order, then rowid, as (rowid, second after 10:00) pairs.
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    std::vector<std::pair<qint64, int>> ordered;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT rowid, CAST(round((julianday(RDate || ' ' || RTime) - julianday('2026-03-01 10:00:00')) "
                                                     "* 86400) AS INTEGER) AS s FROM Readings WHERE RTime IS NOT NULL ORDER BY s, rowid"));
         rs.next();)
        ordered.emplace_back(rs.value(0).toLongLong(), rs.value(1).toInt());
    ASSERT_EQ(ordered.size(), 15u);
    const auto rowids = [](ExtRecordset rs) {
        std::vector<qint64> out;
        for (rs.MoveFirst(); !rs.EOFs(); rs.MoveNext())
            out.push_back(rs.RowId());
        return out;
    };
    // The rows from `from` on: those up to `to`, then the first past it (`one`: only the first).
    const auto expected = [&](int from, int to, bool one) {
        std::vector<qint64> out;
        for (const auto &[rowid, second] : ordered) {
            if (second < from)
                continue;
            out.push_back(rowid);
            if (one || second > to)
                break;
        }
        return out;
    };
    const auto moment = [](int second) { return at(2026, 3, 1, 10, 0, 0) + second / 86400.0; };

    clsImportData r;
    initialise(r);
    for (int from : {-60, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3600, 7200, 7201, 7203, 7204}) {
        SCOPED_TRACE(from);
        EXPECT_FALSE(r.ReadAt(moment(from)));
        EXPECT_EQ(rowids(r.oData), expected(from, 0, true));
        for (int span : {0, 2, 5, 7200}) {
            EXPECT_FALSE(r.ReadWindow(moment(from), moment(from + span)));
            EXPECT_EQ(rowids(r.oData), expected(from, from + span, false)) << "span " << span;
        }
        clsImportData first;
        initialise(first);
        EXPECT_FALSE(first.ReadData(moment(from), moment(from)));
        std::vector<qint64> written;
        for (const auto &[rowid, second] : ordered)
            if (second >= from)
                written.push_back(rowid);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(rowids(first.oData), written);
    }
    EXPECT_EQ(r.indexRuns(), 3); // the clock went back twice; the gap goes forward
}

// The index is built in slices that each stop after the time given, touching only the rows past
// the last slice; its statements and the poll's go by rowid, in rowid order, without a sort.
TEST_F(ExtReaderTest, IndexIsBuiltInSlicesByRowid)
{
    makeTable(false);
    QJsonArray rows;
    for (int i = 0; i < 3000; ++i) {
        const double t = at(2026, 3, 1, 10, 0, 0) + i / 86400.0;
        rows.append(QJsonArray{vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), i});
    }
    ASSERT_EQ(writer->many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 1)"), rows), QStringLiteral("ok"));
    clsImportData r;
    initialise(r);
    EXPECT_FALSE(r.indexReady());
    int slices = 1;
    while (!r.IndexSlice(0))
        ++slices;
    EXPECT_GT(slices, 1);
    EXPECT_TRUE(r.indexReady());
    EXPECT_EQ(r.indexRuns(), 1); // the times rise with the rowid: one stretch
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 10, 49, 58), at(2026, 3, 1, 10, 49, 58)));
    EXPECT_EQ(times(r.oData), (QStringList{"01 10:49:58", "01 10:49:59"}));

    db::Connection con;
    OpenReadOnly(con, path);
    const QStringList statements = r.indexSql();
    ASSERT_EQ(statements.size(), 4);
    for (const QString &sql : statements) {
        QStringList plan;
        db::Statement explain = con.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        while (explain.step())
            plan << explain.value(3).toString();
        const QString steps = plan.join(QStringLiteral(" | "));
        EXPECT_TRUE(steps.contains(QStringLiteral("USING INTEGER PRIMARY KEY"))) << qPrintable(sql) << ": " << qPrintable(steps);
        EXPECT_FALSE(steps.contains(QStringLiteral("TEMP B-TREE"))) << qPrintable(sql) << ": " << qPrintable(steps);
    }
}

// The other program empties its table, or drops it and makes it again, and goes on writing with
// rowids that start again at 1: the reader starts afresh, so the poll gets the new rows, no row of
// the old table stays, and value and history reads find the new rows by their time, whether the
// new table holds fewer rows than the old one or more.
TEST_F(ExtReaderTest, TableEmptiedOrMadeAgainIsReadAfresh)
{
    const QString create = QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load INTEGER)");
    struct Case {
        const char *what;
        QStringList reset;
        int rows;
        bool kept; // the old rows up to 10:00:02 stay
    };
    const Case cases[] = {
        {"emptied, fewer rows", {QStringLiteral("DELETE FROM Readings")}, 2, false},
        {"emptied, more rows", {QStringLiteral("DELETE FROM Readings")}, 8, false},
        {"last rows deleted, as many written again", {QStringLiteral("DELETE FROM Readings WHERE Depth >= 3")}, 2, true},
        {"made again, fewer rows", {QStringLiteral("DROP TABLE Readings"), create}, 2, false},
        {"made again, more rows", {QStringLiteral("DROP TABLE Readings"), create}, 8, false},
        {"made again with another column first",
         {QStringLiteral("DROP TABLE Readings"),
          QStringLiteral("CREATE TABLE Readings (Note TEXT, RDate DATE, RTime TIME, Depth DOUBLE, Load INTEGER)")},
         3, false},
    };
    const auto write = [&](int second, double depth) {
        const double t = at(2026, 3, 1, 10, 0, second);
        return writer->exec(QStringLiteral("INSERT INTO Readings (RDate, RTime, Depth, Load) VALUES (?, ?, ?, 1)"),
                            {vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), depth});
    };
    const auto seconds = [](int from, int to) {
        QStringList out;
        for (int s = from; s <= to; ++s)
            out << QStringLiteral("01 10:00:%1").arg(s, 2, 10, QLatin1Char('0'));
        return out;
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writer = std::make_unique<TableWriter>();
        path = config->path() + QStringLiteral("/other%1.mdb").arg(++n);
        makeTable(false);
        for (int s = 0; s < 5; ++s)
            ASSERT_EQ(write(s, s), QStringLiteral("ok"));
        clsImportData r;
        initialise(r);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
        EXPECT_EQ(times(r.oData), seconds(0, 4));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 4)));
        EXPECT_EQ(times(r.oData), seconds(4, 4));

        for (const QString &sql : c.reset)
            ASSERT_EQ(writer->exec(sql), QStringLiteral("ok")) << qPrintable(sql);
        for (int i = 0; i < c.rows; ++i)
            ASSERT_EQ(write(5 + i, 100 + i), QStringLiteral("ok"));
        const int last = 5 + c.rows - 1;
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 4)));
        EXPECT_EQ(times(r.oData), seconds(5, last));
        ASSERT_FALSE(r.oData.EOFs());
        EXPECT_EQ(r.oData.Number(QStringLiteral("Depth")), 100.0f);
        EXPECT_EQ(r.restarts(), 1);

        EXPECT_FALSE(r.ReadAt(at(2026, 3, 1, 10, 0, 6)));
        EXPECT_EQ(times(r.oData), seconds(6, 6));
        ASSERT_FALSE(r.oData.EOFs());
        EXPECT_EQ(r.oData.Number(QStringLiteral("Depth")), 101.0f);
        EXPECT_FALSE(r.ReadWindow(at(2026, 3, 1, 10, 0, 2), at(2026, 3, 1, 10, 0, 5)));
        EXPECT_EQ(times(r.oData), (c.kept ? seconds(2, 2) : QStringList()) + seconds(5, 6));

        // Writing goes on in the new table: the polls follow it, with no further start, also when
        // the other program adds an index or another table to the file.
        ASSERT_EQ(write(last + 1, 200), QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, last)));
        EXPECT_EQ(times(r.oData), seconds(last, last + 1));
        ASSERT_EQ(writer->exec(QStringLiteral("CREATE INDEX ReadingsDepth ON Readings (Depth)")), QStringLiteral("ok"));
        ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE Other (a INTEGER)")), QStringLiteral("ok"));
        ASSERT_EQ(write(last + 2, 201), QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, last + 1)));
        EXPECT_EQ(times(r.oData), seconds(last + 1, last + 2));
        EXPECT_EQ(r.restarts(), 1);
    }
}

// A column of the other program named rowid, _rowid_ or oid (in any case) is one of its columns:
// the reader numbers the rows by a name the table leaves free, and with all three taken reads the
// table whole as it reads a view. A text "rowid", or an integer one that counts down, then hides
// no row.
TEST_F(ExtReaderTest, ColumnsNamedLikeTheRowidHideNoRow)
{
    struct Case {
        const char *what;
        const char *columns; // declared before the date and time columns
        const char *names;   // as the insert names them
        const char *values;  // of row ?4
    };
    const Case cases[] = {
        {"rowid TEXT", "rowid TEXT", "rowid", "'r' || ?4"},
        {"rowid INTEGER counting down", "rowid INTEGER", "rowid", "100 - ?4"},
        {"rowid and _rowid_ taken", "RowId TEXT, _rowid_ INTEGER", "RowId, _rowid_", "'r' || ?4, 100 - ?4"},
        {"all three taken", "ROWID TEXT, _rowid_ INTEGER, Oid INTEGER", "ROWID, _rowid_, Oid", "'r' || ?4, 100 - ?4, -?4"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writer = std::make_unique<TableWriter>();
        path = config->path() + QStringLiteral("/shadow%1.mdb").arg(++n);
        ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
        ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE Readings (%1, RDate DATE, RTime TIME, Depth DOUBLE)")
                                   .arg(QString::fromLatin1(c.columns))),
                  QStringLiteral("ok"));
        const auto write = [&](int i) {
            return writer->exec(QStringLiteral("INSERT INTO Readings (%1, RDate, RTime, Depth) VALUES (%2, ?1, ?2, ?3)")
                                    .arg(QString::fromLatin1(c.names), QString::fromLatin1(c.values).replace(QStringLiteral("?4"), QString::number(i))),
                                {QStringLiteral("2026-03-01"), QStringLiteral("10:00:%1").arg(i, 2, 10, QLatin1Char('0')), double(i)});
        };
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(write(i), QStringLiteral("ok"));
        clsImportData r;
        initialise(r);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:01", "01 10:00:02"}));
        for (int i = 3; i < 5; ++i)
            ASSERT_EQ(write(i), QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 2)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:02", "01 10:00:03", "01 10:00:04"}));
        // The other program's own column keeps its values.
        const QString first = QString::fromLatin1(c.names).section(QLatin1Char(','), 0, 0);
        ASSERT_FALSE(r.oData.EOFs());
        EXPECT_EQ(r.oData.Value(first).toString(), QString::fromLatin1(c.values).startsWith(QLatin1Char('\'')) ? QStringLiteral("r2") : QStringLiteral("98"));
        EXPECT_FALSE(r.ReadAt(at(2026, 3, 1, 10, 0, 3)));
        EXPECT_EQ(times(r.oData), QStringList{"01 10:00:03"});
        EXPECT_FALSE(r.ReadWindow(at(2026, 3, 1, 10, 0, 1), at(2026, 3, 1, 10, 0, 2)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:01", "01 10:00:02", "01 10:00:03"}));
    }
}

// Date or time cells in forms the reader does not read make their rows timeless; the reader names
// each such column once, with one of its cells, and the rows it can read are read as before.
TEST_F(ExtReaderTest, ColumnsOfUnreadableDatesOrTimesAreNamedOnce)
{
    struct Case {
        const char *what;
        QJsonValue date, time;
        bool timeColumn;
        const char *sample;
    };
    const Case cases[] = {
        {"day/month/year", QStringLiteral("01/03/2026"), QStringLiteral("10:00:%1"), false, "01/03/2026"},
        {"dd-mmm-yyyy", QStringLiteral("01-Mar-2026"), QStringLiteral("10:00:%1"), false, "01-Mar-2026"},
        {"seconds of the day", QStringLiteral("2026-03-01"), 36000, true, "36000"},
        {"hours and minutes with a dot", QStringLiteral("2026-03-01"), QStringLiteral("10.3%1"), true, "10.3"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writer = std::make_unique<TableWriter>();
        path = config->path() + QStringLiteral("/forms%1.mdb").arg(++n);
        makeTable(false);
        const auto cell = [](const QJsonValue &v, int i) {
            return v.isString() ? QJsonValue(v.toString().replace(QStringLiteral("%1"), QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))))
                                : QJsonValue(v.toInt() + i);
        };
        // A readable row, then rows in the other form, a row without a time, and a readable row.
        ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:00"), 1), QStringLiteral("ok"));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Readings VALUES (?, ?, 5, 1)"), {cell(c.date, i), cell(c.time, i)}),
                      QStringLiteral("ok"));
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Readings VALUES ('2026-03-01', NULL, 6, 1)")), QStringLiteral("ok"));
        ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:09"), 2), QStringLiteral("ok"));
        clsImportData r;
        initialise(r);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:09"}));
        const auto said = r.TakeUnreadable();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].column, c.timeColumn ? QStringLiteral("RTime") : QStringLiteral("RDate"));
        EXPECT_EQ(said[0].time, c.timeColumn);
        EXPECT_EQ(said[0].sample, QString::fromLatin1(c.sample));
        // More such rows: the column has been named already.
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Readings VALUES (?, ?, 5, 1)"), {cell(c.date, 5), cell(c.time, 5)}),
                  QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 9)));
        EXPECT_TRUE(r.TakeUnreadable().empty());
    }
    // Cells the reader reads are not named: full date-times in either column, day numbers, a
    // time of day as a fraction of a day, and a time cell of the row's own day at midnight.
    writer = std::make_unique<TableWriter>();
    path = config->path() + QStringLiteral("/readable.mdb");
    makeTable(false);
    ASSERT_EQ(writer->many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, 1, 1)"),
                          QJsonArray{QJsonArray{"2026-03-01 00:00:00", "1899-12-30 10:00:00"},
                                     QJsonArray{vb::DateSerial(2026, 3, 1), vb::TimeSerial(10, 0, 1)},
                                     QJsonArray{vb::DateSerial(2026, 3, 2), vb::DateSerial(2026, 3, 2)},
                                     QJsonArray{"2026-03-02", "2026-03-02T00:00:05"}, QJsonArray{"2026-03-02", "00:00"}}),
              QStringLiteral("ok"));
    clsImportData r;
    initialise(r);
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0)));
    EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:01", "02 00:00:00", "02 00:00:05", "02 00:00:00"}));
    EXPECT_TRUE(r.TakeUnreadable().empty());
}

TEST_F(ExtReaderTest, MissingArgumentsAndMissingFilesOpenNothing)
{
    clsImportData r;
    try {
        r.Initialize(path, QStringLiteral("Readings"), QStringLiteral("RDate"), QString(), &fields);
        ADD_FAILURE() << "no error";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(unsigned(e.number()), 0x80040002u);
        EXPECT_EQ(e.source(), QStringLiteral("clsImporData - Initialize"));
        EXPECT_EQ(e.description(), QStringLiteral("Invalid parameters are supplied"));
    }
    EXPECT_TRUE(r.ReadData(0, 0));
    EXPECT_FALSE(r.oData.isOpen());

    const QString missing = config->path() + QStringLiteral("/nowhere.mdb");
    EXPECT_THROW(r.Initialize(missing, QStringLiteral("Readings"), QStringLiteral("RDate"), QStringLiteral("RTime"), &fields),
                 db::DbError);
    clsReadImportData lister;
    EXPECT_THROW(lister.GetTablesName(missing), db::DbError);
    EXPECT_THROW(lister.GetFieldsName(missing, QStringLiteral("Readings")), db::DbError);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(r.ReadData(0, 0));

    // Names are checked against the catalog before anything is prepared.
    makeTable(false);
    EXPECT_THROW(r.Initialize(path, QStringLiteral("readings"), QStringLiteral("RDate"), QStringLiteral("RTime"), &fields),
                 db::DbError);
    EXPECT_THROW(r.Initialize(path, QStringLiteral("Readings"), QStringLiteral("RDate"), QStringLiteral("Time"), &fields),
                 db::DbError);
    EXPECT_TRUE(r.ReadData(0, 0));
}

TEST_F(ExtReaderTest, CatalogListsUserTablesAndOfferedColumnsInOrder)
{
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    for (const char *sql : {"CREATE TABLE MSysObjects (a INTEGER)", "CREATE TABLE msysLower (a INTEGER)",
                            "CREATE TABLE Counted (id INTEGER PRIMARY KEY AUTOINCREMENT, x DOUBLE)",
                            "CREATE TABLE Mixed (Depth INTEGER, Load DOUBLE, Stamp DATETIME, Note VARCHAR(50), "
                            "Cost CURRENCY, Done BOOLEAN, Hook SMALLINT, Pulses BIGINT, Rate SINGLE, Small TINYINT, "
                            "Day DATE, Clock TIME, Taken TIMESTAMP, Raw BLOB, Amount NUMERIC(10,2), Free)",
                            "CREATE VIEW MSysView AS SELECT 1", "CREATE VIEW Recent AS SELECT * FROM Mixed"})
        ASSERT_EQ(writer->exec(QString::fromLatin1(sql)), QStringLiteral("ok")) << sql;
    ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Counted (x) VALUES (1)")), QStringLiteral("ok"));

    clsReadImportData lister;
    lister.GetTablesName(path);
    ASSERT_TRUE(lister.objTables);
    EXPECT_EQ(*lister.objTables, (QStringList{"msysLower", "Counted", "Mixed", "Recent"}));

    lister.GetFieldsName(path, QStringLiteral("Mixed"));
    ASSERT_TRUE(lister.m_TableFields);
    QStringList got;
    for (const auto &f : *lister.m_TableFields) {
        got << QStringLiteral("%1:%2").arg(f->Name).arg(f->eType);
        EXPECT_EQ(f->DisplayName, QString());
        EXPECT_EQ(f->Format, QStringLiteral("#0.000"));
    }
    // The table has no row yet: its text column is offered by its declared type.
    EXPECT_EQ(got, (QStringList{"Depth:3", "Load:5", "Stamp:7", "Note:135", "Hook:2", "Pulses:20", "Rate:4", "Small:16", "Day:133",
                                "Clock:134", "Taken:135"}));

    // An unknown table leaves the earlier list.
    EXPECT_THROW(lister.GetFieldsName(path, QStringLiteral("Nope")), db::DbError);
    EXPECT_EQ(lister.m_TableFields->size(), 11);
    // No path: nothing opened, the lists empty, as the dialog expects them.
    lister.GetTablesName(QString());
    EXPECT_TRUE(lister.objTables->isEmpty());
}

// Table and column names with blanks and quotes are read as they are; a view is read whole.
TEST_F(ExtReaderTest, QuotedNamesAndViewsAreRead)
{
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE \"Rig \"\"A\"\" Data\" (\"Rig Date\" DATE, \"Rig \"\"Time\"\"\" TIME, "
                                         "\"Hook Load\" DOUBLE)")),
              QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("CREATE VIEW \"Last Rows\" AS SELECT * FROM \"Rig \"\"A\"\" Data\"")), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO \"Rig \"\"A\"\" Data\" VALUES ('2026-03-01', '10:00:00', 55.5)")),
              QStringLiteral("ok"));
    for (const QString &table : {QStringLiteral("Rig \"A\" Data"), QStringLiteral("Last Rows")}) {
        SCOPED_TRACE(table.toStdString());
        clsImportData r;
        r.Initialize(path, table, QStringLiteral("Rig Date"), QStringLiteral("Rig \"Time\""), &fields);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 9, 0, 0)));
        ASSERT_EQ(r.oData.RecordCount(), 1);
        EXPECT_EQ(r.oData.Number(QStringLiteral("Hook Load")), 55.5f);
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO \"Rig \"\"A\"\" Data\" VALUES ('2026-03-01', '10:00:01', 56)")),
                  QStringLiteral("ok"));
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
        EXPECT_EQ(r.oData.RecordCount(), 2);
        ASSERT_EQ(writer->exec(QStringLiteral("DELETE FROM \"Rig \"\"A\"\" Data\" WHERE \"Hook Load\" = 56")), QStringLiteral("ok"));
        // A row the other program deleted is passed over by the later reads.
        EXPECT_FALSE(r.ReadAt(at(2026, 3, 1, 10, 0, 1)));
        EXPECT_EQ(r.oData.RecordCount(), 0);
    }
}

// Times as other programs write them are read as this computer's local time (here an hour east of
// UTC), the clock the window compares with: pandas' time-zone-aware texts (with microseconds too),
// ISO texts ending in Z, SQLite's julianday() numbers (which count in UTC), and, as before, plain
// texts as written and days since 1899.
TEST_F(ExtReaderTest, TimesOfOtherProgramsReadAsLocalTime)
{
    const LocalZone zone(1);
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    ASSERT_EQ(writer->createFrame(QStringLiteral("frame"), {QStringLiteral("Depth")}), QStringLiteral("ok"));
    struct Case {
        const char *what;
        const char *value; // how the writer puts the cell
        QJsonValue cell;
        const char *local;
    };
    const Case cases[] = {
        {"pandas, time-zone-aware", "?", QStringLiteral("2026-03-01 10:00:00+01:00"), "01 10:00:00"},
        {"pandas, with microseconds", "?", QStringLiteral("2026-03-01 10:00:01.500000+01:00"), "01 10:00:01"},
        {"ISO text in UTC", "?", QStringLiteral("2026-03-01T09:00:02.000Z"), "01 10:00:02"},
        {"six hours west", "?", QStringLiteral("2026-03-01 03:00:03-06:00"), "01 10:00:03"},
        {"julianday('now')", "julianday(?)", QStringLiteral("2026-03-01 09:00:04"), "01 10:00:04"},
        {"julianday() of a zoned text", "julianday(?)", QStringLiteral("2026-03-01 10:00:05+01:00"), "01 10:00:05"},
        {"plain text", "?", QStringLiteral("2026-03-01 10:00:06"), "01 10:00:06"},
        {"days since 1899", "?", at(2026, 3, 1, 10, 0, 7), "01 10:00:07"},
        {"before the moment", "?", QStringLiteral("2026-03-01 10:59:59+02:00"), nullptr},
    };
    QStringList want;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO \"frame\" (\"index\",\"time\",\"Depth\") VALUES (?,%1,?)").arg(QLatin1String(c.value)),
                               {i, c.cell, i}),
                  QStringLiteral("ok"))
            << c.what;
        if (c.local)
            want << QStringLiteral("%1 %2").arg(QLatin1String(c.local)).arg(i);
    }
    clsImportData r;
    r.Initialize(path, QStringLiteral("frame"), QStringLiteral("time"), QStringLiteral("time"), &fields);
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 10, 0, 0)));
    EXPECT_EQ(timesAndDepths(r.oData), want);
    EXPECT_TRUE(r.TakeUnreadable().empty());
}

// SQLite has no date type: a text column, or one of no declared type, whose first row reads as a
// date or a time of day is offered as a date (133), time (134) or date and time (135) column; a
// data file of this program and a table of Python's sqlite3 can be watched. Other text columns are
// not offered. A table with no row yet (a logger's before its first reading) offers its text
// columns as date and time columns by their declared type. A number column, or one of no declared
// type, whose first value is a Julian day or a Unix time (seconds or milliseconds, or such a
// number as text) is offered as a date and time column (7); one of other numbers stays a number.
TEST_F(ExtReaderTest, TextColumnsOfDatesAndTimesAreOffered)
{
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    struct Case {
        const char *table;
        const char *create;
        QJsonArray rows;
        QStringList offered;
    };
    const Case cases[] = {
        {"logData",
         "CREATE TABLE \"logData\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, \"Depth\" REAL)",
         {QJsonArray{QJsonValue(), "2026-03-01", "10:00:00", 1.5}},
         {"ID:3", "Date:133", "Time:134", "Depth:5"}},
        {"script",
         "CREATE TABLE script (stamp, clock VARCHAR(8), note TEXT, remark, depth REAL)",
         {QJsonArray{QJsonValue(), "10:00", "2026-03-01 pump on", 12, 1}, QJsonArray{"2026-03-01T10:00:01+01:00", "10:00:01", "x", 1, 2}},
         {"stamp:135", "clock:134", "depth:5"}},
        {"fresh", "CREATE TABLE fresh (\"Date\" TEXT, \"Time\" TEXT, \"Depth\" REAL, \"Note\" VARCHAR(20), \"Free\")", {},
         {"Date:135", "Time:135", "Depth:5", "Note:135"}},
        {"logger",
         "CREATE TABLE logger (jd REAL, unix INTEGER, ms BIGINT, stamp, depth REAL, days REAL)",
         {QJsonArray{2461100.875, 1772355600, 1772355600250LL, "1772355600", 1.5, 46082.4}},
         {"jd:7", "unix:7", "ms:7", "stamp:7", "depth:5", "days:5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_EQ(writer->exec(QString::fromLatin1(c.create)), QStringLiteral("ok"));
        if (!c.rows.isEmpty()) {
            QStringList marks;
            for (int i = 0; i < c.rows[0].toArray().size(); ++i)
                marks << QStringLiteral("?");
            ASSERT_EQ(writer->many(QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(QLatin1String(c.table), marks.join(QLatin1Char(','))), c.rows),
                      QStringLiteral("ok"));
        }
        clsReadImportData lister;
        lister.GetFieldsName(path, QString::fromLatin1(c.table));
        ASSERT_TRUE(lister.m_TableFields);
        QStringList got;
        for (const auto &f : *lister.m_TableFields)
            got << QStringLiteral("%1:%2").arg(f->Name).arg(f->eType);
        EXPECT_EQ(got, c.offered);
    }
}

TEST(ExtTypes, DeclaredTypesMapToAdoNumbers)
{
    const std::pair<const char *, int> cases[] = {
        {"INTEGER", 3}, {"int", 3}, {"SMALLINT", 2}, {"TINYINT", 16}, {"BIGINT", 20}, {"REAL", 5},
        {"DOUBLE", 5}, {"double precision", 5}, {"FLOAT", 5}, {"SINGLE", 4}, {"DATETIME", 7}, {"DATE", 133},
        {"TIME", 134}, {"TIMESTAMP", 135}, {"FILETIME", 137}, {"VARCHAR(50)", 202}, {"TEXT", 203}, {"BYTE", 17},
        {"CURRENCY", 6}, {"NUMERIC(10, 2)", 131}, {"BOOLEAN", 11}, {"BLOB", 205}, {"", 0}, {"INTEGRAL", 0},
    };
    for (const auto &[decl, ado] : cases)
        EXPECT_EQ(AdoTypeOf(QString::fromLatin1(decl)), ado) << decl;
}

// A time of day with its own UTC offset or "Z", in a time column apart from the date column, is
// read on the day the date column writes, as the same texts in one column are, and turned into
// this computer's local time with that day's offset (here an hour east of UTC in winter and two
// in summer): across midnight, in summer, after a blank, and in a full date-time.
TEST_F(ExtReaderTest, ZonedTimesInATimeColumnOfTheirOwnReadAsInOneColumn)
{
    const LocalZone zone(QByteArray("KRA-1KRS,M3.5.0,M10.5.0/3"));
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE Split (RDate DATE, RTime TIME, Stamp TEXT, Depth DOUBLE)")), QStringLiteral("ok"));
    struct Case {
        const char *date, *time, *local;
    };
    // In the order of their local times.
    const Case cases[] = {
        {"2026-03-01", "10:00:00 +01:00", "01-Mar-2026 10:00:00"},
        {"2026-03-01", "09:00:01 Z", "01-Mar-2026 10:00:01"},
        {"2026-03-02", "10:00:00", "02-Mar-2026 10:00:00"},
        {"2026-07-01", "10:00:00Z", "01-Jul-2026 12:00:00"},
        {"2026-07-02", "2026-07-02T08:00:00.250+00:00", "02-Jul-2026 10:00:00"},
        {"2026-12-15", "23:30:00-05:00", "16-Dec-2026 05:30:00"},
    };
    QStringList expected;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const QString time = QString::fromLatin1(c.time);
        const QString stamp = time.startsWith(QLatin1String(c.date)) ? time : QString::fromLatin1(c.date) + QLatin1Char(' ') + time;
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Split VALUES (?, ?, ?, ?)"), {QString::fromLatin1(c.date), time, stamp, i}),
                  QStringLiteral("ok"));
        expected << QStringLiteral("%1 %2").arg(QLatin1String(c.local)).arg(i);
    }
    for (const auto &[date, time] : {std::pair{"RDate", "RTime"}, {"Stamp", "Stamp"}}) {
        SCOPED_TRACE(date);
        clsImportData r;
        r.Initialize(path, QStringLiteral("Split"), QString::fromLatin1(date), QString::fromLatin1(time), &fields);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0)));
        EXPECT_EQ(timesAndDepths(r.oData, QStringLiteral("dd-mmm-yyyy hh:mm:ss")), expected);
        EXPECT_TRUE(r.TakeUnreadable().empty());
    }
}

// Numbers that count in UTC, as other programs write them: Julian days (SQLite's julianday()),
// seconds since 1970 (strftime('%s'), as text in a column of no type or as a whole number,
// whole or with a fraction) and milliseconds (13 digits), read as this computer's local time (an
// hour east of UTC here); days since 1899 as before. A Julian day outside the years 1900 to 2200,
// a number between the Julian days and the Unix times (a date written as the number YYYYMMDD) or
// past them, is no date, and the column is named.
TEST_F(ExtReaderTest, UnixTimesAndJulianDaysAreReadInTheirRanges)
{
    const LocalZone zone(1);
    ASSERT_EQ(writer->open(path, false), QStringLiteral("ok"));
    ASSERT_EQ(writer->exec(QStringLiteral("CREATE TABLE Log (t, Depth REAL)")), QStringLiteral("ok"));
    struct Case {
        const char *what, *value;
        QJsonValue cell;
        const char *local; // none: no date
    };
    const Case cases[] = {
        {"julianday()", "julianday(?)", QStringLiteral("2026-03-01 09:00:00"), "01 10:00:00"},
        {"strftime('%s') as text", "strftime('%s', ?)", QStringLiteral("2026-03-01 09:00:01"), "01 10:00:01"},
        {"seconds, a whole number", "CAST(strftime('%s', ?) AS INTEGER)", QStringLiteral("2026-03-01 09:00:02"), "01 10:00:02"},
        {"seconds with a fraction", "(julianday(?) - 2440587.5) * 86400.0", QStringLiteral("2026-03-01 09:00:03.250"), "01 10:00:03"},
        {"milliseconds", "CAST(round((julianday(?) - 2440587.5) * 86400000) AS INTEGER)", QStringLiteral("2026-03-01 09:00:04"),
         "01 10:00:04"},
        {"days since 1899", "?", at(2026, 3, 1, 10, 0, 5), "01 10:00:05"},
        {"a Julian day of 1850", "julianday(?)", QStringLiteral("1850-01-01 00:00:00"), nullptr},
        {"between Julian days and Unix times", "?", 9e7, nullptr},
        {"a date written as the number YYYYMMDD", "?", 20260301, nullptr},
        {"past the Unix times of 2200", "?", 9e9, nullptr},
        {"julianday() of 2026 again", "julianday(?)", QStringLiteral("2026-03-01 09:00:06"), "01 10:00:06"},
    };
    QStringList want;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        ASSERT_EQ(writer->exec(QStringLiteral("INSERT INTO Log VALUES (%1, ?)").arg(QLatin1String(c.value)), {c.cell, i}), QStringLiteral("ok"))
            << c.what;
        if (c.local)
            want << QStringLiteral("%1 %2").arg(QLatin1String(c.local)).arg(i);
    }
    clsImportData r;
    r.Initialize(path, QStringLiteral("Log"), QStringLiteral("t"), QStringLiteral("t"), &fields);
    EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0)));
    EXPECT_EQ(timesAndDepths(r.oData), want);
    const auto said = r.TakeUnreadable();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].column, QStringLiteral("t"));
    EXPECT_EQ(said[0].sample, QStringLiteral("2396758.5"));
}


// An archive in WAL mode, left without its log and shared-memory files in a folder the user may
// not write (a read-only share): SQLite refuses the plain read-only open ("attempt to write a
// readonly database"), as the user saw; the lister and the reader read it as it lies on disk.
TEST_F(ExtReaderTest, ReadOnlyArchiveInWalModeIsRead)
{
    const QString folder = config->path() + QStringLiteral("/archive");
    ASSERT_TRUE(QDir().mkpath(folder));
    path = folder + QStringLiteral("/rig.mdb");
    makeTable(true);
    for (int s = 0; s < 3; ++s)
        ASSERT_EQ(insert(QStringLiteral("2026-03-01"), QStringLiteral("10:00:0%1").arg(s), s), QStringLiteral("ok"));
    ASSERT_EQ(writer->run({{QStringLiteral("op"), QStringLiteral("close")}}), QStringLiteral("ok"));
    ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        const FileModesHold hold;
        ASSERT_TRUE(hold.ok());
        {
            // The database layer's read-only open reads it as it lies too; had the folder been
            // writable, SQLite would have made the shared memory beside it.
            db::Connection plain;
            plain.open(path, db::OpenMode::ReadOnly);
            EXPECT_EQ(plain.scalar(QStringLiteral("SELECT count(*) FROM Readings")).toInt(), 3);
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm"))) << "the test does not make the folder read-only";
        }
        clsReadImportData lister;
        lister.GetTablesName(path);
        ASSERT_TRUE(lister.objTables);
        EXPECT_EQ(*lister.objTables, QStringList{"Readings"});
        lister.GetFieldsName(path, QStringLiteral("Readings"));
        ASSERT_TRUE(lister.m_TableFields);
        EXPECT_EQ(lister.m_TableFields->size(), 4);
        clsImportData r;
        initialise(r);
        EXPECT_FALSE(r.ReadData(at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0)));
        EXPECT_EQ(times(r.oData), (QStringList{"01 10:00:00", "01 10:00:01", "01 10:00:02"}));
        EXPECT_FALSE(r.ReadAt(at(2026, 3, 1, 10, 0, 1)));
        EXPECT_EQ(times(r.oData), QStringList{"01 10:00:01"});
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
}
