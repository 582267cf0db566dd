// The layers that stand in for the platform: settings store, dialog seam, error trap, clock,
// waits, help, serial device paths, the program's decimal separator and placing windows.

#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/localsettings.h"
#include "platform/messages.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "platform/widgetdialogs.h"
#include "platform/windowplace.h"
#include "testsupport.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace testing_kora;
using namespace Dialogs;

class PlatformTest : public KoraTest {};

TEST_F(PlatformTest, StoreKeepsTextsExactly)
{
    const QString app = QStringLiteral("KORA2");
    const QStringList values = {QStringLiteral(" "),      QStringLiteral("\r"),  QStringLiteral("\r\n"),
                                QStringLiteral("a, b"),   QString(),             QStringLiteral("@Variant(x)"),
                                QStringLiteral("#x;y=z"), QStringLiteral("  lead and trail  "),
                                QStringLiteral("Дебит"),  QStringLiteral("\"quoted\""), QStringLiteral("back\\slash"),
                                QStringLiteral("true"),   QStringLiteral("1.15740740740741E-05")};
    for (int i = 0; i < values.size(); ++i)
        SettingsStore::SaveSetting(app, QStringLiteral("General"), QStringLiteral("key %1").arg(i), values[i]);
    SettingsStore::Flush();
    SettingsStore::Reset(); // read from the file, not from memory
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("General"), QStringLiteral("key %1").arg(i), QStringLiteral("default")),
                  values[i]);
    }
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("General"), QStringLiteral("missing"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
}

TEST_F(PlatformTest, StoreDeletesKeysSectionsAndApplications)
{
    const QString app = QStringLiteral("KORA2");
    SettingsStore::SaveSetting(app, QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("1"));
    SettingsStore::SaveSetting(app, QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("2"));
    SettingsStore::SaveSetting(app, QStringLiteral("B"), QStringLiteral("k1"), QStringLiteral("3"));
    SettingsStore::SaveSetting(QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("4"));

    SettingsStore::DeleteSetting(app, QStringLiteral("A"), QStringLiteral("k1"));
    EXPECT_FALSE(SettingsStore::KeyExists(app, QStringLiteral("A"), QStringLiteral("k1")));
    EXPECT_TRUE(SettingsStore::KeyExists(app, QStringLiteral("A"), QStringLiteral("k2")));

    SettingsStore::DeleteSection(app, QStringLiteral("A"));
    EXPECT_FALSE(SettingsStore::SectionExists(app, QStringLiteral("A")));
    EXPECT_TRUE(SettingsStore::SectionExists(app, QStringLiteral("B")));
    // Deleting what is not there is no error.
    SettingsStore::DeleteSection(app, QStringLiteral("Nowhere"));
    SettingsStore::DeleteSetting(app, QStringLiteral("B"), QStringLiteral("nokey"));

    SettingsStore::Flush();
    EXPECT_TRUE(QFile::exists(SettingsStore::ApplicationFile(QStringLiteral("Other"))));
    SettingsStore::DeleteApplication(QStringLiteral("Other"));
    EXPECT_FALSE(QFile::exists(SettingsStore::ApplicationFile(QStringLiteral("Other"))));
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("gone")),
              QStringLiteral("gone"));
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("B"), QStringLiteral("k1")), QStringLiteral("3"));
}

// What another program reading the file sees now of key "S/k".
QString onDisk(const QString &app)
{
    return QSettings(SettingsStore::ApplicationFile(app), QSettings::IniFormat).value(QStringLiteral("S/k"), QStringLiteral("<no key>")).toString();
}

TEST_F(PlatformTest, DeferredValuesAreSeenAtOnceAndWrittenAfterAMinute)
{
    const QString app = QStringLiteral("Deferred");
    const QString s = QStringLiteral("S");
    Clock::setNow(vb::DateSerial(2024, 3, 5));
    SettingsStore::SaveSetting(app, s, QStringLiteral("plain"), QStringLiteral("p"));
    SettingsStore::Flush();

    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("1"));
    SettingsStore::SaveSettingDeferred(app, QStringLiteral("T"), QStringLiteral("k"), QStringLiteral("t"));
    QCoreApplication::processEvents();
    EXPECT_EQ(SettingsStore::GetSetting(app, s, QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_TRUE(SettingsStore::KeyExists(app, s, QStringLiteral("k")));
    EXPECT_TRUE(SettingsStore::SectionExists(app, QStringLiteral("T")));
    EXPECT_EQ(onDisk(app), QStringLiteral("<no key>"));
    // Not yet a minute since the first value waited.
    Clock::advanceMs(59999);
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(app), QStringLiteral("<no key>"));
    Clock::advanceMs(1);
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("3"));
    EXPECT_EQ(onDisk(app), QStringLiteral("3"));
    EXPECT_EQ(QSettings(SettingsStore::ApplicationFile(app), QSettings::IniFormat).value(QStringLiteral("S/plain")), QStringLiteral("p"));

    // A plain save or a delete drops the waiting value; Flush and Reset write what waits.
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("4"));
    SettingsStore::SaveSetting(app, s, QStringLiteral("k"), QStringLiteral("5"));
    SettingsStore::Flush();
    EXPECT_EQ(onDisk(app), QStringLiteral("5"));
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("6"));
    SettingsStore::DeleteSetting(app, s, QStringLiteral("k"));
    EXPECT_FALSE(SettingsStore::KeyExists(app, s, QStringLiteral("k")));
    SettingsStore::Flush();
    EXPECT_EQ(onDisk(app), QStringLiteral("<no key>"));
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("7"));
    SettingsStore::DeleteSection(app, s);
    EXPECT_FALSE(SettingsStore::SectionExists(app, s));
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("8"));
    SettingsStore::Flush();
    EXPECT_EQ(onDisk(app), QStringLiteral("8"));
    SettingsStore::SaveSettingDeferred(app, s, QStringLiteral("k"), QStringLiteral("9"));
    SettingsStore::Reset();
    EXPECT_EQ(onDisk(app), QStringLiteral("9"));
    EXPECT_EQ(SettingsStore::GetSetting(app, s, QStringLiteral("k")), QStringLiteral("9"));

    // A deferred value alone makes the application exist.
    EXPECT_FALSE(SettingsStore::ApplicationExists(QStringLiteral("Fresh")));
    SettingsStore::SaveSettingDeferred(QStringLiteral("Fresh"), s, QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_TRUE(SettingsStore::ApplicationExists(QStringLiteral("Fresh")));
    SettingsStore::DeleteApplication(QStringLiteral("Fresh"));
    SettingsStore::Flush();
    EXPECT_FALSE(QFile::exists(SettingsStore::ApplicationFile(QStringLiteral("Fresh"))));
}

