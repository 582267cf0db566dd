// A PLC's reading over Modbus beside a reading of the formatted protocol, in the same run, with the
// reading processor's load of bench_processor (44 device parameters, 20 formulas, recording to a
// data file, no graph window loaded). The Modbus reading is the reply of one request (the 44
// parameters as 32-bit floats in contiguous holding registers, low word first) decoded into a
// reading, made into its record and processed; the formatted one is its record processed. Before
// timing, each checks that its first rows reach the data file with the values the gain, offset
// and smoothing give.
//   bench_modbus --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "checked.h"
#include "processorbench.h"
#include "recordedrows.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/modbusread.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <ctime>
#include <functional>
#include <string>

namespace {

using namespace ProcessorBench;

namespace {
double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }
} // namespace

// The reply words of record n: each parameter's field as a float, low word first.
std::vector<quint16> replyAt(int n)
{
    std::vector<quint16> words;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const quint32 bits = std::bit_cast<quint32>(float(field(n, j)));
        words.push_back(quint16(bits & 0xFFFF));
        words.push_back(quint16(bits >> 16));
    }
    return words;
}

void runChecked(benchmark::State &state, const QString &path, const std::function<void()> &reading)
{
    for (int k = 0; k < 5; ++k)
        reading();
    if (checked::Require(state, recordedFault(path, 5, smoothed))) {
        const double cpu0 = cpuSeconds();
        for (auto _ : state)
            reading();
        state.counters["cpu_ms_per_reading"] = (cpuSeconds() - cpu0) * 1000.0 / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}

void BM_FormattedReading(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::Formatted);
    Feeder process;
    runChecked(state, path, [&] { process(); });
}
BENCHMARK(BM_FormattedReading)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_ModbusReading(benchmark::State &state)
{
    const QString path = startRecording(ProtocolName::ModbusTcp);
    std::vector<Modbus::Register> asked;
    std::vector<int> parameterOf;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const QString text = QStringLiteral("HR %1 float32 BA").arg(2 * (j - 1));
        gParameters[j].CommandString = text;
        asked.push_back(*Modbus::ParseRegister(text));
        parameterOf.push_back(j - 1);
    }
    const std::vector<Modbus::Request> requests = Modbus::PlanRequests(asked);
    if (!checked::Require(state, requests.size() == 1, "the registers were not read in one request"))
        return;
    QuietHost host;
    int n = 0;
    runChecked(state, path, [&] {
        const std::vector<quint16> words = replyAt(++n);
        Modbus::Reading reading;
        reading.values.assign(asked.size(), std::nullopt);
        reading.faults.assign(asked.size(), QString());
        Modbus::TakeReply(reading, requests[0], asked, parameterOf, words);
        QString r = Modbus::ReadingRecord(reading, Clock::Now());
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(1000);
    });
}
BENCHMARK(BM_ModbusReading)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const BenchSetup setup(argc, argv, "bench_modbus");
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::Wall})
        reporter.pair("BM_ModbusReading/min_time:3.000/real_time", "BM_FormattedReading/min_time:3.000/real_time",
                      "a Modbus reading against a reading of the formatted protocol", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
