// Curves on the print page: mapping, clipping, wrapping, gaps, and the walk over the data file.

#include "printfixture.h"

#include "acquisition/readingstate.h"
#include "settings/readingtimes.h"

#include <algorithm>

using namespace testing_kora;
using PrintGraph::PrintGraphPage;

namespace {
constexpr double kSecond = 1.0 / 86400;

class PrintCurvesTest : public PrintPageTest {
protected:
    // A plot from 40 to 277 over one hour from 10:00.
    void hourPage()
    {
        page.mPlotTop = 40;
        page.PrintStartTime = at(10, 0);
        page.PrintEndTime = at(11, 0);
    }
    static double yAt(double t) { return 40 + (277.0 - 40) * (t - at(10, 0)) * 24; }
};
} // namespace

TEST_F(PrintCurvesTest, ValuesMapAcrossTheValueArea)
{
    hourPage();
    const double t = at(10, 30);
    for (auto [v, x] : {std::pair{0.0, 40.0}, {50.0, 115.0}, {100.0, 190.0}, {25.0, 77.5}}) {
        preview.Clear();
        page.PlotLine(preview, 0xFF, 0, 100, float(v), float(v), t, t, false);
        const auto lines = preview.ops(Op::Line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_DOUBLE_EQ(lines[0].x1, x);
        EXPECT_DOUBLE_EQ(lines[0].x2, x);
        EXPECT_NEAR(lines[0].y1, yAt(t), 1e-6);
        EXPECT_EQ(lines[0].width, 3);
        EXPECT_EQ(lines[0].color, 0xFF);
    }
}

TEST(PrintClipLine, CutsAtTheEdgesAndRunsAlongThemBeyond)
{
    struct Case {
        double x1, y1, x2, y2;
        double cx1, cy1, cx2, cy2;
    } cases[] = {
        {50, 0, 60, 10, 50, 0, 60, 10},   // inside
        {10, 0, 30, 10, 40, 0, 40, 10},   // wholly left: along the left edge
        {200, 0, 250, 10, 190, 0, 190, 10}, // wholly right
        {160, 0, 220, 10, 160, 0, 190, 5},  // 80 to 120 of 0..100: ends at the edge halfway
        {20, 0, 60, 10, 40, 5, 60, 10},     // in from the left
        {60, 0, 20, 10, 60, 0, 40, 5},      // out to the left
        {20, 0, 210, 19, 40, 2, 190, 17},   // across both edges
    };
    for (const Case &c : cases) {
        double x0 = 40, xmax = 190, x1 = c.x1, x2 = c.x2, y1 = c.y1, y2 = c.y2;
        PrintGraphPage::ClipLine(x0, x1, x2, y1, y2, xmax);
        EXPECT_NEAR(x1, c.cx1, 1e-9) << c.x1 << "→" << c.x2;
        EXPECT_NEAR(y1, c.cy1, 1e-9) << c.x1 << "→" << c.x2;
        EXPECT_NEAR(x2, c.cx2, 1e-9) << c.x1 << "→" << c.x2;
        EXPECT_NEAR(y2, c.cy2, 1e-9) << c.x1 << "→" << c.x2;
        EXPECT_EQ(x0, 40);
        EXPECT_EQ(xmax, 190);
    }
}

TEST_F(PrintCurvesTest, AWrappingCurveContinuesFromTheOtherEdge)
{
    hourPage();
    const double t0 = at(10, 30), t1 = t0 + 60 * kSecond;
    page.PlotLine(preview, 7, 0, 100, 105, 95, t1, t0, true);
    const auto lines = preview.ops(Op::Line);
    ASSERT_EQ(lines.size(), 2u);
    const double mid = (yAt(t0) + yAt(t1)) / 2;
    // From 95 to the right edge at the middle time, 3 wide; from the left edge to 5, 4 wide.
    EXPECT_DOUBLE_EQ(lines[0].x1, 182.5);
    EXPECT_NEAR(lines[0].y1, yAt(t0), 1e-6);
    EXPECT_DOUBLE_EQ(lines[0].x2, 190);
    EXPECT_NEAR(lines[0].y2, mid, 1e-6);
    EXPECT_EQ(lines[0].width, 3);
    EXPECT_DOUBLE_EQ(lines[1].x1, 40);
    EXPECT_NEAR(lines[1].y1, mid, 1e-6);
    EXPECT_NEAR(lines[1].x2, 47.5, 1e-9);
    EXPECT_NEAR(lines[1].y2, yAt(t1), 1e-6);
    EXPECT_EQ(lines[1].width, 4);

    // Without wrapping the step ends at the edge.
    preview.Clear();
    page.PlotLine(preview, 7, 0, 100, 105, 95, t1, t0, false);
    EXPECT_EQ(preview.ops(Op::Line).size(), 1u);
}

TEST_F(PrintCurvesTest, AValueFarOffTheScaleDrawsOnlyTheCopiesThatReachIt)
{
    hourPage();
    const double t0 = at(10, 30), t1 = t0 + 60 * kSecond;
    // Both ends a hundred thousand ranges up: the one copy that lies in the scale is drawn, the
    // segment itself (beyond the right edge) is not.
    page.PlotLine(preview, 7, 0, 100, 1e7f + 30, 1e7f + 20, t1, t0, true);
    auto lines = preview.ops(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].x1, 40 + 1.5 * 20, 1e-6);
    EXPECT_NEAR(lines[0].x2, 40 + 1.5 * 30, 1e-6);
    EXPECT_EQ(lines[0].width, 4);

    // A jump across a billion ranges draws a bounded number of copies.
    preview.Clear();
    page.PlotLine(preview, 7, 0, 100, 1e11f, 0, t1, t0, true);
    lines = preview.ops(Op::Line);
    EXPECT_GT(lines.size(), 2u);
    EXPECT_LE(lines.size(), 201u);
}

