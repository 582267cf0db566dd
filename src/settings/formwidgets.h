#pragma once
// Small layout helpers shared by the settings module's dialogs, which are placed in twips.

#include <QFont>
#include <QWidget>

namespace FormLayout {

// Twips to pixels at 96 dots per inch (15 twips a pixel).
inline int Px(int twips) { return (twips + 7) / 15; }
inline void Place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}
inline QFont BoldArial(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}
// Centres a top-level window on its screen.
void CentreOnScreen(QWidget *w);

} // namespace FormLayout
