// The View, Window and Help menus and the About box: the bars and the logo strip, the summary
// report's way to its window, the arrangement of the child windows, the window list, the help
// file's contents page and the version the About box shows.

#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "mainwindow/about.h"
#include "mainwindow/windowcommands.h"
#include "platform/database.h"
#include "platform/colourscheme.h"
#include "platform/help.h"
#include "platform/picturebox.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "ink.h"
#include "menuclick.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>

using namespace testing_kora;
using namespace Dialogs;

namespace {

class ViewMenusTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::SentWhenRequested);
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(vbYes);
            form.reset();
        }
        ColourScheme::Apply(false);
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    void load(bool shown)
    {
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        if (shown) {
            form->resize(1280, 800);
            form->show();
            ASSERT_TRUE(WaitLaidOut(*form));
        }
    }
    QAction *entry(const char *name) const { return form->menuEntry(QString::fromLatin1(name)); }
    // A plain child window carrying a window-list number.
    QMdiSubWindow *child(int entryNumber, const QString &title)
    {
        auto *w = new QMdiSubWindow;
        w->setWidget(new QLabel(title));
        w->setWindowTitle(title);
        w->setProperty("windowEntry", entryNumber);
        w->setAttribute(Qt::WA_DeleteOnClose);
        form->mdiArea()->addSubWindow(w);
        w->resize(300, 200);
        w->show();
        return w;
    }
    // Live graph windows as Connect builds them: parameter i named and drawn in its slot.
    void graphs(const std::vector<std::pair<const char *, std::int16_t>> &curves)
    {
        GraphFormNew::InstallHooks();
        gLiveMode = true;
        gMaximumTime = QStringLiteral("3600");
        gPixelsLength = QStringLiteral("120");
        gPixelDivide = QStringLiteral("15");
        gFontSize = 10;
        gNumberOfParameters = std::int16_t(curves.size());
        for (int i = 1; i <= gNumberOfParameters; ++i) {
            gParameters[i].name = QString::fromLatin1(curves[std::size_t(i - 1)].first);
            gParameters[i].max = 100;
            gParameters[i].format = QStringLiteral("#0.0");
            gParameters[i].FormIndex = curves[std::size_t(i - 1)].second;
            gParameters[i].GraphVisible = true;
            gDisplayParameters[i] = gParameters[i];
        }
        gDisplayParameterCount = gNumberOfParameters;
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
    }
    QString oldCwd;
    std::unique_ptr<MainForm> form;
};

} // namespace

TEST_F(ViewMenusTest, BarsAndLogoToggleAndOnlyTheLogoIsRemembered)
{
    // Before the window shows (as at start-up), the toggles go by the bars' own state.
    load(false);
    struct Case {
        const char *entry;
        QWidget *(*bar)(MainForm &);
    } cases[] = {
        {"mnuViewToolBar", [](MainForm &f) -> QWidget * { return f.Toolbar1; }},
        {"mnuViewStatusBar", [](MainForm &f) -> QWidget * { return f.StatusBar1; }},
        {"mnuViewCompany", [](MainForm &f) -> QWidget * { return f.CompanyLogo; }},
    };
    ASSERT_TRUE(gCompanyLogoVisible);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        QWidget *bar = c.bar(*form);
        ASSERT_FALSE(bar->isHidden());
        ASSERT_TRUE(entry(c.entry)->isChecked());
        for (bool shown : {false, true}) {
            entry(c.entry)->trigger();
            EXPECT_EQ(bar->isHidden(), !shown);
            EXPECT_EQ(entry(c.entry)->isChecked(), shown);
        }
    }
    EXPECT_TRUE(gCompanyLogoVisible);

    // All three hidden at the end: only the logo strip stays hidden at the next start.
    for (const Case &c : cases)
        entry(c.entry)->trigger();
    EXPECT_FALSE(gCompanyLogoVisible);
    dialogs->answerMsgBox(vbYes);
    form->close();
    form.reset();
    General::resetGlobals();
    load(false);
    EXPECT_TRUE(form->CompanyLogo->isHidden());
    EXPECT_FALSE(entry("mnuViewCompany")->isChecked());
    EXPECT_FALSE(form->Toolbar1->isHidden());
    EXPECT_TRUE(entry("mnuViewToolBar")->isChecked());
    EXPECT_FALSE(form->StatusBar1->isHidden());
    EXPECT_TRUE(entry("mnuViewStatusBar")->isChecked());
}

