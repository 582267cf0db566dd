// The picture box's scale on every canvas: the image behind a picture box, the printer's page (a
// PDF file here) and the recording canvas of the tests keep it alike. Each canvas takes the same
// steps; after each, the scale's mode and size, and the size of a text measured in it, are what
// the picture-box model gives for that surface's own size and pixels.

#include "platform/imagecanvas.h"
#include "platform/printercanvas.h"
#include "platform/recordingcanvas.h"
#include "testsupport.h"

#include <QPrinter>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

using testing_kora::KoraTest;

namespace {

class CanvasScaleTest : public KoraTest {};

// A surface and how many of its pixels make a twip.
struct Surface {
    const char *name;
    std::function<std::unique_ptr<Canvas>()> make;
    double pixelsPerTwip;
};

// What a step leaves: the mode, and the scale's sizes from the canvas's size in twips (w, h).
struct Expected {
    Canvas::Scale mode;
    std::function<double(double w, double pixelsPerTwip)> width;
    std::function<double(double h, double pixelsPerTwip)> height;
};

} // namespace

TEST_F(CanvasScaleTest, EveryCanvasKeepsTheSameScale)
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("scale.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    const Surface surfaces[] = {
        {"image", [] { return std::make_unique<ImageCanvas>(3000, 4500); }, 1.0 / 15},
        {"printer", [&] { return std::make_unique<PrinterCanvas>(printer); }, printer.resolution() / 1440.0},
        {"recording", [] { return std::make_unique<RecordingCanvas>(3000, 4500); }, 1.0 / 15},
        {"recording of a 600 dpi printer",
         [] {
             auto c = std::make_unique<RecordingCanvas>(3000, 4500);
             c->SetPixelsPerInch(600);
             return c;
         },
         600 / 1440.0},
    };

    using S = Canvas::Scale;
    const auto same = [](double v, double) { return v; };
    const auto pixels = [](double v, double k) { return v * k; };
    const auto fixed = [](double n) { return [n](double, double) { return n; }; };
    const struct {
        const char *what;
        std::function<void(Canvas &)> step;
        Expected expected;
    } steps[] = {
        {"as made: twips", [](Canvas &) {}, {S::Twips, same, same}},
        {"pixels", [](Canvas &c) { c.SetScaleMode(S::Pixels); }, {S::Pixels, pixels, pixels}},
        {"user, from the pixels in force", [](Canvas &c) { c.SetScaleMode(S::User); }, {S::User, pixels, pixels}},
        {"twips again", [](Canvas &c) { c.SetScaleMode(S::Twips); }, {S::Twips, same, same}},
        {"a height alone: x stays in twips", [](Canvas &c) { c.SetScaleHeight(3); }, {S::User, same, fixed(3)}},
        {"and follows the surface's size", [](Canvas &c) { c.Resize(c.Width() * 2, c.Height() * 2); }, {S::User, same, fixed(3)}},
        {"user corners, y up", [](Canvas &c) { c.SetUserCorners(10, 1023, 1033, 0); }, {S::User, fixed(1023), fixed(-1023)}},
        {"a height alone keeps the user width", [](Canvas &c) { c.SetScaleHeight(297); }, {S::User, fixed(1023), fixed(297)}},
        {"user again changes nothing", [](Canvas &c) { c.SetScaleMode(S::User); }, {S::User, fixed(1023), fixed(297)}},
        {"the page's millimetres", [](Canvas &c) { c.SetUserScale(0, 0, 210, 297); }, {S::User, fixed(210), fixed(297)}},
    };

    const QString text = QStringLiteral("10:02 WM");
    for (const Surface &s : surfaces) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<Canvas> c = s.make();
        c->FontName = QStringLiteral("Arial");
        c->FontSize = 10;
        // The text's size in twips; the steps go on from the scale the step before left.
        const double tw = c->TextWidth(text), th = c->TextHeight(text);
        ASSERT_GT(tw, 0);
        for (const auto &st : steps) {
            SCOPED_TRACE(st.what);
            st.step(*c);
            const double w = c->Width(), h = c->Height();
            EXPECT_EQ(c->ScaleMode(), st.expected.mode);
            const double sw = st.expected.width(w, s.pixelsPerTwip), sh = st.expected.height(h, s.pixelsPerTwip);
            EXPECT_NEAR(c->ScaleWidth(), sw, 1e-6 * std::abs(sw));
            EXPECT_NEAR(c->ScaleHeight(), sh, 1e-6 * std::abs(sh));
            // A text is as wide and as high in the scale as its twips make there.
            EXPECT_NEAR(c->TextWidth(text), tw * sw / w, 1e-6 * tw);
            EXPECT_NEAR(c->TextHeight(text), th * sh / h, 1e-6 * th);
        }
    }
}
