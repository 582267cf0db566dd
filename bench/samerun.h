#pragma once
// A figure beside its reference measured in the same run. On a shared machine one round says
// little: run with --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true, so
// the two take turns); each pairing is then printed as the min / median / max of both figures over
// the rounds, the ratio of the medians, and the lowest and highest ratio of round k to round k.
// The benchmarks skipped for work not done are told at the end, as checked.h's reporter tells them.

#include "checked.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class SameRunReporter : public checked::Reporter {
public:
    // Wall is also the time a benchmark sets itself (UseManualTime), such as another process's
    // CPU time that it measured.
    enum Clock { Cpu, Wall };

    // `figure` and `reference` are benchmark names as printed (without the aggregates' suffixes).
    void pair(std::string figure, std::string reference, std::string title, Clock clock = Cpu)
    {
        pair(std::move(figure), clock, std::move(reference), clock, std::move(title));
    }
    void pair(std::string figure, Clock figureClock, std::string reference, Clock referenceClock, std::string title)
    {
        m_pairs.push_back({std::move(figure), std::move(reference), std::move(title), figureClock, referenceClock});
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                m_rounds[r.benchmark_name()].push_back(
                    {r.GetAdjustedCPUTime() * toMicroseconds(r.time_unit), r.GetAdjustedRealTime() * toMicroseconds(r.time_unit)});
        checked::Reporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        for (const Pair &p : m_pairs) {
            const auto a = m_rounds.find(p.figure), b = m_rounds.find(p.reference);
            if (a == m_rounds.end() || b == m_rounds.end())
                continue;
            const std::vector<double> x = values(a->second, p.clock), y = values(b->second, p.referenceClock);
            std::vector<double> ratios;
            for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k)
                if (y[k] > 0)
                    ratios.push_back(x[k] / y[k]);
            std::printf("\n%s (%s time, %zu rounds)\n", p.title.c_str(), p.clock == Cpu ? "CPU" : "wall", x.size());
            std::printf("  %-58s min %10.3f  median %10.3f  max %10.3f us\n", p.figure.c_str(), least(x), median(x), most(x));
            std::printf("  %-58s min %10.3f  median %10.3f  max %10.3f us\n", p.reference.c_str(), least(y), median(y),
                        most(y));
            if (median(y) > 0 && !ratios.empty())
                std::printf("  ratio of the medians %.3f; round by round %.3f to %.3f\n", median(x) / median(y), least(ratios),
                            most(ratios));
        }
        std::fflush(stdout);
        checked::Reporter::Finalize();
    }

private:
    struct Round {
        double cpu, wall;
    };
    struct Pair {
        std::string figure, reference, title;
        Clock clock, referenceClock;
    };
    static double toMicroseconds(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }
    static std::vector<double> values(const std::vector<Round> &rounds, Clock clock)
    {
        std::vector<double> v;
        for (const Round &r : rounds)
            v.push_back(clock == Cpu ? r.cpu : r.wall);
        return v;
    }
    static double least(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    static double most(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::vector<Pair> m_pairs;
    std::map<std::string, std::vector<Round>> m_rounds;
};
