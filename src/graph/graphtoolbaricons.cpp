/*
 * Draws the toolbar picture for a button key on a transparent 20 by 20 pixel pixmap. An if chain
 * compares the key and paints with one shared painter, and the result goes through
 * ColourScheme::Icon. A key that matches no branch still gives an icon, made from the empty
 * transparent pixmap.
 */
#include "graphtoolbaricons.h"

#include "platform/colourscheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int kSize = 20;

// Outlines with whatever pen is current and leaves the brush white, so a caller sets its own brush
// again before the next shape.
void sheet(QPainter &p, int x, int y, int w, int h)
{
    p.setBrush(Qt::white);
    p.drawRect(x, y, w, h);
}
} // namespace

QIcon GraphToolbarIcon(const QString &key)
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    if (key == QLatin1String("AddComment")) {
        // A speech balloon with lines of text.
        QPainterPath balloon;
        balloon.addRoundedRect(2, 2, 16, 11, 3, 3);
        balloon.moveTo(5, 13);
        balloon.lineTo(4, 18);
        balloon.lineTo(10, 13);
        p.setBrush(QColor(255, 250, 205));
        // simplified() joins body and tail, which meet at y = 13, into one outline; without it
        // that edge would be stroked across the joint.
        p.drawPath(balloon.simplified());
        p.drawLine(5, 6, 15, 6);
        p.drawLine(5, 9, 12, 9);
    } else if (key == QLatin1String("Print")) {
        sheet(p, 6, 2, 8, 6);
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(2, 8, 16, 7);
        sheet(p, 5, 13, 10, 5);
        p.setBrush(QColor(0, 160, 0));
        p.drawEllipse(QPointF(15, 10.5), 1, 1);
    } else if (key == QLatin1String("Copy")) {
        sheet(p, 2, 2, 10, 12);
        sheet(p, 7, 6, 10, 12);
    } else if (key == QLatin1String("Remove")) {
        sheet(p, 3, 2, 12, 15);
        p.setPen(QPen(QColor(200, 0, 0), 2.5));
        p.drawLine(6, 10, 18, 10);
    } else if (key == QLatin1String("Paste")) {
        p.setBrush(QColor(190, 140, 80));
        p.drawRoundedRect(2, 3, 13, 15, 2, 2);
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(6, 1, 5, 4);
        sheet(p, 9, 8, 9, 11);
    } else if (key == QLatin1String("ReadValue")) {
        // A cross hair over a curve.
        p.setPen(QPen(QColor(0, 0, 200), 1.5));
        p.drawLine(2, 16, 6, 8);
        p.drawLine(6, 8, 11, 12);
        p.drawLine(11, 12, 18, 3);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(11, 12), 4, 4);
        p.drawLine(11, 6, 11, 18);
        p.drawLine(5, 12, 17, 12);
    }
    // Painting ends before pm is passed on, so that the drawing is complete.
    p.end();
    return ColourScheme::Icon(pm);
}