TEST_F(PrintCurvesTest, AScaleWithoutWidthRunsDownTheLeftEdge)
{
    hourPage();
    const double t0 = at(10, 30), t1 = t0 + 60 * kSecond;
    for (auto [lo, hi] : {std::pair{50.0f, 50.0f}, {80.0f, 20.0f}}) {
        preview.Clear();
        page.PlotLine(preview, 7, lo, hi, 500, 10, t1, t0, true);
        const auto lines = preview.ops(Op::Line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].x1, 40);
        EXPECT_EQ(lines[0].x2, 40);
        EXPECT_NEAR(lines[0].y2, yAt(t1), 1e-6);
    }
}

TEST_F(PrintCurvesTest, RowsAHundredSecondsApartAreNotJoined)
{
    hourPage();
    const double t0 = at(10, 30);
    for (auto [gap, drawn] : {std::pair{99, true}, {100, false}, {0, true}}) {
        preview.Clear();
        page.PlotLine(preview, 7, 0, 100, 20, 10, t0 + gap * kSecond, t0, false);
        EXPECT_EQ(preview.ops(Op::Line).size(), drawn ? 1u : 0u) << gap;
    }
}

TEST_F(PrintCurvesTest, PaperTakesThePageScaleAndAFortiethOfAnInch)
{
    hourPage();
    page.mDestination = PrintGraph::kPrinter;
    page.PlotLine(paper, 7, 0, 100, 50, 50, at(10, 30), at(10, 30), true);
    const auto lines = paper.ops(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].width, 15); // 600 dots an inch
    EXPECT_DOUBLE_EQ(lines[0].x1, 115);
    EXPECT_DOUBLE_EQ(lines[0].y1, 40 + (257.0 - 40) / 2);
    EXPECT_FLOAT_EQ(page.mPlotTop, 40);
}

