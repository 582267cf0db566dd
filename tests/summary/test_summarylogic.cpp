// The summary report's logic on real data files: the row source, time windows, layout, go-to,
// the spike filter and the rows it adds.

#include "summaryfile.h"
#include "testsupport.h"

#include "summary/editorlogic.h"
#include "summary/globals.h"
#include "summary/keysetrows.h"
#include "datafile/dbase.h"
#include "settings/parameters.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace testing_kora;
using namespace Summary;

namespace {

class SummaryLogic : public KoraTest {};

// Fixed text metrics: 100 twips a character.
double width100(const QString &t) { return 100.0 * t.size(); }

std::unique_ptr<KeysetRows> logRows(SummaryFile &f, const RowFilter &w = {}, const SortOrder &o = {})
{
    auto rows = std::make_unique<KeysetRows>(f.con, QStringLiteral("logData"), QStringLiteral("ID"));
    rows->open(w.where, w.values, OrderSql(o));
    return rows;
}

double momentOf(const KeysetRows &rows) { return RowMoment(rows.value(QStringLiteral("Date")), rows.value(QStringLiteral("Time"))); }

// A moment as the go-to box gives it.
double boxMoment(double t) { return ParseMoment(MomentText(t)).value(); }

// Readings with what a recording can hold: rows of the same second, a clock set back (rows
// written later with earlier times), a gap of an hour. Column k of the n-th row holds n * k.
void awkwardReadings(SummaryFile &f)
{
    int n = 0;
    const auto add = [&](std::initializer_list<int> seconds) {
        for (int s : seconds) {
            ++n;
            f.reading(t0() + sec(s), {double(n), double(2 * n)});
        }
    };
    add({0, 1, 2, 2, 2, 3, 5, 8});
    add({1, 2, 3, 4}); // the clock set back
    add({3600, 3600, 3601, 3605});
}

// Where the walk over the rows in their order stops, from row `p` towards `t`: forward on the
// first row at or after it (count: past the end), backward on the first at or before it (-1).
int walkEnd(const std::vector<double> &moments, int p, double t)
{
    const int n = int(moments.size());
    if (moments[std::size_t(p)] < t) {
        do
            ++p;
        while (p < n && moments[std::size_t(p)] < t);
    } else if (moments[std::size_t(p)] > t) {
        do
            --p;
        while (p >= 0 && moments[std::size_t(p)] > t);
    }
    return p;
}

// Statements the connection runs while this lives.
class StatementCount {
public:
    explicit StatementCount(db::Connection &con) : m_db(con.handle()) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &trace, this); }
    ~StatementCount() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    int count = 0;

private:
    static int trace(unsigned, void *self, void *, void *)
    {
        ++static_cast<StatementCount *>(self)->count;
        return 0;
    }
    sqlite3 *m_db;
};

QString queryPlan(db::Connection &con, const QString &sql)
{
    QStringList steps;
    db::Statement plan = con.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    while (plan.step())
        steps << plan.value(3).toString();
    return steps.join(QStringLiteral(" | "));
}

} // namespace

TEST_F(SummaryLogic, BoxesAcceptTheProgramsFormAndAFewOthers)
{
    const double at = vb::DateSerial(2024, 3, 1) + vb::TimeSerial(10, 5, 7);
    const struct {
        const char *text;
        std::optional<double> moment;
    } cases[] = {
        {"01-Mar-2024 10:05:07", at},
        {"1-mar-2024  10:05:07", at},
        {" 2024-03-01 10:05:07 ", at},
        {"01/03/2024 10:05:07", at},
        {"01.03.2024 10:05:07", at},
        {"01-Mar-2024 10:05", at - vb::TimeSerial(0, 0, 7)},
        {"01-Mar-2024", vb::DateSerial(2024, 3, 1)},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"10:05:07", std::nullopt},
        {"31-Feb-2024 10:00:00", std::nullopt},
        {"01-Foo-2024 10:00:00", std::nullopt},
        {"01-Mar-2024 25:00:00", std::nullopt},
        {"01-Mar-2024 10:05:07 x", std::nullopt},
        {"01/03.2024", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = ParseMoment(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.moment.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.moment, 1e-9) << c.text;
        }
    }
    EXPECT_EQ(MomentText(at), QStringLiteral("01-Mar-2024 10:05:07"));
}

