// Zoom, pan and the readout across graphs on live graph windows: readings come through the real
// reading processor into real windows and a real data file being recorded, and the gestures are
// the user's own (wheel, drag, double-click, keys) sent with QTest.

#include "../acquisition/processorfixture.h"

#include "graph/graphformnew.h"
#include "graph/plotgestures.h"
#include "graph/readout.h"
#include "datafile/history.h"
#include "graph/zoomview.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "queryplan.h"
#include "settings/mainwindowlink.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QImage>
#include <QScrollBar>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace testing_kora;

namespace {

// The pure arithmetic of the zoom, one table.
TEST(ZoomArithmetic, ZoomKeepsThePointUnderThePointerAndStaysInsideTheFile)
{
    const double m = 60.0 / 86400;
    const Graph::TimeRange file{0, 600 * m}; // ten hours
    struct Case {
        const char *what;
        Graph::TimeRange shown;
        double anchor, factor;
        Graph::TimeRange expected;
    } cases[] = {
        {"in about the middle", {100 * m, 200 * m}, 150 * m, 0.5, {125 * m, 175 * m}},
        {"in about a quarter keeps the quarter", {100 * m, 200 * m}, 125 * m, 0.5, {112.5 * m, 162.5 * m}},
        {"out past the file's start slides back inside", {0, 100 * m}, 10 * m, 2, {0, 200 * m}},
        {"out past the whole file shows the file", {100 * m, 500 * m}, 300 * m, 4, {0, 600 * m}},
        {"in below a minute stops at a minute", {100 * m, 102 * m}, 101 * m, 0.1, {100.5 * m, 101.5 * m}},
        {"out past the file's end slides back inside", {500 * m, 600 * m}, 590 * m, 2, {400 * m, 600 * m}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Graph::TimeRange r = Graph::ZoomTime(c.shown, c.anchor, c.factor, file);
        EXPECT_NEAR(r.from / m, c.expected.from / m, 1e-6);
        EXPECT_NEAR(r.to / m, c.expected.to / m, 1e-6);
    }
    // A pan stops at either end with its span kept.
    EXPECT_NEAR(Graph::PanTime({10 * m, 110 * m}, -50 * m, file).from / m, 0, 1e-6);
    EXPECT_NEAR(Graph::PanTime({10 * m, 110 * m}, -50 * m, file).to / m, 100, 1e-6);
    EXPECT_NEAR(Graph::PanTime({450 * m, 550 * m}, 80 * m, file).to / m, 600, 1e-6);
    // A scale zoomed about a value keeps that value where it was.
    const auto [lo, hi] = Graph::ZoomScale(0, 100, 25, 0.5);
    EXPECT_DOUBLE_EQ(lo, 12.5);
    EXPECT_DOUBLE_EQ(hi, 62.5);
    const auto [same1, same2] = Graph::ZoomScale(5, 5, 5, 0.5); // no width: left as it is
    EXPECT_EQ(same1, 5);
    EXPECT_EQ(same2, 5);
}

class LiveGesturesTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        configure(2);
        // Parameter 2 on a window of its own.
        gParameters[2].FormIndex = gDisplayParameters[2].FormIndex = 2;
        for (int p = 1; p <= 2; ++p) {
            gDisplayParameters[p].format = QStringLiteral("#0.0");
            gDisplayParameters[p].units = p == 1 ? QStringLiteral("m") : QStringLiteral("t");
            gDisplayParameters[p].color = p == 1 ? 0x0000FF : 0x008000;
            gParameters[p] = gDisplayParameters[p];
        }
        gPixelDivide = QStringLiteral("15");
        gPixelsLength = QStringLiteral("120");
        gMaximumTime = QStringLiteral("3600");
        gLiveMode = true;
        gFileStartTime = gGraphStartTime = gRecordGraphStartTime = gLastRecordTime = gNextScrollTime = t0;
        gSampleDays = gSamplingRate;
        gSampleSeconds = 1;
        MainWindowLink::Hooks link;
        link.saveData = [this] { return host.save; };
        link.playing = [] { return true; };
        MainWindowLink::Install(link);
        GraphFormNew::InstallHooks();
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        for (int s = 1; s <= 2; ++s)
            GraphWindows::SetFormUpdatedTime(s, gGraphStartTime);
        gRecordFile = startRecording();
        for (int s = 1; s <= 2; ++s) {
            gGraphForms[s]->resize(640, 760);
            gGraphForms[s]->move(640 * (s - 1), 0);
            gGraphForms[s]->show();
        }
        QApplication::processEvents();
    }
    void TearDown() override
    {
        for (int s = 1; s <= 2; ++s)
            if (GraphWindows::IsLoaded(s))
                GraphWindows::UnloadWindow(s);
        MainWindowLink::Reset();
        ProcessorTest::TearDown();
    }
    // `n` readings a second apart from the clock's time: P1 runs 0..99 over and over, P2 is 40.
    void readings(int n)
    {
        for (int k = 0; k < n; ++k) {
            const double t = Clock::Now();
            feed(vb::TimeText(t) + QStringLiteral(",%1,40\r\n").arg(fed % 100));
            ++fed;
        }
    }
    int rowsRecorded() { return dbase::State().m_MainCon->scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(); }
    GraphFormNew &win(int s) { return *gGraphForms[s]; }
    Graph::PlotGestures &gestures(int s) { return *win(s).gestures(); }
    QWidget *plot(int s) { return win(s).Pic2; }
    // One notch of the wheel at a point of the plot (up: in), with the keys held.
    static void wheel(QWidget *w, QPoint at, int notches, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
    // Sent to the widget itself, the pointer put where the press is (a move Qt makes up when a
    // widget under the pointer changes comes from there).
    static void drag(QWidget *w, QPoint from, QPoint to)
    {
        QCursor::setPos(w->mapToGlobal(from));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(w->mapToGlobal(from)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        const int steps = 4;
        for (int k = 1; k <= steps; ++k) {
            const QPoint p = from + (to - from) * k / steps;
            QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    static void hover(QWidget *w, QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    double timeAtPixel(int s, int y) { return gestures(s).zoom().TimeAt(Twips::FromPx(y)); }
    static long long secondsOf(double t) { return std::llround(t * 86400); }

    int fed = 0;
};

TEST_F(LiveGesturesTest, TheWheelZoomsAboutThePointerWhileRecordingGoesOnAndDoubleClickReturnsToTheLiveEdge)
{
    readings(600);
    QWidget *p = plot(1);
    const QPoint at(p->width() / 2, p->height() / 3);
    const double under = timeAtPixel(1, at.y());
    const Graph::TimeRange before = gestures(1).zoom().ShownRange();
    wheel(p, at, 1);
    ASSERT_TRUE(gestures(1).zoom().active());
    const Graph::TimeRange zoomed = gestures(1).zoom().range();
    EXPECT_NEAR(zoomed.span(), before.span() / 1.25, 1e-9);
    EXPECT_NEAR(double(secondsOf(timeAtPixel(1, at.y()))), double(secondsOf(under)), 1.0) << "the time under the pointer stays";
    EXPECT_TRUE(gestures(1).backButton()->isEnabled());

    // Acquisition and recording go on; the live page is drawn aside, the zoom stays as it is.
    // Longer than a page: the live page scrolls on out of sight.
    const int rows = rowsRecorded();
    const double topBefore = win(1).page().FormUpdatedTime;
    readings(300);
    EXPECT_EQ(rowsRecorded(), rows + 300);
    EXPECT_GT(win(1).page().FormUpdatedTime, topBefore);
    EXPECT_EQ(win(1).page().PlotTarget, &win(1).Picture2);
    EXPECT_EQ(gestures(1).zoom().range(), zoomed);
    // Window 2 was not zoomed: it goes on live.
    EXPECT_FALSE(gestures(2).zoom().active());
    EXPECT_EQ(win(2).page().PlotTarget, &win(2).Pic2->canvas());

    // Zooming out past the whole file shows the file, from its first row to its last.
    for (int k = 0; k < 30; ++k)
        wheel(p, at, -1);
    const auto file = Graph::FileTimeRange(*dbase::State().m_MainCon);
    ASSERT_TRUE(file);
    EXPECT_EQ(gestures(1).zoom().range(), *file);

    // A double-click goes back to the newest readings.
    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(gestures(1).zoom().active());
    EXPECT_TRUE(win(1).page().LiveView);
    EXPECT_EQ(win(1).page().PlotTarget, &win(1).Pic2->canvas());
    EXPECT_FALSE(gestures(1).backButton()->isEnabled());
    // The page shown is the live one, at the newest reading.
    const Graph::TimeRange live = gestures(1).zoom().ShownRange();
    EXPECT_TRUE(gReadingTime >= live.from && gReadingTime <= live.to);
    readings(5);
    EXPECT_EQ(rowsRecorded(), rows + 305);
}

TEST_F(LiveGesturesTest, DraggingPansAndTheToolbarButtonGoesBack)
{
    readings(900);
    QWidget *p = plot(1);
    wheel(p, QPoint(p->width() / 2, p->height() / 2), 2);
    const Graph::TimeRange zoomed = gestures(1).zoom().range();
    // Pulling the plot down by a quarter of its height brings a quarter of a page of earlier
    // times in.
    drag(p, QPoint(300, 100), QPoint(300, 100 + p->height() / 4));
    const Graph::TimeRange panned = gestures(1).zoom().range();
    EXPECT_NEAR(panned.span(), zoomed.span(), 1e-9);
    EXPECT_NEAR((zoomed.from - panned.from) / zoomed.span(), 0.25, 0.02);
    // A drag is no click: the comment box and the scale's boxes stayed shut (the dialog seam
    // fails the test on any box).
    EXPECT_FALSE(win(1).Text1->isVisible());
    // Pulling up past the newest row stops at it.
    drag(p, QPoint(300, p->height() - 10), QPoint(300, 10));
    drag(p, QPoint(300, p->height() - 10), QPoint(300, 10));
    const auto file = Graph::FileTimeRange(*dbase::State().m_MainCon);
    EXPECT_EQ(secondsOf(gestures(1).zoom().range().to), secondsOf(file->to));

    gestures(1).backButton()->trigger();
    EXPECT_FALSE(gestures(1).zoom().active());
    EXPECT_TRUE(win(1).page().LiveView);
}

// The scroll bar of minutes takes the plot back for its own history window: the zoom is over, and
// the header shows the parameters' scales again.
TEST_F(LiveGesturesTest, TheScrollBarEndsAZoom)
{
    readings(600);
    QWidget *p = plot(1);
    wheel(p, QPoint(p->width() / 2, p->height() / 2), 2, Qt::ShiftModifier);
    ASSERT_TRUE(gestures(1).zoom().ScaleZoomed());
    ASSERT_TRUE(win(1).VScroll1->isVisible());
    win(1).VScroll1->triggerAction(QAbstractSlider::SliderPageStepSub);
    QApplication::processEvents();
    EXPECT_FALSE(gestures(1).zoom().active());
    EXPECT_FALSE(gestures(1).backButton()->isEnabled());
    EXPECT_FALSE(win(1).page().LiveView) << "the history window the bar chose";
    EXPECT_EQ(gestures(1).zoom().CurveScale(1), std::make_pair(0.0, 100.0));
    EXPECT_FALSE(Graph::ZoomedRange(1));
}

// The print preview offers a zoomed window's range; a window closed while zoomed offers none.
TEST_F(LiveGesturesTest, AZoomedWindowClosedLeavesNoRangeForThePrintPreview)
{
    readings(300);
    wheel(plot(1), QPoint(100, 100), 1);
    ASSERT_TRUE(Graph::ZoomedRange(1));
    EXPECT_EQ(*Graph::ZoomedRange(1), gestures(1).zoom().range());
    EXPECT_FALSE(Graph::ZoomedRange(2));
    win(1).close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gGraphForms[1].isNull());
    EXPECT_FALSE(Graph::ZoomedRange(1));
}

TEST_F(LiveGesturesTest, ShiftWheelAndADragOnTheHeaderZoomACurvesScaleForTheViewAlone)
{
    readings(300);
    QWidget *p = plot(1);
    // P1's ink at 50 lies halfway across; Shift+wheel there halves the scale about 50.
    const double plotLeft = win(1).page().PlotLeft;
    const int x50 = Twips::ToPx(int(plotLeft + 0.5 * (win(1).Pic2->Width() - plotLeft)));
    wheel(p, QPoint(x50, p->height() / 4), 3, Qt::ShiftModifier);
    ASSERT_TRUE(gestures(1).zoom().active());
    const auto [lo, hi] = gestures(1).zoom().CurveScale(1);
    EXPECT_NEAR(hi - lo, 100 / std::pow(1.25, 3), 0.2); // ends of three figures
    EXPECT_EQ(lo, std::round(lo * 10) / 10);
    EXPECT_NEAR((lo + hi) / 2, 50, 1.5);
    // The header shows the view's scale; the parameter keeps its own.
    ASSERT_FALSE(win(1).page().HeaderRows.empty());
    EXPECT_EQ(gDisplayParameters[1].min, 0);
    EXPECT_EQ(gDisplayParameters[1].max, 100);
    EXPECT_NE(win(1).page().HeaderRows[0].name, QString());

    // A drag to the right on the header's row narrows it further, and opens no box.
    QWidget *header = win(1).Picture1;
    const int rowY = Twips::ToPx(int(win(1).page().HeaderRowHeight / 2));
    drag(header, QPoint(x50, rowY), QPoint(x50 + 100, rowY));
    const auto [lo2, hi2] = gestures(1).zoom().CurveScale(1);
    EXPECT_NEAR(hi2 - lo2, (hi - lo) / 2, 0.2);

    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, QPoint(x50, 50));
    EXPECT_FALSE(gestures(1).zoom().ScaleZoomed());
    EXPECT_EQ(gestures(1).zoom().CurveScale(1), std::make_pair(0.0, 100.0));
}

TEST_F(LiveGesturesTest, TheZoomedInkLiesWhereTheRowsPutIt)
{
    // P1 = 10 for a minute, then 90 for a minute; P2 = 40 throughout.
    for (int k = 0; k < 120; ++k)
        feed(vb::TimeText(Clock::Now()) + QStringLiteral(",%1,40\r\n").arg(k < 60 ? 10 : 90));
    QWidget *p = plot(1);
    wheel(p, QPoint(300, 20), 1);
    ASSERT_TRUE(gestures(1).zoom().active());
    // Show exactly the two minutes.
    gestures(1).zoom().Show({t0, t0 + 120 * kSecond});
    const QImage &img = win(1).Pic2->canvas().image();
    const double left = win(1).page().PlotLeft, width = win(1).Pic2->Width() - left;
    const auto column = [&](double v) { return Twips::ToPx(int(left + v / 100 * width)); };
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF; // colour 0x0000FF: red in the lowest byte
    const auto inkNear = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if ((img.pixel(x + dx, y) & 0xFFFFFF) == red)
                return true;
        return false;
    };
    const int quarter = img.height() / 4, threeQuarters = img.height() * 3 / 4;
    EXPECT_TRUE(inkNear(column(10), quarter));
    EXPECT_FALSE(inkNear(column(90), quarter));
    EXPECT_TRUE(inkNear(column(90), threeQuarters));
    EXPECT_FALSE(inkNear(column(10), threeQuarters));
    // A wider window draws the zoom again at its new width, after its own page.
    win(1).resize(win(1).width() + 300, win(1).height());
    QApplication::processEvents();
    ASSERT_TRUE(gestures(1).zoom().active());
    EXPECT_EQ(gestures(1).zoom().range(), (Graph::TimeRange{t0, t0 + 120 * kSecond}));
    const QImage &wider = win(1).Pic2->canvas().image();
    const double widerWidth = win(1).Pic2->Width() - left;
    ASSERT_GT(widerWidth, width);
    const auto widerColumn = [&](double v) { return Twips::ToPx(int(left + v / 100 * widerWidth)); };
    const auto widerInk = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if ((wider.pixel(x + dx, y) & 0xFFFFFF) == red)
                return true;
        return false;
    };
    EXPECT_TRUE(widerInk(widerColumn(90), threeQuarters));
    EXPECT_FALSE(widerInk(column(90), threeQuarters)) << "drawn at the old width";
    const auto &rows = gestures(1).zoom().PixelRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][std::size_t(quarter)].least, 10.0f);
    EXPECT_EQ(rows[0][std::size_t(threeQuarters)].most, 90.0f);
}