// The settings file is only ever replaced whole, by a new file put in its place: a program killed
// at any moment of a write leaves the old file or the new one, never none or a part of one. So
// for a plain save, for a file read with a byte-order mark, and for a damaged file rewritten with
// what could be read.
TEST_F(PlatformTest, TheSettingsFileIsOnlyEverReplacedWhole)
{
    const QString app = QStringLiteral("KORA2");
    const QString file = SettingsStore::ApplicationFile(app);
    const QByteArray name = QFileInfo(file).fileName().toUtf8();
    ASSERT_TRUE(QDir().mkpath(SettingsStore::StoreFolder()));
    const auto read = [&] { return SettingsStore::GetSetting(app, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")); };
    struct Case {
        const char *what;
        QByteArray before;
        std::function<void()> act;
    } cases[] = {
        {"a save", "[Parameters]\nNumberOfParameters=3\n",
         [&] {
             SettingsStore::SaveSetting(app, QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("WITS Level 0"));
             SettingsStore::Flush();
         }},
        {"a byte-order mark", "\xEF\xBB\xBF[Parameters]\nNumberOfParameters=3\n", read},
        {"a damaged file", "[Parameters]\nNumberOfParameters=3\n[Protocol]\nSerialData=WITS Level 0\n\x01\x02 junk\n", read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SettingsStore::Reset();
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.before);
        }
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(SettingsStore::StoreFolder()).constData(),
                                      IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE),
                  0);
        c.act();
        std::vector<std::uint32_t> onTheFile;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                if (e->len > 0 && QByteArray(e->name) == name)
                    onTheFile.push_back(e->mask);
                at += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        // The new file's own handle closes after it took the name: that is no change in place.
        EXPECT_TRUE(std::count(onTheFile.begin(), onTheFile.end(), std::uint32_t(IN_MOVED_TO)) > 0) << "the file was not replaced";
        for (const std::uint32_t mask : onTheFile)
            EXPECT_EQ(mask & (IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_CREATE), 0u)
                << "the file itself was changed in place, taken away or made anew: " << mask;
        SettingsStore::Reset();
        EXPECT_EQ(read(), QStringLiteral("3"));
    }
}

TEST_F(PlatformTest, ApplicationNamesStayInsideTheStoreFolder)
{
    const QStringList names = {QStringLiteral("../x"), QStringLiteral("/etc/passwd"), QStringLiteral("a/b"), QStringLiteral(".."),
                               QStringLiteral("KORA2"), QStringLiteral("kora2")};
    QStringList files;
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        const QString f = SettingsStore::ApplicationFile(n);
        EXPECT_EQ(QFileInfo(f).absolutePath(), QDir(SettingsStore::StoreFolder()).absolutePath());
        EXPECT_FALSE(files.contains(f));
        files << f;
        SettingsStore::SaveSetting(n, QStringLiteral("S"), QStringLiteral("k"), n);
    }
    SettingsStore::Flush();
    SettingsStore::Reset();
    for (const QString &n : names)
        EXPECT_EQ(SettingsStore::GetSetting(n, QStringLiteral("S"), QStringLiteral("k")), n);
    // The fixture's own list of user folders is the one file beside the store folder.
    EXPECT_EQ(QDir(config->path()).entryList(QDir::Files), QStringList{QStringLiteral("user-dirs.dirs")})
        << "nothing written beside the store folder";
}

TEST_F(PlatformTest, SectionOrKeyWithSlashIsRefused)
{
    try {
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("A/B"), QStringLiteral("k"), QStringLiteral("v"));
        FAIL() << "no error";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), vb::ErrInvalidCall);
    }
}

TEST_F(PlatformTest, DialogSeamAnswersFromTheQueue)
{
    dialogs->answerMsgBox(vbYes);
    dialogs->answerInput(QStringLiteral("typed"));
    dialogs->answerInput(std::nullopt);
    EXPECT_EQ(MsgBox(QStringLiteral("Sure?"), vbYesNo | vbQuestion), vbYes);
    EXPECT_EQ(InputBox(QStringLiteral("Name")).value_or(QString()), QStringLiteral("typed"));
    EXPECT_FALSE(InputBox(QStringLiteral("Name")).has_value());
    ASSERT_EQ(dialogs->shown().size(), 3u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("KORA"));
    EXPECT_EQ(dialogs->shown()[0].buttons, vbYesNo | vbQuestion);
}

TEST_F(PlatformTest, UnexpectedDialogFailsInsteadOfBlocking)
{
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = MsgBox(QStringLiteral("Nobody expects this"), vbYesNo), "Unexpected msgbox dialog");
    EXPECT_EQ(answer, vbNo);
    dialogs->answerInput(QStringLiteral("x"));
    EXPECT_NONFATAL_FAILURE(MsgBox(QStringLiteral("wrong kind")), "next queued answer is for a input");
    dialogs->clear();
}

