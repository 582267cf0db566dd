// The program's own manual: every window's help context has its page in both languages, the pages
// link only to pages that are there, and F1 and the Help menu open them in the desktop's browser.

#include "drivers/hardwaresettings.h"
#include "mainwindow/mainform.h"
#include "platform/help.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <map>

using namespace testing_kora;

namespace {

QString builtManual() { return qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/manual"); }

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The help context numbers the windows pass to F1 and to the Help menu, found in the sources: a
// number written out, or a constant defined in the same file. Each with where it was found.
std::map<int, QString> windowContexts(QStringList &unresolved)
{
    std::map<int, QString> found;
    const QRegularExpression use(QStringLiteral(
        R"((?:InstallF1|FormLoad)\(\s*\w+\s*,\s*(\w+)\s*\)|ShowContext\(\s*gHelpFile\s*,\s*(\w+)\s*\))"));
    const QRegularExpression constant(QStringLiteral(R"(constexpr\s+int\s+(\w+)\s*=\s*(\d+)\s*;)"));
    QDirIterator it(qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/src"), {QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QLatin1String("/platform/help")))
            continue; // the help layer itself passes its callers' numbers on
        const QString text = readText(file);
        std::map<QString, int> constants;
        for (const auto &m : constant.globalMatch(text))
            constants[m.captured(1)] = m.captured(2).toInt();
        for (const auto &m : use.globalMatch(text)) {
            const QString arg = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            bool number = false;
            int n = arg.toInt(&number);
            if (!number) {
                auto c = constants.find(arg);
                if (c == constants.end()) {
                    // A function's own parameter passes its caller's number on.
                    if (arg != QLatin1String("helpContext") && arg != QLatin1String("contextId"))
                        unresolved << file + QStringLiteral(": ") + arg;
                    continue;
                }
                n = c->second;
            }
            // 0 in FormLoad means a window without help; in InstallF1 it is the main window's.
            if (n == 0 && m.captured(0).startsWith(QLatin1String("FormLoad")))
                continue;
            found.emplace(n, QFileInfo(file).fileName());
        }
    }
    return found;
}

class ManualTest : public KoraTest {};

TEST_F(ManualTest, EveryWindowsContextHasItsPageInBothLanguages)
{
    QStringList unresolved;
    const std::map<int, QString> contexts = windowContexts(unresolved);
    EXPECT_TRUE(unresolved.isEmpty()) << unresolved.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(contexts.empty());
    for (const auto &[context, where] : contexts) {
        for (const auto &[language, lang] : {std::pair{"English", "en"}, std::pair{"Russian", "ru"}}) {
            SCOPED_TRACE(std::to_string(context) + " (" + where.toStdString() + ") in " + language);
            const QString page = Help::ManualFile(builtManual(), context, QString::fromLatin1(language));
            ASSERT_FALSE(page.isEmpty()) << Help::ManualPage(context).toStdString();
            // A number of its own has a page of its own; the contents page is for the Help menu.
            if (context != 1100) {
                EXPECT_NE(Help::ManualPage(context), QStringLiteral("index.html"));
            }
            const QString html = readText(page);
            EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"%1\">").arg(QLatin1String(lang))));
            EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<h1>[^<]+</h1>"))));
        }
    }
}

TEST_F(ManualTest, PagesLinkOnlyToPagesThatAreThere)
{
    QSet<QString> pages[2];
    int k = 0;
    for (const char *lang : {"en", "ru"}) {
        const QDir dir(builtManual() + QLatin1Char('/') + QLatin1String(lang));
        for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files)) {
            pages[k] << name;
            const QString html = readText(dir.filePath(name));
            const QRegularExpression link(QStringLiteral(R"((?:href|src)="([^"#]*)[^"]*")"));
            for (const auto &m : link.globalMatch(html)) {
                const QString target = m.captured(1);
                EXPECT_FALSE(target.contains(QLatin1Char(':'))) << name.toStdString() << ": " << target.toStdString() << " leaves the manual";
                EXPECT_TRUE(QFileInfo::exists(dir.filePath(target))) << lang << "/" << name.toStdString() << ": " << target.toStdString();
            }
        }
        ++k;
    }
    EXPECT_FALSE(pages[0].isEmpty());
    EXPECT_EQ(pages[0], pages[1]) << "each page in both languages";
}

