// The data file's summary for zoomed views: a page drawn from it shows what every row of its range
// shows (each curve's least, greatest, first and last value of each pixel row, the joins between
// them), the formulas' running statistics counted from the file's first row whatever the zoom; it
// is built a slice at a time as from one pass, follows rows recorded after it, is made again when
// the formulas change, and a file that cannot hold it is read from its rows.

#include "historyfixture.h"

#include "datafile/rowvalues.h"
#include "datafile/viewsummary.h"
#include "graph/zoomview.h"

#include <cmath>
#include <functional>
#include <limits>

#include <sqlite3.h>

using namespace testing_kora;
namespace VS = dbase::ViewSummary;

namespace {

class ViewSummaryTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        // P3 = avg(P1) and P5 = max(P2) keep running statistics; P4 = P1 + P2 does not.
        ASSERT_NO_FATAL_FAILURE(makeFile(2, {QStringLiteral("avg({p1})"), QStringLiteral("{p1}+{p2}"), QStringLiteral("max({p2})")}));
        page->LiveView = false;
        // Ten hours a second apart, with seven minutes without rows, four and a half minutes
        // without P2 and one second without P1.
        con().begin();
        for (long long s = 0; s <= 10 * 3600; ++s) {
            const double t = at(10, 0) + seconds(double(s));
            if (t >= at(11, 20) && t < at(11, 27))
                continue;
            const double nan = std::numeric_limits<double>::quiet_NaN();
            const double p1 = t == at(10, 30, 30) ? nan : double((s * 7) % 97) - 3;
            const double p2 = t >= at(12, 5, 10) && t <= at(12, 9, 40) ? nan : double((s / 13) % 50);
            addRow(t, {p1, p2});
        }
        con().commit();
    }

    struct Row {
        long long second;
        std::vector<float> values;
    };
    // Every row in the order recorded, each display parameter's value with the statistics
    // counted from the first row.
    std::vector<Row> everyRow()
    {
        std::vector<Row> out;
        dbase::RowValues values;
        values.FreshStatistics();
        for (db::Recordset rows = con().query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rows.next();) {
            values.nextRow();
            Row r{VS::SecondOf(dbase::RowDateTime(rows.value(1).toString(), rows.value(2).toString())), {}};
            for (int p = 1; p <= gDisplayParameterCount; ++p)
                r.values.push_back(values.value(rows, p));
            out.push_back(std::move(r));
        }
        return out;
    }

    // Draws the range and holds its pixel rows against every row's.
    void expectAsEveryRow(Graph::TimeRange range, const std::vector<Row> &all)
    {
        std::vector<std::vector<Graph::PixelRowValues>> drawn;
        Graph::ZoomView::Draw(*page, range, {}, drawn);
        ASSERT_EQ(drawn.size(), std::size_t(gNumberOfCurves(1)));
        const std::int64_t n = std::int64_t(drawn[0].size());
        const Graph::RowPlaces places(range, n);
        std::vector<std::vector<Graph::PixelRowValues>> want(drawn.size(), std::vector<Graph::PixelRowValues>(std::size_t(n)));
        const long long from = std::llround(range.from * 86400), to = std::llround(range.to * 86400);
        for (const Row &r : all) {
            if (r.second < from || r.second > to)
                continue;
            for (std::size_t c = 0; c < drawn.size(); ++c) {
                const float v = r.values[std::size_t(gGraphParams(int(c) + 1, 1) - 1)];
                if (std::isnan(v))
                    continue;
                Graph::PixelRowValues &b = want[c][std::size_t(places.rowOf(r.second))];
                if (!b.any)
                    b = {v, v, v, v, r.second, r.second, true};
                b.least = std::min(b.least, v);
                b.most = std::max(b.most, v);
                b.last = v;
                b.lastSecond = r.second;
            }
        }
        for (std::size_t c = 0; c < drawn.size(); ++c)
            for (std::int64_t k = 0; k < n; ++k) {
                const Graph::PixelRowValues &g = drawn[c][std::size_t(k)], &w = want[c][std::size_t(k)];
                SCOPED_TRACE("curve " + std::to_string(c + 1) + " (P" + std::to_string(gGraphParams(int(c) + 1, 1)) + ") pixel row " +
                             std::to_string(k));
                ASSERT_EQ(g.any, w.any);
                if (!w.any)
                    continue;
                ASSERT_EQ(g.least, w.least);
                ASSERT_EQ(g.most, w.most);
                ASSERT_EQ(g.first, w.first);
                ASSERT_EQ(g.last, w.last);
                ASSERT_EQ(g.firstSecond, w.firstSecond);
                ASSERT_EQ(g.lastSecond, w.lastSecond);
            }
    }

    // What the page's curves without running statistics drew (P1, P2, P1 + P2): their lines
    // and points.
    std::vector<Op> drawnWithoutStatistics(Graph::TimeRange range)
    {
        std::vector<std::vector<Graph::PixelRowValues>> drawn;
        pic2.Clear();
        Graph::ZoomView::Draw(*page, range, {}, drawn);
        std::vector<Op> out;
        for (const Op &op : pic2.ops())
            if (op.color == gDisplayParameters[1].color || op.color == gDisplayParameters[2].color || op.color == gDisplayParameters[4].color)
                out.push_back(op);
        return out;
    }

    std::vector<std::tuple<int, long long, QByteArray>> stored()
    {
        std::vector<std::tuple<int, long long, QByteArray>> out;
        for (const QString &table : {VS::kMinuteTable, VS::kTenMinuteTable, VS::kHourTable})
            for (db::Recordset r = con().query(QStringLiteral("SELECT \"Start\", \"Data\" FROM %1 ORDER BY 1").arg(db::quoteIdentifier(table)));
                 r.next();)
                out.emplace_back(int(out.size()), r.value(0).toLongLong(), r.value(1).toByteArray());
        return out;
    }

    // Ranges of every kind, on the plot's pixel rows as a zoom leaves them.
    std::vector<std::pair<const char *, Graph::TimeRange>> ranges(std::int64_t rows)
    {
        const auto snap = [&](double from, double to) { return Graph::SnapToBuckets({from, to}, rows); };
        return {
            {"the whole file", snap(at(10, 0), at(20, 0))},
            {"two hours, rows of seconds", snap(at(12, 0), at(14, 0))},
            {"four hours from within a minute", snap(at(12, 3, 17), at(16, 3, 17))},
            {"the gap and the hole of P2", snap(at(11, 0), at(12, 30))},
            {"the last hours, past the summary's end", snap(at(15, 0), at(20, 0))},
            {"seven minutes from within a minute", snap(at(13, 1, 13), at(13, 8, 13))},
        };
    }
};

} // namespace