// A name typed without an extension is saved with the filter's, whichever provider answered;
// a name that has one, a cancelled dialog and a filter without an extension change nothing.
TEST_F(PlatformTest, SavedNamesTypedWithoutAnExtensionGetTheFilters)
{
    const struct {
        const char *filter;
        const char *typed;
        const char *saved;
    } cases[] = {
        {"Data files (*.mdb)|*.mdb", "/data/run1", "/data/run1.mdb"},
        {"Text files (*.csv)|*.csv", "/data/run1export", "/data/run1export.csv"},
        {"JPEG Files (*.jpg) |*.jpg", "/data/page", "/data/page.jpg"},
        {"Survey Files (*.d15) |*.d15", "/home/rig/well7", "/home/rig/well7.d15"},
        {"Text (*.txt *.log);;All (*)", "/data/notes", "/data/notes.txt"},
        {"*.xml", "/data/export", "/data/export.xml"},
        // A dot in a folder's name is not the file's extension.
        {"Data files (*.mdb)|*.mdb", "/data/rig.7/run1", "/data/rig.7/run1.mdb"},
        {"Data files (*.mdb)|*.mdb", "/data/run1.MDB", "/data/run1.MDB"},
        {"Data files (*.mdb)|*.mdb", "/data/well#2.001", "/data/well#2.001"},
        {"All files (*.*)|*.*|Data files (*.mdb)|*.mdb", "/data/run1", "/data/run1"},
        {"", "/data/template", "/data/template"},
        {"Data files (*.mdb)|*.mdb", "", ""},
    };
    for (const auto &c : cases) {
        dialogs->answerSave(QString::fromUtf8(c.typed));
        EXPECT_EQ(GetSaveFileName({QString(), QString(), QString(), QString::fromUtf8(c.filter)}), QString::fromUtf8(c.saved))
            << c.filter << " " << c.typed;
    }
    // An open dialog names a file that is there: nothing is added.
    dialogs->answerOpen(QStringLiteral("/data/run1"));
    EXPECT_EQ(GetOpenFileName({QString(), QString(), QString(), QStringLiteral("Data files (*.mdb)|*.mdb")}), QStringLiteral("/data/run1"));
}

// The desktop save dialog, typed into as a user does: the filter's extension is added by the
// dialog itself, so an existing file of that name is asked about before it is written over.
TEST_F(PlatformTest, TheSaveDialogAddsItsFiltersExtensionBeforeAskingAboutAnExistingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setProvider(nullptr);
    InstallWidgets();
    QStringList asked;
    // Each modal window as it comes: the file dialog gets the name typed and Enter, the question
    // about an existing file is answered No, which leaves the dialog open; then Esc.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            asked << box->text();
            box->button(QMessageBox::No)->click();
            return;
        }
        auto *d = qobject_cast<QFileDialog *>(modal);
        if (!d || d->property("typed").toBool())
            return;
        auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        d->setProperty("typed", true);
        // Typed outside this tick: a question the dialog asks is answered by a later one.
        QTimer::singleShot(0, d, [d, name] {
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, QStringLiteral("run1"));
            QTest::keyClick(name, Qt::Key_Return);
            if (d->isVisible())
                QTest::keyClick(d, Qt::Key_Escape);
        });
    });
    poll.start();
    const FileRequest req{QString(), dir.path(), QString(), QStringLiteral("Data files (*.mdb)|*.mdb"), true};
    EXPECT_EQ(GetSaveFileName(req), dir.filePath(QStringLiteral("run1.mdb")));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('\n')).toStdString();

    QFile existing(dir.filePath(QStringLiteral("run1.mdb")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_TRUE(GetSaveFileName(req).isEmpty()) << "No to the question, then Esc";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("run1.mdb"))) << asked[0].toStdString();
    poll.stop();
    setProvider(dialogs.get());
}

// A file dialog never opens in the program's working folder (its data folder, when started from
// the menu): a proposed file's own folder when it is there, else the folder the caller names when
// it is there, else the user's data folder that the program installs (the last one used), else
// the documents folder.
TEST_F(PlatformTest, FileDialogsOpenInTheUsersFolderNeverTheWorkingFolder)
{
    QTemporaryDir working, data, other;
    ASSERT_TRUE(working.isValid() && data.isValid() && other.isValid());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(working.path());
    SetStartFolder([&] { return data.path(); });
    const QString gone = QStringLiteral("/nonexistent/kora");
    const struct {
        QString initialDir, fileName, folder, name;
    } cases[] = {
        {{}, {}, data.path(), {}},
        {{}, QStringLiteral("run.mdb"), data.path(), QStringLiteral("run.mdb")},
        {QStringLiteral("relative"), QStringLiteral("run.mdb"), data.path(), QStringLiteral("run.mdb")},
        {gone, QStringLiteral("run.mdb"), data.path(), QStringLiteral("run.mdb")},
        {other.path(), QStringLiteral("run.mdb"), other.path(), QStringLiteral("run.mdb")},
        {{}, other.filePath(QStringLiteral("run.mdb")), other.path(), QStringLiteral("run.mdb")},
        {data.path(), other.filePath(QStringLiteral("run.mdb")), other.path(), QStringLiteral("run.mdb")},
        {other.path(), gone + QStringLiteral("/run.mdb"), other.path(), QStringLiteral("run.mdb")},
        {{}, gone + QStringLiteral("/run.mdb"), data.path(), QStringLiteral("run.mdb")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.initialDir + QStringLiteral(" | ") + c.fileName).toStdString());
        dialogs->clear();
        dialogs->answerOpen(QString());
        dialogs->answerSave(QString());
        GetOpenFileName({QString(), c.initialDir, c.fileName, QString()});
        GetSaveFileName({QString(), c.initialDir, c.fileName, QString()});
        ASSERT_EQ(dialogs->shown().size(), 2u);
        for (const ShownDialog &d : dialogs->shown()) {
            EXPECT_EQ(d.folder, c.folder) << d.kind.toStdString();
            EXPECT_EQ(d.fileName, c.name) << d.kind.toStdString();
        }
    }
    // A data folder that is gone, or none installed: the documents folder (or home), not here.
    for (const bool installed : {true, false}) {
        SetStartFolder(installed ? std::function<QString()>([&] { return gone; }) : std::function<QString()>());
        EXPECT_NE(StartFolder(), working.path());
        EXPECT_TRUE(QFileInfo(StartFolder()).isDir());
    }

    // The real dialog opens where the request says.
    SetStartFolder([&] { return data.path(); });
    setProvider(nullptr);
    InstallWidgets();
    QString shownFolder;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shownFolder = d->directory().absolutePath();
            d->reject();
        }
    });
    poll.start();
    GetOpenFileName({QString(), QString(), QStringLiteral("run.mdb"), QStringLiteral("Data files (*.mdb)|*.mdb")});
    poll.stop();
    setProvider(dialogs.get());
    SetStartFolder({});
    QDir::setCurrent(cwd);
    EXPECT_EQ(shownFolder, data.path());
}

