#pragma once
// A figure counts only when the work it times was done. Each benchmark checks its result before
// it times anything and, when the work is not done, skips with the reason (Require); the reporter
// keeps those reasons, tells them again at the end, and the run ends with a nonzero status, so a
// benchmark that stopped doing its work cannot pass for a fast one. So does a run whose
// --benchmark_filter matches no benchmark, so a mistyped filter cannot pass a script.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Figures over the rounds of --benchmark_repetitions.
namespace rounds {

inline double least(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double most(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
// Round k of `x` over round k of `y`.
inline std::vector<double> ratios(const std::vector<double> &x, const std::vector<double> &y)
{
    std::vector<double> r;
    for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k)
        if (y[k] > 0)
            r.push_back(x[k] / y[k]);
    return r;
}

} // namespace rounds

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
    // Work made once before the first benchmark runs (data files, tables): not when the run only
    // lists the benchmarks, nor when its filter matches none.
    void beforeFirstRun(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    bool ReportContext(const Context &context) override
    {
        if (m_prepare) {
            const std::function<void()> prepare = std::move(m_prepare);
            m_prepare = nullptr;
            prepare();
        }
        return ConsoleReporter::ReportContext(context);
    }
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
    // A fault found outside the benchmarks (a reference run that failed), told at the end with theirs.
    void noteFailure(std::string what) { m_failed.push_back(std::move(what)); }
    void setOutputOptions(OutputOptions options) { output_options_ = options; }

private:
    std::vector<std::string> m_failed;
    std::function<void()> m_prepare;
};

// The value of `--<flag>=value` (or of a bare `--<flag>`: "true") on the command line, else `absent`.
inline std::string FlagValue(int argc, char **argv, const char *flag, const std::string &absent)
{
    std::string value = absent;
    const std::size_t n = std::strlen(flag);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strncmp(a, "--", 2) != 0 || std::strncmp(a + 2, flag, n) != 0)
            continue;
        if (a[2 + n] == '=')
            value = a + 3 + n;
        else if (a[2 + n] == '\0')
            value = "true";
    }
    return value;
}

inline bool Truthy(std::string v)
{
    for (char &c : v)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return !(v == "0" || v == "false" || v == "no" || v == "off" || v == "f" || v == "n");
}

// The console options the stock reporter would take: colour as --benchmark_color says ("auto",
// the default, only on a terminal, so a pipe read by a script gets plain text), the table of
// counters only with --benchmark_counters_tabular.
inline benchmark::ConsoleReporter::OutputOptions OutputOptionsOf(int argc, char **argv)
{
    const char *env = std::getenv("BENCHMARK_COLOR");
    const std::string colour = FlagValue(argc, argv, "benchmark_color", env ? env : "auto");
    const char *term = std::getenv("TERM");
    const bool terminal = isatty(fileno(stdout)) && term && *term && std::strcmp(term, "dumb") != 0;
    int options = benchmark::ConsoleReporter::OO_None;
    if (colour == "auto" ? terminal : Truthy(colour))
        options |= benchmark::ConsoleReporter::OO_Color;
    if (Truthy(FlagValue(argc, argv, "benchmark_counters_tabular", "false")))
        options |= benchmark::ConsoleReporter::OO_Tabular;
    return benchmark::ConsoleReporter::OutputOptions(options);
}

// For a benchmark with a main of its own (no Google Benchmark loop): says that the work was not
// done and why; the status for main to return.
inline int Fail(const std::string &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "\nthe benchmark did not do the work it times; its figures are void:\n  %s\n", why.c_str());
    return 1;
}

// The benchmarks of the command line through `reporter`; the status for main to return.
inline int Run(int &argc, char **argv, Reporter &reporter)
{
    reporter.setOutputOptions(OutputOptionsOf(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // None when the filter matched nothing (the library has said so): a failure, not an empty success.
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return matched == 0 ? 1 : reporter.exitStatus();
}

} // namespace checked
