#include "printercanvas.h"

#include "imagecanvas.h"
#include "messages.h"
#include "vb.h"

#include <QFontMetricsF>
#include <QPrinter>
#include <QStringList>

#include <algorithm>
#include <cmath>

PrinterCanvas::PrinterCanvas(QPrinter &printer) : m_printer(printer) { m_printer.setFullPage(true); }

PrinterCanvas::~PrinterCanvas()
{
    if (m_painter)
        m_painter->end();
}

double PrinterCanvas::Width() const { return m_printer.pageLayout().fullRectPoints().width() * 20.0; }
double PrinterCanvas::Height() const { return m_printer.pageLayout().fullRectPoints().height() * 20.0; }

double PrinterCanvas::dotsPerTwip() const { return m_printer.resolution() / 1440.0; }

void PrinterCanvas::SetScaleMode(Scale mode)
{
    if (mode == Scale::User && m_userWidth == 0 && m_userHeight == 0) {
        m_userWidth = Width();
        m_userHeight = Height();
    }
    m_scale = mode;
}

void PrinterCanvas::SetUserScale(double left, double top, double width, double height)
{
    m_userLeft = left;
    m_userTop = top;
    m_userWidth = width;
    m_userHeight = height;
    m_scale = Scale::User;
}

void PrinterCanvas::SetScaleHeight(double height)
{
    const double w = ScaleWidth();
    SetUserScale(0, 0, w, height);
}

double PrinterCanvas::ScaleWidth() const
{
    switch (m_scale) {
    case Scale::Pixels: return Width() * dotsPerTwip();
    case Scale::User: return m_userWidth;
    default: return Width();
    }
}

double PrinterCanvas::ScaleHeight() const
{
    switch (m_scale) {
    case Scale::Pixels: return Height() * dotsPerTwip();
    case Scale::User: return m_userHeight;
    default: return Height();
    }
}

double PrinterCanvas::dotsPerUnitX() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User: return m_userWidth == 0 ? 0 : Width() * dotsPerTwip() / m_userWidth;
    default: return dotsPerTwip();
    }
}

double PrinterCanvas::dotsPerUnitY() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User: return m_userHeight == 0 ? 0 : Height() * dotsPerTwip() / m_userHeight;
    default: return dotsPerTwip();
    }
}

QPointF PrinterCanvas::toDots(double x, double y) const
{
    if (m_scale == Scale::User)
        return QPointF((x - m_userLeft) * dotsPerUnitX(), (y - m_userTop) * dotsPerUnitY());
    return QPointF(x * dotsPerUnitX(), y * dotsPerUnitY());
}

QPainter &PrinterCanvas::painter()
{
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(&m_printer))
            vb::Raise(vb::ErrInvalidCall, Messages::text(QStringLiteral("The printer could not start the document."), 22100));
        m_pages = 1;
    }
    return *m_painter;
}

QFont PrinterCanvas::font() const
{
    QFont f(FontName);
    f.setPointSizeF(FontSize > 0 ? FontSize : 1);
    f.setBold(FontBold);
    f.setItalic(FontItalic);
    return f;
}

namespace {
Qt::PenStyle penStyle(Canvas::Style s)
{
    switch (s) {
    case Canvas::Style::Dash: return Qt::DashLine;
    case Canvas::Style::Dot: return Qt::DotLine;
    default: return Qt::SolidLine;
    }
}
} // namespace

void PrinterCanvas::Cls()
{
    CurrentX = 0;
    CurrentY = 0;
}

void PrinterCanvas::Line(double x1, double y1, double x2, double y2, std::int32_t color)
{
    QPainter &p = painter();
    p.setPen(QPen(ImageCanvas::ToColor(color), std::max(1, DrawWidth), penStyle(DrawStyle), Qt::SquareCap));
    p.drawLine(toDots(x1, y1), toDots(x2, y2));
    CurrentX = x2;
    CurrentY = y2;
}

void PrinterCanvas::Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled)
{
    QPainter &p = painter();
    const QRectF r = QRectF(toDots(x1, y1), toDots(x2, y2)).normalized();
    if (filled) {
        p.fillRect(r, ImageCanvas::ToColor(color));
    } else {
        p.setPen(QPen(ImageCanvas::ToColor(color), std::max(1, DrawWidth), penStyle(DrawStyle), Qt::SquareCap));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    CurrentX = x2;
    CurrentY = y2;
}

void PrinterCanvas::Circle(double x, double y, double r, std::int32_t color)
{
    QPainter &p = painter();
    const double rd = std::abs(r * dotsPerUnitX());
    p.setPen(QPen(ImageCanvas::ToColor(color), std::max(1, DrawWidth), penStyle(DrawStyle)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(toDots(x, y), rd, rd);
    CurrentX = x;
    CurrentY = y;
}

void PrinterCanvas::Print(const QString &text)
{
    QPainter &p = painter();
    const QFont f = font();
    const QFontMetricsF fm(f, &m_printer);
    p.setFont(f);
    p.setPen(ImageCanvas::ToColor(ForeColor));
    const QPointF at = toDots(CurrentX, CurrentY);
    double top = at.y();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        p.drawText(QPointF(at.x(), top + fm.ascent()), line);
        top += fm.height();
    }
    CurrentY += TextHeight(text);
    CurrentX = 0;
}

double PrinterCanvas::TextWidth(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_printer);
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const double k = dotsPerUnitX();
    return k == 0 ? 0 : widest / k;
}

double PrinterCanvas::TextHeight(const QString &text) const
{
    const QFontMetricsF fm(font(), &m_printer);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const double k = dotsPerUnitY();
    return k == 0 ? 0 : lines * fm.height() / k;
}

void PrinterCanvas::NewPage()
{
    painter();
    if (!m_printer.newPage())
        vb::Raise(vb::ErrInvalidCall, Messages::text(QStringLiteral("The printer could not start a new page."), 22101));
    ++m_pages;
}

void PrinterCanvas::EndDoc()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
    m_pages = 0;
}