// A box asked while no window of the program is active (the window manager moving the focus after
// a dialog closed) belongs to the window the user had last, so it stands in front of it.
TEST_F(PlatformTest, ABoxAskedWhileNoWindowIsActiveBelongsToTheLastOne)
{
    setProvider(nullptr);
    InstallWidgets();
    QWidget main, wizard;
    main.show();
    QApplication::setActiveWindow(&main);
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    ASSERT_TRUE(Wait::Until([&] { return QApplication::activeWindow() == &wizard; }, 5000));
    QApplication::setActiveWindow(nullptr);
    QWidget *owner = reinterpret_cast<QWidget *>(1);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            owner = box->parentWidget();
            box->done(0);
        }
    });
    poll.start();
    MsgBox(QStringLiteral("a question"), vbOKOnly);
    poll.stop();
    setProvider(dialogs.get());
    EXPECT_EQ(owner, &wizard);
}

// A program without windows installs no provider: nothing blocks, every question gets the
// answer of a box closed without a choice, and the error trap then stops.
TEST_F(PlatformTest, WithoutAProviderNothingIsAskedAndEveryBoxIsClosed)
{
    setProvider(nullptr);
    installProvider(nullptr);
    const struct {
        int buttons;
        int answer;
    } cases[] = {{vbOKOnly, vbOK}, {vbOKCancel, vbCancel}, {vbYesNo | vbQuestion, vbNo}, {vbYesNoCancel, vbCancel},
                 {vbRetryCancel | vbCritical, vbCancel}, {vbAbortRetryIgnore, vbCancel}};
    for (const auto &c : cases)
        EXPECT_EQ(MsgBox(QStringLiteral("Nobody sees this"), c.buttons), c.answer) << c.buttons;
    EXPECT_FALSE(InputBox(QStringLiteral("Name"), QString(), QStringLiteral("default")).has_value());
    EXPECT_TRUE(GetOpenFileName({}).isEmpty());
    EXPECT_TRUE(GetSaveFileName({}).isEmpty());
    QDialog dlg;
    EXPECT_EQ(ShowModal(dlg), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    int ran = 0;
    EXPECT_FALSE(ErrorTrap::Run(QStringLiteral("Form"), QStringLiteral("Proc"),
                                {[] { throw vb::VbError(5, QStringLiteral("failed")); }, [&] { ++ran; }}));
    EXPECT_EQ(ran, 0);

    InstallWidgets();
    setProvider(dialogs.get());
    EXPECT_EQ(provider(), dialogs.get());
}

TEST_F(PlatformTest, ModalFormsGoThroughTheSeam)
{
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Form"));
    bool wasVisible = false;
    dialogs->answerModal([&](QDialog &d) {
        wasVisible = d.isVisible();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(ShowModal(dlg), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(PlatformTest, ErrorTrapRetryGoesOnAndCancelLeaves)
{
    struct Case {
        int answer;
        QStringList expectedSteps;
        bool result;
    } cases[] = {
        {vbRetry, {QStringLiteral("one"), QStringLiteral("three")}, true},
        {vbCancel, {QStringLiteral("one")}, false},
    };
    // The steps as a list of function objects, and as callables (RunEach, for the per-reading
    // paths): the same box, the same Retry and Cancel.
    for (const bool each : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(each ? "RunEach" : "Run");
            dialogs->clear();
            dialogs->answerMsgBox(c.answer);
            QStringList ran;
            const auto one = [&] { ran << QStringLiteral("one"); };
            const auto two = [&] { vb::Raise(vb::ErrDivisionByZero); };
            const auto three = [&] { ran << QStringLiteral("three"); };
            const bool ok = each ? ErrorTrap::RunEach(QStringLiteral("Alarms"), QStringLiteral("Command1_Click"), one, two, three)
                                 : ErrorTrap::Run(QStringLiteral("Alarms"), QStringLiteral("Command1_Click"), {one, two, three});
            EXPECT_EQ(ok, c.result);
            EXPECT_EQ(ran, c.expectedSteps);
            ASSERT_EQ(dialogs->shown().size(), 1u);
            EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Division by zero"));
            EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Alarms - Command1_Click"));
            EXPECT_EQ(dialogs->shown()[0].buttons, vbRetryCancel | vbCritical);
        }
    }
}

TEST_F(PlatformTest, ErrorTrapReportsForeignExceptions)
{
    dialogs->answerMsgBox(vbCancel);
    EXPECT_FALSE(ErrorTrap::Run(QStringLiteral("C"), QStringLiteral("P"), [] { throw std::runtime_error("disk full"); }));
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("disk full")});
}

TEST_F(PlatformTest, FixedClockMovesOnlyByHand)
{
    Clock::setNow(vb::DateSerial(2026, 1, 2) + vb::TimeSerial(23, 59, 59));
    const qint64 t0 = Clock::TickMs();
    QElapsedTimer real;
    real.start();
    ASSERT_TRUE(Wait::Until([&] { return real.elapsed() >= 20; }, 5000)); // real time moves on
    EXPECT_EQ(Clock::TickMs(), t0);
    Clock::advanceMs(1500);
    EXPECT_EQ(Clock::TickMs(), t0 + 1500);
    EXPECT_EQ(vb::DateText(Clock::Now()), QStringLiteral("03-Jan-2026"));
    EXPECT_EQ(vb::TimeText(Clock::Now()), QStringLiteral("00:00:01"));
    Clock::useSystemClock();
    EXPECT_NEAR(Clock::Now(), vb::FromDateTime(QDateTime::currentDateTime()), 1.0 / 86400.0);
}

// The system clock keeps the zone's offset for a minute at a time; a change of zone reaches it
// with ZoneChanged (or at the next minute), and local time is what Qt gives for the zone.
// The second a time falls in is the one a clock shows: 10:20:30.6 is in 10:20:30, not 10:20:31,
// and a whole second stays itself however its days round.
TEST_F(PlatformTest, AWholeSecondIsCutNotRounded)
{
    const double day = vb::DateSerial(2024, 3, 5);
    const struct {
        double second; // of the day
        const char *shown;
    } cases[] = {{37230.0, "10:20:30"}, {37230.4, "10:20:30"}, {37230.6, "10:20:30"}, {37230.999, "10:20:30"},
                 {37231.0, "10:20:31"}, {86399.7, "23:59:59"}, {0.2, "00:00:00"}};
    for (const auto &c : cases) {
        const double whole = Clock::WholeSecond(day + c.second / 86400.0);
        EXPECT_EQ(vb::TimeText(whole).toStdString(), c.shown) << c.second;
        EXPECT_EQ(vb::DateText(whole), QStringLiteral("05-Mar-2024")) << c.second;
        EXPECT_EQ(Clock::WholeSecond(whole), whole) << c.second;
    }
}

// The program's pulse tells a stall: a gap between its beats longer than the timers allow is a
// stall from the beat before to the one after, in the wall and steady times of the clock. It
// beats on the reader thread, so only the whole program held still (both threads, as a stopped
// process's are) is one; the window's thread kept busy past the stall time is none. Data a reader
// took in before the stall's end may date from it; data after it do not. A gap within the limit
// is no stall.
TEST_F(PlatformTest, ThePulseTellsAStallOfTheWholeProgramAndNotABusyWindow)
{
    Clock::StartPulse();
    ASSERT_TRUE(Clock::PulseOn());
    const quint64 before = Clock::LastStall().number;
    // Beats come while events run.
    Wait::Until([] { return false; }, 300);
    const qint64 asked = Clock::PulseMs();
    HoldTheProgram(int(Clock::kStallMs / 2));
    EXPECT_FALSE(Clock::StalledSince(asked)) << "a gap within the limit";
    // The window's thread alone, busy past the stall time.
    std::this_thread::sleep_for(std::chrono::milliseconds(Clock::kStallMs + 500));
    EXPECT_FALSE(Clock::StalledSince(asked)) << "a busy window is no stall";
    EXPECT_EQ(Clock::LastStall().number, before);
    Wait::Until([] { return false; }, 300);
    const double lastBeat = Clock::Now();
    HoldTheProgram(int(Clock::kStallMs) + 300);
    const double wake = Clock::Now();
    EXPECT_TRUE(Clock::StalledSince(asked));
    const Clock::Stall stall = Clock::LastStall();
    EXPECT_EQ(stall.number, before + 1);
    EXPECT_NEAR(stall.from, lastBeat, 0.3 / 86400.0);
    EXPECT_NEAR(stall.to, wake, 0.3 / 86400.0);
    EXPECT_GE(stall.toMs - stall.fromMs, Clock::kStallMs);
    EXPECT_GE(stall.toSteady - stall.fromSteady, Clock::kStallMs);
    EXPECT_FALSE(Clock::StalledSince(Clock::PulseMs())) << "data taken in after the stall";
    Wait::Until([] { return false; }, 500);
    EXPECT_TRUE(Clock::StalledSince(asked)) << "however long ago";
    EXPECT_EQ(Clock::LastStall().number, before + 1);
}

// Records that waited in the line through a pause of the whole program, short of a stall, are
// placed at the source's pace, each near its own sending and after the one before: so each is a
// reading of its own interval, and the next record to come is not one interval with the last of
// them. The read after the pause knows of it whoever beat first as the program ran again (the
// pulse's timer, the window's thread), and one gap before the pause is pace enough.
TEST_F(PlatformTest, RecordsThatWaitedThroughAPauseOfTheProgramKeepTheSourcesPace)
{
    Clock::StartPulse();
    ASSERT_TRUE(Clock::PulseOn());
    constexpr qint64 kPace = 1000, kPhase = 70;
    struct Case {
        int before;           // records read alone before the pause
        qint64 pauseMs;       // beginning 300 ms after the last of them
        bool windowBeatFirst; // another thread beat before the reader read
        int jitterMs;         // the records before the pause came this much early and late in turn
    };
    const Case cases[] = {{3, 1690, false, 0}, {3, 1690, true, 0}, {2, 1690, true, 0}, {2, 1750, false, 0},
                          {5, 1900, true, 4}, {4, 800, true, 0},   {3, 1200, true, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " before, paused " << c.pauseMs << " ms"
                                        << (c.windowBeatFirst ? ", the window beat first" : "") << ", jitter " << c.jitterMs);
        Clock::setNow(vb::DateSerial(2026, 12, 18) + vb::TimeSerial(6, 0, 0));
        ArrivalStamps stamps;
        stamps.open();
        const qint64 t0 = Clock::TickMs();
        std::vector<qint64> sent, at;
        const auto sentAt = [&](int k) { return t0 + kPhase + k * kPace + (k < c.before && k % 2 ? c.jitterMs : -c.jitterMs); };
        const auto readAlone = [&](int k) {
            Clock::advanceMs(sentAt(k) - Clock::TickMs());
            sent.push_back(sentAt(k));
            stamps.read();
            at.push_back(stamps.one().at.steadyMs);
        };
        for (int k = 0; k < c.before; ++k)
            readAlone(k);
        Clock::advanceMs(300);
        Clock::pauseFixed(c.pauseMs);
        int waited = 0;
        while (sentAt(c.before + waited) < Clock::TickMs())
            sent.push_back(sentAt(c.before + waited++));
        ASSERT_GT(waited, 0);
        if (c.windowBeatFirst)
            Clock::Beat();
        Clock::advanceMs(5);
        stamps.read();
        for (const Clock::Arrival &a : stamps.spread(waited)) {
            EXPECT_FALSE(a.waited);
            at.push_back(a.at.steadyMs);
        }
        for (int k = c.before + waited; k < c.before + waited + 3; ++k)
            readAlone(k);
        ASSERT_EQ(at.size(), sent.size());
        for (std::size_t k = 0; k < at.size(); ++k) {
            EXPECT_LT(std::abs(at[k] - sent[k]), kPace / 4) << "record " << k;
            if (k > 0) {
                EXPECT_GT(at[k], at[k - 1]) << "record " << k;
            }
        }
    }
    Clock::useSystemClock();
}

TEST_F(PlatformTest, SystemClockFollowsTheZone)
{
    const QByteArray before = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    struct Case {
        const char *tz;
        int offsetMinutes; // east of UTC
    };
    // POSIX zone texts, no zone files needed: whole hours, half and quarter hours, both sides.
    const Case cases[] = {{"UTC0", 0}, {"IST-5:30", 330}, {"NST+3:30", -210}, {"NPT-5:45", 345}, {"HST+10", -600}};
    Clock::useSystemClock();
    for (const Case &c : cases) {
        qputenv("TZ", c.tz);
        Clock::ZoneChanged();
        const double utc = vb::FromDateTime(QDateTime::currentDateTimeUtc());
        const double now = Clock::Now();
        EXPECT_NEAR(now, vb::FromDateTime(QDateTime::currentDateTime()), 1.0 / 86400.0) << c.tz;
        EXPECT_NEAR((now - utc) * 1440.0, c.offsetMinutes, 0.05) << c.tz;
        EXPECT_NEAR(Clock::Now(), now, 1.0 / 86400.0) << c.tz; // read again within the minute
    }
    if (hadZone)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
    Clock::ZoneChanged();
}

TEST_F(PlatformTest, WaitsPumpEventsAndEndByTime)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    EXPECT_TRUE(Wait::Until([&] { return fired; }, 5000));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Wait::Until([] { return false; }, 50));
    EXPECT_GE(t.elapsed(), 50);
}

