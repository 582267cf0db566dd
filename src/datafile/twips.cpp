/*
 * Keeps each widget's rectangle in twips as a dynamic property beside its pixel geometry, so that
 * changing one edge starts from the exact figures, not from rounded pixels.
 */
#include "twips.h"

namespace dbase::twips {

namespace {
const char *const kProperty = "twipsRect";
}

void place(QWidget *w, const Rect &r)
{
    w->setProperty(kProperty, QVariant::fromValue(QList<int>{r.left, r.top, r.width, r.height}));
    if (w->isWindow())
        w->resize(Twips::ToPx(r.width), Twips::ToPx(r.height));
    else
        w->setGeometry(Twips::ToPx(r.left), Twips::ToPx(r.top), Twips::ToPx(r.width), Twips::ToPx(r.height));
}

Rect of(const QWidget *w)
{
    const QList<int> v = w->property(kProperty).value<QList<int>>();
    // Without a stored rectangle the pixel geometry is converted back; with one, later moves made
    // outside place() are not seen.
    if (v.size() == 4)
        return {v[0], v[1], v[2], v[3]};
    const QRect g = w->geometry();
    return {Twips::FromPx(g.x()), Twips::FromPx(g.y()), Twips::FromPx(g.width()), Twips::FromPx(g.height())};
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

} // namespace dbase::twips
