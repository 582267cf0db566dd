// The data file read back for a walk from a time on: the graph windows' replot up to the newest
// reading and the print page's walk. Rows recorded with equal times, with the clock set back and
// with gaps come in the order of recording, as a read of every row from that time on gives them;
// the window's ends are found on the (Date, Time) index and nothing is sorted.

#include "fixture.h"
#include "queryplan.h"

#include "datafile/history.h"

namespace testing_kora {
namespace {

double at(int h, int m, int s = 0) { return vb::DateSerial(2024, 3, 5) + vb::TimeSerial(h, m, s); }

class HistoryRowsTest : public DataFileTest {
protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        setParameters({"Depth"});
        createFile(file("run.mdb"));
        ASSERT_TRUE(dbase::State().m_MainCon);
    }
    db::Connection &con() { return *dbase::State().m_MainCon; }

    // Rows at the given times, IDs 1, 2, ... in this order; the value of a row is its ID.
    void addRows(const std::vector<double> &times)
    {
        db::Transaction tr(con());
        for (double t : times)
            con().execute("INSERT INTO logData (Date, Time, Depth) VALUES (?, ?, ?)",
                          {dbase::StoredDate(t), dbase::StoredTime(t), double(con().lastInsertRowId() + 1)});
        tr.commit();
    }