TEST_F(ViewMenusTest, SummaryReportFindsOrMakesItsTable)
{
    load(false);
    QStringList opened;
    // The entry waits for both report windows.
    form->setCommand(WindowCommand::LiveSummaryReport, [&] { opened << QStringLiteral("live"); });
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToPlayback));
    EXPECT_FALSE(entry("mnuViewSummaryReport")->isEnabled());
    form->setCommand(WindowCommand::SummaryReportEditor, [&] { opened << QStringLiteral("editor"); });
    EXPECT_TRUE(entry("mnuViewSummaryReport")->isEnabled());

    // A data file without its summary table.
    const QString path = config->path() + QStringLiteral("/well 4.mdb");
    {
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Depth REAL)"));
    }
    gNumberOfParameters = 1;
    gDisplayParameters[1].name = QStringLiteral("Depth");

    // While acquiring the live window opens and the file is not looked at (there is none).
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    form->mnuViewSummaryReport_Click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("live")});

    // No file open: adding the table fails in the command's error box; Retry goes on to say
    // that there is no summary report.
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready));
    dialogs->answerMsgBox(vbRetry);
    dialogs->answerMsgBox(vbOK);
    form->mnuViewSummaryReport_Click();
    ASSERT_EQ(dialogs->shown().size(), 2u);
    EXPECT_EQ(dialogs->shown()[0].title, form->windowTitle() + QStringLiteral(" - mnuViewSummaryReport_Click"));
    EXPECT_EQ(dialogs->shown()[1].prompt, QStringLiteral("Unable to locate / create the summary report"));
    EXPECT_EQ(dialogs->shown()[1].buttons, vbOKOnly);
    EXPECT_EQ(opened.size(), 1);

    // The file open: the table is added, then the editor opens; the next time it is just found.
    gDataFileName = path;
    dbase::OpenDataFile(path);
    for (int i = 0; i < 2; ++i) {
        form->mnuViewSummaryReport_Click();
        EXPECT_EQ(opened.size(), 2 + i);
        EXPECT_EQ(opened.back(), QStringLiteral("editor"));
    }
    db::Connection check;
    check.open(path, db::OpenMode::ReadOnly);
    EXPECT_TRUE(check.tableExists(QStringLiteral("SummaryReport")));
    EXPECT_TRUE(check.columnNames(QStringLiteral("SummaryReport")).contains(QStringLiteral("Depth")));
    EXPECT_EQ(dialogs->messages().size(), 2);
}

TEST_F(ViewMenusTest, WindowListBringsItsWindowForward)
{
    load(true);
    graphs({{"Depth", 2}, {"Torque", 4}, {"Hookload", 6}});
    // A child of another part with a number outside the graph slots.
    QMdiSubWindow *other = child(65, QStringLiteral("External"));
    form->mnuWindowCascade_Click();

    QMdiArea *area = form->mdiArea();
    for (int slot : {2, 6, 4}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(form->mnuWindow1.contains(slot));
        form->mnuWindow1.value(slot)->trigger();
        EXPECT_EQ(area->activeSubWindow(), gGraphForms[slot].data());
        EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).last(), gGraphForms[slot].data()) << "in front of the others";
    }
    form->mnuWindow1_Click(65);
    EXPECT_EQ(area->activeSubWindow(), other);
    // A minimised window comes back as it is chosen.
    gGraphForms[2]->showMinimized();
    form->mnuWindow1.value(2)->trigger();
    EXPECT_FALSE(gGraphForms[2]->isMinimized());
    EXPECT_EQ(area->activeSubWindow(), gGraphForms[2].data());
}

