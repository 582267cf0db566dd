// The image canvas and the picture box: pixels on the retained image at 15 twips a pixel.

#include "platform/imagecanvas.h"
#include "platform/picturebox.h"
#include "testsupport.h"

#include <QFontMetricsF>

using testing_kora::KoraTest;

namespace {

bool inked(const QImage &img, int x, int y) { return img.pixelColor(x, y) != QColor(Qt::white); }

// Rows (or columns) inked along one column (or row) of the image.
std::vector<int> inkedAlong(const QImage &img, int at, bool column)
{
    std::vector<int> v;
    const int n = column ? img.height() : img.width();
    for (int i = 0; i < n; ++i)
        if (column ? inked(img, at, i) : inked(img, i, at))
            v.push_back(i);
    return v;
}

bool anyInked(const QImage &img, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && inked(img, x, y))
                return true;
    return false;
}

class ImageCanvasTest : public KoraTest {};

TEST_F(ImageCanvasTest, LinesAreTheirDrawWidthInPixelsAcross)
{
    for (int width : {1, 2, 3}) {
        SCOPED_TRACE(width);
        ImageCanvas c(3000, 3000); // 200 x 200 pixels
        c.DrawWidth = width;
        c.Line(150, 1500, 2850, 1500, 0xFF);  // horizontal at pixel row 100
        c.Line(1800, 150, 1800, 1200, 0xFF00); // vertical at pixel column 120
        const std::vector<int> rows = inkedAlong(c.image(), 60, true);
        ASSERT_EQ(int(rows.size()), width);
        EXPECT_LE(rows.front(), 100);
        EXPECT_GE(rows.back(), 100);
        EXPECT_EQ(rows.back() - rows.front(), width - 1);
        const std::vector<int> cols = inkedAlong(c.image(), 40, false);
        ASSERT_EQ(int(cols.size()), width);
        EXPECT_LE(cols.front(), 120);
        EXPECT_GE(cols.back(), 120);
        // Colours are RGB longs with red in the lowest byte.
        EXPECT_EQ(c.image().pixelColor(60, 100), QColor(255, 0, 0));
        EXPECT_EQ(c.image().pixelColor(120, 40), QColor(0, 255, 0));
    }
}

TEST_F(ImageCanvasTest, ACircleSmallerThanAPixelLeavesADotOfThePenWidth)
{
    ImageCanvas c(1500, 1500);
    c.DrawWidth = 2;
    c.Circle(750, 750, 3, 0); // radius 3 twips: a fifth of a pixel
    const QImage &img = c.image();
    EXPECT_TRUE(anyInked(img, QRect(48, 48, 4, 4)));
    EXPECT_FALSE(anyInked(img, QRect(0, 0, 100, 46)));
    EXPECT_FALSE(anyInked(img, QRect(0, 53, 100, 47)));

    // A larger circle is a ring: its centre stays white.
    ImageCanvas big(1500, 1500);
    big.Circle(750, 750, 300, 0);
    EXPECT_FALSE(inked(big.image(), 50, 50));
    EXPECT_TRUE(anyInked(big.image(), QRect(69, 48, 2, 4)));
}

TEST_F(ImageCanvasTest, BlockCopyMovesABandBetweenCanvasesAndWithinOne)
{
    // The half-page scroll: the lower half goes to scratch, the page is cleared, scratch comes
    // back at the top.
    ImageCanvas page(1500, 3600), scratch(1500, 3600); // 100 x 240 pixels
    page.Line(0, 2700, 1500, 2700, 0); // pixel row 180
    page.Line(0, 600, 1500, 600, 0);   // pixel row 40, in the upper half
    scratch.Cls();
    scratch.BlockCopy(0, 0, 100, 120, page, 0, 120);
    page.Cls();
    page.BlockCopy(0, 0, 100, 240, scratch, 0, 0);
    EXPECT_EQ(inkedAlong(page.image(), 50, true), std::vector<int>{60});

    // From itself: a band copied down onto the same image.
    ImageCanvas self(1500, 3600);
    self.Line(0, 300, 1500, 300, 0); // row 20
    self.BlockCopy(0, 100, 100, 50, self, 0, 0);
    EXPECT_EQ(inkedAlong(self.image(), 50, true), (std::vector<int>{20, 120}));
}

TEST_F(ImageCanvasTest, ResizeKeepsWhatFitsAndFillsTheRestWithTheBackground)
{
    ImageCanvas c(1500, 1500);
    c.Line(0, 750, 1500, 750, 0); // row 50 across
    c.Resize(3000, 600);          // wider, and lower than the line
    EXPECT_EQ(c.image().size(), QSize(200, 40));
    EXPECT_FALSE(anyInked(c.image(), c.image().rect()));
    c.Resize(3000, 1500); // the line was cut off, not kept out of sight
    EXPECT_FALSE(anyInked(c.image(), c.image().rect()));

    ImageCanvas d(1500, 1500);
    d.Line(0, 300, 1500, 300, 0); // row 20
    d.Resize(3000, 3000);
    EXPECT_TRUE(inked(d.image(), 10, 20));
    EXPECT_FALSE(anyInked(d.image(), QRect(100, 0, 100, 200)));
    EXPECT_DOUBLE_EQ(d.Width(), 3000);
}

