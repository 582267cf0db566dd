// The kora program: one window, one thread, driven by events and timers.

#include "csvconvert/commands.h"
#include "csvconvert/exportcommands.h"
#include "csvconvert/laswriter.h"
#include "externaldata/extdatawindows.h"
#include "graph/graphformnew.h"
#include "mainwindow/datafolder.h"
#include "mainwindow/mainform.h"
#include "mqtt/mqttdialog.h"
#include "mqtt/publishfile.h"
#include "opc/opcinstall.h"
#include "parameters/calibrateform.h"
#include "parameters/parameterstable.h"
#include "parameters/properties.h"
#include "platform/dialogs.h"
#include "platform/ending.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/serialdevices.h"
#include "platform/settingsstore.h"
#include "platform/textrecords.h"
#include "platform/widgetdialogs.h"
#include "printing/frmprintgraph.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "summary/summarywindows.h"
#include "survey/install.h"
#include "survey/reportform.h"
#include "well3d/frm3dwell.h"
#include "witsout/install.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <sys/resource.h>
#include <cstdio>
#include <functional>
#include <vector>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
// Last: its macros (None, Status, Bool ...) would reach the headers above.
#include <X11/Xlib.h>

namespace {
int g_signalFd[2] = {-1, -1};

// A program asked to end that is stuck where no event runs still ends: after this long the
// alarm's signal ends it as a kill would (the next start takes in its data file's log).
constexpr unsigned kHardEndSeconds = 10;

void onTerminate(int)
{
    static volatile sig_atomic_t asked = 0;
    if (!asked) {
        asked = 1;
        ::alarm(kHardEndSeconds);
    }
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[0], &c, 1);
}

// From the first line on, an end request waits in the socket until the window can act on it,
// so a request during start-up is not a kill. A logout hangs up the terminal the program may
// have been started from.
bool catchTermination()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    return true;
}

// The program's own connection to its X display, while it has one.
xcb_connection_t *g_display = nullptr;
QtMessageHandler g_qtMessages = nullptr;

// Qt's X platform ends the program (exit) right after it says that the display's connection
// broke; what it says comes here first, and the program ends as for the system instead, its
// data file let go and its settings saved.
void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_qtMessages)
        g_qtMessages(type, context, text);
    // The window lives inside the application's life, and so does its display's connection.
    if (!gMainForm || !g_display || MainForm::EndingAtOnce() || QThread::currentThread() != gMainForm->thread() ||
        xcb_connection_has_error(g_display) == 0)
        return;
    Ending::Tell(QString(), getmsg(QStringLiteral("The display went away; the data file is closed and the settings are saved before the "
                                                  "program ends."),
                                   32100));
    gMainForm->EndAtOnce(1);
}

// Xlib ends the program (exit) as soon as this returns, and a call of its can find the broken
// connection first, even from inside the closing that the broken connection began.
int onDisplayIoError(Display *)
{
    if (gMainForm) {
        if (!MainForm::EndingAtOnce())
            Ending::Tell(QString(), getmsg(QStringLiteral("The display went away; the data file is closed and the settings are saved "
                                                          "before the program ends."),
                                           32100));
        gMainForm->EndAtOnceFromInside(1);
    }
    std::fflush(stderr);
    ::_exit(1);
}

// Any other end that passes by exit() while the window is loaded ends the same way.
void endAtExit()
{
    if (gMainForm && !MainForm::EndingAtOnce())
        gMainForm->EndAtOnce(1);
}

// An error that no trap held must not end the program with its file open: said, and the program
// ends as for the system.
void endAtTermination()
{
    if (const std::exception_ptr e = std::current_exception())
        Ending::Tell(Dialogs::appTitle(), ErrorTrap::Describe(e));
    if (gMainForm && !MainForm::EndingAtOnce())
        gMainForm->EndAtOnce(1);
    std::abort();
}

// The application that holds every error an event handler, a slot or a timer lets out: said in a
// box once the event is over, and the program goes on with its next event.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            const QString where = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
            report(ErrorTrap::Describe(std::current_exception()), where);
            return false;
        }
    }

