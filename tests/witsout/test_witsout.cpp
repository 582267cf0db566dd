// The outward link of the wellsite transfer format: readings through the real reading processor
// go out to an independent receiver (tests/sim/wits_reader.py) over TCP, to ten receivers at
// once and over a socat pty pair, checked byte for byte; a receiver that never reads has its
// records dropped and counted while acquisition and the other receivers go on; the link switched
// off and on in the middle of acquisition.

#include "../acquisition/processorfixture.h"
#include "ptypair.h"

#include "acquisition/readingoutlets.h"
#include "datafile/dbase.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/serialpaths.h"
#include "platform/wait.h"
#include "settings/wits.h"
#include "settings/witsout.h"
#include "witsout/witsoutlink.h"
#include "witsout/witsoutrecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <cmath>
#include <limits>
#include <optional>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_kora;

namespace {

TEST(WitsOutRecord, ValuesAsTheParameterShowsThemInCodeOrderWithoutTheOnesThatHaveNone)
{
    const struct {
        double value;
        const char *format;
        const char *text;
    } cases[] = {
        {3650.404, "#0.00", "3650.40"},   {-12.5, "#0.0", "-12.5"},       {7.5, "0", "8"},
        {1234567.25, "#,##0.0", "1234567.3"}, {0.25, "", "0.25"},        {std::nan(""), "#0.00", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WitsOut::ValueText(c.value, QString::fromLatin1(c.format)), QString::fromLatin1(c.text)) << c.value << " " << c.format;

    const double t = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(9, 7, 3);
    EXPECT_EQ(WitsOut::MakeRecord(t, {{108, QStringLiteral("3650.40")}, {110, QString()}, {121, QStringLiteral("-1")}}),
              QByteArray("&&\r\n0105240305\r\n0106090703\r\n01083650.40\r\n0121-1\r\n!!\r\n"));

    const struct {
        const char *text;
        bool ok;
    } maps[] = {{"", true}, {"1=0108;3=0121", true}, {"1=108", false}, {"0=0108", false}, {"65=0108", false}, {"1=0100", false}, {"x", false}};
    for (const auto &m : maps)
        EXPECT_EQ(WitsOut::ParseItems(QString::fromLatin1(m.text)).has_value(), m.ok) << m.text;
    EXPECT_EQ(*WitsOut::ParseItems(QStringLiteral("1=0121;2=0108;3=0110")),
              (std::vector<WitsOut::Mapping>{{2, 108}, {3, 110}, {1, 121}}));
}

TEST(WitsOutRecord, EveryItemCodeIsWrittenAsTheCodeText)
{
    const double t = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(9, 7, 3);
    for (int code : {0, 1, 9, 10, 99, 100, 108, 999, 1000, 1234, 9999, 10000, 123456, -1, -108}) {
        const QByteArray want = "&&\r\n0105240305\r\n0106090703\r\n" + Wits::CodeText(code).toLatin1() + "7.5\r\n!!\r\n";
        EXPECT_EQ(WitsOut::MakeRecord(t, {{code, QStringLiteral("7.5")}}), want) << code;
    }
}

// One run of the receiver, started and stopped by the test; its records come from its JSON file.
class Receiver {
public:
    explicit Receiver(const QString &outPath) : m_outPath(outPath) {}
    ~Receiver() { stop(); }
    bool start(const QStringList &args)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(PtyPair::pythonProgram(),
                  QStringList{PtyPair::simDir() + QStringLiteral("/wits_reader.py"), QStringLiteral("--out"), m_outPath} + args);
        return waitFor("CONNECTED");
    }
    bool waitFor(const QByteArray &text, int ms = 15000)
    {
        return Wait::Until(
            [&] {
                m_out += m_p.readAllStandardOutput();
                return m_out.contains(text);
            },
            ms);
    }
    bool waitRecords(int n, int ms = 15000) { return waitFor("GOT " + QByteArray::number(n) + ';', ms); }
    QList<QJsonObject> records() const { return ReadRecords(m_outPath); }
    void stop()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(3000)) {
            m_p.kill();
            m_p.waitForFinished(3000);
        }
    }
    static QList<QJsonObject> ReadRecords(const QString &path)
    {
        QFile f(path);
        QList<QJsonObject> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

private:
    QString m_outPath;
    QProcess m_p;
    QByteArray m_out;
};

