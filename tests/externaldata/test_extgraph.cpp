// The external-data graph on recording canvases (and image canvases where pixels matter), fed
// from a real SQLite table.

#include "externaldata/extgraph.h"
#include "datafile/dbase.h"
#include "graph/globals.h"
#include "graph/graphdialogs.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/imagecanvas.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "testsupport.h"
#include "localzone.h"
#include "writerprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

using namespace testing_kora;
using namespace ExternalData;
using Op = RecordingCanvas::Op;

namespace {

double at(int h, int mi, int s, int day = 1) { return vb::DateSerial(2026, 3, day) + vb::TimeSerial(h, mi, s); }

struct FakeHost : ExtGraphHost {
    QString caption;
    struct Set {
        QString name, value, units;
        std::int32_t color = 0;
    };
    std::map<int, Set> sets{{1, {}}};
    int reloads = 0;
    QString plotTip = QStringLiteral("<unset>"), headerTip;
    Graph::ScrollBarState scroll;
    std::function<int(const QStringList &)> list;
    std::function<void(const std::shared_ptr<clsField> &)> properties;

    QString Caption() const override { return caption; }
    void SetCaption(const QString &c) override { caption = c; }
    void DefaultPointer() override {}
    void IBeamPointer() override {}
    void SetCurveLabels(int set, const QString &name, const QString &value, const QString &units, std::int32_t color) override
    {
        ASSERT_TRUE(sets.count(set)) << "label set " << set << " was never made";
        sets[set] = {name, value, units, color};
    }
    void SetValueLabel(int set, const QString &text) override
    {
        ASSERT_TRUE(sets.count(set)) << "label set " << set << " was never made";
        sets[set].value = text;
        if (set == 1)
            shownValues.insert(text);
    }
    std::set<QString> shownValues; // every value curve 1 showed: a row drawn
    void LoadAnotherFrame(int set) override
    {
        ASSERT_TRUE(sets.count(set - 1)) << "set " << set << " made without the one above";
        reloads += int(sets.count(set));
        sets[set] = {};
    }
    void UnloadFrame(int set) override { sets.erase(set); }
    void ApplyScroll(const Graph::ScrollBarState &s) override { scroll = s; }
    void TimeColumnChanged() override {}
    void SetPlotToolTip(const QString &t) override { plotTip = t; }
    void SetHeaderToolTip(const QString &t) override { headerTip = t; }
    int ChooseFromList(const QString &, const QString &, const QStringList &items) override { return list ? list(items) : -1; }
    std::optional<std::int32_t> ChooseColour(const QString &, std::int32_t) override { return colour; }
    std::optional<std::int32_t> colour;
    void ShowFieldProperties(const std::shared_ptr<clsField> &f) override
    {
        if (properties)
            properties(f);
    }
};

template <class C>
struct Pictures {
    C Picture1{5295, 1500}, Pic2{4935, 3600}, Picture3{963, 3600}, Pic4{4935, 3600}, Picture2{4935, 3600},
        Pic3_Hidden{963, 3600};
    Graph::PagePictures all() { return {&Picture1, &Pic2, &Picture3, &Pic4, &Picture2, &Pic3_Hidden}; }
};

} // namespace

class ExtGraphTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gPixelDivide = QStringLiteral("15");
        gPixelsLength = QStringLiteral("120");
        gMaximumTime = QStringLiteral("3600");
        gSampleSeconds = 1;
        gTimeDivisions = 1;
        Clock::setNow(at(10, 0, 20));
        path = config->path() + QStringLiteral("/other.mdb");
        con.open(path, db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE)"));
        settings.setDBaseName(path);
        settings.setTableName(QStringLiteral("Readings"));
        settings.setDateField(QStringLiteral("RDate"));
        settings.setTimeField(QStringLiteral("RTime"));
        addField(QStringLiteral("Depth"), 0, 100, 0x0000FF);
    }
    void TearDown() override
    {
        graph.reset();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }
    std::shared_ptr<clsField> addField(const QString &column, double mn, double mx, std::int32_t colour)
    {
        auto f = std::make_shared<clsField>();
        f->Name = f->DisplayName = column;
        f->Min = mn;
        f->max = mx;
        f->Colour = colour;
        settings.m_Fields.append(f);
        return f;
    }
    void row(double t, double depth, double load = 0)
    {
        con.execute(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, ?)"),
                    {vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), depth, load});
    }
    void load()
    {
        graph = std::make_unique<ExtGraph>(pics.all(), host, settings);
        graph->Form_Load();
    }
    std::vector<Op> curves(int width, std::int32_t colour = 0x0000FF) const
    {
        std::vector<Op> out;
        for (const Op &o : pics.Pic2.ops())
            if ((o.kind == Op::Line || o.kind == Op::Circle) && o.width == width && o.color == colour)
                out.push_back(o);
        return out;
    }

    QString path;
    db::Connection con;
    clsImprtLiveData settings;
    FakeHost host;
    Pictures<RecordingCanvas> pics;
    std::unique_ptr<ExtGraph> graph;
};

// The first row only starts the curve; a row at the poll's end time is drawn and counted, the
// next one is drawn, ends the poll and is drawn again from the same start next time.
TEST_F(ExtGraphTest, PollDrawsFromTheFirstRowUpToItsEnd)
{
    load();
    EXPECT_EQ(host.caption, QStringLiteral("External Data Display"));
    row(at(9, 59, 59), 1);  // before the window's minute: never read
    row(at(10, 0, 0), 10);
    row(at(10, 0, 1), 20);
    row(at(10, 2, 0), 30);  // FirstRowTime + 120 s
    row(at(10, 2, 1), 40);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    std::vector<Op> c = curves(2);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].kind, Op::Line);   // 10:00:00 -> 10:00:01
    EXPECT_NEAR(c[0].y1, 0, 1e-3);
    EXPECT_NEAR(c[0].y2, 15, 1e-3);
    EXPECT_EQ(c[1].kind, Op::Circle); // 119 s later: a dot only
    EXPECT_NEAR(c[1].y1, 15 * 120, 1e-3);
    EXPECT_EQ(c[2].kind, Op::Line);   // into 10:02:01, which ends the poll
    EXPECT_NEAR(c[2].y2, 15 * 121, 1e-3);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 2, 0));
    EXPECT_EQ(host.sets[1].value, QStringLiteral("40.000"));

    pics.Pic2.Clear();
    graph->Timer1_Timer();
    c = curves(2);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].y1, 15 * 120, 1e-3);
    EXPECT_NEAR(c[0].y2, 15 * 121, 1e-3);
    // Only the row drawn last: nothing more.
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    graph->Timer1_Timer();
    EXPECT_TRUE(curves(2).empty());
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 2, 1));
}