TEST(Twips, GoToTheNearestPixel)
{
    const struct {
        int twips, pixels;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {22, 1}, {23, 2}, {1230, 82}, {2500, 167}, {4695, 313}, {-7, 0}, {-8, -1}, {-2500, -167}};
    for (const auto &c : cases) {
        EXPECT_EQ(Twips::ToPx(c.twips), c.pixels) << c.twips;
        // Whole pixels come back exactly.
        EXPECT_EQ(Twips::ToPx(Twips::FromPx(c.pixels)), c.pixels) << c.pixels;
    }
}

TEST_F(PlatformTest, WindowsCentreOnTheFreeAreaOfTheirScreen)
{
    for (const QSize size : {QSize(401, 233), QSize(100, 50)}) {
        QWidget w;
        w.resize(size);
        WindowPlace::CentreOnScreen(&w);
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        EXPECT_LE((w.frameGeometry().center() - centre).manhattanLength(), 1) << size.width();
        EXPECT_EQ(w.size(), size);
    }
}

// Every window of the program comes into reach when it is shown or grows: a top-level window
// into its screen's free area, moved as little as needed and made smaller where it is larger (as far
// as its least size lets it); a child window of a document area into the area. One that lies whole
// is left where it is, and a maximised child and a tip are not touched.
TEST_F(PlatformTest, WindowsComeIntoReachWhenShownOrWhenTheyGrow)
{
    WindowPlace::KeepWindowsInReach();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame around a window's inside on this screen.
    QMargins frame;
    {
        QDialog probe;
        probe.setGeometry(free.left() + 100, free.top() + 100, 100, 100);
        probe.show();
        ASSERT_TRUE(Wait::Until([&] { return probe.isVisible(); }, 2000));
        QCoreApplication::processEvents();
        const QRect f = probe.frameGeometry(), g = probe.geometry();
        frame = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    }
    const QRect inside = free - frame; // where a window's inside may lie, its frame on the screen
    // Places are the windows' insides.
    const struct {
        const char *what;
        QRect at;
        QSize least;   // empty: none
        QSize grownTo; // empty: shown only
        QRect expected;
    } windows[] = {
        {"whole: left where it is", {inside.left() + 10, inside.top() + 10, 300, 200}, {}, {},
         {inside.left() + 10, inside.top() + 10, 300, 200}},
        {"past the right edge", {inside.right() - 100, inside.top() + 50, 300, 200}, {}, {},
         {inside.right() + 1 - 300, inside.top() + 50, 300, 200}},
        {"above and left of the screen", {free.left() - 50, free.top() - 30, 300, 200}, {}, {}, {inside.left(), inside.top(), 300, 200}},
        {"larger than the screen", {inside.left() + 20, inside.top() + 20, free.width() + 200, free.height() + 100}, {}, {}, inside},
        {"least size wider than the screen", {inside.left() + 20, inside.top() + 20, 300, 200}, {free.width() + 100, 100}, {},
         {inside.left(), inside.top() + 20, free.width() + 100, 200}},
        {"grown past the right edge", {inside.right() - 400, inside.top() + 50, 300, 200}, {}, {500, 200},
         {inside.right() + 1 - 500, inside.top() + 50, 500, 200}},
        {"grown taller than the screen", {inside.left() + 40, inside.top() + 40, 300, 200}, {}, {300, free.height() + 50},
         {inside.left() + 40, inside.top(), 300, inside.height()}},
    };
    for (const auto &c : windows) {
        SCOPED_TRACE(c.what);
        QDialog w;
        if (!c.least.isEmpty())
            w.setMinimumSize(c.least);
        w.setGeometry(c.at);
        w.show();
        if (!c.grownTo.isEmpty()) {
            ASSERT_TRUE(Wait::Until([&] { return free.contains(w.frameGeometry()); }, 2000));
            w.resize(c.grownTo);
        }
        EXPECT_TRUE(Wait::Until([&] { return w.geometry() == c.expected; }, 2000))
            << w.geometry().x() << "," << w.geometry().y() << " " << w.width() << "x" << w.height();
        if (c.least.isEmpty()) {
            EXPECT_TRUE(free.contains(w.frameGeometry()));
        }
    }

    // A tip places itself.
    QWidget tip(nullptr, Qt::ToolTip);
    tip.setGeometry(free.right() - 10, free.top() + 10, 100, 30);
    tip.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Wait::Until([&] { return tip.geometry().left() != free.right() - 10; }, 200));

    // Child windows of a document area.
    QMdiArea area;
    area.setGeometry(free.left() + 50, free.top() + 50, 600, 400);
    area.show();
    ASSERT_TRUE(Wait::Until([&] { return area.viewport()->width() > 0; }, 2000));
    const QRect room = area.viewport()->rect();
    const struct {
        const char *what;
        QRect at;
        QSize grownTo;
        QRect expected;
    } children[] = {
        {"whole: left where it is", {10, 10, 200, 150}, {}, {10, 10, 200, 150}},
        {"below the area", {50, room.bottom() - 40, 200, 150}, {}, {50, room.bottom() + 1 - 150, 200, 150}},
        {"taller than the area", {30, 20, 200, room.height() + 100}, {}, {30, 0, 200, room.height()}},
        {"grown past the right edge", {room.right() - 260, 10, 200, 150}, {400, 150}, {room.right() + 1 - 400, 10, 400, 150}},
    };
    for (const auto &c : children) {
        SCOPED_TRACE(c.what);
        auto *child = area.addSubWindow(new QWidget);
        child->setAttribute(Qt::WA_DeleteOnClose);
        child->setMinimumSize(50, 50);
        child->setGeometry(c.at);
        child->show();
        if (!c.grownTo.isEmpty()) {
            ASSERT_TRUE(Wait::Until([&] { return room.contains(child->geometry()); }, 2000));
            child->resize(c.grownTo);
        }
        EXPECT_TRUE(Wait::Until([&] { return child->geometry() == c.expected; }, 2000))
            << child->geometry().x() << "," << child->geometry().y() << " " << child->width() << "x" << child->height();
        child->close();
    }
    auto *maximised = area.addSubWindow(new QWidget);
    maximised->showMaximized();
    ASSERT_TRUE(Wait::Until([&] { return maximised->isMaximized(); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(maximised->geometry(), room);
}

TEST_F(PlatformTest, SerialPortsMapToDevicePaths)
{
    EXPECT_EQ(SerialPaths::DevicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialPaths::DevicePath(16), QStringLiteral("/dev/ttyS15"));
    SerialPaths::SetDevicePath(3, QStringLiteral("/tmp/pty-a"));
    EXPECT_EQ(SerialPaths::DevicePath(3), QStringLiteral("/tmp/pty-a"));
    EXPECT_EQ(SerialPaths::DevicePath(2), QStringLiteral("/dev/ttyS1"));
}

TEST_F(PlatformTest, DecimalSeparatorIsProgramState)
{
    LocalSettings::resetGlobals();
    const QString user = LocalSettings::ReadLocaleDecimal();
    EXPECT_EQ(user, QLocale::system().decimalPoint());
    EXPECT_NE(LocalSettings::SetLocaleDecimal(QStringLiteral(",")), 0);
    EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), QStringLiteral(","));
    LocalSettings::SetLocaleDecimal(user);
    EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), user);
    // The system's locale was never touched.
    EXPECT_EQ(QLocale::system().decimalPoint(), user);
}

class HelpTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldPath = qgetenv("PATH");
        helpFile = config->path() + QStringLiteral("/zederade.chm");
        QFile f(helpFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ITSF");
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        KoraTest::TearDown();
    }
    // A help viewer on PATH that writes its arguments to the returned file.
    QString installViewer()
    {
        const QString bin = config->path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        const QString out = config->path() + QStringLiteral("/args.txt");
        QFile script(bin + QStringLiteral("/xchm"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(out).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        return out;
    }
    QByteArray oldPath;
    QString helpFile;
};

TEST_F(HelpTest, MissingFileGivesAMessage)
{
    dialogs->answerMsgBox(vbOK);
    EXPECT_FALSE(Help::ShowContext(config->path() + QStringLiteral("/none.chm"), 1410));
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("none.chm")));
    EXPECT_EQ(dialogs->shown()[0].buttons, vbInformation);
}

TEST_F(HelpTest, MissingViewerGivesAMessage)
{
    qputenv("PATH", config->path().toUtf8());
    dialogs->answerMsgBox(vbOK);
    EXPECT_FALSE(Help::ShowContext(helpFile, 1410));
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("xchm")));
}

TEST_F(HelpTest, ViewerOpensTheFileAtTheContext)
{
    const QString out = installViewer();

    EXPECT_TRUE(Help::ShowContext(helpFile, 1410));
    ASSERT_TRUE(Wait::Until([&] { return QFileInfo(out).size() > 0; }, 5000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), QStringLiteral("-c 1410 ") + helpFile);
}

