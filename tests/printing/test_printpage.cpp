// The graph print page on recording canvases: time range and divisions, page furniture, curves
// and report comments, in page millimetres.

#include "printfixture.h"

#include "acquisition/readingstate.h"
#include "platform/clock.h"
#include "printing/printscale.h"
#include "graph/readvalue.h"
#include "printing/printsource.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QImage>

using namespace testing_kora;
using PrintGraph::PrintGraphPage;

namespace {
// Times are doubles counted in days, so these constants turn hours, minutes and seconds into day
// fractions: 15 * kMinute is about 0.0104. Divisions such as TimeDivision use the same unit, which
// is why failure messages multiply by 86400 to show seconds.
constexpr double kDay = 1;
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = 1.0 / 1440;
constexpr double kSecond = 1.0 / 86400;

// The default tolerance, read as days, is about 0.09 s. Checks that must tell finer times apart
// pass their own, such as 1e-9, about 0.09 ms. The same helper also compares positions in
// millimetres.
bool near(double a, double b, double tol = 1e-6) { return std::abs(a - b) <= tol; }
} // namespace

// ---------------------------------------------------------------- time range and divisions

TEST(PrintScale, LaddersAndTheirEnds)
{
    // Each row gives a count, its unit and the division expected in days. Four divisions must hold
    // the count: 45 s takes 12 s (48 s in all), 30 minutes ("n") take 8 (32 in all), 3 days take
    // 0.75. Zero is expected for a count past the end of its ladder (61 s, 101 d) and for an
    // unknown unit, while a count of zero still gets a usable division.
    struct Case {
        int count;
        const char *unit;
        double division;
    } cases[] = {
        {0, "s", 1 * kSecond},   {45, "s", 12 * kSecond}, {60, "s", 15 * kSecond}, {61, "s", 0},
        {1, "n", 15 * kSecond},  {30, "n", 8 * kMinute},  {60, "n", 15 * kMinute}, {0, "h", 30 * kMinute},
        {3, "h", 1 * kHour},     {24, "h", 6 * kHour},    {3, "d", 0.75},          {100, "d", 25},
        {101, "d", 0},           {5, "x", 0},
    };
    for (const Case &c : cases) {
        // Starting at -1 proves that the zero for an unusable count or unit is really written: a
        // call that left the variable alone would fail the comparison.
        double division = -1;
        Scale::ChooseTimeDivision(c.count, QString::fromLatin1(c.unit), division);
        EXPECT_TRUE(near(division, c.division, 1e-12)) << c.count << c.unit << " gave " << division * 86400 << " s";
    }
}

TEST_F(PrintPageTest, DivisionOfARange)
{
    // Automatic rows expect a rounded division whose four steps cover the range: 2 h 10 min takes
    // 1 h, and 30 min 20 s still fits 4 * 8 = 32 minutes. The 150 days lie beyond the ladder of
    // days, so a plain quarter, 37.5 days, is expected. Manual divisions are a quarter too: 08:00
    // to 18:00 gives 2.5 h. An empty range must still give one second.
    struct Case {
        double from, to;
        bool automatic;
        double division;
    } cases[] = {
        {at(10, 0), at(12, 10), true, 1 * kHour},
        {at(10, 0), at(10, 0, 45), true, 12 * kSecond},
        {at(10, 0), at(10, 30), true, 8 * kMinute},
        {at(10, 0), at(10, 30, 20), true, 8 * kMinute},
        {at(10, 0), at(10, 59, 40), true, 15 * kMinute},
        {at(0, 0), at(23, 30), true, 6 * kHour},
        {at(10, 0), at(10, 30, 0, 6), true, 12 * kHour},
        {at(10, 0), at(15, 0, 0, 6), true, 12 * kHour},
        {at(10, 0), at(11, 0, 0, 8), true, 1 * kDay},
        {at(10, 0), at(10, 0) + 150, true, 150.0 / 4},
        {at(10, 0), at(10, 0), true, 1 * kSecond},
        {at(8, 0), at(18, 0), false, 2.5 * kHour},
        // A single row with manual divisions: a page of four seconds, not a division of zero.
        {at(10, 0), at(10, 0), false, 1 * kSecond},
    };
    for (const Case &c : cases) {
        gAutoTimeScale = c.automatic;
        // With the flag set, FilesAndTime works from the two times assigned below instead of a
        // file's rows, so this test makes no file. The call clears the flag, as checked after it,
        // so every case has to set it again.
        page.mSelectingTime = true;
        page.PrintStartTime = c.from;
        page.PrintEndTime = c.to;
        page.FilesAndTime();
        EXPECT_FALSE(page.mSelectingTime);
        EXPECT_TRUE(near(page.TimeDivision, c.division, 1e-9))
            << vb::TimeText(c.from).toStdString() << "–" << vb::TimeText(c.to).toStdString() << (c.automatic ? " auto" : " manual") << ": "
            << page.TimeDivision * 86400 << " s";
    }
}

