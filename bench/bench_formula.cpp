// Evaluations per second of a formula parameter, as the reading processor runs it once per
// reading for every formula parameter: the parsed evaluator beside the text-rewriting one it
// replaced (the reference kept with the tests), in the same run. Before timing, the program
// checks that both give the same values, and that the 40-character formula gives what the
// arithmetic gives.

#include "formula_reference.h"
#include "settings/formula.h"
#include "settings/general.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

void setUpParameters()
{
    General::resetGlobals();
    const char *names[] = {"Speed", "Depth", "Weight", "Torque", "Pressure", "Flow"};
    for (int i = 0; i < 6; ++i) {
        gDisplayParameters[i + 1].name = QString::fromLatin1(names[i]);
        gValues[i + 1] = 10.0f * float(i + 1) + 0.125f;
    }
    gDisplayParameterCount = 6;
}

// 40 characters, three references, one function.
const QString kFormula = QStringLiteral("sin({speed}/10)*{weight}+{flow}^2-12.5/3");
const QString kAverage = QStringLiteral("avg({speed}*{weight}+{flow}/2-12.5)");

// References and operators repeated up to `length` characters (4,000 is the calculator's limit).
QString longFormula(int length)
{
    const QString term = QStringLiteral("{speed}*2+{depth}/3-");
    QString formula;
    while (formula.size() + term.size() + 1 <= length)
        formula += term;
    formula += u'1';
    return formula;
}

using Evaluator = double (*)(const QString &, ParameterDefinition &);
double parsed(const QString &f, ParameterDefinition &s) { return Formula::FormulaValue(f, s); }
double text(const QString &f, ParameterDefinition &s) { return FormulaReference::FormulaValue(f, s); }

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both evaluators give the same value and statistics for the formula over many readings, and
// the 40-character formula gives what the arithmetic gives.
bool checkValues()
{
    setUpParameters();
    const QString formulas[] = {kFormula, kAverage, longFormula(1000), longFormula(2000), longFormula(Formula::kMaxFormulaLength)};
    for (const QString &f : formulas) {
        ParameterDefinition a, b;
        a.resetStatistics();
        b.resetStatistics();
        const int readings = f.size() > 100 ? 20 : 500;
        for (int n = 0; n < readings; ++n) {
            gValues[1] = float(n % 100) - 50.5f;
            gValues[2] = float(n) * 0.37f;
            const double want = text(f, a);
            const double got = parsed(f, b);
            if (!same(want, got) || !same(a.StatSum, b.StatSum) || a.StatCount != b.StatCount) {
                std::fprintf(stderr, "%s with speed %g: text evaluator %.17g, parsed %.17g\n", qPrintable(f.left(60)),
                             double(gValues[1]), want, got);
                return false;
            }
        }
    }
    setUpParameters();
    ParameterDefinition s;
    s.resetStatistics();
    for (int n = 0; n < 100; ++n) {
        gValues[1] = float(n);
        const double arithmetic = std::sin(n / 10.0) * 30.125 + 60.125 * 60.125 - 12.5 / 3;
        const double got = parsed(kFormula, s);
        if (std::fabs(got - arithmetic) > 1e-9 * std::fabs(arithmetic)) {
            std::fprintf(stderr, "%s with speed %d: %.17g, arithmetic gives %.17g\n", qPrintable(kFormula), n, got, arithmetic);
            return false;
        }
    }
    return true;
}

template <Evaluator evaluate>
void BM_Formula40(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    int n = 0;
    for (auto _ : state) {
        gValues[1] = float(n++ % 100);
        benchmark::DoNotOptimize(evaluate(kFormula, record));
    }
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(kFormula.size()) + " characters");
}
BENCHMARK(BM_Formula40<text>)->Name("Formula40/text");
BENCHMARK(BM_Formula40<parsed>)->Name("Formula40/parsed");

// The same with a running statistic, which updates the caller's record.
template <Evaluator evaluate>
void BM_Average(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    int n = 0;
    for (auto _ : state) {
        gValues[1] = float(n++ % 100);
        benchmark::DoNotOptimize(evaluate(kAverage, record));
    }
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Average<text>)->Name("Average/text");
BENCHMARK(BM_Average<parsed>)->Name("Average/parsed");

// Long formulas: the time per evaluation should grow with the length, no faster.
template <Evaluator evaluate>
void BM_Long(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    const QString formula = longFormula(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        gValues[1] = float(n++ % 100);
        benchmark::DoNotOptimize(evaluate(formula, record));
    }
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ns/character"] = benchmark::Counter(double(state.iterations()) * double(formula.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::kIs1000);
    state.SetLabel(std::to_string(formula.size()) + " characters");
}
BENCHMARK(BM_Long<text>)->Name("Long/text")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Long<parsed>)->Name("Long/parsed")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The console output, then each parsed figure beside the text evaluator's from this run.
class BesideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                m_us[r.benchmark_name()] = r.GetAdjustedCPUTime() * unitToMicroseconds(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %16s %16s %9s   (CPU time per evaluation)\n", "", "text (old) us", "parsed (new) us", "speed-up");
        for (const auto &[name, old] : m_us) {
            const auto at = name.find("/text");
            if (at == std::string::npos)
                continue;
            std::string other = name;
            other.replace(at, 5, "/parsed");
            const auto now = m_us.find(other);
            if (now == m_us.end())
                continue;
            std::string row = name;
            row.erase(at, 5);
            std::printf("%-22s %16.3f %16.3f %8.0fx\n", row.c_str(), old, now->second, now->second > 0 ? old / now->second : 0.0);
        }
        std::fflush(stdout);
    }

private:
    static double unitToMicroseconds(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond:
            return 1e-3;
        case benchmark::kMicrosecond:
            return 1;
        case benchmark::kMillisecond:
            return 1e3;
        default:
            return 1e6;
        }
    }
    std::map<std::string, double> m_us;
};

} // namespace

int main(int argc, char **argv)
{
    if (!checkValues())
        return 1;
    std::printf("values checked: the parsed evaluator gives the text evaluator's values\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BesideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
