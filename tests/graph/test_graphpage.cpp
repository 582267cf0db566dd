// The graph page on recording canvases: positions in twips, as the window shows them.

#include "datafile/dbase.h"
#include "graph/curvecolors.h"
#include "graph/globals.h"
#include "graph/graphpage.h"
#include "platform/database.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace testing_kora {
namespace {

using Op = RecordingCanvas::Op;
using Graph::GraphPage;

// Grid lines are told apart by colour: black at the edges and middle of a section, this grey at
// the lines between and at the verticals.
constexpr std::int32_t kGrey = 0xC0C0C0;
// Passed straight to PlotValue in the drawing tests. The entries made by setCurves take this plus
// their number, so a line in kCurveColour + 1 must have got its colour from entry 1.
constexpr std::int32_t kCurveColour = 0x0000FF;
// In twips, the x of the plot's left edge; the time column fills the space to its left.
constexpr double kPlotLeft = 966;
// Also the x of the right edge, since the picture is measured from 0 and not from kPlotLeft.
constexpr double kPlotWidth = 4966; // 4000 twips of plot area: 40 twips per unit of 0..100

// A time on 5 March 2024 as a day count whose fraction is the time of day. Seconds above 59 carry
// over into minutes, which a later test relies on: at(10, 0, 240) is 10:04:00.
double at(int h, int m, int s = 0) { return vb::DateSerial(2024, 3, 5) + vb::TimeSerial(h, m, s); }
// Times are counted in days, so a second is 1/86400 of one.
double seconds(double n) { return n / 86400.0; }
// Holds only for the range 0..100: 25 lies at 966 + 25 * 40 = 1966. Values outside it give places
// off the plot, such as 101 at 5006, beyond the right edge at 4966.
double xOf(double v) { return kPlotLeft + v * 40; }

// Stands in for the window and keeps what the page reports. Labels and values are keyed by curve,
// so a later call for the same curve replaces the earlier one, while scroll states and pointer
// resets are kept in the order they came.
class FakeHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Graph 1"); }
    // Stores how many boxes were up at that moment, which turns the order of two unrelated calls
    // into a number: a 0 proves that the pointer was reset before the first box.
    void DefaultPointer() override { boxesBeforePointer.push_back(dialogs ? dialogs->shown().size() : 0); }
    void SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                        std::int32_t color) override
    {
        labels[curve] = {name, value, units, color};
    }
    void SetValueLabel(int curve, const QString &text) override { values[curve] = text; }
    void ApplyScroll(const Graph::ScrollBarState &state) override
    {
        scrolls.push_back(state);
        // The page's flag has to be read during the call, because it is down again by the time
        // UpdateScroll returns and a test could no longer see it.
        bySystem.push_back(page && page->ScrollBySystem);
    }
    void TimeColumnChanged() override { ++timeColumnChanges; }

    struct Labels {
        QString name, value, units;
        std::int32_t color = 0;
    };
    // Borrowed from the fixture. While it is null, a pointer reset is recorded as 0 boxes.
    ScriptedDialogs *dialogs = nullptr;
    // Not owned; makePage points it at the newest page.
    GraphPage *page = nullptr;
    std::vector<std::size_t> boxesBeforePointer; // boxes already shown at each pointer reset
    std::map<int, Labels> labels;
    std::map<int, QString> values;
    std::vector<Graph::ScrollBarState> scrolls;
    // Runs parallel to scrolls: entry n is the state of ScrollBySystem while scrolls[n] was being
    // applied.
    std::vector<bool> bySystem;
    int timeColumnChanges = 0;
};

// Builds a page for window 1 on recording pictures, with settings that make the sums easy: a
// sample each second, one pixel of 15 twips per sample and sections of 120 samples. A section is
// then two minutes and 1800 twips high, and the 3600-twip page holds two of them, such as 10:00 to
// 10:04.
class GraphPageTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gPixelDivide = QStringLiteral("15");
        gPixelsLength = QStringLiteral("120");
        gMaximumTime = QStringLiteral("3600");
        // The same interval in two units, days and seconds; the two must be changed together, or
        // the times on the page no longer match the sample count.
        gSampleDays = seconds(1);
        gSampleSeconds = 1;
        gLiveMode = true;
        // The curves must stand in the tables before InitialHeader, which draws a row for each of
        // them.
        setCurves({1});
        host.dialogs = dialogs.get();
        page = makePage();
        // The header is laid out once, so that each test starts from a page set up for one curve.
        // The recordings are then dropped, so that a test counts just the drawing it causes
        // itself.
        page->InitialHeader();
        clearAll();
    }
    void TearDown() override
    {
        dbase::resetGlobals(); // a data file closed before its folder goes
        KoraTest::TearDown();
    }

    // The page gets plain pointers to the fixture's pictures and a reference to its host. In `page
    // = makePage()` the new page is complete and host.page already points at it before the old one
    // is destroyed.
    std::unique_ptr<GraphPage> makePage()
    {
        auto p = std::make_unique<GraphPage>(
            Graph::PagePictures{&pic1, &pic2, &pic3, &pic4, &picture2, &pic3Hidden}, host);
        p->formIndex = 1;
        p->LiveView = true;
        host.page = p.get();
        return p;
    }

    // Slot 1 shows these display entries; entry p is named "P<p>", 0..100, format "#0.00".
    static void setCurves(const std::vector<int> &entries)
    {
        // Index 1 is the window's slot, the same number as the page's formIndex; the tables are
        // counted from 1.
        gNumberOfCurves[1] = std::int16_t(entries.size());
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const int p = entries[n];
            // The first index is the curve's place in the window, the second the slot. The value
            // is the entry in gDisplayParameters, so {3, 2} shows entry 3 as the first curve.
            gGraphParams(int(n) + 1, 1) = std::int16_t(p);
            ParameterDefinition &r = gDisplayParameters[p];
            r.name = QStringLiteral("P%1").arg(p);
            r.units = QStringLiteral("m");
            r.min = 0;
            r.max = 100;
            // A colour of its own for each entry, so that a test can tell which curve a line
            // belongs to.
            r.color = kCurveColour + p;
            r.format = QStringLiteral("#0.00");
            r.FormIndex = 1;
            r.GraphVisible = true;
            // The count is only ever raised here. A test that needs a smaller one, to make an
            // entry count as a formula, has to set it after this call.
            gNumberOfParameters = std::max<std::int16_t>(gNumberOfParameters, std::int16_t(p));
        }
    }

    // Empties the recordings alone. The page's top time, its grid flag and the host's records
    // stay, so a test with several cases resets those itself.
    void clearAll()
    {
        for (RecordingCanvas *c : {&pic1, &pic2, &pic3, &pic4, &picture2, &pic3Hidden})
            c->Clear();
    }

    // A section as the reading processor asks for it, which then takes the window's top time.
    void section(double from, double to)
    {
        // A section that does not fit moves FormUpdatedTime on. The start time must follow it,
        // because the next section is placed from there: after 10:04 to 10:06 the top is 10:02,
        // and a start left at 10:00 would ask for another scroll.
        page->Picture2_Update(from, to);
        gGraphStartTime = page->FormUpdatedTime;
    }

    // The pen width tells the kinds of line apart: 1 for the grid, 2 for the curve itself, 3 for
    // its wrapped copies.
    static std::vector<Op> lines(const RecordingCanvas &c, int width)
    {
        std::vector<Op> out;
        for (const Op &op : c.ops(Op::Line))
            if (op.width == width)
                out.push_back(op);
        return out;
    }
    // The start is compared exactly, which leaves out the tick beginning 100 twips further left
    // and the header's line beginning at 0.
    static std::vector<Op> horizontals(const RecordingCanvas &c, double fromX)
    {
        std::vector<Op> out;
        for (const Op &op : c.ops(Op::Line))
            if (op.y1 == op.y2 && op.x1 == fromX)
                out.push_back(op);
        return out;
    }
    // The texts printed, each with its vertical middle.
    static std::vector<std::pair<QString, double>> printed(const RecordingCanvas &c)
    {
        // Labels are placed by their middle, so comparing middles keeps the expected places free
        // of the font's height.
        std::vector<std::pair<QString, double>> out;
        for (const Op &op : c.ops(Op::Print))
            out.emplace_back(op.text, op.y1 + op.textHeight / 2);
        return out;
    }
    // The order of printing counts as well as the text and place. A wrong count returns from this
    // helper before an index could run past the shorter list, but the calling test itself goes on.
    static void expectPrinted(const RecordingCanvas &c, const std::vector<std::pair<QString, double>> &want)
    {
        const auto got = printed(c);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first);
            EXPECT_NEAR(got[i].second, want[i].second, 0.01) << got[i].first.toStdString();
        }
    }

    RecordingCanvas pic1{9000, 2000};
    RecordingCanvas pic2{kPlotWidth, 3600};
    // Three twips narrower than kPlotLeft, the width the header gives the time column.
    RecordingCanvas pic3{963, 3600};
    RecordingCanvas pic4{kPlotWidth, 3600};
    RecordingCanvas picture2{kPlotWidth, 3600};
    RecordingCanvas pic3Hidden{963, 3600};
    FakeHost host;
    // Declared after the pictures and the host, so it is destroyed before them and its pointers
    // stay valid for its whole life.
    std::unique_ptr<GraphPage> page;
};