TEST_F(HelpTest, F1OpensTheWindowsContext)
{
    const QString out = installViewer();
    gHelpFile = helpFile;

    QWidget window;
    Help::InstallF1(&window, 1440);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_TRUE(Wait::Until([&] { return QFileInfo(out).size() > 0; }, 5000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).startsWith(QStringLiteral("-c 1440 ")));
    gHelpFile.clear();
}

// A child window that answers F1 itself, in its own key handlers.
class AnswersF1 : public QWidget {
public:
    explicit AnswersF1(QWidget *parent) : QWidget(parent) { Help::AnswersF1Itself(this); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F1)
            event->accept();
    }
};

// F1 opens the page of the window it is pressed in, once: a child window inside the main window
// opens its own page, neither the main window's as well nor none at all, and a child that answers
// F1 itself gets no page from the main window around it.
TEST_F(HelpTest, F1OpensThePageOfTheWindowItIsPressedInOnce)
{
    const QString manual = config->path() + QStringLiteral("/manual");
    QDir().mkpath(manual + QStringLiteral("/en"));
    for (const char *page : {"mainwindow.html", "summary.html"}) {
        QFile f(manual + QStringLiteral("/en/") + QLatin1String(page));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    gManualFolder = manual;
    gHelpFile = config->path() + QStringLiteral("/none.chm");
    QStringList opened;
    Help::Install({[&](const QUrl &url) {
        opened << QFileInfo(url.toLocalFile()).fileName();
        return true;
    }});
    QWidget main;
    Help::InstallF1(&main, 0);
    auto *control = new QLineEdit(&main);
    auto *summary = new QWidget(&main);
    Help::InstallF1(summary, 1420);
    auto *grid = new QLineEdit(summary);
    auto *graph = new AnswersF1(&main);
    auto *plot = new QLineEdit(graph);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    struct Case {
        QWidget *focus;
        const char *where;
        QStringList pages;
    } cases[] = {
        {control, "a control of the main window", {QStringLiteral("mainwindow.html")}},
        {grid, "the live summary inside it", {QStringLiteral("summary.html")}},
        {plot, "a window that answers F1 itself", {}},
        {&main, "the main window itself", {QStringLiteral("mainwindow.html")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        opened.clear();
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_F1);
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.pages);
    }
    EXPECT_TRUE(dialogs->shown().empty());
    Help::Reset();
    gHelpFile.clear();
    gManualFolder.clear();
}

// Where a help file and its viewer are there they still come first; else the manual's page for the
// context opens in the browser, in the language, and a number without a page of its own opens the
// contents.
TEST_F(HelpTest, TheHelpFileWinsElseTheManualOpensInTheBrowser)
{
    const QString manual = config->path() + QStringLiteral("/manual");
    for (const char *page : {"en/index.html", "en/settings.html", "ru/settings.html"}) {
        QDir().mkpath(QFileInfo(manual + QLatin1Char('/') + QLatin1String(page)).path());
        QFile f(manual + QLatin1Char('/') + QLatin1String(page));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    gManualFolder = manual;
    QList<QUrl> opened;
    bool browserWorks = true;
    Help::Install({[&](const QUrl &url) {
        opened << url;
        return browserWorks;
    }});
    struct Case {
        bool helpFile, viewer;
        const char *language;
        int context;
        const char *page; // opened in the browser; nullptr: the viewer
    } cases[] = {
        {true, true, "", 1440, nullptr},
        {true, false, "", 1440, "en/settings.html"},
        {false, false, "", 1440, "en/settings.html"},
        {false, false, "Russian", 1440, "ru/settings.html"},
        {false, false, "", 4242, "en/index.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.context) + " " + c.language + (c.helpFile ? " with the help file" : "") +
                     (c.viewer ? " and its viewer" : ""));
        opened.clear();
        QFile::remove(config->path() + QStringLiteral("/args.txt"));
        if (c.viewer)
            installViewer();
        else
            qputenv("PATH", config->path().toUtf8());
        Messages::Install({{}, [&] { return QString::fromLatin1(c.language); }});
        const QString file = c.helpFile ? helpFile : config->path() + QStringLiteral("/none.chm");
        EXPECT_TRUE(Help::ShowContext(file, c.context));
        if (c.page) {
            EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(manual + QLatin1Char('/') + QLatin1String(c.page))});
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_TRUE(Wait::Until([&] { return QFileInfo(config->path() + QStringLiteral("/args.txt")).size() > 0; }, 5000));
        }
    }
    EXPECT_TRUE(dialogs->shown().empty());
    // A browser that does not start: the message names the page, and the program the desktop
    // opens pages with when it is not there (PATH holds no xdg-open here), only then.
    browserWorks = false;
    Messages::Reset();
    const QString xdgUtils = QStringLiteral("xdg-open (package xdg-utils)");
    dialogs->answerMsgBox(vbOK);
    EXPECT_FALSE(Help::ShowContext(QString(), 1440));
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(manual + QStringLiteral("/en/settings.html")));
    EXPECT_TRUE(dialogs->messages()[0].contains(xdgUtils)) << dialogs->messages()[0].toStdString();
    QFile opener(config->path() + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dialogs->answerMsgBox(vbOK);
    EXPECT_FALSE(Help::ShowContext(QString(), 1440));
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_FALSE(dialogs->messages()[1].contains(xdgUtils));
}

