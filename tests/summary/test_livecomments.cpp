// A comment typed into a graph window while recording, with the live summary window closed and
// open, in a real main window: the whole comment reaches the box, the box keeps the focus, and
// the summary window follows the comments only while it is open. In English and Russian, with
// the windows grabbed into build/windows/<language>/ to look at.

#include "datafile/dbase.h"
#include "graph/graphformnew.h"
#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/hooks.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "summary/frmrtsumrep.h"
#include "summary/summarywindows.h"
#include "testsupport.h"
#include "menuclick.h"
#include "windowwalk.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <algorithm>

using namespace testing_kora;

namespace {

const QString kComment = QStringLiteral("Pump started");

class LiveCommentsTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        GraphFormNew::InstallHooks();
        SummaryWindows::Install(*form);
        form->resize(1280, 800);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(WaitLaidOut(*form));
        record();
    }
    void beforeLoad() override { Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30)); }
    void TearDown() override
    {
        if (frmRTSumRep *w = frmRTSumRep::instance())
            w->close();
        closeForm();
        dbase::resetGlobals(); // the data file closed before its folder goes
        LanguageWindowTest::TearDown();
    }

    // Two parameters in graph 1, recorded into a new data file, acquisition running.
    void record()
    {
        gNumberOfParameters = gDisplayParameterCount = 2;
        for (int i = 1; i <= 2; ++i) {
            ParameterDefinition p;
            p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
            p.units = getmsg(QStringLiteral("Units"), 140);
            p.max = 100;
            p.color = i == 1 ? 0xFF : 0x8000;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = 1;
            p.GraphVisible = true;
            p.InSummary = true;
            gParameters[i] = gDisplayParameters[i] = p;
        }
        gLiveMode = true;
        gSampleDays = gSamplingRate = 1.0 / 86400;
        gSampleSeconds = 1;
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        ASSERT_FALSE(gGraphForms[1].isNull());
        // The summary columns are chosen above, not in the dialog.
        dbase::Hooks hooks = HookPoint::Installed<dbase::Hooks>();
        hooks.ShowIncParamInSum = nullptr;
        dbase::Install(std::move(hooks));
        gDataFileName = QDir(config->path()).filePath(QStringLiteral("run.mdb"));
        dbase::CreateDataFile(gDataFileName);
        ASSERT_TRUE(dbase::State().m_MainCon);
        form->SaveData = true;
        gReadingTime = Clock::Now();
        // Ready with the file named first, as after choosing it: View › Summary Report is open.
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready));
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    }

    GraphFormNew *graph() const { return gGraphForms[1]; }
    QLineEdit *box() const { return graph()->Text1; }

    // Clicks the graph's plot, presses F7 and types the text a key at a time into whatever has
    // the focus, letting the windows run after each key, as a user's typing arrives.
    void typeComment(const QString &text)
    {
        QTest::mouseClick(graph()->Pic2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
        ASSERT_TRUE(Wait::Until([&] { return box()->isVisible() && QApplication::focusWidget() == box(); }, 2000));
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "no widget has the focus before '" << QString(c).toStdString() << "'";
            QTest::keyClicks(focus, QString(c));
            QCoreApplication::processEvents();
        }
    }

    QStringList storedComments() const
    {
        QStringList out;
        // The comment column is the last; its name is in the current language.
        for (db::Recordset rs = dbase::State().m_MainCon->query(QStringLiteral("SELECT * FROM \"SummaryReport\" ORDER BY rowid"));
             rs.next();)
            out << rs.value(rs.fieldCount() - 1).toString();
        return out;
    }

    bool summaryShown() const
    {
        const auto children = form->mdiArea()->subWindowList();
        return std::any_of(children.begin(), children.end(), [](QMdiSubWindow *w) { return qobject_cast<frmRTSumRep *>(w) && w->isVisible(); });
    }

    void look(QWidget &w, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        QCoreApplication::processEvents();
        // What was typed, the data file's own column names, the English month of the dates, and
        // the names and formats every language keeps.
        QStringList kept = ProtocolName::Offered();
        kept << kComment << QStringLiteral("Date") << QStringLiteral("Time") << QStringLiteral("Mar") << QStringLiteral("KORA")
             << QStringLiteral("TERVO") << QStringLiteral("BRIXA") << QStringLiteral("CSV") << QStringLiteral("MDB")
             << QStringLiteral("XML") << QStringLiteral("LAS") << QStringLiteral("OPC") << QStringLiteral("HTML") << QStringLiteral("WITS");
        for (int i = 1; i <= 2; ++i)
            kept << dbase::ColumnName(i, gDisplayParameters[i].name);
        windowwalk::ExpectReadable(&w, language(), name, kept);
    }

};

} // namespace

