// Zooming over a month's file (pagefiles.h: 2,592,000 rows, 54 device parameters) and playback's
// seek, timed as a user meets them:
//  - zoom: every wheel step (1.25 times) from one minute up to the whole month and back down,
//    about the month's middle, drawn on a plot of 900 x 600 pixels with 10 curves (4 of them
//    formulas), and on 64 plots of 130 x 70 pixels with one curve each (54 device parameters and
//    10 formulas);
//  - seek: the timeline's seek to a time of the month (the first row at or after it) and the
//    first page drawn from there, at 20 times spread over the month;
//  - readout: the row at a time and the values of 64 curves, per mouse move.
// Before anything is timed, each zoom step checked draws its picture and checks it against a
// reference of its own built from every row of the range: each curve's least and greatest value
// of each pixel row, and ink on the plot where they lie; a fault ends the run with status 1.
// Each figure is given as min / median / max over the rounds beside the same-run reference of
// SQLite reading the range's min and max of the curves' columns straight from the rows. The
// processor is named and the peak resident memory told. The month's file is opened as playback
// opens it, read-only: its summary is made in the cache folder (KORA_BENCH_DATA/cache, kept for the
// next run), unless the file holds one of its own.
//
//   bench_zoom [rounds]     (default 3; KORA_BENCH_DATA names the folder of the month's file)

#include "pagefiles.h"
#include "procstatus.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "datafile/summarycache.h"
#include "datafile/timeline.h"
#include "graph/graphpage.h"
#include "graph/readout.h"
#include "datafile/rowvalues.h"
#include "datafile/viewsummary.h"
#include "graph/zoomview.h"
#include "platform/clock.h"
#include "platform/imagecanvas.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr double kMinute = 60.0 / 86400;
// A zoom step slower than this (median) is the widest one run.
constexpr double kStepBudgetMs = 3000;

double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

std::string processorName()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return line.mid(line.indexOf(':') + 1).trimmed().toStdString();
    return "unknown processor";
}

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

class NullHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("bench"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &) override {}
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
};

// One plot of a graph window: its pictures painted for real.
struct Plot {
    Plot(int slot, int widthPx, int heightPx)
        : pic1(widthPx * 15.0, 600), pic2(widthPx * 15.0, heightPx * 15.0), pic3(966, heightPx * 15.0),
          pic4(widthPx * 15.0, heightPx * 15.0), picture2(widthPx * 15.0, heightPx * 15.0), hidden(966, heightPx * 15.0),
          page(Graph::PagePictures{&pic1, &pic2, &pic3, &pic4, &picture2, &hidden}, host)
    {
        page.formIndex = slot;
        page.PlotLeft = 966;
    }
    NullHost host;
    ImageCanvas pic1, pic2, pic3, pic4, picture2, hidden;
    Graph::GraphPage page;
    std::vector<std::vector<Graph::PixelRowValues>> rows;
};

// The references of ranges: one walk over every row of the file in the order recorded, the
// formulas' running statistics counted from its first row, gives each curve's least and greatest
// value of each pixel row of each range.
struct Reference {
    Plot *plot;
    Graph::TimeRange range;
    std::vector<int> params;
    std::vector<std::vector<float>> least, most;
};

void walkEveryRow(std::vector<Reference> &refs)
{
    for (Reference &ref : refs) {
        const auto pixelRows = std::int64_t(std::floor(ref.plot->pic2.Height() * ref.plot->pic2.PixelsPerInch() / 1440.0));
        ref.least.assign(ref.params.size(), std::vector<float>(std::size_t(pixelRows), NAN));
        ref.most = ref.least;
    }
    db::Connection &con = *dbase::State().m_MainCon;
    db::Recordset rows = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\""));
    dbase::RowValues values;
    values.FreshStatistics();
    std::vector<Graph::RowPlaces> places;
    for (const Reference &ref : refs)
        places.emplace_back(ref.range, std::int64_t(ref.least[0].size()));
    dbase::StoredDateTimes times;
    std::vector<float> rowValue(std::size_t(gDisplayParameterCount) + 1);
    while (rows.next()) {
        std::string_view date, time;
        rows.textBytes(1, date);
        rows.textBytes(2, time);
        const double t = *times(date, time);
        const long long second = std::llround(t * 86400);
        values.nextRow();
        // Every formula once every row, as the summary counts them.
        for (int p = 1; p <= gDisplayParameterCount; ++p)
            rowValue[std::size_t(p)] = values.value(rows, p);
        for (std::size_t k = 0; k < refs.size(); ++k) {
            Reference &ref = refs[k];
            if (second < std::llround(ref.range.from * 86400) || second > std::llround(ref.range.to * 86400))
                continue;
            const std::size_t r = std::size_t(places[k].rowOf(second));
            for (std::size_t c = 0; c < ref.params.size(); ++c) {
                const float v = rowValue[std::size_t(ref.params[c])];
                float &lo = ref.least[c][r], &hi = ref.most[c][r];
                lo = std::isnan(lo) ? v : std::min(lo, v);
                hi = std::isnan(hi) ? v : std::max(hi, v);
            }
        }
    }
}

