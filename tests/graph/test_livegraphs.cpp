// Live graph windows in a real main window, in English and Russian: what their toolbars say
// after the main window changed its state. The windows are grabbed into
// build/windows/<language>/ to look at.

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/hooks.h"
#include "platform/imagecanvas.h"
#include "platform/twips.h"
#include "platform/vbtimer.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/graphgrouping.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QMdiArea>
#include <QPainter>
#include <QPalette>
#include <QLabel>
#include <QToolBar>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

using namespace testing_kora;

namespace {

class LiveGraphsTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        GraphFormNew::InstallHooks();
        form->resize(1280, 800);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(WaitLaidOut(*form));
    }
    void beforeLoad() override { Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30)); }
    void TearDown() override
    {
        closeForm();
        dbase::resetGlobals();
        LanguageWindowTest::TearDown();
    }

    // Parameters 1..n in the given graph slots, their windows built, acquisition running.
    void acquire(const std::vector<std::int16_t> &graphs, std::int32_t color = 0)
    {
        gNumberOfParameters = gDisplayParameterCount = std::int16_t(graphs.size());
        for (int i = 1; i <= int(graphs.size()); ++i) {
            ParameterDefinition p;
            p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
            p.units = getmsg(QStringLiteral("Units"), 140);
            p.max = 100;
            p.color = color;
            p.Gain = 1;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = graphs[std::size_t(i - 1)];
            p.GraphVisible = true;
            gParameters[i] = gDisplayParameters[i] = p;
        }
        gLiveMode = true;
        gSampleDays = gSamplingRate = 1.0 / 86400;
        gSampleSeconds = 1;
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    }

    // Depth (graph 1) and Speed (graph 2), a row every 3 s from 10:00:00 on 2 Nov 2023, opened for
    // playback and started; the ticks are then driven by hand.
    void playBack(int rows)
    {
        const QString path = QDir(config->path()).filePath(QStringLiteral("played.mdb"));
        {
            db::Connection con;
            con.open(path, db::OpenMode::Create);
            con.exec(QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, "
                                    "\"Depth\" REAL, \"Speed\" REAL)"));
            con.exec(QStringLiteral("CREATE INDEX logDataTime ON logData (\"Date\", \"Time\")"));
            con.exec(QStringLiteral("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                                    "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)"));
            con.exec(QStringLiteral("CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT)"));
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES ('Depth', 'm', 0, 100, '#0.00', 1, 255)"), {});
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES ('Speed', 'm/h', 0, 100, '#0.00', 2, 16711680)"), {});
            db::Transaction tr(con);
            for (int k = 0; k < rows; ++k) {
                const double t = playedStart() + 3.0 * k / 86400.0;
                con.execute(QStringLiteral("INSERT INTO logData VALUES (NULL, ?, ?, ?, ?)"),
                            {vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::TimeText(t), 10.0 + k % 50, 60.0 - k % 40});
            }
            tr.commit();
        }
        dialogs->answerOpen(path);
        dialogs->answerModal([](QDialog &d) {
            dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
        form->Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::ReadyToPlayback));
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::PlayingBack));
        form->Timer3->setEnabled(false);
        dialogs->clear();
    }
    static double playedStart() { return vb::DateSerial(2023, 11, 2) + vb::TimeSerial(10, 0, 0); }

    // Readings of graph 1's curves every second from 10:00:00, drawn as the reading processor
    // draws them: a section ends first, then each curve's segment; value k of curve c rises
    // across the plot and comes back.
    void readLive(int seconds)
    {
        const double t0 = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0);
        const double section = gSamplingRate * vb::Val(gPixelsLength);
        const auto value = [](int k, int c) { return double((k * 3 + c * 20) % 90 + 5); };
        for (int k = 0; k < seconds; ++k) {
            const double t = t0 + k / 86400.0;
            Clock::setNow(t);
            gReadingTime = t;
            if (k == 0) {
                gGraphStartTime = gNextScrollTime = gLastRecordTime = t0;
                GraphWindows::SetFormUpdatedTime(1, t0);
            }
            const bool sectionEnds = t >= gNextScrollTime;
            if (sectionEnds)
                GraphWindows::Picture2_Update(1, gNextScrollTime, gNextScrollTime + section);
            for (int c = 1; c <= gNumberOfCurves[1]; ++c)
                gValues[gGraphParams(c, 1)] = float(value(k, c));
            if (form->SaveData)
                dbase::AppendLogRow();
            for (int c = 1; c <= gNumberOfCurves[1]; ++c) {
                const ParameterDefinition &d = gDisplayParameters[gGraphParams(c, 1)];
                GraphWindows::PlotValue(1, gLastRecordTime, t, value(std::max(k - 1, 0), c), value(k, c), d.min, d.max, d.color,
                                        d.Wrapping);
            }
            gGraphStartTime = GraphWindows::FormUpdatedTime(1);
            if (sectionEnds)
                gNextScrollTime += section;
            gLastRecordTime = t;
        }
    }

    bool russian() const { return language() == QLatin1String("Russian"); }

    // The window's picture with the tool tip of `action` shown where the pointer rests on its
    // button (a tool tip is a window of its own, which a grab of the main window leaves out).
    bool keepWithTip(QWidget &window, QToolBar *bar, QAction *action, const QString &name)
    {
        QWidget *button = bar->widgetForAction(action);
        if (!button)
            return false;
        QToolTip::showText(button->mapToGlobal(button->rect().center()), action->toolTip(), button);
        QWidget *tip = nullptr;
        Wait::Until(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->inherits("QTipLabel") && w->isVisible())
                        tip = w;
                return tip != nullptr;
            },
            2000);
        if (!tip)
            return false;
        QImage picture = window.grab().toImage();
        {
            QPainter p(&picture);
            p.drawPixmap(tip->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), tip->grab());
        }
        QToolTip::hideText();
        const QString folder = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language();
        return QDir().mkpath(folder) && picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

} // namespace