// The first drawn row moves the page on by one band; a band that would end below the canvas
// first moves the lower half up and puts the top time halfway.
TEST_F(ExtGraphTest, BandsAndTheHalfPageScroll)
{
    gSampleSeconds = 10;
    load();
    const auto axis = [&] {
        std::vector<Op> out;
        for (const Op &o : pics.Pic2.ops())
            if (o.kind == Op::Line && o.width == 1 && o.x1 == 966 && o.x2 == 966)
                out.push_back(o);
        return out;
    };
    row(at(10, 0, 0), 1);
    row(at(10, 0, 1), 2);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    ASSERT_EQ(axis().size(), 1u);
    EXPECT_DOUBLE_EQ(axis()[0].y1, 0);
    EXPECT_DOUBLE_EQ(axis()[0].y2, 1800);
    EXPECT_DOUBLE_EQ(graph->mPageEnd, at(10, 2, 0));

    row(at(10, 2, 0), 3);
    row(at(10, 4, 0), 4);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    const auto a = axis();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_DOUBLE_EQ(a[0].y1, 1800);
    EXPECT_DOUBLE_EQ(a[0].y2, 3600);
    EXPECT_EQ(pics.Pic2.ops(Op::BlockCopy).size(), 1u);
    EXPECT_DOUBLE_EQ(graph->page.FormUpdatedTime, at(10, 2, 0));
    EXPECT_DOUBLE_EQ(graph->page.SavedTopTime, at(10, 2, 0));
    EXPECT_DOUBLE_EQ(a[1].y1, 1800);
    EXPECT_DOUBLE_EQ(a[1].y2, 3600);
    // The grid: dotted quarters, dashed and dash-dotted sixths.
    int dotted = 0, dashDot = 0;
    for (const Op &o : pics.Pic2.ops()) {
        dotted += o.kind == Op::Line && o.style == Canvas::Style::Dot;
        dashDot += o.kind == Op::Line && o.style == Canvas::Style::DashDot;
    }
    EXPECT_EQ(dotted, 2 * 3);
    EXPECT_EQ(dashDot, 2 * 4);
}

// Rows under 5 s apart are joined, 5 s or more get a dot; wrapped copies are those of moving the
// segment by whole ranges, and a scale without range draws no copies.
TEST_F(ExtGraphTest, JoinsDotsAndWrappedCopies)
{
    load();
    struct Case {
        const char *what;
        int gap;
        double from, to, mn, mx;
        std::vector<std::pair<int, double>> strokes; // width and the new point's value
    };
    const Case cases[] = {
        {"4 s line", 4, 50, 60, 0, 100, {{2, 60}}},
        {"5 s dot", 5, 50, 60, 0, 100, {{2, 60}}},
        {"90 to 130", 1, 90, 130, 0, 100, {{2, 130}, {3, 30}, {3, 130}}},
        {"-20 to 10", 1, -20, 10, 0, 100, {{2, 10}, {3, 110}}},
        {"max below min", 1, 150, 300, 100, 0, {{2, 300}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pics.Pic2.Clear();
        graph->page.PlotValue(at(10, 0, 0), at(10, 0, c.gap), c.from, c.to, c.mn, c.mx, 0x0000FF, true);
        const std::vector<Op> got = curves(2), thick = curves(3);
        std::vector<std::pair<int, double>> strokes;
        const double w = 4935 - 966;
        for (const auto *list : {&got, &thick})
            for (const Op &o : *list)
                strokes.emplace_back(o.width, ((o.kind == Op::Circle ? o.x1 : o.x2) - 966) / w * (c.mx - c.mn) + c.mn);
        ASSERT_EQ(strokes.size(), c.strokes.size());
        for (size_t i = 0; i < strokes.size(); ++i) {
            EXPECT_EQ(strokes[i].first, c.strokes[i].first);
            EXPECT_NEAR(strokes[i].second, c.strokes[i].second, 1e-6);
        }
        EXPECT_EQ(got.front().kind, c.gap < 5 ? Op::Line : Op::Circle);
    }
}

TEST_F(ExtGraphTest, ScrollRangeCountsWholeMinutesFromTheWindowStart)
{
    load();
    graph->page.UpdateScroll(at(10, 4, 59));
    EXPECT_FALSE(host.scroll.Visible);
    graph->page.UpdateScroll(at(10, 5, 0));
    EXPECT_TRUE(host.scroll.Visible);
    EXPECT_EQ(host.scroll.Max, 0);
    EXPECT_EQ(host.scroll.Value, 0);
}

// After midnight the next day's rows are read and drawn.
TEST_F(ExtGraphTest, RowsAcrossMidnightAreDrawn)
{
    Clock::setNow(at(23, 59, 55));
    load();
    row(at(23, 59, 50), 10);
    row(at(0, 0, 10, 2), 20);
    row(at(0, 0, 11, 2), 30);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    const std::vector<Op> c = curves(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].kind, Op::Circle);
    EXPECT_NEAR(c[0].y1, 15 * 70, 1e-3);
    EXPECT_EQ(c[1].kind, Op::Line);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(0, 0, 11, 2));
}

// 25 fields draw and label without any error box, live and in a replot.
TEST_F(ExtGraphTest, ManyFieldsDrawWithoutErrors)
{
    con.exec(QStringLiteral("DROP TABLE Readings"));
    QString columns;
    for (int i = 1; i <= 25; ++i)
        columns += QStringLiteral(", F%1 DOUBLE").arg(i);
    con.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME%1)").arg(columns));
    settings.m_Fields.clear();
    for (int i = 1; i <= 25; ++i)
        addField(QStringLiteral("F%1").arg(i), 0, 100, 0x0000FF);
    for (int s = 0; s < 3; ++s) {
        QVariantList v{QStringLiteral("2026-03-01"), vb::FormatDate(at(10, 0, s), QStringLiteral("hh:mm:ss"))};
        for (int i = 1; i <= 25; ++i)
            v << double(i + s);
        con.execute(QStringLiteral("INSERT INTO Readings VALUES (?%1)").arg(QStringLiteral(", ?").repeated(26)), v);
    }
    load();
    ASSERT_EQ(host.sets.size(), 25u);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    EXPECT_EQ(curves(2).size(), 25u * 2);
    EXPECT_EQ(host.sets[25].value, QStringLiteral("27.000"));
    graph->page.VScroll1.Max = 20;
    graph->page.VScroll1.Value = 0;
    graph->VScroll1_Change();
    EXPECT_FALSE(graph->page.LiveView);
    EXPECT_TRUE(dialogs->shown().empty());
}

// A tick that falls due while a pass lets events run is skipped, and the pass walks the rows it
// started with even when a value reading replaces the reader's result meanwhile.
TEST_F(ExtGraphTest, TickDuringAPassIsSkippedAndThePassKeepsItsRows)
{
    load();
    for (int s = 0; s < 4; ++s)
        row(at(10, 0, s), 10 * s);
    row(at(10, 15, 30), 99);
    graph->mReadValueOn = true;
    graph->mReadValueField = 1;
    Clock::setNow(at(10, 20, 0));
    int nested = 0;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        ++nested;
        graph->Timer1_Timer();            // skipped
        graph->Pic2_MouseMove(15 * 930); // reads 10:15:30 into the reader
    });
    poke.start(0);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    poke.stop();
    EXPECT_GT(nested, 0);
    EXPECT_EQ(curves(2).size(), 4u); // the last into the row past the poll's end
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
}

TEST_F(ExtGraphTest, HistoryWindowStartsAtScrollStepsOfSampleSeconds)
{
    load();
    for (int s = 0; s < 30; ++s)
        row(at(10, 0, s), s);
    graph->page.VScroll1.Max = 20;
    graph->page.VScroll1.Value = 10;
    pics.Picture3.Clear();
    pics.Pic2.Clear();
    graph->VScroll1_Change();
    EXPECT_FALSE(graph->page.LiveView);
    EXPECT_DOUBLE_EQ(graph->mHistoryStart, at(10, 0, 10));
    // A label a minute, from the start plus one minute.
    const auto prints = pics.Picture3.ops(Op::Print);
    ASSERT_GE(prints.size(), 2u);
    EXPECT_EQ(prints[0].text, QStringLiteral("10:01"));
    EXPECT_EQ(prints[1].text, QStringLiteral("10:02"));
    // The replot starts at the first row at or after the start, drawn from the minute's top.
    const std::vector<Op> c = curves(2);
    ASSERT_FALSE(c.empty());
    EXPECT_NEAR(c[0].y1, 15 * 10, 1e-3);
}

