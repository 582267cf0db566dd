#pragma once
// A canvas that keeps every call instead of painting, so that tests check positions in twips.
// Text sizes follow a fixed rule from the font size (no font files involved), so positions that
// depend on them are known exactly: a text is FontSize × 24 twips high and FontSize × 12 twips
// wide per character.

#include "scaledcanvas.h"

#include <vector>

class RecordingCanvas : public ScaledCanvas {
public:
    struct Op {
        enum Kind { Cls, Line, Box, Circle, Print, BlockCopy, ScaleChange, Refresh, NewPage, EndDoc, Picture } kind = Cls;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // Line/Box corners, Circle centre in x1/y1, Print's corner
        double r = 0;                          // Circle radius
        std::int32_t color = 0;
        int width = 1;                         // DrawWidth at the call
        bool filled = false;
        Style style = Style::Solid;
        QString text;                          // Print
        double textWidth = 0, textHeight = 0;  // Print: the text's size then
        Scale scale = Scale::Twips;            // the scale positions were given in
        int srcX = 0, srcY = 0, w = 0, h = 0;  // BlockCopy: source corner and size (x1/y1 = destination)
        const Canvas *source = nullptr;        // BlockCopy
        QString fontName;                      // the font at the call
        double fontSize = 0;
        bool fontBold = false;
        // Picture: x1/y1 the corner, x2/y2 the width and height; the picture painted.
        const QImage *picture = nullptr;
    };

    RecordingCanvas(double widthTwips, double heightTwips);

    double Width() const override { return m_width; }
    double Height() const override { return m_height; }
    void Resize(double widthTwips, double heightTwips) override;
    // The scale as every canvas keeps it; each change is recorded.
    void SetScaleMode(Scale mode) override;
    void SetUserScale(double left, double top, double width, double height) override;
    void SetScaleHeight(double height) override;

    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override;
    void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) override;
    void Circle(double x, double y, double r, std::int32_t color) override;
    void Print(const QString &text) override;
    double TextWidth(const QString &text) const override;
    double TextHeight(const QString &text) const override;
    void BlockCopy(int destX, int destY, int width, int height, const Canvas &source, int srcX, int srcY) override;
    void Refresh() override;
    void NewPage() override;
    void EndDoc() override;
    void PaintPicture(const QImage &picture, double x, double y, double width, double height) override;
    double PixelsPerInch() const override { return m_pixelsPerInch; }
    // A printer's resolution, for code that sizes lines in device pixels; the pixel scale counts
    // these pixels.
    void SetPixelsPerInch(double ppi) { m_pixelsPerInch = ppi; }

    // Every call since construction or the last Clear().
    const std::vector<Op> &ops() const { return m_ops; }
    // The calls of one kind, in order.
    std::vector<Op> ops(Op::Kind kind) const;
    void Clear() { m_ops.clear(); }

protected:
    double TwipsPerPixelX() const override { return 1440 / m_pixelsPerInch; }
    double TwipsPerPixelY() const override { return 1440 / m_pixelsPerInch; }

private:
    Op make(Op::Kind kind) const;

    double m_width, m_height;
    std::vector<Op> m_ops;
    double m_pixelsPerInch = 96;
};