    struct Row {
        int id;
        double time;
    };
    static std::vector<Row> rowsOf(db::Recordset rs)
    {
        std::vector<Row> out;
        while (rs.next())
            out.push_back({rs.value("ID").toInt(), dbase::RowDateTime(rs.value("Date").toString(), rs.value("Time").toString())});
        return out;
    }
    // The rows a walk to `to` takes: up to and including its first row after `to`; a first row
    // after `to` is not taken (the replot and the print draw nothing then).
    static std::vector<int> walk(const std::vector<Row> &rows, double to)
    {
        const auto second = [](double t) { return std::llround(t * 86400); };
        std::vector<int> taken;
        for (const Row &r : rows) {
            if (taken.empty() && second(r.time) > second(to))
                break;
            taken.push_back(r.id);
            if (second(r.time) > second(to))
                break;
        }
        return taken;
    }
    // Every row from the minute of `from` on, in the order of recording.
    std::vector<Row> everyRowFrom(double from)
    {
        return rowsOf(con().query("SELECT * FROM logData WHERE Date || ' ' || Time >= ? ORDER BY ID",
                                  {dbase::StoredDate(dbase::WholeMinute(from)) + ' ' + dbase::StoredTime(dbase::WholeMinute(from))}));
    }
    static std::vector<int> ids(const std::vector<Row> &rows)
    {
        std::vector<int> out;
        for (const Row &r : rows)
            out.push_back(r.id);
        return out;
    }
};

// IDs:          1         2           3      4      5           6      7       8 (set back)
const std::vector<double> &recorded()
{
    static const std::vector<double> times = {
        at(10, 0, 0),  at(10, 0, 30), at(10, 1), at(10, 1), at(10, 1, 30), // equal times at 10:01
        at(10, 5),     at(10, 5, 30),                                       // a gap of 3.5 minutes
        at(10, 3),     at(10, 3, 30),  at(10, 4),                           // the clock set back to 10:03
        at(10, 6),     at(10, 6),      at(10, 7),                           // equal times at 10:06
        at(10, 20),                                                         // a gap of 13 minutes
    };
    return times;
}

// The stored texts read from their bytes give what reading them as texts gives; any other form
// is left to the text reading.
TEST(StoredDateTime, TheStoredFormReadFromBytesIsTheTextsReadingAndOtherFormsAreLeftToIt)
{
    struct Case {
        const char *date, *time;
        bool stored;
    } cases[] = {{"2024-03-05", "10:01:02", true},  {"1899-12-30", "00:00:00", true},  {"2024-02-29", "23:59:59", true},
                 {"1900-01-01", "12:00:00", true},  {"2023-02-29", "10:00:00", false}, {"2024-13-01", "10:00:00", false},
                 {"2024-03-05", "24:00:00", false}, {"2024-03-05", "10:60:00", false}, {" 2024-03-05", "10:01:02", false},
                 {"2024-3-05 ", "10:01:02", false}, {"05-Mar-2024", "10:01:02", false}, {"2024-03-05", "9:01:02", false},
                 {"2024-03-05", "1a:01:02", false}, {"+024-03-05", "10:01:02", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const std::optional<double> read = dbase::StoredDateTime(c.date, c.time);
        ASSERT_EQ(read.has_value(), c.stored);
        if (read) {
            EXPECT_EQ(*read, dbase::RowDateTime(QString::fromLatin1(c.date), QString::fromLatin1(c.time)));
        }
    }
}

TEST_F(HistoryRowsTest, AWalkTakesTheRowsAReadOfEveryRowFromItsStartGave)
{
    addRows(recorded());
    const struct {
        double from, to;
        std::vector<int> taken;
    } cases[] = {
        {at(10, 0, 10), at(10, 1), {1, 2, 3, 4, 5}},              // from the minute; the equal times both
        {at(10, 1), at(10, 1, 30), {3, 4, 5, 6}},                  // the row after the end across the gap
        {at(10, 1), at(10, 3, 30), {3, 4, 5, 6}},                  // the first row after the end ends it
        {at(10, 0), at(10, 4), {1, 2, 3, 4, 5, 6}},                // rows set back after it are not taken
        {at(10, 5), at(10, 6), {6, 7, 11, 12, 13}},                // rows set back before the start are left out
        {at(10, 4), at(10, 10), {6, 7, 10, 11, 12, 13, 14}},       // both passes, in the order of recording
        {at(10, 6), at(10, 30), {11, 12, 13, 14}},                 // up to the last row
        {at(10, 7), at(10, 7), {13, 14}},                          // a row on the end and the one after
        {at(10, 21), at(10, 30), {}},                              // after the last row
        {at(9, 0), at(9, 30), {}},                                 // before the first: its first row is past the end
        {at(10, 8), at(10, 19, 59), {}},                           // inside the gap
        {at(10, 0), at(10, 20), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}, // the whole file
        {at(10, 0), at(10, 19), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}, // its first row, not its last
        {at(10, 1), at(10, 20), {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},       // its last row, not its first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((vb::TimeText(c.from) + " to " + vb::TimeText(c.to)).toStdString());
        const std::vector<int> taken = walk(rowsOf(dbase::LogRowsFrom(con(), c.from, c.to)), c.to);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(taken, walk(everyRowFrom(c.from), c.to));
    }
}

TEST_F(HistoryRowsTest, TheRowsEndWithTheFirstAfterTheWindowsLastOne)
{
    addRows(recorded());
    // The window 10:00 to 10:01 holds IDs 1 to 4; the rows end with 5, not at the end of the file.
    EXPECT_EQ(ids(rowsOf(dbase::LogRowsFrom(con(), at(10, 0), at(10, 1)))), (std::vector<int>{1, 2, 3, 4, 5}));
    // The window 10:01 to 10:03:30 holds 3 to 5 and 8, 9: the rows before the minute set back are
    // left out, the rest come in the order of recording up to 10.
    EXPECT_EQ(ids(rowsOf(dbase::LogRowsFrom(con(), at(10, 1), at(10, 3, 30)))), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    // The last row of the file ends a window that reaches it.
    EXPECT_EQ(ids(rowsOf(dbase::LogRowsFrom(con(), at(10, 7), at(11, 0)))), (std::vector<int>{13, 14}));
    EXPECT_TRUE(rowsOf(dbase::LogRowsFrom(con(), at(10, 8), at(10, 9))).empty());
}

// The rows between two minutes, in ID order: read by ID within the window's run of IDs, rows of
// other times inside the run are left out; a window whose rows lie far apart in the file (most of
// the run other times) is read on the index as a whole.
TEST_F(HistoryRowsTest, TheRowsBetweenTwoMinutesAreTheirsInIdOrderWhereverTheyLie)
{
    std::vector<double> times = recorded();
    // IDs 15..24 at 11:00, then 25 back at 10:20:30: the window of 10:20 holds IDs 14 and 25.
    for (int i = 0; i < 10; ++i)
        times.push_back(at(11, 0, i));
    times.push_back(at(10, 20, 30));
    addRows(times);
    struct Case {
        double from, to;
        std::vector<int> ids;
    } cases[] = {
        {at(10, 0), at(10, 1), {1, 2, 3, 4}},
        {at(10, 1), at(10, 5), {3, 4, 5, 6, 8, 9, 10}}, // 10:05:30 (ID 7) lies inside the run, after the window
        {at(10, 3), at(10, 4), {8, 9, 10}},
        {at(10, 6), at(10, 7), {11, 12, 13}},
        {at(10, 20), at(10, 21), {14, 25}}, // eleven rows apart
        {at(10, 8), at(10, 9), {}},
        {at(9, 0), at(12, 0), {}}, // filled in below: every row
    };
    for (int id = 1; id <= int(times.size()); ++id)
        cases[6].ids.push_back(id);
    for (const Case &c : cases) {
        SCOPED_TRACE(dbase::StoredTime(c.from).toStdString() + " to " + dbase::StoredTime(c.to).toStdString());
        EXPECT_EQ(ids(rowsOf(dbase::LogRowsBetween(con(), c.from, c.to))), c.ids);
    }
}

// A window whose first recorded row follows rows of a later time (the clock set back across a
// gap): a read of every row from its start stopped on the first of those, before the window; the
// walk starts on the window's own first row, as the window between two times does.
TEST_F(HistoryRowsTest, AWindowOfRowsSetBackBeyondAGapStartsOnItsOwnFirstRow)
{
    addRows(recorded());
    const std::vector<Row> rows = rowsOf(dbase::LogRowsFrom(con(), at(10, 3), at(10, 4)));
    EXPECT_EQ(walk(rows, at(10, 4)), (std::vector<int>{8, 9, 10, 11}));
    EXPECT_EQ(ids(rowsOf(dbase::LogRowsBetween(con(), at(10, 3), at(10, 4)))), (std::vector<int>{8, 9, 10}));
}

TEST_F(HistoryRowsTest, TheWalkFindsItsWindowOnTheIndexAndSortsNothing)
{
    addRows(recorded());
    const QStringList run = statementsRun(con(), [&] { rowsOf(dbase::LogRowsFrom(con(), at(10, 1), at(10, 3, 30))); });
    ASSERT_FALSE(run.isEmpty());
    bool index = false;
    for (const QString &sql : run) {
        SCOPED_TRACE(sql.toStdString());
        const QStringList plan = queryPlan(con(), sql);
        ASSERT_FALSE(plan.isEmpty());
        for (const QString &step : plan) {
            EXPECT_FALSE(step.contains("TEMP B-TREE")) << step.toStdString();
            // Every step searches an index or the IDs: none reads the table from its start.
            EXPECT_TRUE(step.startsWith("SEARCH")) << step.toStdString();
            index = index || step.contains("INDEX logDataDateTime");
        }
    }
    EXPECT_TRUE(index);
}

// A page of the whole file (its first and last rows in the window) has their IDs for its ends:
// the index is not read through, whatever the file's length.
TEST_F(HistoryRowsTest, AWindowHoldingTheFilesFirstAndLastRowsReadsNoIndex)
{
    addRows(recorded());
    std::vector<Row> rows;
    const QStringList run = statementsRun(con(), [&] { rows = rowsOf(dbase::LogRowsFrom(con(), at(10, 0), at(10, 20))); });
    EXPECT_EQ(ids(rows), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    for (const QString &sql : run) {
        SCOPED_TRACE(sql.toStdString());
        for (const QString &step : queryPlan(con(), sql)) {
            EXPECT_TRUE(step.startsWith("SEARCH")) << step.toStdString();
            EXPECT_FALSE(step.contains("INDEX logDataDateTime")) << step.toStdString();
        }
    }
}

// A file of one row: the first row is the last.
TEST_F(HistoryRowsTest, AFileOfOneRowIsItsOwnWindow)
{
    addRows({at(10, 0)});
    EXPECT_EQ(ids(rowsOf(dbase::LogRowsFrom(con(), at(10, 0), at(10, 0)))), (std::vector<int>{1}));
    EXPECT_TRUE(rowsOf(dbase::LogRowsFrom(con(), at(10, 1), at(10, 2))).empty());
}

// The walk over named columns: ID, Date and Time, then those columns, on the rows the walk over
// every column gives.
TEST_F(HistoryRowsTest, AWalkOverNamedColumnsHoldsThemAfterTheDateAndTime)
{
    addRows(recorded());
    db::Recordset rs = dbase::LogRowsFrom(con(), at(10, 1), at(10, 3, 30), QStringList{"Depth"});
    EXPECT_EQ(rs.fieldNames(), (QStringList{"ID", "Date", "Time", "Depth"}));
    std::vector<int> seen;
    while (rs.next()) {
        seen.push_back(rs.value(0).toInt());
        EXPECT_EQ(rs.number(3), rs.value(0).toDouble()); // a row's value is its ID
    }
    EXPECT_EQ(seen, ids(rowsOf(dbase::LogRowsFrom(con(), at(10, 1), at(10, 3, 30)))));
}

// The stored forms read from their bytes give what RowDateTime gives to the bit; anything else
// (another form, a date or time that does not exist, a stray character) is left to RowDateTime.
TEST(StoredDateTime, ReadsTheStoredFormsAsRowDateTimeAndLeavesTheRest)
{
    const struct {
        const char *date, *time;
        bool stored;
    } cases[] = {
        {"2024-03-05", "10:01:30", true},  {"2024-02-29", "23:59:59", true},  {"1899-12-30", "00:00:00", true},
        {"1800-01-01", "12:00:00", true},  {"9999-12-31", "23:59:59", true},  {"2023-02-29", "10:00:00", false},
        {"2024-13-01", "10:00:00", false}, {"2024-00-10", "10:00:00", false}, {"2024-03-05", "24:00:00", false},
        {"2024-03-05", "10:60:00", false}, {"2024-03-05", "1:00:00", false},  {"05-Mar-2024", "10:00:00", false},
        {" 2024-03-05", "10:00:00", false}, {"2024-03-05", "10:00:00 ", false}, {"2024-3-05 ", "10:00:00", false},
        {"2024-03-05", "10:0x:00", false}, {"+024-03-05", "10:00:00", false}, {"0000-01-01", "10:00:00", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const std::optional<double> read = dbase::StoredDateTime(c.date, c.time);
        ASSERT_EQ(read.has_value(), c.stored);
        if (read) {
            EXPECT_EQ(*read, dbase::RowDateTime(QString::fromLatin1(c.date), QString::fromLatin1(c.time)));
        }
    }
}

// Rows read one after another through one reader that keeps the last day read: each gives what
// StoredDateTime gives on its own, whatever the row before held (the same date, another, a date
// that is no date, a date whose bytes differ by one character).
TEST(StoredDateTime, AWalkKeepingTheLastDayReadsEachRowAsOnItsOwn)
{
    const struct {
        const char *date, *time;
    } rows[] = {
        {"2024-03-05", "10:01:30"}, {"2024-03-05", "10:01:31"}, {"2024-03-05", "24:00:00"}, {"2024-03-05", "10:01:32"},
        {"2024-03-06", "00:00:00"}, {"2024-03-16", "00:00:00"}, {"2024-03-16", "23:59:59"}, {"2023-02-29", "10:00:00"},
        {"2023-02-29", "10:00:01"}, {"2024-03-16", "10:00:00"}, {"2024-03-16 ", "10:00:00"}, {"2024-03-16", "1:00:00"},
        {"05-Mar-2024", "10:00:00"}, {"2024-03-16", "10:00:02"}, {"", ""}, {"2024-03-16", "10:00:03"},
        {"2024-03-1", "10:00:04"}, {"2025-03-16", "10:00:04"}, {"2024-03-16", "10:00:05"},
    };
    dbase::StoredDateTimes walk;
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.date) + " " + r.time);
        const std::optional<double> read = walk(r.date, r.time), alone = dbase::StoredDateTime(r.date, r.time);
        ASSERT_EQ(read.has_value(), alone.has_value());
        if (read) {
            EXPECT_EQ(*read, *alone);
        }
    }
}

} // namespace
} // namespace testing_kora
