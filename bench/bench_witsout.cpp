// The cost of WITS Level 0 out: a reading processed with the link sending it to ten TCP receivers
// at once, beside the same reading processed without it, in the same run. The readings are the
// processor benchmark's: 64 display entries (44 device parameters, 20 formulas) recorded to a
// data file, no graph window loaded; the link sends all 64 under item codes 0108.. of record 1 and
// record 2. Before anything is timed the work is checked: ten receivers (tests/sim/wits_reader.py,
// which reads the format on its own) each get every record of five readings with the values the
// processor left in gValues, and the data file holds the rows. The timed receivers read and throw
// the bytes away; the records they could not take in time are counted as dropped.
// Two CPU figures, each against the same figure of the reading alone:
// - "CPU" (Google Benchmark's CPU time, the clock of the calling thread): the reading thread's
//   own time, the time acquisition spends on a reading. The link makes the record there and hands
//   it over; the sends to the ten receivers are done by the link's sending thread.
// - "process CPU" (counter process_cpu_us, CLOCK_PROCESS_CPUTIME_ID): every thread of the
//   process, the sending thread included, measured until it has sent every record handed over.
// - "user CPU" (counter user_cpu_us, getrusage RUSAGE_THREAD): the reading thread's time in user
//   mode, without the kernel's share, most of which is the data file's sync a row and swings with
//   the load on the machine, the virtual machine's devices included.
// - link_us: the reading thread's CPU time inside the link's hook alone (making the record and
//   handing it over), measured around each call.
// The receivers stand for other computers: when the benchmark is pinned to some cores (taskset),
// they run on the others, so their reading does not share the program's cores.
//   bench_witsout --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "checked.h"
#include "processorbench.h"
#include "samerun.h"

#include "acquisition/readingoutlets.h"
#include "platform/database.h"
#include "platform/wait.h"
#include "settings/wits.h"
#include "settings/witsout.h"
#include "witsout/witsoutlink.h"
#include "witsout/witsoutrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace ProcessorBench;

constexpr int kClients = 10;

// The processor benchmark's readings, each entry shown as "#0.00".
void startWitsRecording()
{
    startRecording();
    for (int i = 1; i <= kMaxParameters; ++i)
        gDisplayParameters[i].format = QStringLiteral("#0.00");
}

// Entry i goes out as item i + 7 of record 1 (0108..0149, 42 entries) and then of record 2.
QString allItems()
{
    QStringList parts;
    for (int i = 1; i <= kMaxParameters; ++i) {
        const int code = i <= 42 ? 107 + i : 200 + (i - 42);
        parts << QStringLiteral("%1=%2").arg(i).arg(Wits::CodeText(code));
    }
    return parts.join(QLatin1Char(';'));
}

// The receivers: one process holding ten connections.
class Receivers {
public:
    bool start(quint16 port, const QStringList &mode)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The cores this process may not use, when it was pinned to some.
        cpu_set_t mine, others;
        CPU_ZERO(&others);
        if (sched_getaffinity(0, sizeof mine, &mine) == 0)
            for (int c = 0; c < int(sysconf(_SC_NPROCESSORS_CONF)) && c < CPU_SETSIZE; ++c)
                if (!CPU_ISSET(c, &mine))
                    CPU_SET(c, &others);
        m_p.setChildProcessModifier([others] {
            if (CPU_COUNT(&others) > 0)
                sched_setaffinity(0, sizeof others, &others);
        });
        m_p.start(QStringLiteral(KORA_PYTHON), QStringList{QStringLiteral(KORA_SIM_DIR "/wits_reader.py"), QStringLiteral("--connect"),
                                                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--clients"),
                                                          QString::number(kClients)} + mode);
        return saw("CONNECTED");
    }
    bool saw(const QByteArray &text, int ms = 20000)
    {
        return Wait::Until(
            [&] {
                m_out += m_p.readAllStandardOutput();
                return m_out.contains(text);
            },
            ms);
    }
    void stop()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(5000))
            m_p.kill();
        m_p.waitForFinished(3000);
    }
    ~Receivers() { stop(); }

private:
    QProcess m_p;
    QByteArray m_out;
};

std::unique_ptr<WitsOut::Link> g_link;

double microseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}
// The CPU time of every thread of this process.
double processCpuMicroseconds() { return microseconds(CLOCK_PROCESS_CPUTIME_ID); }

// The calling thread's time in user mode.
double userMicroseconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec);
}

// The reading thread's CPU time inside the link's hook, summed.
double g_linkMicroseconds = 0;

int rowCount()
{
    db::Connection con;
    con.open(gDataFileName, db::OpenMode::ReadOnly);
    return con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt();
}

// Opens the link on a free port with every entry mapped.
bool openLink()
{
    gWitsOutOn = true;
    gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("127.0.0.1");
    gWitsOutListenPort = 0;
    gWitsOutItems = allItems();
    g_link = std::make_unique<WitsOut::Link>();
    ReadingOutlets::Hooks hooks;
    hooks.witsOut = [](double t) {
        const double t0 = microseconds(CLOCK_THREAD_CPUTIME_ID);
        g_link->publish(t);
        g_linkMicroseconds += microseconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    };
    ReadingOutlets::Install(std::move(hooks));
    return g_link->apply().isEmpty() && g_link->listening();
}

void closeLink()
{
    ReadingOutlets::Reset();
    g_link.reset();
}

