// The graph window's comment box and scroll bar: typing a comment (F7 or the toolbar's
// AddComment, then Enter or Esc) and moving the bar of minutes.

#include "graphformnew.h"

#include "settings/mainwindowlink.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolBar>

namespace {

// The keys of the comment box reach its key-press handler before the box takes them, and F7
// reaches the window from whichever of its controls had it: no control takes F7, so it comes up
// to the window.
class CommentKeys : public QObject {
public:
    explicit CommentKeys(GraphFormNew *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_window) {
            if (key->key() == Qt::Key_F7)
                m_window->Form_KeyDown(118, 0);
            return false;
        }
        int ascii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->key() == Qt::Key_Escape)
            ascii = 27;
        else if (!key->text().isEmpty())
            ascii = key->text().at(0).unicode();
        if (ascii == 0)
            return false;
        m_window->Text1_KeyPress(ascii);
        // Enter and Esc end the comment here; other keys are typed into the box as usual.
        return ascii == 13 || ascii == 27;
    }

private:
    GraphFormNew *m_window;
};

} // namespace

void GraphFormNew::connectCommentsAndScroll()
{
    auto *keys = new CommentKeys(this);
    installEventFilter(keys);
    Text1->installEventFilter(keys);
    if (QAction *add = button(QStringLiteral("AddComment")))
        connect(add, &QAction::triggered, this, [this] { StartComment(); });
    // The bar reports where it was let go, not every place it is dragged through.
    VScroll1->setTracking(false);
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int value) {
        m_page->VScroll1.Value = value;
        VScroll1_Change();
    });
}

void GraphFormNew::Form_KeyDown(int keyCode, int)
{
    trap(QStringLiteral("Form_KeyDown"), {[&] {
             if (keyCode == 118)
                 StartComment();
         }});
}

void GraphFormNew::StartComment()
{
    // What the box already holds stays in it.
    CommentText.clear();
    Text1->show();
    Text1->setFocus();
}

void GraphFormNew::Text1_KeyPress(int KeyAscii)
{
    trap(QStringLiteral("Text1_KeyPress"), {
        [&] {
            if (KeyAscii != 13)
                return;
            CommentText = Text1->text();
            Text1->clear();
            Text1->hide();
            AddTheComment();
            QCoreApplication::processEvents();
        },
        [&] {
            if (KeyAscii != 27)
                return;
            Text1->clear();
            CommentText.clear();
            Text1->hide();
            AddTheComment();
        },
        [&] { MainWindowLink::RefreshSummaryGrid(); },
    });
}

void GraphFormNew::AddTheComment() { m_page->AddTheComment(CommentText); }

void GraphFormNew::VScroll1_Change() { m_page->VScroll1_Change(); }