// The main window translates itself again at each change of its state; the graph windows in its
// work area have a toolbar of the same name, whose buttons keep their own tool tips.
TEST_P(LiveGraphsTest, TheGraphToolbarsKeepTheirOwnTipsWhenTheMainWindowChangesState)
{
    acquire({1, 2});
    const struct {
        const char *key, *english, *russian;
    } buttons[] = {
        {"AddComment", "Add Comment", "Добавить комментарий"},
        {"Print", "Prepare to Print Graph", "Подготовить график к печати"},
        {"Copy", "Copy", "Копировать"},
        {"Remove", "Remove Parameter from this Graph", "Убрать параметр с этого графика"},
        {"Paste", "Paste", "Вставить"},
        {"ReadValue", "Read curve value", "Прочитать значение кривой"},
    };
    // Paused and acquiring again: the main window is translated each time.
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringPaused));
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        GraphFormNew *w = gGraphForms[slot];
        ASSERT_NE(w, nullptr);
        for (const auto &b : buttons) {
            QAction *a = w->button(QString::fromLatin1(b.key));
            ASSERT_NE(a, nullptr) << b.key;
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(russian() ? b.russian : b.english)) << b.key;
        }
    }
    // The main window's own toolbar is still translated.
    EXPECT_EQ(form->Toolbar1->actions().at(0)->toolTip(),
              russian() ? QStringLiteral("Записывать данные в") : QStringLiteral("Record Data To"));

    GraphFormNew *first = gGraphForms[1];
    form->mdiArea()->setActiveSubWindow(first);
    EXPECT_TRUE(keepWithTip(*form, first->Toolbar1, first->button(QStringLiteral("AddComment")), QStringLiteral("GraphFormNew-toolbar-tip")));
    EXPECT_TRUE(keepWithTip(*form, first->Toolbar1, first->button(QStringLiteral("ReadValue")), QStringLiteral("GraphFormNew-toolbar-tip-read")));
}

// Pixels of an image in a colour, as (x, y).
std::vector<QPoint> inked(const QImage &img, const QColor &color)
{
    std::vector<QPoint> v;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == color)
                v.push_back({x, y});
    return v;
}

