// Live graph windows in a real main window, in English and Russian: what their toolbars say
// after the main window changed its state. The windows are grabbed into
// build/windows/<language>/ to look at.

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "graph/plotgestures.h"
#include "graph/zoomview.h"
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
#include <QScrollBar>
#include <QLabel>
#include <QToolBar>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>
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
        // The readings are drawn by hand here, not taken from a source: the supervision would
        // find the source silent and take readings without values of its own.
        form->LinkWatch->setEnabled(false);
    }

    // Depth (graph 1) and Speed (graph 2), a row every 3 s from 10:00:00 on 2 Nov 2023, opened for
    // playback and started; the ticks are then driven by hand.
    void playBack(int rows, const QString &name = QStringLiteral("played.mdb"))
    {
        const QString path = QDir(config->path()).filePath(name);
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

    // Readings of the graphs' curves every second from 10:00:00, drawn as the reading processor
    // draws them: a section ends first, then each curve's segment; value k of parameter p rises
    // across the plot and comes back. From second `recordFrom` on (never for -1) the readings are
    // recorded into the open data file, and the scroll bar follows them.
    void readLive(int seconds, int recordFrom = -1)
    {
        const double t0 = liveStart();
        const double section = gSamplingRate * vb::Val(gPixelsLength);
        const auto value = [](int k, int p) { return double((k * 3 + p * 20) % 90 + 5); };
        std::vector<int> shown;
        for (int s = 1; s <= kMaxGraphSlots; ++s)
            if (GraphWindows::IsLoaded(s))
                shown.push_back(s);
        if (shown.empty())
            return;
        for (int k = 0; k < seconds; ++k) {
            const double t = t0 + k / 86400.0;
            Clock::setNow(t);
            if (k == recordFrom)
                form->SaveData = true;
            gReadingTime = t;
            if (k == 0) {
                gGraphStartTime = gNextScrollTime = gLastRecordTime = t0;
                for (int s : shown)
                    GraphWindows::SetFormUpdatedTime(s, t0);
            }
            const bool sectionEnds = t >= gNextScrollTime;
            for (int s : shown)
                if (sectionEnds) {
                    GraphWindows::Picture2_Update(s, gNextScrollTime, gNextScrollTime + section);
                    if (form->SaveData)
                        GraphWindows::UpdateScroll(s, gNextScrollTime + section);
                }
            for (int s : shown)
                for (int c = 1; c <= gNumberOfCurves[s]; ++c)
                    gValues[gGraphParams(c, s)] = float(value(k, gGraphParams(c, s)));
            if (form->SaveData)
                dbase::AppendLogRow();
            for (int s : shown)
                for (int c = 1; c <= gNumberOfCurves[s]; ++c) {
                    const int p = gGraphParams(c, s);
                    const ParameterDefinition &d = gDisplayParameters[p];
                    GraphWindows::WriteValuesToLabels(s, p, value(k, p));
                    GraphWindows::PlotValue(s, gLastRecordTime, t, value(std::max(k - 1, 0), p), value(k, p), d.min, d.max, d.color,
                                            d.Wrapping);
                }
            gGraphStartTime = GraphWindows::FormUpdatedTime(shown.front());
            if (sectionEnds)
                gNextScrollTime += section;
            gLastRecordTime = t;
        }
    }
    static double liveStart() { return vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0); }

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