// Three device parameters with the formats the graph labels use, sent under codes out of their
// order: P2 as 0108, P3 as 0110, P1 as 0121.
class WitsOutTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        configure(3);
        gDisplayParameters[1].format = QStringLiteral("#0.00");
        gDisplayParameters[2].format = QStringLiteral("0");
        gDisplayParameters[3].format = QStringLiteral("#0.0");
        gWitsOutOn = true;
        gWitsOutTcpOn = true;
        gWitsOutListenHost = QStringLiteral("127.0.0.1");
        gWitsOutListenPort = 0; // any free port
        gWitsOutItems = QStringLiteral("1=0121;2=0108;3=0110");
        link = std::make_unique<WitsOut::Link>();
        ReadingOutlets::Hooks hooks;
        hooks.witsOut = [this](double t) { link->publish(t); };
        ReadingOutlets::Install(std::move(hooks));
    }
    void TearDown() override
    {
        ReadingOutlets::Reset();
        link.reset();
        ProcessorTest::TearDown();
    }
    QString port() const { return QStringLiteral("127.0.0.1:%1").arg(link->listenPort()); }
    bool waitClients(int n) { return Wait::Until([&] { return link->clientCount() == n; }, 15000); }
    // Reading k (0-based) at t0 + k seconds: P1 = 10 + k/4, P2 = 100 + k, P3 = 2.25 * k.
    void feedReading(int k)
    {
        feed(QStringLiteral("10:00:00,%1,%2,%3\r\n").arg(10 + k / 4.0).arg(100 + k).arg(2.25 * k));
    }
    // The bytes reading k must have on the wire, written out by hand from the format.
    static QString wire(int k)
    {
        const int h = 10 + k / 3600, m = k / 60 % 60, s = k % 60;
        return QStringLiteral("&&\r\n0105240305\r\n0106%1%2%3\r\n0108%4\r\n0110%5\r\n0121%6\r\n!!\r\n")
            .arg(h, 2, 10, QLatin1Char('0'))
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'))
            .arg(100 + k)
            .arg(QString::number(2.25 * k, 'f', 1))
            .arg(QString::number(10 + k / 4.0, 'f', 2));
    }

    std::unique_ptr<WitsOut::Link> link;
};

TEST_F(WitsOutTest, TenReceiversEachGetEveryReadingByteForByte)
{
    ASSERT_TRUE(link->apply().isEmpty());
    ASSERT_TRUE(link->listening());
    EXPECT_EQ(link->listenAddress(), port());
    Receiver r(dir.filePath(QStringLiteral("ten.json")));
    ASSERT_TRUE(r.start({QStringLiteral("--connect"), port(), QStringLiteral("--clients"), QStringLiteral("10")}));
    ASSERT_TRUE(waitClients(10));
    for (int k = 0; k < 6; ++k)
        feedReading(k);
    ASSERT_TRUE(r.waitRecords(60));
    const QList<QJsonObject> got = r.records();
    ASSERT_EQ(got.size(), 60);
    std::map<int, int> next;
    for (const QJsonObject &o : got) {
        const int c = o[QStringLiteral("client")].toInt();
        const int k = next[c]++;
        EXPECT_EQ(o[QStringLiteral("raw")].toString(), wire(k)) << "client " << c << " reading " << k;
        EXPECT_TRUE(o[QStringLiteral("faults")].toArray().isEmpty()) << QJsonDocument(o).toJson().toStdString();
    }
    EXPECT_EQ(next.size(), 10u);
    EXPECT_EQ(link->recordsSent(), 6);
    EXPECT_EQ(link->recordsDropped(), 0);
    EXPECT_TRUE(link->statusText().contains(QStringLiteral("listening on ") + port())) << link->statusText().toStdString();
    EXPECT_TRUE(link->statusText().contains(QStringLiteral("10 clients"))) << link->statusText().toStdString();
}