// ---------------------------------------------------------------- segments and dots

TEST_F(GraphPageTest, SamplesCloseInTimeAreJoinedAndFarOnesShownAsADot)
{
    // The limit is strict: with a sample each second, 14 s still joins and 15 s does not. A
    // reading older than the one before has a negative gap, which counts as close.
    struct Case {
        const char *what;
        double gapSeconds;
        bool joined;
    } cases[] = {{"14 s apart", 14, true}, {"15 s apart", 15, false}, {"new time before the old", -5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->FormUpdatedTime = at(10, 0);
        const double old = at(10, 0, 20);
        page->PlotValue(old, old + seconds(c.gapSeconds), 25, 50, 0, 100, kCurveColour, true);
        // Fifteen twips for each second below the top at 10:00. The old reading at 20 s lies at
        // 300; the new one at 510 for a gap of 14 s, at 525 for 15 s and at 225 for -5 s.
        const double y1 = 15 * 20, y2 = 15 * (20 + c.gapSeconds);
        if (c.joined) {
            ASSERT_EQ(pic2.ops(Op::Line).size(), 1u);
            const Op l = pic2.ops(Op::Line)[0];
            EXPECT_EQ(l.width, 2);
            EXPECT_EQ(l.color, kCurveColour);
            EXPECT_NEAR(l.x1, xOf(25), 1e-6);
            EXPECT_NEAR(l.y1, y1, 1e-3);
            EXPECT_NEAR(l.x2, xOf(50), 1e-6);
            EXPECT_NEAR(l.y2, y2, 1e-3);
            EXPECT_TRUE(pic2.ops(Op::Circle).empty());
        } else {
            EXPECT_TRUE(pic2.ops(Op::Line).empty());
            ASSERT_EQ(pic2.ops(Op::Circle).size(), 1u);
            const Op d = pic2.ops(Op::Circle)[0];
            EXPECT_EQ(d.r, 3);
            EXPECT_EQ(d.width, 2);
            // The dot marks the new reading only; nothing is drawn at the old value of 25.
            EXPECT_NEAR(d.x1, xOf(50), 1e-6);
            EXPECT_NEAR(d.y1, y2, 1e-3);
        }
    }
}

// A top time of 0 means that no reading has set the page yet. The reading at 10:00:37 sets it to
// 10:00:00, its whole minute, and so lies 37 * 15 = 555 twips down and not at the top edge.
TEST_F(GraphPageTest, FirstReadingDrawsAZeroLengthSegmentAndSetsTheTopTimeToItsMinute)
{
    // The precondition of the test: with a top time already set, PlotValue would have no reason to
    // choose one.
    ASSERT_EQ(page->FormUpdatedTime, 0);
    const double t = at(10, 0, 37);
    page->PlotValue(t, t, 40, 40, 0, 100, kCurveColour, true);
    EXPECT_NEAR(page->FormUpdatedTime, at(10, 0), 1e-9);
    ASSERT_EQ(pic2.ops(Op::Line).size(), 1u);
    const Op l = pic2.ops(Op::Line)[0];
    EXPECT_NEAR(l.x1, xOf(40), 1e-6);
    EXPECT_NEAR(l.x2, xOf(40), 1e-6);
    EXPECT_NEAR(l.y1, 37 * 15, 1e-3);
    EXPECT_NEAR(l.y2, 37 * 15, 1e-3);
}

// ---------------------------------------------------------------- wrapping

TEST_F(GraphPageTest, ValuesOutsideTheRangeWrapAroundAsThreePixelCopies)
{
    // Written as values and not as places, so that a copy reads as the curve moved by whole
    // ranges: 90 to 101 moved down by 100 is -10 to 1.
    struct Copy {
        double from, to; // values at which the copy is drawn
    };
    // Both limits belong to the range, so 100 and 0 give no copy, while 101 comes back at 1 and -1
    // at 99. A segment with just one end outside is drawn twice more: moved by a range, and again
    // where it lies.
    struct Case {
        const char *what;
        double oldValue, newValue;
        bool wrapping;
        std::vector<Copy> copies;
    } cases[] = {
        {"equal to the maximum", 100, 100, true, {}},
        {"equal to the minimum", 0, 0, true, {}},
        {"just above the maximum", 101, 101, true, {{1, 1}}},
        {"rising over the maximum, then once more at its first place", 90, 101, true, {{-10, 1}, {90, 101}}},
        {"just below the minimum", -1, -1, true, {{99, 99}}},
        {"above the maximum without wrapping", 101, 101, false, {}},
        {"many ranges above the maximum", 1e6 + 50, 1e6 + 50, true, {{50, 50}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->FormUpdatedTime = at(10, 0);
        page->PlotValue(at(10, 0, 10), at(10, 0, 11), c.oldValue, c.newValue, 0, 100, kCurveColour, c.wrapping);
        // The segment itself is drawn at its true place even when that is off the plot, as for 101
        // at x 5006; the copies come on top of it.
        const auto segment = lines(pic2, 2);
        ASSERT_EQ(segment.size(), 1u);
        EXPECT_NEAR(segment[0].x2, xOf(c.newValue), 1e-3);
        std::vector<Op> copies;
        // Only copies that touch the plot are compared. How many are drawn wholly outside it,
        // where they cannot be seen, is left open, so 101 may be repeated at 5006 without failing
        // the case.
        for (const Op &op : lines(pic2, 3))
            if (std::max(op.x1, op.x2) >= kPlotLeft && std::min(op.x1, op.x2) <= kPlotWidth)
                copies.push_back(op);
        ASSERT_EQ(copies.size(), c.copies.size());
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_NEAR(copies[i].x1, xOf(c.copies[i].from), 1e-3);
            EXPECT_NEAR(copies[i].x2, xOf(c.copies[i].to), 1e-3);
            // Wrapping moves a copy sideways only: the times 10 s and 11 s keep their heights of
            // 150 and 165.
            EXPECT_NEAR(copies[i].y1, 150, 1e-3);
            EXPECT_NEAR(copies[i].y2, 165, 1e-3);
            EXPECT_EQ(copies[i].color, kCurveColour);
        }
    }
}

TEST_F(GraphPageTest, ADotAboveTheMaximumWrapsAsAThreePixelDot)
{
    page->FormUpdatedTime = at(10, 0);
    // The gap of 30 s is over the joining limit, so the new value is a dot. It is drawn at 101,
    // beyond the right edge, and once more at 1, where it can be seen.
    page->PlotValue(at(10, 0, 10), at(10, 0, 40), 100.5, 101, 0, 100, kCurveColour, true);
    const auto dots = pic2.ops(Op::Circle);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0].width, 2);
    EXPECT_NEAR(dots[0].x1, xOf(101), 1e-3);
    EXPECT_EQ(dots[1].width, 3);
    EXPECT_NEAR(dots[1].x1, xOf(1), 1e-3);
}

