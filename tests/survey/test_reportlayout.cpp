// The well profile report's table, output file, printed pages and preview, without the window.

#include "survey/profilereport.h"

#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "testsupport.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

using namespace testing_kora;
using namespace SurveyReport;

namespace {

// Checks the well profile report from calculated points to output by comparing exact results, with
// no window needed. Points become a text grid, and that grid feeds the output file, the preview
// text and a print table whose steps draw on a recording canvas. The canvas keeps its operations
// in order, so page breaks, positions and fonts can be read back afterwards. The print steps have
// to run in sequence, because the user scale set by a callback decides the coordinates that are
// recorded.
class ReportLayoutTest : public KoraTest {
protected:
    // Points differ only in depth, 100 apart from 0, so a depth text identifies its row: point
    // index 16 reads 1600. The factor 1 leaves lengths unconverted.
    static Grid gridOf(int dataRows)
    {
        std::vector<ResultPoint> pts(static_cast<size_t>(dataRows));
        for (int i = 0; i < dataRows; ++i)
            pts[size_t(i)].depth = 100.0 * i;
        return FillGrid(pts, 1, QStringLiteral("feet"), QStringLiteral("degrees"));
    }
    // The data lines of each page of a recorded print run, split at the page breaks.
    static std::vector<int> dataLinesPerPage(const RecordingCanvas &c)
    {
        // Starts with one page because a break is recorded only between pages. Counting only
        // column 1 (x = 20) gives one hit per table line; the y limit drops the labels and column
        // heads printed at the same x.
        std::vector<int> pages{0};
        for (const auto &op : c.ops()) {
            if (op.kind == RecordingCanvas::Op::NewPage)
                pages.push_back(0);
            else if (op.kind == RecordingCanvas::Op::Print && op.x1 == 20 && op.y1 >= 91.2 - 1e-9)
                ++pages.back();
        }
        return pages;
    }
    // Runs the steps in list order on the calling thread. The steps work on the caller's canvas
    // and callbacks, which must outlive this call.
    static void run(const std::vector<std::function<void()>> &steps)
    {
        for (const auto &s : steps)
            s();
    }
};

} // namespace

TEST_F(ReportLayoutTest, EmptyReportWritesTwoHeadLinesAndSixteenEmptyLines)
{
    const Grid g = FillGrid({}, 1, QStringLiteral("feet"), QStringLiteral("degrees"));
    // Two head rows plus the minimum of 16 data rows.
    EXPECT_EQ(g.size(), 18u);
    QByteArray want = "Depth,True Vertical Depth,Horizon. Distance North,Horizon. Distance East,Inclination,Azimuth,Dog leg,\r\n"
                      "feet,feet,feet,feet,degrees,degrees,deg/100 feet,\r\n";
    // Every cell is followed by a comma, the last one too, so an empty row of seven cells is seven
    // commas.
    for (int i = 0; i < 16; ++i)
        want += ",,,,,,,\r\n";
    EXPECT_EQ(OutFileBytes(g), want);

    const QString path = config->path() + QStringLiteral("/well.out");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The expected text is 298 bytes, so any of the 5000 old bytes left behind would show up
        // in the comparison.
        old.write(QByteArray(5000, 'x')); // a longer file is replaced whole
    }
    WriteOutFile(path, g);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), want);
    EXPECT_THROW(WriteOutFile(config->path() + QStringLiteral("/no/such/dir/x.out"), g), vb::VbError);
}

TEST_F(ReportLayoutTest, RowsFollowThePointCountAndNeverFallBelowEighteen)
{
    // The count is the larger of points and 16, plus 2 head rows: 16 points still give 18, and 17
    // give 19.
    for (const auto &[points, rows] : {std::pair{0, 18}, {1, 18}, {16, 18}, {17, 19}, {100, 102}})
        EXPECT_EQ(RowCount(points), rows) << points;
    const Grid g = gridOf(17);
    EXPECT_EQ(g.size(), 19u);
    // Row index 18 is the last: 2 head rows, then point index 16 at depth 1600.
    EXPECT_EQ(g[18][0], QStringLiteral("1600"));
}

