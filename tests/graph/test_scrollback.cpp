// The history view of a graph page over a real data file, on recording canvases: the scroll
// bar's window, the live pictures set aside and taken back, and the curves replotted from the
// file's rows without touching the live run's values.

#include "historyfixture.h"
#include "queryplan.h"

#include "datafile/dbase.h"
#include "settings/formula.h"

#include <cmath>

namespace testing_kora {
namespace {

using ScrollBackTest = HistoryTest;

// A bar with a range of 10 minutes over data that starts at 10:00:20, standing at its end.
void barAtEnd(Graph::GraphPage &page)
{
    gFileStartTime = HistoryTest::at(10, 0, 20);
    page.VScroll1.Visible = true;
    page.VScroll1.Max = 10;
    page.VScroll1.Value = 10;
}

void moveTo(Graph::GraphPage &page, int value)
{
    page.VScroll1.Value = value;
    page.VScroll1_Change();
}

TEST_F(ScrollBackTest, TheBarChoosesAWindowOfOnePageFromTheFirstTimeOrAWholeMinute)
{
    makeFile(1);
    addRows(at(10, 0, 20), at(10, 20), 1, [](int s) { return s % 100; });
    struct Case {
        int value;
        double from;
        double firstY; // where the curve starts below the page's top minute
    } cases[] = {{0, at(10, 0, 20), 20 * 15}, {1, at(10, 1), 0}, {7, at(10, 7), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        barAtEnd(*page);
        clearAll();
        moveTo(*page, c.value);
        EXPECT_NEAR(page->scrollfromresize, c.from, 1e-9);
        EXPECT_NEAR(page->scrolltoresize, c.from + seconds(240), 1e-9);
        EXPECT_NEAR(page->HistoryFrom, c.from, 1e-9);
        EXPECT_FALSE(page->LiveView);
        // The page's top is the window's minute; the curve starts at the window's first row.
        const auto seg = segments(pic2);
        ASSERT_FALSE(seg.empty());
        EXPECT_NEAR(page->ReplotTopTime, dbase::WholeMinute(c.from), 1e-9);
        EXPECT_NEAR(seg.front().y1, c.firstY, 1e-3);
    }
}

TEST_F(ScrollBackTest, WithoutARecordingOrPlaybackTheBarChangesNothing)
{
    makeFile(1);
    addRows(at(10, 0), at(10, 20), 1, [](int) { return 50; });
    barAtEnd(*page);
    recording = false;
    moveTo(*page, 3);
    EXPECT_TRUE(page->LiveView);
    EXPECT_EQ(page->PlotTarget, &pic2);
    for (RecordingCanvas *c : {&pic2, &pic3, &picture2, &pic3Hidden})
        EXPECT_TRUE(c->ops().empty());

    // A playback is enough.
    dbase::State().bAtPlayBack = true;
    moveTo(*page, 3);
    EXPECT_FALSE(page->LiveView);
}

TEST_F(ScrollBackTest, TheLivePicturesAreSetAsideOnceAndTheLivePageRebuiltAtTheEnd)
{
    makeFile(1);
    addRows(at(10, 0, 20), at(10, 15), 1, [](int s) { return s % 100; });
    barAtEnd(*page);
    gGraphStartTime = at(10, 12);
    gReadingTime = at(10, 15);

    moveTo(*page, 2);
    moveTo(*page, 5);
    ASSERT_EQ(picture2.ops(Op::BlockCopy).size(), 1u);
    EXPECT_EQ(picture2.ops(Op::BlockCopy)[0].source, &pic2);
    ASSERT_EQ(pic3Hidden.ops(Op::BlockCopy).size(), 1u);
    EXPECT_EQ(pic3Hidden.ops(Op::BlockCopy)[0].source, &pic3);
    EXPECT_EQ(page->PlotTarget, &picture2);
    EXPECT_EQ(page->TimeTarget, &pic3Hidden);
    EXPECT_NEAR(page->HistoryFrom, at(10, 5), 1e-9);

    // Live drawing meanwhile goes to the hidden page only.
    pic2.Clear();
    page->FormUpdatedTime = at(10, 12);
    page->PlotValue(at(10, 15), at(10, 15, 1), 10, 20, 0, 100, 0xFF, false);
    EXPECT_TRUE(segments(pic2).empty());
    EXPECT_EQ(segments(picture2, 0xFF).size(), 1u);

    clearAll();
    host.scrolls.clear();
    moveTo(*page, 10);
    EXPECT_TRUE(page->LiveView);
    EXPECT_EQ(host.resizes, 1);
    EXPECT_EQ(page->PlotTarget, &pic2);
    EXPECT_EQ(page->TimeTarget, &pic3);
    // The time column comes back from its hidden copy; the page is drawn again from the file,
    // from the live page's top to the newest reading.
    ASSERT_EQ(pic3.ops(Op::BlockCopy).size(), 1u);
    EXPECT_EQ(pic3.ops(Op::BlockCopy)[0].source, &pic3Hidden);
    EXPECT_TRUE(picture2.ops(Op::BlockCopy).empty());
    const auto seg = segments(pic2);
    ASSERT_EQ(seg.size(), 180u);
    EXPECT_NEAR(seg.front().y1, 0, 1e-3);
    EXPECT_NEAR(seg.back().y2, 180 * 15, 1e-3);
    ASSERT_FALSE(host.scrolls.empty());
    EXPECT_EQ(host.scrolls.back().Value, 10);
    EXPECT_TRUE(host.bySystem.back());
    EXPECT_FALSE(page->ScrollBySystem);
}

TEST_F(ScrollBackTest, AWindowAcrossMidnightShowsBothDays)
{
    makeFile(1);
    addRows(at(23, 58, 0, 5), at(0, 2, 30, 6), 1, [](int s) { return s < 120 ? 20 : 80; });
    gFileStartTime = at(23, 58, 0, 5);
    page->VScroll1 = {true, 0, 10, 0, 1, 4};
    page->VScroll1_Change();
    const auto seg = segments(pic2);
    ASSERT_EQ(seg.size(), 240u);
    EXPECT_NEAR(seg.front().x1, xOf(20), 1e-3);
    EXPECT_NEAR(seg.back().x2, xOf(80), 1e-3);
    EXPECT_NEAR(seg.back().y2, 3600, 1e-3);
}

TEST_F(ScrollBackTest, TheFirstRowOnlyStartsTheCurvesAndTheRowOnTheEndIsTheLast)
{
    makeFile(1);
    struct Case {
        const char *what;
        std::vector<double> rowSeconds; // after 10:01:00
        std::size_t drawn;
        double lastY;
    } cases[] = {
        {"a single row", {30}, 0, 0},
        {"rows past the end", {228, 234, 240, 240, 250}, 2, 3600},
        {"rows inside", {10, 20, 30}, 2, 450},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dbase::State().m_MainCon->execute(QStringLiteral("DELETE FROM \"logData\""));
        for (double s : c.rowSeconds)
            addRow(at(10, 1) + seconds(s), {s / 10});
        clearAll();
        page->Picture2_Update2(at(10, 1), at(10, 5));
        page->PlotOldData(at(10, 1), at(10, 5));
        const auto seg = segments(pic2);
        ASSERT_EQ(seg.size(), c.drawn);
        if (c.drawn) {
            EXPECT_NEAR(seg.back().y2, c.lastY, 1e-3);
        }
    }
}

TEST_F(ScrollBackTest, EveryOneOfSixtyFourCurvesIsReplotted)
{
    makeFile(64);
    addRows(at(10, 0), at(10, 4), 10, [](int s) { return s / 3.0; });
    page->PlotOldData(at(10, 0), at(10, 4));
    for (int p = 1; p <= 64; ++p)
        EXPECT_EQ(segments(pic2, 0x10000 + p).size(), 24u) << p;
}

TEST_F(ScrollBackTest, AReplotLeavesTheLiveValuesAndRunningStatisticsAlone)
{
    makeFile(1, {QStringLiteral("avg({p1})")});
    for (double v : {10.0, 20.0, 30.0, 40.0})
        addRow(at(10, 1) + seconds(v), {v});
    gValues[1] = 7;
    gValues[2] = 8;
    gFormulaParameters[1].StatCount = 3;
    gFormulaParameters[1].StatSum = 300;
    const ParameterDefinition before = gFormulaParameters[1];

    page->PlotOldData(at(10, 1), at(10, 5));
    EXPECT_EQ(gValues[1], 7);
    EXPECT_EQ(gValues[2], 8);
    EXPECT_EQ(gFormulaParameters[1], before);
    // The replot's own average runs on from the live one: (300 + 10) / 4, then (310 + 20) / 5 ...
    const auto avg = segments(pic2, 0x10002);
    ASSERT_EQ(avg.size(), 3u);
    EXPECT_NEAR(avg[0].x1, xOf(310.0 / 4), 1e-3);
    EXPECT_NEAR(avg[0].x2, xOf(330.0 / 5), 1e-3);
    EXPECT_NEAR(avg[2].x2, xOf(400.0 / 7), 1e-3);
}

// Rows that repeat their values: each formula gives, row after row, what evaluating it on that
// row gives, whether it keeps running statistics (in any case), is worked out from its list or
// goes as text.
TEST_F(ScrollBackTest, RepeatedRowsGiveEachFormulaItsValueRowAfterRow)
{
    const QStringList formulas{QStringLiteral("avg({p1})"), QStringLiteral("MAX({p1})+{p1}"), QStringLiteral("Min({p1})*2"),
                               QStringLiteral("{p1}*2-1"), QStringLiteral("sqr(abs({p1}))")};
    makeFile(1, formulas);
    const std::vector<double> stored{5, 5, 5, -3, -3, 5, 5, 8, 8};
    for (std::size_t r = 0; r < stored.size(); ++r)
        addRow(at(10, 1, 10 + int(r)), {stored[r]});
    vb::VbArray<float> values(gValues);
    vb::VbArray<ParameterDefinition> statistics(gFormulaParameters);
    std::vector<std::vector<double>> want(std::size_t(formulas.size()));
    for (double v : stored) {
        values[1] = float(v);
        for (int k = 1; k <= int(formulas.size()); ++k)
            want[std::size_t(k - 1)].push_back(float(Formula::FormulaValue(gFormulae[k], statistics[k], values)));
    }

    page->PlotOldData(at(10, 1), at(10, 5));
    for (int k = 1; k <= int(formulas.size()); ++k) {
        SCOPED_TRACE(formulas[k - 1].toStdString());
        const auto drawn = segments(pic2, 0x10000 + 1 + k);
        const std::vector<double> &w = want[std::size_t(k - 1)];
        ASSERT_EQ(drawn.size(), w.size() - 1);
        for (std::size_t r = 0; r + 1 < w.size(); ++r) {
            EXPECT_NEAR(drawn[r].x1, xOf(w[r]), 1e-3) << r;
            EXPECT_NEAR(drawn[r].x2, xOf(w[r + 1]), 1e-3) << r;
        }
    }
}

TEST_F(ScrollBackTest, CurvesInAnyOrderDrawEachRowsMeasuredValuesAndFormulas)
{
    makeFile(3, {QStringLiteral("{p1}+2*{p2}"), QStringLiteral("avg({p3})")});
    gDisplayParameters[1].Gain = 2;
    gDisplayParameters[1].Offset = 1;
    gDisplayParameters[3].Gain = 0.5;
    gDisplayParameters[3].Offset = -4;
    // A formula first, measured curves between and after the formulas, a column no curve shows.
    const std::vector<int> order{4, 2, 5, 1};
    gNumberOfCurves[1] = std::int16_t(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        gGraphParams(int(k) + 1, 1) = std::int16_t(order[k]);
    const std::vector<std::vector<double>> stored{{10, 5, 40}, {12, 7.5, 60}, {15, 6, 80}, {20, 4, 30}, {11, 0.5, 50}};
    for (std::size_t r = 0; r < stored.size(); ++r)
        addRow(at(10, 1, 10 + 2 * int(r)), stored[r]);

    // What each parameter's curve must show in each row, worked out here from the stored values.
    std::map<int, std::vector<double>> want;
    double sum = 0;
    for (std::size_t r = 0; r < stored.size(); ++r) {
        const double p1 = 2 * stored[r][0] + 1, p2 = stored[r][1], p3 = 0.5 * stored[r][2] - 4;
        sum += p3;
        want[1].push_back(p1);
        want[2].push_back(p2);
        want[4].push_back(p1 + 2 * p2);
        want[5].push_back(sum / double(r + 1));
    }
    page->PlotOldData(at(10, 1), at(10, 5));
    for (const auto &[p, values] : want) {
        SCOPED_TRACE(p);
        const auto seg = segments(pic2, 0x10000 + p);
        ASSERT_EQ(seg.size(), values.size() - 1);
        for (std::size_t r = 0; r + 1 < values.size(); ++r) {
            EXPECT_NEAR(seg[r].x1, xOf(values[r]), 1e-3) << r;
            EXPECT_NEAR(seg[r].x2, xOf(values[r + 1]), 1e-3) << r;
        }
    }
    EXPECT_TRUE(segments(pic2, 0x10003).empty());
}

TEST_F(ScrollBackTest, ARowWithoutAValueInAColumnIsAGapInItsCurveAndInTheFormulasOverIt)
{
    // The second row has no value for P3 (a NULL cell, as recording writes a reading without
    // one): no box; P3's curve and the formula over it break there, the others run on.
    struct Case {
        std::vector<int> curves;
        std::map<int, std::size_t> segmentsOf; // parameter → segments drawn
    } cases[] = {
        {{1, 2}, {{1, 3}, {2, 3}}},
        {{1, 4}, {{1, 3}, {4, 3}}},
        {{3, 5}, {{3, 1}, {5, 1}}},
        {{5, 1}, {{1, 3}, {5, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.curves.front() * 10 + c.curves.back());
        makeFile(3, {QStringLiteral("{p1}*2"), QStringLiteral("{p3}*2")});
        gNumberOfCurves[1] = std::int16_t(c.curves.size());
        for (std::size_t k = 0; k < c.curves.size(); ++k)
            gGraphParams(int(k) + 1, 1) = std::int16_t(c.curves[k]);
        for (int s : {10, 12, 14, 16})
            if (s == 12)
                con().execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"P1\", \"P2\") VALUES (?, ?, 12, 12)"),
                              {dbase::StoredDate(at(10, 1, s)), dbase::StoredTime(at(10, 1, s))});
            else
                addRow(at(10, 1, s), {double(s), double(s), double(s)});
        page->PlotOldData(at(10, 1), at(10, 5));
        EXPECT_TRUE(dialogs->shown().empty());
        for (const auto &[p, count] : c.segmentsOf)
            EXPECT_EQ(segments(pic2, 0x10000 + p).size(), count) << p;
        // The segment left is the one between the two rows after the gap.
        if (c.segmentsOf.count(3)) {
            const auto seg = segments(pic2, 0x10003);
            ASSERT_EQ(seg.size(), 1u);
            EXPECT_NEAR(seg[0].y1, 14 * 15, 1e-3);
            EXPECT_NEAR(seg[0].y2, 16 * 15, 1e-3);
        }
        dialogs->clear();
        clearAll();
        dbase::resetGlobals();
        QFile::remove(dataFilePath());
    }
}

TEST_F(ScrollBackTest, AResizeReplotsFromItsBoundOnToTheFirstRowAfterTheEnd)
{
    makeFile(1);
    addRows(at(10, 0), at(10, 6), 10, [](int) { return 50; });
    struct Case {
        const char *what;
        double readingTime;
        std::size_t drawn;
        double lastY;
    } cases[] = {
        {"ends between rows", at(10, 2, 25), 3, 450},
        {"ends on a row", at(10, 2, 20), 2, 300},
        {"ends before the first row", at(10, 1, 59), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        gGraphStartTime = at(10, 2);
        gReadingTime = c.readingTime;
        page->VScroll1 = {};
        page->RedrawPage();
        const auto seg = segments(pic2);
        ASSERT_EQ(seg.size(), c.drawn);
        if (c.drawn) {
            EXPECT_NEAR(seg.front().y1, 0, 1e-3);
            EXPECT_NEAR(seg.back().y2, c.lastY, 1e-3);
        }
    }
}

// Rows with equal times, a gap and the clock set back are replotted by a resize in the order of
// recording, from the page's start to the row after the newest reading, and the rows are found on
// the (Date, Time) index without a sort.
TEST_F(ScrollBackTest, AResizeReplotsEqualTimesAGapAndAClockSetBackInTheirOrder)
{
    makeFile(1);
    // The value of each row is its ID.
    const double times[] = {at(10, 1, 50), at(10, 2, 0),  at(10, 2, 10), at(10, 2, 10), at(10, 2, 20), // 1-5
                            at(10, 3, 30), at(10, 3, 40),                                              // 6, 7 after a gap
                            at(10, 2, 40), at(10, 2, 50),                                              // 8, 9 set back
                            at(10, 3, 50), at(10, 4, 30)};                                             // 10, 11
    int id = 0;
    for (double t : times)
        addRow(t, {double(++id)});
    // What was drawn, in order: "a-b" a line from row a to row b, "•b" a dot at row b (rows 15 s
    // apart or more are not joined).
    const auto drawn = [this] {
        QStringList out;
        const auto row = [](double x) { return QString::number(std::lround((x - kPlotLeft) / 40)); };
        for (const Op &op : pic2.ops())
            if (op.width == 2 && op.kind == Op::Line)
                out << row(op.x1) + '-' + row(op.x2);
            else if (op.width == 2 && op.kind == Op::Circle)
                out << QStringLiteral("•") + row(op.x1);
        return out;
    };
    const struct {
        const char *what;
        bool live;
        double from, reading;
        QStringList drawn;
    } cases[] = {
        {"live, up to the newest row", true, at(10, 2), at(10, 3, 50),
         {"2-3", "3-4", "4-5", "•6", "6-7", "7-8", "8-9", "•10"}},
        {"live, the row after the reading ends it", true, at(10, 2), at(10, 2, 45), {"2-3", "3-4", "4-5", "•6"}},
        {"scrolled back, rows set back before the start left out", false, at(10, 3, 10), at(10, 4, 30),
         {"6-7", "7-10", "•11"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        gReadingTime = c.reading;
        if (c.live) {
            gGraphStartTime = c.from;
            page->VScroll1 = {true, 0, 10, 10, 1, 4};
        } else {
            page->scrollfromresize = page->HistoryFrom = c.from;
            page->scrolltoresize = c.from + seconds(240);
            page->VScroll1 = {true, 0, 10, 0, 1, 4};
        }
        page->LiveView = c.live;
        QStringList plans;
        for (const QString &sql : statementsRun(*dbase::State().m_MainCon, [&] { page->RedrawPage(); }))
            if (sql.contains(QStringLiteral("logData")))
                plans += queryPlan(*dbase::State().m_MainCon, sql);
        EXPECT_EQ(drawn(), c.drawn);
        ASSERT_FALSE(plans.isEmpty());
        for (const QString &step : plans)
            EXPECT_TRUE(step.startsWith(QStringLiteral("SEARCH")) && !step.contains(QStringLiteral("TEMP B-TREE")))
                << step.toStdString();
        EXPECT_TRUE(plans.join(u'\n').contains(QStringLiteral("INDEX logDataDateTime")));
    }
}

// A replot joins rows less than 15 whole seconds apart by a line and shows a row 15 seconds or
// more after the one before as a dot, as the live drawing does.
TEST_F(ScrollBackTest, AReplotJoinsRowsUnderFifteenSecondsApart)
{
    makeFile(1);
    // The value of each row is its ID; the gaps are 14, 15, 16 and 13 seconds.
    const double times[] = {at(10, 2, 0), at(10, 2, 14), at(10, 2, 29), at(10, 2, 45), at(10, 2, 58)};
    int id = 0;
    for (double t : times)
        addRow(t, {double(++id)});
    gReadingTime = times[4];
    gGraphStartTime = at(10, 2);
    page->VScroll1 = {true, 0, 10, 10, 1, 4};
    page->RedrawPage();
    QStringList drawn;
    const auto row = [](double x) { return QString::number(std::lround((x - kPlotLeft) / 40)); };
    for (const Op &op : pic2.ops())
        if (op.width == 2 && op.kind == Op::Line)
            drawn << row(op.x1) + '-' + row(op.x2);
        else if (op.width == 2 && op.kind == Op::Circle)
            drawn << QStringLiteral("•") + row(op.x1);
    EXPECT_EQ(drawn, (QStringList{"1-2", "•3", "•4", "4-5"}));
}

TEST_F(ScrollBackTest, RowsWithoutAValueAreAGapWithoutABox)
{
    // A run of rows without a value (NULL cells): no line to or from any of them, and no box.
    makeFile(1);
    const double none = std::nan("");
    for (int s : {10, 12, 14, 16, 18, 20, 22})
        addRow(at(10, 1, s), {s >= 12 && s <= 16 ? none : double(s)});
    page->PlotOldData(at(10, 1), at(10, 5));
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(con().scalar(QStringLiteral("SELECT COUNT(*) FROM \"logData\" WHERE \"P1\" IS NULL")).toInt(), 3);
    const auto seg = segments(pic2);
    ASSERT_EQ(seg.size(), 2u);
    EXPECT_NEAR(seg[0].y1, 18 * 15, 1e-3);
    EXPECT_NEAR(seg[0].y2, 20 * 15, 1e-3);
    EXPECT_NEAR(seg[1].y2, 22 * 15, 1e-3);
    // Nothing else is inked for the rows without a value: no dot either.
    for (const Op &op : pic2.ops()) {
        if (op.width == 2) {
            EXPECT_GE(op.kind == Op::Line ? std::min(op.y1, op.y2) : op.y1, 18 * 15 - 1e-3) << int(op.kind);
        }
    }
}

TEST_F(ScrollBackTest, StoredNullValuesAreAGapToo)
{
    // -999.25 stored (another program's NULL value) is drawn as the NULL cell is: a gap.
    makeFile(1);
    for (int s : {10, 12, 14, 16, 18, 20, 22})
        addRow(at(10, 1, s), {s >= 12 && s <= 16 ? -999.25 : double(s)});
    page->PlotOldData(at(10, 1), at(10, 5));
    EXPECT_TRUE(dialogs->shown().empty());
    const auto seg = segments(pic2);
    ASSERT_EQ(seg.size(), 2u);
    EXPECT_NEAR(seg[0].y1, 18 * 15, 1e-3);
    EXPECT_NEAR(seg[0].y2, 20 * 15, 1e-3);
    EXPECT_NEAR(seg[1].y2, 22 * 15, 1e-3);
}

TEST_F(ScrollBackTest, WithoutAConnectionTheReplotReportsItself)
{
    makeFile(1);
    dbase::State().m_MainCon.reset();
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page->PlotOldData(at(10, 1), at(10, 5));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Depth - PlotOldData"));
}

// A resize draws a history page shown again as a history page, its grid below its own time labels
// (the first horizontal line 35 twips down), and reports nothing: with its file gone it draws the
// frame without a box, and a later replot reports again.
TEST_F(ScrollBackTest, AResizeDrawsAHistoryPageAgainAsOneWithoutABox)
{
    makeFile(1);
    addRows(at(10, 0, 20), at(10, 15), 1, [](int s) { return s % 100; });
    barAtEnd(*page);
    moveTo(*page, 3);
    ASSERT_FALSE(page->LiveView);
    for (const bool file : {true, false}) {
        SCOPED_TRACE(file ? "its file open" : "its file gone");
        if (!file)
            dbase::State().m_MainCon.reset();
        clearAll();
        page->RedrawPage();
        EXPECT_TRUE(dialogs->shown().empty());
        bool top = false;
        for (const auto &op : pic2.ops(Op::Line))
            top = top || (op.y1 == 35 && op.y2 == 35 && op.x1 == kPlotLeft);
        EXPECT_TRUE(top) << "no grid line 35 twips down";
        EXPECT_EQ(segments(pic2).empty(), !file);
    }
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page->PlotOldData(at(10, 1), at(10, 5));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

} // namespace
} // namespace testing_kora