// Ranges and values that would keep the copies coming for ever: each call returns, and nothing
// is drawn at a place that is no number.
TEST_F(GraphPageTest, WrappingEndsForAnyRangeAndValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case breaks a loop that moves a value by one range until it fits: a range of -100 moves
    // it the wrong way, an infinite value stays infinite, and 1e30 - 100 is again 1e30 in a
    // double. From 1e15 the loop would end, but only after some 1e13 steps.
    struct Case {
        const char *what;
        double oldValue, newValue, min, max;
        bool segmentDrawn;
    } cases[] = {
        {"maximum below the minimum", 50, 150, 100, 0, true},
        {"value infinite", 50, inf, 0, 100, false},
        {"value minus infinite", -inf, 50, 0, 100, false},
        {"value no number", nan, 50, 0, 100, false},
        {"value too large to change by a range", 1e30, 1e30, 0, 100, true},
        {"value too small to change by a range", -1e30, -1e30, 0, 100, true},
        {"a jump across a great many ranges", 50, 1e15, 0, 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->FormUpdatedTime = at(10, 0);
        page->PlotValue(at(10, 0, 10), at(10, 0, 11), c.oldValue, c.newValue, c.min, c.max, kCurveColour, true);
        // A segment with an end that is no finite number is left out altogether. Huge but finite
        // values are still drawn at their true place.
        EXPECT_EQ(lines(pic2, 2).size(), c.segmentDrawn ? 1u : 0u);
        for (const Op &op : pic2.ops(Op::Line)) {
            EXPECT_TRUE(std::isfinite(op.x1) && std::isfinite(op.x2) && std::isfinite(op.y1) && std::isfinite(op.y2));
        }
    }
}

TEST_F(GraphPageTest, AJumpAcrossManyRangesStillCrossesThePlot)
{
    page->FormUpdatedTime = at(10, 0);
    // 1e6 + 25 lies 10000 ranges above 25, so the wrapped dot has to land at 25 whatever way the
    // page takes to get there.
    page->PlotValue(at(10, 0, 10), at(10, 0, 40 /* unjoined: dots only */), 50, 1e6 + 25, 0, 100, kCurveColour, true);
    bool wrappedDot = false;
    for (const Op &d : pic2.ops(Op::Circle))
        wrappedDot |= d.width == 3 && std::fabs(d.x1 - xOf(25)) < 1e-3;
    EXPECT_TRUE(wrappedDot);

    clearAll();
    // Moved down by about half the jump, the segment runs from far left of the plot to far right
    // of it. At least one such copy must be there, or the jump would leave no trace between the
    // edges.
    page->PlotValue(at(10, 0, 10), at(10, 0, 11), 50, 1e6 + 25, 0, 100, kCurveColour, true);
    bool crossing = false;
    for (const Op &l : lines(pic2, 3))
        crossing |= std::min(l.x1, l.x2) <= kPlotLeft && std::max(l.x1, l.x2) >= kPlotWidth;
    EXPECT_TRUE(crossing);
}

// ---------------------------------------------------------------- error boxes

TEST_F(GraphPageTest, ACurveWithoutARangeShowsItsBoxOnEveryReading)
{
    // Minimum and maximum are both 50, so there is no width to scale by. The value 60 lies above
    // both, which brings in the wrapping too.
    page->FormUpdatedTime = at(10, 0);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page->PlotValue(at(10, 0, 1), at(10, 0, 2), 60, 60, 50, 50, kCurveColour, true);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph 1 - PlotValue"));
    // The low three bits of a MsgBox button value hold the set of buttons; the mask takes off any
    // icon or default button added to it.
    EXPECT_EQ(dialogs->shown()[0].buttons & 7, Dialogs::vbRetryCancel);
    // The pointer went back to the default before the box.
    ASSERT_EQ(host.boxesBeforePointer, std::vector<std::size_t>{0});
    // Cancel leaves the operation: nothing drawn.
    EXPECT_TRUE(pic2.ops(Op::Line).empty());

    // Retry goes on with the next statement: the drawing is made and the copies of the wrap, with
    // no range to move by, do not hold the reading up.
    dialogs->allowAnyMsgBox(Dialogs::vbRetry);
    // Retry may be asked for more than once in a single reading, as more than one statement needs
    // the range, so any number of boxes is allowed here.
    page->PlotValue(at(10, 0, 2), at(10, 0, 3), 60, 60, 50, 50, kCurveColour, true);
    // The list still holds the box of the first call, so more than one means that this reading
    // showed its own.
    EXPECT_GT(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Graph 1 - PlotValue"));
    EXPECT_EQ(lines(pic2, 2).size(), 1u);
    EXPECT_TRUE(lines(pic2, 3).empty());
}

// ---------------------------------------------------------------- sections

TEST_F(GraphPageTest, DefaultPageFromTenOClockFillsThenScrollsByHalf)
{
    // The page takes 10:00 to 10:04. The first two sections fill it without moving anything; the
    // third, ending at 10:06, pushes the top on by half a page to 10:02.
    gGraphStartTime = at(10, 0);
    page->FormUpdatedTime = gGraphStartTime;
    page->WriteDate(at(10, 0), at(10, 2));
    section(at(10, 0), at(10, 2));
    section(at(10, 2), at(10, 4));
    // The label on the page's bottom edge lies whole inside the column.
    const double bottom = 3600 - pic2.TextHeight(QStringLiteral("10:04")) / 2;
    // Each section prints the time at its lower edge. The date, asked for once by WriteDate,
    // stands in the middle of the first section, at 900.
    expectPrinted(pic3, {{"05-Mar-2024", 900}, {"10:02", 1800}, {"10:04", bottom}});
    EXPECT_TRUE(pic2.ops(Op::BlockCopy).empty());
    EXPECT_NEAR(page->FormUpdatedTime, at(10, 0), 1e-9);

    clearAll();
    section(at(10, 4), at(10, 6));
    // The top moves by one section and not by two: the second section stays visible in the upper
    // half and the new one fills the lower half.
    EXPECT_NEAR(page->FormUpdatedTime, at(10, 2), 1e-9);
    EXPECT_FALSE(page->gridflg);
    ASSERT_FALSE(pic3.ops().empty());
    // The time column is wiped and printed anew, unlike the plot, which is copied. 10:04 has
    // therefore moved from the foot to the middle, and the date is written beside the new section.
    EXPECT_EQ(pic3.ops()[0].kind, Op::Cls);
    expectPrinted(pic3, {{"10:04", 1800}, {"05-Mar-2024", 2700}, {"10:06", bottom}});
    // Time labels end 100 twips left of the plot; the date ends at it.
    for (const Op &p : pic3.ops(Op::Print)) {
        // Only times contain a colon. The 1.05 leaves a gap of a twentieth of the text's width
        // between the text and the place it ends at.
        const double right = p.text.contains(u':') ? kPlotLeft - 100 : kPlotLeft;
        EXPECT_NEAR(p.x1, right - 1.05 * p.textWidth, 1e-6) << p.text.toStdString();
    }
    // The new section's own grid: every 300 twips, black at its edges and middle.
    const auto h = horizontals(pic2, kPlotLeft);
    // Both edges of the section are drawn, hence seven lines for six steps: 1800, 2100 and so on
    // to 3600, of which 1800, 2700 and 3600 are black.
    ASSERT_EQ(h.size(), 7u);
    for (int k = 0; k <= 6; ++k) {
        EXPECT_NEAR(h[k].y1, 1800 + 300 * k, 1e-3);
        EXPECT_EQ(h[k].x2, kPlotWidth);
        EXPECT_EQ(h[k].color, k % 3 == 0 ? 0 : kGrey) << k;
    }
    // Axis, tick and grey verticals of the section.
    const auto all = pic2.ops(Op::Line);
    int verticals = 0;
    for (const Op &l : all)
        if (l.x1 == l.x2 && l.x1 > kPlotLeft && l.color == kGrey && l.y1 == 1800 && l.y2 == 3600)
            ++verticals;
    // The plot is divided into ten parts of 400 twips, which gives nine lines between its edges.
    // The axis at kPlotLeft is kept out by the comparison above.
    EXPECT_EQ(verticals, 9);
    // The pen colour must be back to black, or whatever is drawn next in the default colour would
    // come out grey.
    EXPECT_EQ(pic2.ForeColor, 0);
}

TEST_F(GraphPageTest, TheHalfPageScrollCopiesTheLowerHalfUpInPixels)
{
    gGraphStartTime = at(10, 0);
    section(at(10, 0), at(10, 2));
    section(at(10, 2), at(10, 4));
    clearAll();
    // The third section is the one that scrolls; the recordings were cleared just before it, so
    // the copies found below are its own.
    section(at(10, 4), at(10, 6));

    const auto toScratch = pic4.ops(Op::BlockCopy);
    // The picture is not copied onto itself: the lower half goes to the scratch picture first and
    // comes back from there.
    ASSERT_EQ(toScratch.size(), 1u);
    EXPECT_EQ(toScratch[0].scale, Canvas::Scale::Pixels);
    EXPECT_EQ(toScratch[0].source, &pic2);
    EXPECT_EQ(toScratch[0].x1, 0);
    EXPECT_EQ(toScratch[0].y1, 0);
    EXPECT_EQ(toScratch[0].srcY, 120); // rows 120..240 of the 240-pixel page
    EXPECT_EQ(toScratch[0].h, 120);
    // 4966 twips at 15 to the pixel are 331.07, cut to whole pixels.
    EXPECT_EQ(toScratch[0].w, 331);
    const auto back = pic2.ops(Op::BlockCopy);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].scale, Canvas::Scale::Pixels);
    EXPECT_EQ(back[0].source, &pic4);
    EXPECT_EQ(back[0].srcY, 0);
    EXPECT_EQ(back[0].y1, 0);
    // All 240 rows come back although only the upper 120 were filled. The rest is the cleared part
    // of the scratch picture, which leaves the lower half empty for the new section.
    EXPECT_EQ(back[0].h, 240);
    // Each picture is cleared before it takes the copy, and both are back in twips.
    const auto clsBefore = [](const RecordingCanvas &c) {
        // Tells whether a clearing came before the first copy. A picture without any copy gives
        // false, so a missing copy fails the test as well.
        bool cls = false;
        for (const Op &op : c.ops()) {
            if (op.kind == Op::Cls)
                cls = true;
            if (op.kind == Op::BlockCopy)
                return cls;
        }
        return false;
    };
    EXPECT_TRUE(clsBefore(pic4));
    EXPECT_TRUE(clsBefore(pic2));
    // The copy switches the scale to pixels. Left that way, all later drawing, which is given in
    // twips, would land fifteen times too far out.
    EXPECT_EQ(pic2.ScaleMode(), Canvas::Scale::Twips);
    EXPECT_EQ(pic4.ScaleMode(), Canvas::Scale::Twips);
}

