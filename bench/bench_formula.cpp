// Evaluations per second of a formula parameter, as the reading processor runs it once per
// reading for every formula parameter: the parsed evaluator beside the text-rewriting one it
// replaced (the reference kept with the tests), in the same run. Before timing, the program
// checks that both give the same values, and that the 40-character formula gives what the
// arithmetic gives. CPython's evaluation of the same expression, compiled once and evaluated
// again and again (compile + eval, timed by timeit on the process's CPU clock), is run in the
// same run as a reference: `Formula40/cpython`, one interpreter run a round.

#include "formula_reference.h"
#include "samerun.h"
#include "settings/formula.h"
#include "settings/general.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifndef KORA_PYTHON
#define KORA_PYTHON "python3"
#endif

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

// The same expression in Python: the references as variables, "^" as "**"; the values those of
// setUpParameters. The interpreter prints the value, then its CPU time per evaluation in
// microseconds over as many evaluations as fill 0.2 s.
const char *const kPythonScript = R"py(
import math, time, timeit
code = compile("sin(speed/10)*weight+flow**2-12.5/3", "<formula>", "eval")
env = {"sin": math.sin, "speed": 10.125, "weight": 30.125, "flow": 60.125}
timer = timeit.Timer("eval(code, env)", timer=time.process_time, globals={"code": code, "env": env})
n, _ = timer.autorange()
print(repr(eval(code, env)), timer.timeit(number=n) / n * 1e6)
)py";

// One interpreter run: its value, and its time per evaluation; false when it gave none.
bool runPython(double &value, double &us)
{
    const std::string command = std::string(KORA_PYTHON) + " -c '" + kPythonScript + "'";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return false;
    const int read = std::fscanf(p, "%lf %lf", &value, &us);
    return pclose(p) == 0 && read == 2;
}

void BM_Formula40CPython(benchmark::State &state)
{
    // Checked before anything is timed: the interpreter works the expression out to what the
    // arithmetic gives for those values.
    double value = 0, us = 0;
    const double arithmetic = std::sin(10.125 / 10) * 30.125 + 60.125 * 60.125 - 12.5 / 3;
    if (!runPython(value, us) || std::fabs(value - arithmetic) > 1e-9 * arithmetic) {
        state.SkipWithError(("CPython (" KORA_PYTHON ") gave " + std::to_string(value) + ", not " + std::to_string(arithmetic)).c_str());
        return;
    }
    for (auto _ : state) {
        if (!runPython(value, us)) {
            state.SkipWithError("CPython gave no figure");
            return;
        }
        state.SetIterationTime(us * 1e-6);
    }
}
BENCHMARK(BM_Formula40CPython)->Name("Formula40/cpython")->UseManualTime()->Iterations(1)->Unit(benchmark::kNanosecond);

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

// The console output, then each parsed figure beside the text evaluator's from this run, and the
// 40-character formula beside CPython's over the rounds.
class BesideReporter : public SameRunReporter {
public:
    BesideReporter()
    {
        pair("Formula40/parsed", Cpu, "Formula40/cpython/iterations:1/manual_time", Wall,
             "Formula40: parsed evaluator against CPython's compile + eval (its own CPU time)");
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
                m_us[r.benchmark_name()] = r.GetAdjustedCPUTime() * unitToMicroseconds(r.time_unit);
        SameRunReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        SameRunReporter::Finalize();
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
    BesideReporter reporter;
    reporter.compareWithoutAvx512(argc, argv);
    return checked::Run(argc, argv, reporter);
}