TEST_F(ExtGraphTest, HistoryReadFailuresShowTheirMessages)
{
    load();
    graph->page.VScroll1.Max = 20;
    graph->page.VScroll1.Value = 5;
    dialogs->answerMsgBox(Dialogs::vbOK);
    graph->VScroll1_Change(); // no row at or after 10:00:05
    EXPECT_EQ(dialogs->messages(), QStringList{"No Data availble to plot"});
    EXPECT_TRUE(graph->page.LiveView);

    dialogs->clear();
    settings.setTableName(QString());
    dialogs->answerMsgBox(Dialogs::vbRetry); // Initialize's error at load
    graph.reset();
    load();
    dialogs->answerMsgBox(Dialogs::vbOK);
    graph->page.VScroll1.Max = 20;
    graph->page.VScroll1.Value = 5;
    graph->VScroll1_Change();
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages()[1], QStringLiteral("Unable to read the data"));
}

// The window builds its reader's index between its events from the load on and then stops; an
// unload stops it too.
TEST_F(ExtGraphTest, ReadersIndexIsBuiltBetweenEventsFromTheLoadOn)
{
    row(at(10, 0, 30), 1);
    row(at(10, 0, 31), 2);
    load();
    ASSERT_TRUE(graph->objReadImport);
    EXPECT_FALSE(graph->objReadImport->indexReady());
    EXPECT_TRUE(graph->IndexTimer.Enabled());
    Wait::Until([&] { return !graph->IndexTimer.Enabled(); }, 10000);
    EXPECT_FALSE(graph->IndexTimer.Enabled());
    EXPECT_TRUE(graph->objReadImport->indexReady());

    graph.reset();
    load();
    EXPECT_TRUE(graph->IndexTimer.Enabled());
    graph->Form_Unload();
    EXPECT_FALSE(graph->IndexTimer.Enabled());
}

TEST_F(ExtGraphTest, ValueReadingShowsTheFirstRowAtTheCursorTime)
{
    load();
    settings.m_Fields[0]->Format = QStringLiteral("#0.000");
    row(at(10, 15, 30), 1234.5);
    row(at(10, 15, 31), 1.0);
    Clock::setNow(at(10, 20, 0));
    graph->Toolbar1_ButtonClick(QStringLiteral("ReadValue")); // one field: on at once
    graph->Pic2_MouseMove(15 * 930 + 7);
    EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:15:30 : 1234.500"));
    // A cursor later than now clears the tip; one with no row after it keeps the last text.
    graph->Pic2_MouseMove(15 * 1201);
    EXPECT_EQ(host.plotTip, QString());
    graph->Pic2_MouseMove(15 * 930);
    graph->Pic2_MouseMove(15 * 1000);
    EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:15:30 : 1234.500"));
}

// Coming back to the newest position shows the live page with what was drawn meanwhile.
TEST_F(ExtGraphTest, LivePageReturnsWithRowsDrawnMeanwhile)
{
    Pictures<ImageCanvas> img;
    graph = std::make_unique<ExtGraph>(img.all(), host, settings);
    graph->Form_Load();
    for (int s = 0; s < 3; ++s)
        row(at(10, 0, s), 50);
    graph->Timer1_Timer();
    graph->page.VScroll1.Max = 3;
    graph->page.VScroll1.Value = 1;
    graph->VScroll1_Change();
    ASSERT_FALSE(graph->page.LiveView);
    // New rows at a value of 90 while the history window shows.
    row(at(10, 0, 3), 90);
    row(at(10, 0, 4), 90);
    graph->Timer1_Timer();
    const int x = int((966 + 0.9 * (4935 - 966)) / 15), y = 3;
    const QColor red(255, 0, 0);
    const auto redNear = [&] {
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                found = found || img.Pic2.image().pixelColor(x + dx, y + dy) == red;
        return found;
    };
    EXPECT_FALSE(redNear());
    graph->page.VScroll1.Value = 3; // the newest position: its read finds rows
    graph->VScroll1_Change();
    EXPECT_TRUE(graph->page.LiveView);
    EXPECT_EQ(host.scroll.Value, 3);
    EXPECT_TRUE(redNear());
    graph.reset();
}