TEST_F(GraphPageTest, OnlyASectionEndingBelowTheFootScrolls)
{
    struct Case {
        const char *what;
        // Counted from 10:00:00, so 240 is 10:04:00, exactly the foot of the page, and 241 is one
        // sample beyond it.
        int endSecond; // the section runs from 10:02 on a page whose top is 10:00
        bool scrolls;
    } cases[] = {{"ends at the foot", 240, false}, {"ends one interval below it", 241, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        // Set again for each case, since section() replaces it with the top the page ended on.
        gGraphStartTime = at(10, 0);
        page->gridflg = false;
        section(at(10, 2), at(10, 0, c.endSecond));
        EXPECT_EQ(pic2.ops(Op::BlockCopy).empty(), !c.scrolls);
        EXPECT_EQ(pic3.ops(Op::Cls).empty(), !c.scrolls);
    }
}

TEST_F(GraphPageTest, ASectionCrossingMidnightWritesTheNewDate)
{
    const double start = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(23, 58, 0);
    gGraphStartTime = start;
    page->FormUpdatedTime = start;
    // 120 samples from 23:58 end exactly at midnight, which already counts as the new day: the
    // label is 00:00 and the date printed is that of the 6th.
    section(start, start + 120 * gSampleDays);
    expectPrinted(pic3, {{"00:00", 1800}, {"06-Mar-2024", 900}});

    clearAll();
    section(start - 120 * gSampleDays, start); // ends before midnight: no date
    for (const Op &p : pic3.ops(Op::Print))
        EXPECT_FALSE(p.text.contains(u'-')) << p.text.toStdString();

    // In Russian the month is Russian too.
    clstranslation russian;
    // The month names form one text with spaces between them, in the same order in both languages,
    // so the third word stands for March.
    russian.add(QStringLiteral("22808"), {true, QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec"),
                                          QStringLiteral("янв фев мар апр май июн июл авг сен окт ноя дек")});
    gTranslation = &russian;
    clearAll();
    page->FormUpdatedTime = start;
    section(start, start + 120 * gSampleDays);
    // The pointer refers to a local object, so it is taken back once the drawing is done and
    // before that object goes.
    gTranslation = nullptr;
    expectPrinted(pic3, {{"00:00", 1800}, {"06-мар-2024", 900}});
}

TEST_F(GraphPageTest, AFullGridFromAResizeIsNotDrawnAgainPerSection)
{
    gGraphStartTime = at(10, 0);
    // The flag says that the grid already covers the whole page. The section then adds no lines
    // and leaves the flag up for the next one.
    page->gridflg = true;
    section(at(10, 0), at(10, 2));
    EXPECT_TRUE(horizontals(pic2, kPlotLeft).empty());
    EXPECT_TRUE(page->gridflg);
}

// ---------------------------------------------------------------- scroll bar

TEST_F(GraphPageTest, TheScrollBarAppearsFromFiveMinutesOfRecordedOrPlayedData)
{
    // The largest position is the count of whole minutes less five: 9 minutes give 4, and 5
    // minutes give 0 with the bar just appearing. A live page moves the thumb to the end; a page
    // showing history lets its range grow but keeps the thumb where it is.
    struct Case {
        const char *what;
        bool recording, playback, liveView;
        double dTime;
        bool visible;
        int max, value;
        bool moved; // the thumb was moved, marked as the page's own move
    } cases[] = {
        {"recording, 4 minutes", true, false, true, at(10, 4, 59), false, 100, 0, false},
        {"recording, 5 minutes", true, false, true, at(10, 5), true, 0, 0, true},
        {"recording, 9 minutes", true, false, true, at(10, 9, 30), true, 4, 4, true},
        {"playing back, 5 minutes", false, true, true, at(10, 5), true, 0, 0, true},
        {"neither, 20 minutes", false, false, true, at(10, 20), false, 100, 0, false},
        {"history shown, 9 minutes", true, false, false, at(10, 9), true, 4, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page for each case, because the bar's state is kept in the page; without it a
        // hidden case would show the range of the case before.
        page = makePage();
        page->LiveView = c.liveView;
        host.scrolls.clear();
        host.bySystem.clear();
        MainWindowLink::Hooks hooks;
        // The hook takes a copy of the flag and so does not depend on the loop's variable.
        hooks.saveData = [r = c.recording] { return r; };
        MainWindowLink::Install(hooks);
        dbase::State().bAtPlayBack = c.playback;
        // From 10:00:20 to 10:05:00 are only 4 minutes 40 seconds, yet the bar must appear, as the
        // count starts at 10:00:00.
        gFileStartTime = at(10, 0, 20); // counted from its whole minute

        page->UpdateScroll(c.dTime);
        ASSERT_FALSE(host.scrolls.empty());
        const Graph::ScrollBarState &s = host.scrolls.back();
        EXPECT_EQ(s.Visible, c.visible);
        EXPECT_EQ(s.Min, 0);
        EXPECT_EQ(s.Max, c.max);
        EXPECT_EQ(s.Value, c.value);
        // The flag is up while the thumb is being set, so that the move can be told from one made
        // by the user, and down again afterwards.
        EXPECT_EQ(host.bySystem.back(), c.moved);
        EXPECT_FALSE(page->ScrollBySystem);
    }
}

// ---------------------------------------------------------------- value labels

TEST_F(GraphPageTest, ValueLabelsFindTheirCurveAndTheLastCurveIsNeverCompared)
{
    // The search compares the parameter with every curve but the last and falls through to that
    // one. Parameter 9 is not shown in the window at all, and its value therefore appears on the
    // third curve's label, in the format of entry 9 itself.
    setCurves({4, 5, 6});
    gDisplayParameters[5].format = QStringLiteral("#0.0");
    gDisplayParameters[6].format = QStringLiteral("0");
    gDisplayParameters[9].format = QStringLiteral("#0.000");
    struct Case {
        int parameter;
        double value;
        int curve;
        const char *text;
    } cases[] = {{4, 1.5, 1, "1.50"}, {5, 2.5, 2, "2.5"}, {6, 7, 3, "7"}, {9, 1.25, 3, "1.250"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        host.values.clear();
        page->WriteValuesToLabels(c.parameter, c.value);
        // Exactly one label is written, so a value cannot also reach the curves passed over on the
        // way.
        ASSERT_EQ(host.values.size(), 1u);
        EXPECT_EQ(host.values.begin()->first, c.curve);
        EXPECT_EQ(host.values.begin()->second, QString::fromLatin1(c.text));
    }
}

// ---------------------------------------------------------------- header

TEST_F(GraphPageTest, HeaderOfOneCurve)
{
    // Zeroed first, so that the value checked below must come from this call and not from the one
    // in SetUp.
    page->HeaderBottom = 0;
    page->InitialHeader();
    // One row of 250 twips would leave the time caption's first line above the picture: the row
    // is as high as the caption's two lines and a little room above them.
    const double row = std::ceil(30 + 2.1 * pic1.TextHeight(QStringLiteral("Time")));
    ASSERT_GT(row, 250);
    EXPECT_EQ(page->HeaderRowHeight, row);
    EXPECT_EQ(page->PlotLeft, kPlotLeft);
    EXPECT_EQ(page->HeaderBottom, row);

    const auto l = pic1.ops(Op::Line);
    ASSERT_EQ(l.size(), 4u);
    // The scale line in the curve's colour, the line under the time caption, the right edge down
    // to 150 below it and the left edge of the plot down to 100 below it.
    EXPECT_EQ(std::tie(l[0].x1, l[0].y1, l[0].x2, l[0].y2), std::make_tuple(kPlotLeft, row, kPlotWidth, row));
    // The colour comes from entry 1 of the table and not from the bare constant.
    EXPECT_EQ(l[0].color, kCurveColour + 1);
    EXPECT_EQ(std::tie(l[1].x1, l[1].y1, l[1].x2, l[1].y2), std::make_tuple(0.0, row, kPlotLeft, row));
    EXPECT_EQ(std::tie(l[2].x1, l[2].y1, l[2].x2, l[2].y2), std::make_tuple(kPlotWidth, 0.0, kPlotWidth, row + 150));
    EXPECT_EQ(std::tie(l[3].x1, l[3].y1, l[3].x2, l[3].y2), std::make_tuple(kPlotLeft, 0.0, kPlotLeft, row + 100));
    EXPECT_EQ(l[1].color, 0);

    const auto p = pic1.ops(Op::Print);
    ASSERT_EQ(p.size(), 5u);
    const auto bottom = [](const Op &op) { return op.y1 + op.textHeight; };
    EXPECT_EQ(p[0].text, QStringLiteral("0"));
    EXPECT_EQ(p[0].x1, kPlotLeft + 10);
    EXPECT_EQ(p[0].color, kCurveColour + 1);
    EXPECT_EQ(p[1].text, QStringLiteral("100"));
    // The maximum ends 100 twips short of the right edge, while the minimum starts only 10 twips
    // inside the left one.
    EXPECT_NEAR(p[1].x1 + p[1].textWidth, kPlotWidth - 100, 1e-9);
    EXPECT_EQ(p[2].text, QStringLiteral("P1 (m)"));
    // The space left of the name equals the space right of it: it is centred on the plot and not
    // on the whole picture.
    EXPECT_NEAR(p[2].x1 - kPlotLeft, kPlotWidth - (p[2].x1 + p[2].textWidth), 1e-9);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(bottom(p[i]), row, 1e-9);
    // The time caption ends on the scale line, its first line inside the picture.
    EXPECT_EQ(p[3].text, QStringLiteral("Time"));
    // The first line starts 2.1 text heights above the scale line and the second ends on that
    // line, which leaves a tenth of a height between them.
    EXPECT_NEAR(p[3].y1, row - 2.1 * p[3].textHeight, 1e-9);
    EXPECT_GE(p[3].y1, 0);
    EXPECT_EQ(p[4].text, QStringLiteral("(hh:mm)"));
    EXPECT_NEAR(bottom(p[4]), row, 1e-9);
    for (int i = 3; i < 5; ++i)
        EXPECT_NEAR(p[i].x1, kPlotLeft - 1.05 * p[i].textWidth, 1e-9);
    EXPECT_EQ(p[3].color, 0);

    // The time column: as high as the plot, up to 3 twips left of its area; the hidden one too.
    EXPECT_EQ(pic3.Width(), kPlotLeft - 3);
    EXPECT_EQ(pic3.Height(), 3600);
    EXPECT_EQ(pic3Hidden.Width(), kPlotLeft - 3);
    EXPECT_EQ(pic3Hidden.Height(), 3600);
    EXPECT_GT(host.timeColumnChanges, 0);
}

TEST_F(GraphPageTest, HeaderRowsAre250TwipsEachAndNoCurveKeepsTheLastBottom)
{
    // With three rows the 750 twips have room for the time caption, so the rows keep their plain
    // height and are not stretched as the single one is.
    setCurves({1, 2, 3});
    page->InitialHeader();
    EXPECT_EQ(page->HeaderBottom, 750);
    std::vector<std::pair<double, std::int32_t>> rows;
    for (const Op &l : pic1.ops(Op::Line))
        if (l.y1 == l.y2 && l.x1 == kPlotLeft)
            rows.emplace_back(l.y1, l.color);
    EXPECT_EQ(rows, (std::vector<std::pair<double, std::int32_t>>{
                        {250, kCurveColour + 1}, {500, kCurveColour + 2}, {750, kCurveColour + 3}}));

    clearAll();
    // Without curves there is no scale line, but the frame is still drawn, from the bottom the
    // last header left: the caption's line at 750, the right edge to 750 + 150 and the left edge
    // to 750 + 100.
    gNumberOfCurves[1] = 0;
    page->InitialHeader();
    EXPECT_EQ(page->HeaderBottom, 750);
    const auto l = pic1.ops(Op::Line);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].y1, 750);
    EXPECT_EQ(l[1].y2, 900);
    EXPECT_EQ(l[2].y2, 850);
}

TEST_F(GraphPageTest, RefreshFormRestartsEveryValueLabelAtZero)
{
    setCurves({1, 2});
    gDisplayParameters[2].format = QStringLiteral("0.0");
    page->RefreshForm();
    ASSERT_EQ(host.labels.size(), 2u);
    EXPECT_EQ(host.labels[1].name, QStringLiteral("P1"));
    // The zero is written in the entry's own format, so the label already has the decimals that
    // the readings will have.
    EXPECT_EQ(host.labels[1].value, QStringLiteral("0.00"));
    EXPECT_EQ(host.labels[1].units, QStringLiteral("m"));
    EXPECT_EQ(host.labels[1].color, kCurveColour + 1);
    EXPECT_EQ(host.labels[2].value, QStringLiteral("0.0"));
    EXPECT_EQ(host.labels[2].color, kCurveColour + 2);
    EXPECT_FALSE(pic1.ops(Op::Print).empty());
}

TEST_F(GraphPageTest, TheHeaderCopiesTheCurvesBackToTheirSourceTables)
{
    // Bounds from 0 to 2, so that index 1, which the formula cases write to, exists.
    gFormulaParameters.ReDim(0, 2);
    // Formulas follow the device's or file's own parameters in the display table. Entry 2 is the
    // parameter itself where there are 3 of its own, and formula 2 - 1 = 1 where there is just 1.
    struct Case {
        const char *what;
        bool live;
        int own; // device parameters live, file parameters in playback
        std::function<ParameterDefinition &()> target;
    } cases[] = {
        {"live, device parameter", true, 3, []() -> ParameterDefinition & { return gParameters[2]; }},
        {"live, formula parameter", true, 1, []() -> ParameterDefinition & { return gFormulaParameters[1]; }},
        {"playback, file parameter", false, 3, []() -> ParameterDefinition & { return gPlaybackParameters[2]; }},
        {"playback, formula parameter", false, 1, []() -> ParameterDefinition & { return gFormulaParameters[1]; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setCurves({2});
        gLiveMode = c.live;
        // Set after setCurves, which raises the live count to 2. The count of the other mode is 0,
        // so using the wrong one would pick a different table or index.
        gNumberOfParameters = std::int16_t(c.live ? c.own : 0);
        gFileParameterCount = std::int16_t(c.live ? 0 : c.own);
        // The case's own text serves as a marker: found in the target table, it can only have come
        // from this header.
        gDisplayParameters[2].name = QString::fromLatin1(c.what);
        page->InitialHeader();
        EXPECT_EQ(c.target().name, QString::fromLatin1(c.what));
    }
}

TEST_F(GraphPageTest, ACurveOutsideTheSourceTablesIsReportedAndTheOthersStillCopied)
{
    // The faulty entry comes first on purpose: entry 2 is reached only if the work goes on after
    // the box.
    setCurves({3, 2});
    gNumberOfParameters = 2; // entry 3 is a formula, and there is no formula table
    gDisplayParameters[2].name = QStringLiteral("copied");
    dialogs->answerMsgBox(Dialogs::vbRetry);
    page->UpdateParametersDefs();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph 1 - UpdateParametersDefs"));
    // Entry 2 is within the two own parameters, so it lands in their table in spite of the error
    // before it.
    EXPECT_EQ(gParameters[2].name, QStringLiteral("copied"));
}

// The graph settings of the data file follow the header only while that file is being recorded; a
// played file (recording's switch stands on while a file plays) and one still open from before
// are left as they are.
TEST_F(GraphPageTest, GraphSettingsAreWrittenOnlyToTheFileInUse)
{
    struct Case {
        const char *what;
        bool recording, playback;
        double minimum; // what the file holds afterwards
    } cases[] = {
        {"left open from an earlier playback", false, false, 0},
        {"being recorded", true, false, 7},
        {"being played back: never written", true, true, 0},
    };
    QTemporaryDir dir;
    // Each case gets a new file, so a value written by one cannot be read by the next.
    int fileNo = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setCurves({1});
        gLiveMode = true;
        gNumberOfParameters = 1;
        // The file is created while the minimum is 0 and so starts with that. The change to 7
        // comes later, and the number read back shows whether the header wrote to the file.
        gDisplayParameters[1].min = 0;
        const QString path = dir.filePath(QStringLiteral("run%1.mdb").arg(++fileNo));
        dbase::CreateDataFile(path);
        ASSERT_TRUE(dbase::State().m_MainCon);

        MainWindowLink::Hooks hooks;
        hooks.saveData = [r = c.recording] { return r; };
        MainWindowLink::Install(hooks);
        dbase::State().bAtPlayBack = c.playback;
        if (c.playback) {
            gLiveMode = false;
            gFileParameterCount = 1;
        }
        gDisplayParameters[1].min = 7;
        page->InitialHeader();

        db::Connection con;
        // A second connection reads what is really in the file, while the page's own one is still
        // open.
        con.open(path, db::OpenMode::ReadOnly);
        db::Recordset rs = con.query(QStringLiteral("SELECT \"Minimum\" FROM \"GraphSettings\" ORDER BY rowid"));
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value(0).toDouble(), c.minimum);
        // Taken back at once, since the next case creates its file before it sets this flag.
        dbase::State().bAtPlayBack = false;
        gFileParameterCount = 0;
    }
    dbase::resetGlobals(); // closed before the folder goes
}

// ---------------------------------------------------------------- page redraw

// The redraw draws the page's frame and grid as far as its sections were prepared (the sections
// the readings reached), as the page drawn live shows them; the sections still to come draw their
// own lines, unless the whole page is drawn. Before, a redraw drew the grid to the page's foot,
// below the newest section and its time labels, unlike every window not redrawn.
TEST_F(GraphPageTest, RedrawDrawsTheGridAsFarAsTheSectionsArePrepared)
{
    // The depth follows from the next scroll time: 1800 twips for each two minutes between it and
    // the top. If a reading has already passed that time, its section counts too: with the next
    // scroll at 10:00 a reading at 10:00:30 gives 1800, while one at 9:59:59 gives nothing.
    struct Case {
        const char *what;
        double top, nextScroll, reading;
        double divisionsOnEntry;
        double depth; // twips
    } cases[] = {
        {"no reading yet", at(10, 0), at(10, 0), at(9, 59, 59), 1, 0},
        {"the first reading, its section prepared", at(10, 0), at(10, 2), at(10, 0), 1, 1800},
        {"a reading whose section is being prepared", at(10, 0), at(10, 0), at(10, 0, 30), 1, 1800},
        {"the second section", at(10, 0), at(10, 4), at(10, 3), 1, 3600},
        {"the second section, divisions not yet computed", at(10, 0), at(10, 4), at(10, 3), 0, 3600},
        {"a page scrolled by half", at(10, 2), at(10, 6), at(10, 5), 1, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->FormUpdatedTime = gGraphStartTime = c.top;
        gNextScrollTime = c.nextScroll;
        gReadingTime = c.reading;
        gTimeDivisions = c.divisionsOnEntry;
        page->gridflg = false;
        page->RedrawPage();
        // A count of 0 on entry is worked out during the redraw; a count already there is kept.
        EXPECT_EQ(gTimeDivisions, 1);
        // The flag goes up only when the grid reaches the foot. Raised for half a page, it would
        // stop the next section from drawing its lines.
        EXPECT_EQ(page->gridflg, c.depth == 3600);
        ASSERT_FALSE(pic2.ops().empty());
        EXPECT_EQ(pic2.ops()[0].kind, Op::Cls);

        const auto l = pic2.ops(Op::Line);
        std::vector<double> verticals;
        int axes = 0, ticks = 0;
        for (const Op &op : l) {
            // The lines are sorted by where they start: the axis stands at the plot's left edge,
            // the tick begins 100 twips left of it, and other upright lines inside the plot are
            // verticals of the grid.
            if (op.x1 == kPlotLeft && op.x2 == kPlotLeft) {
                EXPECT_EQ(std::make_pair(op.y1, op.y2), std::make_pair(0.0, c.depth));
                ++axes;
            } else if (op.x1 == kPlotLeft - 100) {
                EXPECT_EQ(std::tie(op.y1, op.x2, op.y2), std::make_tuple(1800.0, kPlotLeft, 1800.0));
                ++ticks;
            } else if (op.x1 == op.x2 && op.x1 > kPlotLeft) {
                EXPECT_EQ(op.color, kGrey);
                EXPECT_EQ(std::make_pair(op.y1, op.y2), std::make_pair(0.0, c.depth));
                verticals.push_back(op.x1);
            }
        }
        EXPECT_EQ(axes, c.depth > 0 ? 1 : 0);
        EXPECT_EQ(ticks, c.depth >= 1800 ? 1 : 0);
        // Every 400 twips from 966, the edges left out.
        const std::vector<double> nine{1366, 1766, 2166, 2566, 2966, 3366, 3766, 4166, 4566};
        EXPECT_EQ(verticals, c.depth > 0 ? nine : std::vector<double>());
        const auto h = horizontals(pic2, kPlotLeft);
        // One line every 300 twips and one for the top edge: 7 for half a page, 13 for a whole
        // one, and none where no section is prepared.
        const std::size_t lines = c.depth > 0 ? std::size_t(c.depth / 300) + 1 : 0;
        ASSERT_EQ(h.size(), lines);
        for (std::size_t k = 0; k < lines; ++k) {
            EXPECT_NEAR(h[k].y1, 300.0 * double(k), 1e-9);
            EXPECT_EQ(h[k].x2, kPlotWidth);
            EXPECT_EQ(h[k].color, k % 3 == 0 ? 0 : kGrey) << k;
            EXPECT_EQ(h[k].width, 1);
        }
        EXPECT_EQ(pic2.ForeColor, 0);
    }
    // A section prepared after a redraw that drew part of the page draws its own lines.
    clearAll();
    page->FormUpdatedTime = gGraphStartTime = at(10, 0);
    gNextScrollTime = at(10, 2);
    gReadingTime = at(10, 1);
    page->RedrawPage();
    clearAll();
    section(at(10, 2), at(10, 4));
    EXPECT_EQ(horizontals(pic2, kPlotLeft).size(), 7u);
}

TEST_F(GraphPageTest, RedrawReportsNoErrorAndGoesOn)
{
    page->FormUpdatedTime = gGraphStartTime = at(10, 0);
    gNextScrollTime = at(10, 4);
    gReadingTime = at(10, 3);
    // Zero makes the redraw work out the divisions, and the setting it needs for that is no
    // number, so the error is sure to come up.
    gTimeDivisions = 0;
    gMaximumTime = QStringLiteral("not a number");
    page->RedrawPage();
    EXPECT_TRUE(dialogs->shown().empty());
    // The pointer was reset although no box appeared, which shows that the error was met and
    // passed over, not avoided.
    EXPECT_FALSE(host.boxesBeforePointer.empty());
    int verticals = 0;
    // The comparison counts as 0 or 1. All nine verticals must be there in spite of the error.
    for (const Op &op : pic2.ops(Op::Line))
        verticals += op.x1 == op.x2 && op.x1 > kPlotLeft;
    EXPECT_EQ(verticals, 9);
}

// ---------------------------------------------------------------- history page

TEST_F(GraphPageTest, HistoryFrameAndCurvesDrawOnThePlotItself)
{
    gTimeDivisions = 1;
    page->FormUpdatedTime = at(11, 0);
    // The targets are the hidden pictures, yet the frame and the curve are expected on the visible
    // ones; the hidden plot must stay empty to the end.
    page->PlotTarget = &picture2;
    page->TimeTarget = &pic3Hidden;
    page->LiveView = false;
    page->Picture2_Update2(at(10, 0), at(10, 4));

    // The history page leaves 35 twips free at the top and at the foot, so a half is (3600 - 70) /
    // 2 = 1765. The labels fall at 1800 and 3565, and the date in the middle of the first half, at
    // 917.5.
    const double P = (3600 - 70) / 2.0;
    expectPrinted(pic3, {{"10:02", 35 + P}, {"10:04", 35 + 2 * P}, {"05-Mar-2024", 35 + P / 2}});
    const auto h = horizontals(pic2, kPlotLeft);
    ASSERT_EQ(h.size(), 13u);
    for (int k = 0; k <= 12; ++k) {
        // The grid keeps the margin at the top only: twelve steps of 297.08 from 35 down to the
        // edge at 3600, so its lower lines do not meet the time labels exactly.
        EXPECT_NEAR(h[k].y1, 35 + k * (3600 - 35) / 12.0, 1e-9);
        EXPECT_EQ(h[k].color, k % 3 == 0 ? 0 : kGrey);
    }

    // History curves are placed from this time and not from the live top of 11:00. One minute
    // after it gives 60 * 15 = 900, without the frame's margin of 35.
    page->ReplotTopTime = at(10, 0);
    page->PlotValue2(at(10, 1), at(10, 1, 1), 10, 20, 0, 100, kCurveColour, false);
    const auto seg = lines(pic2, 2);
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_NEAR(seg[0].y1, 900, 1e-3);
    EXPECT_NEAR(seg[0].x2, xOf(20), 1e-6);
    EXPECT_TRUE(picture2.ops().empty());
    // Showing history must leave the live page's top alone, as the readings still arriving are
    // placed by it.
    EXPECT_NEAR(page->FormUpdatedTime, at(11, 0), 1e-12);
}

} // namespace
} // namespace testing_kora