TEST_F(PrintCurvesTest, TheWalkStartsAtTheRangeAndSkipsRowsThatGoBack)
{
    makeFile(1);
    addRow(at(9, 59, 30), {99});  // before the start, same minute as nothing on the page
    addRow(at(10, 0, 0), {10});
    addRow(at(10, 1, 0), {20});
    addRow(at(10, 0, 30), {90});  // the clock set back: left out
    addRow(at(10, 2, 0), {30});
    addRow(at(11, 0, 0), {70});   // at the end: not drawn, ends the walk
    addRow(at(10, 3, 0), {40});   // after the end row: never reached
    page.FilesAndTime();
    page.PrintStartTime = at(10, 0);
    page.PrintEndTime = at(11, 0);
    page.mPlotTop = 40;
    page.DrawCurves(preview);
    const auto lines = segments(preview, 0x10001);
    ASSERT_EQ(lines.size(), 3u);
    // The first row is a step of no length.
    EXPECT_DOUBLE_EQ(lines[0].x1, 55);
    EXPECT_DOUBLE_EQ(lines[0].x2, 55);
    EXPECT_DOUBLE_EQ(lines[0].y1, lines[0].y2);
    EXPECT_DOUBLE_EQ(lines[1].x1, 55);
    EXPECT_DOUBLE_EQ(lines[1].x2, 70);
    EXPECT_DOUBLE_EQ(lines[2].x1, 70);
    EXPECT_DOUBLE_EQ(lines[2].x2, 85);
    EXPECT_NEAR(lines[2].y2, yAt(at(10, 2)), 1e-6);
    EXPECT_TRUE(dialogs->shown().empty());

    // Nothing at or after the start: nothing drawn.
    preview.Clear();
    page.PrintStartTime = at(12, 0);
    page.PrintEndTime = at(13, 0);
    page.DrawCurves(preview);
    EXPECT_TRUE(preview.ops(Op::Line).empty());
}

// Rows with equal times, a gap and the clock set back: each page draws the rows it drew when the
// walk read every row from the page's start, in the order of recording.
TEST_F(PrintCurvesTest, AWalkOverEqualTimesAGapAndAClockSetBackDrawsWhatItDrew)
{
    makeFile(1);
    // The value of each row is its ID.
    const double times[] = {at(10, 0, 0), at(10, 0, 30), at(10, 1), at(10, 1), at(10, 1, 30), // 1-5, 3 and 4 equal
                            at(10, 5),    at(10, 5, 30),                                     // 6, 7 after a gap
                            at(10, 3),    at(10, 3, 30),                                     // 8, 9 set back
                            at(10, 6),    at(10, 6),     at(10, 7)};                         // 10, 11 equal; 12
    int id = 0;
    for (double t : times)
        addRow(t, {double(++id)});
    page.FilesAndTime();
    page.mPlotTop = 40;
    // The steps drawn as "from-to" rows (x = 40 + 1.5 × value).
    const auto drawn = [this] {
        QStringList out;
        const auto row = [](double x) { return QString::number(std::lround((x - 40) / 1.5)); };
        for (const Op &op : segments(preview, 0x10001))
            out << row(op.x1) + '-' + row(op.x2);
        return out;
    };
    const struct {
        double from, to;
        QStringList drawn;
    } cases[] = {
        // Equal times and rows set back are left out; rows 100 s apart or more are not joined.
        {at(10, 0), at(10, 8), {"1-1", "1-2", "2-3", "3-5", "6-7", "7-10", "10-12"}},
        {at(10, 1), at(10, 4), {"3-3", "3-5"}},             // the first row at or past the end ends it
        {at(10, 5), at(10, 6, 30), {"6-6", "6-7", "7-10"}}, // the rows set back before the start left out
        {at(10, 0, 40), at(10, 2), {"3-3", "3-5"}},         // a start inside a minute
        {at(9, 0), at(9, 30), {}},                          // the first row lies past the end
        {at(10, 8), at(10, 9), {}},                         // after the last row
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((vb::TimeText(c.from) + " to " + vb::TimeText(c.to)).toStdString());
        preview.Clear();
        page.PrintStartTime = c.from;
        page.PrintEndTime = c.to;
        page.DrawCurves(preview);
        EXPECT_EQ(drawn(), c.drawn);
    }
    EXPECT_TRUE(dialogs->shown().empty());
}

// A page whose first recorded row follows rows of a later time (the clock set back across a gap)
// starts on its own first row; reading every row from its start, the walk stopped on the row
// after the gap and drew nothing.
TEST_F(PrintCurvesTest, APageOfRowsSetBackBeyondAGapDrawsThem)
{
    makeFile(1);
    int id = 0;
    for (double t : {at(10, 0), at(10, 5), at(10, 3), at(10, 3, 30), at(10, 6)})
        addRow(t, {double(++id)});
    page.FilesAndTime();
    page.mPlotTop = 40;
    page.PrintStartTime = at(10, 3);
    page.PrintEndTime = at(10, 4);
    page.DrawCurves(preview);
    const auto lines = segments(preview, 0x10001);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].x1, 40 + 1.5 * 3);
    EXPECT_DOUBLE_EQ(lines[1].x2, 40 + 1.5 * 4);
}