// The plot's own pixel rows and its ink against the reference. Empty when all is where it
// should be.
std::string checkPicture(Plot &plot, const Reference &ref)
{
    const std::vector<std::vector<float>> &least = ref.least, &most = ref.most;
    const int curves = int(ref.params.size());
    const auto pixelRows = std::int64_t(least[0].size());
    const QImage &img = plot.pic2.image();
    const double left = plot.page.PlotLeft, width = plot.pic2.Width() - left;
    long inked = 0;
    for (int c = 0; c < curves; ++c) {
        const ParameterDefinition &d = gDisplayParameters[ref.params[std::size_t(c)]];
        for (std::int64_t r = 0; r < pixelRows; ++r) {
            const Graph::PixelRowValues &got = plot.rows[std::size_t(c)][std::size_t(r)];
            const float lo = least[std::size_t(c)][std::size_t(r)], hi = most[std::size_t(c)][std::size_t(r)];
            if (got.any != !std::isnan(lo))
                return "curve " + std::to_string(c + 1) + " pixel row " + std::to_string(r) + ": rows " +
                       (got.any ? "drawn where the file has none" : "left out");
            if (!got.any)
                continue;
            if (got.least != lo || got.most != hi)
                return "curve " + std::to_string(c + 1) + " pixel row " + std::to_string(r) + ": drawn " + std::to_string(got.least) +
                       ".." + std::to_string(got.most) + ", the rows hold " + std::to_string(lo) + ".." + std::to_string(hi);
            // Ink where the least and the greatest lie inside the plot, and amid the part of the
            // line between them that the plot shows.
            const double shownLo = std::max<double>(lo, d.min), shownHi = std::min<double>(hi, d.max);
            for (const double v : {double(lo), double(hi), (shownLo + shownHi) / 2}) {
                if (v < d.min || v > d.max || shownLo > shownHi)
                    continue;
                const int x = int(std::lround((left + (v - d.min) * width / (d.max - d.min)) / 15.0));
                bool ink = false;
                for (int dx = -1; dx <= 1 && !ink; ++dx)
                    if (x + dx >= 0 && x + dx < img.width())
                        ink = (img.pixel(x + dx, int(r)) & 0xFFFFFF) != 0xFFFFFF;
                if (!ink)
                    return "curve " + std::to_string(c + 1) + " pixel row " + std::to_string(r) + ": no ink at " + std::to_string(v);
                ++inked;
            }
        }
    }
    if (inked == 0)
        return "nothing drawn";
    return {};
}

// SQLite's own min and max of the curves' device columns over the range, the reference figure.
double sqliteMinMax(Graph::TimeRange range, const QStringList &columns)
{
    QStringList parts;
    for (const QString &c : columns)
        parts << QStringLiteral("min(%1), max(%1)").arg(db::quoteIdentifier(c));
    const Steady::time_point t0 = Steady::now();
    db::Recordset r = dbase::State().m_MainCon->query(QStringLiteral("SELECT ") + parts.join(u',') +
                                                          QStringLiteral(" FROM \"logData\" WHERE (\"Date\", \"Time\") >= (?, ?) AND "
                                                                         "(\"Date\", \"Time\") <= (?, ?)"),
                                                      {dbase::StoredDate(range.from), dbase::StoredTime(range.from),
                                                       dbase::StoredDate(range.to), dbase::StoredTime(range.to)});
    r.next();
    return msSince(t0);
}

