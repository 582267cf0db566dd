/*
 * Gives tests a closed world to run the program in: settings in a temporary folder, globals put
 * back to their start, and dialogs answered from a script. KoraTest sets these up before a test
 * and takes them down after it, failing the test when scripted answers are left over. An answer is
 * queued before the code that opens the dialog runs, and the program's dialog calls then take
 * answers in that order. The rest helps single tests: built translations, pictures of windows,
 * devices without access, and a way to hold the reader thread.
 */
#include "testsupport.h"

#include "platform/readerthread.h"

#include <chrono>
#include <thread>

#include "acquisition/globals.h"
#include "csvconvert/dataexport.h"
#include "datafile/dbase.h"
#include "drivers/globals.h"
#include "graph/globals.h"
#include "parameters/globals.h"
#include "mainwindow/globals.h"
#include "opc/opcglobals.h"
#include "platform/globals.h"
#include "platform/printerchoice.h"
#include "platform/serialdevices.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "platform/widgetdialogs.h"
#include "survey/frontend.h"
#include "printing/printgraphpage.h"
#include "printing/previewstate.h"
#include "settings/general.h"
#include "settings/formtranslation.h"
#include "settings/translation.h"
#include "summary/globals.h"
#include "well3d/view3d.h"

#include <QCryptographicHash>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_kora {

// Dialog calls reach this object from here until its destructor takes it out again, so it has to
// outlive the code under test that may ask something.
ScriptedDialogs::ScriptedDialogs() { Dialogs::setProvider(this); }

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::setProvider(nullptr);
}

// The kind decides which dialog may take an entry; the values after it are the code, text, color,
// font, modal handler and the function to run meanwhile, with those a kind doesn't use left empty.
void ScriptedDialogs::answerMsgBox(int answer) { m_queue.push_back({QStringLiteral("msgbox"), answer, {}, {}, {}, {}, {}}); }
void ScriptedDialogs::answerMsgBoxAfter(int answer, std::function<void()> meanwhile)
{
    m_queue.push_back({QStringLiteral("msgbox"), answer, {}, {}, {}, {}, std::move(meanwhile)});
}
void ScriptedDialogs::answerInput(std::optional<QString> text) { m_queue.push_back({QStringLiteral("input"), 0, text, {}, {}, {}, {}}); }
void ScriptedDialogs::answerOpen(QString path) { m_queue.push_back({QStringLiteral("open"), 0, path, {}, {}, {}, {}}); }
void ScriptedDialogs::answerSave(QString path) { m_queue.push_back({QStringLiteral("save"), 0, path, {}, {}, {}, {}}); }
void ScriptedDialogs::answerColor(std::optional<QColor> c) { m_queue.push_back({QStringLiteral("color"), 0, {}, c, {}, {}, {}}); }
void ScriptedDialogs::answerFont(std::optional<QFont> f) { m_queue.push_back({QStringLiteral("font"), 0, {}, {}, f, {}, {}}); }
void ScriptedDialogs::answerModal(std::function<int(QDialog &)> handler)
{
    m_queue.push_back({QStringLiteral("modal"), 0, {}, {}, {}, std::move(handler), {}});
}
void ScriptedDialogs::cancelModal()
{
    answerModal([](QDialog &d) {
        d.reject();
        return int(QDialog::Rejected);
    });
}
// A standing answer, used for message boxes when the next queued entry is not for one. It is not
// used up.
void ScriptedDialogs::allowAnyMsgBox(int answer) { m_anyMsgBox = answer; }
void ScriptedDialogs::answerPrinter(std::function<bool(QPrinter &)> handler)
{
    // The queue entry only holds the place among the other dialogs. The handler waits in
    // m_printers, and both are filled and emptied in the same order.
    m_queue.push_back({QStringLiteral("printer"), 0, {}, {}, {}, {}, {}});
    m_printers.push_back(std::move(handler));
}

// Forgets both the queued answers and the record of what was shown. A function set by
// whileMsgBoxUp stays.
void ScriptedDialogs::clear()
{
    m_queue.clear();
    m_shown.clear();
    m_inputDefaults.clear();
    m_printers.clear();
    m_anyMsgBox.reset();
}

QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const ShownDialog &d : m_shown)
        if (d.kind == QLatin1String("msgbox"))
            out << d.prompt;
    return out;
}