TEST_F(PrintPageTest, OpeningTakesTheRangeOfTheFileAndLeavesTheLiveTimesAlone)
{
    // The expected start is 10:05, from the row stored first, although 09:00 is the earliest clock
    // time in the file. Taking the smallest time instead would fail here.
    makeFile(2);
    addRow(at(10, 5), {1, 2});
    addRow(at(9, 0), {1, 2}); // stored later, earlier clock: the recording order decides
    addRow(at(11, 0), {1, 2});
    // 7 and 8 are markers that no row's time could produce. If opening the print source wrote to
    // these globals, the checks at the end of this block would see it.
    gFileStartTime = 7;
    gReadingTime = 8;
    page.FilesAndTime();
    EXPECT_TRUE(page.mRecordsetOpen);
    EXPECT_DOUBLE_EQ(page.PrintStartTime, at(10, 5));
    EXPECT_DOUBLE_EQ(page.PrintEndTime, at(11, 0));
    EXPECT_DOUBLE_EQ(gFileStartTime, 7);
    EXPECT_DOUBLE_EQ(gReadingTime, 8);

    // A later call only works out the division for the range it is given.
    page.mSelectingTime = true;
    // Neither end is a row's time, so a start that went back to the file's 10:05 would show.
    // Twenty minutes over four divisions give the 5 minutes expected.
    page.PrintStartTime = at(10, 0);
    page.PrintEndTime = at(10, 20);
    page.FilesAndTime();
    EXPECT_DOUBLE_EQ(page.PrintStartTime, at(10, 0));
    EXPECT_TRUE(near(page.TimeDivision, 5 * kMinute));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(PrintPageTest, ASourceWithoutRowsShowsAnEmptyPageOfNow)
{
    makeFile(1);
    // The clock is fixed so that "now" is a known value: with no rows to take a range from, the
    // page has to start at 14:00:00 exactly.
    Clock::setNow(at(14, 0, 0));
    // The answer has to be queued before the call, because the message box opens while
    // FilesAndTime is running.
    dialogs->answerMsgBox(Dialogs::vbOK);
    page.FilesAndTime();
    ASSERT_EQ(dialogs->messages(), QStringList{QStringLiteral("There are no readings to print.")});
    EXPECT_DOUBLE_EQ(page.PrintStartTime, at(14, 0));
    EXPECT_TRUE(near(page.TimeDivision, kSecond));
    page.DrawHeader(preview);
    // DrawHeader works out the end of the page from the start and the division: 14:00:00 plus four
    // divisions of one second is 14:00:04.
    EXPECT_TRUE(near(page.PrintEndTime, at(14, 0, 4), 1e-9));
    // The header has already recorded its frame and grid lines. Clearing them means that any line
    // found afterwards could only come from DrawCurves.
    preview.Clear();
    page.DrawCurves(preview);
    EXPECT_TRUE(preview.ops(Op::Line).empty());
}

TEST_F(PrintPageTest, AFileThatCannotBeOpenedIsReportedAndKeepsTheRange)
{
    gDataFileName = dir.filePath(QStringLiteral("missing.mdb"));
    // An arbitrary marker: if the failed opening touched the start time, it would no longer be 3
    // at the end.
    page.PrintStartTime = 3;
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page.FilesAndTime();
    // The error does not leave FilesAndTime as an exception. It ends in exactly one dialog, whose
    // title names the page and the method.
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph Print Preview - FilesAndTime"));
    EXPECT_FALSE(page.mRecordsetOpen);
    EXPECT_DOUBLE_EQ(page.PrintStartTime, 3);
}

// ---------------------------------------------------------------- page furniture

TEST_F(PrintPageTest, FrameTopFollowsTheLowerOfLogoAndHeaderBox)
{
    // T is the frame's top in millimetres: the lower of the two bottoms plus 10, or 20 when
    // neither is shown. A logo at 10 + 25 = 35 and a box at 15 + 30 = 45 give 55. Moving the logo
    // down to 30 + 25 = 55 makes it decide, and gives 65.
    struct Case {
        bool logo;
        float logoTop, logoHeight;
        bool box;
        float boxTop, boxHeight;
        double T;
    } cases[] = {
        {false, 0, 0, false, 0, 0, 20},
        {true, 10, 25, true, 15, 30, 55},
        {true, 30, 25, true, 15, 30, 65},
        {false, 0, 0, true, 12, 20, 42},
        {true, 5, 10, false, 0, 0, 25},
    };
    // Each curve adds a legend row of 6 mm between the frame top and the plot. Without curves the
    // plot top depends on T alone.
    gNumberOfCurves[1] = 0;
    for (const Case &c : cases) {
        // The logo takes left, top, width and height after its visible flag, the header box left,
        // top and height. The null picture does no harm here, since the preview canvas records no
        // picture for the logo.
        page.Image1 = {c.logo, 0, c.logoTop, 30, c.logoHeight, nullptr};
        page.Picture4 = {c.box, 0, c.boxTop, c.boxHeight};
        preview.Clear();
        page.DrawHeader(preview);
        const auto boxes = preview.ops(Op::Box);
        // The frame has to be the first box drawn, as the checks below read only boxes[0].
        ASSERT_FALSE(boxes.empty());
        EXPECT_DOUBLE_EQ(boxes[0].y1, c.T);
        EXPECT_DOUBLE_EQ(boxes[0].x1, 20);
        EXPECT_DOUBLE_EQ(boxes[0].x2, 190);
        EXPECT_DOUBLE_EQ(boxes[0].y2, 277);
        EXPECT_EQ(boxes[0].width, 2);
        // No curves: the plot starts 2 below the frame top, the heading still ends at T + 6.
        EXPECT_FLOAT_EQ(page.mPlotTop, float(c.T + 2));
        const auto heading = prints(preview, QStringLiteral("Time"));
        ASSERT_EQ(heading.size(), 1u);
        EXPECT_NEAR(heading[0].y1 + heading[0].textHeight, c.T + 6, 1e-9);
        // 30 is the middle of the time column, which runs from the frame's left side at 20 to the
        // plot's at 40.
        EXPECT_NEAR(heading[0].x1 + heading[0].textWidth / 2, 30, 1e-9);
    }

    // In Russian the heading of the time column is in Russian too.
    clstranslation russian;
    russian.add(QStringLiteral("164"), {true, QStringLiteral("Time"), QStringLiteral("Время")});
    // The global points to a local object, so it is set back to null right after drawing and
    // before the checks. Left in place, it would dangle once this test returns.
    gTranslation = &russian;
    preview.Clear();
    page.DrawHeader(preview);
    gTranslation = nullptr;
    EXPECT_EQ(prints(preview, QStringLiteral("Время")).size(), 1u);
    EXPECT_TRUE(prints(preview, QStringLiteral("Time")).empty());
}

TEST_F(PrintPageTest, LegendGridAndBottomOnPreviewAndPaper)
{
    makeFile(3);
    // The six ends are all different, so each text can be expected exactly once on the page. They
    // also cover a negative number, a fraction and a value as large as 1e20, which must appear
    // just as vb::CStr writes them.
    const double scales[][2] = {{1, 11}, {-5, 2.5}, {3, 1e20}};
    for (int k = 1; k <= 3; ++k) {
        gDisplayParameters[k].min = scales[k - 1][0];
        gDisplayParameters[k].max = scales[k - 1][1];
    }
    // Both passes expect the same layout, but the paper's bottom line lies at 257 and the
    // preview's at 277. Each canvas has its own entry point, PrintHeader or DrawHeader.
    for (bool onPaper : {false, true}) {
        RecordingCanvas &c = onPaper ? paper : preview;
        if (onPaper)
            page.PrintHeader(c);
        else
            page.DrawHeader(c);
        const double B = onPaper ? 257 : 277;
        // The frame top at 20, three legend rows of 6 and a gap of 2 make 40.
        EXPECT_FLOAT_EQ(page.mPlotTop, 40);
        for (int k = 1; k <= 3; ++k) {
            // Each curve has its own colour, which picks its legend line out from the grid lines
            // and the other curves' legends.
            const std::int32_t colour = 0x10000 + k;
            std::vector<Op> legend;
            for (const Op &op : c.ops(Op::Line))
                if (op.color == colour)
                    legend.push_back(op);
            ASSERT_EQ(legend.size(), 1u) << k;
            EXPECT_DOUBLE_EQ(legend[0].y1, 20 + 6 * k);
            EXPECT_DOUBLE_EQ(legend[0].x1, 40);
            EXPECT_DOUBLE_EQ(legend[0].x2, 190);
            EXPECT_EQ(legend[0].width, 2);
            // Minimum, caption and maximum stand on the line in the curve's colour.
            const ParameterDefinition &d = gDisplayParameters[k];
            const QString texts[] = {vb::CStr(d.min), d.name + QStringLiteral(" (m)"), vb::CStr(d.max)};
            for (const QString &t : texts) {
                const auto p = prints(c, t);
                ASSERT_EQ(p.size(), 1u) << t.toStdString();
                EXPECT_NEAR(p[0].y1 + p[0].textHeight, 20 + 6 * k, 1e-9);
                EXPECT_EQ(p[0].color, colour);
            }
            // The maximum is set right-aligned with two trailing spaces counted in its width,
            // which keeps it clear of the frame's side at 190. The caption below is centred on
            // 115, halfway between 40 and 190.
            const auto hi = prints(c, vb::CStr(d.max))[0];
            EXPECT_NEAR(hi.x1 + c.TextWidth(vb::CStr(d.max) + QStringLiteral("  ")), 190, 1e-9);
            const auto cap = prints(c, d.name + QStringLiteral(" (m)"))[0];
            EXPECT_NEAR(cap.x1 + cap.textWidth / 2, 115, 1e-9);
        }
        // Value grid from 2 above the plot top down to the bottom line; its middle heavier on
        // paper only.
        int gridLines = 0;
        for (const Op &op : c.ops(Op::Line))
            if (op.width == 1 && op.x1 == op.x2) {
                ++gridLines;
                EXPECT_DOUBLE_EQ(op.y1, 38);
                EXPECT_DOUBLE_EQ(op.y2, B);
            }
        // The preview draws nine thin upright lines. On paper the middle one, at 115, is a narrow
        // box instead, which leaves eight.
        EXPECT_EQ(gridLines, onPaper ? 8 : 9);
        int thinBoxes = 0;
        for (const Op &op : c.ops(Op::Box))
            if (op.width == 1)
                ++thinBoxes;
        // The paper's six thin boxes are the upright one at 115 and five more, the one on the
        // bottom line among them. The two looked up below are 0.2 mm thick, 0.1 to each side of
        // the line they strengthen.
        EXPECT_EQ(thinBoxes, onPaper ? 1 + 5 : 0);
        if (onPaper) {
            const auto boxes = c.ops(Op::Box);
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const Op &b) {
                return b.x1 == 114.9 && b.x2 == 115.1 && b.y1 == 38 && b.y2 == 257;
            }));
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const Op &b) {
                return b.x1 == 40 && b.x2 == 190 && near(b.y1, 257 - 0.1) && near(b.y2, 257 + 0.1);
            }));
        }
        // Seventeen time lines from the plot top to the bottom line.
        std::vector<double> ys;
        // The legend lines are horizontal too, but have width 2, so asking for width 1 leaves only
        // the time grid. Seventeen lines bound sixteen intervals over the page's four divisions.
        for (const Op &op : c.ops(Op::Line))
            if (op.width == 1 && op.y1 == op.y2)
                ys.push_back(op.y1);
        ASSERT_EQ(ys.size(), 17u);
        EXPECT_DOUBLE_EQ(ys.front(), 40);
        EXPECT_DOUBLE_EQ(ys.back(), B);
    }
    // The paper gets its own font size and scale, the preview the zoom's.
    EXPECT_EQ(paper.FontSize, 10);
    EXPECT_EQ(preview.FontSize, 5);
    EXPECT_EQ(paper.FontName, QStringLiteral("MS Sans Serif"));
}

