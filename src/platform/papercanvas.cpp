/*
 * Paints lines, boxes, circles, text and pictures on a paged device through one QPainter, which
 * the constructor opens and EndDoc or the destructor closes. Positions arrive in the units of the
 * current scale; toDevice turns them into device dots with devPerUnitX and devPerUnitY, and the
 * text measures divide by the same factors to get back to units. Without an active painter nothing
 * is painted, yet Line, Box, Circle and Print still move CurrentX and CurrentY, so a caller's
 * layout runs on unchanged.
 */
#include "papercanvas.h"

#include "imagecanvas.h"
#include "messages.h"
#include "vb.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QStringList>

#include <cmath>
#include <vector>

namespace {
Qt::PenStyle penStyle(Canvas::Style s)
{
    // Styles other than Dash and Dot are drawn solid.
    switch (s) {
    case Canvas::Style::Dash: return Qt::DashLine;
    case Canvas::Style::Dot: return Qt::DotLine;
    default: return Qt::SolidLine;
    }
}
} // namespace

PaperCanvas::PaperCanvas(QPagedPaintDevice &device) : m_device(device)
{
    m_painter.begin(&m_device);
}

PaperCanvas::~PaperCanvas()
{
    // EndDoc may have ended the painter already. The device is held by reference, so it must
    // outlive the canvas.
    if (m_painter.isActive())
        m_painter.end();
}

void PaperCanvas::NewPage()
{
    // The position is reset before the device is asked, so it is back at 0, 0 even when the
    // refusal raises.
    CurrentX = 0;
    CurrentY = 0;
    if (!m_device.newPage())
        vb::Raise(vb::ErrInvalidCall, Messages::text(QStringLiteral("The printer could not start a new page."), 22101));
}

void PaperCanvas::EndDoc()
{
    if (m_painter.isActive())
        m_painter.end();
}

double PaperCanvas::PixelsPerInch() const { return m_device.logicalDpiX(); }

// 1440 twips make an inch: 4800 dots at 600 dpi are 8 inches, or 11520 twips. Each axis uses its
// own resolution, as the two may differ.
double PaperCanvas::Width() const { return m_device.width() * 1440.0 / m_device.logicalDpiX(); }
double PaperCanvas::Height() const { return m_device.height() * 1440.0 / m_device.logicalDpiY(); }

void PaperCanvas::SetScaleMode(Scale mode)
{
    // Entering User mode keeps the units in force: ScaleWidth and ScaleHeight are read while
    // m_scale still holds the old mode, so m_scale must be set last. When User is already set, the
    // existing user scale stays.
    if (mode == Scale::User && m_scale != Scale::User) {
        m_userLeft = 0;
        m_userTop = 0;
        m_userWidth = ScaleWidth();
        m_userHeight = ScaleHeight();
        m_userX = true;
    }
    m_scale = mode;
}

void PaperCanvas::SetUserScale(double left, double top, double width, double height)
{
    m_userLeft = left;
    m_userTop = top;
    m_userWidth = width;
    m_userHeight = height;
    m_userX = true;
    m_scale = Scale::User;
}

void PaperCanvas::SetScaleHeight(double height)
{
    // Only the vertical axis gets a user scale here. Coming from another mode, the horizontal axis
    // falls to twips with its origin at 0; a horizontal user scale already in force is kept.
    if (m_scale != Scale::User)
        m_userX = false;
    m_userTop = 0;
    m_userHeight = height;
    m_scale = Scale::User;
}

double PaperCanvas::ScaleWidth() const
{
    switch (m_scale) {
    case Scale::Pixels: return m_device.width();
    case Scale::User: return m_userX ? m_userWidth : Width();
    default: return Width();
    }
}

double PaperCanvas::ScaleHeight() const
{
    switch (m_scale) {
    case Scale::Pixels: return m_device.height();
    // No flag is needed as for the width: each way into User mode sets m_userHeight.
    case Scale::User: return m_userHeight;
    default: return Height();
    }
}

double PaperCanvas::devPerUnitX() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User:
        // A user width of 0 gives a factor of 0 instead of a division by zero, and TextWidth tests
        // for that 0 before it divides.
        if (m_userX)
            return m_userWidth == 0 ? 0 : m_device.width() / m_userWidth;
        return m_device.logicalDpiX() / 1440.0;
    default: return m_device.logicalDpiX() / 1440.0;
    }
}

double PaperCanvas::devPerUnitY() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User: return m_userHeight == 0 ? 0 : m_device.height() / m_userHeight;
    default: return m_device.logicalDpiY() / 1440.0;
    }
}

QPointF PaperCanvas::toDevice(double x, double y) const
{
    if (m_scale == Scale::User) {
        // With a left edge of 10 and a width of 100 units over 5000 dots, a unit is 50 dots, so x
        // = 30 lands on dot 1000.
        const double left = m_userX ? m_userLeft : 0;
        return QPointF((x - left) * devPerUnitX(), (y - m_userTop) * devPerUnitY());
    }
    return QPointF(x * devPerUnitX(), y * devPerUnitY());
}