namespace {

// What a graph window shows: its plot, time column and header, and its value labels.
struct Shown {
    QImage plot, times, header;
    QStringList values;
};

Shown shownBy(GraphFormNew *w)
{
    Shown s{w->Pic2->canvas().image().convertToFormat(QImage::Format_RGB32),
            w->Picture3->canvas().image().convertToFormat(QImage::Format_RGB32),
            w->Picture1->canvas().image().convertToFormat(QImage::Format_RGB32),
            {}};
    for (const QLabel *l : w->Label2)
        s.values << l->text();
    return s;
}

// How many pixels of a picture another of its size does not have, from column `left` on, and the
// first few of them. Where lines cross, either may lie on top (a page drawn live gets a section's
// lines after what lies before them, one drawn anew its whole grid first): a pixel of a black line
// across the plot that is the trace's in one and the line's in the other counts as the same, at
// most two on a line, and so does a crossing of grid lines that is black in one and grey in the
// other.
std::pair<std::size_t, QString> differences(const QImage &a, const QImage &b, int left = 0)
{
    if (a.size() != b.size())
        return {std::size_t(-1), QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height())};
    const auto colour = [](QRgb c) { return c & 0xFFFFFF; };
    const auto gridLine = [&](const QImage &img, int y) {
        int black = 0;
        for (int x = left; x < img.width(); ++x)
            black += colour(img.pixel(x, y)) == 0;
        return black > (img.width() - left) / 2;
    };
    const auto grid = [](QRgb c) { return c == 0 || c == 0xC0C0C0; };
    // Grid lines meet at the pixel, one across and one down (either may end there).
    const auto crossing = [&](const QImage &img, int x, int y) {
        const auto gridAt = [&](int px, int py) {
            return px < 0 || py < 0 || px >= img.width() || py >= img.height() || grid(colour(img.pixel(px, py)));
        };
        return (gridAt(x - 2, y) || gridAt(x + 2, y)) && (gridAt(x, y - 2) || gridAt(x, y + 2));
    };
    std::size_t n = 0;
    QStringList first;
    for (int y = 0; y < a.height(); ++y) {
        int layered = 0;
        for (int x = left; x < a.width(); ++x) {
            const QRgb p = colour(a.pixel(x, y)), q = colour(b.pixel(x, y));
            if (p == q)
                continue;
            if ((p == 0 || q == 0) && layered < 2 && (gridLine(a, y) || gridLine(b, y))) {
                ++layered;
                continue;
            }
            if (grid(p) && grid(q) && (crossing(a, x, y) || crossing(b, x, y)))
                continue;
            if (n++ < 8)
                first << QStringLiteral("%1,%2 %3/%4").arg(x).arg(y).arg(p, 6, 16, QLatin1Char('0')).arg(q, 6, 16, QLatin1Char('0'));
        }
    }
    return {n, first.join(QStringLiteral("; "))};
}

// The window maximised or restored, and drawn.
bool resize(GraphFormNew *w, bool maximised)
{
    const int before = w->Pic2->canvas().image().width();
    if (maximised)
        w->showMaximized();
    else
        w->showNormal();
    const bool done = Wait::Until([&] { return w->Pic2->canvas().image().width() != before; }, 3000);
    QCoreApplication::processEvents();
    return done;
}

// The plot is compared where it shows: right of the time column, which lies over its left edge.
// The value labels too, unless `values` is false.
void expectSame(const Shown &got, const Shown &drawnAnew, bool values = true)
{
    const std::tuple<const char *, const QImage *, const QImage *, int> pictures[] = {
        {"the plot", &got.plot, &drawnAnew.plot, drawnAnew.times.width()},
        {"the time column", &got.times, &drawnAnew.times, 0},
        {"the header", &got.header, &drawnAnew.header, 0},
    };
    for (const auto &[what, a, b, left] : pictures) {
        const auto [n, where] = differences(*a, *b, left);
        EXPECT_EQ(n, 0u) << what << " differs in " << n << " pixels: " << where.toStdString();
    }
    if (values) {
        EXPECT_EQ(got.values, drawnAnew.values);
    }
}

} // namespace

