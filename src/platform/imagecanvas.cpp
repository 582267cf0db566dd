/*
 * Paints lines, boxes, circles, text and pictures into one QImage and keeps the rectangle of
 * pixels changed since the last TakeDirty. A drawing call in canvas units converts its points with
 * ToPixels, paints through a painter opened on first use and hands the area to touched, which
 * tells the observer when a clean image becomes dirty. Code that reads, fills or replaces the
 * image closes that painter first; the next drawing call opens a new one.
 */
#include "imagecanvas.h"

#include "vbcolor.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {
// 96 dots per inch in the image's own unit.
constexpr int kDotsPerMeter = 3780;

// Halves go up for negative values too, so 2.5 gives 3 and -2.5 gives -2, and moving a figure by
// whole pixels never changes its rounding.
int px(double v) { return int(std::floor(v + 0.5)); }
} // namespace

QSize ImageCanvas::pixelSize(double widthTwips, double heightTwips)
{
    // At least one pixel each way, since a QPainter can't paint on an empty image: 4800 twips give
    // 320 pixels, 5 twips round to 0 and become 1.
    return QSize(std::max(1, px(widthTwips / Twips::kPerPixel)), std::max(1, px(heightTwips / Twips::kPerPixel)));
}

QColor ImageCanvas::ToColor(std::int32_t rgb)
{
    return VbColor::ToQColor(rgb);
}

ImageCanvas::ImageCanvas(double widthTwips, double heightTwips)
    : m_width(widthTwips), m_height(heightTwips), m_image(pixelSize(widthTwips, heightTwips), QImage::Format_RGB32)
{
    // Font metrics and text go by the image's own resolution, so it is fixed here and not left to
    // the screen's: 3780 × 0.0254 is 96 dots per inch.
    m_image.setDotsPerMeterX(kDotsPerMeter);
    m_image.setDotsPerMeterY(kDotsPerMeter);
    // A new QImage holds undefined pixels. This fill bypasses touched, so the canvas starts out
    // clean.
    m_image.fill(ToColor(BackColor));
}

// A QPainter must not outlive the image it paints on.
ImageCanvas::~ImageCanvas() { endPainting(); }

void ImageCanvas::SetObserver(std::function<void()> changed, std::function<void()> resized)
{
    m_changed = std::move(changed);
    m_resized = std::move(resized);
}

QRect ImageCanvas::TakeDirty()
{
    // Until the area is taken, further drawing only widens it without another call to the
    // observer.
    const QRect r = m_dirty;
    m_dirty = QRect();
    return r;
}

const QImage &ImageCanvas::image() const
{
    // The caller gets the live image and not a copy, so later drawing shows through the reference.
    endPainting();
    return m_image;
}

QPainter &ImageCanvas::painter()
{
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_image);
        // Pen, brush and font stay set on the shared painter between calls, so each drawing method
        // sets the ones it depends on.
        m_painter->setRenderHint(QPainter::Antialiasing, false);
    }
    return *m_painter;
}

void ImageCanvas::endPainting() const
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

void ImageCanvas::touched(const QRectF &area, int penWidth)
{
    // The margin covers the pen's width and the rounding, and gives a flat line some area: with a
    // pen of 1, a line from (10, 10) to (20, 10) has height 0 and becomes 14 by 4 pixels from (8,
    // 8), so isEmpty doesn't drop it.
    const int m = penWidth + 1;
    const QRect r = area.normalized().toAlignedRect().adjusted(-m, -m, m, m).intersected(m_image.rect());
    if (r.isEmpty())
        return;
    // Read before the union, which would hide that the image was clean. The observer is called
    // after it and can take the area at once.
    const bool wasClean = m_dirty.isNull();
    m_dirty |= r;
    if (wasClean && m_changed)
        m_changed();
}