TEST_F(LiveGesturesTest, TheReadoutFollowsThePointerAcrossEveryWindowAndTheArrowKeys)
{
    readings(200);
    // A reading without P2's value: it is recorded as NULL.
    dbase::State().m_MainCon->execute(QStringLiteral("UPDATE logData SET P2 = NULL WHERE ID = 150"));
    const double at150 = dbase::RowDateTime(
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Date FROM logData WHERE ID = 150")).toString(),
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Time FROM logData WHERE ID = 150")).toString());
    QWidget *p = plot(1);
    const int y = Twips::ToPx(int(std::lround(gestures(1).zoom().YOf(at150 + 0.4 * kSecond))));
    hover(p, QPoint(200, y));
    ASSERT_TRUE(Graph::PlotGestures::ReadoutTime());
    EXPECT_EQ(secondsOf(*Graph::PlotGestures::ReadoutTime()), secondsOf(at150));
    const auto overlay = [&](int s) { return plot(s)->findChild<QWidget *>(QStringLiteral("ReadoutOverlay")); };
    for (int s = 1; s <= 2; ++s) {
        ASSERT_TRUE(overlay(s));
        EXPECT_TRUE(overlay(s)->isVisible()) << s;
    }
    // Both windows read the same row.
    Graph::Readout values;
    ASSERT_TRUE(values.Read(*dbase::State().m_MainCon, at150, 15));
    const auto one = values.Lines(1), two = values.Lines(2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, QStringLiteral("P1"));
    EXPECT_EQ(one[0].units, QStringLiteral("m"));
    EXPECT_EQ(one[0].value, QStringLiteral("49.0")); // the 150th reading's ramp value
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(two[0].noValue);
    EXPECT_EQ(two[0].value, QStringLiteral("no value"));

    // Down moves the line one pixel row later in every window.
    const double before = *Graph::PlotGestures::ReadoutTime();
    QTest::keyClick(&win(1), Qt::Key_Down);
    EXPECT_GT(*Graph::PlotGestures::ReadoutTime(), before);
    QTest::keyClick(&win(1), Qt::Key_Up);
    EXPECT_NEAR(*Graph::PlotGestures::ReadoutTime(), before, 1e-9);

    // In a gap of the recording every curve has no value.
    Graph::Readout gap;
    EXPECT_FALSE(gap.Read(*dbase::State().m_MainCon, Clock::Now() + 3600 * kSecond, 15));
    EXPECT_TRUE(gap.Lines(1)[0].noValue);

    // The pointer leaving the plot takes the line away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p, &leave);
    EXPECT_FALSE(Graph::PlotGestures::ReadoutTime());
    EXPECT_FALSE(overlay(2)->isVisible());
}

// A value too wide for the room beside the readout's line shows a shorter form of itself, never a
// part of its digits.
TEST_F(LiveGesturesTest, AReadoutValueTooWideForItsRoomShowsAShorterFormOfItself)
{
    readings(200);
    gDisplayParameters[1].format = QStringLiteral("#0.0000");
    dbase::State().m_MainCon->execute(QStringLiteral("UPDATE logData SET P1 = ? WHERE ID = 150"), {double(3.4e38f)});
    const double at150 = dbase::RowDateTime(
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Date FROM logData WHERE ID = 150")).toString(),
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Time FROM logData WHERE ID = 150")).toString());
    QWidget *p = plot(1);
    // A narrow window: the number in its format is wider than its plot.
    win(1).resize(380, win(1).height());
    QApplication::processEvents();
    ASSERT_LT(p->width(), QFontMetrics(p->font()).horizontalAdvance(vb::Format(double(3.4e38f), QStringLiteral("#0.0000"))) + 40);
    hover(p, QPoint(std::min(200, p->width() / 2), Twips::ToPx(int(std::lround(gestures(1).zoom().YOf(at150 + 0.4 * kSecond))))));
    ASSERT_TRUE(Graph::PlotGestures::ReadoutTime());
    QLabel *line = nullptr;
    for (QLabel *l : p->findChildren<QLabel *>(QStringLiteral("ReadoutLine")))
        if (l->text().startsWith(QStringLiteral("P1: ")))
            line = l;
    ASSERT_TRUE(line);
    const QString shown = line->text();
    EXPECT_FALSE(shown.contains(QStringLiteral("00000"))) << shown.toStdString();
    QWidget *box = p->findChild<QWidget *>(QStringLiteral("ReadoutBox"));
    ASSERT_TRUE(box);
    EXPECT_LE(box->x() + QFontMetrics(line->font()).horizontalAdvance(shown), p->width()) << shown.toStdString() << ": the line stays in the plot";
    const QString value = shown.mid(4).section(u' ', 0, 0);
    EXPECT_TRUE(value.startsWith(u'#') || std::fabs(vb::Val(value) / double(3.4e38f) - 1) < 1e-3) << shown.toStdString();
}

TEST_F(LiveGesturesTest, EveryReadOfAZoomOrReadoutWalksTheDateTimeIndex)
{
    readings(300);
    db::Connection &con = *dbase::State().m_MainCon;
    QStringList plans;
    const QStringList run = statementsRun(con, [&] {
        gestures(1).zoom().Show({t0 + 10 * kSecond, t0 + 200 * kSecond});
        Graph::Readout r;
        r.Read(con, t0 + 100 * kSecond, 15);
        Graph::FileTimeRange(con);
    });
    for (const QString &sql : run)
        if (sql.contains(QStringLiteral("logData")) && !sql.contains(QStringLiteral("pragma_table_info")))
            plans += queryPlan(con, sql);
    ASSERT_FALSE(plans.isEmpty());
    for (const QString &step : plans)
        EXPECT_TRUE(!step.startsWith(QStringLiteral("SCAN")) && !step.contains(QStringLiteral("TEMP B-TREE"))) << step.toStdString();
}

// A live window zoomed, its first curve's scale narrowed and the readout on a reading without
// P2's value, at 1280 x 800 in the language of the parameter.
class LivePictureTest : public LiveGesturesTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(LivePictureTest, ZoomScaleAndReadout)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    readings(400);
    dbase::State().m_MainCon->execute(QStringLiteral("UPDATE logData SET P2 = NULL WHERE ID = 250"));
    win(2).hide();
    win(1).resize(1280, 800);
    QApplication::processEvents();
    QWidget *p = plot(1);
    wheel(p, QPoint(p->width() / 2, p->height() / 2), 3);
    wheel(p, QPoint(p->width() / 2, p->height() / 2), 1, Qt::ShiftModifier);
    ASSERT_TRUE(gestures(1).zoom().active());
    const double at250 = dbase::RowDateTime(
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Date FROM logData WHERE ID = 250")).toString(),
        dbase::State().m_MainCon->scalar(QStringLiteral("SELECT Time FROM logData WHERE ID = 250")).toString());
    if (!(at250 >= gestures(1).zoom().range().from && at250 <= gestures(1).zoom().range().to))
        gestures(1).zoom().Show({at250 - 60 * kSecond, at250 + 60 * kSecond});
    hover(p, QPoint(300, Twips::ToPx(int(std::lround(gestures(1).zoom().YOf(at250 + 0.4 * kSecond))))));
    ASSERT_TRUE(Graph::PlotGestures::ReadoutTime());
    Graph::Readout r;
    ASSERT_TRUE(r.Read(*dbase::State().m_MainCon, at250, 15));
    EXPECT_EQ(r.Lines(2)[0].value, language == QLatin1String("Russian") ? QStringLiteral("нет значения") : QStringLiteral("no value"));
    ASSERT_TRUE(WaitLaidOut(win(1)));
    EXPECT_TRUE(KeepPicture(win(1), language, QStringLiteral("GraphFormNew-live-zoom-readout")));
}

INSTANTIATE_TEST_SUITE_P(Languages, LivePictureTest, ::testing::Values("English", "Russian"));

} // namespace
