#include "help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace Help {

namespace {

// The help context a window carries; AnswersItself for a window whose own key handler opens it.
const char *const kContextProperty = "koraHelpContext";
constexpr int kAnswersItself = -1;

// F1 opens the page of the window it is pressed in, and no other: the nearest window up from the
// control that takes the key that has help of its own, without crossing into another top-level
// window. A child window of the main window (a graph, the live summary) is inside the main
// window, so shortcuts of the two would both fire, or neither: one filter decides instead. A key
// a control leaves goes on up to its parents, and each of them finds the same window or none.
class F1Key : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_F1)
            return false;
        for (auto *w = qobject_cast<QWidget *>(watched); w; w = w->parentWidget()) {
            const QVariant context = w->property(kContextProperty);
            if (context.isValid()) {
                // A window that answers F1 itself takes the key as any other.
                if (context.toInt() == kAnswersItself)
                    return false;
                if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                    ShowContext(gHelpFile, context.toInt());
                return true;
            }
            if (w->isWindow())
                break;
        }
        return false;
    }
};

void markWindow(QWidget *window, int contextId)
{
    window->setProperty(kContextProperty, contextId);
    static QPointer<F1Key> filter;
    if (!filter && qApp) {
        filter = new F1Key(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace

void InstallF1(QWidget *window, int contextId) { markWindow(window, contextId); }

void AnswersF1Itself(QWidget *window) { markWindow(window, kAnswersItself); }

void InstallBrowser()
{
    Install({[](const QUrl &url) { return QDesktopServices::openUrl(url); }});
}

} // namespace Help