// Pages of 240, 8 and 2 pixel rows (a pixel row of minutes, of ten minutes, of hours), over ranges
// of every kind: drawn from the summary and the rows after it as from every row.
TEST_F(ViewSummaryTest, APageFromTheSummaryShowsWhatEveryRowShows)
{
    const std::vector<Row> all = everyRow();
    for (double height : {3600.0, 120.0, 30.0}) {
        pic2.Resize(kPlotWidth, height);
        const std::int64_t rows = std::int64_t(std::floor(height * pic2.PixelsPerInch() / 1440.0));
        std::vector<std::vector<Op>> before;
        for (const auto &[what, range] : ranges(rows))
            before.push_back(drawnWithoutStatistics(range));
        ASSERT_TRUE(VS::Keep(con(), 1e9));
        VS::Reader reader(con());
        ASSERT_TRUE(reader.usable());
        // Whole minutes up to the last row's, which may still get rows.
        EXPECT_EQ(reader.through(), VS::SecondOf(at(20, 0)));
        std::size_t k = 0;
        for (const auto &[what, range] : ranges(rows)) {
            SCOPED_TRACE(std::string(what) + ", " + std::to_string(rows) + " pixel rows");
            expectAsEveryRow(range, all);
            // The joins and points of the curves are the ones drawn from the rows alone.
            const std::vector<Op> after = drawnWithoutStatistics(range);
            ASSERT_EQ(after.size(), before[k].size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].kind, before[k][i].kind) << i;
                EXPECT_DOUBLE_EQ(after[i].x1, before[k][i].x1) << i;
                EXPECT_DOUBLE_EQ(after[i].y1, before[k][i].y1) << i;
                EXPECT_DOUBLE_EQ(after[i].x2, before[k][i].x2) << i;
                EXPECT_DOUBLE_EQ(after[i].y2, before[k][i].y2) << i;
            }
            ++k;
        }
    }
    // The whole file on 8 and on 2 pixel rows was read from ten-minute and hour buckets.
    EXPECT_EQ(Graph::RowPlaces(Graph::SnapToBuckets({at(10, 0), at(20, 0)}, 8), 8).summaryLevel(), VS::kTenMinutes);
    EXPECT_EQ(Graph::RowPlaces(Graph::SnapToBuckets({at(10, 0), at(20, 0)}, 2), 2).summaryLevel(), VS::kHour);
}

