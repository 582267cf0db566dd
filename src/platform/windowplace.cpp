#include "windowplace.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlace {

void CentreOnScreen(QWidget *w)
{
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect r = w->frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    w->move(r.topLeft());
}

void KeepOnScreen(QWidget *w)
{
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect r = w->frameGeometry();
    QPoint at = r.topLeft();
    at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - r.width())));
    at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - r.height())));
    if (at != r.topLeft())
        w->move(at);
}

} // namespace WindowPlace
