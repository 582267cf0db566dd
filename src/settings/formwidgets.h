#pragma once
// Small layout helpers shared by the settings module's dialogs, which are placed in twips.

#include "platform/twips.h"

#include <QFont>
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

} // namespace FormLayout
