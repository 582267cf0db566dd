/*
 * Setters only store the scale; sizes and factors are worked out from Width() and Height() at each
 * call, so a resized surface needs no update here. ToPixels takes off the user origin, then
 * multiplies by the pixels per unit.
 */
#include "scaledcanvas.h"

void ScaledCanvas::SetScaleMode(Scale mode)
{
    if (mode == Scale::User && m_scale != Scale::User) {
        // A user scale taken from where the scale stands now.
        m_userLeft = 0;
        m_userTop = 0;
        // Read while m_scale is still the old mode; after the switch ScaleWidth() would return the
        // user width itself.
        m_userWidth = ScaleWidth();
        m_userHeight = ScaleHeight();
        m_userX = true;
    }
    m_scale = mode;
}

void ScaledCanvas::SetUserScale(double left, double top, double width, double height)
{
    m_userLeft = left;
    m_userTop = top;
    m_userWidth = width;
    m_userHeight = height;
    m_userX = true;
    m_scale = Scale::User;
}

void ScaledCanvas::SetScaleHeight(double height)
{
    // Coming from a user scale, x keeps its units and left edge; from any other mode it falls back
    // to twips.
    if (m_scale != Scale::User)
        m_userX = false;
    m_userTop = 0;
    m_userHeight = height;
    m_scale = Scale::User;
}

void ScaledCanvas::Lines(const double *xy, std::size_t count, std::int32_t color)
{
    if (DrawStyle != Style::Solid) {
        Canvas::Lines(xy, count, color);
        return;
    }
    if (count == 0)
        return;
    SolidLines(xy, count, color);
    // Each line takes four numbers, x1, y1, x2, y2: with three lines the last end point is xy[10],
    // xy[11].
    CurrentX = xy[4 * (count - 1) + 2];
    CurrentY = xy[4 * (count - 1) + 3];
}

double ScaledCanvas::ScaleWidth() const
{
    switch (m_scale) {
    case Scale::Pixels: return PixelWidth();
    case Scale::User: return m_userX ? m_userWidth : Width();
    default: return Width();
    }
}

double ScaledCanvas::ScaleHeight() const
{
    switch (m_scale) {
    case Scale::Pixels: return PixelHeight();
    case Scale::User: return m_userHeight;
    default: return Height();
    }
}

double ScaledCanvas::PixelsPerUnitX() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User:
        // 1500 twips at 15 per pixel are 100 pixels; a user width of 50 makes that 2 pixels a
        // unit.
        if (m_userX)
            return m_userWidth == 0 ? 0 : Width() / TwipsPerPixelX() / m_userWidth;
        return 1.0 / TwipsPerPixelX();
    default: return 1.0 / TwipsPerPixelX();
    }
}

double ScaledCanvas::PixelsPerUnitY() const
{
    switch (m_scale) {
    case Scale::Pixels: return 1;
    case Scale::User: return m_userHeight == 0 ? 0 : Height() / TwipsPerPixelY() / m_userHeight;
    default: return 1.0 / TwipsPerPixelY();
    }
}

QPointF ScaledCanvas::ToPixels(double x, double y) const
{
    if (m_scale == Scale::User) {
        const double left = m_userX ? m_userLeft : 0;
        // A negative height turns the axis: with top 100 and height -100, y = 100 is the upper
        // edge and y = 0 the lower.
        return QPointF((x - left) * PixelsPerUnitX(), (y - m_userTop) * PixelsPerUnitY());
    }
    return QPointF(x * PixelsPerUnitX(), y * PixelsPerUnitY());
}
