#pragma once
// A canvas on the pages of a paged device: a printer, or a PDF file behind QPrinter or
// QPdfWriter. Positions map onto the device's paint area (a printer's printable area, or the
// whole sheet when the printer is set to full page), line widths are device dots, and text is
// measured on the device itself, so widths agree with what lands on the page. The font named
// falls back through fontconfig when it is missing.
//
// The document starts at the first drawing (or Begin), so the page size and orientation can be
// set after the canvas is made; the pages drawn go out as one job at EndDoc.

#include "platform/canvasfont.h"
#include "scaledcanvas.h"

#include <QFont>

#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPen;

class PrinterCanvas : public ScaledCanvas {
public:
    // Draws on `device`, which must outlive the canvas.
    explicit PrinterCanvas(QPagedPaintDevice &device);
    ~PrinterCanvas() override;
    PrinterCanvas(const PrinterCanvas &) = delete;
    PrinterCanvas &operator=(const PrinterCanvas &) = delete;

    // Starts the document unless it is started: false when the device refuses (no such printer,
    // a file that cannot be written).
    bool Begin();

    double Width() const override;
    double Height() const override;
    // The sheet's size is the paper's; nothing to do.
    void Resize(double, double) override {}

    // Nothing to clear on paper; the current position goes back to the corner.
    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override;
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

    // A new page; the scale stays and the position goes back to the corner. Raises when the
    // device refuses it.
    void NewPage() override;
    // Ends the document: the pages go to the printer or the file.
    void EndDoc() override;

    // Pages begun in the current document (0 before anything is drawn).
    int Pages() const { return m_pages; }

protected:
    void SolidLines(const double *xy, std::size_t count, std::int32_t color) override;
    double TwipsPerPixelX() const override;
    double TwipsPerPixelY() const override;
    double PixelWidth() const override;
    double PixelHeight() const override;

private:
    QPainter &painter();
    const QFont &font() const;
    QPen pen(std::int32_t color) const;

    QPagedPaintDevice &m_device;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;

    CanvasFont m_font;
};