TEST_F(PrintPageTest, TimeLabelsAndTheEndOfThePage)
{
    makeFile(1);
    page.PrintStartTime = at(10, 0);
    page.TimeDivision = 15 * kMinute;
    page.DrawHeader(preview);
    const double B = 277, top = page.mPlotTop;
    const QString times[] = {QStringLiteral("10:00:00"), QStringLiteral("10:15:00"), QStringLiteral("10:30:00"),
                             QStringLiteral("10:45:00"), QStringLiteral("11:00:00")};
    for (int k = 0; k <= 4; ++k) {
        const auto p = prints(preview, times[k]);
        ASSERT_EQ(p.size(), 1u) << k;
        // With one curve the plot top is 28, so the second label belongs at 28 + 249 / 4 = 90.25.
        // Only the first and last labels are moved from these even steps, to make room for the
        // date and to stay above the bottom line.
        double y = top + (B - top) * k / 4;
        if (k == 0)
            y += 6; // under the date
        if (k == 4)
            y -= 4; // lifted above the bottom line
        EXPECT_NEAR(p[0].y1 + p[0].textHeight / 2, y, 1e-9) << k;
        EXPECT_DOUBLE_EQ(p[0].x1, 22);
    }
    // Only the first label shows the date within one day.
    const auto dates = prints(preview, QStringLiteral("05-Mar-24"));
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_NEAR(dates[0].y1 + dates[0].textHeight / 2, top, 1e-9);
    EXPECT_DOUBLE_EQ(page.PrintEndTime, at(11, 0));
    // Label ticks, heavy, from 38.
    int ticks = 0;
    // The legend line has width 2 as well but starts at 40, so the start at 38 singles out the
    // ticks, one for each of the five labels.
    for (const Op &op : preview.ops(Op::Line))
        if (op.width == 2 && op.x1 == 38)
            ++ticks;
    EXPECT_EQ(ticks, 5);

    // A division that is no whole number of seconds ends the page on the label's second.
    page.TimeDivision = 15 * kMinute + 0.3 * kSecond;
    // Four divisions of 15 min 0.3 s end at 11:00:01.2, while the label shows whole seconds, so
    // the page must end at 11:00:01. Earlier output may stay on the canvas, as only the end time
    // is read.
    page.DrawHeader(preview);
    EXPECT_DOUBLE_EQ(page.PrintEndTime, at(11, 0, 1));
}

