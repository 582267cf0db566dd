/*
 * Drawing calls and scale changes become entries in m_ops, with pen, scale and font copied in by
 * make() as they stand at the call. Coordinates stay as the caller gave them, in the scale then in
 * force. Line, Box, Circle and Print also move CurrentX and CurrentY, so a later Print records the
 * place the drawing had reached. Text is measured by arithmetic on FontSize, then turned from
 * twips into the current scale.
 */
#include "recordingcanvas.h"

#include <QStringList>

RecordingCanvas::RecordingCanvas(double widthTwips, double heightTwips) : m_width(widthTwips), m_height(heightTwips) {}

void RecordingCanvas::Resize(double widthTwips, double heightTwips)
{
    m_width = widthTwips;
    m_height = heightTwips;
}

void RecordingCanvas::SetScaleMode(Scale mode)
{
    ScaledCanvas::SetScaleMode(mode);
    // Recorded after the base has switched, so the entry carries the new scale, not the one left
    // behind.
    m_ops.push_back(make(Op::ScaleChange));
}

void RecordingCanvas::SetUserScale(double left, double top, double width, double height)
{
    ScaledCanvas::SetUserScale(left, top, width, height);
    // The entry tells only that a user scale is in force; the corners given here are not kept in
    // it.
    m_ops.push_back(make(Op::ScaleChange));
}

void RecordingCanvas::SetScaleHeight(double height)
{
    ScaledCanvas::SetScaleHeight(height);
    m_ops.push_back(make(Op::ScaleChange));
}

// Copies the drawing state into a new entry without storing it. Line, Box and Circle then replace
// the colour with their own argument; the other kinds keep ForeColor.
RecordingCanvas::Op RecordingCanvas::make(Op::Kind kind) const
{
    Op op;
    op.kind = kind;
    op.color = ForeColor;
    op.width = DrawWidth;
    op.style = DrawStyle;
    op.scale = ScaleMode();
    op.fontName = FontName;
    op.fontSize = FontSize;
    op.fontBold = FontBold;
    return op;
}

void RecordingCanvas::Cls()
{
    CurrentX = 0;
    CurrentY = 0;
    m_ops.push_back(make(Op::Cls));
}

void RecordingCanvas::Line(double x1, double y1, double x2, double y2, std::int32_t color)
{
    Op op = make(Op::Line);
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.color = color;
    m_ops.push_back(op);
    CurrentX = x2;
    CurrentY = y2;
}

void RecordingCanvas::Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled)
{
    Op op = make(Op::Box);
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.color = color;
    op.filled = filled;
    m_ops.push_back(op);
    CurrentX = x2;
    CurrentY = y2;
}

void RecordingCanvas::Circle(double x, double y, double r, std::int32_t color)
{
    Op op = make(Op::Circle);
    op.x1 = x;
    op.y1 = y;
    op.r = r;
    op.color = color;
    m_ops.push_back(op);
    CurrentX = x;
    CurrentY = y;
}

void RecordingCanvas::Print(const QString &text)
{
    Op op = make(Op::Print);
    // The corner must be taken before the position moves below.
    op.x1 = CurrentX;
    op.y1 = CurrentY;
    op.text = text;
    op.textWidth = TextWidth(text);
    op.textHeight = TextHeight(text);
    m_ops.push_back(op);
    CurrentX = 0;
    // Two lines at FontSize 10 in twips move the position down by 2 * 10 * 24 = 480.
    CurrentY += op.textHeight;
}

// Twips of the fixed text rule, turned into the current scale.
static double toScale(double twips, double scaleSpan, double twipSpan)
{
    // 240 twips on a surface 4800 twips wide with a user width of 100 give 240 * 100 / 4800 = 5
    // units. A surface of no size would divide by zero, so its twips are returned unchanged.
    return twipSpan == 0 ? twips : twips * scaleSpan / twipSpan;
}

double RecordingCanvas::TextWidth(const QString &text) const
{
    int longest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        longest = std::max(longest, int(line.size()));
    // The longest line decides: "abc\nde" at FontSize 10 is 3 * 10 * 12 = 360 twips wide.
    return toScale(longest * FontSize * 12, ScaleWidth(), m_width);
}

double RecordingCanvas::TextHeight(const QString &text) const
{
    // An empty text still counts as one line, so printing it moves down by a line's height.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    return toScale(lines * FontSize * 24, ScaleHeight(), m_height);
}

void RecordingCanvas::BlockCopy(int destX, int destY, int width, int height, const Canvas &source, int srcX, int srcY)
{
    Op op = make(Op::BlockCopy);
    op.x1 = destX;
    op.y1 = destY;
    op.w = width;
    op.h = height;
    op.srcX = srcX;
    op.srcY = srcY;
    // Only the address is kept: the source must outlive any use of this pointer, and later drawing
    // on it is not frozen here.
    op.source = &source;
    m_ops.push_back(op);
}

void RecordingCanvas::Refresh() { m_ops.push_back(make(Op::Refresh)); }
void RecordingCanvas::NewPage() { m_ops.push_back(make(Op::NewPage)); }
void RecordingCanvas::EndDoc() { m_ops.push_back(make(Op::EndDoc)); }

void RecordingCanvas::PaintPicture(const QImage &picture, double x, double y, double width, double height)
{
    Op op = make(Op::Picture);
    op.x1 = x;
    op.y1 = y;
    op.x2 = width;
    op.y2 = height;
    // The picture is not copied, so it must still exist when a caller looks at it through the
    // entry.
    op.picture = &picture;
    m_ops.push_back(op);
}

std::vector<RecordingCanvas::Op> RecordingCanvas::ops(Op::Kind kind) const
{
    std::vector<Op> out;
    for (const Op &op : m_ops)
        if (op.kind == kind)
            out.push_back(op);
    return out;
}