TEST_F(ReportLayoutTest, FormatsValuesAndConvertsTheDogLeg)
{
    // Lengths round to whole numbers with halves away from zero (-12.5 gives -13), while angles
    // are held in radians and shown in degrees with two decimals.
    ResultPoint p;
    p.depth = 1000.4;
    p.tvd = 999.5;
    p.north = -12.5;
    p.east = 0.49;
    p.inc = 90 * 3.14159265358979 / 180;
    p.azi = 3.14159265358979 / 2;
    p.dogLeg = 10;
    const Row feet = PointRow(p, 1);
    const char *want[] = {"1000", "1000", "-13", "0", "90.00", "90.00", "10.00"};
    for (int c = 0; c < kColumns; ++c)
        EXPECT_EQ(feet[size_t(c)], QString::fromLatin1(want[c])) << c;
    // Feet shown as metres: 10 deg per 100 ft is 32.81 deg per 100 m.
    const Row metres = PointRow(p, 0.3048);
    // 1000.4 * 0.3048 = 304.92, shown as 305. The dog leg is divided by the factor instead, as its
    // length is in the denominator.
    EXPECT_EQ(metres[0], QStringLiteral("305"));
    EXPECT_EQ(metres[6], QStringLiteral("32.81"));
    // A system without a factor shows 0 for lengths and leaves the dog leg as it is.
    const Row none = PointRow(p, 0);
    EXPECT_EQ(none[0], QStringLiteral("0"));
    EXPECT_EQ(none[6], QStringLiteral("10.00"));
}

TEST_F(ReportLayoutTest, PrintTableSplitsNamesIntoWords)
{
    const PrintTable t = BuildPrintTable(gridOf(3));
    ASSERT_EQ(t.size(), size_t(kColumns + 1));
    const auto lines = [&](int c) { return QStringList{t[size_t(c)][1], t[size_t(c)][2], t[size_t(c)][3]}; };
    EXPECT_EQ(lines(2), (QStringList{"True", "Vertical", "Depth"}));
    EXPECT_EQ(lines(1), (QStringList{"Depth", " ", " "}));
    EXPECT_EQ(lines(7), (QStringList{"Dog", "leg", " "}));
    EXPECT_EQ(t[7][4], QStringLiteral("deg/100 feet"));
    EXPECT_EQ(t[1][5], QStringLiteral("0"));
    EXPECT_EQ(t[1][7], QStringLiteral("200"));
    // The 18 grid rows gain 2 lines because the name row is spread over three, and 1 more for
    // index 0.
    EXPECT_EQ(t[1].size(), size_t(18 + 2 + 1)); // 16 data rows still take their lines
}

