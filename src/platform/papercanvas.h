#pragma once
// A canvas that paints on the pages of a paged device: a printer or a PDF file. Positions map
// onto the device's paint area (a printer's printable area); line widths are device pixels, as
// on paper a pen of DrawWidth dots. Text is measured on the device itself, so widths agree with
// what lands on the page. The font named falls back through fontconfig when it is missing.

#include "canvas.h"

#include <QFont>
#include <QPainter>

class QPagedPaintDevice;

class PaperCanvas : public Canvas {
public:
    // Starts painting on the device's current page.
    explicit PaperCanvas(QPagedPaintDevice &device);
    ~PaperCanvas() override;
    PaperCanvas(const PaperCanvas &) = delete;
    PaperCanvas &operator=(const PaperCanvas &) = delete;

    // False when the device could not be opened for painting (no such printer, a file that
    // cannot be written).
    bool isActive() const { return m_painter.isActive(); }
    // A new page; the scale stays. Raises when the device refuses it.
    void NewPage() override;
    // Ends the document: the pages go to the printer or the file.
    void EndDoc() override;

    double Width() const override;
    double Height() const override;
    // A page's size is the paper's.
    void Resize(double, double) override {}
    Scale ScaleMode() const override { return m_scale; }
    void SetScaleMode(Scale mode) override;
    void SetUserScale(double left, double top, double width, double height) override;
    double ScaleWidth() const override;
    double ScaleHeight() const override;
    void SetScaleHeight(double height) override;

    // Paper is not cleared: Cls only puts the position back.
    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override;
    void Lines(const double *xy, std::size_t count, std::int32_t color) override;
    void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) override;
    void Circle(double x, double y, double r, std::int32_t color) override;
    void Print(const QString &text) override;
    double TextWidth(const QString &text) const override;
    double TextHeight(const QString &text) const override;
    // Paper has no pixels to copy from.
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}
    void PaintPicture(const QImage &picture, double x, double y, double width, double height) override;
    double PixelsPerInch() const override;

private:
    QPointF toDevice(double x, double y) const;
    double devPerUnitX() const;
    double devPerUnitY() const;
    const QFont &font() const;
    QPen pen(std::int32_t color) const;

    QPagedPaintDevice &m_device;
    QPainter m_painter;
    Scale m_scale = Scale::Twips;
    bool m_userX = false;
    double m_userLeft = 0, m_userTop = 0, m_userWidth = 0, m_userHeight = 0;

    mutable QFont m_font;
    mutable QString m_fontName;
    mutable double m_fontSize = -1;
    mutable bool m_fontBold = false, m_fontItalic = false;
};
