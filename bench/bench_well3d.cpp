// The 3D view's redraw (every step of the button's redraw, painted into the picture's image) for
// 10,000 and 30,000 result points, against its 100 ms timer tick that may redraw up to three
// times; and the report's fill and print preview of 30,000 rows. Before anything is timed, each
// checks what it made: the path's red pixels where its points are projected and the surfaces'
// borders inked; the table's rows holding the points' values; the preview's lines holding the
// table's cells.

#include "checked.h"
#include "ink.h"

#include "platform/imagecanvas.h"
#include "settings/translation.h"
#include "survey/profilereport.h"
#include "well3d/view3d.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A build-and-turn well: vertical, then a curve to 60 degrees heading North-East.
struct Path {
    std::vector<double> east, north, tvd;
    explicit Path(int n)
    {
        double e = 0, no = 0, t = 0;
        for (int i = 0; i < n; ++i) {
            const double inc = std::min(60.0, std::max(0.0, (i - n / 5) * 0.05)) * Well3D::kPi / 180;
            const double step = 10;
            t += step * std::cos(inc);
            e += step * std::sin(inc) * 0.7;
            no += step * std::sin(inc) * 0.7;
            east.push_back(e);
            north.push_back(no);
            tvd.push_back(t);
        }
    }
};

// The picture against the points of the redraw: red (the path's colour) within a pixel of 20
// path points spread along it, the path's pixels at least half its length inside the picture (it
// is drawn as lines, not dots), and ink at the middle of every surface's border. Empty when so.
std::string pictureFault(const QImage &img, const Well3D::Members &m, int n)
{
    const double kx = img.width() / 1023.0, ky = img.height() / 1023.0;
    const auto at = [&](int i) { return QPointF(m.mScreenPoints(i, 1) * kx, m.mScreenPoints(i, 2) * ky); };
    const auto near = [&](QPointF p, auto &&wanted) {
        for (int y = int(p.y()) - 1; y <= int(p.y()) + 1; ++y)
            for (int x = int(p.x()) - 1; x <= int(p.x()) + 1; ++x)
                if (img.rect().contains(x, y) && wanted(img.pixel(x, y)))
                    return true;
        return false;
    };
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    int inside = 0;
    for (int k = 0; k < 20; ++k) {
        const int i = 1 + (n - 1) * k / 19;
        if (!img.rect().contains(at(i).toPoint()))
            continue;
        ++inside;
        if (!near(at(i), red))
            return "no red at path point " + std::to_string(i);
    }
    if (inside < 10)
        return "only " + std::to_string(inside) + " of 20 path points lie in the picture";
    double length = 0;
    for (int i = 2; i <= n; ++i)
        if (img.rect().contains(at(i - 1).toPoint()) && img.rect().contains(at(i).toPoint()))
            length += std::hypot(at(i).x() - at(i - 1).x(), at(i).y() - at(i - 1).y());
    long long redPixels = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            redPixels += red(img.pixel(x, y));
    if (double(redPixels) < length / 2)
        return std::to_string(redPixels) + " red pixels for a path " + std::to_string(int(length)) + " pixels long";
    // The three surfaces' borders: corner pairs of the points after the path's.
    const int borders[][2] = {{46, 47}, {47, 49}, {49, 48}, {48, 46}, {1, 2}, {1, 17}, {2, 18}, {17, 18},
                              {3, 4},   {3, 19},  {4, 20},  {19, 20}};
    for (const auto &b : borders) {
        const QPointF mid = (at(n + b[0]) + at(n + b[1])) / 2;
        if (img.rect().contains(mid.toPoint()) && !near(mid, testing_kora::Inked))
            return "no border drawn between surface points " + std::to_string(b[0]) + " and " + std::to_string(b[1]);
    }
    return {};
}

void BM_Redraw(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Path p(n);
    ImageCanvas picture(6735, 6735);
    Well3D::Members m;
    Well3D::ViewInputs in;
    in.tilt = 60;
    in.azimuth = 30;
    // From as far as the window opens at: the whole well in the picture.
    in.distance = Well3D::DefaultDistance(p.tvd.back());
    const auto redraw = [&] {
        Well3D::SizeTables(m, n);
        const Well3D::Matrix &v = Well3D::ComposeView(m, in);
        Well3D::BuildWorldPoints(m, Well3D::PathPoints{n, p.east.data(), p.north.data(), p.tvd.data()});
        Well3D::TransformPoints(m, v);
        Well3D::ProjectPoints(m);
        Well3D::DrawProfile(picture, m, n, Well3D::HideFlags{});
        benchmark::DoNotOptimize(picture.image().constBits());
        in.azimuth += 1;
    };
    redraw();
    if (!checked::Require(state, pictureFault(picture.image(), m, n)))
        return;
    for (auto _ : state)
        redraw();
}
BENCHMARK(BM_Redraw)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

