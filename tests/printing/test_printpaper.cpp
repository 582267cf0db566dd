// The page on real surfaces: a few pixels of the preview image, and the whole page printed to a
// PDF file, read back with pdftotext and rendered with pdftoppm.

#include "printfixture.h"

#include "platform/imagecanvas.h"
#include "platform/printercanvas.h"
#include "datafile/alarmtable.h"
#include "printing/printgraphpaper.h"

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

using namespace testing_kora;

namespace {
constexpr double kMinute = 1.0 / 1440;
constexpr std::int32_t kRed = 0x0000FF; // red in the lowest byte

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Word {
    double xMin, yMin, xMax, yMax;
    QString text;
};

class PrintPaperTest : public PrintPageTest {
protected:
    void SetUp() override
    {
        PrintPageTest::SetUp();
        makeFile(1);
        gDisplayParameters[1].color = kRed;
        // A vertical curve at 50 from 10:00 for the whole hour, one row a minute.
        addRows(at(10, 0), at(11, 0), 60, [](int) { return 50; });
        addComment(at(10, 30), QStringLiteral("DrillBreak"));
        page.FilesAndTime();
        page.PrintStartTime = at(10, 0);
        page.TimeDivision = 15 * kMinute;
    }

    // Darkest channel value in a square of half-side r around (x, y).
    static int darkest(const QImage &img, int x, int y, int r)
    {
        int least = 255;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i)
                if (img.rect().contains(i, j)) {
                    const QColor c = img.pixelColor(i, j);
                    least = std::min({least, c.red(), c.green(), c.blue()});
                }
        return least;
    }
    static bool hasRed(const QImage &img, int x, int y, int r)
    {
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i)
                if (img.rect().contains(i, j)) {
                    const QColor c = img.pixelColor(i, j);
                    if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                        return true;
                }
        return false;
    }
};
} // namespace

TEST_F(PrintPaperTest, ThePreviewImageShowsFrameAndCurve)
{
    // Three pixels a millimetre.
    ImageCanvas image(630 * 15, 891 * 15);
    page.DrawHeader(image);
    page.DrawCurves(image);
    const QImage &img = image.image();
    const double top = page.mPlotTop;
    const int yMid = int(std::lround((top + (277 - top) / 2) * 3));
    EXPECT_LT(darkest(img, 60, yMid, 1), 60) << "frame's left edge";
    EXPECT_LT(darkest(img, 570, yMid, 1), 60) << "frame's right edge";
    EXPECT_TRUE(hasRed(img, 345, yMid, 1)) << "curve at 50";
    EXPECT_FALSE(hasRed(img, 300, yMid, 3));

    // A picture stretched into a rectangle of the page.
    QImage green(4, 2, QImage::Format_RGB32);
    green.fill(Qt::green);
    image.PaintPicture(green, 150, 2, 30, 10);
    EXPECT_EQ(image.image().pixelColor(3 * 165, 3 * 7), QColor(Qt::green));
    EXPECT_EQ(image.image().pixelColor(3 * 145, 3 * 7), QColor(Qt::white));
}

