#include "twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace dbase::twips {

namespace {
const char *const kProperty = "twipsRect";
}

void place(QWidget *w, const Rect &r)
{
    w->setProperty(kProperty, QVariant::fromValue(QList<int>{r.left, r.top, r.width, r.height}));
    if (w->isWindow())
        w->resize(r.width / kPerPixel, r.height / kPerPixel);
    else
        w->setGeometry(r.left / kPerPixel, r.top / kPerPixel, r.width / kPerPixel, r.height / kPerPixel);
}

Rect of(const QWidget *w)
{
    const QList<int> v = w->property(kProperty).value<QList<int>>();
    if (v.size() == 4)
        return {v[0], v[1], v[2], v[3]};
    const QRect g = w->geometry();
    return {g.x() * kPerPixel, g.y() * kPerPixel, g.width() * kPerPixel, g.height() * kPerPixel};
}

void setLeft(QWidget *w, int left)
{
    Rect r = of(w);
    r.left = left;
    place(w, r);
}

void setTop(QWidget *w, int top)
{
    Rect r = of(w);
    r.top = top;
    place(w, r);
}

void centreOnScreen(QWidget *w)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    Rect r = of(w);
    r.left = (area.width() * kPerPixel - r.width) / 2;
    r.top = (area.height() * kPerPixel - r.height) / 2;
    place(w, r);
    w->move(r.left / kPerPixel, r.top / kPerPixel);
}

} // namespace dbase::twips
