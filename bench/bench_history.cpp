// A graph window's pages drawn again from the data file, on a file of one day (86,400 rows) and
// one of thirty days (2,592,000 rows), 64 curves of which 10 are formulas, on canvases that paint
// nothing: a history window of 4 minutes (`BM_HistoryWindow`) and its rows alone
// (`BM_WindowRows`); during playback, the live page redrawn by a resize (`BM_ResizeRedraw`) and
// the way back from a history window to the live page (`BM_BackToLive`). Every page lies in the
// middle of its file. The files are pagefiles.h's, made once and reused; the run ends with the
// ratio of each benchmark on the month's file to the day's.

#include "nullpage.h"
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
constexpr int kFormulas = pagefiles::kFormulas;
constexpr int kCurves = kMeasured + kFormulas;

void setUpParameters()
{
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gSampleDays = 1.0 / 86400;
    gSampleSeconds = 1;
    gTimeDivisions = 1;
    gLiveMode = true;
    pagefiles::defineParameters([](int p, ParameterDefinition &r) {
        r.color = p;
        r.format = QStringLiteral("#0.00");
        r.Gain = 1;
    });
    gNumberOfCurves[1] = kCurves;
    for (int p = 1; p <= kCurves; ++p)
        gGraphParams(p, 1) = std::int16_t(p);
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
    bool drew(long long rowsDrawn) const { return pictures.pic2.segments == rowsDrawn * kCurves; }

    nullpage::Pictures pictures;
    nullpage::NullHost host;
    Graph::GraphPage page{pictures.all(), host};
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
    // Checked before anything is timed: the window's 241 rows, from its first second to its last.
    {
        const auto moment = [](double t) { return dbase::StoredDate(t) + u' ' + dbase::StoredTime(t); };
        QString first, last;
        int rows = 0;
        for (db::Recordset rs = dbase::LogRowsBetween(con, w.middle, to); rs.next(); ++rows) {
            last = rs.value(1).toString() + u' ' + rs.value(2).toString();
            if (rows == 0)
                first = last;
        }
        if (rows != 241 || first != moment(w.middle) || last != moment(to)) {
            state.SkipWithError(("the window read " + std::to_string(rows) + " rows from " + first.toStdString() + " to " +
                                 last.toStdString() + ", not 241 from " + moment(w.middle).toStdString() + " to " +
                                 moment(to).toStdString())
                                    .c_str());
            return;
        }
    }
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
        state.SkipWithError(("the redraw drew " + std::to_string(w.pictures.pic2.segments) + " segments, not 200 a curve").c_str());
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