TEST_F(PrintPaperTest, ThePrintedPageHasItsTextsAndInkWhereTheyBelong)
{
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    // Logo and header box both ending 10 above the frame's usual top.
    auto logo = std::make_shared<QImage>(4, 2, QImage::Format_RGB32);
    logo->fill(Qt::green);
    page.Image1 = {true, 150, 0, 30, 10, logo};
    page.Picture4 = {true, 60, 0, 10};
    gHeaderText = QStringLiteral(" Client : Acme\r\n Field  : North\r\n Well   : W-7\r\n Job    : Logging");
    page.DrawHeader(preview); // the preview fixes the end of the page
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(PrintGraph::PrintPage(page, printer));
    EXPECT_EQ(page.mDestination, PrintGraph::kPicture1);
    ASSERT_TRUE(dialogs->shown().empty());
    ASSERT_TRUE(QFile::exists(pdf));

    // Page units onto points of the printable area.
    const QRectF area = printer.pageLayout().paintRectPoints();
    const double kx = area.width() / 210, ky = area.height() / 297;
    auto px = [&](double u) { return area.left() + u * kx; };
    auto py = [&](double u) { return area.top() + u * ky; };
    const double mm = 72 / 25.4;

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595[.0-9]* x 84[12][.0-9]* pts")))) << info.toStdString(); // A4 portrait

    const QString html = run(QStringLiteral(KORA_PDFTOTEXT), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_FALSE(html.isEmpty());
    std::vector<Word> words;
    const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), m.captured(5)});
    }
    auto find = [&](const QString &text) -> const Word * {
        for (const Word &w : words)
            if (w.text == text)
                return &w;
        return nullptr;
    };

    // The printed furniture's own top: 20 with one curve.
    const double T = 20, top = 28, B = 257;
    const Word *time = find(QStringLiteral("Time"));
    ASSERT_TRUE(time);
    EXPECT_NEAR((time->xMin + time->xMax) / 2, px(30), mm);
    EXPECT_NEAR(time->yMax, py(T + 6), mm);
    const QString labels[] = {QStringLiteral("10:00:00"), QStringLiteral("10:15:00"), QStringLiteral("10:30:00"),
                              QStringLiteral("10:45:00"), QStringLiteral("11:00:00")};
    for (int k = 0; k <= 4; ++k) {
        const Word *w = find(labels[k]);
        ASSERT_TRUE(w) << k;
        double y = top + (B - top) * k / 4 + (k == 0 ? 6 : 0) - (k == 4 ? 4 : 0);
        EXPECT_NEAR(w->xMin, px(22), mm) << k;
        EXPECT_NEAR((w->yMin + w->yMax) / 2, py(y), mm) << k;
    }
    const Word *client = find(QStringLiteral("Acme"));
    ASSERT_TRUE(client);
    const Word *well = find(QStringLiteral("W-7"));
    ASSERT_TRUE(well);
    EXPECT_GT(well->yMin, client->yMax - 1); // one line below the other
    const Word *label = find(QStringLiteral("Client"));
    ASSERT_TRUE(label);
    // The line starts at the box's left edge, with the label's leading blank.
    EXPECT_GT(label->xMin, px(60));
    EXPECT_LT(label->xMin, px(60) + 2 * mm);
    const Word *comment = find(QStringLiteral("DrillBreak"));
    ASSERT_TRUE(comment);
    const double width = comment->xMax - comment->xMin;
    EXPECT_NEAR(comment->xMin, px(190) - 1.1 * width, mm);
    EXPECT_NEAR((comment->yMin + comment->yMax) / 2, py(top + (B - top) / 2), mm);

    // Rendered at 100 dots an inch: ink on the frame, the curve's red on the curve.
    const QString base = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral(KORA_PDFTOPPM), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, base});
    QImage img(base + QStringLiteral(".png"));
    ASSERT_FALSE(img.isNull());
    const double dots = 100.0 / 72;
    auto dx = [&](double u) { return int(std::lround(px(u) * dots)); };
    auto dy = [&](double u) { return int(std::lround(py(u) * dots)); };
    const double yMid = top + (B - top) * 0.4;
    EXPECT_LT(darkest(img, dx(20), dy(yMid), 2), 200) << "frame's left edge";
    EXPECT_LT(darkest(img, dx(190), dy(yMid), 2), 200) << "frame's right edge";
    EXPECT_TRUE(hasRed(img, dx(115), dy(yMid), 2)) << "curve at 50";
    EXPECT_FALSE(hasRed(img, dx(100), dy(yMid), 3));
    const QColor inLogo = img.pixelColor(dx(165), dy(5));
    EXPECT_TRUE(inLogo.green() > 200 && inLogo.red() < 60 && inLogo.blue() < 60) << "logo";
}