// Only the front entry is looked at, so dialogs must come in the order they were queued. With an
// "open" answer in front, a message box fails the test, gets an empty Answer and leaves "open" in
// place. The dialog is recorded in either case, and callers know the empty Answer by its empty
// kind.
ScriptedDialogs::Answer ScriptedDialogs::take(const QString &kind, const ShownDialog &seen)
{
    m_shown.push_back(seen);
    if (m_queue.empty() || m_queue.front().kind != kind) {
        ADD_FAILURE() << "Unexpected " << kind.toStdString() << " dialog: \"" << seen.prompt.toStdString() << "\" titled \""
                      << seen.title.toStdString() << "\""
                      << (m_queue.empty() ? std::string(" (no answer queued)")
                                          : " (next queued answer is for a " + m_queue.front().kind.toStdString() + ")");
        return {};
    }
    Answer a = std::move(m_queue.front());
    m_queue.pop_front();
    return a;
}

void ScriptedDialogs::whileMsgBoxUp(std::function<void(const ShownDialog &)> meanwhile) { m_meanwhile = std::move(meanwhile); }

int ScriptedDialogs::msgBox(const QString &prompt, int buttons, const QString &title)
{
    return msgBoxCaptioned(prompt, buttons, {}, title);
}

int ScriptedDialogs::msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title)
{
    const ShownDialog seen{QStringLiteral("msgbox"), prompt, title, buttons, captions, {}, {}};
    // Queued answers go first: the standing one serves only when the front entry is for another
    // kind or there is none. This way out skips the functions that run while a box is up.
    if (m_anyMsgBox && (m_queue.empty() || m_queue.front().kind != QLatin1String("msgbox"))) {
        m_shown.push_back(seen);
        return *m_anyMsgBox;
    }
    Answer a = take(QStringLiteral("msgbox"), seen);
    // The function may itself cause another message box; the flag keeps it from being called again
    // inside itself. The answer for this box has been taken already, so such an inner box gets the
    // next one.
    if (m_meanwhile && !m_inMeanwhile) {
        m_inMeanwhile = true;
        m_meanwhile(seen);
        m_inMeanwhile = false;
    }
    // No answer was queued, which has failed the test already. The program still needs a reply to
    // go on, so it gets No, OK or Cancel by the button set in the low three bits; higher bits of
    // the value are ignored.
    if (a.kind.isEmpty()) {
        switch (buttons & 7) {
        case Dialogs::vbYesNo: return Dialogs::vbNo;
        case Dialogs::vbOKOnly: return Dialogs::vbOK;
        default: return Dialogs::vbCancel;
        }
    }
    if (a.meanwhile)
        a.meanwhile();
    return a.code;
}

// The default text is recorded even when no answer was queued. Without a value the result is the
// same as for a cancelled box.
std::optional<QString> ScriptedDialogs::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    m_inputDefaults << defaultText;
    return take(QStringLiteral("input"), {QStringLiteral("input"), prompt, title, 0, {}, {}, {}}).text;
}

// The record holds the file filter in the place of the prompt. A missing answer comes back as an
// empty path.
QString ScriptedDialogs::openFile(const Dialogs::FileRequest &req)
{
    return take(QStringLiteral("open"), {QStringLiteral("open"), req.filter, req.title, 0, {}, req.initialDir, req.fileName}).text.value_or(QString());
}

QString ScriptedDialogs::saveFile(const Dialogs::FileRequest &req)
{
    return take(QStringLiteral("save"), {QStringLiteral("save"), req.filter, req.title, 0, {}, req.initialDir, req.fileName}).text.value_or(QString());
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor &, const QString &title)
{
    return take(QStringLiteral("color"), {QStringLiteral("color"), {}, title, 0, {}, {}, {}}).color;
}

std::optional<QFont> ScriptedDialogs::chooseFont(const QFont &)
{
    return take(QStringLiteral("font"), {QStringLiteral("font"), {}, {}, 0, {}, {}, {}}).font;
}

bool ScriptedDialogs::printerSetup(QPrinter &printer)
{
    const Answer a = take(QStringLiteral("printer"), {QStringLiteral("printer"), {}, {}, 0, {}, {}, {}});
    if (a.kind.isEmpty() || m_printers.empty())
        return false;
    // The handler is taken off the list before it is called, so that a printer dialog opened from
    // within it finds the next one.
    const auto handler = std::move(m_printers.front());
    m_printers.pop_front();
    return handler && handler(printer);
}