std::vector<SurveyReport::ResultPoint> points(int n)
{
    std::vector<SurveyReport::ResultPoint> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SurveyReport::ResultPoint &r = pts[size_t(i)];
        r.depth = 10.0 * i;
        r.tvd = 9.5 * i;
        r.north = 1.25 * i;
        r.east = -0.75 * i;
        r.inc = 0.001 * i;
        r.azi = 0.0001 * i;
        r.dogLeg = 0.01 * (i % 300);
    }
    return pts;
}

// The table against the points: two heading rows, then row i + 2 holding point i's lengths times
// `factor` as whole numbers and its angles in degrees and dog leg with two decimals (every
// 97th point and the last). Empty when so.
std::string gridFault(const SurveyReport::Grid &grid, const std::vector<SurveyReport::ResultPoint> &pts, double factor)
{
    if (grid.size() != pts.size() + 2)
        return std::to_string(grid.size()) + " rows for " + std::to_string(pts.size()) + " points";
    for (std::size_t i = 0; i < pts.size(); i = i + 97 < pts.size() || i + 1 == pts.size() ? i + 97 : pts.size() - 1) {
        const SurveyReport::ResultPoint &r = pts[i];
        const double want[] = {r.depth * factor, r.tvd * factor,   r.north * factor, r.east * factor,
                               r.inc * 180 / Well3D::kPi, r.azi * 180 / Well3D::kPi, r.dogLeg / factor};
        for (int c = 0; c < 7; ++c) {
            bool number = false;
            const double shown = grid[i + 2][std::size_t(c)].toDouble(&number);
            if (!number || std::fabs(shown - want[c]) > (c < 4 ? 0.5 : 0.005) + 1e-9)
                return "row " + std::to_string(i + 2) + ", column " + std::to_string(c + 1) + ": \"" +
                       grid[i + 2][std::size_t(c)].toStdString() + "\" for " + std::to_string(want[c]);
        }
    }
    return {};
}

void BM_ReportFill(benchmark::State &state)
{
    const auto pts = points(int(state.range(0)));
    const auto fill = [&] { return SurveyReport::FillGrid(pts, 0.3048, QStringLiteral("m"), QStringLiteral("degrees")); };
    if (!checked::Require(state, gridFault(fill(), pts, 0.3048)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(fill());
}
BENCHMARK(BM_ReportFill)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_Preview(benchmark::State &state)
{
    const SurveyReport::Grid grid = SurveyReport::FillGrid(points(int(state.range(0))), 1, QStringLiteral("feet"), QStringLiteral("degrees"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    const QFontMetricsF fm(f);
    const auto preview = [&] {
        const auto width = [&fm](const QString &t) { return fm.horizontalAdvance(t); };
        return SurveyReport::PreviewText(grid, SurveyReport::ReportPageTexts(), width);
    };
    // Checked before anything is timed: the table follows the header's blank lines, each row on
    // a line of its own (its cells each after a tab) or, where a heading is wider than its column,
    // on as many lines as its words take, each word in its column; the text ends with the last row.
    {
        const QStringList lines = preview().split(QStringLiteral("\r\n"));
        qsizetype at = 0;
        const QString job = getmsg(QStringLiteral("Job Description:"), 615);
        while (at < lines.size() && !lines[at].startsWith(u'\t' + job))
            ++at;
        ++at;
        while (at < lines.size() && lines[at].isEmpty())
            ++at;
        std::string fault;
        for (std::size_t r = 0; r < grid.size() && fault.empty(); ++r) {
            // The row's lines, until every column holds its cell's words.
            std::array<QString, 7> held;
            const auto whole = [&] {
                for (int c = 0; c < 7; ++c)
                    if (held[std::size_t(c)] != grid[r][std::size_t(c)].simplified())
                        return false;
                return true;
            };
            for (int taken = 0; fault.empty() && (taken == 0 || !whole()); ++taken, ++at) {
                const QStringList cells = at < lines.size() ? lines[at].split(u'\t') : QStringList();
                if (taken == 3 || cells.size() != 8 || !cells[0].isEmpty()) {
                    fault = "row " + std::to_string(r) + " is not on lines of its own: \"" + lines.value(at).toStdString() + '"';
                    break;
                }
                for (int c = 0; c < 7; ++c) {
                    const QString word = cells[c + 1].simplified();
                    QString &h = held[std::size_t(c)];
                    if (!word.isEmpty())
                        h += (h.isEmpty() ? QString() : QStringLiteral(" ")) + word;
                    const QString want = grid[r][std::size_t(c)].simplified();
                    if (!want.startsWith(h) && fault.empty())
                        fault = "row " + std::to_string(r) + ", column " + std::to_string(c + 1) + " reads \"" + h.toStdString() +
                                "\", not \"" + want.toStdString() + '"';
                }
            }
        }
        if (fault.empty() && !(at == lines.size() - 1 && lines.back().isEmpty()))
            fault = "the text goes on after the table's last row";
        if (!checked::Require(state, fault.empty(), "the preview does not hold the table's rows: " + fault))
            return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(preview());
}
BENCHMARK(BM_Preview)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    checked::Reporter reporter;
    return checked::Run(argc, argv, reporter);
}
