// A broker that refuses what KORA sends: a real mosquitto with an ACL that denies, a size limit and
// a limit of one message in flight, and a broker of our own (tests/sim/mqtt5_peer.py) with the
// reasons mosquitto never gives and one that speaks MQTT 3.1.1 only. Judged as a client's history
// is against a store's: no row counted as sent (the row kept as acknowledged, by `kora --publish`
// and by the window's link) that the subscriber did not get, and the reason said. And the times of
// a file that starts in the second pass of the repeated hour.

#include "brokerfixture.h"
#include "datafile/fileidentity.h"
#include "mqtt/outbox.h"
#include "mqtt/publisher.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "testsupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <random>
#include <set>

using namespace testing_kora;

namespace {

constexpr int kStallMs = 30000;

// A value of a short message and one of a long one (17 digits).
constexpr double kShort = 1, kLong = 0.12345678901234566;

class BrokerRefusals : public KoraTest {
protected:
    QTemporaryDir tmp;

    // A data file as the recorder makes it, with its identity: rows 1..rows a second apart, each
    // holding long values where `longRow` says so. Its identity.
    QString makeFile(const QString &path, int rows, const std::function<bool(int)> &longRow = {})
    {
        db::Connection c;
        c.open(path, db::OpenMode::Create);
        dbase::MakeFileIdentity(c);
        c.exec(QStringLiteral("CREATE TABLE \"logData\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, "
                              "\"Depth\" REAL, \"HookLoad\" REAL)"));
        c.exec(QStringLiteral("CREATE TABLE \"GraphSettings\" (\"ParameterName\" TEXT, \"units\" TEXT, \"Minimum\" REAL, \"Maximum\" REAL)"));
        c.exec(QStringLiteral("INSERT INTO \"GraphSettings\" VALUES ('Depth', 'm', 0, 5000), ('Hook Load', 't', 0, 200)"));
        c.useWriteAheadLog(true);
        c.begin();
        for (int r = 1; r <= rows; ++r) {
            const double v = longRow && longRow(r) ? kLong : kShort;
            c.execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"Depth\", \"HookLoad\") VALUES (?, ?, ?, ?)"),
                      {QStringLiteral("2025-06-01"), QTime(1, 0).addSecs(r).toString(QStringLiteral("HH:mm:ss")), v, v});
        }
        c.commit();
        return c.scalar(QStringLiteral("SELECT \"Id\" FROM \"FileIdentity\"")).toString();
    }

    // The size of a reading message of this file, short or long.
    static qsizetype messageSize(const QString &identity, bool longValues)
    {
        const double v = longValues ? kLong : kShort;
        return Mqtt::ReadingMessage({QStringLiteral("2025-06-01T01:00:00.000"), QStringLiteral("2025-05-31T23:00:00.000Z")}, identity, 99,
                                    {QStringLiteral("Depth"), QStringLiteral("Hook Load")}, {v, v}, {true, true})
            .size();
    }

    // The row `kora --publish` keeps as acknowledged for the file; 0 before the first.
    static qint64 keptRow(const QString &identity)
    {
        if (!QFileInfo::exists(Mqtt::PublishStateStore()))
            return 0;
        db::Connection c;
        c.open(Mqtt::PublishStateStore(), db::OpenMode::ReadOnly, 5000);
        if (!c.tableExists(QStringLiteral("PublishState")))
            return 0;
        return c.scalar(QStringLiteral("SELECT max(\"LastRow\") FROM \"PublishState\" WHERE \"File\" = ?"), {identity}).toLongLong();
    }

    // The row the window's link keeps in the file it records; 0 before the first.
    static qint64 fileRow(const QString &path)
    {
        db::Connection c;
        c.open(path, db::OpenMode::ReadOnly, 5000);
        if (!c.tableExists(QStringLiteral("PublishState")))
            return 0;
        return c.scalar(QStringLiteral("SELECT max(\"LastRow\") FROM \"PublishState\"")).toLongLong();
    }

    struct Run {
        int code = -1;
        QString err;
    };
    // `kora --publish` with no secret store; `extra`: NAME=value for its environment.
    static Run publish(const QString &file, const QString &broker, const QString &prefix, const QStringList &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        for (const QString &e : extra)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORA_PROGRAM), {QStringLiteral("--publish"), file, QStringLiteral("--broker"), broker, QStringLiteral("--topic"), prefix});
        Run r;
        if (!p.waitForStarted(10000) || !WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000)) {
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    static Mqtt::Settings settingsFor(int port, const QString &prefix)
    {
        Mqtt::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.topicPrefix = prefix;
        return s;
    }
};

