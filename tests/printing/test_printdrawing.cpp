// Curves drawn at the device's resolution, checked on the pixels of real surfaces: a day of rows
// on the preview image inks exactly the pixels that drawing each step on its own inks, and a
// wrapping curve beyond its scale shows only its wrapped copies, on the preview and on paper.

#include "printfixture.h"

#include "ink.h"
#include "platform/imagecanvas.h"
#include "printing/printgraphpaper.h"

#include <QImage>
#include <QPrinter>
#include <QProcess>

using namespace testing_kora;

namespace {
constexpr double kMinute = 1.0 / 1440;

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Pixels of the colour (an RGB long, red in the lowest byte) in the rectangle, edges included.
int countColour(const QImage &img, std::int32_t rgb, int x1, int y1, int x2, int y2, int tolerance = 0)
{
    const QColor want = ImageCanvas::ToColor(rgb);
    int n = 0;
    for (int y = std::max(0, y1); y <= std::min(img.height() - 1, y2); ++y)
        for (int x = std::max(0, x1); x <= std::min(img.width() - 1, x2); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
                 std::abs(c.blue() - want.blue()) <= tolerance;
        }
    return n;
}

class PrintDrawingTest : public PrintPageTest {
protected:
    // Rows one second apart over the whole day of `day0` (with the seconds left out that `skip`
    // names), the values of curve j given by value(second, j); one transaction.
    void addDay(double day0, const std::function<bool(int)> &skip, const std::function<double(int, int)> &value)
    {
        QString sql = QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\"");
        for (int j = 1; j <= gNumberOfParameters; ++j)
            sql += u',' + db::quoteIdentifier(dbase::ColumnName(j, gDisplayParameters[j].name));
        sql += QStringLiteral(") VALUES (?, ?");
        for (int j = 1; j <= gNumberOfParameters; ++j)
            sql += QStringLiteral(", ?");
        sql += u')';
        con().begin();
        db::Statement insert = con().prepare(sql);
        for (int s = 0; s < 86400; ++s) {
            if (skip(s))
                continue;
            const double t = day0 + seconds(s);
            insert.bind(1, dbase::StoredDate(t));
            insert.bind(2, dbase::StoredTime(t));
            for (int j = 1; j <= gNumberOfParameters; ++j)
                insert.bind(j + 2, value(s, j));
            insert.execute();
        }
        con().commit();
    }
};
} // namespace

// A day of one reading a second, about a hundred rows to each pixel row of the preview: curves
// that climb in steps, jump about a swing that runs past both ends of the scale, swing through
// several ranges, with and without wrapping, on an odd scale; gaps of 100 s and more, a gap of
// 99 s and a lone row between gaps. The reduced drawing inks the very pixels that the steps drawn
// one by one ink; where curves cross, which colour lies on top may differ, as each curve is now
// drawn whole in its turn.
TEST_F(PrintDrawingTest, ADayOnThePreviewInksThePixelsOfEveryStep)
{
    makeFile(4);
    const bool wraps[] = {false, true, false, true, false};
    const std::int32_t colours[] = {0, 0x0000FF, 0x00A000, 0xFF0000, 0x00A0A0};
    for (int p = 1; p <= 4; ++p) {
        gDisplayParameters[p].Wrapping = wraps[p];
        gDisplayParameters[p].color = colours[p];
    }
    gDisplayParameters[4].min = -20; // an odd scale
    gDisplayParameters[4].max = 37;
    const auto noise = [](int s, int j) { return std::uint32_t(s * 2654435761u + std::uint32_t(j) * 40503u) >> 16; };
    const auto value = [&](int s, int j) -> double {
        switch (j) {
        case 1: return double((s / 7 + 13) % 120) - 10;                                     // steps past both ends
        case 2: return std::round(50 + 65 * std::sin(s / 5000.0)) + double(noise(s, j) % 21) - 10; // jumps, clipped
        case 3: return std::round(50 + 170 * std::sin(s / 3000.0));                          // through ranges
        default: return double(noise(s, j) % 5) + (s / 20000) * 9 - 15;                     // narrow, in steps
        }
    };
    const auto skip = [](int s) {
        return (s > 30000 && s < 30300) ||              // a gap of 300 s
               (s > 50000 && s < 50200 && s != 50100) || // a lone row between two gaps
               (s > 60000 && s < 60099);                 // 99 s: still joined
    };
    const double day0 = at(0, 0, 0);
    addDay(day0, skip, value);
    page.FilesAndTime();
    page.mSelectingTime = true;
    page.PrintStartTime = day0;
    page.PrintEndTime = day0 + 1;
    page.FilesAndTime();
    page.TimeDivision = 0.25;

    ImageCanvas reduced(794 * 15, 1123 * 15), reference(794 * 15, 1123 * 15);
    page.DrawHeader(reduced);
    page.DrawHeader(reference);
    ASSERT_NEAR(page.PrintEndTime, day0 + 1, 1e-9);
    page.DrawCurves(reduced);
    ASSERT_TRUE(dialogs->shown().empty());

    // The steps one by one, as the walk hands them over.
    std::vector<float> previous(5);
    double t0 = 0;
    for (int s = 0; s < 86400; ++s) {
        if (skip(s))
            continue;
        const double t = day0 + seconds(s);
        for (int p = 1; p <= 4; ++p) {
            const float v = float(value(s, p));
            const ParameterDefinition &d = gDisplayParameters[p];
            page.PlotLine(reference, d.color, d.min, d.max, v, s == 0 ? v : previous[std::size_t(p)], t, s == 0 ? t : t0,
                          d.Wrapping);
            previous[std::size_t(p)] = v;
        }
        t0 = t;
    }

    const QImage &a = reduced.image(), &b = reference.image();
    ASSERT_EQ(a.size(), b.size());
    const InkComparison ink = CompareInk(a, b);
    EXPECT_EQ(ink.onlyFirst, 0);
    EXPECT_EQ(ink.onlySecond, 0);
    // Every curve is on the page, down the whole plot.
    const int plotTop = int(page.mPlotTop * 1123 / 297.0) + 2, plotBottom = int(277 * 1123 / 297.0) - 2;
    for (int p = 1; p <= 4; ++p) {
        const std::int32_t c = gDisplayParameters[p].color;
        EXPECT_GT(countColour(a, c, 0, plotTop, a.width() - 1, plotTop + 40), 0) << p;
        EXPECT_GT(countColour(a, c, 0, plotBottom - 40, a.width() - 1, plotBottom), 0) << p;
    }
    EXPECT_GT(ink.inkedFirst, 50000);
}