// On the printed page the first label's date keeps to the time column, ending short of the label
// ticks that start at 38 (the tick and the column's divider at 40 no longer run through it, in
// whatever font "MS Sans Serif" falls back to), and the comments keep to the plot: one at the
// page's first moment stands under the rule at the plot's top, one at its last second above the
// bottom line, both still ending short of the right edge.
TEST_F(PrintPaperTest, TheDateAndTheCommentsKeepToTheirPlaces)
{
    addComment(at(10, 0), QStringLiteral("AtTheStart"));
    addComment(at(10, 59, 59), QStringLiteral("AtTheEnd"));
    page.DrawHeader(preview);
    const QString pdf = dir.filePath(QStringLiteral("places.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(PrintGraph::PrintPage(page, printer));

    const QRectF area = printer.pageLayout().paintRectPoints();
    auto px = [&](double u) { return area.left() + u * area.width() / 210; };
    auto py = [&](double u) { return area.top() + u * area.height() / 297; };
    const double mm = 72 / 25.4;
    const QString html = run(QStringLiteral(KORA_PDFTOTEXT), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_FALSE(html.isEmpty());
    const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    auto find = [&](const QString &text) -> std::optional<Word> {
        for (auto it = re.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(5) == text)
                return Word{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                            m.captured(4).toDouble(), text};
        }
        return std::nullopt;
    };

    const double top = 28, B = 257; // one curve under a frame at 20
    const auto date = find(QStringLiteral("05-Mar-24"));
    ASSERT_TRUE(date);
    EXPECT_NEAR(date->xMin, px(22), mm);
    EXPECT_LT(date->xMax, px(38)) << "the date runs into the label tick";
    EXPECT_NEAR((date->yMin + date->yMax) / 2, py(top), mm) << "still on the first label's line";
    const auto time = find(QStringLiteral("10:00:00"));
    ASSERT_TRUE(time);
    EXPECT_LT(time->xMax, px(38));

    const auto start = find(QStringLiteral("AtTheStart"));
    ASSERT_TRUE(start);
    EXPECT_GT(start->yMin, py(top) - 0.3 * mm) << "over the rule at the plot's top";
    EXPECT_LT(start->yMin, py(top) + mm);
    const auto end = find(QStringLiteral("AtTheEnd"));
    ASSERT_TRUE(end);
    EXPECT_LT(end->yMax, py(B) + 0.3 * mm) << "over the bottom line";
    EXPECT_GT(end->yMax, py(B) - 1.5 * mm);
    for (const auto &w : {*start, *end})
        EXPECT_NEAR(w.xMin, px(190) - 1.1 * (w.xMax - w.xMin), mm) << w.text.toStdString();
}

TEST_F(PrintPaperTest, APrinterThatCannotBeOpenedIsReportedNotDrawn)
{
    page.DrawHeader(preview);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("no such folder/page.pdf")));
    EXPECT_FALSE(PrintGraph::PrintPage(page, printer));
    EXPECT_EQ(page.mDestination, PrintGraph::kPicture1);
    EXPECT_TRUE(dialogs->shown().empty());
}

namespace {
// Runs of ink along the most inked pixel row of each band of rows that hold ink, top down.
std::vector<int> inkRunsPerLine(const QImage &img)
{
    const auto inked = [&](int x, int y) { return img.pixelColor(x, y).lightness() < 160; };
    std::vector<int> runs;
    int bestCount = 0, bestRuns = 0;
    bool inBand = false;
    for (int y = 0; y < img.height(); ++y) {
        int count = 0, n = 0;
        for (int x = 0; x < img.width(); ++x)
            if (inked(x, y)) {
                ++count;
                n += x == 0 || !inked(x - 1, y);
            }
        if (count > 0 && count > bestCount) {
            bestCount = count;
            bestRuns = n;
        }
        if (count == 0 && inBand)
            runs.push_back(bestRuns), bestCount = 0;
        inBand = count > 0;
    }
    return runs;
}
} // namespace

// Each line style prints with the pattern the screen shows: a dash-dot grid line keeps its gaps
// on paper.
TEST(PrinterLineStyles, EachStyleHasTheScreensGapsOnPaper)
{
    const Canvas::Style styles[] = {Canvas::Style::Solid, Canvas::Style::Dash, Canvas::Style::Dot, Canvas::Style::DashDot};
    const auto draw = [&](Canvas &c) {
        c.DrawWidth = 3;
        for (int i = 0; i < 4; ++i) {
            c.DrawStyle = styles[i];
            c.Line(720, 1440.0 * (i + 1), 720 + 1440.0 * 4, 1440.0 * (i + 1), 0);
        }
    };
    ImageCanvas screen(1440 * 6, 1440 * 6);
    draw(screen);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("styles.pdf"));
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        PrinterCanvas paper(printer);
        ASSERT_TRUE(paper.Begin());
        draw(paper);
        paper.EndDoc();
    }
    const QString base = dir.filePath(QStringLiteral("styles"));
    run(QStringLiteral(KORA_PDFTOPPM), {QStringLiteral("-r"), QString::number(QPrinter(QPrinter::ScreenResolution).resolution()),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    const QImage printed(base + QStringLiteral(".png"));
    ASSERT_FALSE(printed.isNull());

    for (const auto &[surface, runs] : {std::pair{"screen", inkRunsPerLine(screen.image())}, {"paper", inkRunsPerLine(printed)}}) {
        SCOPED_TRACE(surface);
        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[0], 1); // solid
        for (int i = 1; i < 4; ++i)
            EXPECT_GT(runs[std::size_t(i)], 5) << "style " << i;
    }
}