// The first pages as a browser shows them (pictures kept for a look), each in its language and
// titled.
TEST_F(ManualTest, FirstPagesShowInABrowser)
{
    for (const auto &[language, lang] : {std::pair{"English", "en"}, std::pair{"Russian", "ru"}}) {
        for (const char *name : {"index", "connect"}) {
            SCOPED_TRACE(std::string(lang) + "/" + name);
            QTextBrowser view;
            view.resize(900, 760);
            view.setSource(QUrl::fromLocalFile(builtManual() + QStringLiteral("/%1/%2.html").arg(QLatin1String(lang), QLatin1String(name))));
            EXPECT_TRUE(view.documentTitle().startsWith(QStringLiteral("KORA"))) << view.documentTitle().toStdString();
            EXPECT_EQ(view.toPlainText().contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))), QLatin1String(lang) == QLatin1String("ru"));
            view.show();
            ASSERT_TRUE(WaitLaidOut(view));
            EXPECT_TRUE(KeepPicture(view, QString::fromLatin1(language), QStringLiteral("manual-%1").arg(QLatin1String(name))));
        }
    }
}

// What the desktop's browser would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class ManualBrowserTest : public KoraTest, public ::testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    QString oldCwd = QDir::currentPath();
    UrlCatcher browser;
    std::unique_ptr<MainForm> form;
};

// The manual installed beside the translation databases is found at start-up; the main window's
// F1, the Help menu and a dialog's F1 open their pages in the program's language.
TEST_P(ManualBrowserTest, F1AndTheHelpMenuOpenTheirPages)
{
    const QString language = QString::fromLatin1(GetParam());
    const QString lang = language == QLatin1String("Russian") ? QStringLiteral("ru") : QStringLiteral("en");
    const QString folder = config->path();
    ASSERT_TRUE(UseBuiltLanguage(folder, language));
    QDirIterator it(builtManual(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = folder + QStringLiteral("/manual/") + QDir(builtManual()).relativeFilePath(from);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to));
    }
    QDir::setCurrent(folder);
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                               QStringLiteral("sent when requested"));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    Help::InstallBrowser();
    form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto page = [&](const char *name) { return QUrl::fromLocalFile(folder + QStringLiteral("/manual/%1/%2").arg(lang, QLatin1String(name))); };

    QTest::keyClick(form.get(), Qt::Key_F1);
    ASSERT_TRUE(Wait::Until([&] { return !browser.urls.isEmpty(); }, 5000));
    EXPECT_EQ(browser.urls.takeFirst(), page("mainwindow.html"));

    form->menuEntry(QStringLiteral("mnuHelpContents"))->trigger();
    ASSERT_TRUE(Wait::Until([&] { return !browser.urls.isEmpty(); }, 5000));
    EXPECT_EQ(browser.urls.takeFirst(), page("index.html"));

    // The port check touches no real line: every port is a device that is not there.
    for (int n = 1; n <= 16; ++n)
        SerialPaths::SetDevicePath(n, folder + QStringLiteral("/no-device"));
    dialogs->answerMsgBox(Dialogs::vbOK); // the port check
    HardwareSettings dialog(form.get());
    // Shown modal, as the program shows it.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(QApplication::activeWindow(), &dialog);
    QTest::keyClick(&dialog, Qt::Key_F1);
    ASSERT_TRUE(Wait::Until([&] { return !browser.urls.isEmpty(); }, 5000));
    EXPECT_EQ(browser.urls.takeFirst().toString().toStdString(), page("settings.html").toString().toStdString());
    dialog.hide();
    EXPECT_TRUE(dialogs->messages().filter(QStringLiteral("zederade.chm")).isEmpty()) << "no box about a missing help file";
}

INSTANTIATE_TEST_SUITE_P(Languages, ManualBrowserTest, ::testing::Values("English", "Russian"));

} // namespace

#include "test_manual.moc"