QPen PaperCanvas::pen(std::int32_t color) const
{
    QPen p(ImageCanvas::ToColor(color), std::max(1, DrawWidth), penStyle(DrawStyle), Qt::SquareCap);
    return p;
}

void PaperCanvas::Cls()
{
    CurrentX = 0;
    CurrentY = 0;
}

void PaperCanvas::Line(double x1, double y1, double x2, double y2, std::int32_t color)
{
    if (m_painter.isActive()) {
        m_painter.setPen(pen(color));
        m_painter.drawLine(toDevice(x1, y1), toDevice(x2, y2));
    }
    CurrentX = x2;
    CurrentY = y2;
}

void PaperCanvas::Lines(const double *xy, std::size_t count, std::int32_t color)
{
    // A dash pattern would run on from one line into the next.
    if (DrawStyle != Style::Solid) {
        Canvas::Lines(xy, count, color);
        return;
    }
    // Must come before the last lines of the method, where count - 1 would wrap around for an
    // unsigned 0.
    if (count == 0)
        return;
    if (m_painter.isActive()) {
        std::vector<QLineF> lines;
        lines.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each line takes four numbers: x1, y1, x2, y2.
            const double *l = xy + 4 * i;
            lines.emplace_back(toDevice(l[0], l[1]), toDevice(l[2], l[3]));
        }
        m_painter.setPen(pen(color));
        m_painter.drawLines(lines.data(), int(lines.size()));
    }
    // The position ends at the end of the last line, as after single Line calls: for 3 lines that
    // is xy[10] and xy[11].
    CurrentX = xy[4 * (count - 1) + 2];
    CurrentY = xy[4 * (count - 1) + 3];
}

void PaperCanvas::Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled)
{
    if (m_painter.isActive()) {
        // The corners may come in either order, and a negative user width or height mirrors an
        // axis; normalized makes the sides positive again.
        const QRectF r = QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized();
        if (filled) {
            m_painter.fillRect(r, ImageCanvas::ToColor(color));
        } else {
            m_painter.setPen(pen(color));
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(r);
        }
    }
    CurrentX = x2;
    CurrentY = y2;
}

void PaperCanvas::Circle(double x, double y, double r, std::int32_t color)
{
    if (m_painter.isActive()) {
        // The horizontal factor serves for both radii, so the circle stays round on paper when the
        // axes are scaled differently. A negative user width would make the radius negative, hence
        // abs.
        const double rp = std::abs(r * devPerUnitX());
        m_painter.setPen(pen(color));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawEllipse(toDevice(x, y), rp, rp);
    }
    CurrentX = x;
    CurrentY = y;
}

const QFont &PaperCanvas::font() const
{
    // The font is rebuilt only when one of the four properties has changed since the last call.
    // The size is remembered as requested, not as raised to 1, so a repeated size of 0 still finds
    // the cached font.
    if (FontName != m_fontName || FontSize != m_fontSize || FontBold != m_fontBold || FontItalic != m_fontItalic) {
        m_font = QFont(FontName);
        m_font.setPointSizeF(FontSize > 0 ? FontSize : 1);
        m_font.setBold(FontBold);
        m_font.setItalic(FontItalic);
        m_fontName = FontName;
        m_fontSize = FontSize;
        m_fontBold = FontBold;
        m_fontItalic = FontItalic;
    }
    return m_font;
}

void PaperCanvas::Print(const QString &text)
{
    if (m_painter.isActive()) {
        const QFontMetricsF fm(font(), &m_device);
        m_painter.setFont(font());
        m_painter.setPen(ImageCanvas::ToColor(ForeColor));
        QPointF at = toDevice(CurrentX, CurrentY);
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            // drawText places the baseline, while the current position is the top of the text, so
            // the ascent is added. Further lines start at the same x as the first.
            m_painter.drawText(QPointF(at.x(), at.y() + fm.ascent()), line);
            at.ry() += fm.height();
        }
    }
    // TextHeight turns the same line heights into scale units, so the next Print starts right
    // below this text.
    CurrentY += TextHeight(text);
    CurrentX = 0;
}

double PaperCanvas::TextWidth(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_device);
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const double k = devPerUnitX();
    return k == 0 ? 0 : widest / k;
}

double PaperCanvas::TextHeight(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_device);
    // A trailing newline counts as a further line. Three lines of 100 dots at 600 dpi in twips
    // give 300 / (600 / 1440) = 720.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const double k = devPerUnitY();
    return k == 0 ? 0 : lines * fm.height() / k;
}

void PaperCanvas::PaintPicture(const QImage &picture, double x, double y, double width, double height)
{
    if (!m_painter.isActive() || picture.isNull())
        return;
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Both corners go through toDevice, so the origin of a user scale is taken into account. The
    // current position does not move.
    m_painter.drawImage(QRectF(toDevice(x, y), toDevice(x + width, y + height)).normalized(), picture);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}