TEST_F(SummaryLogic, ResizeAtTheDesignedSizeAndBelowTheLimits)
{
    const EditorGeometry g = EditorResize(12150, 7140, EditorGeometry());
    EXPECT_EQ(g.logGridWidth, 10275);
    EXPECT_EQ(g.logGridHeight, 2732.5);
    EXPECT_EQ(g.rowButtonsTop, 3792);
    EXPECT_EQ(g.printSummaryTop, 3792.5);
    EXPECT_EQ(g.printSummaryLeft, 3832.5);
    EXPECT_EQ(g.removeRowLeft, 6300);
    EXPECT_EQ(g.label1Top, 4297);
    EXPECT_EQ(g.summaryTop, 4787);
    EXPECT_EQ(g.summaryHeight, 1753);
    EXPECT_EQ(g.summaryWidth, 10275);
    EXPECT_EQ(g.panelLeft, 10525);

    // At 3635 the summary grid is 0 high; below, it keeps its last height.
    const EditorGeometry at = EditorResize(12150, 3635, g);
    EXPECT_EQ(at.summaryHeight, 0);
    const EditorGeometry below = EditorResize(12150, 3634, g);
    EXPECT_EQ(below.summaryHeight, g.summaryHeight);
    // Below 1675 the readings grid keeps its height, and what follows it is placed from that.
    const EditorGeometry tiny = EditorResize(12150, 1600, g);
    EXPECT_EQ(tiny.logGridHeight, g.logGridHeight);
    EXPECT_EQ(tiny.rowButtonsTop, 3792);
    // Narrower than 1875 keeps the grids' widths.
    EXPECT_EQ(EditorResize(1800, 7140, g).logGridWidth, 10275);
}

TEST_F(SummaryLogic, ColumnWidthsFitTheWindowButNeverGoBelowTheMinimum)
{
    // date 11 x 100 x 1.5 = 1650, time 8 x 100 x 1.5 = 1200, minimum 600 x 1.3 = 780.
    ColumnWidths w = EditorColumnWidths(12150, 2, 3, width100);
    EXPECT_EQ(w.date, 1650);
    EXPECT_EQ(w.time, 1200);
    EXPECT_EQ(w.minimum, 780);
    EXPECT_EQ(w.other, std::round((12150 - 200 - 1650 - 1200) / 5.0));
    // No visible parameter: two shares.
    EXPECT_EQ(EditorColumnWidths(12150, 2, 0, width100).other, (12150 - 200 - 1650 - 1200) / 2.0);
    // Many columns: the minimum.
    EXPECT_EQ(EditorColumnWidths(12150, 3, 60, width100).other, 780);
}

TEST_F(SummaryLogic, HeaderClicksSortAscendingUnlessAModifierWasHeld)
{
    std::int16_t shift = 0;
    SortOrder o = HeaderClickOrder(QStringLiteral("Time"), shift);
    EXPECT_FALSE(o.descending);
    shift = 2; // Ctrl at the last mouse-up
    o = HeaderClickOrder(QStringLiteral("Time"), shift);
    EXPECT_TRUE(o.descending);
    EXPECT_EQ(shift, 0);
    o = HeaderClickOrder(QStringLiteral("Time"), shift);
    EXPECT_FALSE(o.descending);
    EXPECT_EQ(OrderSql(SortOrder()), QStringLiteral("\"Date\" ASC, \"Time\" ASC"));
    EXPECT_EQ(OrderSql({QStringLiteral("P\"1"), true}), QStringLiteral("\"P\"\"1\" DESC"));
}

