/*
 * Answers the program's dialog requests with modal Qt dialogs and turns each outcome into the
 * caller's terms: a button's answer code, a string, or an empty optional on cancel. InstallWidgets
 * registers the single provider and starts an event filter that records window activations;
 * dialogs fall back on that record for a parent when Qt reports neither a modal nor an active
 * window. The free functions at the end go through the installed provider rather than straight to
 * this one. The application object must exist before InstallWidgets runs, since the filter hangs
 * on it.
 */
#include "widgetdialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>

namespace Dialogs {

namespace {

// The program's windows in the order they were last activated, the latest last.
class ActivationOrder : public QObject {
public:
    // Needs an existing qApp, which owns the object. Activations before the first call are not
    // recorded.
    static ActivationOrder &instance()
    {
        static ActivationOrder *order = [] {
            auto *o = new ActivationOrder;
            o->setParent(qApp);
            qApp->installEventFilter(o);
            return o;
        }();
        return *order;
    }
    // The window activated last that is still shown.
    QWidget *latestShown()
    {
        // Searches from the latest back. A destroyed window's pointer reads as null; a hidden or
        // minimised window is skipped but keeps its place, so it counts again once shown.
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
            if (*it && (*it)->isVisible() && !(*it)->isMinimized())
                return *it;
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // Qt passes WindowActivate on to a window's child widgets too; without this test they
            // would enter the list.
            if (w->isWindow()) {
                // Removing before appending keeps one entry a window: with A, B in the list,
                // activating A gives B, A. The second removal drops the entries of destroyed
                // windows.
                m_order.removeAll(QPointer<QWidget>(w));
                m_order.removeAll(QPointer<QWidget>());
                m_order.append(w);
            }
        }
        return false;
    }

private:
    QList<QPointer<QWidget>> m_order;
};

// A box belongs to the topmost modal window (a progress bar, a dialog) and so stays in front of
// it; else to the active window; while the window manager moves the focus there is none, and the
// box belongs to the window the user had last (a wizard's step the save dialog has just left),
// never to no window, which would put it anywhere, behind the one the user works in too.
QWidget *parentWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return ActivationOrder::instance().latestShown();
}

