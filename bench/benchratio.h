#pragma once
// The console output of Google Benchmark, followed by the ratio of each benchmark on the large
// file to the same benchmark on the small one, in wall time and in CPU time (on a loaded machine
// the CPU time is the steadier): runs whose names differ only in `small` and `large` (for example
// "rows:86400" and "rows:2592000") are paired.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string small, std::string large) : m_small(std::move(small)), m_large(std::move(large)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                m_times[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), benchmark::GetTimeUnitString(r.time_unit)};
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-50s %12s %12s %7s %12s %12s %7s\n", "large / small", "small", "large", "ratio", "small CPU", "large CPU",
                    "ratio");
        for (const auto &[name, small] : m_times) {
            const auto at = name.find(m_small);
            if (at == std::string::npos)
                continue;
            std::string other = name;
            other.replace(at, m_small.size(), m_large);
            const auto large = m_times.find(other);
            if (large == m_times.end())
                continue;
            const Time &big = large->second;
            std::printf("%-50s %9.3f %-2s %9.3f %-2s %6.2fx %9.3f %-2s %9.3f %-2s %6.2fx\n", name.c_str(), small.time, small.unit, big.time,
                        big.unit, small.time > 0 ? big.time / small.time : 0.0, small.cpu, small.unit, big.cpu, big.unit,
                        small.cpu > 0 ? big.cpu / small.cpu : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Time {
        double time, cpu;
        const char *unit;
    };
    std::string m_small, m_large;
    std::map<std::string, Time> m_times;
};
