// A graph window's pages drawn again from the data file, on a file of one day (86,400 rows) and
// one of thirty days (2,592,000 rows), 64 curves of which 10 are formulas, on canvases that paint
// nothing: a history window of 4 minutes (`BM_HistoryWindow`) and its rows alone
// (`BM_WindowRows`); during playback, the live page redrawn by a resize (`BM_ResizeRedraw`) and
// the way back from a history window to the live page (`BM_BackToLive`). Every page lies in the
// middle of its file. Before anything is timed, each checks where the curves' segments lie: every
// curve a segment from each row's value to the next row's, at their seconds. The files are
// pagefiles.h's, made once and reused; the run ends with the ratio of each benchmark on the
// month's file to the day's.

#include "checked.h"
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
#include "settings/formula.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    // Runs `draw` with the curves' lines kept, and checks where they lie: each curve (its colour
    // is its parameter) has a segment from each row of the page, from `middle` on, to the next,
    // `rowsDrawn` of them, at the rows' seconds below the page's top (15 twips a second) and at
    // their values on the curve's scale: the measured values as recorded, the formulas over them
    // (a formula's running statistics from the page's first row). Empty when so.
    std::string drawnFault(const std::function<void()> &draw, long long rowsDrawn)
    {
        std::vector<nullpage::Segment> kept;
        pictures.pic2.kept = &kept;
        draw();
        pictures.pic2.kept = nullptr;
        std::map<int, std::vector<nullpage::Segment>> curves;
        for (const nullpage::Segment &s : kept)
            curves[s.color].push_back(s);
        // The values of the page's rows, formulas worked out row after row.
        const long long first = std::llround((middle - pagefiles::start()) * 86400);
        std::vector<std::vector<float>> values;
        vb::VbArray<float> row(gValues);
        vb::VbArray<ParameterDefinition> statistics(gFormulaParameters);
        for (long long r = first; r <= first + rowsDrawn; ++r) {
            std::vector<float> v(kCurves + 1);
            for (int p = 1; p <= kMeasured; ++p)
                v[std::size_t(p)] = row[p] = float(pagefiles::value(r, p));
            for (int k = 1; k <= kFormulas; ++k)
                v[std::size_t(kMeasured + k)] = float(Formula::FormulaValue(gFormulae[k], statistics[k], row));
            values.push_back(std::move(v));
        }
        const double width = pictures.pic2.Width() - page.PlotLeft;
        const auto x = [&](float v) { return page.PlotLeft + double(v) * width / 100; };
        const auto y = [&](long long k) { return 15 * ((pagefiles::rowTime(first + k) - middle) * 86400); };
        const auto text = [](auto n) { return std::to_string(n); };
        for (int p = 1; p <= kCurves; ++p) {
            const std::vector<nullpage::Segment> &drawn = curves[p];
            if (std::ssize(drawn) != rowsDrawn)
                return "curve " + text(p) + " has " + text(drawn.size()) + " segments, not " + text(rowsDrawn);
            for (long long k = 0; k < rowsDrawn; ++k) {
                const nullpage::Segment &s = drawn[std::size_t(k)];
                const float from = values[std::size_t(k)][std::size_t(p)], to = values[std::size_t(k + 1)][std::size_t(p)];
                if (std::fabs(s.x1 - x(from)) > 1e-3 || std::fabs(s.x2 - x(to)) > 1e-3 || std::fabs(s.y1 - y(k)) > 1e-3 ||
                    std::fabs(s.y2 - y(k + 1)) > 1e-3)
                    return "curve " + text(p) + "'s segment " + text(k) + " runs from (" + text(s.x1) + ", " + text(s.y1) + ") to (" +
                           text(s.x2) + ", " + text(s.y2) + "), not from (" + text(x(from)) + ", " + text(y(k)) + ") to (" +
                           text(x(to)) + ", " + text(y(k + 1)) + ")";
            }
        }
        return {};
    }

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
    if (!checked::Require(state, w.drawnFault([&] { w.page.PlotOldData(w.middle, to); }, 240)))
        return;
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
        if (!checked::Require(state, rows == 241 && first == moment(w.middle) && last == moment(to),
                              "the window read " + std::to_string(rows) + " rows from " + first.toStdString() + " to " +
                                  last.toStdString() + ", not 241 from " + moment(w.middle).toStdString() + " to " +
                                  moment(to).toStdString()))
            return;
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

