// The web-page table walks on pages of growing size: time per page and per byte, to show that
// the walk is one pass over the page.

#include "acquisition/webpages.h"
#include "settings/general.h"

#include <benchmark/benchmark.h>

namespace {

QString ezTrendPage(int rows)
{
    QString page = QStringLiteral("<html><body>Time&nbsp;12:04:31 <table>\r\n");
    for (int r = 1; r <= rows; ++r)
        page += QStringLiteral("<tr><td>%1</td><td>Pen</td><td>x</td><td align=\"right\"><font color=\"red\">%2.5</font></td></tr>\r\n")
                    .arg(r)
                    .arg(r % 1000);
    return page + QStringLiteral("</table></body></html>");
}

QString hmiPage(int rows)
{
    QString page = QStringLiteral("<table><tr><th>Name</th><th>Value</th></tr>\n");
    for (int r = 1; r <= rows; ++r)
        page += QStringLiteral("<tr><td>P%1</td>\n<td><b>%2.50&nbsp;bar</b></td></tr>\n").arg(r).arg(r % 1000);
    return page + QStringLiteral("</table>");
}

void BM_EzTrendPage(benchmark::State &state)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r");
    const QString page = ezTrendPage(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(WebPages::EzTrendRecord(page));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * page.size());
    state.counters["page_chars"] = double(page.size());
}
BENCHMARK(BM_EzTrendPage)->Arg(64)->Arg(640)->Arg(3600);

void BM_NuvoHmiPage(benchmark::State &state)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r");
    const QString page = hmiPage(int(state.range(0)));
    // Every row's value: the walk goes to the end of the page.
    gNumberOfParameters = std::int16_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(WebPages::NuvoHmiRecord(page, 0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * page.size());
    state.counters["page_chars"] = double(page.size());
}
BENCHMARK(BM_NuvoHmiPage)->Arg(64)->Arg(640)->Arg(3600);

} // namespace

BENCHMARK_MAIN();
