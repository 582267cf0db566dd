/*
 * Draws on a paged device with a QPainter that is made on first need. The drawing methods get it
 * from painter, which calls Begin and raises when the device refuses; measuring text and Cls start
 * nothing. ToPixels maps positions to device dots, and the text measures divide by the matching
 * factors to return scale units. EndDoc drops the painter, so the next drawing opens a new
 * document on the same device.
 */
#include "printercanvas.h"

#include "imagecanvas.h"
#include "messages.h"
#include "vb.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

PrinterCanvas::PrinterCanvas(QPagedPaintDevice &device) : m_device(device) {}

PrinterCanvas::~PrinterCanvas()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

bool PrinterCanvas::Begin()
{
    // The painter is kept even when begin fails, so further calls return false without trying the
    // device again until EndDoc has dropped it.
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (m_painter->begin(&m_device))
            m_pages = 1;
    }
    return m_painter->isActive();
}

QPainter &PrinterCanvas::painter()
{
    if (!Begin())
        vb::Raise(vb::ErrInvalidCall, Messages::text(QStringLiteral("The printer could not start the document."), 22100));
    return *m_painter;
}

void PrinterCanvas::NewPage()
{
    // Starts the document if need be. NewPage as the very first call therefore leaves page one
    // blank and brings Pages to 2.
    painter();
    CurrentX = 0;
    CurrentY = 0;
    if (!m_device.newPage())
        vb::Raise(vb::ErrInvalidCall, Messages::text(QStringLiteral("The printer could not start a new page."), 22101));
    // Counted only once the device has accepted the page.
    ++m_pages;
}

void PrinterCanvas::EndDoc()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_pages = 0;
}

double PrinterCanvas::PixelsPerInch() const { return m_device.logicalDpiX(); }

double PrinterCanvas::Width() const { return m_device.width() * TwipsPerPixelX(); }
double PrinterCanvas::Height() const { return m_device.height() * TwipsPerPixelY(); }
// At 300 dpi a dot is 4.8 twips, so a paint area 2400 dots wide measures 11520 twips.
double PrinterCanvas::TwipsPerPixelX() const { return 1440.0 / m_device.logicalDpiX(); }
double PrinterCanvas::TwipsPerPixelY() const { return 1440.0 / m_device.logicalDpiY(); }
double PrinterCanvas::PixelWidth() const { return m_device.width(); }
double PrinterCanvas::PixelHeight() const { return m_device.height(); }

QPen PrinterCanvas::pen(std::int32_t color) const
{
    // A DrawWidth below 1 still gives a line one dot wide.
    return QPen(ImageCanvas::ToColor(color), std::max(1, DrawWidth), ImageCanvas::ToPenStyle(DrawStyle), Qt::SquareCap);
}

void PrinterCanvas::Cls()
{
    CurrentX = 0;
    CurrentY = 0;
}

void PrinterCanvas::Line(double x1, double y1, double x2, double y2, std::int32_t color)
{
    QPainter &p = painter();
    p.setPen(pen(color));
    p.drawLine(ToPixels(x1, y1), ToPixels(x2, y2));
    CurrentX = x2;
    CurrentY = y2;
}

// Takes four numbers per line, x1, y1, x2, y2, and paints them in one call with one pen. Unlike
// Line, it leaves CurrentX and CurrentY alone.
void PrinterCanvas::SolidLines(const double *xy, std::size_t count, std::int32_t color)
{
    std::vector<QLineF> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double *l = xy + 4 * i;
        lines.emplace_back(ToPixels(l[0], l[1]), ToPixels(l[2], l[3]));
    }
    QPainter &p = painter();
    p.setPen(pen(color));
    p.drawLines(lines.data(), int(lines.size()));
}

void PrinterCanvas::Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled)
{
    QPainter &p = painter();
    // Puts the corners in order, as they may be given from any side.
    const QRectF r = QRectF(ToPixels(x1, y1), ToPixels(x2, y2)).normalized();
    if (filled) {
        p.fillRect(r, ImageCanvas::ToColor(color));
    } else {
        p.setPen(pen(color));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    CurrentX = x2;
    CurrentY = y2;
}

void PrinterCanvas::Circle(double x, double y, double r, std::int32_t color)
{
    QPainter &p = painter();
    // One factor for both radii keeps the circle round when the axes have different scales; abs
    // covers a mirrored horizontal axis.
    const double rd = std::abs(r * PixelsPerUnitX());
    p.setPen(pen(color));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ToPixels(x, y), rd, rd);
    CurrentX = x;
    CurrentY = y;
}

const QFont &PrinterCanvas::font() const { return m_font.get(FontName, FontSize, FontBold, FontItalic); }

void PrinterCanvas::Print(const QString &text)
{
    QPainter &p = painter();
    const QFontMetricsF fm(font(), &m_device);
    p.setFont(font());
    p.setPen(ImageCanvas::ToColor(ForeColor));
    QPointF at = ToPixels(CurrentX, CurrentY);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The position is the top of the line but drawText wants the baseline, hence the ascent.
        p.drawText(QPointF(at.x(), at.y() + fm.ascent()), line);
        at.ry() += fm.height();
    }
    CurrentY += TextHeight(text);
    CurrentX = 0;
}

double PrinterCanvas::TextWidth(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_device);
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const double k = PixelsPerUnitX();
    // A factor of 0 means the scale has no extent, so the width is reported as 0 rather than
    // divided by it.
    return k == 0 ? 0 : widest / k;
}

double PrinterCanvas::TextHeight(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_device);
    // Every newline adds a line, even at the end of the text: "a" and a newline measure two lines.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const double k = PixelsPerUnitY();
    return k == 0 ? 0 : lines * fm.height() / k;
}

void PrinterCanvas::PaintPicture(const QImage &picture, double x, double y, double width, double height)
{
    // Tested before painter is called, so a null picture does not start a document.
    if (picture.isNull())
        return;
    QPainter &p = painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(ToPixels(x, y), ToPixels(x + width, y + height)).normalized(), picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}