// A record bears the second its reading fell in, as the reading's row does: readings late in a
// second go out under their own second, and one late in the last second of a day under its own
// day. 75 readings 1.013 s apart run through every part of a second, across midnight.
TEST_F(WitsOutTest, EveryRecordBearsTheDateAndSecondOfItsRow)
{
    const QString file = startRecording();
    ASSERT_TRUE(link->apply().isEmpty());
    Receiver r(dir.filePath(QStringLiteral("seconds.json")));
    ASSERT_TRUE(r.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(waitClients(1));
    Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(23, 59, 0) + 0.25 * kSecond);
    gLastRecordTime = Clock::Now() - kSecond;
    const int n = 75;
    for (int k = 0; k < n; ++k)
        feed(QStringLiteral("00:00:00,%1,%2,%3\r\n").arg(k).arg(k).arg(k), 1.013);
    ASSERT_TRUE(r.waitRecords(n));
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    QStringList rows;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"Date\", \"Time\" FROM logData ORDER BY ID")); rs.next();)
        rows << rs.value(0).toString().mid(2).remove(QLatin1Char('-')) + rs.value(1).toString().remove(QLatin1Char(':'));
    const QList<QJsonObject> got = r.records();
    ASSERT_EQ(rows.size(), n);
    ASSERT_EQ(got.size(), n);
    int late = 0;
    for (int k = 0; k < n; ++k) {
        const QJsonArray items = got[k][QStringLiteral("items")].toArray();
        const QString sent = items[0].toArray()[1].toString() + items[1].toArray()[1].toString();
        late += sent != rows[k];
        EXPECT_EQ(sent, rows[k]) << "reading " << k;
    }
    EXPECT_EQ(late, 0) << "records whose date and time are not their row's";
    EXPECT_EQ(rows.back().left(6), QStringLiteral("240306")) << "the readings ran across midnight";
}

TEST_F(WitsOutTest, AReadingWithoutAValueLeavesItsItemOut)
{
    ASSERT_TRUE(link->apply().isEmpty());
    Receiver r(dir.filePath(QStringLiteral("none.json")));
    ASSERT_TRUE(r.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(waitClients(1));
    feedReading(0);
    gValues[2] = std::numeric_limits<float>::quiet_NaN();
    link->publish(t0 + kSecond);
    ASSERT_TRUE(r.waitRecords(2));
    const QList<QJsonObject> got = r.records();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1][QStringLiteral("raw")].toString(), QStringLiteral("&&\r\n0105240305\r\n0106100001\r\n01100.0\r\n012110.00\r\n!!\r\n"));
    EXPECT_TRUE(got[1][QStringLiteral("faults")].toArray().isEmpty());
}