TEST_F(PrintCurvesTest, DeviceColumnsAreReadAndFormulasWorkedOutOnThePagesOwnRow)
{
    makeFile(8, {QStringLiteral("{p1}+{p8}"), QStringLiteral("{p9}*2")});
    addRow(at(10, 0), {1, 2, 3, 4, 5, 6, 7, 8});
    addRow(at(10, 1), {1, 2, 3, 4, 5, 6, 7, 8});
    hourPage();
    page.FilesAndTime();
    hourPage();
    page.DrawCurves(preview);
    for (int p = 1; p <= 10; ++p) {
        const double v = p <= 8 ? p : (p == 9 ? 9 : 18);
        const auto lines = segments(preview, 0x10000 + p);
        ASSERT_EQ(lines.size(), 2u) << p;
        for (const Op &l : lines) {
            EXPECT_NEAR(l.x1, 40 + 1.5 * v, 1e-4) << p;
            EXPECT_NEAR(l.x2, 40 + 1.5 * v, 1e-4) << p;
        }
    }
    EXPECT_FLOAT_EQ(page.Values()[10], 18);
}

// The walk reads only the columns it draws and those its formulas name; a text cell counts by
// its leading number.
TEST_F(PrintCurvesTest, AFormulaCurveAloneReadsTheColumnsItNames)
{
    makeFile(4, {QStringLiteral("{p2}*{p4}")});
    addRow(at(10, 0), {1, 5, 3, 7});
    addRow(at(10, 1), {2, 6, 4, 8});
    const QString fourth = con().columnNames(QStringLiteral("logData")).at(6); // after ID, Date, Time
    con().execute(QStringLiteral("UPDATE \"logData\" SET ") + db::quoteIdentifier(fourth) +
                  QStringLiteral(" = '9.5 m' WHERE \"ID\" = 2"));
    gNumberOfCurves[1] = 1;
    gGraphParams(1, 1) = 5;
    page.FilesAndTime();
    hourPage();
    page.DrawCurves(preview);
    const auto lines = segments(preview, 0x10005);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].x1, 40 + 1.5 * 35, 1e-4);
    EXPECT_NEAR(lines[1].x1, 40 + 1.5 * 35, 1e-4);
    EXPECT_NEAR(lines[1].x2, 40 + 1.5 * 57, 1e-4);
    for (int p = 1; p <= 4; ++p)
        EXPECT_TRUE(segments(preview, 0x10000 + p).empty()) << p;
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(PrintCurvesTest, AFormulaNamingNoParameterKeepsItsValue)
{
    makeFile(1, {QStringLiteral("{nosuch}+1")});
    addRow(at(10, 0), {10});
    addRow(at(10, 1), {60});
    gValues[2] = 25;
    page.FilesAndTime();
    hourPage();
    page.DrawCurves(preview);
    const auto lines = segments(preview, 0x10002);
    ASSERT_EQ(lines.size(), 2u);
    for (const Op &l : lines) {
        EXPECT_DOUBLE_EQ(l.x1, 77.5);
        EXPECT_DOUBLE_EQ(l.x2, 77.5);
    }
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(PrintCurvesTest, APrintLeavesTheLiveStateAlone)
{
    makeFile(2, {QStringLiteral("avg({p1})")});
    addRows(at(10, 0), at(10, 0, 90), 10, [](int s) { return s; });
    gValues[1] = 1.5f;
    gValues[3] = 2.5f;
    gPreviousValues[1] = 3.5f;
    gPreviousValues[3] = 4.5f;
    gFileStartTime = 11;
    gReadingTime = 12;
    gFormulaParameters[1].StatCount = 4;
    gFormulaParameters[1].StatSum = 8;
    const auto valuesBefore = gValues;
    const auto previousBefore = gPreviousValues;
    const ParameterDefinition statsBefore = gFormulaParameters[1];
    page.FilesAndTime();
    hourPage();
    page.DrawCurves(preview);
    page.mDestination = PrintGraph::kPrinter;
    page.DrawCurves(paper);
    EXPECT_FALSE(segments(preview, 0x10003).empty());
    EXPECT_TRUE(gValues == valuesBefore);
    EXPECT_TRUE(gPreviousValues == previousBefore);
    EXPECT_TRUE(gFormulaParameters[1] == statsBefore);
    EXPECT_DOUBLE_EQ(gFileStartTime, 11);
    EXPECT_DOUBLE_EQ(gReadingTime, 12);
    // The average is of the printed rows alone, the same on both surfaces.
    EXPECT_FLOAT_EQ(page.Values()[3], 45);
}

TEST_F(PrintCurvesTest, AnErrorInAFormulaIsReportedAndCancelLeavesTheWalk)
{
    makeFile(1, {QStringLiteral("{p1}/0")});
    addRow(at(10, 0), {10});
    addRow(at(10, 1), {20});
    page.FilesAndTime();
    hourPage();
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page.DrawCurves(preview);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph Print Preview - DrawCurves"));
    // The device curve's first step was drawn before the formula failed; nothing after.
    EXPECT_EQ(segments(preview, 0x10001).size(), 1u);
}

TEST_F(PrintCurvesTest, AnEmptyValueKeepsTheValueBefore)
{
    makeFile(1);
    addRow(at(10, 0), {40});
    con().execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\") VALUES (?, ?)"),
                  {dbase::StoredDate(at(10, 1)), dbase::StoredTime(at(10, 1))});
    page.FilesAndTime();
    hourPage();
    page.DrawCurves(preview);
    const auto lines = segments(preview, 0x10001);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[1].x2, 100);
    EXPECT_TRUE(dialogs->shown().empty());
}