// A count picks the form of its text by the language's rule: English one for 1 alone; Russian
// one for 1, 21, 101 (not 11), few for 2-4, 22-24 (not 12-14), many for the rest.
TEST_F(PlatformTest, CountedTextsTakeTheFormOfTheirNumber)
{
    const Messages::Numbered one{QStringLiteral("%1 row"), 1}, few{QStringLiteral("%1 rows"), 2}, many{QStringLiteral("%1 rows"), 3};
    const QString russian[] = {QString(), QStringLiteral("%1 строка"), QStringLiteral("%1 строки"), QStringLiteral("%1 строк")};
    struct Case {
        qint64 n;
        const char *english;
        const char *russian;
    };
    const Case cases[] = {
        {0, "0 rows", "0 строк"},       {1, "1 row", "1 строка"},       {2, "2 rows", "2 строки"},
        {4, "4 rows", "4 строки"},      {5, "5 rows", "5 строк"},       {11, "11 rows", "11 строк"},
        {12, "12 rows", "12 строк"},    {14, "14 rows", "14 строк"},    {21, "21 rows", "21 строка"},
        {22, "22 rows", "22 строки"},   {25, "25 rows", "25 строк"},    {101, "101 rows", "101 строка"},
        {111, "111 rows", "111 строк"}, {112, "112 rows", "112 строк"}, {1024, "1024 rows", "1024 строки"},
    };
    for (const char *language : {"English", "Russian"}) {
        const bool ru = QLatin1String(language) == QLatin1String("Russian");
        Messages::Install({[&](const QString &english, int number) { return ru ? russian[number] : english; },
                           [&] { return ru ? QStringLiteral("Russian") : QString(); }});
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.n));
            EXPECT_EQ(Messages::counted(c.n, one, few, many).arg(c.n), QString::fromUtf8(ru ? c.russian : c.english));
        }
    }
    // Russian chosen but these texts not translated: English words by the English rule.
    Messages::Install({[](const QString &english, int) { return english; }, [] { return QStringLiteral("Russian"); }});
    EXPECT_EQ(Messages::counted(21, one, few, many).arg(21), QStringLiteral("21 rows"));
    Messages::Reset();
}
