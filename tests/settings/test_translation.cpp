// Message and window translation from the two translation databases.

#include "settings/importlivedata.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settingsstore.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAbstractFileIconProvider>
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>
#include <vector>

using namespace testing_kora;

namespace {

// Checks how translated texts are looked up, how they are put on windows and how the starting
// language is chosen. The helpers write small databases into the test's folder. clstranslation
// loads the Messages table and answers by id, falling back to the English passed in; clsLanguages
// loads the Languages table, and LoadFormData then applies its rows to a window's controls by
// object name. In both cases the table must be loaded before the texts are asked for. The last
// tests cover the locale variables and the saved choice.
void makeMessages(const QString &path, const QList<QVariantList> &rows, const QString &extraColumns = QStringLiteral(", Russian TEXT"))
{
    db::Connection con;
    con.open(path, db::OpenMode::Create);
    // extraColumns brings its own leading comma and must add exactly one column, because the
    // insert below binds four values. Id has no key constraint, which lets tests store duplicate
    // and NULL ids.
    con.exec(QStringLiteral("CREATE TABLE Messages (Id INTEGER, txtMessage TEXT, translatable INTEGER") + extraColumns + u')');
    for (const QVariantList &r : rows)
        con.execute(QStringLiteral("INSERT INTO Messages VALUES (?, ?, ?, ?)"), r);
}

// Each row has five values: window name, control key, English, the translate flag and Russian.
// Nothing makes the key unique, so a test can store the same control twice.
void makeLanguages(const QString &path, const QList<QVariantList> &rows)
{
    db::Connection con;
    con.open(path, db::OpenMode::Create);
    con.exec(QStringLiteral("CREATE TABLE Languages (FormName TEXT, ControllName TEXT, English TEXT, Transelate INTEGER, Russian TEXT)"));
    for (const QVariantList &r : rows)
        con.execute(QStringLiteral("INSERT INTO Languages VALUES (?, ?, ?, ?, ?)"), r);
}

// Gives 0 if f doesn't throw a vb::VbError. The tests here only compare with 0, so they ask
// whether a load failed and not with which number.
int errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vb::VbError &e) {
        return e.number();
    }
    return 0;
}

// A small window with the kinds of controls the translation walks.
struct TestForm : QDialog {
    QPushButton *ok;
    QCheckBox *chk[3];
    QLineEdit *text;
    QToolBar *bar;
    QStatusBar *status;
    QLabel *panel1, *panel2;
    TestForm()
    {
        // This name is what the FormName column is matched against. The caption itself has the key
        // F.
        setObjectName(QStringLiteral("frmTest"));
        setWindowTitle(QStringLiteral("Design caption"));
        auto *lay = new QVBoxLayout(this);
        ok = new QPushButton(QStringLiteral("&OK"), this);
        ok->setObjectName(QStringLiteral("cmdOK"));
        ok->setToolTip(QStringLiteral("design tip"));
        lay->addWidget(ok);
        for (int i = 0; i < 3; ++i) {
            chk[i] = new QCheckBox(QStringLiteral("Parameter %1").arg(i + 1), this);
            chk[i]->setObjectName(QStringLiteral("chk"));
            // The three boxes share one object name, and this property tells them apart: index 0
            // is found under chk_0 and index 2 under chk_2.
            chk[i]->setProperty("index", i);
            lay->addWidget(chk[i]);
        }
        text = new QLineEdit(this);
        text->setObjectName(QStringLiteral("txtName"));
        lay->addWidget(text);
        bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("Toolbar1"));
        bar->addAction(QStringLiteral("New"));
        // The separator is an action too, so New is button 1, the separator 2 and Open 3. That is
        // why the row for Open has the key Toolbar1_3.
        bar->addSeparator();
        bar->addAction(QStringLiteral("Open"));
        lay->addWidget(bar);
        status = new QStatusBar(this);
        status->setObjectName(QStringLiteral("StatusBar1"));
        // The panels have no object names of their own. They are addressed through the status
        // bar's name and their position, as in StatusBar1_1.
        panel1 = new QLabel(QStringLiteral("Ready"), status);
        panel2 = new QLabel(QStringLiteral("00:00"), status);
        status->addWidget(panel1);
        status->addWidget(panel2);
        lay->addWidget(status);
    }
};

} // namespace

class TranslationTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Ends in a slash so that tests can append a file name directly. The base SetUp runs first
        // because config comes from it.
        dir = config->path() + QLatin1Char('/');
    }
    QString dir;
};