TEST_F(ReportLayoutTest, PagesSliceTheDataRows)
{
    struct Case {
        // Pages normally take 39 lines. With 80 rows the 41 left after page one stay together,
        // while 81 rows leave 42, which split into 39 and 3.
        int rows;
        std::vector<int> pages;
    } cases[] = {{16, {16}}, {39, {39}}, {40, {39, 1}}, {80, {39, 41}}, {81, {39, 39, 3}}, {200, {39, 39, 39, 39, 39, 5}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        // Takes the grid's row count, heads included, and returns inclusive pairs of print table
        // lines: 16 rows give the single slice 5 to 20.
        const auto slices = PageSlices(c.rows + 2);
        std::vector<int> sizes;
        for (const auto &[a, b] : slices)
            sizes.push_back(b - a + 1);
        EXPECT_EQ(sizes, c.pages);
        EXPECT_EQ(slices.front().first, 5);
        EXPECT_EQ(slices.back().second, c.rows + 4);

        // The same pages in one document on a recording canvas.
        RecordingCanvas page(11906, 16838);
        // The corners callback sets the 210 by 297 scale, without which the x = 20 and y = 91.2
        // tests in dataLinesPerPage would not match.
        run(PrintSteps(page, BuildPrintTable(gridOf(c.rows)), ReportPageTexts(), [&] { page.SetUserCorners(0, 0, 210, 297); }, [] {}));
        EXPECT_EQ(dataLinesPerPage(page), c.pages);
        EXPECT_EQ(page.ops(RecordingCanvas::Op::EndDoc).size(), 1u);
        EXPECT_EQ(page.ops().back().kind, RecordingCanvas::Op::EndDoc);
    }
}

TEST_F(ReportLayoutTest, PagePutsEveryTextWhereTheLayoutSays)
{
    RecordingCanvas page(11906, 16838);
    page.FontName = QStringLiteral("DejaVu Serif");
    int between = 0;
    run(PrintSteps(page, BuildPrintTable(gridOf(41)), ReportPageTexts(), [&] { page.SetUserCorners(0, 0, 210, 297); },
                   [&] { ++between; }));
    // 41 rows make pages of 39 and 2, so the callback between pages runs once.
    EXPECT_EQ(between, 1);
    std::vector<RecordingCanvas::Op> first;
    for (const auto &op : page.ops()) {
        if (op.kind == RecordingCanvas::Op::NewPage)
            break;
        if (op.kind == RecordingCanvas::Op::Print)
            first.push_back(op);
    }
    EXPECT_EQ(page.ScaleWidth(), 210);
    // A negative x matches any position. The x is needed for texts such as "Depth", which heads
    // column 1 and is also the last word of column 2.
    const auto find = [&](const QString &text, double x = -1) -> const RecordingCanvas::Op * {
        for (const auto &op : first)
            if (op.text == text && (x < 0 || std::abs(op.x1 - x) < 1e-9))
                return &op;
        return nullptr;
    };
    const auto *title = find(QStringLiteral("Well Profile Results"));
    ASSERT_NE(title, nullptr);
    // The centre is that of the table, 20 + 160 / 2, not of the 210 wide page.
    EXPECT_NEAR(title->x1 + title->textWidth / 2, 100, 1e-9);
    EXPECT_NEAR(title->y1, 46.7, 1e-9);
    EXPECT_EQ(title->fontSize, 12);
    EXPECT_TRUE(title->fontBold);
    // Lines are 4.45 apart: the name words start at 64.5, and the unit at 82.3 is four lines
    // lower.
    const struct {
        const char *text;
        double x, y;
    } fixed[] = {{"Client Name:", 20, 28.9}, {"Well Name:", 20, 33.35}, {"Job Description:", 20, 37.8}, {"True", 20 + 160.0 / 7, 64.5},
                 {"Vertical", 20 + 160.0 / 7, 68.95}, {"Depth", 20 + 160.0 / 7, 73.4}, {"deg/100 feet", 20 + 6 * 160.0 / 7, 82.3}};
    for (const auto &f : fixed) {
        SCOPED_TRACE(f.text);
        const auto *op = find(QString::fromLatin1(f.text), f.x);
        ASSERT_NE(op, nullptr);
        EXPECT_NEAR(op->x1, f.x, 1e-9);
        EXPECT_NEAR(op->y1, f.y, 1e-9);
        EXPECT_EQ(op->fontSize, 10);
        EXPECT_FALSE(op->fontBold);
        EXPECT_EQ(op->fontName, QStringLiteral("DejaVu Serif"));
    }
    // Data line n of the page at 91.2 + 4.45 n, column c at 20 + (160 / 7)(c - 1).
    int seen = 0;
    for (const auto &op : first) {
        if (op.y1 < 91.2 - 1e-9)
            continue;
        // Rounds to the nearest line and column, then checks the exact position, so text off the
        // layout fails here. Nothing but table cells may be printed from 91.2 down.
        const double n = std::round((op.y1 - 91.2) / 4.45);
        EXPECT_NEAR(op.y1, 91.2 + 4.45 * n, 1e-9);
        const double c = std::round((op.x1 - 20) / (160.0 / 7)) + 1;
        EXPECT_NEAR(op.x1, 20 + (160.0 / 7) * (c - 1), 1e-9);
        if (c == 1) {
            EXPECT_EQ(op.text, QString::number(100 * int(n))); // point n + 1 has depth 100 n
        }
        ++seen;
    }
    EXPECT_EQ(seen, 39 * kColumns);
}

TEST_F(ReportLayoutTest, PreviewPadsEveryCellToThirtyFiveBlanks)
{
    // Each character counts as one unit, so padding to the width of 35 blanks means padding to 35
    // characters.
    const auto width = [](const QString &t) { return double(t.size()); };
    const Grid g = gridOf(2);
    const QString text = PreviewText(g, ReportPageTexts(), width);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1], QStringLiteral("\t"));
    // "Project - " has 10 characters, hence 25 blanks; "Client Name:" has 12, hence 23.
    EXPECT_EQ(lines[3], QStringLiteral("\tProject - ") + QString(25, QLatin1Char(' ')) + QStringLiteral(" ()"));
    EXPECT_EQ(lines[5], QStringLiteral("\tClient Name:") + QString(23, QLatin1Char(' ')) + QStringLiteral("\t"));
    // Rows start after four empty lines; every cell is a TAB and 35 characters.
    const int firstRow = 12;
    EXPECT_TRUE(lines[firstRow].startsWith(QStringLiteral("\tDepth ")));
    for (int r = 0; r < 18; ++r) {
        const QStringList cells = lines[firstRow + r].split(QLatin1Char('\t'));
        // The leading TAB makes the first piece empty, so the seven cells are pieces 1 to 7.
        ASSERT_EQ(cells.size(), kColumns + 1) << r;
        for (int c = 1; c <= kColumns; ++c)
            EXPECT_EQ(cells[c].size(), 35) << r << "," << c;
    }
    // A text already wider than the reference is left as it is.
    EXPECT_EQ(Frontend::PadToWidth(QStringLiteral("ab"), QStringLiteral("abcd"), width), QStringLiteral("abcd"));
    EXPECT_EQ(PreviewText(g, ReportPageTexts(), width), text); // rebuilt the same
}

