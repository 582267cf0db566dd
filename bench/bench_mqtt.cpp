// Publishing beside acquisition: readings per second through the reading processor (44 device
// parameters recording to a data file) with the broker link on, the broker up, down (nothing
// listens) and slow (connected, then stopped with SIGSTOP: the window of unacknowledged messages
// fills and stays full), beside the same readings with no link, in one run. Before anything is
// timed, the "up" case checks that its readings reach the broker (acknowledged rows); it also
// counts the rows the broker acknowledged per second while timed.
//   bench_mqtt --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   (a real mosquitto on a free port of 127.0.0.1; files go to a temp folder of the current folder)

#include "brokerfixture.h"
#include "checked.h"
#include "processorbench.h"
#include "samerun.h"

#include "acquisition/globals.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "mqtt/mqttlink.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

testing_kora::MqttBroker *g_broker = nullptr;
constexpr double kSecond = 1.0 / 86400.0;

void startRecording()
{
    General::resetGlobals();
    dbase::resetGlobals();
    Acquisition::resetGlobals();
    gProtocol = QStringLiteral("formatted and at regular intervals");
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gSamplingRate = kSecond;
    gSensitivityCriterion = 20;
    gPixelsLength = QStringLiteral("120");
    gNumberOfParameters = 44;
    gNumberOfFormulae = 0;
    gDisplayParameterCount = 44;
    for (int i = 1; i <= 44; ++i) {
        ParameterDefinition p;
        p.name = QStringLiteral("Parameter %1").arg(i);
        p.max = 1000;
        p.Gain = 1;
        p.FormIndex = std::int16_t(1 + (i - 1) / 4);
        p.GraphVisible = true;
        p.loweralarm = QStringLiteral("None");
        p.upperalarm = QStringLiteral("990");
        gParameters[i] = p;
        gDisplayParameters[i] = p;
        gSmoothValue[i] = 1;
    }
    General::GroupGraphParameters(gDisplayParameterCount);
    ProcessorBench::newDataFile();
}

QString recordAt(int n)
{
    QString r = vb::TimeText(Clock::Now());
    for (int j = 1; j <= gNumberOfParameters; ++j)
        r += QLatin1Char(',') + QString::number((n * 7 + j * 13) % 900 + 0.5, 'f', 1);
    return r + QStringLiteral("\r\n");
}

enum class Broker { None, Up, Down, Slow };

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        Wait::ForEvents(20);
    return done();
}

void run(benchmark::State &state, Broker broker)
{
    startRecording();
    std::unique_ptr<Mqtt::Link> link;
    if (broker != Broker::None) {
        Mqtt::Settings s;
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker == Broker::Down ? 1 : g_broker->port(); // nothing listens on port 1
        s.topicPrefix = QStringLiteral("kora/bench/");
        Mqtt::SaveSettings(s);
        link = std::make_unique<Mqtt::Link>();
        link->restart();
    }
    ProcessorBench::Feeder<recordAt> process;
    for (int k = 0; k < 5; ++k)
        process();
    bool ok = true;
    std::string why;
    if (broker == Broker::Up || broker == Broker::Slow) {
        ok = waitFor([&] { return link->publisher() && link->publisher()->acknowledged() >= 5; }, 10000);
        why = "the broker did not acknowledge the first readings";
    }
    if (broker == Broker::Slow)
        g_broker->pause(true);
    if (checked::Require(state, ok, why)) {
        const qint64 acked0 = link && link->publisher() ? link->publisher()->acknowledged() : 0;
        QElapsedTimer wall;
        wall.start();
        for (auto _ : state)
            process();
        if (link && link->publisher()) {
            state.counters["acked_per_s"] = double(link->publisher()->acknowledged() - acked0) * 1000.0 / double(std::max<qint64>(1, wall.elapsed()));
            state.counters["waiting"] = double(link->publisher()->waiting());
        }
        state.SetItemsProcessed(state.iterations());
    }
    if (broker == Broker::Slow)
        g_broker->pause(false);
    link.reset();
    dbase::CloseLogTable();
}

void BM_ReadingAlone(benchmark::State &state) { run(state, Broker::None); }
void BM_ReadingBrokerUp(benchmark::State &state) { run(state, Broker::Up); }
void BM_ReadingBrokerDown(benchmark::State &state) { run(state, Broker::Down); }
void BM_ReadingBrokerSlow(benchmark::State &state) { run(state, Broker::Slow); }
BENCHMARK(BM_ReadingAlone)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadingBrokerUp)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadingBrokerDown)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadingBrokerSlow)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const ProcessorBench::BenchSetup setup(argc, argv, "bench_mqtt");
    testing_kora::MqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    g_broker = &broker;
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::Wall})
        for (const char *b : {"BM_ReadingBrokerUp", "BM_ReadingBrokerDown", "BM_ReadingBrokerSlow"})
            reporter.pair(std::string(b) + "/min_time:2.000/real_time", "BM_ReadingAlone/min_time:2.000/real_time",
                          std::string("a reading with the link on (") + b + ") against the reading alone", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