TEST_F(ViewMenusTest, TilesAndIcons)
{
    load(true);
    QList<QMdiSubWindow *> children;
    for (int i = 1; i <= 3; ++i)
        children << child(i, QStringLiteral("Child %1").arg(i));
    QMdiSubWindow *icon1 = child(4, QStringLiteral("Icon 1"));
    QMdiSubWindow *icon2 = child(5, QStringLiteral("Icon 2"));
    icon1->showMinimized();
    icon2->showMinimized();
    children[1]->showMaximized();
    const QRect area = form->mdiArea()->viewport()->rect();

    // Icons: along the bottom, side by side.
    icon1->move(400, 50);
    icon2->move(90, 10);
    entry("mnuWindowArrange")->trigger();
    EXPECT_EQ(icon1->geometry().bottom(), area.bottom());
    EXPECT_EQ(icon2->geometry().bottom(), area.bottom());
    EXPECT_FALSE(icon1->geometry().intersects(icon2->geometry()));
    EXPECT_EQ(std::min(icon1->x(), icon2->x()), area.left());
    const int iconTop = std::min(icon1->geometry().top(), icon2->geometry().top());

    // Tile Horizontally: one above the other over the whole width; Tile Vertically: side by
    // side over the whole height; both above the icons, without overlapping.
    struct Case {
        const char *entry;
        bool stacked;
    } cases[] = {{"mnuWindowTileHorizontally", true}, {"mnuWindowTileVertically", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        entry(c.entry)->trigger();
        QList<QRect> placed;
        for (QMdiSubWindow *w : children) {
            EXPECT_FALSE(w->isMaximized());
            const QRect r = w->geometry();
            if (c.stacked) {
                EXPECT_EQ(r.left(), area.left());
                EXPECT_EQ(r.width(), area.width());
            } else {
                EXPECT_EQ(r.top(), area.top());
                EXPECT_EQ(r.bottom(), iconTop - 1);
            }
            EXPECT_LT(r.bottom(), iconTop);
            for (const QRect &o : placed)
                EXPECT_FALSE(r.intersects(o));
            placed << r;
        }
        // In creation order, top to bottom or left to right.
        EXPECT_LT(c.stacked ? placed[0].top() : placed[0].left(), c.stacked ? placed[1].top() : placed[1].left());
        EXPECT_LT(c.stacked ? placed[1].top() : placed[1].left(), c.stacked ? placed[2].top() : placed[2].left());
    }
    EXPECT_EQ(icon1->geometry().bottom(), area.bottom()) << "the tiles leave the icons where they are";
}

TEST_F(ViewMenusTest, CascadeKeepsEachWindowReadable)
{
    load(true);
    // Graph windows as Connect builds them, each resized by the user; a child wider than the
    // area; one maximised; and an icon, which stays where it is.
    graphs({{"Pump 1 pressure", 1}, {"Pump 2 pressure", 2}, {"Pump 3 pressure", 3}});
    QMdiArea *area = form->mdiArea();
    const QSize sizes[] = {{640, 420}, {520, 360}, {700, 300}};
    for (int slot = 1; slot <= 3; ++slot)
        gGraphForms[slot]->resize(sizes[slot - 1]);
    QMdiSubWindow *icon = child(66, QStringLiteral("Icon"));
    icon->showMinimized();
    entry("mnuWindowArrange")->trigger();
    const QRect iconPlace = icon->geometry();
    const QRect free = area->viewport()->rect().adjusted(0, 0, 0, -icon->height());
    QMdiSubWindow *wide = child(65, QStringLiteral("Wider than the area"));
    wide->resize(free.width() + 300, 250);
    gGraphForms[2]->showMaximized();
    QCoreApplication::processEvents();

    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuWindow")), entry("mnuWindowCascade"));
    QCoreApplication::processEvents();

    struct Case {
        QMdiSubWindow *window;
        QSize size;
    } cases[] = {{gGraphForms[1], sizes[0]}, {gGraphForms[2], sizes[1]}, {gGraphForms[3], sizes[2]}, {wide, {free.width(), 250}}};
    QList<QPoint> corners;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        EXPECT_FALSE(c.window->isMaximized());
        EXPECT_EQ(c.window->size(), c.size) << "its own size, or the area's when larger";
        EXPECT_TRUE(free.contains(c.window->geometry()));
        EXPECT_FALSE(corners.contains(c.window->pos())) << "each title bar shows";
        corners << c.window->pos();
    }
    EXPECT_EQ(icon->geometry(), iconPlace);
    EXPECT_TRUE(icon->isMinimized());
}

