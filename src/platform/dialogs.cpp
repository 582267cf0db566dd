/*
 * Questions to the user go from here to one provider: the override when set, else the installed
 * one. The message and input boxes fill in a title, count as up while the provider answers, and
 * take the answer of a closed box when there is no provider or the program is ending. File
 * requests have their folder settled on the way in, and a saved name may gain the filter's
 * extension on the way back.
 */
#include "dialogs.h"

#include "ending.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>

namespace Dialogs {

namespace {
// Neither pointer is owned: nothing here deletes a provider, so it must live as long as it is set.
Provider *g_installed = nullptr;
Provider *g_override = nullptr;

// The dialogs of the seam open now (each shown inside the one before it).
int g_up = 0;
// Tied to scope, so the count drops even when a provider throws. A count, not a flag: when an
// inner box closes, 2 goes to 1 and AnyUp() stays true for the outer one.
struct Up {
    Up() { ++g_up; }
    ~Up() { --g_up; }
    Up(const Up &) = delete;
    Up &operator=(const Up &) = delete;
};
} // namespace

bool AnyUp() { return g_up > 0; }

Provider *provider() { return g_override ? g_override : g_installed; }
void setProvider(Provider *p) { g_override = p; }
void installProvider(Provider *p) { g_installed = p; }

int ClosedAnswer(int buttons)
{
    // The low three bits are the button set, below the icon and default-button flags: vbYesNo |
    // vbQuestion is 36, and 36 & 7 is 4, so vbNo.
    switch (buttons & 7) {
    case vbOKOnly: return vbOK;
    case vbYesNo: return vbNo;
    default: return vbCancel;
    }
}

void Beep()
{
    if (Provider *p = provider())
        p->beep();
}

QString appTitle() { return QStringLiteral("KORA"); }

static QString titleOr(const QString &t) { return t.isEmpty() ? appTitle() : t; }

int MsgBox(const QString &prompt, int buttons, const QString &title)
{
    // Nobody answers while the program ends for the system: said on the error stream instead.
    if (Ending::Begun()) {
        Ending::Tell(titleOr(title), prompt);
        return ClosedAnswer(buttons);
    }
    if (Provider *p = provider()) {
        const Up up;
        return p->msgBox(prompt, buttons, titleOr(title));
    }
    qWarning("%s: %s", qPrintable(titleOr(title)), qPrintable(prompt));
    return ClosedAnswer(buttons);
}

int MsgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title)
{
    if (Ending::Begun()) {
        Ending::Tell(titleOr(title), prompt);
        return ClosedAnswer(buttons);
    }
    if (Provider *p = provider()) {
        const Up up;
        return p->msgBoxCaptioned(prompt, buttons, captions, titleOr(title));
    }
    qWarning("%s: %s", qPrintable(titleOr(title)), qPrintable(prompt));
    return ClosedAnswer(buttons);
}

std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    if (Ending::Begun())
        return std::nullopt;
    if (Provider *p = provider()) {
        const Up up;
        return p->inputBox(prompt, titleOr(title), defaultText);
    }
    return std::nullopt;
}

namespace {
std::function<QString()> &startFolderHook()
{
    static std::function<QString()> hook;
    return hook;
}

// A relative path is refused because it would be looked up under the current directory.
bool isFolder(const QString &path) { return !path.isEmpty() && QFileInfo(path).isAbsolute() && QFileInfo(path).isDir(); }
} // namespace

void SetStartFolder(std::function<QString()> folder) { startFolderHook() = std::move(folder); }

QString StartFolder()
{
    // The hook is asked anew on each call; an answer that is no existing absolute folder falls
    // through to documents, then home.
    if (startFolderHook())
        if (const QString f = startFolderHook()(); isFolder(f))
            return QDir::cleanPath(f);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return isFolder(documents) ? documents : QDir::homePath();
}

FileRequest Settled(const FileRequest &req)
{
    FileRequest r = req;
    const QFileInfo proposed(r.fileName);
    // "/data/a.mdb" becomes "a.mdb" with initialDir "/data". When "/data" is missing the name is
    // still cut, and the caller's initialDir is tried next. A relative name is left whole.
    if (!r.fileName.isEmpty() && proposed.isAbsolute()) {
        r.fileName = proposed.fileName();
        if (isFolder(proposed.absolutePath()))
            r.initialDir = proposed.absolutePath();
    }
    if (!isFolder(r.initialDir))
        r.initialDir = StartFolder();
    return r;
}

QString GetOpenFileName(const FileRequest &req)
{
    Provider *p = Ending::Begun() ? nullptr : provider();
    const Up up;
    return p ? p->openFile(Settled(req)) : QString();
}

QString GetSaveFileName(const FileRequest &req)
{
    Provider *p = Ending::Begun() ? nullptr : provider();
    const Up up;
    return p ? WithFilterExtension(p->saveFile(Settled(req)), req.filter) : QString();
}

int ShowModal(QDialog &dialog)
{
    Provider *p = Ending::Begun() ? nullptr : provider();
    const Up up;
    return p ? p->exec(dialog) : 0; // QDialog::Rejected
}

QString toQtFilter(const QString &filter)
{
    if (!filter.contains(u'|'))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Parts go in pairs, so a last one without a partner is dropped. "Text|*.txt;*.csv" becomes
    // "Text (*.txt *.csv)", as Qt separates patterns by blanks.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        const QString pat = QString(parts[i + 1]).replace(u';', u' ');
        if (!desc.contains(u'('))
            desc += QStringLiteral(" (") + pat + u')';
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

QString FilterExtension(const QString &filter)
{
    // The first pattern: after the first "|" in our own form, inside the first "(...)" in Qt's.
    QString patterns;
    if (filter.contains(u'|')) {
        patterns = filter.section(u'|', 1, 1);
    } else {
        const qsizetype open = filter.indexOf(u'(');
        const qsizetype close = filter.indexOf(u')', open + 1);
        patterns = open < 0 || close < 0 ? filter.section(QStringLiteral(";;"), 0, 0) : filter.mid(open + 1, close - open - 1);
    }
    const QString first = patterns.trimmed().section(QRegularExpression(QStringLiteral("[;\\s]+")), 0, 0);
    if (!first.startsWith(QLatin1String("*.")))
        return {};
    const QString ext = first.mid(2);
    // "*.*" leaves "*" and "*.tar.gz" leaves "tar.gz"; both count as naming no extension.
    if (ext.isEmpty() || ext.contains(QRegularExpression(QStringLiteral("[*?\\[.]"))))
        return {};
    return ext;
}

QString WithFilterExtension(const QString &path, const QString &filter)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    // Dots in folder names do not count: "/data.v2/report" still gets the extension, while
    // ".report" stays as it is.
    if (path.mid(path.lastIndexOf(u'/') + 1).contains(u'.'))
        return path;
    const QString ext = FilterExtension(filter);
    return ext.isEmpty() ? path : path + u'.' + ext;
}

} // namespace Dialogs
