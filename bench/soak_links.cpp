// Soak run of the supervised links: a WITS sender and a PLC that each drop off every 20 s (for
// 6 s) are read for a given time (30 minutes by default) by the same pieces the main window
// wires: the WITS link as TCP client, the Modbus poller once a sampling interval, the reading
// processor recording to a data file, and the supervision ticking every half second. One source
// per process; "--source both" (the default) runs the two side by side as two processes.
//
// It checks that it did the real job, and exits 1 when not: no row is missing (no two rows
// further apart than the silence time and 2.5 s: before a source is seen down, its silence
// time passes without rows), every drop of the peer is recorded as rows without values (NULL)
// and named by the supervision (its status text and its alarm name the source), and no row is
// without values while the peer was up (5 s allowed for reconnecting). Then it gives rows per second (over the run and per minute: min, median,
// max), the rows without values of each drop, and the resident memory and open files at the
// start and the end of the run.
//   soak_links [--source wits|modbus|both] [--seconds N] [--every S] [--down S]

#include "procstatus.h"
#include "quiethost.h"

#include "acquisition/alarmlist.h"
#include "acquisition/globals.h"
#include "acquisition/linksilence.h"
#include "acquisition/modbusread.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "acquisition/witslink.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/wits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Options {
    QString source = QStringLiteral("both");
    double seconds = 1800;
    double every = 20;
    double down = 6;
};

constexpr int kTimeOutIntervals = 3; // the silence time: three one-second intervals

QString cpuName()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return QString::fromStdString(line.substr(line.find(':') + 2));
    return QStringLiteral("unknown processor");
}

int openFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

