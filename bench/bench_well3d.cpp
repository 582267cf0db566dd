// The 3D view's redraw (every step of the button's redraw, painted into the picture's image) for
// 10,000 and 30,000 result points, against its 100 ms timer tick that may redraw up to three
// times; and the report's fill and print preview of 30,000 rows.

#include "platform/imagecanvas.h"
#include "survey/profilereport.h"
#include "well3d/view3d.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>

#include <benchmark/benchmark.h>

#include <cmath>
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

void BM_Redraw(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Path p(n);
    ImageCanvas picture(6735, 6735);
    Well3D::Members m;
    Well3D::ViewInputs in;
    in.tilt = 60;
    in.azimuth = 30;
    in.distance = 40000;
    for (auto _ : state) {
        Well3D::SizeTables(m, n);
        const Well3D::Matrix &v = Well3D::ComposeView(m, in);
        Well3D::BuildWorldPoints(m, Well3D::PathPoints{n, p.east.data(), p.north.data(), p.tvd.data()});
        Well3D::TransformPoints(m, v);
        Well3D::ProjectPoints(m);
        Well3D::DrawProfile(picture, m, n, Well3D::HideFlags{});
        benchmark::DoNotOptimize(picture.image().constBits());
        in.azimuth += 1;
    }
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

void BM_ReportFill(benchmark::State &state)
{
    const auto pts = points(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SurveyReport::FillGrid(pts, 0.3048, QStringLiteral("m"), QStringLiteral("degrees")));
}
BENCHMARK(BM_ReportFill)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_Preview(benchmark::State &state)
{
    const SurveyReport::Grid grid = SurveyReport::FillGrid(points(int(state.range(0))), 1, QStringLiteral("feet"), QStringLiteral("degrees"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    const QFontMetricsF fm(f);
    for (auto _ : state)
        benchmark::DoNotOptimize(SurveyReport::PreviewText(grid, SurveyReport::ReportPageTexts(),
                                                           [&fm](const QString &t) { return fm.horizontalAdvance(t); }));
}
BENCHMARK(BM_Preview)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