// Built in slices of no time at all, it holds what one pass makes; rows recorded after it are
// taken in up to their last whole minute.
TEST_F(ViewSummaryTest, SlicesMakeWhatOnePassMakesAndNewRowsAreTakenIn)
{
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    const auto whole = stored();
    con().exec(QStringLiteral("DROP TABLE \"logSummaryMinutes\"; DROP TABLE \"logSummaryTenMinutes\"; DROP TABLE \"logSummaryHours\"; "
                              "DROP TABLE \"logSummaryState\""));
    int slices = 0;
    while (!VS::Keep(con(), 0))
        ASSERT_LT(++slices, 100000);
    EXPECT_GT(slices, 100);
    EXPECT_EQ(stored(), whole);
    // A file whose summary lacks one of its tables (a summary of an older layout) has it made
    // again whole.
    con().exec(QStringLiteral("DROP TABLE \"logSummaryTenMinutes\""));
    EXPECT_FALSE(VS::Reader(con()).usable());
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_EQ(stored(), whole);

    // Five and a half more minutes, as recording adds them.
    for (int s = 1; s <= 330; ++s)
        addRow(at(20, 0) + seconds(s), {double(s % 40), double(s % 9)});
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    VS::Reader reader(con());
    EXPECT_EQ(reader.through(), VS::SecondOf(at(20, 5)));
    // The hour ended by them is there.
    int hours = 0;
    reader.Buckets(VS::kHour, VS::SecondOf(at(19, 0)), VS::SecondOf(at(20, 0)), [&](long long, const VS::Cells &) { ++hours; });
    EXPECT_EQ(hours, 1);
    pic2.Resize(kPlotWidth, 120);
    const std::vector<Row> all = everyRow();
    expectAsEveryRow(Graph::SnapToBuckets({at(10, 0), at(20, 5, 30)}, 8), all);
}

// Kept every second while rows are recorded: once up to date it writes nothing until a newer
// minute is whole.
TEST_F(ViewSummaryTest, UpToDateItWritesNothingUntilAMinuteEnds)
{
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    const auto changes = [&] { return sqlite3_total_changes(con().handle()); };
    const int before = changes();
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    addRow(at(20, 0, 30), {1, 2});
    const int afterRow = changes();
    EXPECT_EQ(afterRow, before + 1);
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_EQ(changes(), afterRow) << "the newest minute is not whole yet";
    // Rows two minutes on make 20:00 whole, and the minute without rows after it.
    addRow(at(20, 2, 5), {1, 2});
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_EQ(VS::Reader(con()).through(), VS::SecondOf(at(20, 2)));
    const int written = changes();
    EXPECT_GT(written, afterRow + 1);
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_EQ(changes(), written);
}

// A formula changed after the summary was made: it is not read, then made again for the new one.
TEST_F(ViewSummaryTest, AChangedFormulaMakesItAgain)
{
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    gFormulae[1] = QStringLiteral("avg({p2})");
    EXPECT_FALSE(VS::Reader(con()).usable());
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_TRUE(VS::Reader(con()).usable());
    pic2.Resize(kPlotWidth, 120);
    const std::vector<Row> all = everyRow();
    expectAsEveryRow(Graph::SnapToBuckets({at(10, 0), at(20, 0)}, 8), all);
}

// A row recorded with the clock set back ends the summary where it stands; the rows after it
// are read from the file, and keeping it neither fails nor starts over.
TEST_F(ViewSummaryTest, ARowOutOfTimeOrderEndsIt)
{
    addRow(at(15, 0), {1, 2});
    for (int s = 1; s <= 200; ++s)
        addRow(at(20, 0) + seconds(s), {3, 4});
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    const long long through = VS::Reader(con()).through();
    EXPECT_EQ(through, VS::SecondOf(at(20, 0)));
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_EQ(VS::Reader(con()).through(), through);
}

