#include "dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace Dialogs {

namespace {

QWidget *parentWindow() { return QApplication::activeWindow(); }

class WidgetsProvider final : public Provider {
public:
    int msgBox(const QString &prompt, int buttons, const QString &title) override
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
        const int def = (buttons & vbDefaultButton3) ? 2 : (buttons & vbDefaultButton2) ? 1 : 0;
        if (def < list.size())
            box.setDefaultButton(list[def].b);
        box.exec();
        const auto clicked = box.standardButton(box.clickedButton());
        for (const B &b : list)
            if (b.b == clicked)
                return b.answer;
        // Closed with Esc or the close box: the cancelling answer.
        if ((buttons & 7) == vbYesNo)
            return vbNo;
        if ((buttons & 7) == vbOKOnly)
            return vbOK;
        return vbCancel;
    }
    std::optional<QString> inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        bool ok = false;
        const QString t = QInputDialog::getText(parentWindow(), title, prompt, QLineEdit::Normal, defaultText, &ok);
        if (!ok)
            return std::nullopt;
        return t;
    }
    QString openFile(const FileRequest &req) override
    {
        QString start = req.initialDir;
        if (!req.fileName.isEmpty())
            start = req.initialDir.isEmpty() ? req.fileName : req.initialDir + QLatin1Char('/') + req.fileName;
        return QFileDialog::getOpenFileName(parentWindow(), req.title, start, toQtFilter(req.filter));
    }
    QString saveFile(const FileRequest &req) override
    {
        QString start = req.initialDir;
        if (!req.fileName.isEmpty())
            start = req.initialDir.isEmpty() ? req.fileName : req.initialDir + QLatin1Char('/') + req.fileName;
        return QFileDialog::getSaveFileName(parentWindow(), req.title, start, toQtFilter(req.filter));
    }
    std::optional<QColor> chooseColor(const QColor &initial) override
    {
        const QColor c = QColorDialog::getColor(initial, parentWindow());
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
    std::optional<QFont> chooseFont(const QFont &initial) override
    {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, initial, parentWindow());
        if (!ok)
            return std::nullopt;
        return f;
    }
    int exec(QDialog &dialog) override { return dialog.exec(); }
};

WidgetsProvider &widgets()
{
    static WidgetsProvider p;
    return p;
}

Provider *g_provider = nullptr;

} // namespace

Provider &provider() { return g_provider ? *g_provider : widgets(); }
void setProvider(Provider *p) { g_provider = p; }

QString appTitle() { return QStringLiteral("KORA"); }

static QString titleOr(const QString &t) { return t.isEmpty() ? appTitle() : t; }

int MsgBox(const QString &prompt, int buttons, const QString &title) { return provider().msgBox(prompt, buttons, titleOr(title)); }
std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    return provider().inputBox(prompt, titleOr(title), defaultText);
}
QString GetOpenFileName(const FileRequest &req) { return provider().openFile(req); }
QString GetSaveFileName(const FileRequest &req) { return provider().saveFile(req); }
std::optional<QColor> ChooseColor(const QColor &initial) { return provider().chooseColor(initial); }
std::optional<QFont> ChooseFont(const QFont &initial) { return provider().chooseFont(initial); }
int ShowModal(QDialog &dialog) { return provider().exec(dialog); }

QString toQtFilter(const QString &filter)
{
    if (!filter.contains(u'|'))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        const QString pat = QString(parts[i + 1]).replace(u';', u' ');
        if (!desc.contains(u'('))
            desc += QStringLiteral(" (") + pat + u')';
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace Dialogs
