// Evaluations per second of a formula parameter, as the reading processor runs it once per
// reading for every formula parameter.

#include "settings/formula.h"
#include "settings/general.h"

#include <benchmark/benchmark.h>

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

void BM_FormulaValue(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    int n = 0;
    for (auto _ : state) {
        gValues[1] = float(n++ % 100);
        benchmark::DoNotOptimize(Formula::FormulaValue(kFormula, record));
    }
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(kFormula.size()) + " characters");
}
BENCHMARK(BM_FormulaValue);

// The same with a running statistic, which updates the caller's record.
void BM_FormulaValueWithAverage(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    const QString formula = QStringLiteral("avg({speed}*{weight}+{flow}/2-12.5)");
    for (auto _ : state)
        benchmark::DoNotOptimize(Formula::FormulaValue(formula, record));
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormulaValueWithAverage);

// The longest formula the calculator takes: references and operators repeated up to the bound.
void BM_LongestFormula(benchmark::State &state)
{
    setUpParameters();
    ParameterDefinition record;
    record.resetStatistics();
    const QString term = QStringLiteral("{speed}*2+{depth}/3-");
    QString formula;
    while (formula.size() + term.size() + 1 <= Formula::kMaxFormulaLength)
        formula += term;
    formula += u'1';
    for (auto _ : state)
        benchmark::DoNotOptimize(Formula::FormulaValue(formula, record));
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(formula.size()) + " characters");
}
BENCHMARK(BM_LongestFormula);

} // namespace

BENCHMARK_MAIN();