TEST_P(LiveCommentsTest, TheWholeCommentReachesTheBoxWhileTheSummaryWindowIsClosed)
{
    ASSERT_EQ(frmRTSumRep::instance(), nullptr);
    typeComment(kComment);
    EXPECT_EQ(box()->text(), kComment);
    EXPECT_EQ(QApplication::focusWidget(), box());
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), graph());
    EXPECT_EQ(frmRTSumRep::instance(), nullptr);
    EXPECT_FALSE(summaryShown());
    look(*form, QStringLiteral("MainForm-typing-comment"));

    // Enter stores it; the summary window stays closed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(storedComments(), QStringList{kComment});
    EXPECT_EQ(frmRTSumRep::instance(), nullptr);
    EXPECT_FALSE(summaryShown());
}

TEST_P(LiveCommentsTest, AnOpenSummaryWindowFollowsTheCommentsAndTheBoxKeepsTheFocus)
{
    // The View menu's command still opens the window while acquiring.
    form->mnuViewSummaryReport_Click();
    ASSERT_TRUE(Wait::Until([&] { return frmRTSumRep::instance() && summaryShown(); }, 2000));
    frmRTSumRep *summary = frmRTSumRep::instance();
    EXPECT_EQ(summary->rows()->count(), 0);

    typeComment(kComment);
    EXPECT_EQ(box()->text(), kComment);
    EXPECT_EQ(QApplication::focusWidget(), box());
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), graph());

    // Enter stores the comment, and the key's refresh shows it as the newest row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(storedComments(), QStringList{kComment});
    ASSERT_EQ(frmRTSumRep::instance(), summary);
    ASSERT_EQ(summary->rows()->count(), 1);
    EXPECT_EQ(summary->rows()->value(summary->rows()->fieldCount() - 1).toString(), kComment);

    // A row stored meanwhile shows at the next key of the next comment, which stays in its box.
    Clock::setNow(Clock::Now() + 5.0 / 86400);
    General::WriteSummaryReportGuarded(QStringLiteral("Trip out"));
    typeComment(QStringLiteral("x"));
    EXPECT_EQ(box()->text(), QStringLiteral("x"));
    EXPECT_EQ(QApplication::focusWidget(), box());
    EXPECT_EQ(summary->rows()->count(), 2);
    EXPECT_EQ(summary->DataGrid1->currentIndex().row(), 1);
    EXPECT_TRUE(summaryShown());
    look(*form, QStringLiteral("MainForm-comment-with-summary"));
}