TEST_F(WitsOutTest, AReceiverThatNeverReadsHasItsOldestRecordsDroppedWhileAcquisitionAndTheOthersGoOn)
{
    ASSERT_TRUE(link->apply().isEmpty());
    Receiver reading(dir.filePath(QStringLiteral("reading.json")));
    Receiver hung(dir.filePath(QStringLiteral("hung.json")));
    ASSERT_TRUE(reading.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(hung.start({QStringLiteral("--connect"), port(), QStringLiteral("--no-read"), QStringLiteral("--rcvbuf"), QStringLiteral("4096")}));
    ASSERT_TRUE(waitClients(2));
    // Readings until the hung receiver's queue overflows, then as many again. They come far
    // faster than a rig's, so every hundred the reading receiver is let catch up: a receiver
    // slower than the readings has its own oldest records dropped too, which is not this case.
    int n = 0;
    const auto feed = [&] {
        feedReading(n++);
        return n % 100 != 0 || reading.waitRecords(n);
    };
    while (link->recordsDropped() == 0 && n < 40000)
        ASSERT_TRUE(feed()) << "the reading receiver got no " << n << "th record";
    ASSERT_GT(link->recordsDropped(), 0) << "after " << n << " readings";
    const int more = n;
    for (int k = 0; k < more; ++k)
        ASSERT_TRUE(feed()) << "the reading receiver got no " << n << "th record";
    // Every reading was taken, the last at its second, and the receiver that reads got each one.
    EXPECT_EQ(link->recordsSent(), n);
    EXPECT_NEAR(gLastRecordTime, t0 + (n - 1) * kSecond, kSecond / 2);
    ASSERT_TRUE(reading.waitRecords(n, 60000));
    const QList<QJsonObject> got = reading.records();
    ASSERT_EQ(got.size(), n);
    for (int k : {0, n / 2, n - 1})
        EXPECT_EQ(got[k][QStringLiteral("raw")].toString().toStdString(), wire(k).toStdString()) << "reading " << k;
    // All that the hung receiver misses is counted: what it holds is no more than its bounds.
    EXPECT_GE(link->recordsDropped(), more);
    EXPECT_EQ(link->clientCount(), 2);
}

// A receiver that stops reading and then goes away (reset) never gets what its queue, its socket
// and the system held for it: all of it is counted dropped, and said so.
TEST_F(WitsOutTest, AReceiverThatHangsThenGoesAwayIsChargedWithEveryRecordItNeverGot)
{
    ASSERT_TRUE(link->apply().isEmpty());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int rcvbuf = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(link->listenPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    ASSERT_TRUE(waitClients(1));
    const int n = 6000;
    for (int k = 0; k < n; ++k)
        feedReading(k);
    ASSERT_TRUE(Wait::Until([&] { return link->recordsWaiting() == 0; }, 15000));
    // What reached the receiver's own buffer may count as sent; nothing short of it may.
    int unread = 0;
    ASSERT_TRUE(Wait::Until(
        [&] {
            int now = 0;
            ::ioctl(fd, FIONREAD, &now);
            const bool still = now == unread && now > 0;
            unread = now;
            return still;
        },
        10000));
    int got = 0;
    for (qsizetype bytes = 0; got < n && bytes + wire(got).size() <= unread; ++got)
        bytes += wire(got).size();
    // Gone with a reset, as a receiver killed or timed out does.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    ASSERT_TRUE(waitClients(0));
    EXPECT_GE(link->recordsDropped(), n - got);
    EXPECT_LE(link->recordsDropped(), n);
    const QString dropped = QStringLiteral("%1 dropped").arg(link->recordsDropped());
    EXPECT_TRUE(link->statusText().contains(dropped)) << link->statusText().toStdString();
    EXPECT_TRUE(link->countsText().contains(dropped)) << link->countsText().toStdString();
}

namespace {
// The descriptors this process holds.
int openFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size()); }

// A flood of connections held open, from tests/sim/conn_flood.py.
class Flood {
public:
    ~Flood()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.write("quit\n");
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(5000)) {
            m_p.kill();
            m_p.waitForFinished(3000);
        }
    }
    // Starts it, ready to open the connections at go(). Paced, it opens them in batches the
    // server's queue holds, so that every one reaches the program.
    bool start(quint16 port, int count, const QString &source, bool paced = false)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{PtyPair::simDir() + QStringLiteral("/conn_flood.py"), QStringLiteral("--connect"),
                         QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--count"), QString::number(count),
                         QStringLiteral("--source"), source, QStringLiteral("--go"), QStringLiteral("--wait"), QStringLiteral("3")};
        if (paced)
            args << QStringLiteral("--batch") << QStringLiteral("40") << QStringLiteral("--pause") << QStringLiteral("0.2");
        m_p.start(PtyPair::pythonProgram(), args);
        return line() == "READY";
    }
    // Opens them and waits until each is made or failed; how many are open.
    std::optional<int> go()
    {
        m_p.write("go\n");
        const QList<QByteArray> words = line().split(' ');
        if (words.size() != 3 || words[0] != "FLOODED")
            return std::nullopt;
        return words[1].toInt();
    }

private:
    QByteArray line()
    {
        Wait::Until(
            [&] {
                m_out += m_p.readAllStandardOutput();
                return m_out.contains('\n') || m_p.state() == QProcess::NotRunning;
            },
            60000);
        const qsizetype end = m_out.indexOf('\n');
        if (end < 0)
            return {};
        const QByteArray text = m_out.left(end).trimmed();
        m_out.remove(0, end + 1);
        return text;
    }
    QProcess m_p;
    QByteArray m_out;
};

// The soft limit of open files held low for one test, as many systems set it.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_was);
        set(soft);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_was); }
    void set(rlim_t soft) const
    {
        rlimit now = m_was;
        now.rlim_cur = std::min(soft, m_was.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &now);
    }

private:
    rlimit m_was{};
};
} // namespace