TEST_F(SummaryLogic, RowsOfAWindowAreReadOnTheDateTimePairAndDeletedByKey)
{
    SummaryFile f({QStringLiteral("P1")}, {QStringLiteral("P1")});
    // Across midnight: a text comparison of Time alone would lose the second day's rows.
    const double night = vb::DateSerial(2024, 3, 1) + vb::TimeSerial(23, 59, 58);
    f.readings(night, 5); // 23:59:58 .. 00:00:02
    auto rows = logRows(f, WindowFilter(night + sec(1), night + sec(3)));
    ASSERT_EQ(rows->count(), 3);
    EXPECT_NEAR(momentOf(*rows), night + sec(1), 1e-9);
    rows->moveLast();
    EXPECT_NEAR(momentOf(*rows), night + sec(3), 1e-9);
    rows->moveNext();
    EXPECT_TRUE(rows->eof());
    EXPECT_THROW(rows->value(0), vb::VbError);

    // Deleting the middle row removes it from the file; the next row becomes current.
    rows->setPosition(1);
    const qint64 id = rows->value(0).toLongLong();
    rows->deleteCurrent();
    EXPECT_EQ(f.con->scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE ID = ?"), {id}).toInt(), 0);
    EXPECT_EQ(rows->count(), 2);
    EXPECT_NEAR(momentOf(*rows), night + sec(3), 1e-9);

    // Summary rows have no key column: the rowid serves.
    f.summary(night, {1.0}, QStringLiteral("a"));
    f.summary(night + sec(1), {2.0}, QStringLiteral("b"));
    KeysetRows sum(f.con, QStringLiteral("SummaryReport"), QStringLiteral("rowid"));
    sum.open(QString(), {}, OrderSql(SortOrder()));
    sum.deleteCurrent();
    EXPECT_EQ(f.rows(QStringLiteral("SummaryReport")), 1);
    EXPECT_EQ(sum.value(sum.fieldCount() - 1).toString(), QStringLiteral("b"));
}

TEST_F(SummaryLogic, GoToWalksFromTheCurrentRow)
{
    SummaryFile f({QStringLiteral("P1")}, {});
    for (int s : {0, 10, 20, 30})
        f.reading(t0() + sec(s), {1.0});
    const struct {
        int start;  // row current before
        int target; // seconds after t0
        int end;    // row current after; 4 = past the end, -1 = before the start
    } cases[] = {
        {1, 10, 1},  // equal: stays
        {0, 15, 2},  // between, forward: the later row
        {3, 15, 1},  // between, backward: the earlier row
        {0, 35, 4},  // after every row: past the end
        {3, -5, -1}, // before every row: before the start
        {2, 30, 3},
    };
    for (const auto &c : cases) {
        auto rows = logRows(f);
        rows->setPosition(c.start);
        GoToMoment(*rows, t0() + sec(c.target));
        EXPECT_EQ(rows->position(), c.end) << c.start << " -> " << c.target;
    }
    auto rows = logRows(f);
    rows->moveNext();
    rows->moveNext();
    rows->moveNext();
    rows->moveNext();
    EXPECT_THROW(GoToMoment(*rows, t0()), vb::VbError); // no current row to start from
}

// Go-to lands where the walk over the rows would stop, from every row towards every moment that
// matters, over equal times, a clock set back and a gap; in time order it takes its row from the
// (Date, Time) index, in a sorted grid it walks.
TEST_F(SummaryLogic, GoToLandsWhereTheWalkStops)
{
    SummaryFile f({QStringLiteral("P1"), QStringLiteral("P2")}, {});
    awkwardReadings(f);
    const struct {
        const char *name;
        RowFilter window;
        SortOrder order;
    } grids[] = {
        {"whole file", {}, {}},
        {"a window", WindowFilter(t0() + sec(2), t0() + sec(3600)), {}},
        {"after the gap, keys rising", WindowFilter(t0() + sec(1800), t0() + sec(4000)), {}},
        {"sorted by P1, descending", {}, {QStringLiteral("P1"), true}},
        {"a window sorted by P2", WindowFilter(t0() + sec(1), t0() + sec(3601)), {QStringLiteral("P2"), false}},
    };
    for (const auto &g : grids) {
        SCOPED_TRACE(g.name);
        auto rows = logRows(f, g.window, g.order);
        ASSERT_GE(rows->count(), 4);
        EXPECT_EQ(rows->inTimeOrder(), g.order.column.isEmpty());
        std::vector<double> moments;
        for (int p = 0; p < rows->count(); ++p) {
            rows->setPosition(p);
            moments.push_back(momentOf(*rows));
        }
        std::vector<double> targets{boxMoment(t0() - sec(10)), boxMoment(t0() + sec(1800)), boxMoment(t0() + sec(4000))};
        for (double m : moments)
            for (int d : {-1, 0, 1})
                targets.push_back(boxMoment(m + sec(d)));
        for (int start = 0; start < rows->count(); ++start)
            for (double t : targets) {
                rows->setPosition(start);
                GoToMoment(*rows, t);
                EXPECT_EQ(rows->position(), walkEnd(moments, start, t)) << "from row " << start << " to " << qPrintable(MomentText(t));
            }
    }

    // Between the first reading and the last of a long file go-to runs a few statements, not one
    // a row.
    SummaryFile big({QStringLiteral("P1")}, {});
    big.readings(t0(), 3000);
    auto rows = logRows(big);
    for (const bool back : {false, true}) {
        back ? rows->moveLast() : rows->moveFirst();
        StatementCount statements(*big.con);
        GoToMoment(*rows, boxMoment(t0() + sec(back ? 0 : 2999)));
        EXPECT_EQ(rows->position(), back ? 0 : 2999);
        EXPECT_LE(statements.count, 8) << (back ? "last -> first" : "first -> last");
    }
}

// The forward read of a walk gives the rows of the keys, in the keys' order, from any row on;
// rows another connection added since the keys were read are left out, and a row it deleted
// fails where reading it by its key fails.
TEST_F(SummaryLogic, WalksReadTheRowsOfTheKeysInTheirOrder)
{
    SummaryFile f({QStringLiteral("P1"), QStringLiteral("P2")}, {});
    awkwardReadings(f);
    const std::vector<int> fields{3, 4};
    const struct {
        const char *name;
        RowFilter window;
        SortOrder order;
    } grids[] = {
        {"whole file", {}, {}},
        {"a window", WindowFilter(t0() + sec(2), t0() + sec(3600)), {}},
        {"sorted by P2", {}, {QStringLiteral("P2"), false}},
    };
    for (const auto &g : grids) {
        SCOPED_TRACE(g.name);
        auto rows = logRows(f, g.window, g.order);
        for (int start : {0, 3, rows->count() - 1}) {
            KeysetRows::FieldWalk walk(*rows, fields);
            for (int p = start; p < rows->count(); ++p)
                EXPECT_EQ(walk.at(p), rows->fields(p, fields)) << "row " << p << " from " << start;
            EXPECT_EQ(walk.forward(), rows->inTimeOrder());
            EXPECT_THROW(walk.at(rows->count()), vb::VbError);
        }
    }

    auto rows = logRows(f);
    const int n = rows->count();
    db::Connection other;
    other.open(f.path, db::OpenMode::ReadWrite);
    other.execute(QStringLiteral("INSERT INTO logData (\"Date\", \"Time\", P1, P2) VALUES (?, ?, 99, 99)"),
                  {dbase::StoredDate(t0() + sec(2)), dbase::StoredTime(t0() + sec(2))});
    {
        KeysetRows::FieldWalk walk(*rows, fields);
        for (int p = 0; p < n; ++p)
            EXPECT_EQ(walk.at(p), rows->fields(p, fields)) << "row " << p;
    }
    other.execute(QStringLiteral("DELETE FROM logData WHERE ID = ?"), {rows->key(5)});
    KeysetRows::FieldWalk walk(*rows, fields);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(walk.at(p), rows->fields(p, fields));
    try {
        walk.at(5);
        ADD_FAILURE() << "a deleted row was read";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), ErrNoCurrentRecord);
    }
}

