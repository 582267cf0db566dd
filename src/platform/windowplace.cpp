#include "windowplace.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QEvent>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

namespace {

QRect fitInto(QRect r, const QRect &area)
{
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

void fitToScreen(QWidget *w)
{
    if (!w->isVisible() || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    QScreen *screen = w->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = w->frameGeometry();
    const QSize border = frame.size() - w->size();
    if (frame.width() > free.width() || frame.height() > free.height())
        w->resize(std::min(w->width(), free.width() - border.width()), std::min(w->height(), free.height() - border.height()));
    KeepOnScreen(w);
}

// The children of an area kept in reach. Right after the screen changed size the area's new size is
// the screen's doing: the children keep their share of it (a layout side by side stays side by side,
// and comes back as it was when the screen does). Otherwise a child that no longer lies inside is
// moved in, and made smaller where it is larger than the area.
class ChildKeeper final : public QObject {
public:
    explicit ChildKeeper(QMdiArea *area) : QObject(area), m_area(area)
    {
        area->viewport()->installEventFilter(this);
        const auto watch = [this](QScreen *screen) {
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { m_screenChanged.start(); });
        };
        for (QScreen *screen : QGuiApplication::screens())
            watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, watch);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_area->viewport()) {
            const QSize before = static_cast<QResizeEvent *>(event)->oldSize();
            if (m_screenChanged.isValid() && m_screenChanged.elapsed() < kScreenSettles && before.isValid() && !before.isEmpty())
                keepShares(before, m_area->viewport()->size());
            keepInside();
        }
        return false;
    }

private:
    static constexpr qint64 kScreenSettles = 3000; // ms in which the window manager fits the window to the new screen

    QList<QMdiSubWindow *> normalChildren() const
    {
        QList<QMdiSubWindow *> list;
        for (QMdiSubWindow *w : m_area->subWindowList())
            if (w->isVisible() && !w->isMaximized() && !w->isMinimized())
                list << w;
        return list;
    }

    void keepShares(const QSize &before, const QSize &now)
    {
        const auto scaled = [](int v, int to, int from) { return int(std::lround(double(v) * to / from)); };
        for (QMdiSubWindow *w : normalChildren()) {
            const QRect r = w->geometry();
            const int left = scaled(r.left(), now.width(), before.width());
            const int top = scaled(r.top(), now.height(), before.height());
            const int right = scaled(r.left() + r.width(), now.width(), before.width());
            const int bottom = scaled(r.top() + r.height(), now.height(), before.height());
            w->setGeometry(QRect(left, top, std::max(right - left, w->minimumWidth()), std::max(bottom - top, w->minimumHeight())));
        }
    }

    void keepInside()
    {
        const QRect room = m_area->viewport()->rect();
        if (room.isEmpty())
            return;
        for (QMdiSubWindow *w : normalChildren()) {
            const QRect now = w->geometry();
            if (!room.contains(now))
                w->setGeometry(fitInto(now, room));
        }
    }

    QMdiArea *m_area;
    QElapsedTimer m_screenChanged;
};

} // namespace

void FollowScreen(QWidget *w)
{
    QPointer<QWidget> guard(w);
    const auto follow = [guard](QScreen *screen) {
        if (!screen)
            return;
        QObject::connect(screen, &QScreen::availableGeometryChanged, guard, [guard] {
            if (guard)
                fitToScreen(guard);
        });
    };
    follow(w->screen());
    if (QWindow *handle = w->windowHandle())
        QObject::connect(handle, &QWindow::screenChanged, w, [follow, guard](QScreen *screen) {
            follow(screen);
            if (guard)
                fitToScreen(guard);
        });
}

void KeepChildrenInside(QMdiArea *area) { new ChildKeeper(area); }

} // namespace WindowPlace