// The rows of the readings among the subscriber's messages.
std::set<qint64> rowsOf(const std::vector<MqttSubscriber::Message> &messages)
{
    std::set<qint64> rows;
    for (const MqttSubscriber::Message &m : messages)
        if (m.topic.endsWith(QLatin1String("/readings")))
            rows.insert(QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("row")).toInteger());
    return rows;
}

// How many readings the subscriber got, repeats counted.
qint64 readingsOf(const std::vector<MqttSubscriber::Message> &messages)
{
    return std::count_if(messages.begin(), messages.end(), [](const MqttSubscriber::Message &m) { return m.topic.endsWith(QLatin1String("/readings")); });
}

// The last row n such that 1..n are all there.
qint64 wholeUpTo(const std::set<qint64> &rows)
{
    qint64 n = 0;
    while (rows.count(n + 1))
        ++n;
    return n;
}

// Our own broker (tests/sim/mqtt5_peer.py) and what it took.
class OwnBroker {
public:
    ~OwnBroker()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    bool start(const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral(KORA_PYTHON), QStringList{QStringLiteral(KORA_SIM_DIR "/mqtt5_peer.py")} + args);
        return WaitUntil(
                   [&] {
                       read();
                       return m_port > 0 || m_proc.state() == QProcess::NotRunning;
                   },
                   30000) &&
               m_port > 0;
    }
    int port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The rows of the readings it took, and the protocol level of each connection.
    const std::set<qint64> &taken()
    {
        read();
        return m_taken;
    }
    // The readings it took, a row taken again counted again.
    qint64 takenCount()
    {
        read();
        return m_takenCount;
    }
    const QStringList &connections()
    {
        read();
        return m_connections;
    }

private:
    void read()
    {
        m_pending += m_proc.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (line.startsWith("LISTENING "))
                m_port = line.mid(10).toInt();
            else if (line.startsWith("CONNECT "))
                m_connections << QString::fromLatin1(line.mid(8));
            else if (line.startsWith("TAKEN ")) {
                m_taken.insert(QJsonDocument::fromJson(line.mid(6)).object().value(QStringLiteral("row")).toInteger());
                ++m_takenCount;
            }
        }
    }
    QProcess m_proc;
    QByteArray m_pending;
    int m_port = 0;
    std::set<qint64> m_taken;
    qint64 m_takenCount = 0;
    QStringList m_connections;
};