// Maximised and restored, a live graph shows what a window of that size shows when it draws the
// same readings anew: the same trace, grid, time labels, header and values, whatever holds the
// readings: the page alone (no file, paused), a file that holds them all or one that holds only
// the later ones (recording switched on during the page), and on a history page or a zoom over
// the file.
TEST_P(LiveGraphsTest, AMaximisedOrRestoredGraphShowsWhatItShowsDrawnAnewAtThatSize)
{
    acquire({1, 1});
    dbase::Hooks hooks = HookPoint::Installed<dbase::Hooks>();
    hooks.ShowIncParamInSum = nullptr;
    dbase::Install(std::move(hooks));
    enum class View { Live, History, Zoomed };
    const struct {
        const char *what;
        int recordFrom; // -1: no file
        bool paused;
        View view;
    } cases[] = {
        {"acquiring without a file", -1, false, View::Live},
        {"paused without a file", -1, true, View::Live},
        {"recording", 0, false, View::Live},
        {"recording switched on during the page", 300, false, View::Live},
        {"recorded, scrolled back", 0, false, View::History},
        {"recorded, zoomed", 0, false, View::Zoomed},
    };
    // Seven minutes of readings: the page has scrolled by half twice and shows 10:04 to 10:08.
    constexpr int kSeconds = 420;
    const Graph::TimeRange zoomed{liveStart() + 90 / 86400.0, liveStart() + 270 / 86400.0};
    int files = 0;
    // Graph 1 made again, at its size or maximised, and the readings drawn into it live.
    const auto drawnLive = [&](bool maximised, int recordFrom, bool paused) -> GraphFormNew * {
        form->ply = form->SaveData = false;
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
        gGraphWindowPlaces.clear();
        General::RebuildGraphForms();
        GraphFormNew *w = gGraphForms[1];
        if (!w)
            return nullptr;
        form->mdiArea()->setActiveSubWindow(w);
        if (maximised) {
            const int before = w->Pic2->canvas().image().width();
            w->showMaximized();
            if (!Wait::Until([&] { return w->Pic2->canvas().image().width() != before; }, 3000))
                return nullptr;
        }
        QCoreApplication::processEvents();
        if (recordFrom >= 0) {
            gDataFileName = QDir(config->path()).filePath(QStringLiteral("run%1.mdb").arg(++files));
            dbase::CreateDataFile(gDataFileName);
            dbase::OpenLogTable();
        }
        gFileStartTime = liveStart();
        form->ply = true;
        readLive(kSeconds, recordFrom);
        if (paused)
            form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringPaused));
        QCoreApplication::processEvents();
        return w;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GraphFormNew *w = drawnLive(false, c.recordFrom, c.paused);
        ASSERT_TRUE(w);
        if (c.view == View::History) {
            ASSERT_GT(w->VScroll1->maximum(), 1);
            w->VScroll1->setValue(1);
            ASSERT_FALSE(w->page().LiveView);
        } else if (c.view == View::Zoomed) {
            w->gestures()->zoom().Show(zoomed);
        }
        QCoreApplication::processEvents();
        const Shown before = shownBy(w);
        ASSERT_TRUE(resize(w, true));
        const Shown maximised = shownBy(w);
        EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("GraphFormNew-maximised-%1").arg(&c - cases)));
        ASSERT_TRUE(resize(w, false));
        {
            SCOPED_TRACE("restored");
            expectSame(shownBy(w), before);
        }
        // The same readings drawn anew at the maximised size.
        Shown anew;
        if (c.view == View::Live) {
            GraphFormNew *r = drawnLive(true, c.recordFrom, c.paused);
            ASSERT_TRUE(r);
            anew = shownBy(r);
        } else {
            ASSERT_TRUE(resize(w, true));
            if (c.view == View::History) {
                w->VScroll1->setValue(w->VScroll1->maximum());
                w->VScroll1->setValue(1);
            } else {
                w->gestures()->zoom().Back();
                w->gestures()->zoom().Show(zoomed);
            }
            QCoreApplication::processEvents();
            anew = shownBy(w);
        }
        SCOPED_TRACE("maximised");
        expectSame(maximised, anew);
    }
}