void ImageCanvas::Resize(double widthTwips, double heightTwips)
{
    const QSize size = pixelSize(widthTwips, heightTwips);
    // The exact size is kept even when it rounds to the same pixels and the image stays as it is.
    m_width = widthTwips;
    m_height = heightTwips;
    if (size != m_image.size()) {
        endPainting();
        QImage next(size, QImage::Format_RGB32);
        next.setDotsPerMeterX(kDotsPerMeter);
        next.setDotsPerMeterY(kDotsPerMeter);
        next.fill(ToColor(BackColor));
        {
            // The old picture stays at the top left, cut off or surrounded by BackColor. The inner
            // block ends this painter before the image is moved.
            QPainter p(&next);
            p.drawImage(0, 0, m_image);
        }
        m_image = std::move(next);
        // The old area may lie outside the new image. Clearing it also makes touched announce the
        // whole image as a fresh change.
        m_dirty = QRect();
        touched(QRectF(m_image.rect()), 0);
    }
    if (m_resized)
        m_resized();
}

void ImageCanvas::Cls()
{
    endPainting();
    m_image.fill(ToColor(BackColor));
    // Clearing also moves the current position, so the next Print starts at 0, 0 in canvas units.
    CurrentX = 0;
    CurrentY = 0;
    touched(QRectF(m_image.rect()), 0);
}

Qt::PenStyle ImageCanvas::ToPenStyle(Style style)
{
    switch (style) {
    case Style::Dash: return Qt::DashLine;
    case Style::Dot: return Qt::DotLine;
    case Style::DashDot: return Qt::DashDotLine;
    default: return Qt::SolidLine;
    }
}

void ImageCanvas::Line(double x1, double y1, double x2, double y2, std::int32_t color)
{
    const QPointF a = ToPixels(x1, y1), b = ToPixels(x2, y2);
    const QPoint pa(px(a.x()), px(a.y())), pb(px(b.x()), px(b.y()));
    // Qt takes a pen width of 0 as a special cosmetic pen, so anything below 1 becomes 1.
    const int w = std::max(1, DrawWidth);
    QPainter &p = painter();
    p.setPen(QPen(ToColor(color), w, ToPenStyle(DrawStyle), Qt::SquareCap));
    p.drawLine(pa, pb);
    touched(QRectF(pa, pb), w);
    // The position keeps the caller's unrounded end point, so figures joined end to end gather no
    // rounding error.
    CurrentX = x2;
    CurrentY = y2;
}

// Reads `count` groups of four doubles (x1, y1, x2, y2) and draws them in one call with one pen.
// Their common bounding box is marked as dirty, and the current position stays where it was.
void ImageCanvas::SolidLines(const double *xy, std::size_t count, std::int32_t color)
{
    const int w = std::max(1, DrawWidth);
    std::vector<QLine> lines;
    lines.reserve(count);
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (std::size_t i = 0; i < count; ++i) {
        const double *l = xy + 4 * i;
        const QPointF a = ToPixels(l[0], l[1]), b = ToPixels(l[2], l[3]);
        const QPoint pa(px(a.x()), px(a.y())), pb(px(b.x()), px(b.y()));
        lines.emplace_back(pa, pb);
        left = std::min({left, pa.x(), pb.x()});
        right = std::max({right, pa.x(), pb.x()});
        top = std::min({top, pa.y(), pb.y()});
        bottom = std::max({bottom, pa.y(), pb.y()});
    }
    QPainter &p = painter();
    p.setPen(QPen(ToColor(color), w, ToPenStyle(DrawStyle), Qt::SquareCap));
    p.drawLines(lines.data(), int(lines.size()));
    touched(QRectF(QPointF(left, top), QPointF(right, bottom)), w);
}