// The header's zones and scale edits.
TEST_F(ExtGraphTest, HeaderZonesAndScaleEdits)
{
    addField(QStringLiteral("Load"), 0, 50, 0x00FF00);
    load();
    const double L = 966, W = 5295;
    const double a = float(L + (W - L) * 0.35), b = float(L + (W - L) * 0.65);
    struct Zone {
        double x;
        int which; // 0 min, 1 colour, 2 max
    };
    for (const Zone z : {Zone{a - 1, 0}, Zone{a, 1}, Zone{b, 1}, Zone{b + 1, 2}}) {
        graph->Picture1_MouseMove(z.x, 260);
        EXPECT_EQ(graph->mMinZone, z.which == 0) << z.x;
        EXPECT_EQ(graph->mColourZone, z.which == 1) << z.x;
        EXPECT_EQ(graph->mMaxZone, z.which == 2) << z.x;
        EXPECT_EQ(graph->mHeaderRow, 2);
    }
    // Minimum equal to the maximum, maximum equal to the minimum: refused, nothing rebuilt.
    graph->Picture1_MouseMove(a - 1, 10);
    dialogs->answerInput(QStringLiteral("100"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    graph->Picture1_Click();
    graph->Picture1_MouseMove(b + 1, 10);
    dialogs->answerInput(QStringLiteral("0"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    graph->Picture1_Click();
    EXPECT_EQ(dialogs->messages(), (QStringList{"Minimum scale must be less than maximum scale",
                                                "Maximum scale must be greater than minimum scale"}));
    EXPECT_EQ(settings.m_Fields[0]->Min, 0);
    EXPECT_EQ(settings.m_Fields[0]->max, 100);
    EXPECT_EQ(host.sets.size(), 2u);
    // An accepted minimum rebuilds the header with it.
    graph->Picture1_MouseMove(a - 1, 10);
    dialogs->answerInput(QStringLiteral("-5"));
    pics.Picture1.Clear();
    graph->Picture1_Click();
    EXPECT_EQ(settings.m_Fields[0]->Min, -5);
    bool shown = false;
    for (const Op &o : pics.Picture1.ops(Op::Print))
        shown = shown || o.text == QStringLiteral("-5");
    EXPECT_TRUE(shown);
    EXPECT_EQ(host.sets.size(), 2u);
}

// A right click opens the properties and lays out exactly one set per field again.
TEST_F(ExtGraphTest, PropertiesThenRefreshKeepsOneLabelSetPerField)
{
    addField(QStringLiteral("Load"), 0, 50, 0x00FF00);
    addField(QStringLiteral("Flow"), 0, 50, 0x00FF00);
    load();
    ASSERT_EQ(host.sets.size(), 3u);
    host.properties = [](const std::shared_ptr<clsField> &f) { f->DisplayName = QStringLiteral("Hook"); };
    graph->Label_MouseDown(1, 2);
    EXPECT_EQ(host.sets.size(), 3u);
    EXPECT_EQ(host.sets[2].name, QStringLiteral("Hook"));
    EXPECT_TRUE(dialogs->shown().empty());
    // The number format chosen from the list.
    host.list = [](const QStringList &items) { return int(items.indexOf(QStringLiteral("1.23456E+01"))); };
    graph->Label2_Click(0);
    EXPECT_EQ(settings.m_Fields[0]->Format, QStringLiteral("0.00e+00"));
    EXPECT_EQ(host.sets[1].value, QStringLiteral("0.00e+00"));
    // Renaming the first curve names the window.
    dialogs->answerInput(QStringLiteral("Bit Depth"));
    graph->Label1_Click(0);
    EXPECT_EQ(host.caption, QStringLiteral("Bit Depth"));
}

// A curve's name and units are asked alike; a cancelled or empty answer leaves the curve as it was.
TEST_F(ExtGraphTest, CurveNameAndUnitsFromTheInputBox)
{
    addField(QStringLiteral("Load"), 0, 50, 0x00FF00);
    addField(QStringLiteral("Flow"), 0, 50, 0x00FF00);
    load();
    const QString caption = host.caption;
    dialogs->answerInput(QStringLiteral("bar"));
    graph->Label3_Click(1);
    dialogs->answerInput(QStringLiteral("Rate"));
    graph->Label1_Click(1);
    for (const std::optional<QString> &refusal : {std::optional<QString>(), std::optional<QString>(QString())}) {
        dialogs->answerInput(refusal);
        graph->Label3_Click(1);
        dialogs->answerInput(refusal);
        graph->Label1_Click(1);
    }
    EXPECT_EQ(settings.m_Fields[1]->Unit, QStringLiteral("bar"));
    EXPECT_EQ(settings.m_Fields[1]->DisplayName, QStringLiteral("Rate"));
    EXPECT_EQ(host.sets[2].units, QStringLiteral("bar"));
    EXPECT_EQ(host.sets[2].name, QStringLiteral("Rate"));
    EXPECT_EQ(host.caption, caption); // only the first curve names the window
    ASSERT_EQ(dialogs->shown().size(), 6u);
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Enter parameter units"));
    EXPECT_EQ(dialogs->shown()[1].prompt, QStringLiteral("Enter parameter name"));
    EXPECT_EQ(dialogs->shown()[1].title, QStringLiteral("KORA Graphs"));
}

TEST_F(ExtGraphTest, PrintNeedsADataFileAndFlagsTheImportedData)
{
    load();
    gDataFileName = QStringLiteral("x");
    dialogs->answerMsgBox(Dialogs::vbOK);
    graph->Toolbar1_ButtonClick(QStringLiteral("Print"));
    EXPECT_EQ(dialogs->messages(), QStringList{"File Name should be Supplied first."});
    bool flagged = false;
    GraphDialogs::Hooks h;
    h.showPrintGraph = [&] { flagged = gPrintImportedData && gPrintFormIndex == 0; };
    GraphDialogs::Install(h);
    gDataFileName = QStringLiteral("/tmp/file.mdb");
    graph->Toolbar1_ButtonClick(QStringLiteral("Print"));
    EXPECT_TRUE(flagged);
    EXPECT_FALSE(gPrintImportedData);
}

// The window's Window-menu element is its own: graph slot 33 may hold one at the same time.
TEST_F(ExtGraphTest, WindowMenuEntryIsNotAGraphSlots)
{
    std::map<int, QString> entries{{33, QStringLiteral("Graph 33")}};
    MainWindowLink::Hooks h;
    h.addWindowEntry = [&](int index, const QString &caption) {
        if (entries.count(index))
            vb::Raise(vb::ErrObjectLoaded);
        entries[index] = caption;
    };
    h.removeWindowEntry = [&](int index) { entries.erase(index); };
    MainWindowLink::Install(h);
    load();
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[33], QStringLiteral("Graph 33"));
    graph->Form_Unload();
    EXPECT_EQ(entries.size(), 1u);
}

// The other program, as a process of its own, writing the table of the fixture.
class ExtGraphWriterTest : public ExtGraphTest {
protected:
    void SetUp() override
    {
        ExtGraphTest::SetUp();
        ASSERT_TRUE(writer.started);
        ASSERT_EQ(writer.open(path, false), QStringLiteral("ok"));
    }
    QString write(const QVariant &date, const QVariant &time, double depth)
    {
        return writer.exec(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 0)"),
                           {QJsonValue::fromVariant(date), QJsonValue::fromVariant(time), depth});
    }
    QString write(double t, double depth)
    {
        return write(vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss")), depth);
    }
    TableWriter writer;
};

// The other program's write lock (taken with BEGIN EXCLUSIVE) as the window loads, as the mouse
// reads a value and as the history bar moves: each is no read this time, with no box; once the
// lock is gone the window reads, draws and shows values as usual.
TEST_F(ExtGraphWriterTest, LockOfTheOtherProgramIsNoReadThisTime)
{
    Clock::setNow(at(10, 20, 0));
    ASSERT_EQ(write(at(10, 20, 0), 10), QStringLiteral("ok"));
    ASSERT_EQ(writer.exec(QStringLiteral("BEGIN EXCLUSIVE")), QStringLiteral("ok"));
    ASSERT_EQ(write(at(10, 20, 1), 20), QStringLiteral("ok"));
    load();
    graph->mReadValueOn = true;
    graph->mReadValueField = 1;
    const auto lockedReads = [&] {
        graph->Pic2_MouseMove(0);
        EXPECT_EQ(host.plotTip, QStringLiteral("<unset>"));
        graph->page.VScroll1.Max = 20;
        graph->page.VScroll1.Value = 5;
        graph->VScroll1_Change();
        EXPECT_TRUE(graph->page.LiveView);
        graph->Timer1_Timer();
        EXPECT_TRUE(curves(2).empty());
    };
    pics.Pic2.Clear();
    lockedReads();
    EXPECT_TRUE(dialogs->shown().empty());

    ASSERT_EQ(writer.exec(QStringLiteral("COMMIT")), QStringLiteral("ok"));
    graph->Timer1_Timer();
    ASSERT_EQ(curves(2).size(), 1u);
    EXPECT_EQ(host.sets[1].value, QStringLiteral("20.000"));
    Clock::setNow(at(10, 25, 0));
    graph->Pic2_MouseMove(15 * 1);
    EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:20:01 : 20.000"));

    // Locked again once the reader is open.
    host.plotTip = QStringLiteral("<unset>");
    ASSERT_EQ(writer.exec(QStringLiteral("BEGIN EXCLUSIVE")), QStringLiteral("ok"));
    ASSERT_EQ(write(at(10, 20, 2), 30), QStringLiteral("ok"));
    pics.Pic2.Clear();
    lockedReads();
    EXPECT_TRUE(dialogs->shown().empty());
    ASSERT_EQ(writer.exec(QStringLiteral("COMMIT")), QStringLiteral("ok"));
    graph->Pic2_MouseMove(15 * 2);
    EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:20:02 : 30.000"));
    graph->page.VScroll1.Value = 1;
    graph->VScroll1_Change();
    EXPECT_FALSE(graph->page.LiveView);
    EXPECT_TRUE(dialogs->shown().empty());
}

// The other program empties its table, or makes it again, and goes on writing from rowid 1: the
// window draws the new rows and reads their values.
TEST_F(ExtGraphWriterTest, NewRowsAfterTheTableWasEmptiedOrMadeAgainAreDrawn)
{
    const QStringList drop{QStringLiteral("DROP TABLE Readings"),
                           QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE)")};
    for (const QStringList &reset : {QStringList{QStringLiteral("DELETE FROM Readings")}, drop}) {
        SCOPED_TRACE(reset.join(QStringLiteral("; ")).toStdString());
        host.plotTip.clear();
        ASSERT_EQ(writer.exec(QStringLiteral("DELETE FROM Readings")), QStringLiteral("ok"));
        graph.reset();
        load();
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(write(at(10, 0, s), 10), QStringLiteral("ok"));
        graph->Timer1_Timer();
        EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
        for (const QString &sql : reset)
            ASSERT_EQ(writer.exec(sql), QStringLiteral("ok"));
        for (int s = 4; s < 7; ++s)
            ASSERT_EQ(write(at(10, 0, s), 10 * s), QStringLiteral("ok"));
        pics.Pic2.Clear();
        graph->Timer1_Timer();
        const std::vector<Op> c = curves(2);
        ASSERT_EQ(c.size(), 2u); // 10:00:04 starts the curve
        EXPECT_NEAR(c[0].y1, 15 * 4, 1e-3);
        EXPECT_NEAR(c[1].y2, 15 * 6, 1e-3);
        EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 6));
        EXPECT_EQ(host.sets[1].value, QStringLiteral("60.000"));
        graph->mReadValueOn = true;
        graph->mReadValueField = 1;
        graph->Pic2_MouseMove(15 * 5);
        EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:00:05 : 50.000"));
        EXPECT_TRUE(dialogs->shown().empty());
    }
}

// Dates or times in forms the reader does not read: one box at the poll names each such column
// with one of its cells; the rows that can be read are drawn, and later polls say nothing more.
TEST_F(ExtGraphWriterTest, UnreadableDateAndTimeColumnsAreNamedOnce)
{
    load();
    ASSERT_EQ(write(at(10, 0, 0), 10), QStringLiteral("ok"));
    ASSERT_EQ(write(QStringLiteral("01-Mar-2026"), QStringLiteral("10:00:01"), 20), QStringLiteral("ok"));
    ASSERT_EQ(write(QStringLiteral("2026-03-01"), 36002, 30), QStringLiteral("ok"));
    ASSERT_EQ(write(at(10, 0, 3), 40), QStringLiteral("ok"));
    dialogs->answerMsgBox(Dialogs::vbRetry);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    EXPECT_EQ(curves(2).size(), 1u);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("External Data Display - Timer1_Timer"));
    EXPECT_EQ(dialogs->messages()[0],
              QStringLiteral("The date column RDate holds cells that cannot be read as a date, such as \"01-Mar-2026\"; their rows are not drawn.\n"
                             "The time column RTime holds cells that cannot be read as a time of day, such as \"36002\"; their rows are not drawn."));
    ASSERT_EQ(write(QStringLiteral("01/03/2026"), QStringLiteral("10:00:04"), 50), QStringLiteral("ok"));
    ASSERT_EQ(write(at(10, 0, 5), 60), QStringLiteral("ok"));
    graph->Timer1_Timer();
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 5));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