// A mosquitto as an operator sets it up, with `extra` lines; anonymous clients read everything and
// write what `acl` (when given) lets them.
QStringList brokerLines(const MqttBroker &broker, const QString &acl, const QStringList &extra)
{
    QStringList lines{QStringLiteral("listener 1883"), QStringLiteral("allow_anonymous true")};
    if (!acl.isEmpty()) {
        QFile f(broker.folder() + QStringLiteral("/acl"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(acl.toUtf8());
        lines << QStringLiteral("acl_file %1/acl").arg(broker.folder());
    }
    return lines + extra;
}

struct MosquittoCase {
    const char *what;
    QString acl;
    QStringList extra; // "%L": the size limit between a short message and a long one; "%P": the packet size limit
    std::function<bool(int)> longRow;
    qint64 refusedRow; // 0: none
    QString reason;    // "%P": the packet size limit
    bool descriptionRefused = false; // the retained description is refused too, and named beside the row
};

std::vector<MosquittoCase> mosquittoCases()
{
    const auto longFrom22 = [](int r) { return r > 20 && r % 2 == 0; };
    return {
        {"an ACL that denies the topic", QStringLiteral("topic read #\ntopic write allowed/#\n"), {}, {}, 1, QStringLiteral("not authorized"), true},
        {"a message size limit", {}, {QStringLiteral("message_size_limit %L")}, longFrom22, 22, QStringLiteral("packet too large")},
        {"a packet size limit", {}, {QStringLiteral("max_packet_size %P")}, longFrom22, 22,
         QStringLiteral("the message is larger than the broker takes (%P bytes at most)")},
        {"one message in flight at a time", {}, {QStringLiteral("max_inflight_messages 1")}, {}, 0, {}},
    };
}

// The limits of a case: a message size between the file's short and long messages, and the packet
// size that goes with it under `prefix`.
struct Limits {
    qsizetype message = 0, packet = 0;
};
Limits limitsFor(const QString &identity, const QString &prefix, qsizetype shortSize, qsizetype longSize)
{
    Limits l;
    l.message = shortSize + (longSize - shortSize) / 2;
    // A PUBLISH of MQTT 5 beside its payload: its header (3), topic (2 + length), id (2), properties (1).
    l.packet = l.message + 8 + (prefix + QStringLiteral("readings")).toUtf8().size();
    (void)identity;
    return l;
}

QString withLimits(QString text, const Limits &l)
{
    return text.replace(QStringLiteral("%L"), QString::number(l.message)).replace(QStringLiteral("%P"), QString::number(l.packet));
}

// `kora --publish` against mosquitto: an ACL that denies, a message size limit and a packet size
// limit each refuse a row; the run ends there with one line naming the broker's reason (and the
// retained description when it was refused too) and exit status 1, the rows before it kept as
// acknowledged and it not. Once the operator mends the broker, the next run sends the rest: the
// rows the broker took behind the refused one are not sent again, every row reaches the
// subscriber once. One message in flight at a time (MQTT 5's receive maximum) refuses nothing:
// every row goes.
TEST_F(BrokerRefusals, KoraPublishSaysWhyMosquittoRefusedARowAndCountsNoRowItDropped)
{
    constexpr int kRows = 60;
    int n = 0;
    for (const MosquittoCase &c : mosquittoCases()) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath(QStringLiteral("refused%1.mdb").arg(++n));
        const QString prefix = QStringLiteral("kora/case%1/").arg(n);
        const QString identity = makeFile(path, kRows, c.longRow);
        const qsizetype shortSize = messageSize(identity, false), longSize = messageSize(identity, true);
        ASSERT_GT(longSize - shortSize, 20);
        const Limits limits = limitsFor(identity, prefix, shortSize, longSize);
        MqttBroker broker;
        QStringList extra;
        for (const QString &e : c.extra)
            extra << withLimits(e, limits);
        broker.useConfiguration(brokerLines(broker, c.acl, extra));
        ASSERT_TRUE(broker.start());
        MqttSubscriber sub;
        ASSERT_TRUE(sub.start(broker, prefix + QStringLiteral("readings")));

        const Run run = publish(path, broker.address(), prefix);
        const qint64 kept = keptRow(identity);
        if (c.refusedRow == 0) {
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
            EXPECT_EQ(run.err.toStdString(), "");
            EXPECT_EQ(kept, kRows);
        } else {
            EXPECT_EQ(run.code, 1);
            const QString described = c.descriptionRefused ? QStringLiteral("; Broker %1 refused a message on %2parameters: %3")
                                                                 .arg(broker.address(), prefix, withLimits(c.reason, limits))
                                                           : QString();
            EXPECT_EQ(run.err.toStdString(), (QStringLiteral("kora: Broker %1 refused row %2 of the data file: %3")
                                                  .arg(broker.address(), QString::number(c.refusedRow), withLimits(c.reason, limits)) +
                                              described + QLatin1Char('\n'))
                                                 .toStdString());
            EXPECT_EQ(kept, c.refusedRow - 1);
        }
        // Every row counted as sent is at the subscriber.
        EXPECT_TRUE(WaitWhileMoving([&] { return wholeUpTo(rowsOf(sub.messages())) >= kept; }, [&] { return qint64(sub.messages().size()); },
                                    kStallMs))
            << "kept " << kept << ", the subscriber has all up to " << wholeUpTo(rowsOf(sub.messages()));
        if (c.refusedRow == 0)
            continue;
        EXPECT_EQ(rowsOf(sub.messages()).count(c.refusedRow), 0u);
        // A listener's packet size limit is read only when the broker starts; and a row above it
        // never leaves, nor the rows behind it.
        if (c.extra.join(QString()).contains(QLatin1String("max_packet_size")))
            continue;
        // Mended: the next run sends what the broker has not taken, and nothing twice.
        ASSERT_TRUE(broker.reconfigure(brokerLines(broker, QStringLiteral("topic readwrite #\n"), {})));
        Run again;
        // The broker reads its configuration again at its next turn: a run before it is refused as before.
        ASSERT_TRUE(WaitUntil(
            [&] {
                again = publish(path, broker.address(), prefix);
                return again.code == 0;
            },
            30000))
            << again.err.toStdString();
        EXPECT_EQ(again.err.toStdString(), "");
        EXPECT_EQ(keptRow(identity), kRows);
        EXPECT_TRUE(WaitWhileMoving([&] { return qint64(rowsOf(sub.messages()).size()) == kRows; },
                                    [&] { return qint64(sub.messages().size()); }, kStallMs));
        EXPECT_EQ(readingsOf(sub.messages()), kRows) << "rows the broker had taken were sent again";
    }
}

// The window's link against mosquitto refusing a row: the status bar names the reason (not
// "connected"), the row kept in the file stays before it and the rows the broker has not taken
// wait; once the operator mends the broker's configuration (read again as `systemctl reload`
// does), the row goes again and every row follows, each once: the rows the broker took behind the
// refused one are not sent again, by the link that saw them taken or by one started afresh on the
// file (a program ended while a row was refused and started again).
TEST_F(BrokerRefusals, TheWindowsLinkHoldsItsRowsWhileMosquittoRefusesOneAndGoesOnWhenItTakesIt)
{
    constexpr int kRows = 60;
    int n = 0;
    for (const MosquittoCase &c : mosquittoCases()) {
        if (c.refusedRow == 0 || c.extra.join(QString()).contains(QLatin1String("max_packet_size")))
            continue; // the packet size limit is said as the message size limit is
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath(QStringLiteral("live%1.mdb").arg(++n));
        const QString prefix = QStringLiteral("kora/live%1/").arg(n);
        const QString identity = makeFile(path, kRows, c.longRow);
        const Limits limits = limitsFor(identity, prefix, messageSize(identity, false), messageSize(identity, true));
        MqttBroker broker;
        QStringList extra;
        for (const QString &e : c.extra)
            extra << withLimits(e, limits);
        broker.useConfiguration(brokerLines(broker, c.acl, extra));
        ASSERT_TRUE(broker.start());
        MqttSubscriber sub;
        ASSERT_TRUE(sub.start(broker, prefix + QStringLiteral("readings")));

        auto first = std::make_unique<Mqtt::Publisher>(settingsFor(broker.port(), prefix), QString(), Mqtt::Role::Live);
        Mqtt::Publisher &live = *first;
        live.follow(path);
        live.start();
        const QString refused = QStringLiteral("Broker: refused row %1: %2").arg(c.refusedRow).arg(withLimits(c.reason, limits));
        ASSERT_TRUE(WaitUntil([&] { return live.status().shown().startsWith(refused); }, 30000)) << live.status().shown().toStdString();
        EXPECT_FALSE(live.status().shown().contains(QLatin1String("connected"))) << live.status().shown().toStdString();
        EXPECT_TRUE(live.status().whole().startsWith(QStringLiteral("Broker %1 refused row %2 of the data file: %3")
                                                         .arg(broker.address(), QString::number(c.refusedRow), withLimits(c.reason, limits))))
            << live.status().whole().toStdString();
        EXPECT_EQ(live.acknowledged(), c.refusedRow - 1);
        EXPECT_TRUE(WaitUntil([&] { return fileRow(path) == c.refusedRow - 1; }, 10000)) << fileRow(path);
        EXPECT_TRUE(WaitWhileMoving([&] { return wholeUpTo(rowsOf(sub.messages())) >= c.refusedRow - 1; },
                                    [&] { return qint64(sub.messages().size()); }, kStallMs));
        // What waits is what the subscriber does not have.
        EXPECT_TRUE(WaitUntil([&] { return live.waiting() == kRows - qint64(rowsOf(sub.messages()).size()); }, 10000))
            << live.waiting() << " waiting, the subscriber has " << rowsOf(sub.messages()).size();

        // Mended: every row goes, and the status bar says so. The message size case starts a link
        // afresh on the file after the first one stopped.
        const bool afresh = bool(c.longRow);
        if (afresh)
            live.stop();
        ASSERT_TRUE(broker.reconfigure(brokerLines(broker, QStringLiteral("topic readwrite #\n"), {})));
        std::unique_ptr<Mqtt::Publisher> second;
        if (afresh) {
            first.reset();
            second = std::make_unique<Mqtt::Publisher>(settingsFor(broker.port(), prefix), QString(), Mqtt::Role::Live);
            second->follow(path);
            second->start();
        }
        Mqtt::Publisher &mended = afresh ? *second : live;
        ASSERT_TRUE(WaitWhileMoving([&] { return mended.acknowledged() == kRows; }, [&] { return mended.acknowledged(); },
                                    Mqtt::Publisher::kRefusedRetryMs + kStallMs));
        EXPECT_EQ(mended.status().shown().toStdString(), "Broker: connected");
        EXPECT_TRUE(WaitUntil([&] { return fileRow(path) == kRows; }, 10000)) << fileRow(path);
        EXPECT_TRUE(WaitWhileMoving([&] { return wholeUpTo(rowsOf(sub.messages())) == kRows; }, [&] { return qint64(sub.messages().size()); },
                                    kStallMs));
        EXPECT_EQ(readingsOf(sub.messages()), kRows) << "rows the broker had taken were sent again";
        mended.stop();
    }
}

// The window's link following a file with a row whose date and time cannot be read (another
// program's edit of the file): the rows before it go, each at its own time; the status bar names
// the row, and the row and those after it wait, with no time made up; once the row is mended (an
// edit with sqlite3 would do the same), they go.
TEST_F(BrokerRefusals, TheWindowsLinkHoldsItsRowsAtOneWhoseTimeCannotBeRead)
{
    constexpr int kRows = 30;
    constexpr qint64 kBad = 12;
    const QString path = tmp.filePath(QStringLiteral("edited.mdb"));
    makeFile(path, kRows);
    {
        db::Connection c;
        c.open(path, db::OpenMode::ReadWrite);
        c.execute(QStringLiteral("UPDATE \"logData\" SET \"Time\" = '25:61:00' WHERE \"ID\" = ?"), {kBad});
    }
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/edited/readings")));
    Mqtt::Publisher live(settingsFor(broker.port(), QStringLiteral("kora/edited/")), QString(), Mqtt::Role::Live);
    live.follow(path);
    live.start();
    ASSERT_TRUE(WaitUntil([&] { return live.acknowledged() == kBad - 1; }, 30000)) << live.status().whole().toStdString();
    EXPECT_EQ(live.status().shown().toStdString(), QStringLiteral("Broker: the rows stop at row %1, %2 waiting").arg(kBad).arg(kRows - kBad + 1).toStdString());
    EXPECT_TRUE(live.status().whole().startsWith(
        QStringLiteral("Row %1 of the data file %2 has a date and time that cannot be read (Date \"2025-06-01\", Time \"25:61:00\"). The rows from %1 on wait.")
            .arg(kBad)
            .arg(path)))
        << live.status().whole().toStdString();
    EXPECT_EQ(live.acknowledged(), kBad - 1);
    EXPECT_TRUE(WaitWhileMoving([&] { return qint64(rowsOf(sub.messages()).size()) >= kBad - 1; }, [&] { return qint64(sub.messages().size()); },
                                kStallMs));
    EXPECT_EQ(rowsOf(sub.messages()), [] {
        std::set<qint64> before;
        for (qint64 r = 1; r < kBad; ++r)
            before.insert(r);
        return before;
    }());
    {
        db::Connection c;
        c.open(path, db::OpenMode::ReadWrite, 5000);
        c.execute(QStringLiteral("UPDATE \"logData\" SET \"Time\" = '01:00:12' WHERE \"ID\" = ?"), {kBad});
    }
    ASSERT_TRUE(WaitWhileMoving([&] { return live.acknowledged() == kRows; }, [&] { return live.acknowledged(); },
                                Mqtt::Publisher::kRefusedRetryMs + kStallMs))
        << live.status().whole().toStdString();
    EXPECT_EQ(live.status().shown().toStdString(), "Broker: connected");
    EXPECT_TRUE(WaitWhileMoving([&] { return qint64(rowsOf(sub.messages()).size()) == kRows; }, [&] { return qint64(sub.messages().size()); },
                                kStallMs));
    // Every reading at the time the file gives it: 01:00:00 and its row's seconds, on the file's day.
    for (const MqttSubscriber::Message &m : sub.messages()) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        const qint64 row = o.value(QStringLiteral("row")).toInteger();
        EXPECT_EQ(o.value(QStringLiteral("local")).toString(), QStringLiteral("2025-06-01T%1.000").arg(QTime(1, 0).addSecs(int(row)).toString(QStringLiteral("HH:mm:ss"))))
            << "row " << row;
    }
    live.stop();
}