template <typename T> T median(std::vector<T> v)
{
    if (v.empty())
        return T();
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString minMedMax(const std::vector<double> &v, int decimals)
{
    if (v.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', decimals)
        .arg(median(v), 0, 'f', decimals)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', decimals);
}

// What the processor asks of the main window: recording on, the links' word kept.
class SoakHost : public QuietHost {
public:
    QString links;
    void ShowLinks(const QString &summary, const QString &) override { links = summary; }
};

struct Drop {
    double down = 0, up = -1; // the peer's own times, seconds since the epoch
};

struct Said {
    double at = 0; // seconds since the epoch
    bool named = false;
};

double epochNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

int runOne(const Options &o, bool wits)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString name = wits ? QStringLiteral("WITS in") : QStringLiteral("Modbus");

    // The peer first: its port goes into the settings.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral(KORA_SOURCE_DIR "/bench/soak_peers.py"), wits ? QStringLiteral("--wits") : QStringLiteral("--modbus"),
                     QStringLiteral("0"), QStringLiteral("--every"), QString::number(o.every), QStringLiteral("--down"),
                     QString::number(o.down), QStringLiteral("--seconds"), QString::number(o.seconds),
                     QStringLiteral("--plc"), QStringLiteral(KORA_SIM_DIR "/modbus_server.py")};
    peer.start(QStringLiteral(KORA_PYTHON), args);
    if (!peer.waitForStarted(10000) || !peer.waitForReadyRead(30000)) {
        std::fprintf(stderr, "%s: the peer did not start\n", qPrintable(name));
        return 1;
    }
    const QByteArray first = peer.readLine().trimmed();
    if (!first.startsWith("PORT ")) {
        std::fprintf(stderr, "%s: the peer said %s\n", qPrintable(name), first.constData());
        return 1;
    }
    const int port = first.mid(5).toInt();

    General::resetGlobals();
    dbase::resetGlobals();
    Acquisition::resetGlobals();
    gProtocol = wits ? ProtocolName::WitsLevel0 : ProtocolName::ModbusTcp;
    gSamplingRate = 1.0 / 86400.0;
    gTimeOut = kTimeOutIntervals;
    gSensitivityCriterion = 20;
    gPixelsLength = QStringLiteral("120");
    gNumberOfParameters = 2;
    gDisplayParameterCount = 2;
    for (int i = 1; i <= 2; ++i) {
        ParameterDefinition p;
        p.name = QStringLiteral("P%1").arg(i);
        p.min = 0;
        p.max = 10000;
        p.Gain = 1;
        p.Offset = 0;
        p.GraphVisible = false;
        p.loweralarm = p.upperalarm = QStringLiteral("None");
        p.CommandString = QStringLiteral("HR %1 uint16").arg(i - 1);
        gParameters[i] = p;
        gDisplayParameters[i] = p;
        gSmoothValue[i] = 1;
    }
    gWitsItem[1] = QStringLiteral("0108");
    gWitsItem[2] = QStringLiteral("0110");
    gWitsNullValue = Wits::kDefaultNullValue;
    gWitsHoldSeconds = Wits::kDefaultHoldSeconds;
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("127.0.0.1");
    gWitsPort = port;
    if (!wits) {
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
    }
    const QString path = dir.filePath(QStringLiteral("soak.mdb"));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::OpenLogTable();
    gLastRecordTime = Clock::Now() - gSamplingRate;
    gNextScrollTime = Clock::Now() + 1e6;
    Acquisition::Guard().mFirstReading = false;

    SoakHost host;
    std::vector<Drop> drops;
    std::vector<Said> said;
    bool wasDown = false;
    const Acquisition::LinkSource source = Acquisition::CurrentSource();

    Wits::Link *witsLink = nullptr;
    Modbus::Poller *poller = nullptr;
    QTimer poll;
    if (wits) {
        Wits::Link::Hooks h;
        h.record = [&](QString &record) { Acquisition::ProcessDataComRecord(record, host); };
        h.status = [&](const QString &text) { Acquisition::SourceFaults(source, QStringLiteral("faults"), text, host); };
        witsLink = new Wits::Link(std::move(h));
        witsLink->start();
    } else {
        Modbus::Poller::Link l;
        l.host = QStringLiteral("127.0.0.1");
        l.port = port;
        l.timeoutMs = 1000;
        poller = new Modbus::Poller(l, Modbus::Poller::RegistersOfSettings());
        QObject::connect(&poll, &QTimer::timeout, [&] {
            poller->poll([&](const Modbus::Reading &r) {
                QStringList names{QStringLiteral("P1"), QStringLiteral("P2")};
                Acquisition::SourceFaults(source, Modbus::FaultSummary(r, names), Modbus::FaultSummary(r, names), host);
                QString record = Modbus::ReadingRecord(r, Clock::Now());
                Acquisition::ProcessDataComRecord(record, host);
            });
        });
        poll.start(1000);
    }
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        Acquisition::CheckLinkSilence(Clock::Now(), true, host);
        const bool down = Acquisition::SourceDown(source);
        if (down && !wasDown) {
            bool alarmNamed = false;
            for (const LinkAlarms::Alarm &a : LinkAlarms::Active())
                alarmNamed = alarmNamed || a.text.contains(name);
            said.push_back({epochNow(), alarmNamed && host.links.contains(name)});
        }
        wasDown = down;
    });
    watch.start(500);

    // Memory and open files: the first sample after ten seconds, then every ten.
    std::vector<double> rss, files;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        rss.push_back(double(ProcStatusKiB(0, "VmRSS")));
        files.push_back(openFiles());
    });
    sample.start(10000);

    bool ended = false;
    QObject::connect(&peer, &QProcess::readyReadStandardOutput, [&] {
        while (peer.canReadLine()) {
            const QByteArray line = peer.readLine().trimmed();
            if (line.startsWith("DOWN "))
                drops.push_back({line.mid(5).toDouble(), -1});
            else if (line.startsWith("UP ") && !drops.empty())
                drops.back().up = line.mid(3).toDouble();
            else if (line == "END")
                ended = true;
        }
    });
    QObject::connect(&peer, &QProcess::finished, [&] { ended = true; });
    const double started = epochNow();
    while (!ended && epochNow() - started < o.seconds + 60)
        Wait::ForEvents(200);
    const double finished = epochNow();
    sample.stop();
    watch.stop();
    poll.stop();
    rss.push_back(double(ProcStatusKiB(0, "VmRSS")));
    files.push_back(openFiles());
    if (witsLink)
        witsLink->stop();
    delete witsLink;
    delete poller;
    dbase::CloseLogTable();
    peer.closeWriteChannel();
    peer.waitForFinished(10000);

    // The rows as they were recorded: their second and whether they are without values.
    struct Row {
        double at;
        bool empty;
    };
    std::vector<Row> rows;
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"Date\", \"Time\", \"P1\" IS NULL AND \"P2\" IS NULL FROM logData ORDER BY ID"));
             rs.next();) {
            const QDateTime t = QDateTime::fromString(rs.value(0).toString() + u' ' + rs.value(1).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            rows.push_back({double(t.toSecsSinceEpoch()), rs.value(2).toInt() != 0});
        }
    }
    QStringList faults;
    if (rows.size() < 2)
        faults << QStringLiteral("%1 rows recorded").arg(rows.size());
    // Every second has its row but the silence before a drop is seen.
    const double longest = kTimeOutIntervals + 2.5;
    int missing = 0;
    for (std::size_t k = 1; k < rows.size(); ++k)
        if (rows[k].at - rows[k - 1].at > longest) {
            ++missing;
            if (missing <= 3)
                faults << QStringLiteral("no row for %1 s before %2")
                              .arg(rows[k].at - rows[k - 1].at)
                              .arg(QDateTime::fromSecsSinceEpoch(qint64(rows[k].at)).toString(QStringLiteral("HH:mm:ss")));
        }
    // Each drop that ended well before the run: rows without values inside it, and said by name.
    std::vector<double> emptyPerDrop;
    int checked = 0, recorded = 0, named = 0;
    for (const Drop &d : drops) {
        if (d.up < 0 || d.up + 5 > finished)
            continue;
        ++checked;
        int empty = 0;
        for (const Row &r : rows)
            if (r.empty && r.at >= std::floor(d.down) && r.at <= d.up + 5)
                ++empty;
        emptyPerDrop.push_back(empty);
        if (empty > 0)
            ++recorded;
        else
            faults << QStringLiteral("the drop at %1 has no row without values")
                          .arg(QDateTime::fromSecsSinceEpoch(qint64(d.down)).toString(QStringLiteral("HH:mm:ss")));
        const bool saidIt = std::any_of(said.begin(), said.end(), [&](const Said &s) { return s.named && s.at >= d.down && s.at <= d.up + 5; });
        if (saidIt)
            ++named;
        else
            faults << QStringLiteral("the drop at %1 was not named")
                          .arg(QDateTime::fromSecsSinceEpoch(qint64(d.down)).toString(QStringLiteral("HH:mm:ss")));
    }
    if (checked == 0 && o.seconds > o.every + o.down + 10)
        faults << QStringLiteral("no drop was seen");
    // Rows without values while the peer was up, beyond its reconnecting, would be values lost.
    int emptyWhileUp = 0;
    for (const Row &r : rows) {
        if (!r.empty)
            continue;
        const bool inDrop = std::any_of(drops.begin(), drops.end(), [&](const Drop &d) {
            return r.at >= std::floor(d.down) && (d.up < 0 || r.at <= d.up + 5);
        });
        if (!inDrop)
            ++emptyWhileUp;
    }
    if (emptyWhileUp > 0)
        faults << QStringLiteral("%1 rows without values while the peer was up").arg(emptyWhileUp);

    // Rows per second per minute (per ten seconds in a run shorter than three minutes).
    const double window = o.seconds >= 180 ? 60 : 10;
    std::vector<double> perWindow;
    if (!rows.empty())
        for (double w = rows.front().at; w + window <= rows.back().at; w += window)
            perWindow.push_back(double(std::count_if(rows.begin(), rows.end(), [&](const Row &r) { return r.at >= w && r.at < w + window; })) /
                                window);
    const double span = rows.size() >= 2 ? rows.back().at - rows.front().at : 0;

    std::printf("%s: %.0f s on %s; drops every %.0f s for %.0f s, silence time %d s\n", qPrintable(name), finished - started,
                qPrintable(cpuName()), o.every, o.down, kTimeOutIntervals);
    std::printf("  rows: %zu in %.0f s = %.3f/s; per %.0f s window min/median/max %s rows/s\n", rows.size(), span,
                span > 0 ? double(rows.size()) / span : 0.0, window, qPrintable(minMedMax(perWindow, 3)));
    std::printf("  drops: %zu, %d checked, %d recorded without values, %d named; rows without values per drop min/median/max %s\n",
                drops.size(), checked, recorded, named, qPrintable(minMedMax(emptyPerDrop, 0)));
    std::printf("  RSS KiB: start %.0f, end %.0f (min/median/max %s); open files: start %.0f, end %.0f (min/median/max %s)\n",
                rss.empty() ? -1.0 : rss.front(), rss.empty() ? -1.0 : rss.back(), qPrintable(minMedMax(rss, 0)),
                files.empty() ? -1.0 : files.front(), files.empty() ? -1.0 : files.back(), qPrintable(minMedMax(files, 0)));
    if (!faults.isEmpty()) {
        std::printf("  FAILED: %s\n", qPrintable(faults.join(QStringLiteral("; "))));
        return 1;
    }
    std::printf("  checked: no two rows further apart than the silence time and 2.5 s, every drop recorded without values and "
                "named, no row without values while the peer was up\n");
    return 0;
}

} // namespace