// 1,100 connections held open under a soft limit of 1,024 open files while readings are taken:
// the clients are capped in all and per address, the rest closed at once, the program keeps its
// descriptors, every reading is recorded, and a receiver that comes later is served. With the
// descriptors all but gone, accepts fail: the server waits a moment and takes connections again.
TEST_F(WitsOutTest, AFloodOfConnectionsIsCappedAndAcquisitionGoesOn)
{
    const OpenFileLimit limit(1024);
    const struct {
        const char *name;
        int all, perAddress;
        const char *source;
        int held;
        int spareFiles; // descriptors left free for the flood; 0: the limit of 1,024 as it is
    } cases[] = {
        {"per address", 32, 8, "127.0.0.2", 8, 0},
        {"in all", 5, 8, "127.0.0.3", 5, 0},
        {"out of descriptors", 32, 16, "127.0.0.4", -1, 3},
    };
    const QString file = startRecording();
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gWitsOutMaxClients = c.all;
        gWitsOutMaxClientsPerAddress = c.perAddress;
        ASSERT_TRUE(link->apply().isEmpty());
        Flood flood;
        ASSERT_TRUE(flood.start(link->listenPort(), 1100, QString::fromLatin1(c.source)));
        const int before = openFiles();
        if (c.spareFiles > 0)
            limit.set(rlim_t(before + c.spareFiles));
        // Readings go on while the connections pour in.
        const int fedBefore = k;
        QObject ticker;
        QTimer feeding;
        QObject::connect(&feeding, &QTimer::timeout, &ticker, [&] { feedReading(k++); });
        feeding.start(20);
        ASSERT_TRUE(flood.go().has_value());
        if (c.held >= 0) {
            ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == c.held; }, 15000)) << link->clientCount();
        } else {
            ASSERT_TRUE(Wait::Until([&] { return k >= fedBefore + 25; }, 15000));
        }
        feeding.stop();
        limit.set(1024);
        // Descriptors free again: the server takes connections again, up to the caps.
        if (c.held < 0) {
            ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == c.perAddress; }, 15000)) << link->clientCount();
        }
        // The descriptors the program holds grew by the clients it keeps, not by the flood (a
        // connection refused a moment ago may still be closing on a busy machine).
        EXPECT_TRUE(Wait::Until([&] { return openFiles() < before + link->clientCount() + 16; }, 5000))
            << openFiles() << " descriptors, " << before << " before the flood";
        if (c.held >= 0) {
            EXPECT_EQ(link->clientCount(), c.held);
        }
        EXPECT_GE(k, fedBefore + 1);
        // A receiver from another address is still served, while the cap in all leaves room.
        if (link->clientCount() < c.all) {
            const int others = link->clientCount();
            Receiver late(dir.filePath(QStringLiteral("late.json")));
            ASSERT_TRUE(late.start({QStringLiteral("--connect"), port()}));
            ASSERT_TRUE(waitClients(others + 1));
            feedReading(k++);
            ASSERT_TRUE(late.waitRecords(1));
            EXPECT_TRUE(late.records().front()[QStringLiteral("faults")].toArray().isEmpty());
        }
    }
    // Every reading taken meanwhile is in the data file.
    for (int more = 0; more < 5; ++more)
        feedReading(k++);
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(), k);
}

// Caps raised past what a limit of 1,024 open files leaves, and a flood of 1,100 connections: the
// clients are held below the limit, the descriptors the program needs stay free (a file opens),
// and every reading is recorded. Caps within the limit are kept as set.
TEST_F(WitsOutTest, CapsPastTheOpenFilesLimitAreLoweredBelowIt)
{
    const OpenFileLimit limit(1024);
    gWitsOutMaxClients = 2000;
    gWitsOutMaxClientsPerAddress = 2000;
    const QString file = startRecording();
    ASSERT_TRUE(link->apply().isEmpty());
    const WitsOut::Caps caps = link->caps();
    EXPECT_TRUE(caps.lowered());
    EXPECT_LE(caps.clients, 1024 - WitsOut::Caps::kReservedFiles - openFiles() + 8);
    EXPECT_EQ(caps.perAddress, caps.clients);
    EXPECT_TRUE(caps.note().contains(QStringLiteral("1024"))) << caps.note().toStdString();
    Flood flood;
    ASSERT_TRUE(flood.start(link->listenPort(), 1100, QStringLiteral("127.0.0.5"), true));
    int k = 0;
    feedReading(k++);
    ASSERT_TRUE(flood.go().has_value());
    ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == caps.clients; }, 15000)) << link->clientCount();
    feedReading(k++);
    EXPECT_LE(openFiles(), 1024 - WitsOut::Caps::kReservedFiles + 16);
    QFile other(dir.filePath(QStringLiteral("other.txt")));
    EXPECT_TRUE(other.open(QIODevice::WriteOnly)) << other.errorString().toStdString();
    EXPECT_EQ(link->clientCount(), caps.clients);
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(), k);

    gWitsOutMaxClients = 32;
    gWitsOutMaxClientsPerAddress = 16;
    ASSERT_TRUE(link->apply().isEmpty());
    EXPECT_FALSE(link->caps().lowered());
    EXPECT_EQ(link->caps().clients, 32);
    EXPECT_EQ(link->caps().perAddress, 16);
    EXPECT_TRUE(link->caps().note().isEmpty());
}