struct PeerCase {
    std::string what;
    QString kind; // puback, disconnect
    int code;
    int after; // rows taken before the first refused
};

// The seeds of the randomized cases: KORA_REFUSAL_SEEDS of them (12 by default) from
// KORA_REFUSAL_SEED (a random one by default); the test prints each.
std::vector<PeerCase> randomPeerCases(int rows)
{
    const int count = qEnvironmentVariableIsSet("KORA_REFUSAL_SEEDS") ? qEnvironmentVariableIntValue("KORA_REFUSAL_SEEDS") : 12;
    const unsigned first = qEnvironmentVariableIsSet("KORA_REFUSAL_SEED") ? unsigned(qEnvironmentVariableIntValue("KORA_REFUSAL_SEED"))
                                                                          : std::random_device{}();
    static const int pubackCodes[] = {0x80, 0x83, 0x87, 0x90, 0x97, 0x99, 0xf0};
    static const int disconnectCodes[] = {0x80, 0x89, 0x8b, 0x93, 0x95, 0x96, 0x97, 0x98, 0x9c};
    std::vector<PeerCase> cases;
    for (int i = 0; i < count; ++i) {
        const unsigned seed = first + unsigned(i);
        std::mt19937 g(seed);
        const bool puback = g() % 2 == 0;
        const int code = puback ? pubackCodes[g() % std::size(pubackCodes)] : disconnectCodes[g() % std::size(disconnectCodes)];
        const int after = int(g() % unsigned(rows));
        std::cout << "refusal seed " << seed << std::endl;
        cases.push_back({"seed " + std::to_string(seed), puback ? QStringLiteral("puback") : QStringLiteral("disconnect"), code, after});
    }
    return cases;
}