void ImageCanvas::Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled)
{
    const QPointF a = ToPixels(x1, y1), b = ToPixels(x2, y2);
    const QRect r = QRect(QPoint(px(a.x()), px(a.y())), QPoint(px(b.x()), px(b.y()))).normalized();
    const int w = std::max(1, DrawWidth);
    QPainter &p = painter();
    if (filled) {
        // Both corner pixels belong to the rectangle: corners at (10, 10) and (20, 20) fill 11 by
        // 11 pixels.
        p.fillRect(r, ToColor(color));
    } else {
        p.setPen(QPen(ToColor(color), w, ToPenStyle(DrawStyle), Qt::SquareCap));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    touched(QRectF(r), w);
    CurrentX = x2;
    CurrentY = y2;
}

void ImageCanvas::Circle(double x, double y, double r, std::int32_t color)
{
    const QPointF c = ToPixels(x, y);
    const QPoint pc(px(c.x()), px(c.y()));
    // The horizontal scale alone sets the radius, so the figure stays round where the two scales
    // differ; abs allows for a negative one.
    const double rp = std::abs(r * PixelsPerUnitX());
    const int w = std::max(1, DrawWidth);
    QPainter &p = painter();
    // The dot is centred by whole-number halving: width 3 at x = 10 covers 9 to 11, width 2 covers
    // 9 and 10.
    if (rp < 1) {
        // Smaller than a pixel: the pen leaves a dot of its own width.
        const int left = pc.x() - w / 2, top = pc.y() - w / 2;
        p.fillRect(QRect(left, top, w, w), ToColor(color));
    } else {
        p.setPen(QPen(ToColor(color), w, ToPenStyle(DrawStyle)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(pc), rp, rp);
    }
    touched(QRectF(c.x() - rp, c.y() - rp, 2 * rp, 2 * rp), w);
    CurrentX = x;
    CurrentY = y;
}

const QFont &ImageCanvas::font() const { return m_font.get(FontName, FontSize, FontBold, FontItalic); }

void ImageCanvas::Print(const QString &text)
{
    const QPointF at = ToPixels(CurrentX, CurrentY);
    const QFont &f = font();
    const QFontMetricsF fm(f, &m_image);
    QPainter &p = painter();
    p.setFont(f);
    p.setPen(ToColor(ForeColor));
    double top = px(at.y());
    const double left = px(at.x());
    double widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // drawText places the baseline, while the current position is the top of the text, hence
        // the ascent.
        p.drawText(QPointF(left, top + fm.ascent()), line);
        // The repainted area need not be exact: measuring would shape the line a second time.
        widest = std::max(widest, fm.maxWidth() * double(line.size()));
        top += fm.height();
    }
    touched(QRectF(left, px(at.y()), widest, top - px(at.y())), 1);
    // Moves down one line per line printed, and an empty text counts as one, so the next Print
    // starts on a new line at the left.
    CurrentY += TextHeight(text);
    CurrentX = 0;
}

double ImageCanvas::TextWidth(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_image);
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const double k = PixelsPerUnitX();
    // A scale of zero gives 0 instead of a division by zero.
    return k == 0 ? 0 : widest / k;
}

double ImageCanvas::TextHeight(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_image);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const double k = PixelsPerUnitY();
    return k == 0 ? 0 : lines * fm.height() / k;
}

// Positions and sizes here are pixels, not canvas units. A source that is no ImageCanvas, or an
// empty size, copies nothing.
void ImageCanvas::BlockCopy(int destX, int destY, int width, int height, const Canvas &source, int srcX, int srcY)
{
    const auto *src = dynamic_cast<const ImageCanvas *>(&source);
    if (!src || width <= 0 || height <= 0)
        return;
    const QRect from(srcX, srcY, width, height);
    if (src == this) {
        // Source and target may overlap, so the band is copied out first. image() closes the
        // painter, which is why painter() is asked for afterwards.
        const QImage band = image().copy(from);
        painter().drawImage(QPoint(destX, destY), band);
    } else {
        const QImage &other = src->image();
        painter().drawImage(QPoint(destX, destY), other, from);
    }
    touched(QRectF(destX, destY, width, height), 0);
}

void ImageCanvas::Refresh()
{
    // Repeats the call for an area not yet taken; a clean image stays silent.
    if (!m_dirty.isNull() && m_changed)
        m_changed();
}

void ImageCanvas::PaintPicture(const QImage &picture, double x, double y, double width, double height)
{
    if (picture.isNull())
        return;
    const QRectF r = QRectF(ToPixels(x, y), ToPixels(x + width, y + height)).normalized();
    QPainter &p = painter();
    // Smoothing is for this scaled picture only and is switched off again, because later calls
    // share the painter.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(r, picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    touched(r, 0);
}
