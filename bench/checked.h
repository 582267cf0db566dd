#pragma once
// A figure counts only when the work it times was done. Each benchmark checks its result before
// it times anything and, when the work is not done, skips with the reason (Require); the reporter
// keeps those reasons, tells them again at the end, and the run ends with a nonzero status, so a
// benchmark that stopped doing its work cannot pass for a fast one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace checked {

// Skips the benchmark with `why` unless `ok`; returns `ok` (the caller returns before its loop).
inline bool Require(benchmark::State &state, bool ok, const std::string &why)
{
    if (!ok)
        state.SkipWithError(why.c_str());
    return ok;
}

// The same for a check that tells what it found wrong: empty when nothing was.
inline bool Require(benchmark::State &state, const std::string &fault) { return Require(state, fault.empty(), fault); }

// The console output, and at its end every benchmark that was skipped for its work not done.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.error_occurred)
                m_failed.push_back(r.benchmark_name() + ": " + r.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_failed.empty())
            return;
        std::fflush(stdout);
        std::fprintf(stderr, "\n%zu benchmark(s) did not do the work they time; their figures are void:\n", m_failed.size());
        for (const std::string &f : m_failed)
            std::fprintf(stderr, "  %s\n", f.c_str());
    }
    int exitStatus() const { return m_failed.empty() ? 0 : 1; }

private:
    std::vector<std::string> m_failed;
};

// The benchmarks of the command line through `reporter`; the status for main to return.
inline int Run(int &argc, char **argv, Reporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitStatus();
}

} // namespace checked