TEST_F(PrintPageTest, DatesShowOnADayChange)
{
    makeFile(1);
    // Labels 18:00, 00:00 (+1 day), 06:00, 12:00, 18:00: the day changes at the second label.
    page.PrintStartTime = at(18, 0);
    page.TimeDivision = 6 * kHour;
    page.DrawHeader(preview);
    const double B = 277, top = page.mPlotTop;
    // A label that shows a date puts it at the label's own height and moves the time 6 below it.
    const double y1 = top + (B - top) / 4;
    const auto second = prints(preview, QStringLiteral("06-Mar-24"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].y1 + second[0].textHeight / 2, y1, 1e-9);
    const auto midnight = prints(preview, QStringLiteral("00:00:00"));
    ASSERT_EQ(midnight.size(), 1u);
    EXPECT_NEAR(midnight[0].y1 + midnight[0].textHeight / 2, y1 + 6, 1e-9);
    // The last label is 18:00 on the 6th, exactly one day after the start, so the 7th is never
    // reached. The single match for the 6th above also shows that later labels of that day do not
    // repeat the date.
    EXPECT_TRUE(prints(preview, QStringLiteral("07-Mar-24")).empty());

    // The last label on a new day: date 10 and time 4 above the bottom line.
    preview.Clear();
    // The division is still 6 hours, so the labels run 00:30, 06:30, 12:30, 18:30 and 00:30 on the
    // next day.
    page.PrintStartTime = at(0, 30);
    page.DrawHeader(preview);
    const auto lastDate = prints(preview, QStringLiteral("06-Mar-24"));
    ASSERT_EQ(lastDate.size(), 1u);
    EXPECT_NEAR(lastDate[0].y1 + lastDate[0].textHeight / 2, B - 10, 1e-9);
    const auto lastTime = prints(preview, QStringLiteral("00:30:00"));
    // The first and last labels carry the same clock time. The page is labelled from top to
    // bottom, so the second match is the one near the bottom line.
    ASSERT_EQ(lastTime.size(), 2u);
    EXPECT_NEAR(lastTime[1].y1 + lastTime[1].textHeight / 2, B - 4, 1e-9);
    EXPECT_EQ(prints(preview, QStringLiteral("05-Mar-24")).size(), 1u);
}

