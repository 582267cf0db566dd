// WITS Level 0 records per second: each record's bytes read by the record reader, its items
// mapped to the device parameters and the reading processed (scaling, smoothing, formulas,
// alarms, recording) beside a record of the formatted protocol carrying the same values through
// the same processor, in the same run. 44 device parameters and 20 formula parameters, recording
// to a data file, no graph window loaded (as bench_processor). Before anything is timed each
// benchmark checks that its first rows reach the data file with the values the gain, offset and
// smoothing give.
//   bench_wits --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "checked.h"
#include "processorbench.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "acquisition/witsrecords.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/wits.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace {

using namespace ProcessorBench;

// Device parameter j takes item 08jj (record 8, any typed code).
int itemOf(int j) { return 800 + j; }

QString startWitsRecording()
{
    return startRecording(ProtocolName::WitsLevel0, [] {
        for (int i = 1; i <= gNumberOfParameters; ++i)
            gWitsItem[i] = Wits::CodeText(itemOf(i));
        gWitsNullValue = QStringLiteral("-999.25");
        gWitsHoldSeconds = 10;
    });
}

// Record n as a sender writes it: date and time items, then each parameter's item, CR LF.
QByteArray witsRecord(int n)
{
    QByteArray r = "&&\r\n0105240305\r\n0106" + vb::FormatDate(Clock::Now(), QStringLiteral("hhnnss")).toLatin1() + "\r\n";
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += Wits::CodeText(itemOf(j)).toLatin1() + QByteArray::number(field(n, j), 'f', 1) + "\r\n";
    return r + "!!\r\n";
}

void BM_WitsRecord(benchmark::State &state)
{
    const QString path = startWitsRecording();
    QuietHost host;
    Wits::RecordReader reader;
    Wits::ReadingMaker maker;
    maker.configureFromSettings();
    int n = 0;
    const auto take = [&](const Wits::Record &record) {
        const double now = Clock::Now();
        QString text = Wits::ProcessorRecord(maker.take(record, now, reader.counts()), now);
        Acquisition::ProcessDataComRecord(text, host);
    };
    const auto process = [&] {
        reader.feed(witsRecord(++n), take);
        Clock::advanceMs(1000);
    };
    for (int k = 0; k < 5; ++k)
        process();
    const bool clean = reader.counts().records == 5 && reader.counts().faultTotal() == 0;
    if (checked::Require(state, clean, "the records were not all read without a fault") &&
        checked::Require(state, recordedFault(path, n, smoothed))) {
        for (auto _ : state)
            process();
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_WitsRecord)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_FormattedRecord(benchmark::State &state)
{
    const QString path = startRecording();
    Feeder process;
    for (int k = 0; k < 5; ++k)
        process();
    if (checked::Require(state, recordedFault(path, process.n, smoothed))) {
        for (auto _ : state)
            process();
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_FormattedRecord)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    const BenchSetup setup(argc, argv, "bench_wits");
    SameRunReporter reporter;
    reporter.pair("BM_WitsRecord/min_time:2.000", "BM_FormattedRecord/min_time:2.000",
                  "a WITS record read, mapped and processed against a formatted record processed");
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
