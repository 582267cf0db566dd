// A graph window's pages drawn again from the data file, on a file of one day (86,400 rows) and
// one of thirty days (2,592,000 rows), 64 curves of which 10 are formulas, on canvases that paint
// nothing: a history window of 4 minutes (`BM_HistoryWindow`) and its rows alone
// (`BM_WindowRows`); during playback, the live page redrawn by a resize (`BM_ResizeRedraw`) and
// the way back from a history window to the live page (`BM_BackToLive`). Every page lies in the
// middle of its file. The files are pagefiles.h's, made once and reused; the run ends with the
// ratio of each benchmark on the month's file to the day's.

#include "pagefiles.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "graph/graphpage.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kMeasured = pagefiles::kMeasured;
constexpr int kFormulas = 10;
constexpr int kCurves = kMeasured + kFormulas;

class NullCanvas : public Canvas {
public:
    NullCanvas(double w, double h) : m_w(w), m_h(h) {}
    double Width() const override { return m_w; }
    double Height() const override { return m_h; }
    void Resize(double w, double h) override { m_w = w, m_h = h; }
    Scale ScaleMode() const override { return m_scale; }
    void SetScaleMode(Scale mode) override { m_scale = mode; }
    void SetUserScale(double, double, double, double) override { m_scale = Scale::User; }
    double ScaleWidth() const override { return m_scale == Scale::Pixels ? m_w / 15 : m_w; }
    double ScaleHeight() const override { return m_scale == Scale::Pixels ? m_h / 15 : m_h; }
    void SetScaleHeight(double) override {}
    void Cls() override {}
    void Line(double x1, double, double, double, std::int32_t) override
    {
        ++lines;
        segments += DrawWidth == 2; // the curves' width; the grid's is 1
        benchmark::DoNotOptimize(x1);
    }
    void Box(double, double, double, double, std::int32_t, bool) override {}
    void Circle(double x, double, double, std::int32_t) override { benchmark::DoNotOptimize(x); }
    void Print(const QString &) override {}
    double TextWidth(const QString &text) const override { return text.size() * 100.0; }
    double TextHeight(const QString &) const override { return 200; }
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}
    long long lines = 0, segments = 0;

private:
    double m_w, m_h;
    Scale m_scale = Scale::Twips;
};

class NullHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Graph"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &) override {}
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
    // The window's resize handler, reduced to its page redraw.
    void Form_Resize() override
    {
        if (page)
            page->RedrawPage();
    }
    Graph::GraphPage *page = nullptr;
};

void setUpParameters()
{
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gSampleDays = 1.0 / 86400;
    gSampleSeconds = 1;
    gTimeDivisions = 1;
    gLiveMode = true;
    gNumberOfParameters = kMeasured;
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    gNumberOfCurves[1] = kCurves;
    const QStringList formulas = {
        QStringLiteral("{p1}+{p2}"),         QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),         QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"),    QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    for (int p = 1; p <= kCurves; ++p) {
        ParameterDefinition &r = gDisplayParameters[p];
        r.name = QStringLiteral("P%1").arg(p);
        r.units = QStringLiteral("m");
        r.min = 0;
        r.max = 100;
        r.color = p;
        r.format = QStringLiteral("#0.00");
        r.FormIndex = 1;
        r.GraphVisible = true;
        r.Gain = 1;
        gGraphParams(p, 1) = std::int16_t(p);
        if (p > kMeasured) {
            gFormulae[p - kMeasured] = formulas[p - kMeasured - 1];
            gFormulaParameters[p - kMeasured] = r;
            gFormulaParameters[p - kMeasured].resetStatistics();
        }
    }
    gDisplayParameterCount = kCurves;
}

// A graph page of the 64 curves over the file of `rows` rows, as during playback.
struct Window {
    explicit Window(int rows)
    {
        setUpParameters();
        dbase::OpenDataFile(pagefiles::file(rows));
        dbase::State().bAtPlayBack = true;
        MainWindowLink::Hooks hooks;
        hooks.saveData = [] { return false; };
        hooks.playing = [] { return true; };
        MainWindowLink::Install(hooks);
        page.formIndex = 1;
        page.PlotLeft = 966;
        page.LiveView = true;
        host.page = &page;
        // The middle of the file, on a whole minute.
        middle = dbase::WholeMinute(pagefiles::rowTime(rows / 2));
    }
    ~Window()
    {
        dbase::resetGlobals();
        MainWindowLink::Reset();
    }
    // The live page of playback: the page starts at `middle` and the row played last lies 200 s on.
    void playedTo()
    {
        gGraphStartTime = middle;
        gReadingTime = middle + 200 / 86400.0;
        page.VScroll1.Max = page.VScroll1.Value = 500;
    }
    // One segment for each curve and row drawn, checked before anything is timed.
    bool drew(long long rowsDrawn) const { return pic2.segments == rowsDrawn * kCurves; }

    NullCanvas pic1{9000, 2000}, pic2{10000, 3600}, pic3{963, 3600}, pic4{10000, 3600}, picture2{10000, 3600},
        pic3h{963, 3600};
    NullHost host;
    Graph::GraphPage page{{&pic1, &pic2, &pic3, &pic4, &picture2, &pic3h}, host};
    double middle = 0;
};

// A history window of 4 minutes (240 segments a curve).
void BM_HistoryWindow(benchmark::State &state)
{
    Window w(int(state.range(0)));
    const double to = w.middle + 240 / 86400.0;
    w.page.PlotOldData(w.middle, to);
    if (!w.drew(240)) {
        state.SkipWithError("the history window did not draw 240 segments a curve");
        return;
    }
    for (auto _ : state)
        w.page.PlotOldData(w.middle, to);
}
BENCHMARK(BM_HistoryWindow)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMillisecond);

// The window's rows alone: the query and one pass over its rows, nothing drawn.
void BM_WindowRows(benchmark::State &state)
{
    Window w(int(state.range(0)));
    db::Connection &con = *dbase::State().m_MainCon;
    const double to = w.middle + 240 / 86400.0;
    long long read = 0;
    for (auto _ : state) {
        for (db::Recordset rs = dbase::LogRowsBetween(con, w.middle, to); rs.next();)
            benchmark::DoNotOptimize(rs.value(3));
        ++read;
    }
    benchmark::DoNotOptimize(read);
}
BENCHMARK(BM_WindowRows)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMicrosecond);

// A resize of the window on the live page during playback: the grid, then the curves from the
// page's start to the row played last (200 segments a curve).
void BM_ResizeRedraw(benchmark::State &state)
{
    Window w(int(state.range(0)));
    w.playedTo();
    w.page.RedrawPage();
    if (!w.drew(200)) {
        state.SkipWithError(("the redraw drew " + std::to_string(w.pic2.segments) + " segments, not 200 a curve").c_str());
        return;
    }
    for (auto _ : state)
        w.page.RedrawPage();
}
BENCHMARK(BM_ResizeRedraw)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMillisecond);

// From a history window back to the live page during playback: the bar moved to its end.
void BM_BackToLive(benchmark::State &state)
{
    Window w(int(state.range(0)));
    w.playedTo();
    const auto back = [&] {
        w.page.LiveView = false;
        w.page.VScroll1.Value = w.page.VScroll1.Max;
        w.page.VScroll1_Change();
    };
    back();
    if (!w.drew(200) || !w.page.LiveView) {
        state.SkipWithError("the way back did not draw the live page");
        return;
    }
    for (auto _ : state)
        back();
}
BENCHMARK(BM_BackToLive)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    General::resetGlobals();
    return pagefiles::RunBenchmarks(argc, argv);
}