namespace {
std::vector<Op::Kind> kinds(const std::vector<Op> &ops)
{
    std::vector<Op::Kind> out;
    for (const Op &o : ops)
        out.push_back(o.kind);
    return out;
}
double seconds(double days) { return days * 86400; }
} // namespace

// The other program pauses (a pump stop) for longer than a poll's span (120 s at 1 s sampling),
// longer than a band, longer than the page shows, or for hours, and then goes on: the rows after
// the pause are drawn on the page and counted, the pause stays empty (the first row after it is a
// dot), and the next poll goes on from them.
TEST_F(ExtGraphWriterTest, RowsAfterAPauseOfAnyLengthAreDrawn)
{
    for (int pause : {150, 300, 600, 5 * 3600}) {
        SCOPED_TRACE(pause);
        ASSERT_EQ(writer.exec(QStringLiteral("DELETE FROM Readings")), QStringLiteral("ok"));
        graph.reset();
        Clock::setNow(at(10, 0, 20));
        load();
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(write(at(10, 0, s), s), QStringLiteral("ok"));
        graph->Timer1_Timer();
        ASSERT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));

        const double t0 = at(10, 0, 3) + pause / 86400.0;
        const auto after = [&](int s) { return t0 + s / 86400.0; };
        Clock::setNow(after(10));
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(write(after(s), 50 + s), QStringLiteral("ok"));
        pics.Pic2.Clear();
        graph->Timer1_Timer();
        std::vector<Op> c = curves(2);
        ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Circle, Op::Line, Op::Line, Op::Line}));
        EXPECT_NEAR(seconds(graph->mLastReadTime), seconds(after(3)), 1e-3);
        EXPECT_EQ(host.sets[1].value, QStringLiteral("53.000"));
        // On the page, where the top time puts them.
        const double top = graph->page.FormUpdatedTime;
        EXPECT_NEAR(c[0].y1, 15 * seconds(t0 - top), 1e-2);
        for (const Op &o : c) {
            EXPECT_GE(std::min(o.y1, o.y2), 0);
            EXPECT_LE(std::max(o.y1, o.y2), pics.Pic2.Height());
        }

        for (int s = 4; s < 6; ++s)
            ASSERT_EQ(write(after(s), 50 + s), QStringLiteral("ok"));
        pics.Pic2.Clear();
        graph->Timer1_Timer();
        c = curves(2);
        ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Line, Op::Line}));
        EXPECT_NEAR(seconds(graph->mLastReadTime), seconds(after(5)), 1e-3);
        EXPECT_NEAR(c[1].y2, 15 * seconds(after(5) - graph->page.FormUpdatedTime), 1e-2);
        EXPECT_TRUE(dialogs->shown().empty());
    }
}

// A logger writing julianday('now') into a REAL column: its rows are drawn at this computer's
// local time (here an hour east of UTC). A row far ahead of the clock (the logger's clock set
// decades ahead for a moment) is passed over and said once, and the rows written after it are
// drawn.
TEST_F(ExtGraphWriterTest, JulianDaysAreDrawnAndARowFarAheadIsPassedOver)
{
    const LocalZone zone(1);
    ASSERT_EQ(writer.exec(QStringLiteral("CREATE TABLE Log (t REAL, Depth REAL)")), QStringLiteral("ok"));
    settings.setTableName(QStringLiteral("Log"));
    settings.setDateField(QStringLiteral("t"));
    settings.setTimeField(QStringLiteral("t"));
    load();
    const auto log = [&](const char *utc, double depth) {
        return writer.exec(QStringLiteral("INSERT INTO Log VALUES (julianday(?), ?)"), {QString::fromLatin1(utc), depth});
    };
    for (const auto &[utc, depth] : {std::pair{"2026-03-01 09:00:00", 1}, {"2026-03-01 09:00:01", 2}, {"2062-03-01 09:00:02", 99},
                                     {"2026-03-01 09:00:02", 3}})
        ASSERT_EQ(log(utc, depth), QStringLiteral("ok"));
    dialogs->answerMsgBox(Dialogs::vbRetry);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    std::vector<Op> c = curves(2);
    ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Line, Op::Line}));
    EXPECT_NEAR(c[0].y1, 0, 1e-3);
    EXPECT_NEAR(c[1].y2, 30, 1e-3);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 2));
    EXPECT_EQ(host.sets[1].value, QStringLiteral("3.000"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("External Data Display - Timer1_Timer"));
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("Rows of the table lie far ahead of this computer's clock, the first at "
                                                     "01-Mar-2062 10:00:02: they are passed over until the clock comes near them."));

    ASSERT_EQ(log("2026-03-01 09:00:03", 4), QStringLiteral("ok"));
    ASSERT_EQ(log("2026-03-01 09:00:04", 5), QStringLiteral("ok"));
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    c = curves(2);
    ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Line, Op::Line}));
    EXPECT_NEAR(c[1].y2, 60, 1e-3);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 4));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