TEST_P(LiveCommentsTest, TheSummaryWindowOpensFramedBesideAMaximisedGraphAndIsInTheWindowMenu)
{
    // The graph maximised by a double click on its title bar.
    const QPoint titleBar(graph()->width() / 2, 10);
    QTest::mouseMove(graph(), titleBar);
    QTest::mouseDClick(graph(), Qt::LeftButton, {}, titleBar);
    ASSERT_TRUE(Wait::Until([&] { return graph()->isMaximized(); }, 2000));

    QMdiArea *area = form->mdiArea();
    QMenu *windowMenu = form->menu(QStringLiteral("mnuWindow"));
    const auto openSummary = [&] {
        ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuView")), form->menuEntry(QStringLiteral("mnuViewSummaryReport")));
        return Wait::Until([&] { return frmRTSumRep::instance() && summaryShown(); }, 2000);
    };
    ASSERT_TRUE(openSummary());
    frmRTSumRep *summary = frmRTSumRep::instance();
    QCoreApplication::processEvents();
    const QString caption = language() == QLatin1String("Russian") ? QStringLiteral("Сводный отчёт") : QStringLiteral("Summary Report");
    EXPECT_EQ(summary->windowTitle(), caption);
    EXPECT_FALSE(summary->isMaximized());
    EXPECT_GT(summary->widget()->y(), 0) << "its title bar above the grid";
    const QSize screen = form->screen()->availableGeometry().size();
    EXPECT_EQ(summary->size(), QSize(screen.width() * 2 / 3, screen.height() / 5).boundedTo(area->viewport()->size()));
    EXPECT_TRUE(area->viewport()->rect().contains(summary->geometry()));
    EXPECT_EQ(area->activeSubWindow(), summary);
    look(*form, QStringLiteral("MainForm-summary-opened"));

    // Listed in the Window menu by its caption; each entry brings its window forward.
    ASSERT_TRUE(form->mnuWindow1.contains(frmRTSumRep::kWindowEntry));
    EXPECT_EQ(form->mnuWindow1.value(frmRTSumRep::kWindowEntry)->text(), caption);
    ClickMenuEntry(form->menuBar(), windowMenu, form->mnuWindow1.value(1));
    EXPECT_EQ(area->activeSubWindow(), graph());
    ClickMenuEntry(form->menuBar(), windowMenu, form->mnuWindow1.value(frmRTSumRep::kWindowEntry));
    EXPECT_EQ(area->activeSubWindow(), summary);
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).last(), summary);

    // Closed, it leaves the menu; opened again, it is listed once more.
    QPointer<frmRTSumRep> closing = summary;
    summary->close();
    ASSERT_TRUE(Wait::Until(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        },
        2000));
    EXPECT_FALSE(form->mnuWindow1.contains(frmRTSumRep::kWindowEntry));
    ASSERT_TRUE(openSummary());
    EXPECT_TRUE(form->mnuWindow1.contains(frmRTSumRep::kWindowEntry));
    const QList<QAction *> entries = windowMenu->actions();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](QAction *a) { return a->text() == caption; }), 1);
}

// A comment typed a second after the newest reading: its summary row holds that reading's values
// and that reading's time, as the readings table has them, and the open summary window shows it.
TEST_P(LiveCommentsTest, ASummaryRowIsStampedWithTheReadingWhoseValuesItKeeps)
{
    dbase::OpenLogTable();
    // Two readings recorded a second apart, as the acquisition records them.
    for (const float v : {11.25f, 12.5f}) {
        gValues(1) = v;
        gValues(2) = v * 2;
        gReadingTime = Clock::Now();
        dbase::AppendLogRow();
        Clock::advanceMs(1000);
    }
    // The clock has moved on to 10:20:32; the next reading is not in yet.
    form->mnuViewSummaryReport_Click();
    ASSERT_TRUE(Wait::Until([&] { return frmRTSumRep::instance() && summaryShown(); }, 2000));
    typeComment(kComment);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(storedComments(), QStringList{kComment});

    const auto rowOf = [](const QString &sql) {
        QStringList out;
        db::Recordset rs = dbase::State().m_MainCon->query(sql);
        if (rs.next())
            for (int c = 0; c < rs.fieldCount(); ++c)
                out << rs.value(c).toString();
        return out;
    };
    const QString p1 = dbase::ColumnName(1, gDisplayParameters[1].name), p2 = dbase::ColumnName(2, gDisplayParameters[2].name);
    const QString columns = QStringLiteral("\"Date\", \"Time\", \"%1\", \"%2\"").arg(p1, p2);
    const QStringList summary = rowOf(QStringLiteral("SELECT %1 FROM \"SummaryReport\"").arg(columns));
    EXPECT_EQ(summary, (QStringList{"2024-03-05", "10:20:31", "12.5", "25"}));
    EXPECT_EQ(summary, rowOf(QStringLiteral("SELECT %1 FROM \"logData\" WHERE \"Time\" = '10:20:31'").arg(columns)));

    // The summary window shows the row with the reading's time.
    frmRTSumRep *shown = frmRTSumRep::instance();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->rows()->count(), 1);
    EXPECT_EQ(shown->rows()->value(1).toString(), QStringLiteral("10:20:31"));
    form->mdiArea()->setActiveSubWindow(shown);
    look(*shown, QStringLiteral("frmRTSumRep-row-of-the-reading"));
}

INSTANTIATE_TEST_SUITE_P(Languages, LiveCommentsTest, ::testing::Values("English", "Russian"));