// The dialog is shown without an event loop of its own: the handler works on it directly, and the
// number it returns is the result that exec would give. Without a handler the dialog is never
// shown and counts as rejected.
int ScriptedDialogs::exec(QDialog &dialog)
{
    Answer a = take(QStringLiteral("modal"), {QStringLiteral("modal"), dialog.objectName(), dialog.windowTitle(), 0, {}, {}, {}});
    if (!a.modal)
        return QDialog::Rejected;
    dialog.show();
    const int r = a.modal(dialog);
    dialog.hide();
    return r;
}

TempConfig::TempConfig()
{
    for (const auto &[name, folder] : {std::pair{"XDG_CONFIG_HOME", ""}, std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_STATE_HOME", "/state"}}) {
        // Remembers an unset variable apart from an empty one, so that the destructor can unset it
        // again. With the folder /tmp/x the three become /tmp/x, /tmp/x/cache and /tmp/x/state.
        m_before.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, m_dir.path().toUtf8() + folder);
    }
    // The user's documents folder, where data files go by default, is in here too.
    QFile dirs(m_dir.filePath(QStringLiteral("user-dirs.dirs")));
    // QStandardPaths looks up the documents folder in this file of the configuration folder.
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DOCUMENTS_DIR=\"" + m_dir.filePath(QStringLiteral("Documents")).toUtf8() + "\"\n");
    // Comes after the variables are set, so that the store starts again with the new folders in
    // place.
    SettingsStore::Reset();
}

TempConfig::~TempConfig()
{
    SettingsStore::Reset();
    for (const auto &[name, before] : m_before) {
        if (before)
            qputenv(name, *before);
        else
            qunsetenv(name);
    }
}

QString TempConfig::fileOf(const QString &app) const
{
    // Written out first, so that a test reading the file finds the settings saved up to now.
    SettingsStore::Flush();
    return SettingsStore::ApplicationFile(app);
}

void ResetAllGlobals()
{
    // Highest layer first: a lower layer's reset may delete what a higher one still points at.
    Well3D::resetGlobals();
    Survey::resetGlobals();
    Opc::resetGlobals();
    PrintPreview::resetGlobals();
    PrintGraph::resetGlobals();
    Summary::resetGlobals();
    PrinterChoice::resetGlobals();
    CsvConvert::resetGlobals();
    Parameters::resetGlobals();
    Graph::resetGlobals();
    MainWindow::resetGlobals();
    Acquisition::resetGlobals();
    Drivers::resetGlobals();
    dbase::resetGlobals();
    General::resetGlobals();
    Platform::resetGlobals();
    SerialDevices::Reset();
}

// Copies both databases into the folder and only then stores the language, so a failed copy leaves
// the setting alone. QFile::copy does not overwrite, so the folder must not hold either file yet.
bool UseBuiltLanguage(const QString &folder, const QString &language)
{
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &db : {kMessageDatabase, kFormDatabase})
        if (!QFile::copy(built + db, folder + QLatin1Char('/') + db)) {
            ADD_FAILURE() << "not copied: " << (built + db).toStdString();
            return false;
        }
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"), language);
    return true;
}

BuiltTexts::BuiltTexts(const QString &language)
{
    // English loads nothing and leaves the global pointers alone; the destructor knows this case
    // by m_messages being null.
    if (language == QLatin1String("English"))
        return;
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    m_messages = std::make_unique<clstranslation>();
    m_messages->loadTranslationDB(built + kMessageDatabase, language);
    m_forms = std::make_unique<clsLanguages>();
    m_forms->LoadLanguage(built + kFormDatabase, language);
    // The globals only borrow the two objects, which live as long as this one does.
    gTranslation = m_messages.get();
    gForeignMesg = m_forms.get();
}

BuiltTexts::~BuiltTexts()
{
    if (m_messages) {
        // Cleared before the members are destroyed, so that the globals don't point at freed
        // objects.
        gTranslation = nullptr;
        gForeignMesg = nullptr;
    }
}

// Gives 64 lowercase hex digits, or an empty string when the file can't be opened.
std::string FileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().toStdString();
}

