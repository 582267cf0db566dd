#pragma once
// The scale of a picture box, kept once for every surface that draws: positions in twips, in the
// surface's own pixels, or in user units between corners the caller gives. A surface tells its
// size in twips (Width/Height) and how many twips make one of its pixels; the scale turns
// positions into those pixels.
//
// Switching to the user scale keeps the sizes of the scale in force; setting the height alone
// leaves x as it was (in twips, following the surface's size, when no user width was given) and
// counts y from 0 at the top.

#include "canvas.h"

#include <QPointF>

class ScaledCanvas : public Canvas {
public:
    Scale ScaleMode() const override { return m_scale; }
    void SetScaleMode(Scale mode) override;
    void SetUserScale(double left, double top, double width, double height) override;
    double ScaleWidth() const override;
    double ScaleHeight() const override;
    void SetScaleHeight(double height) override;
    // Solid lines go to the surface together; dashed ones one by one, as a dash pattern would
    // run on from one line into the next.
    void Lines(const double *xy, std::size_t count, std::int32_t color) override;

protected:
    ScaledCanvas() = default;

    // Twips in one of the surface's pixels, across and down: 15 on the screen, 1440 over the
    // resolution on paper.
    virtual double TwipsPerPixelX() const = 0;
    virtual double TwipsPerPixelY() const = 0;
    // The surface's size in its pixels: the pixel scale's width and height.
    virtual double PixelWidth() const { return Width() / TwipsPerPixelX(); }
    virtual double PixelHeight() const { return Height() / TwipsPerPixelY(); }

    // Pixels in one unit of the current scale (0 for a user scale of no size).
    double PixelsPerUnitX() const;
    double PixelsPerUnitY() const;
    // A position of the current scale in the surface's pixels.
    QPointF ToPixels(double x, double y) const;
    // The `count` (at least one) solid lines of Lines under one pen; the current position is
    // Lines' to move.
    virtual void SolidLines(const double *xy, std::size_t count, std::int32_t color) { Canvas::Lines(xy, count, color); }

private:
    Scale m_scale = Scale::Twips;
    bool m_userX = false; // x has user units too (a height set alone leaves it in twips)
    double m_userLeft = 0, m_userTop = 0, m_userWidth = 0, m_userHeight = 0;
};
