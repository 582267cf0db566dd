#pragma once
// The one drawing surface of the program, in the picture-box model: graph pages, the external-data
// graph, printed pages and the 3D view all draw through it. Positions are in the canvas's scale
// (twips unless switched to pixels or to user corners); colours are RGB longs with red in the
// lowest byte. The surface keeps what is drawn until Cls.
//
// An image-backed canvas paints with QPainter (platform ui); a recording canvas keeps the calls
// so that positions can be checked without pixels.

#include <QString>

#include <cstddef>
#include <cstdint>

class QImage;

class Canvas {
public:
    enum class Scale { Twips, Pixels, User };

    virtual ~Canvas() = default;

    // Outer size in twips.
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    // Changes the outer size; what was drawn stays where it fits, the rest is background.
    virtual void Resize(double widthTwips, double heightTwips) = 0;

    // The scale positions are given in. User corners map (left, top)..(left + width, top + height)
    // onto the whole surface; a negative height turns the y axis up.
    virtual Scale ScaleMode() const = 0;
    virtual void SetScaleMode(Scale mode) = 0;
    virtual void SetUserScale(double left, double top, double width, double height) = 0;
    // The inner size in the current scale.
    virtual double ScaleWidth() const = 0;
    virtual double ScaleHeight() const = 0;
    // Keeps the width's scale and sets the height's, from top 0 (a user scale in y only).
    virtual void SetScaleHeight(double height) = 0;

    // Drawing state, as a picture box keeps it.
    std::int32_t ForeColor = 0;
    std::int32_t BackColor = 0xFFFFFF;
    int DrawWidth = 1;           // pixels
    enum class Style { Solid, Dash, Dot, DashDot } DrawStyle = Style::Solid;
    double CurrentX = 0;         // where Print writes next, in the current scale
    double CurrentY = 0;
    QString FontName = QStringLiteral("Arial");
    double FontSize = 8.25;      // points
    bool FontBold = false;
    bool FontItalic = false;

    // Clears to BackColor and puts CurrentX/CurrentY at 0.
    virtual void Cls() = 0;
    // A line in `color`, DrawWidth pixels wide; CurrentX/Y move to its end.
    virtual void Line(double x1, double y1, double x2, double y2, std::int32_t color) = 0;
    // A rectangle between two corners, outlined or filled.
    virtual void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) = 0;
    // A circle of radius r (in the x scale) centred at (x, y).
    virtual void Circle(double x, double y, double r, std::int32_t color) = 0;
    // Separate lines in `color`, each drawn as Line draws it, under one pen: xy holds x1, y1, x2,
    // y2 of each of the `count` lines. CurrentX/Y move to the last line's end.
    virtual void Lines(const double *xy, std::size_t count, std::int32_t color)
    {
        for (std::size_t i = 0; i < count; ++i, xy += 4)
            Line(xy[0], xy[1], xy[2], xy[3], color);
    }
    // Writes the text in ForeColor with its top left corner at CurrentX/CurrentY, then moves
    // CurrentY one line down and CurrentX back to 0, as a picture box's Print does.
    virtual void Print(const QString &text) = 0;
    // Size of the text in the current font, in the current scale.
    virtual double TextWidth(const QString &text) const = 0;
    virtual double TextHeight(const QString &text) const = 0;

    // Copies a block of `source` onto this surface. Both rectangles are in pixels, whatever the
    // scales. `source` may be this canvas.
    virtual void BlockCopy(int destX, int destY, int width, int height, const Canvas &source, int srcX, int srcY) = 0;

    // The drawing so far is to be shown (a window repaints what changed).
    virtual void Refresh() = 0;

    // --- Printed pages and the 3D view ---
    // A user scale given by its top-left corner (x1, y1) and bottom-right corner (x2, y2).
    void SetUserCorners(double x1, double y1, double x2, double y2) { SetUserScale(x1, y1, x2 - x1, y2 - y1); }
    // A line in ForeColor, the surface's foreground.
    void LineFore(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, ForeColor); }
    // Writes the text with its top-left corner at (x, y).
    void PrintAt(double x, double y, const QString &text)
    {
        CurrentX = x;
        CurrentY = y;
        Print(text);
    }
    // On a paged surface (printer, PDF) DrawWidth counts the device's dots. NewPage ends the page
    // and starts the next one of the same document; EndDoc ends the document and sends it. A
    // surface without pages ignores both.
    virtual void NewPage() {}
    virtual void EndDoc() {}
    // --- Printed pages -----------------------------------------------------------------------
    // Paints the picture stretched into the rectangle with corner (x, y) and the given size, all
    // in the current scale. A surface that keeps no pixels leaves it out.
    virtual void PaintPicture(const QImage &picture, double x, double y, double width, double height)
    {
        (void)picture, (void)x, (void)y, (void)width, (void)height;
    }
    // Device pixels per inch (DrawWidth counts device pixels): 96 on the screen, a printer's
    // resolution on paper.
    virtual double PixelsPerInch() const { return 96; }

protected:
    Canvas() = default;
    Canvas(const Canvas &) = default;
    Canvas &operator=(const Canvas &) = default;
};

// Writes `text` with its left edge at x and its vertical middle at y (the graph labels' rule).
inline void PrintCentredAt(Canvas &c, const QString &text, double x, double y)
{
    c.CurrentX = x;
    c.CurrentY = y - c.TextHeight(text) / 2;
    c.Print(text);
}