// pandas writes a missing value (NaN) as NULL. One box at the poll names the column and the
// first row where it is empty, whichever answer is given; the other curve is drawn whole, the
// empty column's curve leaves those rows out and goes on at its next value, and later polls say
// nothing more. A value read at such a row says the same in the tip.
TEST_F(ExtGraphWriterTest, EmptyCellsAreNamedOnceAndLeftOutOfTheirCurve)
{
    addField(QStringLiteral("Load"), 0, 100, 0x00FF00);
    const QStringList columns{QStringLiteral("Depth"), QStringLiteral("Load")};
    ASSERT_EQ(writer.createFrame(QStringLiteral("frame"), columns), QStringLiteral("ok"));
    settings.setTableName(QStringLiteral("frame"));
    settings.setDateField(QStringLiteral("time"));
    settings.setTimeField(QStringLiteral("time"));
    const auto stamp = [](int s) { return vb::FormatDate(at(10, 0, s), QStringLiteral("yyyy-mm-dd hh:mm:ss")); };
    int index = 0;
    const auto frameRow = [&](int s, double depth, const QJsonValue &load) {
        QJsonArray rows;
        rows.append(QJsonArray{index++, stamp(s), depth, load});
        return writer.insertFrame(QStringLiteral("frame"), columns, rows);
    };
    for (int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(writer.exec(QStringLiteral("DELETE FROM \"frame\"")), QStringLiteral("ok"));
        graph.reset();
        dialogs->clear();
        load();
        for (const auto &[s, depth, cell] : {std::tuple{0, 1.0, QJsonValue(10)}, {1, 2.0, QJsonValue()}, {2, 3.0, QJsonValue()},
                                             {3, 4.0, QJsonValue(40)}})
            ASSERT_EQ(frameRow(s, depth, cell), QStringLiteral("ok"));
        dialogs->answerMsgBox(answer);
        pics.Pic2.Clear();
        graph->Timer1_Timer();
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("External Data Display - Timer1_Timer"));
        EXPECT_EQ(dialogs->messages()[0],
                  QStringLiteral("The column Load is empty in the row of 01-Mar-2026 10:00:01. The curve leaves out such rows."));
        EXPECT_EQ(kinds(curves(2)), (std::vector<Op::Kind>{Op::Line, Op::Line, Op::Line}));
        const std::vector<Op> loadCurve = curves(2, 0x00FF00);
        ASSERT_EQ(kinds(loadCurve), std::vector<Op::Kind>{Op::Line});
        EXPECT_NEAR(loadCurve[0].y1, 0, 1e-3);
        EXPECT_NEAR(loadCurve[0].y2, 45, 1e-3);
        EXPECT_EQ(host.sets[2].value, QStringLiteral("40.000"));
        EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));

        ASSERT_EQ(frameRow(4, 5, QJsonValue()), QStringLiteral("ok"));
        ASSERT_EQ(frameRow(5, 6, 60), QStringLiteral("ok"));
        graph->Timer1_Timer();
        EXPECT_EQ(dialogs->shown().size(), 1u);
        EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 5));
        EXPECT_EQ(host.sets[2].value, QStringLiteral("60.000"));

        graph->mReadValueOn = true;
        graph->mReadValueField = 2;
        graph->Pic2_MouseMove(15 * 4);
        EXPECT_EQ(host.plotTip, QStringLiteral("The column Load is empty in the row of 01-Mar-2026 10:00:04."));
        graph->Pic2_MouseMove(15 * 5);
        EXPECT_EQ(host.plotTip, QStringLiteral("Load at 10:00:05 : 60.000"));
        EXPECT_EQ(dialogs->shown().size(), 1u);
    }
}

// The other program drops its table and makes it again (as pandas' to_sql with if_exists="replace"
// does) with polls in between: a poll or two without the table read nothing and show no box; a
// table still missing at the third poll is said once in the status bar; once it is back its rows
// are drawn and the status bar shows the state again. Value reading and the history bar read
// nothing meanwhile.
TEST_F(ExtGraphWriterTest, TableMissingForSomePollsIsNoReadThisTime)
{
    QStringList status;
    MainWindowLink::Hooks h;
    h.showStatus = [&](const QString &text) { status << text; };
    h.currentStatus = [] { return QStringLiteral("Acquiring Data"); };
    MainWindowLink::Install(h);
    load();
    int second = 0;
    for (; second < 3; ++second)
        ASSERT_EQ(write(at(10, 0, second), second), QStringLiteral("ok"));
    graph->Timer1_Timer();
    graph->mReadValueOn = true;
    graph->mReadValueField = 1;
    const QString said = QStringLiteral("The table Readings is not in the database %1 at present: it is read again once it is back.").arg(path);
    for (int missing : {1, 2, 3, 5}) {
        SCOPED_TRACE(missing);
        ASSERT_EQ(writer.exec(QStringLiteral("DROP TABLE Readings")), QStringLiteral("ok"));
        for (int poll = 0; poll < missing; ++poll) {
            graph->Timer1_Timer();
            host.plotTip = QStringLiteral("<unset>");
            graph->Pic2_MouseMove(15 * (1 + poll));
            EXPECT_EQ(host.plotTip, QStringLiteral("<unset>"));
            graph->page.VScroll1.Max = 20;
            graph->page.VScroll1.Value = 5;
            graph->VScroll1_Change();
            EXPECT_TRUE(graph->page.LiveView);
        }
        EXPECT_TRUE(dialogs->shown().empty());
        EXPECT_EQ(status, missing >= 3 ? QStringList{said} : QStringList());

        ASSERT_EQ(writer.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE)")),
                  QStringLiteral("ok"));
        const int first = second;
        for (; second < first + 3; ++second)
            ASSERT_EQ(write(at(10, 0, second), second), QStringLiteral("ok"));
        pics.Pic2.Clear();
        graph->Timer1_Timer();
        EXPECT_EQ(kinds(curves(2)), (std::vector<Op::Kind>{Op::Line, Op::Line}));
        EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, second - 1));
        EXPECT_EQ(status, missing >= 3 ? (QStringList{said, QStringLiteral("Acquiring Data")}) : QStringList());
        status.clear();
    }
    EXPECT_TRUE(dialogs->shown().empty());
}

// The other program writes 1, 2, 10 or 50 rows a second, all of a second with the same whole-second
// time, and pauses for 100 s, 125 s (longer than a poll's span of 120 s) or 10 minutes, polled
// every 7 s throughout: every row after the pause is drawn, the last-read time follows the rows,
// and a poll reads no more than the rows since the last one drawn.
TEST_F(ExtGraphWriterTest, RowsAfterAPauseAreDrawnAtAnyRate)
{
    const int before = 10, after = 21;
    for (int rate : {1, 2, 10, 50})
        for (int pause : {100, 125, 600}) {
            SCOPED_TRACE(QStringLiteral("%1 rows a second, %2 s pause").arg(rate).arg(pause).toStdString());
            ASSERT_EQ(writer.exec(QStringLiteral("DELETE FROM Readings")), QStringLiteral("ok"));
            graph.reset();
            host.shownValues.clear();
            Clock::setNow(at(10, 0, 0));
            load();
            std::set<QString> written;
            int value = 0, largestRead = 0;
            double last = 0;
            QJsonArray batch;
            for (int s = 0; s < before + pause + after + 14; ++s) {
                if (s < before || (s >= before + pause && s < before + pause + after))
                    for (int k = 0; k < rate; ++k, ++value) {
                        last = at(10, 0, 0) + s / 86400.0;
                        batch.append(QJsonArray{vb::FormatDate(last, QStringLiteral("yyyy-mm-dd")),
                                                vb::FormatDate(last, QStringLiteral("hh:mm:ss")), value});
                        // The first row only starts the curve.
                        if (value > 0)
                            written.insert(vb::Format(value, QStringLiteral("#0.000")));
                    }
                if ((s + 1) % 7)
                    continue;
                if (!batch.isEmpty()) {
                    ASSERT_EQ(writer.many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 0)"), std::exchange(batch, {})),
                              QStringLiteral("ok"));
                }
                Clock::setNow(at(10, 0, 0) + (s + 1) / 86400.0);
                pics.Pic2.Clear();
                graph->Timer1_Timer();
                largestRead = std::max(largestRead, graph->objReadImport->oData.RecordCount());
            }
            std::vector<QString> missing;
            std::set_difference(written.begin(), written.end(), host.shownValues.begin(), host.shownValues.end(),
                                std::back_inserter(missing));
            EXPECT_TRUE(missing.empty()) << missing.size() << " of " << value << " rows never drawn, such as "
                                         << missing.front().toStdString();
            EXPECT_NEAR(seconds(graph->mLastReadTime), seconds(last), 1e-3);
            EXPECT_LE(largestRead, 8 * rate) << "rows read at one poll";
            EXPECT_TRUE(dialogs->shown().empty());
        }
}