// A file opened read-only cannot hold the summary: keeping it says there is nothing to do, and
// the page is drawn from the rows.
TEST_F(ViewSummaryTest, AFileThatCannotHoldItIsReadFromItsRows)
{
    pic2.Resize(kPlotWidth, 120);
    const std::vector<Row> all = everyRow();
    dbase::State().m_MainCon.reset();
    auto readOnly = std::make_shared<db::Connection>();
    readOnly->open(dataFilePath(), db::OpenMode::ReadOnly);
    dbase::State().m_MainCon = readOnly;
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_FALSE(VS::Reader(con()).usable());
    EXPECT_FALSE(con().tableExists(VS::kMinuteTable));
    // Statistics then run from the range's start, as a page read from the rows always had them:
    // the curves without statistics are held.
    const Graph::TimeRange whole = Graph::SnapToBuckets({at(10, 0), at(20, 0)}, 8);
    std::vector<std::vector<Graph::PixelRowValues>> drawn;
    Graph::ZoomView::Draw(*page, whole, {}, drawn);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_TRUE(drawn[0][0].any);
    EXPECT_EQ(drawn[0][0].first, all[0].values[0]);
}

// Wheel steps out from a minute to the whole file and back in, on plots of 600, 70 and 8 pixel
// rows, as a zoom takes them: every step shows a change, the time under the pointer keeps its
// place to within a bucket, pixel rows of a minute or more lie on whole buckets, and the whole
// file shown covers every row, with less than a bucket a pixel row to spare.
TEST(ZoomBuckets, EveryWheelStepMovesKeepsThePointAndCoversTheFile)
{
    const double day = 1, second = 1.0 / 86400;
    const Graph::TimeRange file{vb::DateSerial(2024, 3, 1), vb::DateSerial(2024, 3, 1) + 30 * day - second};
    const double anchor = file.from + 11.3 * day;
    for (std::int64_t rows : {600, 70, 8}) {
        SCOPED_TRACE(std::to_string(rows) + " pixel rows");
        Graph::TimeRange shown{anchor - 20 * second, anchor + 40 * second};
        std::vector<Graph::TimeRange> seen{shown};
        const auto step = [&](double factor) {
            Graph::TimeRange next = shown, wanted;
            double f = factor;
            for (int tries = 0; tries < 8 && next == shown; ++tries, f *= factor) {
                wanted = Graph::ZoomTime(shown, anchor, f, file);
                next = Graph::SnapToBuckets(wanted, rows, anchor, file);
            }
            ASSERT_NE(next, shown) << shown.span() * 86400 << " s";
            const Graph::RowPlaces places(next, rows);
            const double perRow = next.span() * 86400 / double(rows);
            if (perRow >= 60) {
                EXPECT_NE(places.summaryLevel(), 0) << perRow;
            }
            const double bucket = std::max(places.summaryLevel(), 1) * second;
            if (wanted.from <= file.from && wanted.to >= file.to) {
                // The whole file, with less than a bucket a pixel row to spare.
                EXPECT_LE(next.from, file.from);
                EXPECT_GE(next.to, file.to);
                EXPECT_LT(next.span() - wanted.span(), double(rows) * bucket + bucket);
            } else {
                const double before = (anchor - wanted.from) / wanted.span(), after = (anchor - next.from) / next.span();
                EXPECT_NEAR(after * next.span(), before * next.span(), bucket) << perRow;
            }
            shown = next;
        };
        while (!(shown.from <= file.from && shown.to >= file.to)) {
            ASSERT_NO_FATAL_FAILURE(step(1.25));
            ASSERT_LT(seen.size(), 200u);
            seen.push_back(shown);
        }
        while (shown.span() > 61 * second)
            ASSERT_NO_FATAL_FAILURE(step(1 / 1.25));
    }
}

// Another program writing to the file when the summary is due: nothing is kept then, and it is
// made at the next call once the file is free (the file is not given up on).
TEST_F(ViewSummaryTest, AFileBusyForAMomentIsTriedAgain)
{
    con().setBusyTimeout(0);
    {
        db::Connection other;
        other.open(dataFilePath(), db::OpenMode::ReadWrite);
        other.exec(QStringLiteral("BEGIN IMMEDIATE"));
        EXPECT_TRUE(VS::Keep(con(), 1e9));
        EXPECT_FALSE(VS::Reader(con()).usable());
        other.rollback();
    }
    EXPECT_TRUE(VS::Keep(con(), 1e9));
    EXPECT_TRUE(VS::Reader(con()).usable());
}

