/*
 * Draws the main window's numbered pictures in code instead of loading image files. Icon checks
 * the number and keeps what it has made; on a first request it has Picture set up a transparent
 * canvas, on which paint draws the shape for that number, and passes the result through
 * ColourScheme. The numbers are a contract with the callers, which ask for pictures by number.
 */
#include "imagelist.h"

#include "platform/colourscheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>

namespace ImageList1 {

namespace {

const QColor kInk(40, 40, 40);
const QColor kRed(200, 30, 30);
const QColor kGreen(30, 150, 60);
const QColor kBlue(40, 90, 180);
const QColor kGrey(150, 150, 150);
const QColor kAmber(230, 160, 20);

// The body runs from y 6 to 18, and each ellipse is centred on one of those edges, which rounds
// the drum. Pen and brush stay changed for whatever the caller draws next.
void disk(QPainter &p, const QColor &c)
{
    // A data file: a drum with a lid.
    p.setPen(QPen(kInk, 1));
    p.setBrush(c);
    p.drawRect(5, 6, 14, 12);
    p.drawEllipse(5, 3, 14, 6);
    p.drawEllipse(5, 15, 14, 6);
}

// A triangle pointing right that fills r: for QRectF(6, 3, 13, 16) the corners are (6, 3), (19,
// 11) and (6, 19).
void play(QPainter &p, const QColor &c, QRectF r)
{
    QPolygonF tri;
    tri << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft();
    p.setPen(QPen(kInk, 1));
    p.setBrush(c);
    p.drawPolygon(tri);
}

void plug(QPainter &p, bool together, const QColor &c)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(c);
    // The gap is taken half from each body, so the outer ends stay at 2 and 22, where the cable
    // stubs meet them. Apart, the bodies span 2 to 8 and 16 to 22 with pins from 8 to 16;
    // together, 2 to 10 and 14 to 22 with pins from 10 to 14.
    const int gap = together ? 0 : 4;
    p.drawRect(2, 8, 8 - gap / 2, 6);                 // left body
    p.drawRect(14 + gap / 2, 8, 8 - gap / 2, 6);      // right body
    p.drawLine(10 - gap / 2, 9, 14 + gap / 2, 9);     // pins
    p.drawLine(10 - gap / 2, 13, 14 + gap / 2, 13);
    p.drawLine(0, 11, 2, 11);
    p.drawLine(22, 11, 24, 11);
}

// Coordinates are pixels of the 24 by 22 canvas. Later shapes cover earlier ones, so the order of
// the calls within a case matters.
void paint(QPainter &p, int index)
{
    switch (index) {
    case 1: // Record data to
        disk(p, QColor(220, 220, 235));
        p.setBrush(kRed);
        // disk leaves its ink pen set; without this the red dot would get an outline.
        p.setPen(Qt::NoPen);
        p.drawEllipse(13, 11, 10, 10);
        break;
    case 2: // Playback file
        disk(p, QColor(220, 220, 235));
        play(p, kGreen, QRectF(13, 10, 10, 11));
        break;
    case 3: { // Exit: an arrow leaving a door
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(190, 150, 100));
        p.drawRect(3, 2, 10, 18);
        p.setPen(QPen(kRed, 2));
        p.drawLine(9, 11, 21, 11);
        p.drawLine(17, 7, 21, 11);
        p.drawLine(17, 15, 21, 11);
        break;
    }
    case 4: { // Acquire: a trace on a screen
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(20, 40, 30));
        p.drawRect(1, 2, 22, 17);
        QPainterPath trace;
        trace.moveTo(3, 14);
        trace.lineTo(7, 14);
        trace.lineTo(9, 5);
        trace.lineTo(12, 17);
        trace.lineTo(15, 9);
        trace.lineTo(17, 12);
        trace.lineTo(21, 12);
        p.setPen(QPen(QColor(80, 230, 120), 1.5));
        // drawPath also fills, so the screen's dark brush would otherwise fill in the area under
        // the trace.
        p.setBrush(Qt::NoBrush);
        p.drawPath(trace);
        break;
    }
    case 5: { // Edit settings: a pencil
        p.setPen(QPen(kInk, 1));
        p.setBrush(kAmber);
        QPolygonF pencil;
        pencil << QPointF(4, 17) << QPointF(16, 5) << QPointF(19, 8) << QPointF(7, 20) << QPointF(3, 21);
        p.drawPolygon(pencil);
        p.setBrush(kRed);
        // Shares the edge from (16, 5) to (19, 8) with the pencil's body, so the two parts join
        // without a gap.
        p.drawPolygon(QPolygonF() << QPointF(16, 5) << QPointF(18, 3) << QPointF(21, 6) << QPointF(19, 8));
        break;
    }
    case 6: { // Tools: a spanner
        // The handle comes first, so that the head drawn next covers its upper end at (15, 8).
        p.setPen(QPen(kGrey.darker(150), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(6, 17, 15, 8);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGrey);
        p.drawEllipse(13, 2, 9, 9);
        // The open jaw is a white square painted over the head, not a transparent hole.
        p.setBrush(Qt::white);
        p.drawRect(17, 3, 4, 4);
        break;
    }
    case 7: // Pause
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawRect(6, 4, 4, 14);
        p.drawRect(14, 4, 4, 14);
        break;
    case 8: { // Help
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(250, 240, 150));
        p.drawEllipse(2, 1, 20, 20);
        QFont f = p.font();
        f.setBold(true);
        // A size in pixels keeps the mark in proportion to the disc whatever the screen's
        // resolution.
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRect(2, 1, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case 9: // Start
        play(p, kGreen, QRectF(6, 3, 13, 16));
        break;
    case 10: // Stop
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawRect(5, 4, 14, 14);
        break;
    case 11: { // Alarms triggered: a warning triangle
        p.setPen(QPen(kInk, 1));
        p.setBrush(kAmber);
        p.drawPolygon(QPolygonF() << QPointF(12, 1) << QPointF(23, 20) << QPointF(1, 20));
        p.setPen(QPen(kInk, 2));
        p.drawLine(12, 7, 12, 14);
        // With the pen 2 wide this point shows as the dot of the exclamation mark.
        p.drawPoint(12, 17);
        break;
    }
    case 12: // Not recording
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGrey);
        p.drawEllipse(4, 3, 16, 16);
        break;
    case 13: // Recording
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawEllipse(4, 3, 16, 16);
        p.setBrush(Qt::white);
        p.drawEllipse(9, 8, 6, 6);
        break;
    case 14: // Spare: a blank sheet
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(6, 2, 12, 18);
        break;
    // setLinkPictures chooses among these four: 16 and 15 while the link is open, 17 and 18 once
    // it is closed. Renumbering them means changing it and the Exit command too.
    case 15: // Disconnect, link open: plug apart, red
        plug(p, false, QColor(230, 120, 120));
        break;
    case 16: // Connect, link open: plug together, green
        plug(p, true, QColor(120, 210, 130));
        break;
    case 17: // Connect, link closed: grey
        plug(p, true, QColor(200, 200, 200));
        break;
    case 18: // Disconnect, link closed: plug apart, dark red
        plug(p, false, kRed);
        break;
    // An unknown number draws nothing, so Picture returns a fully transparent pixmap for it.
    default:
        break;
    }
}

} // namespace

QPixmap Picture(int index)
{
    QPixmap pm(24, 22);
    // A new pixmap's contents are undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, index);
    return pm;
}

QIcon Icon(int index)
{
    // One slot more than there are pictures, so that the number is the index itself; slot 0 stays
    // unused. Nothing guards the cache, so calls belong on the GUI thread, as pixmaps do.
    static std::array<QIcon, kCount + 1> cache;
    // Must come before the cache is touched: a number outside 1 to kCount gets an empty icon
    // instead of a read past the array.
    if (index < 1 || index > kCount)
        return QIcon();
    if (cache[index].isNull())
        cache[index] = ColourScheme::Icon(Picture(index));
    return cache[index];
}

} // namespace ImageList1