TEST_F(ViewMenusTest, CaptionNamesTheMaximisedChildOnce)
{
    load(true);
    graphs({{"Pump 1 pressure", 1}, {"Pump 2 pressure", 2}});
    const QString caption = form->windowTitle();
    ASSERT_TRUE(caption.endsWith(QStringLiteral(KORA_VERSION)));
    QMdiArea *area = form->mdiArea();

    const auto captionWith = [&](const QString &child) {
        return child.isEmpty() ? caption : caption + QStringLiteral(" - [") + child + QLatin1Char(']');
    };
    const auto settled = [&](const QString &expected) {
        return Wait::Until([&] { return form->windowTitle() == expected; }, 2000);
    };

    // The first graph maximised by a double click on its title bar; then the state changes as
    // Start and Pause change it, and the graphs are chosen in turn from the Window menu.
    QMdiSubWindow *first = gGraphForms[1];
    QTest::mouseMove(first, QPoint(first->width() / 2, 10));
    QTest::mouseDClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, 10));
    ASSERT_TRUE(Wait::Until([&] { return first->isMaximized(); }, 2000));
    EXPECT_TRUE(settled(captionWith(QStringLiteral("Pump 1 pressure")))) << form->windowTitle().toStdString();
    struct Step {
        int choose; // the Window menu's entry chosen, 0 for none
        MainWindowState::State state;
        const char *shown;
    } steps[] = {
        {0, MainWindowState::AcquiringData, "Pump 1 pressure"},
        {2, MainWindowState::AcquiringData, "Pump 2 pressure"},
        {0, MainWindowState::AcquiringPaused, "Pump 2 pressure"},
        {1, MainWindowState::AcquiringData, "Pump 1 pressure"},
        {2, MainWindowState::AcquiringPaused, "Pump 2 pressure"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.shown);
        if (s.choose)
            ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuWindow")), form->mnuWindow1.value(s.choose));
        form->ChangeCurrentStatus(MainWindowState::Text(s.state));
        EXPECT_TRUE(settled(captionWith(QString::fromLatin1(s.shown)))) << form->windowTitle().toStdString();
    }
    // Restored, the caption is ours alone again, and stays so through the next state change.
    area->activeSubWindow()->showNormal();
    EXPECT_TRUE(settled(caption)) << form->windowTitle().toStdString();
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    EXPECT_TRUE(settled(caption)) << form->windowTitle().toStdString();
}