// mkpath also succeeds when the folder is there already, so pictures can be added to it one by
// one.
bool KeepPicture(QWidget &window, const QString &language, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language;
    return QDir().mkpath(folder) && window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

DeviceWithoutAccess::DeviceWithoutAccess(const QString &device, const char *group)
    : m_device(device), m_mode(int(QFile::permissions(device)))
{
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    // Only root may give the device to another group at will. The old group is remembered only
    // after the change has worked, so the destructor gives back nothing that was not changed.
    if (group && ::geteuid() == 0 && ::stat(path.constData(), &st) == 0) {
        if (const struct group *g = ::getgrnam(group); g && ::chown(path.constData(), uid_t(-1), g->gr_gid) == 0)
            m_group = long(st.st_gid);
    }
    // An empty mode is enough to shut out an ordinary user, but root passes over mode bits. So a
    // test run as root also changes its file system user, and does so last, since changing group
    // and mode needs root's rights.
    QFile::setPermissions(device, {});
    // The file system's user is the thread's own: the reader thread opens ports too.
    if (::geteuid() == 0) {
        ::setfsuid(65534);
        ReaderThread::Run([] { ::setfsuid(65534); });
    }
}

DeviceWithoutAccess::~DeviceWithoutAccess()
{
    // Root's file access comes back first on both threads; without it the mode and group could not
    // be restored.
    if (::geteuid() == 0) {
        ::setfsuid(0);
        ReaderThread::Run([] { ::setfsuid(0); });
    }
    QFile::setPermissions(m_device, QFileDevice::Permissions(m_mode));
    if (m_group >= 0 && ::chown(QFile::encodeName(m_device).constData(), uid_t(-1), gid_t(m_group)) != 0)
        ADD_FAILURE() << "the device's group was not given back: " << m_device.toStdString();
}

// Shows the box with the real widgets, past the scripted provider. That call does not return while
// the box is up, so a timer finds the box, takes the picture and closes it.
bool KeepMessageBoxPicture(const ShownDialog &box, const QString &language, const QString &name)
{
    bool kept = false;
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!shown) {
            // Gives up looking after ten seconds without a message box; the result then stays
            // false.
            if (waited.elapsed() > 10000)
                poll.stop();
            return;
        }
        if (WaitLaidOut(*shown))
            kept = KeepPicture(*shown, language, name);
        // Closes the box even when it was not laid out in time, or the call below would not
        // return.
        shown->done(0);
    });
    poll.start();
    Dialogs::widgetsProvider().msgBoxCaptioned(box.prompt, box.buttons, box.captions, box.title);
    poll.stop();
    return kept;
}

// A layout pass can ask for another one, so passes go on until one runs dry: if the first handles
// 3 requests, n is 3 and it tries again; when the next handles none, the window is ready. A window
// not yet exposed is not counted as laid out.
bool WaitLaidOut(QWidget &window, int timeoutMs)
{
    // Counts the layout requests each pass runs; a pass that runs none leaves nothing to lay out.
    class Counter : public QObject {
    public:
        int n = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::LayoutRequest)
                ++n;
            // The event goes on to its receiver; the filter only counts it.
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const bool done = Wait::Until(
        [&] {
            if (!window.windowHandle() || !window.windowHandle()->isExposed())
                return false;
            counter.n = 0;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return counter.n == 0;
        },
        timeoutMs);
    // Needed before the counter goes out of scope, as the application would keep filtering through
    // it.
    QCoreApplication::instance()->removeEventFilter(&counter);
    return done;
}

// The scripted dialogs come last, once the globals are reset and the settings lie in the temporary
// folder.
void KoraTest::SetUp()
{
    ResetAllGlobals();
    config = std::make_unique<TempConfig>();
    dialogs = std::make_unique<ScriptedDialogs>();
}

void KoraTest::TearDown()
{
    if (dialogs) {
        EXPECT_TRUE(dialogs->allAnswered()) << "Queued dialog answers were not used";
    }
    // Taken down in the reverse order of SetUp: the dialogs go while the temporary settings still
    // stand.
    dialogs.reset();
    config.reset();
}

} // namespace testing_kora

namespace testing_kora {

// Keeps the reader thread busy for the given time, so it reads nothing meanwhile. The function
// passed in runs on that thread before the pause starts and must not touch widgets; it may be
// empty.
void HoldTheProgram(int ms, const std::function<void()> &meanwhile)
{
    ReaderThread::Run([ms, &meanwhile] {
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
}

} // namespace testing_kora