// Recorded, the page is drawn again from the data file: the same rows carry the trace after the
// window is maximised and restored, also once the page has scrolled by half.
TEST_P(LiveGraphsTest, MaximisingARecordedGraphDrawsItsPageAgainFromTheFile)
{
    acquire({1}, 0x0000FF);
    dbase::Hooks hooks = HookPoint::Installed<dbase::Hooks>();
    hooks.ShowIncParamInSum = nullptr;
    dbase::Install(std::move(hooks));
    gDataFileName = QDir(config->path()).filePath(QStringLiteral("run.mdb"));
    dbase::CreateDataFile(gDataFileName);
    ASSERT_TRUE(dbase::State().m_MainCon);
    dbase::OpenLogTable();
    form->SaveData = true;
    form->ply = true;
    GraphFormNew *w = gGraphForms[1];
    form->mdiArea()->setActiveSubWindow(w);
    readLive(300);
    QCoreApplication::processEvents();
    ASSERT_NE(w->page().FormUpdatedTime, vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0)) << "the page has not scrolled";
    const ImageCanvas &plot = w->Pic2->canvas();
    const auto traceRows = [&] {
        std::set<int> rows;
        for (const QPoint &p : inked(plot.image(), QColor(255, 0, 0)))
            rows.insert(p.y());
        return rows;
    };
    const std::set<int> rowsBefore = traceRows();
    ASSERT_GT(rowsBefore.size(), 50u);
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "restored");
        const int widthBefore = plot.image().width();
        if (maximised)
            w->showMaximized();
        else
            w->showNormal();
        ASSERT_TRUE(Wait::Until([&] { return plot.image().width() != widthBefore; }, 3000));
        QCoreApplication::processEvents();
        const std::set<int> rowsAfter = traceRows();
        std::vector<int> lost, added;
        std::set_difference(rowsBefore.begin(), rowsBefore.end(), rowsAfter.begin(), rowsAfter.end(), std::back_inserter(lost));
        std::set_difference(rowsAfter.begin(), rowsAfter.end(), rowsBefore.begin(), rowsBefore.end(), std::back_inserter(added));
        EXPECT_LE(lost.size(), 2u) << "rows lost, the first " << (lost.empty() ? -1 : lost.front());
        EXPECT_LE(added.size(), 2u) << "rows added, the first " << (added.empty() ? -1 : added.front());
    }
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("GraphFormNew-recorded-restored")));
}

// Maximising and restoring a live graph that is not recorded (no file to draw again from) keeps
// its trace, each point at its value across the new width, its grid and its time column.
TEST_P(LiveGraphsTest, MaximisingAndRestoringAGraphKeepsWhatItDrew)
{
    acquire({1}, 0x0000FF);
    form->ply = true;
    GraphFormNew *w = gGraphForms[1];
    form->mdiArea()->setActiveSubWindow(w);
    readLive(300);
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->SaveData == false);
    const ImageCanvas &plot = w->Pic2->canvas();
    const auto trace = [&] { return inked(plot.image(), QColor(255, 0, 0)); };
    const auto timeColumn = [&] {
        const QImage img = w->Picture3->canvas().image();
        std::size_t n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    const std::size_t drawn = trace().size(), labels = timeColumn();
    ASSERT_GT(drawn, 100u);
    ASSERT_GT(labels, 20u);
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("GraphFormNew-live-before-maximise")));
    // Where value v of the plot lies across its width.
    const auto xOf = [&](double v) { return Twips::ToPx(int(w->page().PlotLeft + v * (plot.Width() - w->page().PlotLeft) / 100)); };
    const auto traceRows = [&] {
        std::set<int> rows;
        for (const QPoint &p : trace())
            rows.insert(p.y());
        return rows;
    };
    const std::set<int> rowsBefore = traceRows();
    const int widthBefore = plot.image().width();

    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "restored");
        if (maximised)
            w->showMaximized();
        else
            w->showNormal();
        ASSERT_TRUE(Wait::Until([&] { return (plot.image().width() != widthBefore) == maximised; }, 3000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(KeepPicture(*form, language(), maximised ? QStringLiteral("GraphFormNew-live-maximised")
                                                             : QStringLiteral("GraphFormNew-live-restored")));
        // The same rows of the page carry the trace, and none is lost.
        EXPECT_EQ(traceRows(), rowsBefore);
        EXPECT_GE(trace().size(), drawn * 8 / 10);
        EXPECT_EQ(timeColumn(), labels);
        // A point of the newest reading stands at its value across the new width.
        const int newest = Twips::ToPx(int(vb::CDbl(gPixelDivide) * (gReadingTime - w->page().FormUpdatedTime) / gSampleDays));
        const double v = double((299 * 3 + 20) % 90 + 5);
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                near = near || plot.image().pixelColor(xOf(v) + dx, newest + dy) == QColor(255, 0, 0);
        EXPECT_TRUE(near) << "no trace at " << xOf(v) << ", " << newest;
    }
}