// The reads of go-to and of the filter are ranges of the (Date, Time) index, in its order: no
// scan of the table and no sort.
TEST_F(SummaryLogic, GoToAndFilterReadsUseTheIndexInItsOrder)
{
    SummaryFile f({QStringLiteral("P1"), QStringLiteral("P2")}, {});
    f.readings(t0(), 10);
    auto rows = logRows(f);
    for (const QString &sql : {rows->seekSql(true), rows->seekSql(false), rows->walkSql({3, 4})}) {
        const QString plan = queryPlan(*f.con, sql);
        EXPECT_TRUE(plan.contains(QStringLiteral("INDEX logDataTime"))) << qPrintable(sql) << ": " << qPrintable(plan);
        EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << qPrintable(sql) << ": " << qPrintable(plan);
        EXPECT_FALSE(plan.contains(QStringLiteral("SCAN"))) << qPrintable(sql) << ": " << qPrintable(plan);
    }

    // A filter over a long file runs a few statements in one read transaction, not one a row.
    SummaryFile big({QStringLiteral("P1")}, {});
    big.readings(t0(), 3000);
    auto all = logRows(big);
    StatementCount statements(*big.con);
    EXPECT_EQ(RunSpikeFilter(*all, 0, 2, {}), FilterEnd::End);
    EXPECT_LE(statements.count, 8);
    EXPECT_FALSE(big.con->inTransaction());
}

