// The kora program as a process: it starts to its main window offscreen and exits cleanly,
// saving the settings, when the system asks it to end.

#include "settings/importlivedata.h"
#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <csignal>

using namespace testing_kora;

namespace {
// kora offscreen, with its settings and working folder in `folder`.
void startKora(QProcess &p, const QString &exe, const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(exe, {});
    ASSERT_TRUE(p.waitForStarted(10000));
}

// Whether process pid has a handler of its own for sig: its SigCgt mask in /proc.
bool catchesSignal(qint64 pid, int sig)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1u;
    }
    return false;
}
} // namespace

TEST_F(KoraTest, ProgramStartsOffscreenAndExitsCleanly)
{
    const QString exe = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora");
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startKora(p, exe, config->path()));
    // The program says when its window is up and it waits for events.
    QByteArray out;
    QDeadlineTimer limit(30000);
    while (!out.contains("ready\n") && p.state() == QProcess::Running && !limit.hasExpired()) {
        p.waitForReadyRead(int(limit.remainingTime()));
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("ready\n")) << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The settings were written on the way out.
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("intMaxNoParamsInForm")),
              QStringLiteral("64"));
}

// The system's request to end comes during start-up, as soon as the program catches it; it waits
// for the first event loop, that of the start-up box (a logo file that is no picture fails step
// 24): the program ends normally, saving the loaded settings.
TEST_F(KoraTest, EndRequestDuringStartUpEndsNormally)
{
    const QString exe = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora");
    const QString logo = config->path() + QStringLiteral("/logo.bmp");
    {
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture");
    }
    const QString app = QStringLiteral("KORA2");
    SettingsStore::SaveSetting(app, QStringLiteral("General"), QStringLiteral("CompanyLogoFile"), logo);
    SettingsStore::SaveSetting(app, QStringLiteral("General"), QStringLiteral("TheTimeOut"), QStringLiteral("7"));
    SettingsStore::SaveSetting(app, QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("sent when requested"));
    SettingsStore::Flush();
    SettingsStore::Reset();

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startKora(p, exe, config->path()));
    // A request before main() has installed its handler would kill the program, as for any program.
    ASSERT_TRUE(Wait::Until([&] { return catchesSignal(p.processId(), SIGTERM); }, 30000)) << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal, not by the program";
    EXPECT_EQ(p.exitCode(), 0);
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("General"), QStringLiteral("intMaxNoParamsInForm")), QStringLiteral("64"));
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("General"), QStringLiteral("TheTimeOut")), QStringLiteral("7"));
}

// Two copies of the program on one settings file: what one saves while the other runs stays when
// the other ends, unless the other changed the same setting. Each writes back only what it changed.
TEST_F(KoraTest, ASecondCopysSavedSettingsOutlastTheFirstCopysEnd)
{
    const QString exe = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora");
    const QString app = QStringLiteral("KORA2");
    const QString general = QStringLiteral("General");
    SettingsStore::SaveSetting(app, general, QStringLiteral("TheTimeOut"), QStringLiteral("5"));
    SettingsStore::SaveSetting(app, QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("sent when requested"));
    SettingsStore::SaveSetting(app, QStringLiteral("Parameter1"), QStringLiteral("name"), QStringLiteral("Depth"));
    SettingsStore::Flush();
    SettingsStore::Reset();

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startKora(p, exe, config->path()));
    QByteArray out;
    QDeadlineTimer limit(30000);
    while (!out.contains("ready\n") && p.state() == QProcess::Running && !limit.hasExpired()) {
        p.waitForReadyRead(int(limit.remainingTime()));
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("ready\n")) << p.readAllStandardError().toStdString();
    // The other copy saves meanwhile.
    SettingsStore::SaveSetting(app, general, QStringLiteral("TheTimeOut"), QStringLiteral("7"));
    SettingsStore::SaveSetting(app, QStringLiteral("Parameter1"), QStringLiteral("name"), QStringLiteral("Bit depth"));
    SettingsStore::Flush();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(app, general, QStringLiteral("TheTimeOut")), QStringLiteral("7"));
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("Parameter1"), QStringLiteral("name")), QStringLiteral("Bit depth"));
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("Protocol"), QStringLiteral("SerialData")), QStringLiteral("sent when requested"));
    EXPECT_EQ(SettingsStore::GetSetting(app, general, QStringLiteral("intMaxNoParamsInForm")), QStringLiteral("64"));
}

