#pragma once
// The one way the program asks the user anything: message, input and list boxes, file, colour
// and font dialogs, and modal forms. Tests install a provider with queued answers, so an
// unexpected dialog fails the test instead of waiting for a click.
//
// This is the interface only and needs no Qt Widgets: code without windows asks through it too.
// The Qt Widgets provider lives in widgetdialogs.h; the program installs it at start-up.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QColor;
class QDialog;
class QFont;
class QPrinter;

namespace Dialogs {

// Buttons and icons of a message box, and its answers.
enum : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton2 = 256, vbDefaultButton3 = 512,
};
enum : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct FileRequest {
    QString title;
    // Where the dialog opens: a proposed file name with its folder opens in that folder when it is
    // there; otherwise initialDir when it is a folder that is there; otherwise StartFolder().
    QString initialDir;
    QString fileName;
    QString filter; // "Data files (*.mdb)|*.mdb|All files (*.*)|*.*" or Qt's own form
    // A save dialog asks before an existing file is picked; off where the caller decides itself.
    bool confirmOverwrite = true;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual int msgBox(const QString &prompt, int buttons, const QString &title) = 0;
    // The same box with its buttons captioned by what they do, in their order; an empty caption
    // keeps the button's own. A provider without captions shows the plain box.
    virtual int msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title)
    {
        (void)captions;
        return msgBox(prompt, buttons, title);
    }
    // nullopt when cancelled.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &title, const QString &defaultText) = 0;
    // Empty when cancelled.
    virtual QString openFile(const FileRequest &req) = 0;
    virtual QString saveFile(const FileRequest &req) = 0;
    virtual std::optional<QColor> chooseColor(const QColor &initial, const QString &title) = 0;
    virtual std::optional<QFont> chooseFont(const QFont &initial) = 0;
    // Shows a modal form and returns its result (QDialog::Accepted / Rejected).
    virtual int exec(QDialog &dialog) = 0;
    // The system beep; a provider without a speaker stays silent.
    virtual void beep() {}

    // --- Printing ---
    // The printer dialog on `printer`: the user chooses and sets up the printer. False when
    // cancelled; a provider without one cancels.
    virtual bool printerSetup(QPrinter &) { return false; }
};

// The provider in use: the one a test set, else the one installed at start-up, else none. With
// none (a program without windows) a message box is written to the log and every question gets
// the answer of a box closed without a choice.
Provider *provider();
void setProvider(Provider *p); // a test's answers; nullptr goes back to the installed one
void installProvider(Provider *p);
// Whether a box or dialog of this seam is open now (what comes meanwhile runs inside it).
bool AnyUp();

// The answer of a box with these buttons closed with Esc or its close box.
int ClosedAnswer(int buttons);

// The title every box has unless the caller names one.
QString appTitle();

int MsgBox(const QString &prompt, int buttons = vbOKOnly, const QString &title = QString());
// A box whose buttons say what they do ("Skip this row" where Retry would stand); its answers are
// those of the standard buttons in `buttons`.
int MsgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title = QString());
std::optional<QString> InputBox(const QString &prompt, const QString &title = QString(), const QString &defaultText = QString());
// The folder a file dialog opens in when its caller names none that is there: what the program
// installs at start-up (the user's data folder, or the last one used), else the user's documents
// folder. Never the folder the program was started in, which may be one the user cannot write.
void SetStartFolder(std::function<QString()> folder);
QString StartFolder();
// The request as the provider gets it: its folder settled as FileRequest says, and a proposed
// name with its folder split into initialDir and the name alone.
FileRequest Settled(const FileRequest &req);

QString GetOpenFileName(const FileRequest &req);
// The name the user saves under: one typed without an extension gets the filter's
// (WithFilterExtension), whichever provider answered.
QString GetSaveFileName(const FileRequest &req);
// Colours and fonts are chosen only by windows: these two are defined with the widgets provider.
std::optional<QColor> ChooseColor(const QColor &initial, const QString &title = QString());
std::optional<QFont> ChooseFont(const QFont &initial);
int ShowModal(QDialog &dialog);
// Sounds the system beep through the provider (silent without one).
void Beep();

// The printer dialog through the provider; false when cancelled or when there is none. Defined
// with the widgets provider, as printing is done only by windows.
bool PrinterSetup(QPrinter &printer);

// "Text (*.txt)|*.txt|All (*.*)|*.*" into Qt's "Text (*.txt);;All (*.*)".
QString toQtFilter(const QString &filter);

// The extension of the filter's first pattern, without its dot: "mdb" for
// "Data files (*.mdb)|*.mdb" or "Data files (*.mdb)"; empty when it names none ("*.*", "*", no
// filter).
QString FilterExtension(const QString &filter);
// A file name without an extension (no "." in its last part) with the filter's added, as desktop
// save dialogs add their default suffix; any other name, and an empty one, as it is.
QString WithFilterExtension(const QString &path, const QString &filter);

} // namespace Dialogs