// A run that crashes says where, on its error stream, before it ends.
extern "C" void saySignal(int signal)
{
    void *frames[64];
    const int n = backtrace(frames, 64);
    const char text[] = "soak_links: crashed; its stack:\n";
    (void)!write(2, text, sizeof text - 1);
    backtrace_symbols_fd(frames, n, 2);
    _exit(128 + signal);
}

int main(int argc, char **argv)
{
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(s, saySignal);
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList a = app.arguments();
    for (int k = 1; k + 1 < a.size(); k += 2) {
        if (a[k] == QLatin1String("--source"))
            o.source = a[k + 1];
        else if (a[k] == QLatin1String("--seconds"))
            o.seconds = a[k + 1].toDouble();
        else if (a[k] == QLatin1String("--every"))
            o.every = a[k + 1].toDouble();
        else if (a[k] == QLatin1String("--down"))
            o.down = a[k + 1].toDouble();
        else {
            std::fprintf(stderr, "usage: soak_links [--source wits|modbus|both] [--seconds N] [--every S] [--down S]\n");
            return 2;
        }
    }
    if (o.source == QLatin1String("wits"))
        return runOne(o, true);
    if (o.source == QLatin1String("modbus"))
        return runOne(o, false);
    // Both side by side, each in a process of its own (one protocol per program).
    QProcess w, m;
    for (QProcess *p : {&w, &m}) {
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(app.applicationFilePath(), {QStringLiteral("--source"), p == &w ? QStringLiteral("wits") : QStringLiteral("modbus"),
                                             QStringLiteral("--seconds"), QString::number(o.seconds), QStringLiteral("--every"),
                                             QString::number(o.every), QStringLiteral("--down"), QString::number(o.down)});
    }
    const int limit = int(std::min(o.seconds + 180, 86400.0) * 1000);
    bool ok = true;
    for (QProcess *p : {&w, &m}) {
        const char *which = p == &w ? "WITS in" : "Modbus";
        if (!p->waitForFinished(limit)) {
            std::printf("%s: did not end in time\n", which);
            p->kill();
            p->waitForFinished(5000);
            ok = false;
        } else if (p->exitStatus() != QProcess::NormalExit) {
            std::printf("%s: FAILED: the run crashed\n", which);
            ok = false;
        } else if (p->exitCode() != 0) {
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