// The window's rows by SQLite's C API alone, the columns the window needs: the rows between its
// two minutes on the (Date, Time) index in ID order (the window's own query once; the window now
// reads them by ID), each row's Date and Time as text and every measured column as a number.
void BM_WindowColumns(benchmark::State &state)
{
    Window w(int(state.range(0)));
    const double to = w.middle + 240 / 86400.0;
    sqlite3 *db = nullptr;
    sqlite3_stmt *rows = nullptr;
    struct Closer {
        sqlite3 *&db;
        sqlite3_stmt *&rows;
        ~Closer()
        {
            sqlite3_finalize(rows);
            sqlite3_close_v2(db);
        }
    } closer{db, rows};
    const QByteArray sql = "SELECT * FROM \"logData\" WHERE (\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?) "
                           "ORDER BY +\"ID\"";
    const QByteArray bounds[4] = {dbase::StoredDate(w.middle).toUtf8(), dbase::StoredTime(w.middle).toUtf8(),
                                  dbase::StoredDate(dbase::WholeMinute(to)).toUtf8(), dbase::StoredTime(dbase::WholeMinute(to)).toUtf8()};
    bool ready = sqlite3_open_v2(pagefiles::file(int(state.range(0))).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                 sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &rows, nullptr) == SQLITE_OK;
    for (int i = 0; ready && i < 4; ++i)
        ready = sqlite3_bind_text(rows, i + 1, bounds[i].constData(), int(bounds[i].size()), SQLITE_STATIC) == SQLITE_OK;
    if (!checked::Require(state, ready, std::string("the query could not be made: ") + sqlite3_errmsg(db)))
        return;
    // One pass: the rows read, the first and last moment, and the sum of every value.
    const auto pass = [&](std::string &first, std::string &last) {
        long long n = 0;
        double sum = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const auto *date = sqlite3_column_text(rows, 1);
            const auto *time = sqlite3_column_text(rows, 2);
            benchmark::DoNotOptimize(date);
            benchmark::DoNotOptimize(time);
            for (int j = 1; j <= kMeasured; ++j)
                sum += sqlite3_column_double(rows, j + 2);
            if (n++ == 0)
                first = std::string(reinterpret_cast<const char *>(date)) + ' ' + reinterpret_cast<const char *>(time);
            last = std::string(reinterpret_cast<const char *>(date)) + ' ' + reinterpret_cast<const char *>(time);
        }
        sqlite3_reset(rows);
        return std::pair{n, sum};
    };
    // Checked before anything is timed: the window's 241 rows with the values written into them.
    {
        const auto moment = [](double t) { return (dbase::StoredDate(t) + u' ' + dbase::StoredTime(t)).toStdString(); };
        std::string first, last;
        const auto [n, sum] = pass(first, last);
        const long long r0 = std::llround((w.middle - pagefiles::start()) * 86400);
        double want = 0;
        for (long long r = r0; r <= r0 + 240; ++r)
            for (int j = 1; j <= kMeasured; ++j)
                want += pagefiles::value(r, j);
        if (!checked::Require(state, n == 241 && first == moment(w.middle) && last == moment(to) && sum == want,
                              "the rows read were " + std::to_string(n) + " from " + first + " to " + last + ", summing to " +
                                  std::to_string(sum) + ", not 241 from " + moment(w.middle) + " to " + moment(to) +
                                  ", summing to " + std::to_string(want)))
            return;
    }
    std::string first, last;
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(first, last));
}
BENCHMARK(BM_WindowColumns)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMicrosecond);

// A resize of the window on the live page during playback: the grid, then the curves from the
// page's start to the row played last (200 segments a curve).
void BM_ResizeRedraw(benchmark::State &state)
{
    Window w(int(state.range(0)));
    w.playedTo();
    if (!checked::Require(state, w.drawnFault([&] { w.page.RedrawPage(); }, 200)))
        return;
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
    if (!checked::Require(state, w.drawnFault(back, 200)) ||
        !checked::Require(state, w.page.LiveView, "the way back did not reach the live page"))
        return;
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
