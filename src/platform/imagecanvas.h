#pragma once
// A canvas that paints into a retained image at 15 twips a pixel (96 dots per inch). Drawing is
// aliased, so a line of DrawWidth pixels covers exactly that many pixels across. A picture box
// shows the image; the canvas tells it which part changed.

#include "platform/canvasfont.h"
#include "scaledcanvas.h"
#include "twips.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>
#include <memory>

class ImageCanvas : public ScaledCanvas {
public:
    ImageCanvas(double widthTwips, double heightTwips);
    ~ImageCanvas() override;
    ImageCanvas(const ImageCanvas &) = delete;
    ImageCanvas &operator=(const ImageCanvas &) = delete;

    double Width() const override { return m_width; }
    double Height() const override { return m_height; }
    void Resize(double widthTwips, double heightTwips) override;

    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override;
    void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) override;
    void Circle(double x, double y, double r, std::int32_t color) override;
    void Print(const QString &text) override;
    double TextWidth(const QString &text) const override;
    double TextHeight(const QString &text) const override;
    void BlockCopy(int destX, int destY, int width, int height, const Canvas &source, int srcX, int srcY) override;
    void Refresh() override;
    void PaintPicture(const QImage &picture, double x, double y, double width, double height) override;

    // The picture so far (painting that is still open is finished first).
    const QImage &image() const;

    // Who shows the image: `changed` is called once when drawing starts on a clean image (the
    // part drawn is then taken with TakeDirty) and by Refresh; `resized` when the size changes.
    void SetObserver(std::function<void()> changed, std::function<void()> resized);
    // The pixels drawn since the last call, and clean again.
    QRect TakeDirty();

    // A colour long as a colour (VbColor::ToQColor: a system colour is the palette's).
    static QColor ToColor(std::int32_t rgb);
    // The pen pattern of a drawing style, the same on every surface.
    static Qt::PenStyle ToPenStyle(Style style);

protected:
    void SolidLines(const double *xy, std::size_t count, std::int32_t color) override;
    double TwipsPerPixelX() const override { return Twips::kPerPixel; }
    double TwipsPerPixelY() const override { return Twips::kPerPixel; }
    double PixelWidth() const override { return m_image.width(); }
    double PixelHeight() const override { return m_image.height(); }

private:
    QPainter &painter();
    void endPainting() const;
    void touched(const QRectF &px, int penWidth);
    const QFont &font() const;
    static QSize pixelSize(double widthTwips, double heightTwips);

    double m_width, m_height;

    mutable QImage m_image;
    // One painter stays open across drawing calls; anything that reads the image ends it.
    mutable std::unique_ptr<QPainter> m_painter;
    QRect m_dirty;
    std::function<void()> m_changed, m_resized;

    // The font of the last Print or text measure, kept while its settings stay.
    CanvasFont m_font;
};