namespace testing_kora {

// Curves whose colour was never chosen (0): the first of a window stays black, each other one
// takes a colour no other curve of the window has; chosen colours are kept, and other windows
// do not count.
class DefaultCurveColours : public KoraTest {};

TEST_F(DefaultCurveColours, EachCurveOfAWindowGetsItsOwn)
{
    const std::vector<std::int32_t> &palette = Graph::DefaultCurveColors();
    // Taken from the palette itself, so the expected colours follow any change in its order; it
    // needs at least three entries.
    const std::int32_t blue = palette[0], red = palette[1], green = palette[2];
    // A chosen colour counts even when it stands after the curve being filled in: with blue on the
    // third curve, the second gets red. Black goes only to a first curve without a colour, so
    // after a chosen first one the second starts at blue.
    const struct {
        const char *what;
        std::vector<std::int32_t> given, drawn;
    } cases[] = {
        {"one curve", {0}, {0}},
        {"two curves", {0, 0}, {0, blue}},
        {"three curves", {0, 0, 0}, {0, blue, red}},
        {"a chosen colour is kept and not given again", {0, 0, blue}, {0, red, blue}},
        {"a chosen first curve", {0x00FFFF, 0}, {0x00FFFF, blue}},
        {"the second chosen", {0, red, 0}, {0, red, blue}},
        {"every colour taken: they come round", std::vector<std::int32_t>(palette.size() + 2, 0), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int n = int(c.given.size());
        // Slot 2 holds the curves; slot 1 a curve of green that must not count.
        gDisplayParameters[1].color = green;
        // Entry 1 belongs to slot 1, and curve k of slot 2 uses entry k + 1, so the two windows
        // share no entry.
        gNumberOfCurves[1] = 1;
        gGraphParams(1, 1) = 1;
        gNumberOfCurves[2] = std::int16_t(n);
        for (int k = 1; k <= n; ++k) {
            gDisplayParameters[k + 1].color = c.given[std::size_t(k - 1)];
            gGraphParams(k, 2) = std::int16_t(k + 1);
        }
        Graph::GiveDefaultCurveColors(2);
        std::vector<std::int32_t> drawn;
        for (int k = 1; k <= n; ++k)
            drawn.push_back(gDisplayParameters[k + 1].color);
        std::vector<std::int32_t> expected = c.drawn;
        // An empty list stands for the case whose result depends on the palette's size. It has two
        // curves more than there are colours: one for black, and one to show the start of the
        // second round.
        if (expected.empty()) {
            // Black, the whole palette once, then round again from its start.
            expected = {0};
            expected.insert(expected.end(), palette.begin(), palette.end());
            expected.push_back(palette[0]);
        }
        EXPECT_EQ(drawn, expected);
        // Filling in slot 2 must not touch a curve of the other window.
        EXPECT_EQ(gDisplayParameters[1].color, green);
    }
}

} // namespace testing_kora
