// The page logic's share of a reading: for 64 curves in 64 windows, the value label and the new
// segment of each curve (with a new section every 120 readings), drawn on a canvas that keeps
// nothing, so that the figure is the logic alone without the painting.

#include "graph/graphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/readingtimes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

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
    void Line(double x1, double, double, double, std::int32_t) override { benchmark::DoNotOptimize(x1); }
    void Box(double, double, double, double, std::int32_t, bool) override {}
    void Circle(double x, double, double, std::int32_t) override { benchmark::DoNotOptimize(x); }
    void Print(const QString &) override {}
    double TextWidth(const QString &text) const override { return text.size() * 100.0; }
    double TextHeight(const QString &) const override { return 200; }
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}

private:
    double m_w, m_h;
    Scale m_scale = Scale::Twips;
};

class NullHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Graph"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &text) override { benchmark::DoNotOptimize(text.size()); }
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
};

struct Window {
    NullCanvas pic1{9000, 2000}, pic2{10000, 3600}, pic3{963, 3600}, pic4{10000, 3600}, picture2{10000, 3600},
        pic3h{963, 3600};
    std::unique_ptr<Graph::GraphPage> page;
};

void BM_ReadingOn64Windows(benchmark::State &state)
{
    General::resetGlobals();
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gSampleDays = 1.0 / 86400;
    gLiveMode = true;
    gNumberOfParameters = 64;
    NullHost host;
    std::vector<std::unique_ptr<Window>> windows;
    for (int s = 1; s <= 64; ++s) {
        gNumberOfCurves[s] = 1;
        gGraphParams(1, s) = std::int16_t(s);
        gDisplayParameters[s].min = 0;
        gDisplayParameters[s].max = 100;
        gDisplayParameters[s].format = QStringLiteral("#0.00");
        gDisplayParameters[s].Wrapping = true;
        auto w = std::make_unique<Window>();
        w->page = std::make_unique<Graph::GraphPage>(
            Graph::PagePictures{&w->pic1, &w->pic2, &w->pic3, &w->pic4, &w->picture2, &w->pic3h}, host);
        w->page->formIndex = std::int16_t(s);
        w->page->InitialHeader();
        windows.push_back(std::move(w));
    }
    const double start = 45000 + 10.0 / 24;
    gGraphStartTime = gNextScrollTime = gLastRecordTime = start;
    long n = 0;
    for (auto _ : state) {
        gReadingTime = start + double(n) * gSampleDays;
        const bool newSection = gReadingTime >= gNextScrollTime;
        for (int s = 1; s <= 64; ++s) {
            Graph::GraphPage &page = *windows[std::size_t(s - 1)]->page;
            if (newSection)
                page.Picture2_Update(gNextScrollTime, gNextScrollTime + 120 * gSampleDays);
            const double old = double((n + s) % 130) - 10, now = double((n + s + 1) % 130) - 10;
            page.WriteValuesToLabels(s, now);
            page.PlotValue(gLastRecordTime, gReadingTime, old, now, 0, 100, 255, true);
        }
        gGraphStartTime = windows[0]->page->FormUpdatedTime;
        if (newSection)
            gNextScrollTime += 120 * gSampleDays;
        gLastRecordTime = gReadingTime;
        ++n;
    }
    state.counters["readings/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("64 curves in 64 windows, logic only");
}
BENCHMARK(BM_ReadingOn64Windows);

} // namespace

BENCHMARK_MAIN();