TEST_F(SummaryLogic, FilterFactorFromTheBox)
{
    const struct {
        const char *text;
        double factor;
    } cases[] = {{"0", 2}, {"", 2}, {"abc", 2}, {"1.5x", 1.5}, {"3", 3}, {" 2.5", 2.5}, {"-4", -4}};
    for (const auto &c : cases)
        EXPECT_EQ(FilterFactor(QString::fromUtf8(c.text)), c.factor) << c.text;
}

TEST_F(SummaryLogic, SpikeFilterStopsOnTheFirstSpike)
{
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> values;
        int stop; // row of the spike, or -1 for the end
    } cases[] = {
        {{10, 12, 30, 11}, 2},
        {{10, 12, 22, 40}, 3}, // 22 is no spike (not above 22); the window moves to 12, 22 (mean 17, 40 > 34)
        {{10, 12, 22, 20}, -1},
        {{0, 0, 1000, 500}, -1},   // mean 0 is not tested; then 0, 1000 -> 500 is no spike
        {{0, 0, 1000, 1001}, 3},   // 0, 1000: mean 500, 1001 > 1000
        {{-10, -12, -3}, 2},       // mean -11, -3 > -5.5
        {{-10, -12, -22}, -1},     // -22 is not below -22
        {{10, 12, 5.5}, -1},       // equal to mean / F
        {{10, 12, 5.4}, 2},
        // Readings without a value (NULL cells) are no spike and leave the window as it was; a
        // window primed with one tests nothing until values fill it.
        {{10, 12, kNone, 30}, 3},
        {{10, 12, kNone, kNone, 20}, -1},
        {{kNone, 10, 30, 12}, -1},
        {{kNone, kNone, 10, 12, 40}, 4},
        // -999.25 stored (another program's NULL value) is no value too, never a spike.
        {{10, 12, -999.25, 30}, 3},
        {{10, 12, -999.25, -999.25, 20}, -1},
    };
    for (const auto &c : cases) {
        SummaryFile f({QStringLiteral("P1")}, {});
        for (std::size_t k = 0; k < c.values.size(); ++k)
            f.reading(t0() + sec(int(k)), {c.values[k]});
        auto rows = logRows(f);
        const FilterEnd end = RunSpikeFilter(*rows, 0, 2, {});
        if (c.stop < 0) {
            EXPECT_EQ(end, FilterEnd::End);
            EXPECT_TRUE(rows->eof());
        } else {
            EXPECT_EQ(end, FilterEnd::Spike) << c.values[std::size_t(c.stop)];
            EXPECT_EQ(rows->position(), c.stop) << c.values[std::size_t(c.stop)];
        }
    }
    // A text that is no number in a reading is still an error.
    SummaryFile f({QStringLiteral("P1")}, {});
    f.reading(t0(), {10.0});
    f.reading(t0() + sec(1), {12.0});
    f.reading(t0() + sec(2), {QStringLiteral("12x")});
    auto rows = logRows(f);
    EXPECT_THROW(RunSpikeFilter(*rows, 0, 2, {}), vb::VbError);
}