TEST_F(PrintPageTest, PaperCarriesLogoAndHeaderTextThePreviewLeavesToItsControls)
{
    makeFile(1);
    // The pixels are never filled in, because the recording canvas is only asked which image it
    // was given: the check compares pointers.
    auto logo = std::make_shared<QImage>(8, 4, QImage::Format_RGB32);
    page.Image1 = {true, 12, 8, 40, 20, logo};
    page.Picture4 = {true, 60, 5, 30};
    gHeaderText = QStringLiteral(" Client : A\r\n Field  : B\r\n Well   : C\r\n Job    : D");
    page.PrintHeader(paper);
    const auto pictures = paper.ops(Op::Picture);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].picture, logo.get());
    EXPECT_DOUBLE_EQ(pictures[0].x1, 12);
    EXPECT_DOUBLE_EQ(pictures[0].y1, 8);
    // For a picture the recorded x2 and y2 hold its width and height, not its far corner: 40 and
    // 20 as given above, rather than 52 and 28.
    EXPECT_DOUBLE_EQ(pictures[0].x2, 40);
    EXPECT_DOUBLE_EQ(pictures[0].y2, 20);
    // Measured after PrintHeader, so that the height belongs to the font the header was printed
    // in.
    const double h = paper.TextHeight(QStringLiteral("W"));
    const QStringList lines = gHeaderText.split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        const auto p = prints(paper, lines[i]);
        ASSERT_EQ(p.size(), 1u) << i;
        EXPECT_DOUBLE_EQ(p[0].x1, 60);
        // The first line starts one text height below the box's top, not at the top itself, and
        // the others follow at the same distance.
        EXPECT_NEAR(p[0].y1, 5 + h * (i + 1), 1e-9);
    }
    // The header box ends at 5 + 30 = 35 and the logo at 8 + 20 = 28. From 35 it is 10 to the
    // frame, 6 for the one legend row and 2 to the plot.
    EXPECT_NEAR(page.mPlotTop, 5 + 30 + 10 + 6 + 2, 1e-6); // the box's bottom is the lower
    page.DrawHeader(preview);
    EXPECT_TRUE(preview.ops(Op::Picture).empty());
    EXPECT_TRUE(prints(preview, lines[0]).empty());
}