private:
    void report(const QString &text, const QString &where)
    {
        const QString title = Dialogs::appTitle() + QStringLiteral(" - ") + where;
        if (mShowing || Ending::Begun()) {
            Ending::Tell(title, text);
            return;
        }
        mShowing = true;
        QTimer::singleShot(0, this, [this, text, title] {
            Dialogs::MsgBox(text, Dialogs::vbOKOnly | Dialogs::vbCritical, title);
            mShowing = false;
        });
    }
    bool mShowing = false;
};

// The session's end (a session manager's "die") reaches the program as a request to quit: it
// ends as for a signal, without the exit question.
class QuitRequests : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && gMainForm && !gMainForm->Unloaded()) {
            gMainForm->SystemShutdown();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A mode that runs without a window: its switch takes the data file, then `outputs` more
// arguments follow; `options` are its own. One more mode is one more entry of modes().
struct Mode {
    QString name;
    QString description;
    QStringList outputs;
    QList<QCommandLineOption> options;
    std::function<int(const QString &dataFile, const QStringList &outputs, const QCommandLineParser &)> run;
};

// One line on the error stream, for a failed mode.
int fail(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fputs((QStringLiteral("kora: ") + line.trimmed() + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 1;
}

std::vector<Mode> modes()
{
    const QCommandLineOption depth(QStringLiteral("depth"),
                                   getmsg(QStringLiteral("With --export-las: index the log by the depth of this parameter."), 27010),
                                   QStringLiteral("PARAMETER"));
    const QCommandLineOption step(QStringLiteral("step"), getmsg(QStringLiteral("With --depth: the depth step, e.g. 0.1."), 27011),
                                  QStringLiteral("STEP"));
    const QCommandLineOption broker(QStringLiteral("broker"),
                                    getmsg(QStringLiteral("With --publish: the broker, in place of the settings' one."), 27142),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption topic(QStringLiteral("topic"),
                                   getmsg(QStringLiteral("With --publish: the topic prefix, in place of the settings' one."), 27143),
                                   QStringLiteral("PREFIX"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   getmsg(QStringLiteral("With --export-las or --export-csv: replace OUTFILE when it exists."), 28303));
    // The well's texts of the log's ~WELL section, by their mnemonics.
    QList<QCommandLineOption> wellOptions;
    const std::pair<const char *, const char *> wellTexts[] = {
        {"comp", "COMP"}, {"well", "WELL"}, {"fld", "FLD"}, {"loc", "LOC"}, {"srvc", "SRVC"}, {"uwi", "UWI"}};
    for (const auto &[name, mnemonic] : wellTexts)
        wellOptions << QCommandLineOption(QString::fromLatin1(name),
                                          getmsg(QStringLiteral("With --export-las: the log's %1 (well information)."), 28304)
                                              .arg(QString::fromLatin1(mnemonic)),
                                          QStringLiteral("TEXT"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        getmsg(QStringLiteral("With --publish: read the broker password from this file, which only its owner may read."), 28405),
        QStringLiteral("FILE"));
    const QString outfile = QStringLiteral("OUTFILE");
    return {
        {QStringLiteral("export-las"),
         getmsg(QStringLiteral("Writes the readings of the data file to OUTFILE as a LAS 2.0 log, by time or by depth."), 27012),
         {outfile},
         QList<QCommandLineOption>{depth, step, force} + wellOptions,
         [depth, step, force, wellOptions](const QString &data, const QStringList &out, const QCommandLineParser &p) {
             LasExport::Options o;
             if (p.isSet(depth) != p.isSet(step))
                 return fail(getmsg(QStringLiteral("--depth and --step go together."), 27013));
             if (p.isSet(step)) {
                 bool ok = false;
                 o.step = QLocale::c().toDouble(p.value(step).trimmed(), &ok);
                 if (!ok || !(o.step > 0))
                     return fail(getmsg(QStringLiteral("The depth step must be a number above 0: %1"), 27000).arg(p.value(step)));
             }
             o.depth = p.value(depth);
             QString *texts[] = {&o.well.company, &o.well.well, &o.well.field, &o.well.location, &o.well.service, &o.well.uwi};
             for (qsizetype k = 0; k < wellOptions.size(); ++k)
                 *texts[k] = p.value(wellOptions[k]);
             QString error;
             QStringList notes;
             if (!ExportCommands::ExportLas(data, out.front(), o, p.isSet(force), error, notes))
                 return fail(error);
             for (const QString &note : notes)
                 std::fputs((QStringLiteral("kora: ") + note + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
             return 0;
         }},
        {QStringLiteral("export-csv"), getmsg(QStringLiteral("Writes all columns of the data file's readings to OUTFILE as CSV."), 27014),
         {outfile},
         {force},
         [force](const QString &data, const QStringList &out, const QCommandLineParser &p) {
             QString error;
             return ExportCommands::ExportCsv(data, out.front(), p.isSet(force), error) ? 0 : fail(error);
         }},
        {QStringLiteral("publish"),
         getmsg(QStringLiteral("Sends the rows of the data file that the broker has not acknowledged yet, then ends."), 27141),
         {},
         {broker, topic, passwordFile},
         [broker, topic, passwordFile](const QString &data, const QStringList &, const QCommandLineParser &p) {
             QString error, note;
             if (!Mqtt::PublishFile(data, p.value(broker), p.value(topic), error, p.value(passwordFile), &note))
                 return fail(error);
             for (const QString &line : note.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                 std::fputs((QStringLiteral("kora: ") + line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
             return 0;
         }},
    };
}

// Whether a display is there for the window (Qt's platform named, or an X or Wayland display).
bool hasDisplay(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "-display") == 0)
            return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt's own options for the window, those that take a value first.
const QStringList &qtOwnOptions()
{
    static const QStringList own{QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
                                 QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                 QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("style"),
                                 QStringLiteral("stylesheet"), QStringLiteral("display"), QStringLiteral("geometry"),
                                 QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                 QStringLiteral("dograb"), QStringLiteral("sync")};
    return own;
}
constexpr qsizetype kQtOptionsWithValue = 12;

// The arguments that are no option, Qt's own options and their values passed over; `other`
// tells whether an option other than Qt's own was given.
QStringList windowArguments(int argc, char *argv[], bool &other)
{
    QStringList files;
    other = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (!a.startsWith(QLatin1Char('-'))) {
            files << a;
            continue;
        }
        const qsizetype own = a.size() > 1 && a[1] != QLatin1Char('-') ? qtOwnOptions().indexOf(a.mid(1)) : -1;
        if (own < 0)
            other = true;
        else if (own < kQtOptionsWithValue)
            ++i;
    }
    return files;
}

// Whether the arguments ask for a mode without a window: any option but Qt's own for the window
// (help, version, a mode, or one unknown, which the command line then refuses in one line), more
// than the one data file the window opens, or no display to open the window on.
bool wantsNoWindow(int argc, char *argv[])
{
    bool other = false;
    const QStringList files = windowArguments(argc, argv, other);
    return other || files.size() > 1 || !hasDisplay(argc, argv);
}

// Whether the window has no display to open on, though one is named: nothing when a display
// answers or the platform named needs none (offscreen, for one); else the displays named, none of
// which answers (empty when a display's platform is named with no display set). Qt itself would
// end such a start with an abort and lines of its own.
std::optional<QString> silentDisplays(int argc, char *argv[])
{
    QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    QByteArray x = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0)
            platforms = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "-display") == 0)
            x = argv[i + 1];
    }
    bool wantX = platforms.isEmpty(), wantWayland = platforms.isEmpty();
    for (const QString &p : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = p.section(QLatin1Char(':'), 0, 0);
        if (name == QLatin1String("xcb"))
            wantX = true;
        else if (name.startsWith(QLatin1String("wayland")))
            wantWayland = true;
        else
            return std::nullopt; // a platform of its own, which needs no display server
    }
    // Unnamed in a Wayland session, the compositor's socket has its usual name.
    QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (wayland.isEmpty() && qgetenv("XDG_SESSION_TYPE") == "wayland")
        wayland = "wayland-0";
    QStringList named;
    if (wantX && !x.isEmpty()) {
        xcb_connection_t *c = xcb_connect(x.constData(), nullptr);
        const bool answers = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        if (answers)
            return std::nullopt;
        named << QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(x);
    }
    if (wantWayland && !wayland.isEmpty()) {
        // A compositor answers on its socket: the name as a path, or in the runtime folder.
        const QByteArray path = wayland.startsWith('/') ? wayland : qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        bool answers = false;
        if (std::size_t(path.size()) < sizeof addr.sun_path) {
            std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
            if (fd >= 0)
                ::close(fd);
        }
        if (answers)
            return std::nullopt;
        named << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(wayland);
    }
    return named.join(QStringLiteral(", "));
}

// The texts of a run without a window in the language of the settings; the application is
// the caller's.
void loadTexts()
{
    QCoreApplication::setApplicationName(QStringLiteral("kora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORA_VERSION));
    gCurrentLanguage = StartLanguage();
    gTranslation = new clstranslation();
    gAppPath = ProgramDataFolder();
    if (gCurrentLanguage != QLatin1String("English")) {
        try {
            gTranslation->loadTranslationDB(gAppPath + kMessageDatabase, gCurrentLanguage);
        } catch (const std::exception &) {
            // The English texts serve.
        }
    }
    LoadQtTranslations(gCurrentLanguage);
}

QString noDisplayText()
{
    return getmsg(QStringLiteral("There is no display to open the window on; kora --help lists what runs without one."), 28301);
}

// The window's start on displays that do not answer (`named`; empty: none named at all).
int sayNoDisplay(int argc, char *argv[], const QString &named)
{
    QCoreApplication app(argc, argv);
    loadTexts();
    if (named.isEmpty())
        return fail(noDisplayText());
    return fail(getmsg(QStringLiteral("No display answers at %1, so the window cannot be opened; kora --help lists what runs "
                                      "without one."),
                       29410)
                    .arg(named));
}

// The help, the version and the modes without a window: no display is opened. Texts in the
// language of the settings.
int runWithoutWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    loadTexts();

    const std::vector<Mode> all = modes();
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(getmsg(QStringLiteral("KORA rig data acquisition. Without options it opens its window."), 27015) +
                                     QLatin1Char('\n') +
                                     getmsg(QStringLiteral("kora DATAFILE opens the window and the data file for playback."), 29411));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, getmsg(QStringLiteral("Shows this help."), 27016));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, getmsg(QStringLiteral("Shows the version."), 27017));
    parser.addOption(help);
    parser.addOption(version);
    std::vector<QCommandLineOption> switches;
    QStringList added; // an option that more than one mode takes is added once
    for (const Mode &m : all) {
        switches.emplace_back(m.name, m.description, QStringLiteral("DATAFILE"));
        parser.addOption(switches.back());
        for (const QCommandLineOption &o : m.options)
            if (!added.contains(o.names().front())) {
                added << o.names().front();
                parser.addOption(o);
            }
    }
    parser.addPositionalArgument(QStringLiteral("OUTFILE"), getmsg(QStringLiteral("The file a mode writes."), 27018));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        // The usage line names the program as it is typed, not by its path.
        QString text = parser.helpText();
        text.replace(QCoreApplication::arguments().constFirst(), QStringLiteral("kora"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::fputs((QStringLiteral("kora ") + QStringLiteral(KORA_VERSION) + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return 0;
    }
    const Mode *chosen = nullptr;
    std::size_t at = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (!parser.isSet(switches[k]))
            continue;
        if (chosen)
            return fail(getmsg(QStringLiteral("Only one of --%1 and --%2 at a time."), 27019).arg(chosen->name, all[k].name));
        chosen = &all[k];
        at = k;
    }
    const QStringList rest = parser.positionalArguments();
    if (!chosen && rest.size() <= 1 && !hasDisplay(argc, argv))
        return fail(noDisplayText());
    if (!chosen || rest.size() != chosen->outputs.size())
        return fail(getmsg(QStringLiteral("Wrong arguments; kora --help lists them."), 27020));
    QStringList own;
    for (const QCommandLineOption &o : chosen->options)
        own << o.names();
    for (const Mode &m : all)
        for (const QCommandLineOption &o : m.options)
            if (parser.isSet(o) && !own.contains(o.names().front()))
                return fail(getmsg(QStringLiteral("--%1 does not go with --%2."), 27021).arg(o.names().front(), chosen->name));
    return chosen->run(parser.value(switches[at]), rest, parser);
}

} // namespace

// Sockets, data files and the event loop's own descriptors all count against the soft limit of
// open files, often 1,024 where the hard one is far higher: the program takes what it may.
static void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

static int run(int argc, char *argv[])
{
    raiseOpenFileLimit();
    if (wantsNoWindow(argc, argv))
        return runWithoutWindow(argc, argv);
    if (const std::optional<QString> silent = silentDisplays(argc, argv))
        return sayNoDisplay(argc, argv, *silent);
    // A data file named on the command line (by a file manager, say) is played back, as the
    // PlayBack command would open it; named from the folder the program was started in.
    QString named;
    {
        bool other = false;
        if (const QStringList files = windowArguments(argc, argv, other); !files.isEmpty())
            named = QFileInfo(files.front()).absoluteFilePath();
    }
    const bool catching = catchTermination();
    std::set_terminate(endAtTermination);
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORA"));
    Dialogs::InstallWidgets();
    // File dialogs open in the user's data folder, or the last one used: never the folder the
    // program was started in (/usr/share/kora from the menu), which the user cannot write.
    Dialogs::SetStartFolder([] { return gLastDir; });
    SerialDevices::Install({&SerialDevices::SystemDevices});
    Help::InstallBrowser();
    // Copies of UTF-16 files that a program killed while converting left in the temporary folder.
    TextRecords::RemoveLeftoverCopies();

    MainForm form;
    GraphFormNew::InstallHooks();
    ParametersTable::InstallCommand(form);
    Properties::InstallHooks();
    frmPrintGraph::InstallHooks();
    CalibrateForm::Install(form);
    Survey::Install(form);
    OpcClient::Install(form);
    SummaryWindows::Install(form);
    ExternalData::InstallCommands(form);
    CsvConvert::InstallCommands(form);
    ReportForm::InstallCommand(form);
    frm3DWell::InstallCommand(form);
    WitsOut::Install(form);
    Mqtt::Install(form);
    // A shutdown of the computer closes the window as the user would, so settings are saved. The
    // request is seen by the first event loop that runs: a start-up box's or the program's own.
    if (catching) {
        auto *notifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalFd[1], &c, 1);
            form.SystemShutdown();
        });
    }
    QuitRequests quitRequests;
    app.installEventFilter(&quitRequests);
    if (auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>())
        g_display = x11->connection();
    g_qtMessages = qInstallMessageHandler(watchMessages);
    if (g_display)
        XSetIOErrorHandler(onDisplayIoError);
    if (!form.MDIForm_Load())
        return form.ShutdownRequested() ? 0 : 1; // 1: the user ended the program at a start-up error
    std::atexit(endAtExit);
    form.show();
    // For whoever started the program: the window is up and a shutdown request is handled.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The start-up question comes once the window shows and the event loop runs.
    QTimer::singleShot(0, &form, [&form, named] {
        if (!form.StartReading()) {
            if (!form.ShutdownRequested())
                QCoreApplication::exit(1);
            return;
        }
        if (!named.isEmpty() && !form.ShutdownRequested())
            form.PlayBackFile(named);
    });
    return app.exec();
}

int main(int argc, char *argv[])
{
    // Nothing leaves the program uncaught: the window's locals are unwound (the data file let go)
    // before it ends with a line that says why.
    try {
        return run(argc, argv);
    } catch (...) {
        return fail(ErrorTrap::Describe(std::current_exception()));
    }
}