// A wrapping curve above its scale is shown by its copy one range lower; the step itself lies
// beyond the right edge and is not drawn along it, on the preview or on paper. Without wrapping
// the step runs down the edge.
TEST_F(PrintDrawingTest, AWrappingCurveBeyondItsScaleDoesNotRunAlongTheEdge)
{
    constexpr std::int32_t kRed = 0x0000FF;
    makeFile(1);
    gDisplayParameters[1].color = kRed;
    // 110 for the whole hour: 10 above a 0..100 scale.
    addRows(at(10, 0), at(11, 0), 10, [](int) { return 110; });
    for (bool wrapping : {true, false}) {
        SCOPED_TRACE(wrapping ? "wrapping" : "not wrapping");
        gDisplayParameters[1].Wrapping = wrapping;
        page.FilesAndTime();
        page.PrintStartTime = at(10, 0);
        page.TimeDivision = 15 * kMinute;

        // The preview at three pixels a millimetre.
        ImageCanvas image(630 * 15, 891 * 15);
        page.DrawHeader(image);
        page.DrawCurves(image);
        const QImage &img = image.image();
        const int y1 = int((page.mPlotTop + 30) * 3), y2 = int((277 - 30) * 3);
        const int alongEdge = countColour(img, kRed, 567, y1, 573, y2);
        const int copy = countColour(img, kRed, 3 * 55 - 3, y1, 3 * 55 + 3, y2);
        if (wrapping) {
            EXPECT_EQ(alongEdge, 0);
            EXPECT_GT(copy, (y2 - y1) * 2);
        } else {
            EXPECT_GT(alongEdge, (y2 - y1) * 2);
            EXPECT_EQ(copy, 0);
        }

        // Paper, rendered at 100 dots an inch.
        const QString pdf = dir.filePath(QStringLiteral("edge.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        ASSERT_TRUE(PrintGraph::PrintPage(page, printer));
        const QString base = dir.filePath(QStringLiteral("edge"));
        run(QStringLiteral(KORA_PDFTOPPM), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), pdf, base});
        QImage paper(base + QStringLiteral(".png"));
        ASSERT_FALSE(paper.isNull());
        const QRectF area = printer.pageLayout().paintRectPoints();
        const double dots = 100.0 / 72;
        auto dx = [&](double u) { return int(std::lround((area.left() + u * area.width() / 210) * dots)); };
        auto dy = [&](double u) { return int(std::lround((area.top() + u * area.height() / 297) * dots)); };
        const int py1 = dy(page.mPlotTop + 30), py2 = dy(257 - 30);
        const int paperEdge = countColour(paper, kRed, dx(190) - 3, py1, dx(190) + 3, py2, 60);
        const int paperCopy = countColour(paper, kRed, dx(55) - 3, py1, dx(55) + 3, py2, 60);
        if (wrapping) {
            EXPECT_EQ(paperEdge, 0);
            EXPECT_GT(paperCopy, py2 - py1);
        } else {
            EXPECT_GT(paperEdge, py2 - py1);
            EXPECT_EQ(paperCopy, 0);
        }
        page.CloseSource();
    }
    EXPECT_TRUE(dialogs->shown().empty());
}