// Other programs put a new file in the place of the watched one (sql.js's export saved with a
// rename, a logger that copies, writes and renames) or write the whole file anew over it (sql.js
// writing its buffer: the same size, the header's change counter where it was): each poll draws
// the rows the new file brings, on from the last row drawn; the status bar says once that the
// file was replaced and the next poll shows the state again; value reading reads the new file.
TEST_F(ExtGraphTest, FileReplacedByTheOtherProgramIsReadAgain)
{
    QStringList status;
    MainWindowLink::Hooks h;
    h.showStatus = [&](const QString &text) { status << text; };
    h.currentStatus = [] { return QStringLiteral("Acquiring Data"); };
    MainWindowLink::Install(h);
    const QString fixtures = QStringLiteral(KORA_EXTDATA_DIR "/fixtures/");
    enum class How { SqlJsRename, SqlJsInPlace, CopyWriteRename };
    for (How how : {How::SqlJsRename, How::SqlJsInPlace, How::CopyWriteRename}) {
        SCOPED_TRACE(int(how));
        graph.reset();
        status.clear();
        const QString file = config->path() + QStringLiteral("/logger%1.mdb").arg(int(how));
        TableWriter python;
        ASSERT_TRUE(python.started);
        // Version n of the file: the rows up to 10:00:03, 10:00:06, 10:00:09.
        const auto version = [&](int n) {
            if (how == How::CopyWriteRename) {
                QJsonArray rows;
                for (int s = n == 1 ? 0 : 3 * n - 2; s <= 3 * n; ++s)
                    rows.append(QJsonArray{QStringLiteral("2026-03-01"), QStringLiteral("10:00:%1").arg(s, 2, 10, QLatin1Char('0')), 10 * s});
                if (n == 1) {
                    ASSERT_EQ(python.open(file, false), QStringLiteral("ok"));
                    ASSERT_EQ(python.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE)")),
                              QStringLiteral("ok"));
                    ASSERT_EQ(python.many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 0)"), rows), QStringLiteral("ok"));
                    return;
                }
                ASSERT_EQ(python.run({{QStringLiteral("op"), QStringLiteral("replace")}, {QStringLiteral("path"), file},
                                      {QStringLiteral("sql"), QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, 0)")},
                                      {QStringLiteral("rows"), rows}}),
                          QStringLiteral("ok"));
                return;
            }
            QFile fixture(fixtures + QStringLiteral("sqljs-%1.mdb").arg(n));
            ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
            const QByteArray bytes = fixture.readAll();
            if (how == How::SqlJsInPlace && n > 1) {
                QFile out(file); // truncated and written as it is: the same file
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(out.write(bytes), bytes.size());
                return;
            }
            QFile out(file + QStringLiteral(".new"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(bytes), bytes.size());
            out.close();
            ASSERT_EQ(::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()), 0);
        };
        version(1);
        if (HasFatalFailure())
            return;
        // Another path empties the table name and the fields.
        settings.setDBaseName(file);
        settings.setTableName(QStringLiteral("Readings"));
        addField(QStringLiteral("Depth"), 0, 100, 0x0000FF);
        Clock::setNow(at(10, 0, 20));
        load();
        graph->Timer1_Timer();
        ASSERT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
        const QString said = QStringLiteral("The file %1 was replaced by another file or written anew: it is read again from the last "
                                            "row drawn.")
                                 .arg(file);
        for (int n : {2, 3}) {
            SCOPED_TRACE(n);
            version(n);
            if (HasFatalFailure())
                return;
            pics.Pic2.Clear();
            graph->Timer1_Timer();
            const std::vector<Op> c = curves(2);
            ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Line, Op::Line, Op::Line}));
            EXPECT_NEAR(c[0].y1, 15 * (3 * n - 3), 1e-3);
            EXPECT_NEAR(c[2].y2, 15 * 3 * n, 1e-3);
            EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3 * n));
            EXPECT_EQ(host.sets[1].value, vb::Format(30 * n, QStringLiteral("#0.000")));
        }
        EXPECT_EQ(status, (QStringList{said, QStringLiteral("Acquiring Data")}));
        graph->Timer1_Timer();
        EXPECT_EQ(status.size(), 2);
        graph->mReadValueOn = true;
        graph->mReadValueField = 1;
        graph->Pic2_MouseMove(15 * 8);
        EXPECT_EQ(host.plotTip, QStringLiteral("Depth at 10:00:08 : 80.000"));
        EXPECT_TRUE(dialogs->shown().empty());
    }
}

// A logger writing strftime('%s', 'now') (seconds since 1970, UTC) into a column of no declared
// type, which keeps the text: its rows are drawn at this computer's local time (an hour east of
// UTC here).
TEST_F(ExtGraphWriterTest, UnixTimesAreDrawnAtLocalTime)
{
    const LocalZone zone(1);
    ASSERT_EQ(writer.exec(QStringLiteral("CREATE TABLE Log (t, Depth REAL)")), QStringLiteral("ok"));
    settings.setTableName(QStringLiteral("Log"));
    settings.setDateField(QStringLiteral("t"));
    settings.setTimeField(QStringLiteral("t"));
    load();
    for (int s = 0; s < 3; ++s)
        ASSERT_EQ(writer.exec(QStringLiteral("INSERT INTO Log VALUES (strftime('%s', ?), ?)"),
                              {QStringLiteral("2026-03-01 09:00:0%1").arg(s), s + 1}),
                  QStringLiteral("ok"));
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    const std::vector<Op> c = curves(2);
    ASSERT_EQ(kinds(c), (std::vector<Op::Kind>{Op::Line, Op::Line}));
    EXPECT_NEAR(c[0].y1, 0, 1e-3);
    EXPECT_NEAR(c[1].y2, 30, 1e-3);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 2));
    EXPECT_EQ(host.sets[1].value, QStringLiteral("3.000"));
    EXPECT_TRUE(dialogs->shown().empty());
}