TEST_F(PrintPageTest, ACurveOutsideTheSlotTableIsReported)
{
    makeFile(1);
    // The index picks the page's slot in the table of curves. 65 lies outside it, so looking up
    // the curves raises the subscript error expected below.
    gPrintFormIndex = 65;
    page.PrintStartTime = at(10, 0);
    page.TimeDivision = 15 * kMinute;
    dialogs->answerMsgBox(Dialogs::vbRetry);
    page.DrawHeader(preview);
    // Exactly one dialog shows that Retry does not run into the same failing step again.
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Graph Print Preview - DrawHeader"));
    EXPECT_TRUE(dialogs->shown()[0].prompt.contains(vb::ErrorText(vb::ErrSubscript)));
    // Retry went on with the next steps: the labels are there.
    EXPECT_EQ(prints(preview, QStringLiteral("11:00:00")).size(), 1u);
}

// -999.25 stored in the file (another program's NULL value) is no value to the print source, as
// NULL is, and to the graph's read-back of a value; -999.2 is a number.
TEST_F(PrintPageTest, AStoredNullValueIsNoValueToThePrintAndTheReadBack)
{
    // -999.25 has an exact binary form, so a stored marker can be recognised by equality. The
    // -999.2 beside it shows that numbers merely close to it are kept.
    makeFile(2);
    addRow(at(10, 0, 0), {-999.25, 4});
    addRow(at(10, 0, 1), {-999.2, -999.25});
    const std::unique_ptr<PrintGraph::PrintSource> source = PrintGraph::OpenLogData(gDataFileName, 2);
    // Seek sets the time range and each Next moves to one row, so Value answers for the row
    // reached last. Curves are counted from 1.
    source->Seek(at(10, 0, 0), at(10, 0, 5));
    ASSERT_TRUE(source->Next());
    EXPECT_FALSE(source->Value(1).has_value());
    EXPECT_EQ(source->Value(2), std::optional<double>(4));
    ASSERT_TRUE(source->Next());
    EXPECT_EQ(source->Value(1), std::optional<double>(-999.2));
    EXPECT_FALSE(source->Value(2).has_value());
    // Slots are indexed by curve number, so element 0 is unused. The source still stands on the
    // second row, where curve 2 has no value, and its 7 must survive.
    float into[3] = {0, 7, 7};
    source->ValuesInto({1, 2}, into);
    EXPECT_FLOAT_EQ(into[2], 7) << "no value leaves the slot as it was";

    // The result has two levels: an empty optional would mean that no row was found, while NaN
    // inside it means a row without a value for this curve. Presence is therefore asserted before
    // the value is read.
    const std::optional<double> read = Graph::RecordedValue(con(), at(10, 0, 0), 1);
    ASSERT_TRUE(read.has_value()) << "the row is there";
    EXPECT_TRUE(std::isnan(*read)) << *read;
    EXPECT_DOUBLE_EQ(*Graph::RecordedValue(con(), at(10, 0, 0), 2), 4);
}