TEST_F(ViewMenusTest, HelpContentsOpensTheContentsPage)
{
    load(false);
    // A viewer of our own on the path that notes how it was called.
    const QString bin = config->path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString out = config->path() + QStringLiteral("/viewer.txt");
    QFile script(bin + QStringLiteral("/xchm"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(out).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    gHelpFile = config->path() + QStringLiteral("/kora.chm");
    QFile help(gHelpFile);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("help");
    help.close();
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    entry("mnuHelpContents")->trigger();
    qputenv("PATH", oldPath);
    ASSERT_TRUE(Wait::Until([&] { return QFileInfo(out).size() > 0; }, 5000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), QStringLiteral("-c 1100 ") + gHelpFile);
}

namespace {

void clickLabel(QLabel *l)
{
    const QPointF at(l->width() / 2.0, l->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, l->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, l->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(l, &press);
    QCoreApplication::sendEvent(l, &release);
}

} // namespace

TEST_F(ViewMenusTest, AboutShowsTheVersionAndComesForwardWhereItStands)
{
    struct Case {
        const char *language;
        const char *caption;
        const char *version;
    } cases[] = {
        {"English", "About KORA", "KORA Version  " KORA_VERSION},
        {"Russian", "О программе KORA", "Версия KORA  " KORA_VERSION},
    };
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &db : {kMessageDatabase, kFormDatabase})
        ASSERT_TRUE(QFile::copy(built + db, config->path() + QLatin1Char('/') + db));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        if (form) {
            dialogs->allowAnyMsgBox(vbYes);
            form.reset();
        }
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"),
                                   QString::fromLatin1(c.language));
        load(true);
        child(1, QStringLiteral("Graph"))->move(0, 0);

        entry("mnuHelpAbout")->trigger();
        QPointer<QMdiSubWindow> box = form->aboutBox();
        ASSERT_TRUE(box);
        auto *about = dynamic_cast<About *>(box.data());
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(box->pos(), QPoint(0, 0));
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(about->Label1[1]->text(), QString::fromUtf8(c.version));
        EXPECT_EQ(form->mdiArea()->activeSubWindow(), box.data());

        // Open again while it stands elsewhere behind another window: the same box comes forward.
        box->move(120, 90);
        form->mnuWindow1_Click(1);
        ASSERT_NE(form->mdiArea()->activeSubWindow(), box.data());
        entry("mnuHelpAbout")->trigger();
        EXPECT_EQ(form->aboutBox(), box.data());
        EXPECT_EQ(box->pos(), QPoint(120, 90));
        EXPECT_EQ(form->mdiArea()->activeSubWindow(), box.data());
        EXPECT_EQ(about->Label1[1]->text(), QString::fromUtf8(c.version));

        // "Close" unloads it; the next one starts at the corner again.
        clickLabel(about->Command1);
        ASSERT_TRUE(Wait::Until(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return box.isNull();
            },
            5000));
        EXPECT_EQ(form->aboutBox(), nullptr);
        entry("mnuHelpAbout")->trigger();
        ASSERT_TRUE(form->aboutBox());
        EXPECT_EQ(form->aboutBox()->pos(), QPoint(0, 0));
    }
}