TEST_F(ImageCanvasTest, TextIsMeasuredAt96DotsPerInchInTheCurrentScale)
{
    ImageCanvas c(3000, 3000);
    c.FontName = QStringLiteral("Arial");
    c.FontSize = 12; // 16 pixels to the em at 96 dots per inch
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    const QFontMetricsF fm(f);
    EXPECT_NEAR(c.TextHeight(QStringLiteral("10:02")), fm.height() * 15, 15);
    EXPECT_NEAR(c.TextWidth(QStringLiteral("10:02")), fm.horizontalAdvance(QStringLiteral("10:02")) * 15, 15);
    EXPECT_NEAR(c.TextHeight(QStringLiteral("a\nb")), 2 * c.TextHeight(QStringLiteral("a")), 1e-9);
    const double h = c.TextHeight(QStringLiteral("10:02"));
    c.SetScaleMode(Canvas::Scale::Pixels);
    EXPECT_NEAR(c.TextHeight(QStringLiteral("10:02")), h / 15, 1e-9);
    c.SetScaleMode(Canvas::Scale::Twips);

    // Print writes inside its box and moves one line down, back to the left edge.
    c.CurrentX = 600;
    c.CurrentY = 900;
    c.Print(QStringLiteral("10:02"));
    EXPECT_NEAR(c.CurrentY, 900 + h, 1e-9);
    EXPECT_EQ(c.CurrentX, 0);
    const QRect box(40, 60, int(c.TextWidth(QStringLiteral("10:02")) / 15) + 1, int(h / 15) + 1);
    EXPECT_TRUE(anyInked(c.image(), box));
    QImage outside = c.image().copy();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            outside.setPixelColor(x, y, Qt::white);
    EXPECT_FALSE(anyInked(outside, outside.rect()));
}

TEST_F(ImageCanvasTest, TwipsPixelsAndUserScalesMeetOnTheSamePixels)
{
    // One horizontal line at pixel row 60 given in each scale.
    const struct {
        const char *what;
        std::function<void(ImageCanvas &)> scale;
        double y;
    } cases[] = {
        {"twips", [](ImageCanvas &) {}, 900},
        {"pixels", [](ImageCanvas &c) { c.SetScaleMode(Canvas::Scale::Pixels); }, 60},
        {"user corners", [](ImageCanvas &c) { c.SetUserScale(0, 1023, 1023, -1023); }, 1023 - 1023 * 60.0 / 200},
        {"user height only", [](ImageCanvas &c) { c.SetScaleHeight(3); }, 3 * 60.0 / 200},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ImageCanvas c(3000, 3000);
        k.scale(c);
        c.Line(0, k.y, c.ScaleWidth(), k.y, 0);
        EXPECT_EQ(inkedAlong(c.image(), 100, true), std::vector<int>{60});
    }
    ImageCanvas c(3000, 3000);
    c.SetScaleMode(Canvas::Scale::Pixels);
    EXPECT_EQ(c.ScaleWidth(), 200);
    // A user scale in y alone keeps x in twips.
    c.SetScaleMode(Canvas::Scale::Twips);
    c.SetScaleHeight(3);
    EXPECT_EQ(c.ScaleWidth(), 3000);
    EXPECT_EQ(c.ScaleHeight(), 3);
    c.Line(1500, 0, 1500, 3, 0);
    EXPECT_EQ(inkedAlong(c.image(), 10, false), std::vector<int>{100});
}

TEST_F(ImageCanvasTest, PictureBoxIsPlacedInTwipsAndRepaintsWhatWasDrawn)
{
    QWidget parent;
    parent.resize(900, 600);
    PictureBox box(5295, 6015, &parent);
    box.Move(2100, 600, 5295, 6015);
    EXPECT_EQ(box.geometry(), QRect(140, 40, 353, 401));
    int told = 0;
    box.canvas().SetObserver([&] { ++told; }, [] {});
    for (int i = 0; i < 50; ++i)
        box.canvas().Line(0, 150 + i * 15, 1500, 150 + i * 15, 0);
    EXPECT_EQ(told, 1); // one notice per batch of drawing
    const QRect dirty = box.canvas().TakeDirty();
    EXPECT_TRUE(dirty.contains(QRect(0, 10, 100, 50)));
    EXPECT_FALSE(dirty.contains(QRect(0, 0, 353, 401)));
    box.canvas().Refresh(); // nothing new drawn: nothing to tell
    EXPECT_EQ(told, 1);

    PictureBox shown(1500, 1500, &parent);
    shown.canvas().Line(0, 750, 1500, 750, 0xC0);
    EXPECT_EQ(shown.grab().toImage().pixelColor(50, 50), QColor(192, 0, 0));
    shown.SetHeight(3000);
    EXPECT_EQ(shown.height(), 200);
}

} // namespace
