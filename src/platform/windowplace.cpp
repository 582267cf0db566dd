#include "windowplace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace WindowPlace {

namespace {

class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget *parent) : QScrollArea(parent) {}

    QSize sizeHint() const override
    {
        const QSize whole = widget() ? widget()->sizeHint() : QSize();
        const QScreen *screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
        if (!screen || whole.isEmpty())
            return whole;
        // The rest of the window: the other items of the layout, its margins and spacing, and the
        // window manager's title bar and borders.
        const int decoration = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        int restHeight = decoration, restWidth = decoration / 2;
        if (const QLayout *lay = parentWidget() ? parentWidget()->layout() : nullptr) {
            const QMargins m = lay->contentsMargins();
            restHeight += m.top() + m.bottom();
            restWidth += m.left() + m.right();
            for (int i = 0; i < lay->count(); ++i) {
                const QLayoutItem *item = lay->itemAt(i);
                if (item->widget() == this || item->isEmpty())
                    continue;
                restHeight += item->sizeHint().height() + std::max(0, lay->spacing());
            }
        }
        const QRect free = screen->availableGeometry();
        QSize shown(std::min(whole.width(), free.width() - restWidth), std::min(whole.height(), free.height() - restHeight));
        // A cut side gets its scroll bar beside the other.
        if (shown.height() < whole.height())
            shown.rwidth() = std::min(free.width() - restWidth, shown.width() + verticalScrollBar()->sizeHint().width());
        if (shown.width() < whole.width())
            shown.rheight() = std::min(free.height() - restHeight, shown.height() + horizontalScrollBar()->sizeHint().height());
        return shown;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The body grew or shrank (a part of it shown or hidden): the window follows.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }
};

} // namespace

void ResizeWithin(QWidget *w, QSize wanted)
{
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        const QRect free = screen->availableGeometry();
        wanted = wanted.boundedTo(QSize(free.width() - title / 2, free.height() - 2 * title));
    }
    w->resize(wanted);
}

QScrollArea *ScrolledBody(QWidget *body, QWidget *parent)
{
    auto *area = new FittingScrollArea(parent);
    area->setObjectName(body->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(body);
    body->installEventFilter(area);
    return area;
}

namespace {

// The window with its frame as the window manager has it now: the widget's own record of the frame
// is brought up to date only when the window moves, the window system's whenever the frame changes.
QRect frameNow(const QWidget *w)
{
    const QWindow *handle = w->isWindow() ? w->windowHandle() : nullptr;
    if (!handle || !handle->handle())
        return w->frameGeometry();
    return w->geometry().marginsAdded(handle->frameMargins());
}

} // namespace

void CentreOnScreen(QWidget *w)
{
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect r = frameNow(w);
    r.moveCenter(screen->availableGeometry().center());
    w->move(r.topLeft());
}

void KeepOnScreen(QWidget *w)
{
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect r = frameNow(w);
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
    const QRect frame = frameNow(w);
    const QSize border = frame.size() - w->size();
    if (frame.width() > free.width() || frame.height() > free.height())
        w->resize(std::min(w->width(), free.width() - border.width()), std::min(w->height(), free.height() - border.height()));
    KeepOnScreen(w);
}

// The children of an area kept in reach when the screen changes size: the area's new size is the
// screen's doing, and the children keep their share of it (a layout side by side stays side by side,
// and comes back as it was when the screen does); a child that still does not lie inside is moved
// in, and made smaller where it is larger than the area.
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
        // Only the screen's doing: a window the user resizes or restores keeps the children where
        // they are, as a multiple-document window does.
        if (event->type() == QEvent::Resize && watched == m_area->viewport() && m_screenChanged.isValid() &&
            m_screenChanged.elapsed() < kScreenSettles) {
            const QSize before = static_cast<QResizeEvent *>(event)->oldSize();
            if (before.isValid() && !before.isEmpty())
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

namespace {

// The windows of the application, each brought into reach once its event has been handled (a
// resize within its own resize event would run again inside it).
class ReachKeeper final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit ReachKeeper(QCoreApplication *app) : QObject(app)
    {
        app->installEventFilter(this);
        // On X the window manager frames a window when it gets to it, on a busy machine seconds
        // after the program showed and placed it as if it had no frame; nothing in Qt says so
        // but the frame's property.
        auto *gui = qobject_cast<QGuiApplication *>(app);
        auto *x11 = gui && QGuiApplication::platformName() == QLatin1String("xcb")
            ? gui->nativeInterface<QNativeInterface::QX11Application>()
            : nullptr;
        if (xcb_connection_t *c = x11 ? x11->connection() : nullptr) {
            static constexpr char kName[] = "_NET_FRAME_EXTENTS";
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr)) {
                m_frameExtents = reply->atom;
                std::free(reply);
                app->installNativeEventFilter(this);
            }
        }
    }
    ~ReachKeeper() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
        if (property->atom != m_frameExtents)
            return false;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->internalWinId() == property->window && kept(w) && m_shown.contains(w)) {
                // Placed by the window manager from now: its moves that follow are its own.
                m_shown.insert(w, QDeadlineTimer(kPlacing));
                due(w);
            }
        return false;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !(qobject_cast<QMdiSubWindow *>(w) || kept(w)))
            return false;
        if (type == QEvent::Show) {
            if (!m_shown.contains(w))
                connect(w, &QObject::destroyed, this, [this, w] {
                    m_shown.remove(w);
                    m_due.remove(w);
                });
            m_shown.insert(w, QDeadlineTimer(kPlacing));
        }
        // A move of its own is the user's (or the area's) once the window manager has placed it.
        if (type == QEvent::Move && !placing(w))
            return false;
        due(w);
        return false;
    }

private:
    // How long after it is shown, and after the window manager framed it, the window manager may
    // still place a window.
    static constexpr int kPlacing = 5000;

    // Brought into reach once the event at hand has been handled (the window system's own record of
    // the frame is brought up to date after its property's change has been filtered here).
    void due(QWidget *w)
    {
        if (m_due.contains(w))
            return;
        m_due.insert(w);
        QPointer<QWidget> guard(w);
        QMetaObject::invokeMethod(
            this,
            [this, guard, w] {
                m_due.remove(w);
                if (guard)
                    bringIntoReach(guard);
            },
            Qt::QueuedConnection);
    }

    // Windows a user places and sizes: not menus, tool tips and the like, which place themselves.
    static bool kept(const QWidget *w)
    {
        if (!w->isWindow())
            return false;
        const Qt::WindowType t = w->windowType();
        return t == Qt::Window || t == Qt::Dialog || t == Qt::Sheet || t == Qt::Tool;
    }

    bool placing(QWidget *w)
    {
        const auto it = m_shown.find(w);
        if (it == m_shown.end())
            return false;
        return !it->hasExpired();
    }

    static void bringIntoReach(QWidget *w)
    {
        if (!w->isVisible() || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            return;
        if (auto *child = qobject_cast<QMdiSubWindow *>(w)) {
            const QWidget *room = child->parentWidget();
            if (!room || room->rect().isEmpty() || room->rect().contains(child->geometry()))
                return;
            child->setGeometry(fitInto(child->geometry(), room->rect()));
            return;
        }
        fitToScreen(w);
    }

    QHash<QWidget *, QDeadlineTimer> m_shown;
    QSet<QWidget *> m_due;
    xcb_atom_t m_frameExtents = XCB_ATOM_NONE;
};

} // namespace

void KeepWindowsInReach()
{
    static QPointer<ReachKeeper> keeper;
    if (!keeper && qApp)
        keeper = new ReachKeeper(qApp);
}

} // namespace WindowPlace