// Five readings to ten checking receivers: each gets five records, byte for byte the values in
// gValues as "#0.00", every item in code order. Empty when so, else what differs.
std::string checkedRecords(QuietHost &host, int &n)
{
    const QString out = g_dir->filePath(QStringLiteral("check.json"));
    Receivers r;
    if (!r.start(g_link->listenPort(), {QStringLiteral("--out"), out}))
        return "the receivers did not connect";
    if (!Wait::Until([] { return g_link->clientCount() == kClients; }, 10000))
        return "the link did not take ten clients";
    QList<QByteArray> want;
    const std::vector<WitsOut::Mapping> items = *WitsOut::ParseItems(gWitsOutItems);
    for (int k = 0; k < 5; ++k) {
        QString rec = recordAt(++n);
        const double t = Clock::Now();
        Acquisition::ProcessDataComRecord(rec, host);
        Clock::advanceMs(1000);
        std::vector<WitsOut::Line> lines;
        for (const WitsOut::Mapping &m : items)
            lines.push_back({m.code, QString::number(double(gValues[m.parameter]), 'f', 2)});
        want << WitsOut::MakeRecord(t, lines);
    }
    if (!r.saw("GOT " + QByteArray::number(5 * kClients) + ';'))
        return "the receivers did not get 50 records";
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return "no receiver file";
    std::map<int, int> next;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const int c = o[QStringLiteral("client")].toInt();
        const int k = next[c]++;
        if (!o[QStringLiteral("faults")].toArray().isEmpty())
            return "the receiver found faults: " + line.toStdString();
        if (k >= 5 || o[QStringLiteral("raw")].toString().toLatin1() != want[k])
            return "client " + std::to_string(c) + " record " + std::to_string(k) + " differs: " + line.toStdString();
    }
    if (int(next.size()) != kClients)
        return "not every client got records";
    if (rowCount() != n)
        return "the readings are not in the data file";
    return {};
}

void BM_ReadingWithWitsOut(benchmark::State &state)
{
    startWitsRecording();
    QuietHost host;
    int n = 0;
    if (!checked::Require(state, openLink(), "the link did not listen")) {
        closeLink();
        return;
    }
    if (!checked::Require(state, checkedRecords(host, n))) {
        closeLink();
        dbase::CloseLogTable();
        return;
    }
    Receivers sink;
    const bool up = sink.start(g_link->listenPort(), {QStringLiteral("--sink")}) &&
                    Wait::Until([] { return g_link->clientCount() == kClients; }, 10000);
    if (checked::Require(state, up, "the sink receivers did not connect")) {
        const std::int64_t sent0 = g_link->recordsSent(), dropped0 = g_link->recordsDropped();
        const double process0 = processCpuMicroseconds(), link0 = g_linkMicroseconds, user0 = userMicroseconds();
        for (auto _ : state) {
            QString r = recordAt(++n);
            Acquisition::ProcessDataComRecord(r, host);
            Clock::advanceMs(1000);
        }
        state.counters[SameRunReporter::kUserCounter] = (userMicroseconds() - user0) / double(state.iterations());
        // The sending thread's work on the last records belongs to these readings too; this
        // thread sleeps meanwhile, at no cost.
        for (int k = 0; k < 10000 && g_link->recordsWaiting() > 0; ++k)
            usleep(1000);
        checked::Require(state, g_link->recordsWaiting() == 0, "the sending thread did not take every record");
        state.counters[SameRunReporter::kProcessCounter] = (processCpuMicroseconds() - process0) / double(state.iterations());
        state.counters["link_us"] = (g_linkMicroseconds - link0) / double(state.iterations());
        state.counters["records_to_10_clients_per_s"] =
            benchmark::Counter(double(g_link->recordsSent() - sent0), benchmark::Counter::kIsRate);
        state.counters["dropped_per_reading"] = double(g_link->recordsDropped() - dropped0) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    sink.stop();
    closeLink();
    dbase::CloseLogTable();
}
BENCHMARK(BM_ReadingWithWitsOut)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The same readings with no outlet installed; checked as the other: five rows in the file.
void BM_ReadingAlone(benchmark::State &state)
{
    startWitsRecording();
    Feeder process;
    for (int k = 0; k < 5; ++k)
        process();
    if (checked::Require(state, rowCount() == 5, "the five readings are not in the data file")) {
        const double process0 = processCpuMicroseconds(), user0 = userMicroseconds();
        for (auto _ : state)
            process();
        state.counters[SameRunReporter::kUserCounter] = (userMicroseconds() - user0) / double(state.iterations());
        state.counters[SameRunReporter::kProcessCounter] = (processCpuMicroseconds() - process0) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    dbase::CloseLogTable();
}
BENCHMARK(BM_ReadingAlone)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const BenchSetup setup(argc, argv, "bench_witsout");
    SameRunReporter reporter;
    const char *with = "BM_ReadingWithWitsOut/min_time:3.000/real_time", *alone = "BM_ReadingAlone/min_time:3.000/real_time";
    reporter.pair(with, alone, "The reading thread: a reading sent out to ten WITS receivers against the same reading alone", SameRunReporter::Cpu);
    reporter.pair(with, alone, "The reading thread in user mode: the same", SameRunReporter::User);
    reporter.pair(with, alone, "The whole process, the sending thread included: the same", SameRunReporter::Process);
    reporter.pair(with, alone, "The same, in wall time", SameRunReporter::Wall);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