// A row whose date cannot be read raises "Type mismatch" once; Retry goes on with the row after
// it, in the search for the page's first row and in the middle of the page; Cancel ends the walk.
TEST_F(PrintCurvesTest, RetryOnARowWithABadDateGoesOnWithTheNextRow)
{
    makeFile(1);
    const auto badRow = [this](double t) {
        con().execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\") VALUES ('2024-13-05', ?)"),
                      {dbase::StoredTime(t)});
    };
    addRow(at(10, 0), {0});
    badRow(at(10, 0, 15));
    addRows(at(10, 0, 30), at(10, 4), 30, [](int s) { return s / 6.0; });
    badRow(at(10, 4, 15));
    addRows(at(10, 4, 30), at(10, 8), 30, [](int s) { return s / 6.0; });
    page.FilesAndTime();
    page.mPlotTop = 40;
    page.PrintEndTime = at(10, 30);
    // The row times at both ends of each segment drawn.
    const auto drawn = [this] {
        QStringList out;
        const double span = page.PrintEndTime - page.PrintStartTime;
        const auto time = [&](double y) {
            return vb::FormatDate(page.PrintStartTime + span * (y - 40) / (277 - 40) + 0.1 * kSecond,
                                  QStringLiteral("hh:mm:ss"));
        };
        for (const Op &op : segments(preview, 0x10001))
            out << time(op.y1) + '-' + time(op.y2);
        return out;
    };
    const int retry = Dialogs::vbRetry, cancel = Dialogs::vbCancel;
    const struct {
        const char *name;
        double from;
        std::vector<int> answers; // one box for each bad row the walk reaches
        QString first, last;       // the first and the last segment, none when empty
    } cases[] = {
        {"in the search for the first row", at(10, 0, 30), {retry, retry}, "10:00:30-10:00:30", "10:07:30-10:08:00"},
        {"cancelled in the search", at(10, 0, 30), {cancel}, {}, {}},
        {"in the middle of the page", at(10, 1), {retry}, "10:01:00-10:01:00", "10:07:30-10:08:00"},
        {"cancelled in the middle", at(10, 1), {cancel}, "10:01:00-10:01:00", "10:03:30-10:04:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        preview.Clear();
        dialogs->clear();
        for (int a : c.answers)
            dialogs->answerMsgBox(a);
        page.PrintStartTime = c.from;
        page.DrawCurves(preview);
        ASSERT_EQ(dialogs->shown().size(), c.answers.size());
        for (const ShownDialog &d : dialogs->shown()) {
            EXPECT_EQ(d.title, QStringLiteral("Graph Print Preview - DrawCurves"));
            EXPECT_EQ(d.prompt, QStringLiteral("Type mismatch"));
        }
        const QStringList lines = drawn();
        if (c.first.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u' ').toStdString();
            continue;
        }
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), c.first);
        EXPECT_EQ(lines.last(), c.last);
        // Past a bad row the curve joins the rows on either side of it.
        EXPECT_EQ(lines.contains(QStringLiteral("10:04:00-10:04:30")), c.answers.back() == retry);
    }
}