class WidgetsProvider final : public Provider {
public:
    void beep() override { QApplication::beep(); }
    int msgBox(const QString &prompt, int buttons, const QString &title) override { return showBox(prompt, buttons, {}, title); }
    int msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title) override
    {
        return showBox(prompt, buttons, captions, title);
    }
    // One int carries icon, button set and default button, each read through its own mask: 0x24 &
    // 0x70 leaves 0x20 for the icon, 0x24 & 7 leaves 4 for the set.
    static int showBox(const QString &prompt, int buttons, const QStringList &captions, const QString &title)
    {
        QMessageBox box(parentWindow());
        box.setWindowTitle(title);
        box.setText(prompt);
        switch (buttons & 0x70) {
        case vbCritical: box.setIcon(QMessageBox::Critical); break;
        case vbQuestion: box.setIcon(QMessageBox::Question); break;
        case vbExclamation: box.setIcon(QMessageBox::Warning); break;
        case vbInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        struct B { QMessageBox::StandardButton b; int answer; };
        // The order matters: captions and the default button are matched by position in this list,
        // not by where the style places the buttons on screen.
        QList<B> list;
        switch (buttons & 7) {
        case vbOKCancel: list = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbAbortRetryIgnore: list = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}}; break;
        case vbYesNoCancel: list = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbYesNo: list = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
        case vbRetryCancel: list = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
        default: list = {{QMessageBox::Ok, vbOK}}; break;
        }
        QMessageBox::StandardButtons all;
        for (const B &b : list)
            all |= b.b;
        box.setStandardButtons(all);
        // The buttons exist only after setStandardButtons. A missing or empty caption leaves Qt's
        // own text, and surplus captions are ignored.
        for (qsizetype i = 0; i < list.size() && i < captions.size(); ++i)
            if (!captions[i].isEmpty())
                box.button(list[i].b)->setText(captions[i]);
        const int def = (buttons & vbDefaultButton3) ? 2 : (buttons & vbDefaultButton2) ? 1 : 0;
        // Asking for the third button of a two-button box gives index 2, which is out of range, so
        // the choice is left to Qt.
        if (def < list.size())
            box.setDefaultButton(list[def].b);
        box.exec();
        const auto clicked = box.standardButton(box.clickedButton());
        for (const B &b : list)
            if (b.b == clicked)
                return b.answer;
        // Reached when the box ended without a listed button; the answer then depends on the
        // button set alone.
        return ClosedAnswer(buttons);
    }
    std::optional<QString> inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        bool ok = false;
        const QString t = QInputDialog::getText(parentWindow(), title, prompt, QLineEdit::Normal, defaultText, &ok);
        // The flag tells a cancelled box from an accepted empty text.
        if (!ok)
            return std::nullopt;
        return t;
    }
    QString openFile(const FileRequest &req) override
    {
        QString start = req.initialDir;
        // Folder "/data" and name "a.csv" start at "/data/a.csv"; with one of them empty, the
        // other is used alone.
        if (!req.fileName.isEmpty())
            start = req.initialDir.isEmpty() ? req.fileName : req.initialDir + QLatin1Char('/') + req.fileName;
        return QFileDialog::getOpenFileName(parentWindow(), req.title, start, toQtFilter(req.filter));
    }
    QString saveFile(const FileRequest &req) override
    {
        QString start = req.initialDir;
        if (!req.fileName.isEmpty())
            start = req.initialDir.isEmpty() ? req.fileName : req.initialDir + QLatin1Char('/') + req.fileName;
        // Built as an object because the static getSaveFileName takes no default suffix.
        QFileDialog d(parentWindow(), req.title, start, toQtFilter(req.filter));
        d.setObjectName(QStringLiteral("SaveFileDialog"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        // The dialog adds it before it asks about an existing file, so it asks about the real one.
        d.setDefaultSuffix(FilterExtension(req.filter));
        // Qt's option is the negative one, hence the inversion.
        d.setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
        if (d.exec() != QDialog::Accepted)
            return QString();
        return d.selectedFiles().value(0);
    }
    std::optional<QColor> chooseColor(const QColor &initial, const QString &title) override
    {
        const QColor c = QColorDialog::getColor(initial, parentWindow(), title);
        // A cancelled colour dialog returns an invalid colour.
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
    std::optional<QFont> chooseFont(const QFont &initial) override
    {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, initial, parentWindow());
        // On cancel getFont hands back the initial font, so only the flag shows that nothing was
        // chosen.
        if (!ok)
            return std::nullopt;
        return f;
    }
    int exec(QDialog &dialog) override { return dialog.exec(); }
    bool printerSetup(QPrinter &printer) override
    {
        // The dialog works on the caller's printer, so accepted settings end up there; nothing is
        // printed here.
        QPrintDialog d(&printer, parentWindow());
        return d.exec() == QDialog::Accepted;
    }
};

} // namespace

Provider &widgetsProvider()
{
    // Lives until the program ends, so the pointer given to installProvider stays valid.
    static WidgetsProvider p;
    return p;
}

void InstallWidgets()
{
    installProvider(&widgetsProvider());
    // Created now so that the first windows' activations are recorded; left to the first fallback,
    // the list would start empty.
    ActivationOrder::instance();
}

std::optional<QColor> ChooseColor(const QColor &initial, const QString &title)
{
    Provider *p = provider();
    // With no provider installed the caller sees the same result as a cancel.
    return p ? p->chooseColor(initial, title) : std::nullopt;
}

std::optional<QFont> ChooseFont(const QFont &initial)
{
    Provider *p = provider();
    return p ? p->chooseFont(initial) : std::nullopt;
}

bool PrinterSetup(QPrinter &printer)
{
    Provider *p = provider();
    return p && p->printerSetup(printer);
}

} // namespace Dialogs