// Where the open file's summary is read from: the cache's entry, or the file itself.
db::Connection &summaryConnection()
{
    db::Connection &file = *dbase::State().m_MainCon;
    db::Connection *kept = dbase::ViewSummary::HeldUpToDate(file) ? nullptr : dbase::SummaryCache::Current(file);
    return kept ? *kept : file;
}

// The summary's buckets, every length of them, in bytes.
double summaryBytes()
{
    double bytes = 0;
    for (int level : dbase::ViewSummary::kLevels)
        bytes += summaryConnection()
                     .scalar(QStringLiteral("SELECT sum(length(\"Data\")) FROM %1").arg(db::quoteIdentifier(dbase::ViewSummary::LevelTable(level))))
                     .toDouble();
    return bytes;
}

void print(const char *what, const Figures &f, const Figures &ref)
{
    std::printf("  %-58s %9.2f / %9.2f / %9.2f ms   reference %9.2f / %9.2f / %9.2f ms\n", what, f.min(), f.median(), f.max(),
                ref.min(), ref.median(), ref.max());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"))).absoluteFilePath(QStringLiteral("cache")).toUtf8());
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const QString path = pagefiles::file(pagefiles::kMonth);
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gSampleDays = 1.0 / 86400;
    gSampleSeconds = 1;
    gLiveMode = false;
    pagefiles::defineParameters([](int p, ParameterDefinition &r) {
        r.color = 0x000080 + (p * 0x030507 & 0x7F7F7F);
        r.format = QStringLiteral("#0.00");
        r.Gain = 1;
        r.Wrapping = false;
    });
    {
        auto played = std::make_shared<db::Connection>();
        played->open(path, db::OpenMode::ReadOnly);
        dbase::State().m_MainCon = std::move(played);
    }
    dbase::State().bAtPlayBack = true;
    MainWindowLink::Hooks link;
    link.saveData = [] { return true; };
    link.playing = [] { return true; };
    MainWindowLink::Install(link);

    // Slot 1: 6 device parameters and 4 formulas; slots 2..65 stand for the 64 windows of one curve.
    const int one[] = {1, 2, 3, 4, 5, 6, 55, 56, 57, 58};
    gNumberOfCurves[1] = 10;
    for (int k = 0; k < 10; ++k)
        gGraphParams(k + 1, 1) = std::int16_t(one[k]);
    Plot big(1, 900, 600);
    // The 64 windows' curves are drawn one plot at a time on slot 2's page, its curve set each time.
    Plot each(2, 130, 70);
    gNumberOfCurves[2] = 1;

    const auto span = dbase::LogTimeSpan(*dbase::State().m_MainCon);
    if (!span) {
        std::fprintf(stderr, "the month's file has no rows\n");
        return 1;
    }
    const Graph::TimeRange file{span->first, span->second};
    const double middle = (file.from + file.to) / 2;

    // The file's summary for zoomed views, built as the program builds it for a played file
    // without one (slices of 25 ms, here one after the other).
    {
        const Steady::time_point t0 = Steady::now();
        int slices = 0;
        while (!dbase::ViewSummary::KeepOpenFile(25))
            ++slices;
        const double ms = msSince(t0);
        if (!dbase::ViewSummary::Reader(*dbase::State().m_MainCon).usable()) {
            std::fprintf(stderr, "the month's summary was not made\n");
            return 1;
        }
        const bool own = &summaryConnection() == dbase::State().m_MainCon.get();
        if (slices > 0)
            std::printf("summary of the month built in %.1f s (%d slices of 25 ms), %.1f MB, in %s\n", ms / 1000, slices,
                        summaryBytes() / 1e6, qPrintable(dbase::SummaryCache::Folder()));
        else
            std::printf("summary of the month read from %s, %.1f MB\n", own ? "the file itself" : qPrintable(dbase::SummaryCache::Folder()),
                        summaryBytes() / 1e6);
    }
    std::vector<Graph::TimeRange> steps;
    for (double s = kMinute;; s *= 1.25) {
        const Graph::TimeRange r = Graph::PanTime({middle - s / 2, middle + s / 2}, 0, file);
        steps.push_back(r.span() > file.span() ? file : r);
        if (s >= file.span())
            break;
    }
    for (int k = int(steps.size()) - 2; k >= 0; --k)
        steps.push_back(steps[std::size_t(k)]);
    const std::vector<Graph::TimeRange> wheelSteps = steps;

    const QStringList bigColumns = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"),
                                    QStringLiteral("P5"), QStringLiteral("P6"), QStringLiteral("P7"), QStringLiteral("P8"),
                                    QStringLiteral("P9"), QStringLiteral("P10")};
    QStringList allColumns;
    for (int j = 1; j <= pagefiles::kMeasured; ++j)
        allColumns << QStringLiteral("P%1").arg(j);

    std::printf("processor: %s\nfile: %s (%d rows, %d device parameters)\nzoom steps: %zu (1 min to %.1f days and back), rounds: %d\n",
                processorName().c_str(), qPrintable(path), pagefiles::kMonth, pagefiles::kMeasured, steps.size(), file.span(), rounds);

    // The pictures checked first: a minute, an hour, a day and the whole month, 10 curves; an
    // hour on a one-curve plot of a formula and of a device parameter.
    const auto drawBig = [&](Graph::TimeRange r) { Graph::ZoomView::Draw(big.page, r, {}, big.rows); };
    const auto drawEach = [&](int p, Graph::TimeRange r) {
        gGraphParams(1, 2) = std::int16_t(p);
        Graph::ZoomView::Draw(each.page, r, {}, each.rows);
    };
    {
        const Graph::TimeRange hour = Graph::PanTime({middle, middle + 60 * kMinute}, 0, file);
        const Graph::TimeRange day = Graph::PanTime({middle, middle + 1}, 0, file);
        std::vector<Reference> refs;
        std::vector<int> bigParams;
        for (int c = 1; c <= 10; ++c)
            bigParams.push_back(gGraphParams(c, 1));
        for (const Graph::TimeRange &r : {steps.front(), hour, day, file})
            refs.push_back({&big, Graph::SnapToBuckets(r, 600, middle, file), bigParams, {}, {}});
        for (const Graph::TimeRange &r : {hour, day, file})
            for (int p : {7, 56, 60})
                refs.push_back({&each, Graph::SnapToBuckets(r, 70, middle, file), {p}, {}, {}});
        walkEveryRow(refs);
        for (const Reference &ref : refs) {
            if (ref.plot == &big)
                drawBig(ref.range);
            else
                drawEach(ref.params[0], ref.range);
            if (const std::string fault = checkPicture(*ref.plot, ref); !fault.empty()) {
                std::fprintf(stderr, "%zu curve(s) (first P%d) over %.4f days: %s\n", ref.params.size(), ref.params[0], ref.range.span(),
                             fault.c_str());
                return 1;
            }
        }
        std::printf("pictures checked against every row of their ranges (a minute, an hour, a day, the month)\n");
    }

    // Zoom: each step's rounds in turn, up from a minute; a step whose median passes the budget
    // is the last one widened to (the wider ones would take longer still), then back down.
    const auto zoomRun = [&](const char *title, std::int64_t pixelRows, const std::function<void(Graph::TimeRange)> &draw,
                             const QStringList &columns) {
        // The ranges as a zoom leaves them on this plot.
        std::vector<Graph::TimeRange> steps;
        for (const Graph::TimeRange &r : wheelSteps)
            steps.push_back(Graph::SnapToBuckets(r, pixelRows, middle, file));
        Figures all, ref;
        std::vector<std::pair<Graph::TimeRange, Figures>> done;
        std::size_t top = 0;
        const std::size_t up = steps.size() / 2 + 1;
        for (std::size_t k = 0; k < up; ++k) {
            Figures f;
            for (int round = 0; round < rounds; ++round) {
                // Each round reaches the range anew, as a wheel step does: nothing read is kept.
                Graph::ForgetKeptReads();
                const Steady::time_point t0 = Steady::now();
                draw(steps[k]);
                f.add(msSince(t0));
                ref.add(sqliteMinMax(steps[k], columns));
            }
            all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
            done.emplace_back(steps[k], f);
            top = k;
            if (f.median() > kStepBudgetMs)
                break;
        }
        for (std::size_t k = top; k-- > 0;) {
            for (int round = 0; round < rounds; ++round) {
                Graph::ForgetKeptReads();
                const Steady::time_point t0 = Steady::now();
                draw(steps[k]);
                all.add(msSince(t0));
                ref.add(sqliteMinMax(steps[k], columns));
            }
        }
        std::printf("\n%s\n", title);
        if (top + 1 < up)
            std::printf("  NOT EVERY STEP: widening stopped at %.4f days, a step there took %.0f ms (median); the %zu wider steps "
                        "up to the month were not run\n",
                        steps[top].span(), done.back().second.median(), up - 1 - top);
        print("every step run, up and back down, all rounds", all, ref);
        // The step the user waits longest for, by its median over the rounds.
        const auto slowest = std::max_element(done.begin(), done.end(), [](const auto &a, const auto &b) { return a.second.median() < b.second.median(); });
        std::printf("  slowest step (median of its rounds): %.4f days, %.2f / %.2f / %.2f ms; steps over 50 ms (median): %ld of %zu\n",
                    slowest->first.span(), slowest->second.min(), slowest->second.median(), slowest->second.max(),
                    long(std::count_if(done.begin(), done.end(), [](const auto &d) { return d.second.median() > 50; })), done.size());
        std::printf("  by span: span (days)      min / median / max ms\n");
        for (std::size_t k = 0; k < done.size(); k += std::max<std::size_t>(1, done.size() / 12))
            std::printf("    %12.4f %9.2f / %9.2f / %9.2f\n", done[k].first.span(), done[k].second.min(), done[k].second.median(),
                        done[k].second.max());
        std::printf("    %12.4f %9.2f / %9.2f / %9.2f\n", done.back().first.span(), done.back().second.min(),
                    done.back().second.median(), done.back().second.max());
        std::printf("  peak resident memory so far: %ld KiB\n", ProcStatusKiB(0, "VmHWM"));
    };
    zoomRun("zoom, 10 curves (4 formulas) in one window, 900 x 600 px", 600, drawBig, bigColumns);
    {
        // 64 graph windows of one curve each, slots 1..64 (the big window's slot lent for it).
        const std::int16_t bigCurves = gNumberOfCurves[1];
        std::vector<std::unique_ptr<Plot>> windows;
        for (int p = 1; p <= pagefiles::kMeasured + pagefiles::kFormulas; ++p) {
            windows.push_back(std::make_unique<Plot>(p, 130, 70));
            gNumberOfCurves[p] = 1;
            gGraphParams(1, p) = std::int16_t(p);
        }
        zoomRun("zoom, 64 curves (10 formulas) in 64 windows of 130 x 70 px, every window drawn at each step", 70,
                [&](Graph::TimeRange r) {
                    for (const auto &w : windows)
                        Graph::ZoomView::Draw(w->page, r, {}, w->rows);
                },
                allColumns);
        windows.clear();
        for (int p = 2; p <= pagefiles::kMeasured + pagefiles::kFormulas; ++p)
            gNumberOfCurves[p] = 0;
        gNumberOfCurves[1] = bigCurves;
        for (int k = 0; k < 10; ++k)
            gGraphParams(k + 1, 1) = std::int16_t(one[k]);
    }

    // Seek: the first row at or after a time, then the first page of 10 curves drawn from there
    // (a page of the live view: 600 px at 15 twips a second, 10 minutes).
    Figures seek, seekRef;
    const double page = 600 * 15 / 15.0 / 86400;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 20; ++k) {
            const double when = file.from + file.span() * (k + 0.37) / 20;
            Graph::ForgetKeptReads();
            const Steady::time_point t0 = Steady::now();
            const auto place = dbase::FirstRowFrom(*dbase::State().m_MainCon, when);
            if (!place)
                return 1;
            drawBig({place->time, place->time + page});
            seek.add(msSince(t0));
            seekRef.add(sqliteMinMax({when, when + page}, bigColumns));
        }
    std::printf("\nseek to a time of the month and its first page of 10 curves drawn\n");
    print("20 places over the month", seek, seekRef);

    // The timeline as a file opens: the file's ends and which of 1,200 pixel columns hold rows.
    Figures timeline, timelineRef;
    for (int round = 0; round < rounds; ++round) {
        const Steady::time_point t0 = Steady::now();
        const auto ends = dbase::LogTimeSpan(*dbase::State().m_MainCon);
        const std::vector<bool> parts = dbase::RecordedParts(*dbase::State().m_MainCon, ends->first, ends->second, 1200);
        timeline.add(msSince(t0));
        if (std::count(parts.begin(), parts.end(), true) != 1200) {
            std::fprintf(stderr, "the month has no gap, yet the timeline shows %ld\n", long(1200 - std::count(parts.begin(), parts.end(), true)));
            return 1;
        }
        timelineRef.add(sqliteMinMax({ends->first, ends->first + 1.0 / 1440}, bigColumns));
    }
    std::printf("\ntimeline of the month: its ends and 1,200 columns of recorded rows (reference: a minute's min/max)\n");
    print("as the file opens", timeline, timelineRef);

    // Readout: the row at a time and 64 curves' values, per mouse move.
    Figures readout, readoutRef;
    gNumberOfCurves[3] = 64;
    for (int p = 1; p <= 64; ++p)
        gGraphParams(p, 3) = std::int16_t(p);
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 200; ++k) {
            const double when = file.from + file.span() * (k + 0.5) / 200;
            const Steady::time_point t0 = Steady::now();
            Graph::Readout r;
            r.Read(*dbase::State().m_MainCon, when, 15);
            const auto lines = r.Lines(3);
            const double ms = msSince(t0);
            if (lines.size() != 64 || lines[0].noValue)
                return 1;
            readout.add(ms);
            readoutRef.add(sqliteMinMax({when - 1.0 / 86400, when}, allColumns));
        }
    std::printf("\nreadout across 64 curves per mouse move\n");
    print("200 places over the month", readout, readoutRef);
    // Keeping the summary while recording: a new data file of the same 54 device parameters and
    // 10 formulas, a row a second written by the recorder's own append, and after each minute's
    // rows the summary kept as the main window's timer keeps it (its whole minutes taken in).
    {
        dbase::DataFileState recording;
        dbase::SetState(&recording);
        QTemporaryDir dir;
        dbase::CreateDataFile(dir.filePath(QStringLiteral("recording.mdb")));
        dbase::OpenLogTable();
        Figures append, keep;
        long long row = 0;
        const int minutes = 30 * rounds;
        for (int minute = 0; minute < minutes; ++minute) {
            const Steady::time_point t0 = Steady::now();
            for (int s = 0; s < 60; ++s, ++row) {
                for (int j = 1; j <= pagefiles::kMeasured; ++j)
                    gValues[j] = float(pagefiles::value(row, j));
                Clock::setNow(pagefiles::rowTime(row));
                dbase::AppendLogRow();
            }
            append.add(msSince(t0) * 1000 / 60);
            const Steady::time_point t1 = Steady::now();
            dbase::ViewSummary::Keep(*dbase::State().m_MainCon, 1e9);
            keep.add(msSince(t1) * 1000 / 60);
        }
        dbase::ViewSummary::Reader reader(*dbase::State().m_MainCon);
        const long long want = dbase::ViewSummary::SecondOf(pagefiles::rowTime(0)) + (minutes - 1) * 60LL;
        if (!reader.usable() || reader.through() != want) {
            std::fprintf(stderr, "the summary kept while recording ends at %lld, not %lld\n", reader.through(), want);
            return 1;
        }
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
        dbase::SetState(nullptr);
        Clock::useSystemClock();
        std::printf("\nkeeping the summary while recording, per row (%d minutes of rows; figures in microseconds)\n", minutes);
        std::printf("  %-58s %9.2f / %9.2f / %9.2f us   the row's append %9.2f / %9.2f / %9.2f us\n", "summary kept once a minute", keep.min(),
                    keep.median(), keep.max(), append.min(), append.median(), append.max());
    }
    const long peak = ProcStatusKiB(0, "VmHWM");
    std::printf("\npeak resident memory: %ld KiB (goal: under 100 MB)%s\n", peak, peak >= 100 * 1024 ? " GOAL MISSED" : "");
    dbase::resetGlobals();
    return 0;
}