TEST_F(KoraTest, MainWindowIsAFrameOfDocumentWindows)
{
    General::resetGlobals();
    {
        MainForm form;
        form.MDIForm_Load();
        form.show();
        EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" - version " KORA_VERSION)));
        EXPECT_NE(form.mdiArea(), nullptr);
        EXPECT_EQ(gImportLiveSettings, static_cast<RegistrySection *>(form.oExtImportData.get()));
        EXPECT_EQ(gProtocol, QStringLiteral("formatted and at regular intervals"));
        dialogs->answerMsgBox(Dialogs::vbYes);
        form.close();
        EXPECT_EQ(gImportLiveSettings, nullptr);
    }
    EXPECT_EQ(gMainForm, nullptr);
    General::resetGlobals();
}

TEST_F(KoraTest, RussianStartUpTranslatesMessagesAndTheWindow)
{
    General::resetGlobals();
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &db : {QStringLiteral("KORA Translation Data.mdb"), QStringLiteral("KORAMESSAGES.MDB")})
        ASSERT_TRUE(QFile::copy(built + db, config->path() + QLatin1Char('/') + db));
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("Current_language"),
                               QStringLiteral("Russian"));
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(config->path());
    {
        MainForm form;
        form.MDIForm_Load();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Система сбора данных на буровой KORA (KORA) - версия " KORA_VERSION));
        EXPECT_EQ(gParameters[1].units, QStringLiteral("Единицы"));
        dialogs->answerMsgBox(Dialogs::vbYes);
        form.close();
    }
    QDir::setCurrent(oldCwd);
    delete gTranslation;
    General::resetGlobals();
}

// The window's start on a display that does not answer, or with none where a display's platform
// is named: one line in the settings' language and status 1, not Qt's abort. So too for more than
// one file to open, or a file with no display at all.
TEST_F(KoraTest, ADisplayThatDoesNotAnswerGivesOneLine)
{
    const QString exe = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora");
    // A display number no server has: neither its socket nor its lock is there.
    int free = 4000;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
        ++free;
    const QString silent = QStringLiteral(":%1").arg(free);
    const QString wayland = config->path() + QStringLiteral("/no-compositor");
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &db : {QStringLiteral("KORA Translation Data.mdb"), QStringLiteral("KORAMESSAGES.MDB")})
        ASSERT_TRUE(QFile::copy(built + db, config->path() + QLatin1Char('/') + db));
    const QString noDisplay = QStringLiteral("There is no display to open the window on; kora --help lists what runs without one.");
    struct Case {
        const char *what;
        QMap<QString, QString> env; // an empty value removes the variable
        QStringList args;
        QString language;
        QString says;
    };
    const std::vector<Case> cases = {
        {"DISPLAY names no server", {{QStringLiteral("DISPLAY"), silent}}, {}, QStringLiteral("English"),
         QStringLiteral("No display answers at DISPLAY=%1, so the window cannot be opened; kora --help lists what runs without one.")
             .arg(silent)},
        {"in Russian", {{QStringLiteral("DISPLAY"), silent}}, {}, QStringLiteral("Russian"),
         QStringLiteral("По адресу DISPLAY=%1 не отвечает ни один дисплей, поэтому окно открыть нельзя; kora --help перечисляет, что "
                        "работает без него.")
             .arg(silent)},
        {"with a file to open", {{QStringLiteral("DISPLAY"), silent}}, {QStringLiteral("well.mdb")}, QStringLiteral("English"),
         QStringLiteral("No display answers at DISPLAY=%1, so the window cannot be opened; kora --help lists what runs without one.")
             .arg(silent)},
        {"-display names no server", {{QStringLiteral("DISPLAY"), QString()}}, {QStringLiteral("-display"), silent},
         QStringLiteral("English"),
         QStringLiteral("No display answers at DISPLAY=%1, so the window cannot be opened; kora --help lists what runs without one.")
             .arg(silent)},
        {"WAYLAND_DISPLAY names no compositor", {{QStringLiteral("WAYLAND_DISPLAY"), wayland}}, {}, QStringLiteral("English"),
         QStringLiteral("No display answers at WAYLAND_DISPLAY=%1, so the window cannot be opened; kora --help lists what runs without "
                        "one.")
             .arg(wayland)},
        {"the X platform without a display", {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}}, {}, QStringLiteral("English"),
         noDisplay},
        {"a file and no display at all", {}, {QStringLiteral("well.mdb")}, QStringLiteral("English"), noDisplay},
        {"two files", {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
         {QStringLiteral("a.mdb"), QStringLiteral("b.mdb")}, QStringLiteral("English"),
         QStringLiteral("Wrong arguments; kora --help lists them.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("Current_language"), c.language);
        SettingsStore::Flush();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        for (auto it = c.env.begin(); it != c.env.end(); ++it)
            if (!it.value().isEmpty())
                env.insert(it.key(), it.value());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(config->path());
        p.start(exe, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not ended by a signal";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(p.readAllStandardError().toStdString(), (QStringLiteral("kora: ") + c.says + QLatin1Char('\n')).toStdString());
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}
