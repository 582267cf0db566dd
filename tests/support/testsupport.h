#pragma once
// Shared pieces of the tests: answers queued for the dialog seam, a settings store in a temp
// folder, and the application object every test executable needs.

#include "platform/dialogs.h"

#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <deque>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

class clstranslation;
class clsLanguages;

namespace testing_kora {

// What a test saw of one dialog.
struct ShownDialog {
    QString kind; // "msgbox", "input", "open", "save", "color", "font", "modal", "printer"
    QString prompt;
    QString title;
    int buttons = 0;
    QStringList captions; // a message box's own button captions, in order
    QString folder;       // a file dialog's: the folder it opens in, and the name it proposes
    QString fileName;
};

// Answers dialogs from a queue; a dialog with no queued answer fails the test at once and
// gets the cancelling answer, so nothing blocks.
class ScriptedDialogs : public Dialogs::Provider {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerMsgBox(int answer);
    // The next message box is answered after `meanwhile` has run, as while a user reads a shown
    // box (whose event loop runs: `meanwhile` may wait on events).
    void answerMsgBoxAfter(int answer, std::function<void()> meanwhile);
    void answerInput(std::optional<QString> text);
    void answerOpen(QString path);
    void answerSave(QString path);
    void answerColor(std::optional<QColor> c);
    void answerFont(std::optional<QFont> f);
    // The handler gets the dialog after it is shown and returns its result.
    void answerModal(std::function<int(QDialog &)> handler);
    // The next modal window is closed unchanged, as its close box would.
    void cancelModal();
    // Every message box is answered with `answer` without queueing (for noisy paths).
    void allowAnyMsgBox(int answer);
    // Runs while each message box is up, before its answer is given (as a user takes time to
    // answer: what comes meanwhile, readings or another box, comes inside it); not inside itself.
    void whileMsgBoxUp(std::function<void(const ShownDialog &)> meanwhile);
    // The printer dialog: the handler gets the printer (a test points it at a PDF file) and
    // returns false for a cancel.
    void answerPrinter(std::function<bool(QPrinter &)> handler);

    const std::vector<ShownDialog> &shown() const { return m_shown; }
    // The texts the input boxes opened with, in order.
    const QStringList &inputDefaults() const { return m_inputDefaults; }
    // The prompts of the message boxes shown, in order.
    QStringList messages() const;
    bool allAnswered() const { return m_queue.empty(); }
    void clear();

    int msgBox(const QString &prompt, int buttons, const QString &title) override;
    int msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString openFile(const Dialogs::FileRequest &req) override;
    QString saveFile(const Dialogs::FileRequest &req) override;
    std::optional<QColor> chooseColor(const QColor &initial, const QString &title) override;
    std::optional<QFont> chooseFont(const QFont &initial) override;
    int exec(QDialog &dialog) override;
    bool printerSetup(QPrinter &printer) override;

private:
    struct Answer {
        QString kind;
        int code = 0;
        std::optional<QString> text;
        std::optional<QColor> color;
        std::optional<QFont> font;
        std::function<int(QDialog &)> modal;
        std::function<void()> meanwhile;
    };
    Answer take(const QString &kind, const ShownDialog &seen);
    std::deque<Answer> m_queue;
    std::vector<ShownDialog> m_shown;
    QStringList m_inputDefaults;
    std::optional<int> m_anyMsgBox;
    std::function<void(const ShownDialog &)> m_meanwhile;
    bool m_inMeanwhile = false;
    // The handlers of the queued printer answers, in order.
    std::deque<std::function<bool(QPrinter &)>> m_printers;
};

// A fresh settings store in a temp folder for each test (XDG_CONFIG_HOME points there), and the
// user's cache and state folders in it too (XDG_CACHE_HOME, XDG_STATE_HOME: "cache", "state").
class TempConfig {
public:
    TempConfig();
    ~TempConfig();
    QString path() const { return m_dir.path(); }
    // The store file of an application, to look at what was written.
    QString fileOf(const QString &app) const;

private:
    QTemporaryDir m_dir;
    // Each variable set, and what it held before (nothing when it was not set).
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_before;
};

// The SHA-256 of a file's bytes as they lie on disk, in hex; empty when it cannot be read.
std::string FileSha256(const QString &path);

// Saves a picture of the window as the build folder's windows/<language>/<name>.png, for a look.
bool KeepPicture(QWidget &window, const QString &language, const QString &name);

// Shows the box as the program shows it (the real message box, not the script), saves its picture
// as KeepPicture does and closes it; false when no box came up.
bool KeepMessageBoxPicture(const ShownDialog &box, const QString &language, const QString &name);

// While it lives, opening the device fails on this thread as it does for an ordinary user without
// the right: the device's mode is taken away, and as root files are checked as another user's
// (root would pass any mode). As root, `group` (when given) owns the device meanwhile, as a
// serial device's group ("dialout") would, whatever group a pty of this machine is made with.
class DeviceWithoutAccess {
public:
    explicit DeviceWithoutAccess(const QString &device, const char *group = nullptr);
    ~DeviceWithoutAccess();
    DeviceWithoutAccess(const DeviceWithoutAccess &) = delete;
    DeviceWithoutAccess &operator=(const DeviceWithoutAccess &) = delete;

private:
    QString m_device;
    int m_mode;
    long m_group = -1; // the group to give back, -1 when unchanged
};

// Waits until the window is on screen and no layout request is left to run.
bool WaitLaidOut(QWidget &window, int timeoutMs = 5000);

// The message and form databases as the build made them, copied into the folder the program
// reads them from, and the language chosen in the settings; false when a file was not copied.
bool UseBuiltLanguage(const QString &folder, const QString &language);

// The program's message and window texts in `language` from the databases the build made, for
// as long as it lives (English: no translation).
class BuiltTexts {
public:
    explicit BuiltTexts(const QString &language);
    ~BuiltTexts();
    BuiltTexts(const BuiltTexts &) = delete;
    BuiltTexts &operator=(const BuiltTexts &) = delete;

private:
    std::unique_ptr<clstranslation> m_messages;
    std::unique_ptr<clsLanguages> m_forms;
};

// Every subsystem's globals and installed hooks back to their state at process start.
void ResetAllGlobals();

// The whole program held still for `ms`, as a stopped process is: the reader thread and the
// caller's thread both sleep. (A sleep of the caller's thread alone is a busy window, no stall.)
// `meanwhile` runs on the reader thread once the hold has begun, before the sleep: what it sends
// lands while nothing of the program runs, however late a loaded machine starts the hold (bytes
// written before it may be read before it). It must touch no object of the caller's thread.
void HoldTheProgram(int ms, const std::function<void()> &meanwhile = {});

// The fixture every test starts from: all globals and hooks reset, a temp settings store,
// scripted dialogs.
class KoraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<TempConfig> config;
    std::unique_ptr<ScriptedDialogs> dialogs;
};

} // namespace testing_kora