// A curve moved to another graph by Paste, or taken off into a graph of its own by Remove, takes
// the readings its graph plotted along: without a file, the graphs it left and reached show,
// maximised, what graphs made so from the start show.
TEST_P(LiveGraphsTest, ACurveMovedToAnotherGraphTakesItsPlottedReadingsAlong)
{
    constexpr int kSeconds = 200;
    // Graphs grouped as `graphs`, window `slot` maximised, and the readings drawn into them live.
    const auto drawnLive = [&](const std::vector<std::int16_t> &graphs, int slot) -> GraphFormNew * {
        form->ply = false;
        gGraphWindowPlaces.clear();
        // Colours chosen: a curve keeps its colour in whichever graph it is.
        acquire(graphs, 0x0000FF);
        GraphFormNew *w = gGraphForms[slot];
        if (!w || (slot && !resize(w, true)))
            return nullptr;
        form->ply = true;
        readLive(kSeconds);
        QCoreApplication::processEvents();
        return w;
    };
    {
        SCOPED_TRACE("graph 2's curve pasted into graph 1");
        ASSERT_TRUE(drawnLive({1, 2}, 1));
        ASSERT_TRUE(resize(gGraphForms[1], false));
        gGraphForms[2]->Toolbar1_ButtonClick(QStringLiteral("Copy"));
        gGraphForms[1]->Toolbar1_ButtonClick(QStringLiteral("Paste"));
        ASSERT_EQ(gNumberOfCurves[1], 2);
        ASSERT_FALSE(GraphWindows::IsLoaded(2));
        ASSERT_TRUE(resize(gGraphForms[1], true));
        const Shown got = shownBy(gGraphForms[1]);
        // The window loaded again shows 0 in its value labels until the next reading.
        expectSame(got, shownBy(drawnLive({1, 1}, 1)), false);
    }
    // Graph 1's second curve removed into a graph of its own: that graph, then graph 1.
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the curve removed, in its own graph" : "the graph it was removed from");
        ASSERT_TRUE(drawnLive({1, 1}, 1));
        ASSERT_TRUE(resize(gGraphForms[1], false));
        gGraphForms[1]->RemoveParameter(2);
        const int slot = gDisplayParameters[2].FormIndex;
        ASSERT_NE(slot, 1);
        ASSERT_TRUE(gGraphForms[slot]);
        const int s = taken ? slot : 1;
        ASSERT_TRUE(resize(gGraphForms[s], true));
        const Shown got = shownBy(gGraphForms[s]);
        expectSame(got, shownBy(drawnLive({1, std::int16_t(slot)}, s)), false);
    }
}

// Played back, a graph maximised and restored shows what it shows when it plays the same rows
// anew at that size.
TEST_P(LiveGraphsTest, AMaximisedOrRestoredPlayedGraphShowsWhatItShowsDrawnAnew)
{
    constexpr int kTicks = 250; // 12.5 minutes of rows: the page has scrolled by half
    int files = 0;
    // The file opened for playback, graph 1 maximised first or not, and its rows played.
    const auto played = [&](bool maximised) -> GraphFormNew * {
        if (gCurrentStatus != MainWindowState::Text(MainWindowState::Ready))
            form->mnuAcquireStop_Click();
        gGraphWindowPlaces.clear();
        playBack(kTicks + 10, QStringLiteral("played%1.mdb").arg(++files));
        GraphFormNew *w = gGraphForms[1];
        if (!w || (maximised && !resize(w, true)))
            return nullptr;
        for (int k = 0; k < kTicks; ++k)
            form->Timer3_Timer();
        QCoreApplication::processEvents();
        return w;
    };
    GraphFormNew *w = played(false);
    ASSERT_TRUE(w);
    const Shown before = shownBy(w);
    ASSERT_TRUE(resize(w, true));
    const Shown maximised = shownBy(w);
    ASSERT_TRUE(resize(w, false));
    {
        SCOPED_TRACE("restored");
        expectSame(shownBy(w), before);
    }
    GraphFormNew *anew = played(true);
    ASSERT_TRUE(anew);
    SCOPED_TRACE("maximised");
    expectSame(maximised, shownBy(anew));
}
