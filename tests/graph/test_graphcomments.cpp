// The graph window's comment box and scroll bar, driven by keys and by the bar itself, over a
// real data file.

#include "historyfixture.h"

#include "graph/graphformnew.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

namespace testing_kora {
namespace {

class GraphCommentsTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        makeFile(1);
        gDataFileName = dir.filePath(QStringLiteral("run.mdb"));
        MainWindowLink::Hooks hooks;
        hooks.saveData = [this] { return recording; };
        hooks.refreshSummaryGrid = [this] { ++refreshes; };
        MainWindowLink::Install(hooks);
        window = std::make_unique<GraphFormNew>();
        window->setFormIndex(1);
        window->Form_Load();
        window->show();
        Clock::setNow(at(10, 30, 15));
    }
    void TearDown() override
    {
        window.reset();
        HistoryTest::TearDown();
    }

    QStringList storedComments() const
    {
        QStringList out;
        for (db::Recordset rs = dbase::State().m_MainCon->query(
                 QStringLiteral("SELECT \"Comments\" FROM \"SummaryReport\" ORDER BY rowid"));
             rs.next();)
            out << rs.value(0).toString();
        return out;
    }

    std::unique_ptr<GraphFormNew> window;
    int refreshes = 0;
};

TEST_F(GraphCommentsTest, F7OpensTheBoxEnterStoresAndEscDrops)
{
    QLineEdit *box = window->Text1;
    ASSERT_FALSE(box->isVisible());
    QTest::keyClick(window.get(), Qt::Key_F7);
    ASSERT_TRUE(box->isVisible());
    QTest::keyClicks(box, QStringLiteral("Kick"));
    EXPECT_EQ(refreshes, 4); // the live summary is refreshed on every key typed
    // F7 again keeps what was typed; only Enter stores it.
    QTest::keyClick(box, Qt::Key_F7);
    EXPECT_EQ(box->text(), QStringLiteral("Kick"));
    EXPECT_TRUE(storedComments().isEmpty());

    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(storedComments().isEmpty());
    EXPECT_EQ(refreshes, 5);

    // The toolbar's button opens the box as F7 does.
    window->button(QStringLiteral("AddComment"))->trigger();
    ASSERT_TRUE(box->isVisible());
    QTest::keyClicks(box, QStringLiteral("Kick at 1200 m"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(storedComments(), QStringList{QStringLiteral("Kick at 1200 m")});

    // Enter on an empty box stores nothing.
    QTest::keyClick(window->Pic2, Qt::Key_F7);
    ASSERT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(storedComments().size(), 1);
}

// Acquiring without recording: every key typed lands in the comment box, which keeps the focus,
// and no key in the window asks for a file; the comment committed is drawn, not kept, and that is
// said once.
TEST_F(GraphCommentsTest, WithoutARecordedFileTypingLandsWholeAndCommittingSaysOnceItIsNotKept)
{
    recording = false;
    gDataFileName.clear();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit *box = window->Text1;
    QTest::keyClick(window.get(), Qt::Key_F7);
    ASSERT_TRUE(box->isVisible());
    const QString typed = QStringLiteral("Pump rate 120 spm, mud 1.35");
    QTest::keyClicks(box, typed);
    EXPECT_EQ(box->text(), typed);
    EXPECT_EQ(QApplication::focusWidget(), box);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("No data file is being recorded, so this comment is shown on the graph but not kept. "
                                                "Switch recording on to keep comments."),
                                 23302)});
    EXPECT_TRUE(storedComments().isEmpty());

    // Esc in the window (closing a menu, say) and a comment dropped with Esc ask nothing.
    dialogs->clear();
    QTest::keyClick(window->Pic2, Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_F7);
    QTest::keyClicks(box, QStringLiteral("x"));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(GraphCommentsTest, MovingTheBarShowsAHistoryPageAndTheWindowsOwnMovesAreIgnored)
{
    addRows(at(10, 0), at(10, 15), 1, [](int s) { return s % 100; });
    gFileStartTime = at(10, 0);
    Graph::GraphPage &p = window->page();
    p.VScroll1 = {true, 0, 10, 10, 1, 4};
    window->ApplyScroll(p.VScroll1);
    EXPECT_TRUE(p.LiveView);
    window->VScroll1->setValue(3);

    EXPECT_FALSE(p.LiveView);
    EXPECT_NEAR(p.HistoryFrom, at(10, 3), 1e-9);
    EXPECT_EQ(p.PlotTarget, &window->Picture2);
}

} // namespace
} // namespace testing_kora