// Graph windows of one file shown on one range, drawn one after another with other curves, and
// drawn again after rows were recorded (by this program or another), the file opened again, a
// gain changed or the summary grown: each page shows what every row shows, whatever pages of
// the range read before it.
TEST_F(ViewSummaryTest, PagesOfOneRangeShowWhatEveryRowShowsWhateverWasReadBefore)
{
    ASSERT_TRUE(VS::Keep(con(), 1e9));
    const auto show = [&](std::vector<int> curves) {
        gNumberOfCurves[1] = std::int16_t(curves.size());
        for (std::size_t c = 0; c < curves.size(); ++c)
            gGraphParams(int(c) + 1, 1) = std::int16_t(curves[c]);
    };
    // Another window of the file, whose curves the first page to miss reads as well.
    gNumberOfCurves[2] = 1;
    gGraphParams(1, 2) = 2;
    const auto byAnother = [&](double t, std::vector<double> values) {
        auto other = std::make_shared<db::Connection>();
        other->open(dataFilePath(), db::OpenMode::ReadWrite);
        other->setBusyTimeout(5000);
        const auto mine = dbase::State().m_MainCon;
        dbase::State().m_MainCon = other;
        addRow(t, values);
        dbase::State().m_MainCon = mine;
    };
    struct Step {
        const char *what;
        std::vector<int> curves;
        std::function<void()> before;
    };
    // Each view's rows come after the ones before: `later` minutes on.
    const auto stepsFor = [&](double later, double gain) -> std::vector<Step> {
        const double t0 = at(20, 0) + seconds(later * 60);
        return {
            {"P1 alone", {1}, {}},
            {"avg(P1) and P1 + P2, missed by what was read", {3, 4}, {}},
            {"max(P2), read with them", {5}, {}},
            {"P2 after a row recorded in the range", {2}, [&, t0] { addRow(t0 + seconds(30), {71, 13}); }},
            {"every curve after another program recorded a row", {1, 2, 3, 4, 5}, [&, t0] { byAnother(t0 + seconds(40), {5, 45}); }},
            {"P1 after its gain changed", {1},
             [&, gain] {
                 gDisplayParameters[1].Gain = gain;
                 ASSERT_TRUE(VS::Keep(con(), 1e9));
             }},
            {"the sum after the summary took in a new minute", {4, 1},
             [&, t0] {
                 addRow(t0 + seconds(65), {9, 8});
                 ASSERT_TRUE(VS::Keep(con(), 1e9));
             }},
            {"every curve after the file was closed, recorded to and opened again", {5, 4, 3, 2, 1},
             [&, t0] {
                 dbase::State().m_MainCon->close();
                 byAnother(t0 + seconds(80), {33, 22});
                 dbase::State().m_MainCon->open(dataFilePath(), db::OpenMode::ReadWrite);
             }},
        };
    };
    // Pixel rows of three seconds (rows read) and of 80 minutes (ten-minute buckets read); both
    // ranges go past the last row.
    const struct {
        const char *what;
        double height;
        double from, to;
        double later, gain;
    } views[] = {{"rows of three seconds", 3600, at(19, 50), at(20, 2), 0, 2}, {"rows of 80 minutes", 120, at(10, 0), at(20, 40), 3, 3}};
    for (const auto &view : views) {
        SCOPED_TRACE(view.what);
        pic2.Resize(kPlotWidth, view.height);
        const std::int64_t rows = std::int64_t(std::floor(view.height * pic2.PixelsPerInch() / 1440.0));
        const Graph::TimeRange range = Graph::SnapToBuckets({view.from, view.to}, rows);
        for (const Step &step : stepsFor(view.later, view.gain)) {
            SCOPED_TRACE(step.what);
            if (step.before) {
                ASSERT_NO_FATAL_FAILURE(step.before());
            }
            show(step.curves);
            ASSERT_NO_FATAL_FAILURE(expectAsEveryRow(range, everyRow()));
        }
    }
}