// Two curves of one graph whose colours were never chosen are told apart: the first black, the
// second blue, in the trace and in their labels.
TEST_P(LiveGraphsTest, TwoCurvesOfOneGraphAreDrawnInTwoColours)
{
    acquire({1, 1});
    form->ply = true;
    GraphFormNew *w = gGraphForms[1];
    ASSERT_EQ(w->labelSets(), 2);
    const std::int32_t first = gDisplayParameters[1].color, second = gDisplayParameters[2].color;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0xFF0000);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(w->Label1[std::size_t(c)]->palette().color(QPalette::WindowText), ImageCanvas::ToColor(c == 0 ? first : second));
    readLive(120);
    QCoreApplication::processEvents();
    EXPECT_GT(inked(w->Pic2->canvas().image(), QColor(0, 0, 255)).size(), 100u) << "the second curve in blue";
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("GraphFormNew-two-curves")));
}

// Rows of a plot that hold black text at its right side (comments are right-aligned); the black
// grid lines, which cross it, left out.
std::vector<int> textRows(GraphFormNew *w)
{
    const QImage img = w->Pic2->canvas().image();
    const int from = img.width() * 6 / 10;
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        int black = 0;
        for (int x = from; x < img.width(); ++x)
            black += std::max({qRed(img.pixel(x, y)), qGreen(img.pixel(x, y)), qBlue(img.pixel(x, y))}) < 100;
        if (black > 0 && black < (img.width() - from) / 2)
            rows.push_back(y);
    }
    return rows;
}

// A comment typed in graph 1 during playback belongs to the played row: it is drawn there in graph
// 1 at once, not at the clock's time, which may lie on a later page of the file (here 10:08), where
// the graphs would draw it as they play on. The played file is not changed: the comment is not kept
// in it, and the operator is told so.
TEST_P(LiveGraphsTest, ACommentTypedDuringPlaybackStaysWithThePlayedRow)
{
    playBack(400);
    for (int k = 0; k < 30; ++k)
        form->Timer3_Timer();
    Clock::setNow(playedStart() + 8.0 / 1440);
    GraphFormNew *one = gGraphForms[1], *two = gGraphForms[2];
    ASSERT_TRUE(one && two);
    form->mdiArea()->tileSubWindows();
    QCoreApplication::processEvents();
    const double played = gLastRecordTime;
    ASSERT_TRUE(textRows(one).empty());
    ASSERT_TRUE(textRows(two).empty());

    // Graph 1's Add Comment button, the text typed, Enter.
    QApplication::setActiveWindow(form.get());
    QTest::mouseClick(one->Pic2, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(one->Toolbar1->widgetForAction(one->button(QStringLiteral("AddComment"))), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), one->Text1);
    const std::string before = FileSha256(gDataFileName);
    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::keyClicks(one->Text1, QStringLiteral("Pump off"));
    QTest::keyClick(one->Text1, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("A played file is not changed, so this comment is shown on the graph but not kept in it."), 29102)});
    EXPECT_EQ(FileSha256(gDataFileName), before);

    // Drawn at once in graph 1 only, hanging from the played row.
    const auto yOf = [&](GraphFormNew *w, double t) {
        return Twips::ToPx(int(vb::CDbl(gPixelDivide) * (t - w->page().FormUpdatedTime) / gSampleDays));
    };
    const auto near = [](const std::vector<int> &rows, int y, int below) {
        return !rows.empty() && rows.front() >= y - 10 && rows.back() <= y + below;
    };
    EXPECT_TRUE(near(textRows(one), yOf(one, played), 20));
    EXPECT_TRUE(textRows(two).empty());

    // Played on past the clock's time: no graph draws it there.
    for (int k = 0; k < 200; ++k)
        form->Timer3_Timer();
    ASSERT_GT(gLastRecordTime, playedStart() + 9.0 / 1440);
    ASSERT_EQ(one->page().FormUpdatedTime, two->page().FormUpdatedTime);
    EXPECT_TRUE(near(textRows(one), yOf(one, played), 20));
    EXPECT_TRUE(textRows(two).empty()) << "drawn in graph 2 at " << textRows(two).front();
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("GraphFormNew-playback-comment")));
    EXPECT_EQ(FileSha256(gDataFileName), before);
}

INSTANTIATE_TEST_SUITE_P(Languages, LiveGraphsTest, ::testing::Values("English", "Russian"));