namespace {
// Versions of one logger's file made by python's sqlite3, each a copy of the one before with
// more rows: version n holds the rows up to 10:00:(3n), Depth ten times the second.
std::vector<QByteArray> loggerVersions(const QString &folder, int count)
{
    std::vector<QByteArray> out;
    TableWriter python;
    EXPECT_TRUE(python.started);
    for (int n = 1; n <= count; ++n) {
        const QString file = folder + QStringLiteral("/version%1.mdb").arg(n);
        if (n == 1) {
            EXPECT_EQ(python.open(file, false), QStringLiteral("ok"));
            EXPECT_EQ(python.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE)")),
                      QStringLiteral("ok"));
        } else {
            EXPECT_EQ(python.run({{QStringLiteral("op"), QStringLiteral("close")}}), QStringLiteral("ok"));
            EXPECT_TRUE(QFile::copy(folder + QStringLiteral("/version%1.mdb").arg(n - 1), file));
            EXPECT_EQ(python.open(file, false), QStringLiteral("ok"));
        }
        QJsonArray rows;
        for (int s = n == 1 ? 0 : 3 * n - 2; s <= 3 * n; ++s)
            rows.append(QJsonArray{QStringLiteral("2026-03-01"), QStringLiteral("10:00:%1").arg(s, 2, 10, QLatin1Char('0')), 10 * s, 0});
        EXPECT_EQ(python.many(QStringLiteral("INSERT INTO Readings VALUES (?, ?, ?, ?)"), rows), QStringLiteral("ok"));
        EXPECT_EQ(python.run({{QStringLiteral("op"), QStringLiteral("close")}}), QStringLiteral("ok"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out.push_back(f.readAll());
        if (n < count) {
            EXPECT_EQ(python.open(file, false), QStringLiteral("ok"));
        }
    }
    return out;
}

// As a writer that is not SQLite writes the file anew over itself: emptied, then written.
void writeInPlace(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
}
} // namespace

// An in-place writer has the file emptied as the window loads: the reader opens it at the next
// poll, once it is written, without a box, and notices the file put in its place after that.
TEST_F(ExtGraphTest, FileEmptiedAsTheWindowLoadsIsOpenedOnceWritten)
{
    const std::vector<QByteArray> versions = loggerVersions(config->path(), 2);
    ASSERT_EQ(versions.size(), 2u);
    const QString file = config->path() + QStringLiteral("/inplace.mdb");
    writeInPlace(file, QByteArray()); // emptied, not yet written
    settings.setDBaseName(file);
    settings.setTableName(QStringLiteral("Readings"));
    addField(QStringLiteral("Depth"), 0, 100, 0x0000FF);
    load();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    writeInPlace(file, versions[0]);
    graph->Timer1_Timer();
    EXPECT_EQ(kinds(curves(2)).size(), 3u);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
    // The next version put in its place by a rename.
    writeInPlace(file + QStringLiteral(".new"), versions[1]);
    ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData()), 0);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    EXPECT_EQ(kinds(curves(2)).size(), 3u);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 6));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// A poll that finds the file half written by an in-place writer reads nothing and shows no box;
// the next poll reads it whole. A file that stays half written, unchanged, is said at the poll
// after, in the poll's box.
TEST_F(ExtGraphTest, FileHalfWrittenAtAPollIsReadWholeAtTheNext)
{
    const std::vector<QByteArray> versions = loggerVersions(config->path(), 3);
    ASSERT_EQ(versions.size(), 3u);
    const QString file = config->path() + QStringLiteral("/inplace.mdb");
    writeInPlace(file, versions[0]);
    settings.setDBaseName(file);
    settings.setTableName(QStringLiteral("Readings"));
    addField(QStringLiteral("Depth"), 0, 100, 0x0000FF);
    load();
    graph->Timer1_Timer();
    ASSERT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));

    writeInPlace(file, versions[1].left(versions[1].size() / 2));
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(curves(2).empty());
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 3));
    writeInPlace(file, versions[1]);
    graph->Timer1_Timer();
    EXPECT_EQ(kinds(curves(2)).size(), 3u);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 6));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    // Left half written.
    writeInPlace(file, versions[2].left(versions[2].size() / 2));
    graph->Timer1_Timer();
    EXPECT_TRUE(dialogs->shown().empty());
    dialogs->answerMsgBox(Dialogs::vbRetry);
    graph->Timer1_Timer();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("External Data Display - Timer1_Timer"));
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("malformed"))) << dialogs->messages()[0].toStdString();
    writeInPlace(file, versions[2]);
    pics.Pic2.Clear();
    graph->Timer1_Timer();
    EXPECT_EQ(kinds(curves(2)).size(), 3u);
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, at(10, 0, 9));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

namespace {
// The sqlite3 shell as a logger in Berlin: each run writes the rows of the given UTC seconds as
// local time text, datetime(…, 'localtime') split in its date and its time, Depth the second's
// number.
QString berlinLogger(const QString &file, const QString &sql)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral(KORA_SQLITE3), {file, sql});
    if (!shell.waitForFinished(15000) || shell.exitCode() != 0)
        return QString::fromUtf8(shell.readAllStandardError());
    return QStringLiteral("ok");
}
QString logSeconds(const QString &file, int from, int to)
{
    return berlinLogger(file, QStringLiteral("WITH RECURSIVE s(n) AS (SELECT %1 UNION ALL SELECT n + 1 FROM s WHERE n < %2) "
                                             "INSERT INTO Log SELECT date(u, 'localtime'), time(u, 'localtime'), n FROM "
                                             "(SELECT n, datetime('2026-10-25 00:59:40', '+' || n || ' seconds') AS u FROM s);")
                                  .arg(from)
                                  .arg(to));
}
} // namespace

// A logger writing Berlin's local time as text across the end of summer time (25 Oct 2026,
// 03:00 summer time becomes 02:00): 02:59:59 is followed by 02:00:00. Every row is drawn in the
// order it was written, the status bar says once that the times go back, and the page starts
// again with the band of 02:00:00 so that the rows after it land on it.
TEST_F(ExtGraphTest, RowsAfterLocalTimeGoesBackAreDrawnInTheOrderWritten)
{
    QStringList status;
    MainWindowLink::Hooks h;
    h.showStatus = [&](const QString &text) { status << text; };
    h.currentStatus = [] { return QStringLiteral("Acquiring Data"); };
    MainWindowLink::Install(h);
    const QString file = config->path() + QStringLiteral("/berlin.mdb");
    ASSERT_EQ(berlinLogger(file, QStringLiteral("CREATE TABLE Log (RDate TEXT, RTime TEXT, Depth REAL);")), QStringLiteral("ok"));
    settings.setDBaseName(file);
    settings.setTableName(QStringLiteral("Log"));
    settings.setDateField(QStringLiteral("RDate"));
    settings.setTimeField(QStringLiteral("RTime"));
    addField(QStringLiteral("Depth"), 0, 100, 0x0000FF);
    const auto local = [](int h, int m, int s) { return vb::DateSerial(2026, 10, 25) + vb::TimeSerial(h, m, s); };
    Clock::setNow(local(2, 59, 30));
    load();
    std::set<QString> written;
    // Polls every 7 s of the logger's seconds 0 (02:59:40) to 48 (02:00:28 winter time).
    for (int second = 0; second <= 48; second += 7) {
        ASSERT_EQ(logSeconds(file, second, std::min(second + 6, 48)), QStringLiteral("ok"));
        for (int k = second; k <= std::min(second + 6, 48); ++k)
            if (k > 0)
                written.insert(vb::Format(k, QStringLiteral("#0.000")));
        graph->Timer1_Timer();
    }
    std::vector<QString> missing;
    std::set_difference(written.begin(), written.end(), host.shownValues.begin(), host.shownValues.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << missing.size() << " rows never drawn, such as " << missing.front().toStdString();
    EXPECT_EQ(host.sets[1].value, QStringLiteral("48.000"));
    EXPECT_DOUBLE_EQ(graph->mLastReadTime, local(2, 0, 28));
    EXPECT_EQ(status.value(0), QStringLiteral("The times of the table Log go back, from 25-Oct-2026 02:59:59 to 25-Oct-2026 02:00:00: its "
                                              "rows are drawn in the order they were written."));
    EXPECT_EQ(status.count(status.value(0)), 1);
    // The rows after 02:00:00 on the page that starts again with its band.
    const double top = graph->page.FormUpdatedTime;
    EXPECT_LE(top, local(2, 0, 0));
    const std::vector<Op> c = curves(2);
    ASSERT_FALSE(c.empty());
    EXPECT_NEAR(c.back().y2, 15 * seconds(local(2, 0, 28) - top), 1e-2);
    for (const Op &o : c) {
        EXPECT_GE(std::min(o.y1, o.y2), 0);
        EXPECT_LE(std::max(o.y1, o.y2), pics.Pic2.Height());
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}