// `kora --publish` against our own broker refusing at any row, in an acknowledgement or by ending
// the connection, with each reason MQTT 5 has for it: one line names it, exit status 1, and the row
// kept as acknowledged is the last row before it, every row up to it taken by the broker.
TEST_F(BrokerRefusals, KoraPublishSaysEveryReasonOfRefusalAndCountsOnlyTheRowsTaken)
{
    constexpr int kRows = 150;
    std::vector<PeerCase> cases{
        {"quota exceeded", QStringLiteral("puback"), 0x97, 37},
        {"payload format invalid at the first row", QStringLiteral("puback"), 0x99, 0},
        {"not authorized at the last row", QStringLiteral("puback"), 0x87, kRows - 1},
        {"a reason MQTT 5 does not name", QStringLiteral("puback"), 0xf0, 100},
        {"packet too large", QStringLiteral("disconnect"), 0x95, 50},
        {"message rate too high", QStringLiteral("disconnect"), 0x96, 101},
        {"quota exceeded at the first row", QStringLiteral("disconnect"), 0x97, 0},
    };
    for (const PeerCase &c : randomPeerCases(kRows))
        cases.push_back(c);
    int n = 0;
    for (const PeerCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath(QStringLiteral("peer%1.mdb").arg(++n));
        const QString identity = makeFile(path, kRows);
        OwnBroker peer;
        ASSERT_TRUE(peer.start({QStringLiteral("--refuse"), QString::number(c.code), QStringLiteral("--kind"), c.kind, QStringLiteral("--after"),
                                QString::number(c.after)}));
        const Run run = publish(path, peer.address(), QStringLiteral("kora/peer/"));
        EXPECT_EQ(run.code, 1);
        const QString reason = Mqtt::ReasonText(c.code);
        EXPECT_EQ(run.err.toStdString(),
                  (c.kind == QLatin1String("puback")
                       ? QStringLiteral("kora: Broker %1 refused row %2 of the data file: %3\n").arg(peer.address()).arg(c.after + 1).arg(reason)
                       : QStringLiteral("kora: Broker %1 ended the connection: %2\n").arg(peer.address(), reason))
                      .toStdString());
        const qint64 kept = keptRow(identity);
        EXPECT_EQ(kept, c.after);
        EXPECT_TRUE(WaitUntil([&] { return wholeUpTo(peer.taken()) >= kept; }, 10000)) << wholeUpTo(peer.taken());
        EXPECT_EQ(peer.taken().size(), std::size_t(c.after)) << "rows past the refused one taken";
    }
    EXPECT_EQ(Mqtt::ReasonText(0xf0).toStdString(), "reason code 0xf0");
    EXPECT_EQ(Mqtt::ReasonText(0x97, QStringLiteral("100 a day")).toStdString(), "quota exceeded (100 a day)");
}