namespace {
// The CPU time a thread of this process has used, read from the system. Its file is opened
// first, so it can be read when the process has no descriptor left to open one.
class ThreadCpu {
public:
    explicit ThreadCpu(const QString &name)
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
                m_fd = ::open(QFile::encodeName(tasks.filePath(tid + QStringLiteral("/stat"))).constData(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~ThreadCpu()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ThreadCpu(const ThreadCpu &) = delete;
    ThreadCpu &operator=(const ThreadCpu &) = delete;
    // User and system time in clock ticks; -1 when unknown.
    long long ticks() const
    {
        char buf[1024];
        const ssize_t n = m_fd < 0 ? -1 : ::pread(m_fd, buf, sizeof buf - 1, 0);
        if (n <= 0)
            return -1;
        const QByteArray text(buf, n);
        // The fields after the name: utime and stime are the 12th and 13th of them.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }

private:
    int m_fd = -1;
};
} // namespace

// The caps raised past the open-files limit, and more receivers than descriptors: the server
// takes what it can, then waits for descriptors without spinning, and the rest wait for it. The
// settings saved meanwhile cannot be written, and say so; once descriptors are free again every
// receiver that waited is taken and the settings are written whole, the same save tried again.
TEST_F(WitsOutTest, OutOfDescriptorsNothingSpinsAndAllIsWholeOnceTheyAreFree)
{
    const OpenFileLimit limit(1024);
    gWitsOutMaxClients = 5000;
    gWitsOutMaxClientsPerAddress = 5000;
    ASSERT_TRUE(link->apply().isEmpty());
    const ThreadCpu sending(QStringLiteral("WITS out"));
    const auto save = [](const QString &value) {
        SettingsStore::SaveSettingDeferred(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"), value);
    };
    save(QStringLiteral("before"));
    SettingsStore::Flush();
    // A few receivers first, all taken: the server has found its queue empty once.
    Flood first;
    ASSERT_TRUE(first.start(link->listenPort(), 5, QStringLiteral("127.0.0.6")));
    ASSERT_EQ(first.go(), 5);
    ASSERT_TRUE(waitClients(5));
    // Then more than the descriptors left, all at once (within the server's queue of 50).
    constexpr int kReceivers = 45;
    Flood flood;
    ASSERT_TRUE(flood.start(link->listenPort(), kReceivers - 5, QStringLiteral("127.0.0.7")));
    limit.set(rlim_t(openFiles() + 10));
    ASSERT_EQ(flood.go(), kReceivers - 5);
    ASSERT_TRUE(Wait::Until([&] { return link->clientCount() > 5; }, 15000));
    // Out of descriptors with receivers waiting: the sending thread idles, it does not spin.
    const long long ticksBefore = sending.ticks();
    ASSERT_GE(ticksBefore, 0);
    QElapsedTimer span;
    span.start();
    const long long perSecond = ::sysconf(_SC_CLK_TCK);
    Wait::Until([&] { return sending.ticks() - ticksBefore > perSecond || span.elapsed() >= 1500; }, 5000);
    const long long used = sending.ticks() - ticksBefore;
    EXPECT_LT(used * 1000, span.elapsed() * perSecond / 4) << used << " ticks in " << span.elapsed() << " ms";
    EXPECT_LT(link->clientCount(), kReceivers);
    // The minute's write of the settings fails quietly, and the save at the end says so.
    save(QStringLiteral("during"));
    SettingsStore::WriteDeferred();
    EXPECT_THROW(SettingsStore::Flush(), vb::VbError);

    limit.set(1024);
    ASSERT_TRUE(waitClients(kReceivers)) << link->clientCount();
    EXPECT_NO_THROW(SettingsStore::Flush());
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated")), QStringLiteral("during"));
    // And a receiver that comes now is served.
    Receiver late(dir.filePath(QStringLiteral("late.json")));
    ASSERT_TRUE(late.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(waitClients(kReceivers + 1));
    feedReading(0);
    ASSERT_TRUE(late.waitRecords(1));
}

TEST_F(WitsOutTest, SwitchedOffAndOnDuringAcquisitionWithoutStoppingIt)
{
    ASSERT_TRUE(link->apply().isEmpty());
    const QString path = startRecording();
    Receiver first(dir.filePath(QStringLiteral("first.json")));
    ASSERT_TRUE(first.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(waitClients(1));
    feedReading(0);
    ASSERT_TRUE(first.waitRecords(1));
    gWitsOutOn = false;
    ASSERT_TRUE(link->apply().isEmpty());
    EXPECT_FALSE(link->listening());
    ASSERT_TRUE(first.waitFor("CLOSED 0"));
    feedReading(1);
    feedReading(2);
    EXPECT_EQ(link->statusText(), QString());
    gWitsOutOn = true;
    ASSERT_TRUE(link->apply().isEmpty());
    Receiver second(dir.filePath(QStringLiteral("second.json")));
    ASSERT_TRUE(second.start({QStringLiteral("--connect"), port()}));
    ASSERT_TRUE(waitClients(1));
    feedReading(3);
    ASSERT_TRUE(second.waitRecords(1));
    EXPECT_EQ(second.records().at(0)[QStringLiteral("raw")].toString(), wire(3));
    EXPECT_EQ(first.records().size(), 1);
    // The readings while off were taken all the same.
    EXPECT_EQ(rows(path).size(), 4u);
}

TEST_F(WitsOutTest, ASerialPortOfItsOwnGetsTheSameRecords)
{
    PtyPair pair;
    ASSERT_TRUE(pair.start());
    pair.mapPort(5);
    gWitsOutTcpOn = false;
    gWitsOutSerialOn = true;
    gWitsOutPortNumber = 5;
    gWitsOutSerialSettings = QStringLiteral("19200,N,8,1");
    const QString out = pair.path(QStringLiteral("serial.json"));
    ASSERT_TRUE(pair.startSimulator(QStringLiteral("wits_reader.py"), {QStringLiteral("--out"), out}));
    ASSERT_TRUE(link->apply().isEmpty());
    ASSERT_TRUE(link->serialOpen());
    for (int k = 0; k < 3; ++k)
        feedReading(k);
    ASSERT_TRUE(pair.waitSimOutput(QStringLiteral("GOT 3;"), 15000));
    const QList<QJsonObject> got = Receiver::ReadRecords(out);
    ASSERT_EQ(got.size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(got[k][QStringLiteral("raw")].toString(), wire(k));
    EXPECT_TRUE(link->statusText().contains(QStringLiteral("serial port 5"))) << link->statusText().toStdString();
}

TEST_F(WitsOutTest, APortThatCannotBeTakenIsSaidAndTheRestRuns)
{
    ASSERT_TRUE(link->apply().isEmpty());
    WitsOut::Link second;
    gWitsOutListenPort = link->listenPort();
    gWitsOutSerialOn = true;
    gWitsOutPortNumber = 16;
    SerialPaths::SetDevicePath(16, dir.filePath(QStringLiteral("no-such-line")));
    const QString problems = second.apply();
    EXPECT_TRUE(problems.contains(QStringLiteral("Cannot listen on 127.0.0.1:%1: the port is taken by another program").arg(gWitsOutListenPort)))
        << problems.toStdString();
    EXPECT_TRUE(problems.contains(QStringLiteral("Cannot open serial port 16"))) << problems.toStdString();
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(link->listening());
    // The status says which port is taken, not that there is nowhere to send.
    EXPECT_EQ(second.status().shown(), QStringLiteral("WITS out: port %1 taken").arg(gWitsOutListenPort));
    EXPECT_EQ(second.statusText(),
              QStringLiteral("WITS out: port %1 on 127.0.0.1 is taken by another program; 0 clients; 0 dropped").arg(gWitsOutListenPort));
}

} // namespace
