#pragma once
// Small layout helpers shared by the dialogs, which are placed in twips. The places were designed
// for Arial; the faces that stand in for it (DejaVu Sans, Liberation Sans, Nimbus Sans) differ in
// width and line height, so a control is fitted to the face it really got.

#include "platform/twips.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace FormLayout {

inline void Place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(Twips::ToPx(left), Twips::ToPx(top), Twips::ToPx(width), Twips::ToPx(height));
}
inline QFont BoldArial(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// A button whose caption's line is taller than the room inside it gets a smaller font, a quarter
// point at a time, down to 6 points.
inline void FitCaptionHeight(QPushButton *b)
{
    QFont f = b->font();
    QStyleOptionButton opt;
    opt.initFrom(b);
    const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).height();
    while (QFontMetrics(f).height() > room && f.pointSizeF() > 6)
        f.setPointSizeF(f.pointSizeF() - 0.25);
    if (f != b->font())
        b->setFont(f);
}

// A label whose lines are taller than it grows downwards to hold them.
inline void FitLineHeight(QLabel *l)
{
    const int lines = int(l->text().count(QLatin1Char('\n'))) + 1;
    const int need = lines * l->fontMetrics().height() + 2 * l->frameWidth() + l->margin() * 2;
    if (need > l->height())
        l->resize(l->width(), need);
}

} // namespace FormLayout
