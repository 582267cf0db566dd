#pragma once
// A canvas on a printer's pages (a real printer or a PDF file behind QPrinter). Twips are
// measured from the paper's edge, a user scale maps its corners onto the whole sheet, and
// DrawWidth counts the printer's dots. The pages drawn between NewPage calls go out as one job
// when EndDoc is called.

#include "canvas.h"

#include <QFont>
#include <QPainter>

#include <memory>

class QPrinter;

class PrinterCanvas : public Canvas {
public:
    // Draws on `printer`, which must outlive the canvas. The printer is put on full-page
    // coordinates, so (0, 0) is the paper's top-left corner.
    explicit PrinterCanvas(QPrinter &printer);
    ~PrinterCanvas() override;
    PrinterCanvas(const PrinterCanvas &) = delete;
    PrinterCanvas &operator=(const PrinterCanvas &) = delete;

    double Width() const override;
    double Height() const override;
    // The sheet's size is the printer's; nothing to do.
    void Resize(double, double) override {}
    Scale ScaleMode() const override { return m_scale; }
    void SetScaleMode(Scale mode) override;
    void SetUserScale(double left, double top, double width, double height) override;
    double ScaleWidth() const override;
    double ScaleHeight() const override;
    void SetScaleHeight(double height) override;

    // Nothing to clear on paper; the current position goes back to the corner.
    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override;
    void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) override;
    void Circle(double x, double y, double r, std::int32_t color) override;
    void Print(const QString &text) override;
    double TextWidth(const QString &text) const override;
    double TextHeight(const QString &text) const override;
    // Paper has no blocks to copy.
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}

    void NewPage() override;
    void EndDoc() override;

    // Pages begun in the current document (0 before anything is drawn).
    int Pages() const { return m_pages; }

private:
    QPainter &painter();
    QPointF toDots(double x, double y) const;
    double dotsPerUnitX() const;
    double dotsPerUnitY() const;
    double dotsPerTwip() const;
    QFont font() const;

    QPrinter &m_printer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
    Scale m_scale = Scale::Twips;
    double m_userLeft = 0, m_userTop = 0, m_userWidth = 0, m_userHeight = 0;
};
