#include "windowplace.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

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