// Qt's file dialog names a folder's type in Russian too, where Qt's own translation leaves it
// out; in English it stays Qt's.
TEST_F(TranslationTest, QtFileDialogFolderTypeInTheChosenLanguage)
{
    clstranslation russian;
    // Uses the message database from the build folder, so the folder text checked below must
    // really be in it.
    russian.loadTranslationDB(qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/') + kMessageDatabase, QStringLiteral("Russian"));
    gTranslation = &russian;
    const QFileInfo folder(config->path());
    QAbstractFileIconProvider icons;
    // Stops the test if Qt's Russian texts can't be loaded, since the checks below depend on them.
    // The message names the package that supplies them.
    ASSERT_TRUE(LoadQtTranslations(QStringLiteral("Russian"))) << "qt6-translations-l10n (scripts/setup.sh)";
    EXPECT_EQ(icons.type(folder).toStdString(), "Папка");
    // Qt's own Russian still answers what it has.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Отмена");
    LoadQtTranslations(QStringLiteral("English"));
    // The same provider object now answers in English, so the type text is looked up at each call
    // and not fixed when the provider is made.
    EXPECT_EQ(icons.type(folder).toStdString(), "Folder");
    gTranslation = nullptr;
}

TEST_F(TranslationTest, MessagesFallBackToEnglish)
{
    // The rows cover a filled translation, an empty one, a NULL one, and one whose English is NULL
    // and whose flag is 0.
    makeMessages(dir + QStringLiteral("m.mdb"), {{140, QStringLiteral("Units"), 1, QStringLiteral("Единицы")},
                                                 {141, QStringLiteral("Empty"), 1, QStringLiteral("")},
                                                 {142, QStringLiteral("Null"), QVariant(), QVariant()},
                                                 {143, QVariant(), 0, QStringLiteral("Не для перевода")}});
    clstranslation t;
    t.loadTranslationDB(dir + QStringLiteral("m.mdb"), QStringLiteral("Russian"));
    // getmsg takes the English text and the id. A non-empty Russian text is returned; an empty
    // string (141) and a NULL (142) both give back the English that was passed in.
    EXPECT_EQ(t.getmsg(QStringLiteral("Units"), 140), QStringLiteral("Единицы"));
    EXPECT_EQ(t.getmsg(QStringLiteral("Empty"), 141), QStringLiteral("Empty"));
    EXPECT_EQ(t.getmsg(QStringLiteral("Null"), 142), QStringLiteral("Null"));
    // The flag and the stored English take no part in the answer.
    EXPECT_EQ(t.getmsg(QStringLiteral("Passed in"), 143), QStringLiteral("Не для перевода"));
    // An id without a row also gives back the passed text, so a message missing from the database
    // still shows in English.
    EXPECT_EQ(t.getmsg(QStringLiteral("Absent"), 999), QStringLiteral("Absent"));
}

TEST_F(TranslationTest, MessageDatabaseProblems)
{
    clstranslation t;
    // A file that isn't there or isn't a database: nothing loaded, nothing said.
    t.loadTranslationDB(dir + QStringLiteral("none.mdb"), QStringLiteral("Russian"));
    // A throw from the load would fail the test, so reaching this line with a count of 0 covers
    // both halves of the rule.
    EXPECT_EQ(t.count(), 0);
    QFile junk(dir + QStringLiteral("junk.mdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("Standard Jet DB, not really");
    // Closing flushes the bytes to disk, so the load below meets the junk text and not an empty
    // file.
    junk.close();
    t.loadTranslationDB(dir + QStringLiteral("junk.mdb"), QStringLiteral("Russian"));
    EXPECT_EQ(t.count(), 0);

    // Once open, a table that can't be read is an error for the caller.
    makeMessages(dir + QStringLiteral("dup.mdb"), {{1, QStringLiteral("a"), 1, QStringLiteral("а")}, {1, QStringLiteral("b"), 1, QStringLiteral("б")}});
    // Two rows with id 1 leave no single answer for that id, so the whole load fails instead of
    // one row being picked. Window rows differ: there the first row for a key wins.
    EXPECT_NE(errorOf([&] { t.loadTranslationDB(dir + QStringLiteral("dup.mdb"), QStringLiteral("Russian")); }), 0);
    makeMessages(dir + QStringLiteral("nullid.mdb"), {{QVariant(), QStringLiteral("a"), 1, QStringLiteral("а")}});
    EXPECT_NE(errorOf([&] { t.loadTranslationDB(dir + QStringLiteral("nullid.mdb"), QStringLiteral("Russian")); }), 0);
    makeMessages(dir + QStringLiteral("ok.mdb"), {{1, QStringLiteral("a"), 1, QStringLiteral("а")}});
    // The language is the name of a column. The table has English and Russian texts but no German
    // column, and that is an error here, not a fall back to English.
    EXPECT_NE(errorOf([&] { t.loadTranslationDB(dir + QStringLiteral("ok.mdb"), QStringLiteral("German")); }), 0);
    // A language name with more SQL behind it must fail just as an unknown column does.
    EXPECT_NE(errorOf([&] { t.loadTranslationDB(dir + QStringLiteral("ok.mdb"), QStringLiteral("Russian FROM Messages; --")); }), 0);
    db::Connection empty;
    empty.open(dir + QStringLiteral("notable.mdb"), db::OpenMode::Create);
    empty.exec(QStringLiteral("CREATE TABLE Other (x)"));
    // This is a real database without a Messages table, so it counts as opened and raises an
    // error, where the junk file above was passed over quietly.
    EXPECT_NE(errorOf([&] { t.loadTranslationDB(dir + QStringLiteral("notable.mdb"), QStringLiteral("Russian")); }), 0);
}

TEST_F(TranslationTest, PlatformTextsGoThroughTheTranslation)
{
    makeMessages(dir + QStringLiteral("m.mdb"), {{20001, QStringLiteral("The help file was not found:"), 1, QStringLiteral("Файл справки не найден:")}});
    {
        // The block limits the life of t. While it exists, its loaded texts answer Messages::text
        // without being passed in.
        clstranslation t;
        t.loadTranslationDB(dir + QStringLiteral("m.mdb"), QStringLiteral("Russian"));
        EXPECT_EQ(Messages::text(QStringLiteral("The help file was not found:"), 20001), QStringLiteral("Файл справки не найден:"));
    }
    // t is gone, so the same id gives the English text again.
    EXPECT_EQ(Messages::text(QStringLiteral("The help file was not found:"), 20001), QStringLiteral("The help file was not found:"));
}

TEST_F(TranslationTest, WindowTexts)
{
    // F is the caption, a bare name is the control's text and _T_ marks a tool tip. A number picks
    // a member: chk_0 uses the index property, counted from 0, while Toolbar1_3 and StatusBar1_1
    // use positions counted from 1. So Toolbar1_T_1 is the tool tip of actions()[0].
    makeLanguages(dir + QStringLiteral("f.mdb"),
                  {
                      {QStringLiteral("frmTest"), QStringLiteral("F"), QStringLiteral("Design caption"), 1, QStringLiteral("Окно")},
                      {QStringLiteral("frmTest"), QStringLiteral("cmdOK"), QStringLiteral("&OK"), 1, QStringLiteral("&Да")},
                      {QStringLiteral("frmTest"), QStringLiteral("cmdOK"), QStringLiteral("&OK"), 1, QStringLiteral("второй")},
                      {QStringLiteral("frmTest"), QStringLiteral("cmdOK_T_"), QStringLiteral("tip"), 0, QStringLiteral("подсказка")},
                      {QStringLiteral("frmTest"), QStringLiteral("chk_0"), QStringLiteral("Parameter 1"), 1, QStringLiteral("Параметр 1")},
                      {QStringLiteral("frmTest"), QStringLiteral("chk_2"), QStringLiteral("Parameter 3"), 1, QString()},
                      {QStringLiteral("frmTest"), QStringLiteral("chk_T_"), QStringLiteral("tick"), 1, QStringLiteral("отметьте")},
                      {QStringLiteral("frmTest"), QStringLiteral("txtName_T_"), QStringLiteral("name"), 1, QStringLiteral("имя")},
                      {QStringLiteral("frmTest"), QStringLiteral("Toolbar1_3"), QStringLiteral("Open"), 1, QStringLiteral("Открыть")},
                      {QStringLiteral("frmTest"), QStringLiteral("Toolbar1_T_1"), QStringLiteral("New file"), 1, QStringLiteral("Новый файл")},
                      {QStringLiteral("frmTest"), QStringLiteral("StatusBar1_1"), QStringLiteral("Ready"), 1, QStringLiteral("Готово")},
                      {QStringLiteral("frmTest"), QStringLiteral("StatusBar1_T_2"), QStringLiteral("time"), 1, QStringLiteral("время")},
                      {QStringLiteral("frmOther"), QStringLiteral("F"), QStringLiteral("x"), 1, QStringLiteral("чужое")},
                  });
    clsLanguages lang;
    lang.LoadLanguage(dir + QStringLiteral("f.mdb"), QStringLiteral("Russian"));
    TestForm form;
    lang.LoadFormData(&form);
    // The frmOther row has the key F as well, so this also shows that rows for another window are
    // not used.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Окно"));
    EXPECT_EQ(form.ok->text(), QStringLiteral("&Да")) << "the first row read for a key wins";
    EXPECT_EQ(form.ok->toolTip(), QStringLiteral("design tip")) << "a row not to be translated is never applied";
    EXPECT_EQ(form.chk[0]->text(), QStringLiteral("Параметр 1"));
    // There is no chk_1 row, so the design text stays. The next box does have a row, but its text
    // is empty, with the same result.
    EXPECT_EQ(form.chk[1]->text(), QStringLiteral("Parameter 2"));
    EXPECT_EQ(form.chk[2]->text(), QStringLiteral("Parameter 3")) << "an empty text leaves the design text";
    for (QCheckBox *c : form.chk)
        EXPECT_EQ(c->toolTip(), QStringLiteral("отметьте")) << "all members share one tool-tip key";
    EXPECT_EQ(form.text->toolTip(), QStringLiteral("имя"));
    // Three actions with the separator. A different number would make the indexes below point at
    // the wrong button or past the end.
    ASSERT_EQ(form.bar->actions().size(), 3);
    EXPECT_EQ(form.bar->actions()[0]->toolTip(), QStringLiteral("Новый файл"));
    EXPECT_EQ(form.bar->actions()[2]->text(), QStringLiteral("Открыть")) << "buttons count by position, separators included";
    EXPECT_EQ(form.panel1->text(), QStringLiteral("Готово"));
    EXPECT_EQ(form.panel2->toolTip(), QStringLiteral("время"));
}

// A window inside or above another (a graph window in the main window's work area, a dialog or
// tool window parented to it) is translated under its own name only: translating the outer
// window leaves its toolbar and labels alone even where their names are the outer window's.
// The outer window's own menus and a floating toolbar of its own are still its controls.
TEST_F(TranslationTest, AWindowTranslatesOnlyItsOwnControlsNotTheWindowsItHolds)
{
    // All the rows belong to frmMain. The windows it holds get controls with the same names, so a
    // row applied too widely changes a text that is checked below.
    makeLanguages(dir + QStringLiteral("f.mdb"),
                  {
                      {QStringLiteral("frmMain"), QStringLiteral("Toolbar1_T_1"), QStringLiteral("Record Data To"), 1, QStringLiteral("Записывать данные в")},
                      {QStringLiteral("frmMain"), QStringLiteral("Toolbar1_T_2"), QStringLiteral("PlayBack File"), 1, QStringLiteral("Воспроизвести файл")},
                      {QStringLiteral("frmMain"), QStringLiteral("lblState"), QStringLiteral("Ready"), 1, QStringLiteral("Готово")},
                      {QStringLiteral("frmMain"), QStringLiteral("mnuFile"), QStringLiteral("&File"), 1, QStringLiteral("&Файл")},
                      {QStringLiteral("frmMain"), QStringLiteral("Toolbar2_T_1"), QStringLiteral("Tools"), 1, QStringLiteral("Сервис")},
                  });
    clsLanguages lang;
    lang.LoadLanguage(dir + QStringLiteral("f.mdb"), QStringLiteral("Russian"));

    QMainWindow main;
    main.setObjectName(QStringLiteral("frmMain"));
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    // Gives any window the same toolbar and label names with known design texts. Only the window
    // that owns the controls then tells them apart.
    const auto addOwnControls = [](QWidget *w) {
        auto *bar = new QToolBar(w);
        bar->setObjectName(QStringLiteral("Toolbar1"));
        bar->addAction(QStringLiteral("one"))->setToolTip(QStringLiteral("Add Comment"));
        bar->addAction(QStringLiteral("two"))->setToolTip(QStringLiteral("Prepare to Print Graph"));
        auto *l = new QLabel(QStringLiteral("design"), w);
        l->setObjectName(QStringLiteral("lblState"));
        return std::make_pair(bar, l);
    };
    const auto [mainBar, mainLabel] = addOwnControls(&main);
    auto *menu = main.menuBar()->addMenu(QStringLiteral("&File"));
    menu->setObjectName(QStringLiteral("mnuFile"));
    auto *floating = new QToolBar(&main);
    floating->setObjectName(QStringLiteral("Toolbar2"));
    floating->addAction(QStringLiteral("t"));
    main.addToolBar(floating);
    // These flags make the toolbar a top-level window, like the tool window below. Being a window
    // is therefore not enough to leave a widget out of the translation.
    floating->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    struct Held {
        const char *what;
        QWidget *window;
    };
    // The opposite case: a subwindow is a child inside the work area and Qt doesn't count it as a
    // top-level window, yet its controls must be left out.
    auto *sub = new QMdiSubWindow;
    sub->setWidget(new QWidget);
    area->addSubWindow(sub);
    // The last two are plain QWidgets that are windows only by their flags, so checking for the
    // QDialog class would miss them. The three made here have main as parent and are deleted with
    // it.
    const std::vector<Held> held = {
        {"a window in the work area", sub},
        {"a dialog", new QDialog(&main)},
        {"a tool window of the widget kind", new QWidget(&main, Qt::Window)},
        {"a dialog of the widget kind", new QWidget(&main, Qt::Dialog)},
    };
    std::vector<std::pair<QToolBar *, QLabel *>> heldControls;
    for (const Held &h : held) {
        // No row names frmHeld, so a changed text in one of these windows can only have come from
        // the frmMain rows.
        h.window->setObjectName(QStringLiteral("frmHeld"));
        // Filled in the order of held, so index i means the same window in both lists when the
        // results are checked.
        heldControls.push_back(addOwnControls(h.window));
    }
    main.show();

    lang.LoadFormData(&main);

    EXPECT_EQ(mainBar->actions()[0]->toolTip(), QStringLiteral("Записывать данные в"));
    EXPECT_EQ(mainBar->actions()[1]->toolTip(), QStringLiteral("Воспроизвести файл"));
    EXPECT_EQ(mainLabel->text(), QStringLiteral("Готово"));
    EXPECT_EQ(menu->title(), QStringLiteral("&Файл")) << "a menu is a popup window, yet the window's own";
    EXPECT_EQ(floating->actions()[0]->toolTip(), QStringLiteral("Сервис")) << "a floating toolbar is still the window's own";
    // The trace adds the kind of window to a failure, since the texts are the same for all four.
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(held[i].what);
        EXPECT_EQ(heldControls[i].first->actions()[0]->toolTip(), QStringLiteral("Add Comment"));
        EXPECT_EQ(heldControls[i].first->actions()[1]->toolTip(), QStringLiteral("Prepare to Print Graph"));
        EXPECT_EQ(heldControls[i].second->text(), QStringLiteral("design"));
    }
}

TEST_F(TranslationTest, EnglishColumnTranslatesTooAndBadLanguagesLoadNothing)
{
    makeLanguages(dir + QStringLiteral("f.mdb"), {{QStringLiteral("frmTest"), QStringLiteral("cmdOK"), QStringLiteral("&Close"), 1, QStringLiteral("&Закрыть")}});
    {
        clsLanguages lang;
        lang.LoadLanguage(dir + QStringLiteral("f.mdb"), QStringLiteral("English"));
        TestForm form;
        lang.LoadFormData(&form);
        // English is read from its column like any other language, so the stored "&Close" replaces
        // the design text "&OK".
        EXPECT_EQ(form.ok->text(), QStringLiteral("&Close"));
    }
    // An unknown column, a name with SQL behind it and a stray quote. Here a bad language gives an
    // empty list without an exception, whereas clstranslation raises an error for it.
    for (const char *bad : {"German", "Russian FROM Languages; DROP TABLE Languages; --", "Russian\""}) {
        SCOPED_TRACE(bad);
        clsLanguages lang;
        lang.LoadLanguage(dir + QStringLiteral("f.mdb"), QString::fromLatin1(bad));
        EXPECT_EQ(lang.count(), 0);
    }
    db::Connection con;
    con.open(dir + QStringLiteral("f.mdb"), db::OpenMode::ReadOnly);
    // Looks at the file through a new connection, to see that the table outlived the DROP TABLE
    // text in the second name.
    EXPECT_TRUE(con.tableExists(QStringLiteral("Languages")));
    // No database: design texts, no message.
    clsLanguages none;
    // With no file the list stays empty, and LoadFormData can still be called: it leaves the
    // window as designed.
    none.LoadLanguage(dir + QStringLiteral("missing.MDB"), QStringLiteral("Russian"));
    TestForm form;
    none.LoadFormData(&form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Design caption"));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(TranslationTest, ShippedDatabasesHaveRussianForEveryText)
{
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    db::Connection m;
    m.open(built + kMessageDatabase, db::OpenMode::ReadOnly);
    EXPECT_EQ(m.scalar(QStringLiteral("SELECT count(*) FROM Messages WHERE Russian IS NULL OR Russian = ''")).toInt(), 0);
    // The check above also passes on an empty table, so this one makes sure there are messages at
    // all.
    EXPECT_GT(m.scalar(QStringLiteral("SELECT count(*) FROM Messages")).toInt(), 0);
    db::Connection f;
    f.open(built + kFormDatabase, db::OpenMode::ReadOnly);
    // Only rows flagged 1 need a Russian text, because rows with flag 0 are never applied. The
    // message query has no such condition, since getmsg ignores the flag.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT count(*) FROM Languages WHERE Transelate = 1 AND (Russian IS NULL OR Russian = '')")).toInt(), 0);

    clstranslation t;
    t.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
    EXPECT_EQ(t.getmsg(QStringLiteral("Units"), 140), QStringLiteral("Единицы"));
}

// The first start follows the desktop's language; LC_ALL outranks LC_MESSAGES, which outranks
// LANG, as for every program on the desktop.
TEST_F(TranslationTest, DesktopLanguageFromTheLocaleVariables)
{
    // An empty string means the variable gives no language. Only the language part counts, in
    // either case: "RU_RU.utf8" and "ru_UA@latin" are Russian, "rue_UA" is not. Each higher
    // variable decides alone, so "C" in LC_ALL gives English although both others say Russian.
    struct Case {
        const char *lcAll, *lcMessages, *lang, *language;
    } cases[] = {
        {"", "", "ru_RU.UTF-8", "Russian"},
        {"", "", "ru", "Russian"},
        {"", "", "ru_UA@latin", "Russian"},
        {"", "", "RU_RU.utf8", "Russian"},
        {"", "", "en_GB.UTF-8", "English"},
        {"", "", "C.UTF-8", "English"},
        {"", "", "", "English"},
        {"", "", "rue_UA", "English"}, // another language that starts with the same letters
        {"", "ru_RU.UTF-8", "en_US.UTF-8", "Russian"},
        {"", "en_US.UTF-8", "ru_RU.UTF-8", "English"},
        {"C", "ru_RU.UTF-8", "ru_RU.UTF-8", "English"},
        {"ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "Russian"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopLanguage(QString::fromLatin1(c.lcAll), QString::fromLatin1(c.lcMessages), QString::fromLatin1(c.lang)),
                  QString::fromLatin1(c.language))
            << c.lcAll << " / " << c.lcMessages << " / " << c.lang;
}

// With nothing saved the desktop's language is taken and not saved; a saved choice wins over it.
TEST_F(TranslationTest, SavedLanguageWinsOverTheDesktops)
{
    // had is kept next to old because qgetenv returns an empty array both for an unset variable
    // and for an empty one.
    struct Env {
        const char *name;
        QByteArray old;
        bool had;
    } vars[] = {{"LC_ALL", {}, false}, {"LC_MESSAGES", {}, false}, {"LANG", {}, false}};
    // All three are saved and removed before LANG is set, since an LC_ALL or LC_MESSAGES from the
    // machine running the test would outrank it.
    for (Env &v : vars) {
        v.had = qEnvironmentVariableIsSet(v.name);
        v.old = qgetenv(v.name);
        qunsetenv(v.name);
    }
    qputenv("LANG", "ru_RU.UTF-8");
    EXPECT_EQ(StartLanguage(), QStringLiteral("Russian"));
    // Asking for the language must not store it, or a later change of the desktop's language would
    // go unnoticed.
    EXPECT_FALSE(SettingsStore::KeyExists(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language")));
    // The saved choice is set against LANG in both directions, English under a Russian desktop and
    // then Russian under an English one, so neither answer can come from LANG.
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"), QStringLiteral("English"));
    EXPECT_EQ(StartLanguage(), QStringLiteral("English"));
    qputenv("LANG", "en_US.UTF-8");
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"), QStringLiteral("Russian"));
    EXPECT_EQ(StartLanguage(), QStringLiteral("Russian"));
    // The environment belongs to the whole process, so later tests would otherwise see these
    // values. Variables that were unset before are removed again, not left empty.
    for (const Env &v : vars)
        v.had ? qputenv(v.name, v.old) : qunsetenv(v.name);
}
