// The web-page table walks on pages of growing size: time per page and per byte, to show that
// the walk is one pass over the page. And the page reader against a local server's page that never
// ends (`BM_EndlessPageFetch`): the time a fetch takes to give up, and the process's peak resident
// memory during it.

#include "checked.h"

#include "acquisition/webpages.h"
#include "platform/wait.h"
#include "procstatus.h"
#include "settings/general.h"
#include "websim.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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

// What is wrong with a record of the pages above: the clock, then the values of rows first..last
// (row r's is r % 1000 + 0.5), then the terminator. Empty when nothing is.
std::string recordFault(const std::optional<QString> &record, int first, int last)
{
    if (!record)
        return "no record";
    if (!record->endsWith(gTerminator))
        return "the record does not end with the terminator";
    const QStringList fields = record->chopped(1).split(gDelimiter);
    if (fields.size() != last - first + 2)
        return "the record holds " + std::to_string(fields.size() - 1) + " values, not " + std::to_string(last - first + 1);
    for (int r = first; r <= last; ++r) {
        bool ok = false;
        const double v = fields[r - first + 1].toDouble(&ok);
        if (!ok || v != r % 1000 + 0.5)
            return "row " + std::to_string(r) + " gave \"" + fields[r - first + 1].toStdString() + "\", not " + std::to_string(r % 1000 + 0.5);
    }
    return {};
}

void BM_EzTrendPage(benchmark::State &state)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r");
    const int rows = int(state.range(0));
    const QString page = ezTrendPage(rows);
    // Checked before timing: the value of every row from the third on.
    if (!checked::Require(state, recordFault(WebPages::EzTrendRecord(page), 3, rows)))
        return;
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
    // Checked before timing: the whole walk, every row's value.
    bool complete = false;
    const QString record = WebPages::NuvoHmiRecord(page, 0, &complete);
    if (!checked::Require(state, complete, "the walk stopped before the end of the page") ||
        !checked::Require(state, recordFault(record, 1, int(state.range(0)))))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(WebPages::NuvoHmiRecord(page, 0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * page.size());
    state.counters["page_chars"] = double(page.size());
}
BENCHMARK(BM_NuvoHmiPage)->Arg(64)->Arg(640)->Arg(3600);

// The server of the endless page, started by main.
testing_kora::WebServer *g_server = nullptr;
QString g_base;

// One fetch to its end: whether it gave a page.
bool fetchOnce(WebPages::PageReader &reader, const QString &page)
{
    bool done = false, ok = false;
    if (!reader.fetch(g_base + page, [&](const QString &) { done = ok = true; }, [&] { done = true; }))
        return false;
    Wait::Until([&] { return done; }, 30000);
    return ok && done;
}

// The peak resident memory of this process is counted again from here.
void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_EndlessPageFetch(benchmark::State &state)
{
    WebPages::PageReader reader;
    // Checked before timing: a page of the limit comes whole, and the endless one ends in a
    // failure with the reader free for the next fetch.
    if (!fetchOnce(reader, QStringLiteral("/chunked/limit.htm"))) {
        state.SkipWithError("the page of the limit did not come");
        return;
    }
    if (fetchOnce(reader, QStringLiteral("/endless.htm")) || reader.busy()) {
        state.SkipWithError("the endless page did not end in a failure");
        return;
    }
    g_server->endlessPageSent(10000);
    long peakGrowthKiB = 0;
    double sentBytes = 0;
    int readOn = 0;
    for (auto _ : state) {
        const long before = ProcStatusKiB(0, "VmRSS");
        resetPeak();
        const bool gave = fetchOnce(reader, QStringLiteral("/endless.htm"));
        state.PauseTiming();
        if (gave || reader.busy()) {
            state.SkipWithError("the endless page did not end in a failure");
            break;
        }
        // The peak counts until the server has seen the reader go: a network thread that reads
        // on after the fetch has ended costs as much (it is given 10 s).
        const qint64 sent = g_server->endlessPageSent(10000);
        if (sent < 0)
            ++readOn;
        sentBytes = std::max(sentBytes, double(sent));
        peakGrowthKiB = std::max(peakGrowthKiB, ProcStatusKiB(0, "VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = double(peakGrowthKiB) / 1024;
    // The most the server sent before it saw the reader go, and the fetches after which it was
    // still sending 10 s on.
    state.counters["server_sent_MB"] = sentBytes / (1 << 20);
    state.counters["still_reading_10s_on"] = readOn;
}
BENCHMARK(BM_EndlessPageFetch)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir pages;
    QFile limit(pages.filePath(QStringLiteral("limit.htm")));
    if (!limit.open(QIODevice::WriteOnly) || limit.write(QByteArray(WebPages::PageReader::kMaxPageBytes, 'x')) < 0)
        return 1;
    limit.close();
    testing_kora::WebServer server;
    if (!server.start(pages.path())) {
        std::fprintf(stderr, "the web server did not start\n");
        return 1;
    }
    g_server = &server;
    g_base = QStringLiteral("http://") + server.address();
    checked::Reporter reporter;
    return checked::Run(argc, argv, reporter);
}