TEST_F(SummaryLogic, SpikeFilterColumnsRunsAndEnds)
{
    SummaryFile f({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {});
    f.reading(t0(), {10, 10, 10});
    f.reading(t0() + sec(1), {10, 10, 10});
    f.reading(t0() + sec(2), {10, 50, 10}); // spike in B
    f.reading(t0() + sec(3), {10, 10, 50}); // spike in C (and B back from 50)
    f.reading(t0() + sec(4), {10, 10, 10});

    // All columns stop on B's spike; only C passes over it.
    auto rows = logRows(f);
    EXPECT_EQ(RunSpikeFilter(*rows, 0, 2, {}), FilterEnd::Spike);
    EXPECT_EQ(rows->position(), 2);
    rows = logRows(f);
    EXPECT_EQ(RunSpikeFilter(*rows, 3, 2, {}), FilterEnd::Spike);
    EXPECT_EQ(rows->position(), 3);
    // A spike in the third column: the first two columns' windows already hold that row.
    {
        SummaryFile g({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {});
        g.reading(t0(), {10, 10, 10});
        g.reading(t0() + sec(1), {10, 10, 10});
        g.reading(t0() + sec(2), {12, 14, 50});
        auto all = logRows(g);
        EXPECT_EQ(RunSpikeFilter(*all, 0, 2, {}), FilterEnd::Spike);
        EXPECT_EQ(all->position(), 2);
        EXPECT_EQ(gFilterWindow(1, 2), 12);
        EXPECT_EQ(gFilterWindow(2, 2), 14);
        EXPECT_EQ(gFilterWindow(3, 2), 10);
    }

    // FILTER again after the stop on row 2: rows 2 and 3 prime, testing resumes at row 4.
    rows = logRows(f);
    rows->setPosition(2);
    EXPECT_EQ(RunSpikeFilter(*rows, 1, 2, {}), FilterEnd::End);
    // Past the end: the run ends at once.
    EXPECT_EQ(RunSpikeFilter(*rows, 0, 2, {}), FilterEnd::Empty);
    // Started on the last row: the priming reads past the end.
    rows = logRows(f);
    rows->moveLast();
    EXPECT_THROW(RunSpikeFilter(*rows, 0, 2, {}), vb::VbError);

    // STOP seen at a pump: the run ends there, the row after the last tested one current.
    rows = logRows(f);
    int pumps = 0;
    EXPECT_EQ(RunSpikeFilter(*rows, 1, 2, [&] { return ++pumps == 1; }, 0), FilterEnd::Stopped);
    EXPECT_EQ(rows->position(), 3);
}

TEST_F(SummaryLogic, SummaryRowTakesTheReadingsColumnsByName)
{
    const QStringList reading{QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("WOB"),
                              QStringLiteral("Depth"), QStringLiteral("Pump")};
    const QVariantList values{7, QStringLiteral("2024-03-01"), QStringLiteral("06:00:00"), 1.5, 2.5, 3.5};
    // A chosen subset in another order, an extra field and a name differing in case.
    const QStringList summary{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Pump"), QStringLiteral("Depth"),
                              QStringLiteral("Casing"), QStringLiteral("wob"), QStringLiteral("Comments")};
    const QVariantList row = SummaryRowFrom(summary, reading, values, QStringLiteral("note"));
    ASSERT_EQ(row.size(), 7);
    EXPECT_EQ(row[0].toString(), QStringLiteral("2024-03-01"));
    EXPECT_EQ(row[1].toString(), QStringLiteral("06:00:00"));
    EXPECT_EQ(row[2].toDouble(), 3.5);
    EXPECT_EQ(row[3].toDouble(), 2.5);
    EXPECT_EQ(row[4].toDouble(), 0.0);
    EXPECT_EQ(row[5].toDouble(), 0.0);
    EXPECT_EQ(row[6].toString(), QStringLiteral("note"));
}

TEST_F(SummaryLogic, SkipCountFromTheAnswer)
{
    EXPECT_EQ(SkipCount(QStringLiteral("2.7")), 2);
    EXPECT_EQ(SkipCount(QStringLiteral("")), 0);
    EXPECT_EQ(SkipCount(std::nullopt), 0);
    EXPECT_EQ(SkipCount(QStringLiteral("3 lines")), 3);
    EXPECT_EQ(SkipCount(QStringLiteral("-3")), -3);
    EXPECT_THROW(SkipCount(QStringLiteral("40000")), vb::VbError);
}

TEST_F(SummaryLogic, LiveWindowColumnsAndHeight)
{
    const double now = vb::DateSerial(2024, 3, 1) + vb::TimeSerial(6, 0, 0);
    const QStringList heads{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("WOB"), QStringLiteral("Comments")};
    std::vector<double> w = LiveColumnWidths(heads, now, std::nullopt, width100);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_DOUBLE_EQ(w[0], 1.2 * 1100);
    EXPECT_DOUBLE_EQ(w[1], 1.2 * 800);
    EXPECT_DOUBLE_EQ(w[2], 1.5 * 300);
    EXPECT_DOUBLE_EQ(w[3], 2.3 * 800);
    // With rows the comment column takes the widest comment seen, also a narrower one than 2.3 x.
    EXPECT_DOUBLE_EQ(LiveColumnWidths(heads, now, 150.0f, width100)[3], 150.0);
    EXPECT_EQ(GrowMinColWidth(0, 100), 150.0f);
    EXPECT_EQ(GrowMinColWidth(600, 100), 600.0f);
    EXPECT_FALSE(LiveGridHeight(700).has_value());
    EXPECT_EQ(LiveGridHeight(701).value(), 101);
}

TEST_F(SummaryLogic, CellTextsAsTheGridsShowThem)
{
    EXPECT_EQ(CellText(QStringLiteral("2024-03-01"), QStringLiteral("dd-mmm-yyyy")), QStringLiteral("01-Mar-2024"));
    EXPECT_EQ(CellText(QStringLiteral("01-Mar-2024"), QStringLiteral("dd-mmm-yyyy")), QStringLiteral("01-Mar-2024"));
    EXPECT_EQ(CellText(QStringLiteral("6:00:05"), QStringLiteral("hh:mm:ss")), QStringLiteral("06:00:05"));
    EXPECT_EQ(CellText(1234.5678, QStringLiteral("#,##0.000")), QStringLiteral("1,234.568"));
    EXPECT_EQ(CellText(QVariant(), QStringLiteral("#,##0.000")), QString());
    // -999.25, another program's NULL value, is no value as NULL is; -999.2 is a number.
    EXPECT_EQ(CellText(-999.25, QStringLiteral("#,##0.000")), QString());
    EXPECT_EQ(CellText(-999.25, QString()), QString());
    EXPECT_EQ(CellText(-999.2, QStringLiteral("#,##0.000")), QStringLiteral("-999.200"));
    EXPECT_EQ(CellText(QStringLiteral("a comment"), QString()), QStringLiteral("a comment"));
}

TEST_F(SummaryLogic, SummaryColumnsFindTheirParameterByName)
{
    gNumberOfParameters = 2;
    gDisplayParameters[1].name = QStringLiteral("W.O.B");
    gDisplayParameters[1].GraphVisible = false;
    gDisplayParameters[2].name = QStringLiteral("Depth");
    gDisplayParameters[2].GraphVisible = true;
    EXPECT_FALSE(SummaryColumnVisible(dbase::ColumnName(1, gDisplayParameters[1].name)));
    EXPECT_TRUE(SummaryColumnVisible(QStringLiteral("Depth")));
    EXPECT_TRUE(SummaryColumnVisible(QStringLiteral("Casing"))); // an extra field
    EXPECT_FALSE(LogColumnVisible(3));
    EXPECT_TRUE(LogColumnVisible(4));
}