// A read of the rows that fails (here a computed column that cannot be worked out on one row, as
// a damaged page would fail) ends the walk after one box even on Retry: the query would start
// again from its first row and come back to the same row for ever. The page shows the computed
// column, so the walk reads it.
TEST_F(PrintCurvesTest, RetryAfterAFailedReadEndsTheWalk)
{
    makeFile(1);
    con().exec(QStringLiteral("ALTER TABLE \"logData\" ADD COLUMN \"raw\" TEXT DEFAULT '1'"));
    addRows(at(10, 0), at(10, 4), 30, [](int s) { return s / 6.0; });
    con().execute(QStringLiteral("UPDATE \"logData\" SET \"raw\" = '{' WHERE \"Time\" = ?"), {dbase::StoredTime(at(10, 2))});
    con().exec(QStringLiteral("ALTER TABLE \"logData\" ADD COLUMN \"parsed\" GENERATED ALWAYS AS (json_extract(\"raw\", '$')) VIRTUAL"));
    gNumberOfParameters = 3; // P1, raw and parsed
    gNumberOfCurves[1] = 2;
    gGraphParams(2, 1) = 3;
    page.FilesAndTime();
    hourPage();
    dialogs->answerMsgBox(Dialogs::vbRetry); // a second box fails the test
    page.DrawCurves(preview);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph Print Preview - DrawCurves"));
    const auto lines = segments(preview, 0x10001);
    ASSERT_EQ(lines.size(), 4u); // 10:00 to 10:01:30
    EXPECT_NEAR(lines.back().y2, yAt(at(10, 1, 30)), 1e-6);
}

// A walk stopped part-way through a long page (Cancel on a formula's error) leaves the rest of its
// rows unread; the next walk reads the page again from its start and draws it whole, and the page
// closes while a stopped walk's rows still wait.
TEST_F(PrintCurvesTest, AWalkStoppedPartWayLeavesTheNextOneWhole)
{
    makeFile(1, {QStringLiteral("{p1}/0")});
    addRows(at(10, 0), at(18, 0), 1, [](int s) { return double(s % 100); });
    page.FilesAndTime();
    page.mPlotTop = 40;
    page.PrintStartTime = at(10, 0);
    page.PrintEndTime = at(18, 0);
    const auto lastY = [this](std::int32_t color) {
        double y = 0;
        for (const Op &op : segments(preview, color))
            y = std::max({y, op.y1, op.y2});
        return y;
    };
    const double lastRow = 40 + (277.0 - 40) * (8 * 3600 - 1) / (8 * 3600); // 17:59:59
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        preview.Clear();
        dialogs->clear();
        gFormulae[1] = QStringLiteral("{p1}/0");
        dialogs->answerMsgBox(Dialogs::vbCancel);
        page.DrawCurves(preview);
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_LT(lastY(0x10001), 41);

        preview.Clear();
        gFormulae[1] = QStringLiteral("{p1}*2");
        page.DrawCurves(preview);
        EXPECT_EQ(dialogs->shown().size(), 1u);
        EXPECT_NEAR(lastY(0x10001), lastRow, 1e-6);
        EXPECT_NEAR(lastY(0x10002), lastRow, 1e-6);
    }
    gFormulae[1] = QStringLiteral("{p1}/0");
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page.DrawCurves(preview);
    page.CloseSource();
    EXPECT_FALSE(page.mRecordsetOpen);
}