// The window's link against our own broker refusing rows for a while: a quota exceeded three times,
// a packet too large for it once (it ends the connection). The status bar says which, the rows wait
// from the refused one, and once the broker takes them again every row goes, once: the rows it took
// behind the refused ones are not sent again.
TEST_F(BrokerRefusals, TheWindowsLinkSaysOurOwnBrokersRefusalAndSendsTheRowAgainLater)
{
    constexpr int kRows = 80;
    const struct {
        const char *what;
        QStringList args;
        QString said;
    } cases[] = {
        {"a quota exceeded for a while", {QStringLiteral("--refuse"), QStringLiteral("0x97"), QStringLiteral("--after"), QStringLiteral("30"),
                                          QStringLiteral("--times"), QStringLiteral("3")},
         QStringLiteral("Broker: refused row 31: quota exceeded")},
        {"a packet too large for it once",
         {QStringLiteral("--refuse"), QStringLiteral("0x95"), QStringLiteral("--kind"), QStringLiteral("disconnect"), QStringLiteral("--after"),
          QStringLiteral("30"), QStringLiteral("--times"), QStringLiteral("1")},
         QStringLiteral("Broker: ended the connection: packet too large")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath(QStringLiteral("held%1.mdb").arg(++n));
        makeFile(path, kRows);
        OwnBroker peer;
        ASSERT_TRUE(peer.start(c.args));
        Mqtt::Publisher live(settingsFor(peer.port(), QStringLiteral("kora/held/")), QString(), Mqtt::Role::Live);
        live.follow(path);
        live.start();
        ASSERT_TRUE(WaitUntil([&] { return live.status().shown().startsWith(c.said); }, 30000)) << live.status().shown().toStdString();
        EXPECT_EQ(live.acknowledged(), 30);
        // What the broker took before it answered (its lines reach the test a moment later).
        EXPECT_TRUE(WaitUntil([&] { return wholeUpTo(peer.taken()) >= 30; }, 10000)) << wholeUpTo(peer.taken());
        ASSERT_TRUE(WaitWhileMoving([&] { return live.acknowledged() == kRows; }, [&] { return live.acknowledged(); },
                                    3 * Mqtt::Publisher::kRefusedRetryMs + kStallMs))
            << live.status().shown().toStdString();
        EXPECT_EQ(live.status().shown().toStdString(), "Broker: connected");
        EXPECT_TRUE(WaitUntil([&] { return wholeUpTo(peer.taken()) == kRows; }, 10000)) << wholeUpTo(peer.taken());
        EXPECT_EQ(peer.takenCount(), kRows) << "rows the broker had taken were sent again";
        EXPECT_TRUE(WaitUntil([&] { return fileRow(path) == kRows; }, 10000)) << fileRow(path);
        live.stop();
    }
}

// A broker that speaks MQTT 3.1.1 only answers a connection in 5 with "unsupported protocol
// version", in a CONNACK of 5 or of 3.1.1: the link connects again in 3.1.1 at once and says so
// once (`kora --publish` on a line of its own, the window's link in the status bar's tool tip).
TEST_F(BrokerRefusals, ABrokerOfMqtt311IsSpokenToIn311AndThatIsSaidOnce)
{
    constexpr int kRows = 120;
    for (const QString &answer : {QStringLiteral("v5"), QStringLiteral("v3")}) {
        SCOPED_TRACE(answer.toStdString());
        const QString path = tmp.filePath(QStringLiteral("old%1.mdb").arg(answer));
        const QString identity = makeFile(path, kRows);
        {
            OwnBroker peer;
            ASSERT_TRUE(peer.start({QStringLiteral("--old"), answer}));
            const Run run = publish(path, peer.address(), QStringLiteral("kora/old/"));
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
            EXPECT_EQ(run.err.toStdString(),
                      QStringLiteral("kora: Broker %1 speaks MQTT 3.1.1 only: a message it refuses cannot be told from one it took\n")
                          .arg(peer.address())
                          .toStdString());
            EXPECT_TRUE(WaitUntil([&] { return peer.connections().size() >= 2; }, 10000));
            EXPECT_EQ(peer.connections(), (QStringList{QStringLiteral("5"), QStringLiteral("4")}));
            EXPECT_TRUE(WaitUntil([&] { return wholeUpTo(peer.taken()) == kRows; }, 10000)) << wholeUpTo(peer.taken());
            EXPECT_EQ(keptRow(identity), kRows);
        }
        OwnBroker peer;
        ASSERT_TRUE(peer.start({QStringLiteral("--old"), answer}));
        Mqtt::Publisher live(settingsFor(peer.port(), QStringLiteral("kora/old/")), QString(), Mqtt::Role::Live);
        live.follow(path);
        live.start();
        ASSERT_TRUE(WaitUntil([&] { return live.acknowledged() == kRows; }, 30000)) << live.status().whole().toStdString();
        EXPECT_EQ(live.status().shown().toStdString(), "Broker: connected");
        EXPECT_EQ(live.status().whole().toStdString(), QStringLiteral("Broker %1: connected, 0 waiting; Broker %1 speaks MQTT 3.1.1 only: a "
                                                                      "message it refuses cannot be told from one it took")
                                                           .arg(peer.address())
                                                           .toStdString());
        live.stop();
    }
}

// Sets the local zone for a test and puts the one before back.
class LocalZone {
public:
    explicit LocalZone(const QByteArray &zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
        Clock::ZoneChanged();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
        Clock::useSystemClock();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// A file recorded from 02:30 in the second pass of the hour that repeats when summer time ends in
// Berlin (tests/sim/summer_time_file.py, each row holding the instant it was taken): with the UTC
// offset its recorder kept, every reading's `time` is that instant. A file that keeps none (made
// before offsets were kept) is read as the README says: a reading of the repeated hour that no
// reading of its first pass comes before is taken as the first pass, an hour early.
TEST_F(BrokerRefusals, AFileStartingInTheSecondPassOfTheRepeatedHourHasTheTimesItWasRecordedAt)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the offsets kept" : "no offsets kept");
        const QString prefix = kept ? QStringLiteral("kora/kept/") : QStringLiteral("kora/none/");
        MqttSubscriber sub;
        ASSERT_TRUE(sub.start(broker, prefix + QStringLiteral("readings")));
        const QString path = tmp.filePath(kept ? QStringLiteral("kept.mdb") : QStringLiteral("none.mdb"));
        QProcess made;
        made.start(QStringLiteral(KORA_PYTHON), QStringList{QStringLiteral(KORA_SIM_DIR "/summer_time_file.py"), path, QStringLiteral("--from"),
                                                            QStringLiteral("02:30:00"), QStringLiteral("--second-pass")} +
                                                    (kept ? QStringList{QStringLiteral("--offsets")} : QStringList{}));
        ASSERT_TRUE(made.waitForFinished(60000));
        ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
        const qint64 rows = made.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_GT(rows, 300);
        const Run run = publish(path, broker.address(), prefix, {QStringLiteral("TZ=Europe/Berlin")});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        ASSERT_TRUE(WaitWhileMoving([&] { return qint64(rowsOf(sub.messages()).size()) >= rows; }, [&] { return qint64(sub.messages().size()); },
                                    kStallMs));
        // Summer time ends at 01:00 UTC: the second pass of 02:00-03:00 is 01:00-02:00 UTC.
        const qint64 end = QDateTime(QDate(2026, 10, 25), QTime(2, 0), Qt::UTC).toMSecsSinceEpoch();
        std::set<qint64> seen;
        for (const MqttSubscriber::Message &m : sub.messages()) {
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            const qint64 row = o.value(QStringLiteral("row")).toInteger();
            if (!seen.insert(row).second)
                continue;
            const qint64 time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
            const qint64 taken = std::llround(o.value(QStringLiteral("values")).toObject().value(QStringLiteral("Taken")).toDouble() * 1000);
            const qint64 early = !kept && taken < end ? 3600000 : 0;
            ASSERT_NEAR(double(time), double(taken - early), 1.0) << "row " << row << ": " << m.payload.toStdString();
        }
    }
}

// A reading that is not recorded goes out at once with the instant the clock read it at: in the
// repeated hour, the pass the clock is in.
TEST_F(BrokerRefusals, AReadingTakenInTheRepeatedHourGoesOutAtTheInstantOfItsPass)
{
    LocalZone berlin("Europe/Berlin");
    for (const auto &[at, utc] : {std::pair{QTime(0, 30), "2026-10-25T00:30:00.000Z"}, {QTime(1, 30), "2026-10-25T01:30:00.000Z"}}) {
        Clock::setInstant(QDateTime(QDate(2026, 10, 25), at, Qt::UTC).toMSecsSinceEpoch());
        const Mqtt::ReadingTime t = Mqtt::TimeOfReading(Clock::Now());
        EXPECT_EQ(t.local.toStdString(), "2026-10-25T02:30:00.000");
        EXPECT_EQ(t.utc.toStdString(), utc);
    }
}

} // namespace