// The dark scheme is switched on at once from the View menu: windows, the status bar and the
// graphs' paper turn dark, black ink turns light, coloured ink keeps its hue and is read on the
// paper in either scheme; an open graph's labels (its curve's colour, black) and toolbar pictures
// turn with it, and the stored colour stays. The print preview's page stays black on white. The
// choice is kept for the next start.
TEST_F(ViewMenusTest, TheDarkSchemeTakesEffectAtOnceAndIsKeptButPagesStayWhite)
{
    load(true);
    graphs({{"Depth", 1}});
    QCoreApplication::processEvents();
    GraphFormNew *w = gGraphForms[1];
    ASSERT_TRUE(w);
    // A red line and a black one on the graph's paper.
    ImageCanvas &c = w->Pic2->canvas();
    c.Line(0, c.ScaleHeight() / 4, c.ScaleWidth(), c.ScaleHeight() / 4, 0x0000FF);
    c.Line(0, c.ScaleHeight() / 2, c.ScaleWidth(), c.ScaleHeight() / 2, 0x000000);
    QCoreApplication::processEvents();
    // Where the drawing holds paper, black ink and red ink, right of the time column.
    QPoint paper(-1, -1), black(-1, -1), red(-1, -1);
    const QImage &drawn = c.image();
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = drawn.width() / 2; x < drawn.width(); ++x) {
            const QRgb p = drawn.pixel(x, y);
            QPoint &slot = p == qRgb(255, 255, 255) ? paper : p == qRgb(0, 0, 0) ? black : p == qRgb(255, 0, 0) ? red : paper;
            if (slot.x() < 0 && (p == qRgb(255, 255, 255) || p == qRgb(0, 0, 0) || p == qRgb(255, 0, 0)))
                slot = QPoint(x, y);
        }
    ASSERT_GE(paper.x(), 0);
    ASSERT_GE(black.x(), 0);
    ASSERT_GE(red.x(), 0);
    // A red as red as it can be while it stands 4.5:1 from what it is shown on.
    const auto readableRed = [](QRgb shown, QRgb on) {
        return qRed(shown) > 150 && qGreen(shown) == qBlue(shown) && qGreen(shown) < qRed(shown) / 2 && Contrast(shown, on) >= 4.5;
    };
    // The curve's name and the toolbar's readout picture on the window.
    const auto labelReadable = [&] {
        const QPalette p = w->Label1[0]->palette();
        return Contrast(p.color(QPalette::WindowText).rgb(), p.color(QPalette::Window).rgb()) >= 4.5;
    };
    const auto pictureReadable = [&](const QString &key) {
        // The picture as the toolbar shows it, on the window.
        QImage icon(20, 20, QImage::Format_RGB32);
        icon.fill(w->palette().color(QPalette::Window));
        QPainter(&icon).drawPixmap(0, 0, w->button(key)->icon().pixmap(20, 20));
        double strongest = 1;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                strongest = std::max(strongest, Contrast(icon.pixel(x, y), icon.pixel(0, 0)));
        return strongest >= 4.5;
    };
    {
        const QImage shown = w->Pic2->grab().toImage();
        EXPECT_EQ(shown.pixel(paper), qRgb(255, 255, 255));
        EXPECT_EQ(shown.pixel(black), qRgb(0, 0, 0));
        EXPECT_TRUE(readableRed(shown.pixel(red), shown.pixel(paper))) << QColor(shown.pixel(red)).name().toStdString();
        EXPECT_TRUE(labelReadable());
        EXPECT_TRUE(pictureReadable(QStringLiteral("ReadValue")));
    }
    ASSERT_FALSE(entry("mnuViewDarkScheme")->isChecked());
    entry("mnuViewDarkScheme")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gDarkScheme);
    EXPECT_TRUE(entry("mnuViewDarkScheme")->isChecked());
    {
        const QImage shown = w->Pic2->grab().toImage();
        EXPECT_LT(qGray(shown.pixel(paper)), 60) << "dark paper";
        EXPECT_GT(qGray(shown.pixel(black)), 180) << "light ink";
        EXPECT_TRUE(readableRed(shown.pixel(red), shown.pixel(paper))) << QColor(shown.pixel(red)).name().toStdString();
        EXPECT_EQ(c.image().pixel(paper), qRgb(255, 255, 255)) << "what is drawn, and printed, is unchanged";
        EXPECT_EQ(c.image().pixel(red), qRgb(255, 0, 0));
        EXPECT_TRUE(labelReadable()) << "the name of a black curve, on the dark window";
        EXPECT_EQ(gDisplayParameters[1].color, 0) << "the curve's colour as stored";
        EXPECT_TRUE(pictureReadable(QStringLiteral("ReadValue")));
    }
    EXPECT_LT(form->StatusBar1->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_LT(form->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_LT(form->mdiArea()->background().color().lightness(), 80);
    KeepPicture(*form, QStringLiteral("English"), QStringLiteral("dark-scheme"));

    // A picture box that stands for paper stays white.
    PictureBox page(1500, 1500);
    page.setProperty("paper", true);
    page.canvas().Cls();
    page.resize(100, 100);
    EXPECT_EQ(page.grab().toImage().pixel(50, 50), qRgb(255, 255, 255));

    // Kept for the next start, where it is in force from the first window on.
    dialogs->answerMsgBox(vbYes);
    form->close();
    form.reset();
    EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("DarkScheme"), QString()),
              QStringLiteral("True"));
    General::resetGlobals();
    load(true);
    EXPECT_TRUE(gDarkScheme);
    EXPECT_TRUE(entry("mnuViewDarkScheme")->isChecked());
    EXPECT_LT(form->palette().color(QPalette::Window).lightness(), 80);
    entry("mnuViewDarkScheme")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(gDarkScheme);
    EXPECT_GT(form->palette().color(QPalette::Window).lightness(), 180);
    EXPECT_GT(form->mdiArea()->background().color().lightness(), 100);
}