TEST_F(ReportLayoutTest, PaddingAddsTheBlanksOfTheOneAtATimeLoopWithOneMeasurePerCell)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    const QFontMetricsF fm(f);
    int measured = 0;
    const auto width = [&](const QString &t) {
        // Only measurements made through this function count; direct calls to fm do not.
        ++measured;
        return fm.horizontalAdvance(t);
    };
    const QString ref(35, QLatin1Char(' '));
    const QStringList texts = {"", "0", "-13", "1000", "32.81", "359.99", "Depth", "True Vertical Depth", "deg/100 feet",
                               "Горизонт. расстояние на север", "Азимут", "WWWWWWWWWWWWWWWWWW", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"};
    for (const QString &t : texts) {
        QString slow = t;
        // The reference result: blanks are added until the target is reached or passed, so the
        // width may end up just beyond it.
        while (fm.horizontalAdvance(slow) < fm.horizontalAdvance(ref))
            slow += QLatin1Char(' ');
        EXPECT_EQ(Frontend::PadToTarget(fm.horizontalAdvance(ref), fm.horizontalAdvance(QStringLiteral(" ")), t, width), slow) << t.toStdString();
    }
    EXPECT_EQ(measured, texts.size());

    // A long table: a few measures per distinct text, not one per blank.
    measured = 0;
    const Grid g = gridOf(3000);
    PreviewText(g, ReportPageTexts(), width);
    // 3002 rows of 7 cells are 21014 cells, yet only the 3000 depths differ from row to row. The
    // limit holds only if a repeated text is not measured again.
    EXPECT_LT(measured, 3000 + 100);
}
