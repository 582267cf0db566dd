// The page logic's share of a reading: for 64 curves in 64 windows, the value label and the new
// segment of each curve (with a new section every 120 readings), drawn on a canvas that keeps
// nothing, so that the figure is the logic alone without the painting.

#include "checked.h"
#include "nullpage.h"

#include "graph/graphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/readingtimes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Window {
    nullpage::Pictures pictures;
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
    nullpage::NullHost host;
    std::vector<std::unique_ptr<Window>> windows;
    for (int s = 1; s <= 64; ++s) {
        gNumberOfCurves[s] = 1;
        gGraphParams(1, s) = std::int16_t(s);
        gDisplayParameters[s].min = 0;
        gDisplayParameters[s].max = 100;
        gDisplayParameters[s].format = QStringLiteral("#0.00");
        gDisplayParameters[s].Wrapping = true;
        auto w = std::make_unique<Window>();
        w->page = std::make_unique<Graph::GraphPage>(w->pictures.all(), host);
        w->page->formIndex = std::int16_t(s);
        w->page->InitialHeader();
        windows.push_back(std::move(w));
    }
    const double start = 45000 + 10.0 / 24;
    gGraphStartTime = gNextScrollTime = gLastRecordTime = start;
    long n = 0;
    const auto reading = [&] {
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
    };
    // The first reading, checked before anything is timed: a value label and a curve segment in
    // every window.
    reading();
    int drawn = 0;
    for (const auto &w : windows)
        drawn += w->pictures.pic2.segments > 0;
    if (!checked::Require(state, drawn == 64, std::to_string(64 - drawn) + " of the 64 windows drew no segment of their curve") ||
        !checked::Require(state, host.labels == 64, "the reading set " + std::to_string(host.labels) + " value labels, not 64"))
        return;
    for (auto _ : state)
        reading();
    state.counters["readings/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("64 curves in 64 windows, logic only");
}
BENCHMARK(BM_ReadingOn64Windows);

} // namespace

int main(int argc, char **argv)
{
    checked::Reporter reporter;
    return checked::Run(argc, argv, reporter);
}
