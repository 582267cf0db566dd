#pragma once
// The console output of Google Benchmark, followed by the ratio of each benchmark on the large
// file to the same benchmark on the small one, in wall time and in CPU time (on a loaded machine
// the CPU time is the steadier): runs whose names differ only in `small` and `large` (for example
// "rows:86400" and "rows:2592000") are paired. With --benchmark_repetitions each figure is the
// median of the rounds, with the least and the most beside it, and the ratio is that of the
// medians, with the least and the most of round k to round k. Further pairings print tables of
// their own. The
// benchmarks skipped for work not done are told at the end, as checked.h's reporter tells them.

#include "checked.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public checked::Reporter {
public:
    RatioReporter(std::string small, std::string large) { pair(std::move(small), std::move(large), "large / small"); }

    // Another pairing, printed as a table of its own under `title` (for example a benchmark's
    // reference, "reference:1", beside its own figure, "reference:0").
    void pair(std::string small, std::string large, std::string title)
    {
        m_pairs.push_back({std::move(small), std::move(large), std::move(title)});
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.aggregate_name.empty()) {
                Times &t = m_times[r.benchmark_name()];
                t.wall.push_back(r.GetAdjustedRealTime());
                t.cpu.push_back(r.GetAdjustedCPUTime());
                t.unit = benchmark::GetTimeUnitString(r.time_unit);
            }
        checked::Reporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        for (const Pair &p : m_pairs) {
            std::printf("\n%-50s %-6s %28s %28s %24s\n", p.title.c_str(), "", "small: median [min-max]",
                        "large: median [min-max]", "ratio [round by round]");
            for (const auto &[name, small] : m_times) {
                const auto at = name.find(p.small);
                if (at == std::string::npos)
                    continue;
                std::string other = name;
                other.replace(at, p.small.size(), p.large);
                const auto large = m_times.find(other);
                if (large == m_times.end())
                    continue;
                const Times &big = large->second;
                line(name, "wall", small.wall, big.wall, small.unit, big.unit);
                line("", "CPU", small.cpu, big.cpu, small.unit, big.unit);
            }
        }
        std::fflush(stdout);
        checked::Reporter::Finalize();
    }

private:
    struct Times {
        std::vector<double> wall, cpu; // one a round
        const char *unit = "";
    };
    static void line(const std::string &name, const char *clock, const std::vector<double> &small, const std::vector<double> &large,
                     const char *smallUnit, const char *largeUnit)
    {
        const double s = rounds::median(small), l = rounds::median(large);
        const std::vector<double> r = rounds::ratios(large, small);
        std::printf("%-50s %-6s %8.3f %-2s [%7.3f-%7.3f] %8.3f %-2s [%7.3f-%7.3f] %6.2fx [%5.2f-%5.2f]\n", name.c_str(), clock, s,
                    smallUnit, rounds::least(small), rounds::most(small), l, largeUnit, rounds::least(large), rounds::most(large),
                    s > 0 ? l / s : 0.0, rounds::least(r), rounds::most(r));
    }
    struct Pair {
        std::string small, large, title;
    };
    std::vector<Pair> m_pairs;
    std::map<std::string, Times> m_times;
};
