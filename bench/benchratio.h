#pragma once
// The console output of Google Benchmark, followed by the ratio of each benchmark on the large
// file to the same benchmark on the small one, in wall time and in CPU time (on a loaded machine
// the CPU time is the steadier): runs whose names differ only in `small` and `large` (for example
// "rows:86400" and "rows:2592000") are paired. Further pairings print tables of their own. The
// benchmarks skipped for work not done are told at the end, as checked.h's reporter tells them.

#include "checked.h"

#include <benchmark/benchmark.h>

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
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                m_times[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), benchmark::GetTimeUnitString(r.time_unit)};
        checked::Reporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        for (const Pair &p : m_pairs) {
            std::printf("\n%-50s %12s %12s %7s %12s %12s %7s\n", p.title.c_str(), "small", "large", "ratio", "small CPU",
                        "large CPU", "ratio");
            for (const auto &[name, small] : m_times) {
                const auto at = name.find(p.small);
                if (at == std::string::npos)
                    continue;
                std::string other = name;
                other.replace(at, p.small.size(), p.large);
                const auto large = m_times.find(other);
                if (large == m_times.end())
                    continue;
                const Time &big = large->second;
                std::printf("%-50s %9.3f %-2s %9.3f %-2s %6.2fx %9.3f %-2s %9.3f %-2s %6.2fx\n", name.c_str(), small.time,
                            small.unit, big.time, big.unit, small.time > 0 ? big.time / small.time : 0.0, small.cpu, small.unit,
                            big.cpu, big.unit, small.cpu > 0 ? big.cpu / small.cpu : 0.0);
            }
        }
        std::fflush(stdout);
        checked::Reporter::Finalize();
    }

private:
    struct Time {
        double time, cpu;
        const char *unit;
    };
    struct Pair {
        std::string small, large, title;
    };
    std::vector<Pair> m_pairs;
    std::map<std::string, Time> m_times;
};