// The alarms of the data file's alarm log that were on at some time of the printed hour are
// listed under the frame, as many as fit, with how many more there are; others are not.
TEST_F(PrintPaperTest, TheAlarmsOfThePrintedRangeAreListedUnderTheFrame)
{
    const auto alarm = [&](const QString &name, double start, double end) {
        AlarmTable::Row r;
        r.parameter = name;
        r.units = QStringLiteral("klb");
        r.kind = QStringLiteral("High");
        r.limit = QStringLiteral("250");
        r.start = start;
        r.end = end;
        r.extreme = 262.5;
        r.hasExtreme = true;
        AlarmTable::Write(con(), r);
    };
    struct Case {
        int extra;             // further alarms inside the hour
        const char *lastLine;  // the line under the listed ones, if any
    };
    for (const Case c : {Case{0, nullptr}, Case{30, "and"}}) {
        SCOPED_TRACE(c.extra);
        con().exec(QStringLiteral("DROP TABLE IF EXISTS \"AlarmLog\""));
        alarm(QStringLiteral("Before"), at(9, 0), at(9, 30));
        alarm(QStringLiteral("Across"), at(9, 50), at(10, 5));
        alarm(QStringLiteral("Inside"), at(10, 10), at(10, 12));
        alarm(QStringLiteral("StillOn"), at(10, 40), 0);
        alarm(QStringLiteral("After"), at(11, 30), at(11, 31));
        for (int k = 0; k < c.extra; ++k)
            alarm(QStringLiteral("Extra%1").arg(k), at(10, 20, k), at(10, 21, k));
        page.PrintEndTime = at(11, 0);
        page.DrawHeader(preview);
        page.PrintEndTime = at(11, 0);
        const QString pdf = dir.filePath(QStringLiteral("alarms%1.pdf").arg(c.extra));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        ASSERT_TRUE(PrintGraph::PrintPage(page, printer));
        EXPECT_TRUE(dialogs->shown().empty());
        const QRectF area = printer.pageLayout().paintRectPoints();
        const double footTop = area.top() + 257 * area.height() / 297;
        const QString html = run(QStringLiteral(KORA_PDFTOTEXT), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        const QRegularExpression re(QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QStringList underFrame;
        double lowest = 0;
        for (auto it = re.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1).toDouble() > footTop) {
                underFrame << m.captured(3);
                lowest = std::max(lowest, m.captured(2).toDouble());
            }
        }
        EXPECT_LE(lowest, area.bottom()) << "on the page";
        for (const char *name : {"Alarms", "Parameter", "Limit", "Across", "Inside", "262.5", "klb", "250"})
            EXPECT_TRUE(underFrame.contains(QString::fromLatin1(name))) << name << ": " << underFrame.join(' ').toStdString();
        for (const char *name : {"Before", "After"})
            EXPECT_FALSE(underFrame.contains(QString::fromLatin1(name))) << name;
        const qsizetype extras = underFrame.filter(QRegularExpression(QStringLiteral("^Extra"))).size();
        if (c.lastLine) {
            EXPECT_GT(extras, 0);
            EXPECT_LT(extras, c.extra);
            // In the order they started: the two before the extras, then the extras that fit.
            EXPECT_TRUE(underFrame.contains(QString::number(c.extra + 3 - 2 - extras))) << "how many more";
            EXPECT_TRUE(underFrame.contains(QString::fromLatin1(c.lastLine)));
        } else {
            EXPECT_TRUE(underFrame.contains(QStringLiteral("StillOn")));
            EXPECT_FALSE(underFrame.contains(QStringLiteral("and")));
        }
    }
}
