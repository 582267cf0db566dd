// The broker link against a real mosquitto and a real subscriber: nothing lost when the broker or
// the publisher is killed, the file mode's exit status and error line, the password kept only in
// a secret store, the broker outlet's messages.

#include "acquisition/readingoutlets.h"
#include "brokerfixture.h"
#include "mqtt/brokersecret.h"
#include "mqtt/mqttlink.h"
#include "mqtt/mqttsettings.h"
#include "mqtt/publisher.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "datafile/dbase.h"
#include "datafile/fileidentity.h"
#include "datafile/recordinghold.h"
#include "platform/vb.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace testing_kora;

namespace {

constexpr int kRows = 10000;

// The seconds the broker stays down (KORA_MQTT_DOWN_SECONDS under CTest, 5 in a quick run by hand):
// long enough for the rest of the rows to be recorded, for several refused reconnects a second
// apart, and for a publisher killed half-way through to start again and be refused in turn.
int downMs()
{
    const int s = qEnvironmentVariableIntValue("KORA_MQTT_DOWN_SECONDS");
    return (s > 0 ? s : 5) * 1000;
}

class MqttTest : public KoraTest {
protected:
    QTemporaryDir tmp;
    QString file;
    std::unique_ptr<db::Connection> writer;

    // A data file as the recorder makes it: logData with ID, Date, Time and two parameters, in WAL
    // mode; as files were made before they kept an identity, or with one.
    void makeDataFile(const QString &name = QStringLiteral("run.mdb"), bool identity = false)
    {
        file = tmp.filePath(name);
        writer = std::make_unique<db::Connection>();
        writer->open(file, db::OpenMode::Create);
        if (identity)
            dbase::MakeFileIdentity(*writer);
        writer->exec(QStringLiteral("CREATE TABLE \"logData\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, "
                                    "\"Depth\" REAL, \"HookLoad\" REAL)"));
        writer->exec(QStringLiteral("CREATE TABLE \"GraphSettings\" (\"ParameterName\" TEXT, \"units\" TEXT, \"Minimum\" REAL, "
                                    "\"Maximum\" REAL)"));
        writer->exec(QStringLiteral("INSERT INTO \"GraphSettings\" VALUES ('Depth', 'm', 0, 5000), ('Hook Load', 't', 0, 200)"));
        writer->useWriteAheadLog(true);
        writer->setBusyTimeout(2000);
    }
    // Rows from..to, committed together as a recorder would one by one.
    void writeRows(int from, int to, const QString &date = QStringLiteral("2026-12-16"))
    {
        writer->begin();
        for (int r = from; r <= to; ++r) {
            const int s = r % 86400;
            writer->execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"Depth\", \"HookLoad\") VALUES (?, ?, ?, ?)"),
                            {date,
                             QStringLiteral("%1:%2:%3").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')),
                             r * 0.5, 100.0});
        }
        writer->commit();
    }
};

// The rows of the readings messages, after dropping repeats as a subscriber does: a reading whose
// row is not above the last one kept of its file. Each file's rows must run 1, 2, 3 ... with no gap.
struct Arrival {
    qint64 last = 0; // the last row kept, of whichever file
    qint64 kept = 0;
    qint64 repeats = 0;
    qint64 outOfOrder = 0;
    std::map<QString, qint64> lastOf; // by file
    std::string gaps; // "after 2999 came 3001" ...
};
void take(Arrival &a, const MqttSubscriber::Message &m)
{
    if (!m.topic.endsWith(QLatin1String("/readings")))
        return;
    const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
    const qint64 row = o.value(QStringLiteral("row")).toInteger();
    qint64 &last = a.lastOf[o.value(QStringLiteral("file")).toString()];
    if (row <= last) {
        ++a.repeats;
        return;
    }
    if (row != last + 1) {
        ++a.outOfOrder;
        a.gaps += "after " + std::to_string(last) + " came " + std::to_string(row) + "; ";
    }
    last = a.last = row;
    ++a.kept;
}

Arrival rowsArrived(const std::vector<MqttSubscriber::Message> &messages)
{
    Arrival a;
    for (const MqttSubscriber::Message &m : messages)
        take(a, m);
    return a;
}

// The same, followed as messages come: each is read once, not again at every look of a wait.
class Arrivals {
public:
    explicit Arrivals(MqttSubscriber &sub) : m_sub(sub) {}
    const Arrival &now()
    {
        const std::vector<MqttSubscriber::Message> &ms = m_sub.messages();
        for (; m_seen < ms.size(); ++m_seen)
            take(m_arrival, ms[m_seen]);
        return m_arrival;
    }

private:
    MqttSubscriber &m_sub;
    std::size_t m_seen = 0;
    Arrival m_arrival;
};

// A wait gives up when nothing has moved for this long: generous for two busy cores, short beside
// the run's own length.
constexpr int kStallMs = 30000;

// Every row at the subscriber, waiting as long as messages keep coming.
bool arrivedAll(MqttSubscriber &sub, qint64 rows = kRows)
{
    Arrivals arrivals(sub);
    return WaitWhileMoving([&] { return arrivals.now().last >= rows; }, [&] { return qint64(sub.messages().size()); }, kStallMs);
}

class Driver {
public:
    void start(const QString &file, const QString &broker)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral(KORA_OUTBOX_DRIVER), {file, broker, QStringLiteral("kora/test/"), QString::number(kRows)});
        m_proc.waitForStarted(10000);
    }
    qint64 acked()
    {
        m_out += m_proc.readAllStandardOutput();
        const qsizetype at = m_out.lastIndexOf("acked ");
        const qsizetype end = m_out.indexOf('\n', at);
        if (at < 0 || end < 0)
            return m_acked;
        m_acked = m_out.mid(at + 6, end - at - 6).toLongLong();
        m_out = m_out.mid(end + 1);
        return m_acked;
    }
    void kill()
    {
        ::kill(pid_t(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
        m_out.clear();
    }
    bool finished() const { return m_proc.state() == QProcess::NotRunning; }
    int exitCode() const { return m_proc.exitCode(); }
    ~Driver()
    {
        if (!finished())
            kill();
    }

private:
    QProcess m_proc;
    QByteArray m_out;
    qint64 m_acked = 0;
};

struct KillCase {
    const char *name;
    bool killKora; // the publisher is killed while the broker is down, and started again
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class MqttKill : public MqttTest, public ::testing::WithParamInterface<KillCase> {};

// 10,000 rows recorded at 2,000 a second; at row 3,000 the broker is killed (SIGKILL) and comes
// back after the down time on the same port with its persisted sessions; rows go on being
// recorded meanwhile.
TEST_P(MqttKill, EveryRowArrivesInOrderAfterTheBrokerIsKilled)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/test/readings")));
    makeDataFile();
    Driver driver;
    driver.start(file, broker.address());

    QElapsedTimer clock, down;
    clock.start();
    int written = 0;
    bool killed = false, back = false, koraKilled = false;
    Arrivals arrivals(sub);
    const bool done = WaitWhileMoving(
        [&] {
            // Rows stop at 3,000 until the subscriber has them all: a broker killed between its
            // acknowledgement and its delivery loses that message itself (its persistence is
            // periodic), which no publisher can see.
            const int due = std::min<qint64>(killed ? kRows : 3000, clock.elapsed() * 2);
            if (written < due) {
                writeRows(written + 1, due);
                written = due;
            }
            if (!killed && written >= 3000 && arrivals.now().last >= 3000) {
                broker.kill();
                down.start();
                killed = true;
            }
            if (GetParam().killKora && killed && !back && !koraKilled && down.elapsed() > downMs() / 2) {
                driver.kill();
                driver.start(file, broker.address());
                koraKilled = true;
            }
            if (killed && !back && down.elapsed() >= downMs()) {
                EXPECT_TRUE(broker.start());
                back = true;
            }
            driver.acked();
            return written == kRows && back && driver.finished();
        },
        // Moving: rows written or acknowledged, or the broker's down time running.
        [&] { return written + driver.acked() + int(killed) + int(koraKilled) + int(back); }, kStallMs + downMs());
    ASSERT_TRUE(done) << "acknowledged " << driver.acked() << " of " << kRows;
    EXPECT_EQ(driver.exitCode(), 0);
    EXPECT_TRUE(arrivedAll(sub));
    const Arrival a = rowsArrived(sub.messages());
    EXPECT_EQ(a.last, kRows);
    EXPECT_EQ(a.outOfOrder, 0) << a.gaps;
    // The acknowledged row is kept in the file: the last one.
    EXPECT_EQ(writer->scalar(QStringLiteral("SELECT \"LastRow\" FROM \"PublishState\"")).toLongLong(), kRows);
}

INSTANTIATE_TEST_SUITE_P(Kills, MqttKill, ::testing::Values(KillCase{"Broker", false}, KillCase{"BrokerAndPublisher", true}),
                         [](const ::testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });

// The kora program itself, in its file mode, as a child the test can kill.
class KoraPublish {
public:
    // `extra`: NAME=value for its environment.
    void start(const QString &file, const QString &broker, const QString &prefix, const QStringList &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no secret store: no user is set
        for (const QString &e : extra)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        m_proc.setProcessEnvironment(env);
        m_proc.start(QStringLiteral(KORA_PROGRAM), {QStringLiteral("--publish"), file, QStringLiteral("--broker"), broker,
                                                    QStringLiteral("--topic"), prefix});
        m_proc.waitForStarted(10000);
    }
    void kill()
    {
        ::kill(pid_t(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
    }
    bool finished() const { return m_proc.state() == QProcess::NotRunning; }
    int exitCode() const { return m_proc.exitCode(); }
    QString errors() { return QString::fromLocal8Bit(m_proc.readAllStandardError()); }
    ~KoraPublish()
    {
        if (!finished())
            kill();
    }

private:
    QProcess m_proc;
};

// The row `kora --publish` holds as acknowledged (in the state folder, not in the file it sends);
// 0 before the first.
qint64 savedRow()
{
    if (!QFileInfo::exists(Mqtt::PublishStateStore()))
        return 0;
    db::Connection c;
    c.open(Mqtt::PublishStateStore(), db::OpenMode::ReadOnly, 5000);
    if (!c.tableExists(QStringLiteral("PublishState")))
        return 0;
    return c.scalar(QStringLiteral("SELECT max(\"LastRow\") FROM \"PublishState\"")).toLongLong();
}

// The README's way to send a file again: its row in the state folder lowered to 0.
void sendAgainAsTheReadmeSays(const QString &identity)
{
    db::Connection c;
    c.open(Mqtt::PublishStateStore(), db::OpenMode::ReadWrite, 5000);
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE PublishState SET LastRow = 0, Taken = NULL WHERE File = ?"), {identity}), 1);
}

// The lowest row of the readings messages; 0 for none yet.
qint64 lowestRow(const std::vector<MqttSubscriber::Message> &messages)
{
    qint64 lowest = 0;
    for (const MqttSubscriber::Message &m : messages)
        if (m.topic.endsWith(QLatin1String("/readings"))) {
            const qint64 row = QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("row")).toInteger();
            lowest = lowest ? std::min(lowest, row) : row;
        }
    return lowest;
}

// `kora --publish` over a recorded 10,000-row file, killed (SIGKILL) at rows 2,000, 5,000 and
// 8,000 while the broker holds rows it has not acknowledged, and started again; after the second
// kill the broker is killed too and stays down for the down time, and the program started meanwhile
// ends with the broker's refusal. Each start goes on from the row kept as acknowledged: a
// subscriber that comes just before it (and so gets none of what the broker still holds for the first
// one) sees no row below that.
TEST_F(MqttTest, TheProgramKilledAndStartedAgainGoesOnFromTheAcknowledgedRow)
{
    // Paced by the disk: the kill points need a publisher slower than the once-a-second save of the acknowledged row.
    MqttBroker broker(MqttBroker::Mode::Plain, true);
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/prog/readings")));
    makeDataFile();
    writeRows(1, kRows);
    const QString prefix = QStringLiteral("kora/prog/");
    for (const qint64 point : {2000, 5000, 8000}) {
        const qint64 resume = savedRow() + 1;
        MqttSubscriber probe;
        ASSERT_TRUE(probe.start(broker, QStringLiteral("kora/prog/readings")));
        KoraPublish kora;
        kora.start(file, broker.address(), prefix);
        // Killed once a row past the point is kept as acknowledged (it is saved once a second).
        // A slow machine gets there later: the wait fails only when the saved row stops moving.
        ASSERT_TRUE(WaitWhileMoving([&] { return savedRow() >= point || kora.finished(); }, [&] { return savedRow(); },
                                    kStallMs))
            << point << ": " << savedRow();
        // Held mid-way: the broker stops answering, so rows are in flight when the program dies.
        broker.pause(true);
        const bool ranToTheEnd = kora.finished();
        kora.kill();
        broker.pause(false);
        ASSERT_FALSE(ranToTheEnd) << "ended before row " << point << ": " << kora.errors().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return lowestRow(probe.messages()) != 0; }, 10000));
        EXPECT_EQ(lowestRow(probe.messages()), resume) << "started before " << point;
        if (point != 5000)
            continue;
        // What is kept as acknowledged reaches the subscriber before the broker dies (a
        // broker killed between acknowledging and delivering loses the message itself).
        const qint64 saved = savedRow();
        ASSERT_TRUE(arrivedAll(sub, saved));
        broker.kill();
        QElapsedTimer down;
        down.start();
        KoraPublish refused;
        refused.start(file, broker.address(), prefix);
        ASSERT_TRUE(WaitUntil([&] { return refused.finished(); }, 60000));
        EXPECT_EQ(refused.exitCode(), 1);
        EXPECT_EQ(refused.errors().toStdString(), QStringLiteral("kora: Broker %1 refused the connection\n").arg(broker.address()).toStdString());
        EXPECT_EQ(savedRow(), saved);
        WaitUntil([&] { return down.elapsed() >= downMs(); }, downMs() + 1000);
        ASSERT_TRUE(broker.start());
    }
    const qint64 resume = savedRow() + 1;
    MqttSubscriber probe;
    ASSERT_TRUE(probe.start(broker, QStringLiteral("kora/prog/readings")));
    KoraPublish kora;
    kora.start(file, broker.address(), prefix);
    ASSERT_TRUE(WaitWhileMoving([&] { return kora.finished(); }, [&] { return savedRow(); }, kStallMs));
    EXPECT_EQ(kora.exitCode(), 0) << kora.errors().toStdString();
    EXPECT_EQ(savedRow(), kRows);
    EXPECT_TRUE(arrivedAll(sub));
    EXPECT_TRUE(WaitUntil([&] { return lowestRow(probe.messages()) != 0; }, 10000));
    EXPECT_EQ(lowestRow(probe.messages()), resume);
    const Arrival a = rowsArrived(sub.messages());
    EXPECT_EQ(a.last, kRows);
    EXPECT_EQ(a.outOfOrder, 0) << a.gaps;
}

} // namespace

namespace {

// `kora --publish`: exit status, the one line on the error stream, and the rows at the subscriber.
struct FileCase {
    const char *name;
    MqttBroker::Mode mode;
    enum Target { GoodFile, NoFile, TextFile } target;
    enum Address { TheBroker, ByName, ClosedPort, UnknownHost } address;
    bool tls, caFile, user;
    enum Certificate { NoCertificate, Issued, Stranger } certificate;
    const char *language;
    int exitCode;
    const char *line; // what the error line holds; empty for success
    const char *topic = nullptr; // in place of "kora/filled/", named by the error line
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class PublishFileMode : public MqttTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PublishFileMode, ExitsWithItsStatusAndOneLine)
{
    const FileCase &c = GetParam();
    MqttBroker broker(c.mode);
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/filled/#")));
    makeDataFile();
    writeRows(1, 250);
    const QString app = QStringLiteral("KORA2");
    SettingsStore::SaveSetting(app, QStringLiteral("General"), QStringLiteral("Current_language"), QString::fromLatin1(c.language));
    SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("TLS"), c.tls ? QStringLiteral("1") : QStringLiteral("0"));
    if (c.caFile)
        SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("CAFile"), broker.caFile());
    if (c.user)
        SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("User"), MqttBroker::kUser);
    if (c.certificate != FileCase::NoCertificate) {
        const bool issued = c.certificate == FileCase::Issued;
        SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("CertFile"),
                                   issued ? broker.clientCertificate() : broker.strangerCertificate());
        SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("KeyFile"), issued ? broker.clientKey() : broker.strangerKey());
    }
    SettingsStore::Flush();
    QString target = file;
    if (c.target == FileCase::NoFile)
        target = tmp.filePath(QStringLiteral("missing.mdb"));
    if (c.target == FileCase::TextFile) {
        target = tmp.filePath(QStringLiteral("notes.mdb"));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,Time,Depth\n2026-12-16,01:00:00,12.5\n");
    }
    QString address = broker.address();
    if (c.address == FileCase::ClosedPort) {
        address = QStringLiteral("127.0.0.1:1"); // nothing listens on port 1
    }
    if (c.address == FileCase::ByName)
        address = QStringLiteral("localhost:%1").arg(broker.port()); // the certificate is checked against the name
    if (c.address == FileCase::UnknownHost)
        address = QStringLiteral("no-such-host.invalid:1883");

    QProcess kora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no secret store
    kora.setProcessEnvironment(env);
    kora.start(QStringLiteral(KORA_PROGRAM),
               {QStringLiteral("--publish"), target, QStringLiteral("--broker"), address, QStringLiteral("--topic"),
                c.topic ? QString::fromLatin1(c.topic) : QStringLiteral("kora/filled/")});
    ASSERT_TRUE(kora.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(kora.readAllStandardError());
    EXPECT_EQ(kora.exitCode(), c.exitCode) << err.toStdString();
    if (c.exitCode == 0) {
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return rowsArrived(sub.messages()).last >= 250; }, 20000));
        EXPECT_EQ(rowsArrived(sub.messages()).outOfOrder, 0);
        // The parameters as the file describes them, retained.
        bool described = false;
        for (const MqttSubscriber::Message &m : sub.messages())
            described = described || (m.topic == QLatin1String("kora/filled/parameters") && m.payload.contains("\"Hook Load\""));
        EXPECT_TRUE(described);
    } else {
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        // Named as the other modes name their error lines.
        EXPECT_TRUE(err.startsWith(QLatin1String("kora: "))) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.line))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.topic ? QString::fromLatin1(c.topic) : c.target == FileCase::GoodFile ? address : target))
            << err.toStdString();
    }
}

using M = MqttBroker::Mode;
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishFileMode,
    ::testing::Values(
        FileCase{"Sends", M::Plain, FileCase::GoodFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "English", 0, ""},
        FileCase{"SendsOverTls", M::Tls, FileCase::GoodFile, FileCase::TheBroker, true, true, false, FileCase::NoCertificate, "English", 0, ""},
        FileCase{"SendsOverTlsByName", M::TlsClientCertificate, FileCase::GoodFile, FileCase::ByName, true, true, false, FileCase::Issued, "English", 0, ""},
        FileCase{"FileNotFound", M::Plain, FileCase::NoFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "English", 1, "The file was not found: "},
        FileCase{"FileNotFoundRussian", M::Plain, FileCase::NoFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "Russian", 1, "Файл не найден: "},
        FileCase{"NotADataFile", M::Plain, FileCase::TextFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "English", 1, "Not a KORA data file: "},
        FileCase{"Refused", M::Plain, FileCase::GoodFile, FileCase::ClosedPort, false, false, false, FileCase::NoCertificate, "English", 1, "refused the connection"},
        FileCase{"RefusedRussian", M::Plain, FileCase::GoodFile, FileCase::ClosedPort, false, false, false, FileCase::NoCertificate, "Russian", 1, "отказал в подключении"},
        FileCase{"NoPassword", M::Password, FileCase::GoodFile, FileCase::TheBroker, false, false, true, FileCase::NoCertificate, "English", 1, "refused the login: no password was given"},
        FileCase{"NoPasswordRussian", M::Password, FileCase::GoodFile, FileCase::TheBroker, false, false, true, FileCase::NoCertificate, "Russian", 1, "отказал во входе: пароль не задан"},
        FileCase{"SendsWithAClientCertificate", M::TlsClientCertificate, FileCase::GoodFile, FileCase::TheBroker, true, true, false, FileCase::Issued, "English", 0, ""},
        FileCase{"ClientCertificateMissing", M::TlsClientCertificate, FileCase::GoodFile, FileCase::TheBroker, true, true, false, FileCase::NoCertificate, "English", 1, "asks for a client certificate"},
        FileCase{"ClientCertificateMissingRussian", M::TlsClientCertificate, FileCase::GoodFile, FileCase::TheBroker, true, true, false, FileCase::NoCertificate, "Russian", 1, "требует сертификат клиента"},
        FileCase{"ClientCertificateNotTrusted", M::TlsClientCertificate, FileCase::GoodFile, FileCase::TheBroker, true, true, false, FileCase::Stranger, "English", 1, "the client certificate is not trusted"},
        FileCase{"CertificateNotTrusted", M::Tls, FileCase::GoodFile, FileCase::TheBroker, true, false, false, FileCase::NoCertificate, "English", 1, "the certificate is not trusted"},
        FileCase{"HostNotFound", M::Plain, FileCase::GoodFile, FileCase::UnknownHost, false, false, false, FileCase::NoCertificate, "English", 1, "host not found"},
        FileCase{"TlsToAPlainListener", M::Plain, FileCase::GoodFile, FileCase::TheBroker, true, false, false, FileCase::NoCertificate, "English", 1, "does not speak TLS on this port"},
        FileCase{"TlsToAClosedPort", M::Plain, FileCase::GoodFile, FileCase::ClosedPort, true, false, false, FileCase::NoCertificate, "English", 1, "refused the connection"},
        FileCase{"TopicWithAWildcard", M::Plain, FileCase::GoodFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "English", 1, "may not hold # or +", "kora/+/"},
        FileCase{"TopicWithAWildcardRussian", M::Plain, FileCase::GoodFile, FileCase::TheBroker, false, false, false, FileCase::NoCertificate, "Russian", 1, "не может содержать # или +", "kora/#"}),
    [](const ::testing::TestParamInfo<FileCase> &i) { return std::string(i.param.name); });

// A broker that refuses the client's certificate ends the TLS session with an alert; on a busy
// machine its close can overtake the alert, and the client sees only its connection reset after a
// handshake in which the broker asked for a certificate (tests/sim/tls_reset_peer.py plays such a
// broker). The one line still names the client certificate, not a lost or refused connection.
TEST_F(MqttTest, AClientCertificateRefusedWithoutItsAlertIsStillNamed)
{
    MqttBroker certificates(MqttBroker::Mode::TlsClientCertificate);
    ASSERT_TRUE(certificates.start()); // for its files: the CA, the server's certificate, a stranger's
    QProcess peer;
    peer.start(QStringLiteral(KORA_PYTHON), {QStringLiteral(KORA_SIM_DIR "/tls_reset_peer.py"), certificates.folder() + QStringLiteral("/server.crt"),
                                            certificates.folder() + QStringLiteral("/server.key"), certificates.strangerCertificate()});
    ASSERT_TRUE(WaitUntil([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }, 60000));
    const QString port = QString::fromLatin1(peer.readLine()).trimmed();
    ASSERT_FALSE(port.isEmpty()) << peer.readAllStandardError().toStdString();
    makeDataFile();
    writeRows(1, 10);
    const QString app = QStringLiteral("KORA2");
    SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("TLS"), QStringLiteral("1"));
    SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("CAFile"), certificates.caFile());
    SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("CertFile"), certificates.strangerCertificate());
    SettingsStore::SaveSetting(app, QStringLiteral("MQTT"), QStringLiteral("KeyFile"), certificates.strangerKey());
    SettingsStore::Flush();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        KoraPublish kora;
        kora.start(file, QStringLiteral("127.0.0.1:") + port, QStringLiteral("kora/reset/"));
        ASSERT_TRUE(WaitUntil([&] { return kora.finished(); }, 120000));
        EXPECT_EQ(kora.exitCode(), 1);
        EXPECT_EQ(kora.errors().toStdString(),
                  QStringLiteral("kora: Broker 127.0.0.1:%1: the client certificate is not trusted\n").arg(port).toStdString());
    }
    EXPECT_EQ(savedRow(), 0);
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
}

// `kora --publish` of a file another program records (flock holds it as a recording program does):
// the rows there go out, it ends with 0, and its one line says that the file is being recorded and
// how far it was sent; the next run sends the rows recorded since. A file no one records: no line.
TEST_F(MqttTest, PublishingAFileBeingRecordedSaysSoAndHowFarItWasSent)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    makeDataFile();
    writeRows(1, 20);
    QProcess holder;
    holder.start(QStringLiteral("flock"), {file, QStringLiteral("cat")});
    ASSERT_TRUE(WaitUntil([&] { return dbase::HeldElsewhere(file); }, 30000));
    const QString recorder = QStringLiteral("The data file %1 is being recorded by another program, flock (process %2, ")
                                 .arg(file, QString::number(holder.processId()));
    const auto publish = [&](QString &err) {
        KoraPublish kora;
        kora.start(file, broker.address(), QStringLiteral("kora/held/"));
        EXPECT_TRUE(WaitUntil([&] { return kora.finished(); }, 120000));
        err = kora.errors();
        return kora.exitCode();
    };
    for (const qint64 last : {20, 35}) {
        SCOPED_TRACE(last);
        if (last > 20)
            writeRows(21, last);
        QString err;
        EXPECT_EQ(publish(err), 0) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("kora: ") + recorder)) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("it was sent up to row %1, recorded 16-Dec-2026 ").arg(last))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("The rows recorded after it go with the next run."))) << err.toStdString();
        EXPECT_EQ(savedRow(), last);
    }
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    writeRows(36, 40);
    QString err;
    EXPECT_EQ(publish(err), 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(savedRow(), 40);
}

// Without a secret store the password is refused by the store and kept nowhere else.
TEST_F(MqttTest, WithoutASecretStoreThePasswordIsKeptNowhere)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    Mqtt::Settings s;
    s.user = MqttBroker::kUser;
    Mqtt::SaveSettings(s);
    bool answered = false;
    Mqtt::SecretResult written = Mqtt::SecretResult::Done;
    Mqtt::WritePassword(s, MqttBroker::kPassword, [&](Mqtt::SecretResult r, const QString &) {
        written = r;
        answered = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return answered; }, 10000));
    EXPECT_EQ(written, Mqtt::SecretResult::NoStore);
    QString password;
    EXPECT_EQ(Mqtt::ReadPasswordNow(s, password), Mqtt::SecretResult::NoStore);
    EXPECT_TRUE(password.isEmpty());
    // Nothing of it in the settings.
    QFile ini(config->fileOf(QStringLiteral("KORA2")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(MqttBroker::kPassword.toUtf8()));
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

} // namespace

namespace {

// A session bus of its own with a keyring daemon on it, its login keyring made with a test password, in a
// home folder of its own; ends when the test closes its input.
class KeyringSession {
public:
    bool start(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(QStringLiteral(KORA_DBUS_RUN_SESSION),
                     {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("printf kora-test | " KORA_GNOME_KEYRING " --login >/dev/null 2>&1; " KORA_GNOME_KEYRING " --start --components=secrets >/dev/null 2>&1; "
                                     "echo \"BUS=$DBUS_SESSION_BUS_ADDRESS\"; exec cat")});
        QByteArray out;
        WaitUntil(
            [&] {
                out += m_proc.readAllStandardOutput();
                return out.contains('\n') || m_proc.state() == QProcess::NotRunning;
            },
            15000);
        if (!out.startsWith("BUS="))
            return false;
        m_bus = out.mid(4).trimmed();
        return true;
    }
    QByteArray bus() const { return m_bus; }
    ~KeyringSession()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QProcess m_proc;
    QByteArray m_bus;
};

// With a secret store on the session bus the password is kept there, read back for the broker,
// and still not in the settings.
TEST_F(MqttTest, WithASecretStoreThePasswordIsKeptThereOnly)
{
    KeyringSession keyring;
    ASSERT_TRUE(keyring.start(tmp.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.bus());
    Mqtt::Settings s;
    s.user = MqttBroker::kUser;
    Mqtt::SaveSettings(s);
    bool answered = false;
    Mqtt::SecretResult written = Mqtt::SecretResult::Failed;
    QString error;
    Mqtt::WritePassword(s, MqttBroker::kPassword, [&](Mqtt::SecretResult r, const QString &e) {
        written = r;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return answered; }, 15000));
    ASSERT_EQ(written, Mqtt::SecretResult::Done) << error.toStdString();
    QString password;
    EXPECT_EQ(Mqtt::ReadPasswordNow(s, password), Mqtt::SecretResult::Done);
    EXPECT_EQ(password, MqttBroker::kPassword);
    SettingsStore::Flush();
    QFile ini(config->fileOf(QStringLiteral("KORA2")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(MqttBroker::kPassword.toUtf8()));
}

} // namespace

namespace {

const MqttSubscriber::Message *find(const std::vector<MqttSubscriber::Message> &ms, const QString &topic, const char *holding)
{
    for (const MqttSubscriber::Message &m : ms)
        if (m.topic == topic && m.payload.contains(holding))
            return &m;
    return nullptr;
}

// What the reading processor's hook hands on: a reading not recorded goes out with its values and
// no row, an alarm on its own topic, recorded rows from the file being recorded, and the retained
// status and parameter description.
TEST_F(MqttTest, ReadingsTakenGoOutThroughTheOutwardHook)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/hook/#")));
    Mqtt::Settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.topicPrefix = QStringLiteral("kora/hook");
    Mqtt::SaveSettings(s);
    gNumberOfParameters = 2;
    gDisplayParameterCount = 2;
    gDisplayParameters[1].name = QStringLiteral("Depth");
    gDisplayParameters[1].units = QStringLiteral("m");
    gDisplayParameters[2].name = QStringLiteral("Hook Load");
    gDisplayParameters[2].units = QStringLiteral("t");
    gDisplayParameters[2].upperalarm = QStringLiteral("150");
    Mqtt::Link link;
    link.restart();
    ASSERT_TRUE(WaitUntil([&] { return link.publisher() && link.publisher()->connected(); }, 10000));

    gReadingTime = vb::DateSerial(2026, 12, 16) + vb::TimeSerial(1, 2, 3);
    gValues[1] = 12.5f;
    gValues[2] = 160.f;
    gAlarmOn[2] = true;
    ReadingOutlets::LiveReading(0);
    makeDataFile();
    writeRows(1, 3);
    gDataFileName = file;
    gAlarmOn[2] = false;
    ReadingOutlets::LiveReading(3);

    const auto arrived = [&](const char *topic, const char *holding) {
        const MqttSubscriber::Message *m = nullptr;
        WaitUntil([&] { return (m = find(sub.messages(), QString::fromLatin1(topic), holding)) != nullptr; }, 10000);
        return m;
    };
    EXPECT_TRUE(WaitUntil([&] { return rowsArrived(sub.messages()).last >= 3; }, 10000));
    const MqttSubscriber::Message *unrecorded = arrived("kora/hook/readings", "\"Depth\":12.5");
    ASSERT_TRUE(unrecorded);
    EXPECT_FALSE(unrecorded->payload.contains("\"row\"")) << unrecorded->payload.toStdString();
    EXPECT_TRUE(unrecorded->payload.contains("\"local\":\"2026-12-16T01:02:03.000\"")) << unrecorded->payload.toStdString();
    EXPECT_TRUE(arrived("kora/hook/alarms", "\"name\":\"Hook Load\""));
    // Cleared: an empty list goes out.
    EXPECT_TRUE(arrived("kora/hook/alarms", "\"alarms\":[]"));
    EXPECT_TRUE(arrived("kora/hook/status", "online"));
    EXPECT_TRUE(arrived("kora/hook/parameters", "\"upperAlarm\":150"));
    // A subscriber that comes later finds the status and the description kept by the broker.
    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker, QStringLiteral("kora/hook/+")));
    const MqttSubscriber::Message *status = nullptr, *params = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
            status = find(late.messages(), QStringLiteral("kora/hook/status"), "online");
            params = find(late.messages(), QStringLiteral("kora/hook/parameters"), "\"Hook Load\"");
            return status && params;
        },
        10000));
    EXPECT_TRUE(status && status->retained);
    EXPECT_TRUE(params && params->retained);
    EXPECT_TRUE(link.statusText().contains(QStringLiteral("connected"))) << link.statusText().toStdString();
}

} // namespace

namespace {

// A host name is looked up while the event loop turns: start() returns before the answer, which
// comes through the loop; a name that does not exist is reported as such.
TEST_F(MqttTest, AHostNameIsLookedUpWhileTheEventLoopTurns)
{
    Mqtt::Settings s;
    s.host = QStringLiteral("unresolvable.invalid");
    s.port = 1883;
    Mqtt::Publisher p(s, QString());
    p.start(false);
    EXPECT_EQ(p.failure(), Mqtt::Failure::None) << p.failureText().toStdString();
    EXPECT_TRUE(p.statusText().startsWith(QStringLiteral("Broker unresolvable.invalid:1883: connecting"))) << p.statusText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return p.failure() != Mqtt::Failure::None; }, 60000));
    EXPECT_EQ(p.failureText().toStdString(), "Broker unresolvable.invalid:1883: host not found");
}

// A name server that never answers holds a lookup for the resolver's time limit (2 s here):
// meanwhile the event loop turns and a publisher given up mid-lookup goes away; then the name is
// reported not found. The case runs itself again in namespaces of its own (user, mount, network)
// whose /etc/resolv.conf names a silent server on 127.0.0.1.
TEST_F(MqttTest, ASilentNameServerDoesNotHoldTheEventLoop)
{
    if (!qEnvironmentVariableIsSet("KORA_IN_SILENT_DNS")) {
        // A host that gives no namespaces to a process (a container without the right) cannot
        // run this case; that is the host's limit, not the program's.
        QProcess probe;
        probe.start(QStringLiteral(KORA_UNSHARE), {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                                   QStringLiteral("--net"), QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "this host gives no user, mount and network namespaces: " << probe.readAllStandardError().toStdString();
        QFile conf(tmp.filePath(QStringLiteral("resolv.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("nameserver 127.0.0.1\noptions timeout:2 attempts:1\n");
        conf.close();
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORA_IN_SILENT_DNS"), QStringLiteral("1"));
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(QStringLiteral(KORA_UNSHARE),
                    {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("--net"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("\"$1\" link set lo up && mount --bind \"$2\" /etc/resolv.conf && exec \"$3\" "
                                    "--gtest_filter=MqttTest.ASilentNameServerDoesNotHoldTheEventLoop"),
                     QStringLiteral("sh"), QStringLiteral(KORA_IP), conf.fileName(), QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(inner.waitForFinished(120000));
        const QByteArray out = inner.readAll();
        EXPECT_EQ(inner.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
        return;
    }
    QProcess dns;
    dns.start(QStringLiteral(KORA_PYTHON), {QStringLiteral(KORA_SIM_DIR "/silent_dns.py")});
    QByteArray said;
    ASSERT_TRUE(WaitUntil(
        [&] {
            said += dns.readAllStandardOutput();
            return said.contains("READY") || dns.state() == QProcess::NotRunning;
        },
        10000));
    ASSERT_TRUE(said.contains("READY"));
    Mqtt::Settings s;
    s.host = QStringLiteral("broker.rig.example");
    s.port = 1883;
    auto givenUp = std::make_unique<Mqtt::Publisher>(s, QString());
    givenUp->start(false);
    Mqtt::Publisher p(s, QString());
    p.start(false);
    givenUp.reset();
    bool turned = false;
    QTimer::singleShot(100, [&] { turned = true; });
    EXPECT_TRUE(WaitUntil([&] { return turned || p.failure() != Mqtt::Failure::None; }, 60000));
    EXPECT_TRUE(turned);
    EXPECT_EQ(p.failure(), Mqtt::Failure::None) << p.failureText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return p.failure() != Mqtt::Failure::None; }, 60000));
    EXPECT_EQ(p.failureText().toStdString(), "Broker broker.rig.example:1883: host not found");
    dns.kill();
    dns.waitForFinished(5000);
}

} // namespace

namespace {

// Sends `file` with `kora --publish` and waits for its end; true on exit status 0.
bool publishWithKora(const QString &file, const MqttBroker &broker, const QString &prefix, std::string &errors,
                     const QStringList &extra = {})
{
    KoraPublish kora;
    kora.start(file, broker.address(), prefix, extra);
    if (!WaitUntil([&] { return kora.finished(); }, 120000))
        return false;
    errors = kora.errors().toStdString();
    return kora.exitCode() == 0;
}

QString storedIdentity(const QString &path)
{
    db::Connection c;
    c.open(path, db::OpenMode::ReadOnly);
    if (!c.tableExists(QStringLiteral("FileIdentity")))
        return QString();
    return c.scalar(QStringLiteral("SELECT \"Id\" FROM \"FileIdentity\"")).toString();
}

// Two files of one rig each count their rows from 1: every message names its file, and a subscriber
// that drops repeats by file and row keeps all rows of both and drops a file sent again. `kora
// --publish` never writes to the file it sends: a file made before files kept an identity is named
// by one derived from what it holds, the same for a read-only copy of it, and the row the broker
// acknowledged is kept in the state folder, so the copy sent twice and the file sent after it go out
// once. A file's own row (written by the link of the program that recorded it) is where a first
// publish starts.
TEST_F(MqttTest, EveryMessageNamesItsFileAndRepeatsAreTakenByFileAndRow)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/files/readings")));
    const QString prefix = QStringLiteral("kora/files/");
    makeDataFile(QStringLiteral("old.mdb"));
    writeRows(1, 300);
    const QString old = file;
    writer.reset();
    const QString copy = tmp.filePath(QStringLiteral("old-copy.mdb"));
    ASSERT_TRUE(QFile::copy(old, copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    makeDataFile(QStringLiteral("new.mdb"), true);
    writeRows(1, 200, QStringLiteral("2026-12-17"));
    // Rows up to 150 acknowledged by the link that recorded it.
    writer->exec(QStringLiteral("CREATE TABLE \"PublishState\" (\"Broker\" TEXT PRIMARY KEY, \"LastRow\" INTEGER)"));
    writer->execute(QStringLiteral("INSERT INTO \"PublishState\" VALUES (?, 150)"), {broker.address() + QLatin1Char('/') + prefix});
    const QString fresh = file;
    const QString freshId = storedIdentity(fresh);
    ASSERT_FALSE(freshId.isEmpty());
    writer.reset();
    QString oldId;
    {
        Mqtt::Outbox box;
        box.open(copy, Mqtt::Outbox::State::Apart);
        oldId = box.identity();
    }
    ASSERT_FALSE(oldId.isEmpty());
    EXPECT_NE(oldId, freshId);
    const std::map<QString, std::string> sums = {{old, FileSha256(old)}, {copy, FileSha256(copy)}, {fresh, FileSha256(fresh)}};

    std::string errors;
    for (const QString &f : {copy, copy, old, fresh})
        ASSERT_TRUE(publishWithKora(f, broker, prefix, errors)) << f.toStdString() << ": " << errors;
    Arrivals arrivals(sub);
    EXPECT_TRUE(WaitWhileMoving([&] { return arrivals.now().kept >= 350; }, [&] { return qint64(sub.messages().size()); }, kStallMs));
    Arrival a = rowsArrived(sub.messages());
    EXPECT_EQ(a.lastOf[oldId], 300);
    EXPECT_EQ(a.lastOf[freshId], 200);
    EXPECT_EQ(a.kept, 350);
    EXPECT_EQ(a.repeats, 0) << "a file sent again after its rows were acknowledged";
    // The new file from where its recorder's link had left it.
    EXPECT_EQ(a.gaps, "after 0 came 151; ");
    EXPECT_EQ(lowestRow(sub.messages()), 1);
    for (const auto &[f, sum] : sums)
        EXPECT_EQ(FileSha256(f), sum) << f.toStdString();
    EXPECT_TRUE(storedIdentity(old).isEmpty());

    // Sent again as the README says (its acknowledged row lowered): every row a repeat.
    sendAgainAsTheReadmeSays(oldId);
    const std::size_t before = sub.messages().size();
    ASSERT_TRUE(publishWithKora(old, broker, prefix, errors)) << errors;
    EXPECT_TRUE(WaitWhileMoving([&] { return sub.messages().size() >= before + 300; }, [&] { return qint64(sub.messages().size()); },
                                kStallMs));
    a = rowsArrived(sub.messages());
    EXPECT_EQ(a.kept, 350);
    EXPECT_EQ(a.repeats, 300);
    EXPECT_EQ(FileSha256(old), sums.at(old));
}

// `kora --publish` beside the window's live link with the same client id in the settings: the live
// session is never taken over and its retained status stays "online".
TEST_F(MqttTest, PublishingAFileBesideTheLiveLinkLeavesItsSessionAndStatus)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/side/status")));
    Mqtt::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.clientId = QStringLiteral("rig7");
    s.topicPrefix = QStringLiteral("kora/side/");
    Mqtt::SaveSettings(s);
    SettingsStore::Flush();
    Mqtt::Publisher live(s, QString());
    live.start();
    ASSERT_TRUE(WaitUntil([&] { return live.connected(); }, 10000));
    makeDataFile();
    writeRows(1, 2000);
    KoraPublish kora;
    kora.start(file, broker.address(), s.topicPrefix);
    bool dropped = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            dropped = dropped || !live.connected();
            return kora.finished();
        },
        120000));
    EXPECT_EQ(kora.exitCode(), 0) << kora.errors().toStdString();
    // A while more: a taken-over session comes back and takes over in turn.
    WaitUntil(
        [&] {
            dropped = dropped || !live.connected();
            return dropped;
        },
        2000);
    EXPECT_FALSE(dropped);
    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker, QStringLiteral("kora/side/status")));
    ASSERT_TRUE(WaitUntil([&] { return !late.messages().empty(); }, 10000));
    EXPECT_TRUE(late.messages().back().payload.contains("\"online\"")) << late.messages().back().payload.toStdString();
    for (const MqttSubscriber::Message &m : sub.messages())
        EXPECT_FALSE(m.payload.contains("offline")) << m.payload.toStdString();
}

// A prefix holding a wildcard is refused at once by the link, which does not try again.
TEST_F(MqttTest, APrefixWithAWildcardIsRefusedAtOnce)
{
    for (const char *prefix : {"kora/#", "kora/+/rig7", "kora/rig#7"}) {
        Mqtt::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = 1;
        s.topicPrefix = QString::fromLatin1(prefix);
        Mqtt::Publisher p(s, QString());
        p.start();
        EXPECT_EQ(p.failure(), Mqtt::Failure::BadTopic) << prefix;
        EXPECT_TRUE(p.failureText().contains(QStringLiteral("may not hold # or +"))) << p.failureText().toStdString();
        WaitUntil([] { return false; }, 1500); // past the second between tries
        EXPECT_EQ(p.failure(), Mqtt::Failure::BadTopic) << prefix;
    }
}

// Each reading's time twice: the local time as the file has it, and the instant in UTC, both in one
// form, to the millisecond, whether the file keeps milliseconds or not. Around the end of summer time in Berlin the hour from 02:00
// comes twice; the rows' order tells which is which.
TEST_F(MqttTest, ReadingTimesAreGivenInUtcBesideTheLocalTime)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/times/readings")));
    struct Row {
        const char *date, *time, *local, *utc;
    };
    const Row rows[] = {
        {"2026-10-25", "01:59:59.500", "2026-10-25T01:59:59.500", "2026-10-24T23:59:59.500Z"},
        {"2026-10-25", "02:00:00.250", "2026-10-25T02:00:00.250", "2026-10-25T00:00:00.250Z"},
        {"2026-10-25", "02:59:59", "2026-10-25T02:59:59.000", "2026-10-25T00:59:59.000Z"},
        {"2026-10-25", "02:00:00", "2026-10-25T02:00:00.000", "2026-10-25T01:00:00.000Z"}, // the hour again
        {"2026-10-25", "02:30:00", "2026-10-25T02:30:00.000", "2026-10-25T01:30:00.000Z"},
        {"2026-10-25", "03:00:00", "2026-10-25T03:00:00.000", "2026-10-25T02:00:00.000Z"},
        {"2026-12-16", "01:02:03", "2026-12-16T01:02:03.000", "2026-12-16T00:02:03.000Z"},
    };
    makeDataFile();
    for (const Row &r : rows)
        writer->execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"Depth\", \"HookLoad\") VALUES (?, ?, 1, 2)"),
                        {QString::fromLatin1(r.date), QString::fromLatin1(r.time)});
    std::string errors;
    ASSERT_TRUE(publishWithKora(file, broker, QStringLiteral("kora/times/"), errors, {QStringLiteral("TZ=Europe/Berlin")})) << errors;
    ASSERT_TRUE(WaitUntil([&] { return sub.messages().size() >= std::size(rows); }, 20000));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(sub.messages()[i].payload).object();
        EXPECT_EQ(o.value(QStringLiteral("local")).toString().toStdString(), rows[i].local) << i;
        EXPECT_EQ(o.value(QStringLiteral("time")).toString().toStdString(), rows[i].utc) << i;
    }
}

// The readings' times as a store keyed by time takes them, by row: each row's first arrival (QoS 1
// may bring one twice) in ms since the epoch, and the payload.
std::map<qint64, std::pair<qint64, QJsonObject>> timesByRow(const std::vector<MqttSubscriber::Message> &messages)
{
    std::map<qint64, std::pair<qint64, QJsonObject>> rows;
    for (const MqttSubscriber::Message &m : messages) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        const QDateTime t = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        rows.try_emplace(o.value(QStringLiteral("row")).toInteger(), t.isValid() ? t.toMSecsSinceEpoch() : -1, o);
    }
    return rows;
}

// A file recorded across the end of summer time in Berlin (tests/sim/summer_time_file.py): the hour
// from 02:00 twice, readings four and three a second here and there, one of them through the moment
// the clock goes back, and at the end the clock set back 5 s by hand. Sent by `kora --publish`, a
// window's worth of rows at a time: every reading's `time` is the instant it was taken (readings
// within one second spaced evenly through it, to the millisecond), and each lies after the one
// before, so a store keyed by time keeps every one.
TEST_F(MqttTest, EveryReadingAcrossTheEndOfSummerTimeHasATimeOfItsOwn)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/fold/readings")));
    file = tmp.filePath(QStringLiteral("fold.mdb"));
    QProcess made;
    made.start(QStringLiteral(KORA_PYTHON), {QStringLiteral(KORA_SIM_DIR "/summer_time_file.py"), file, QStringLiteral("--set-back"),
                                             QStringLiteral("5")});
    ASSERT_TRUE(made.waitForFinished(60000));
    ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
    const qint64 rows = made.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(rows, 1000);
    std::string errors;
    ASSERT_TRUE(publishWithKora(file, broker, QStringLiteral("kora/fold/"), errors, {QStringLiteral("TZ=Europe/Berlin")})) << errors;
    ASSERT_TRUE(WaitWhileMoving([&] { return qint64(timesByRow(sub.messages()).size()) >= rows; },
                                [&] { return qint64(sub.messages().size()); }, kStallMs));
    const auto times = timesByRow(sub.messages());
    ASSERT_EQ(qint64(times.size()), rows);
    qint64 before = -1, atTheirInstant = 0, afterTheSetBack = 0;
    std::set<qint64> distinct;
    // One form for every time, so a store parses each with one layout, and text sorts as time does.
    static const QRegularExpression utcForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")),
        localForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    QString textBefore;
    for (const auto &[row, got] : times) {
        const auto &[ms, o] = got;
        const QString shown = o.value(QStringLiteral("time")).toString() + QStringLiteral(" local ") + o.value(QStringLiteral("local")).toString();
        EXPECT_TRUE(utcForm.match(o.value(QStringLiteral("time")).toString()).hasMatch()) << "row " << row << ": " << shown.toStdString();
        EXPECT_TRUE(localForm.match(o.value(QStringLiteral("local")).toString()).hasMatch()) << "row " << row << ": " << shown.toStdString();
        EXPECT_GT(o.value(QStringLiteral("time")).toString(), textBefore) << "row " << row << ": " << shown.toStdString();
        textBefore = o.value(QStringLiteral("time")).toString();
        EXPECT_GT(ms, before) << "row " << row << ": " << shown.toStdString();
        distinct.insert(ms);
        before = ms;
        const QJsonValue taken = o.value(QStringLiteral("values")).toObject().value(QStringLiteral("Taken"));
        if (taken.isNull()) {
            ++afterTheSetBack;
            continue;
        }
        EXPECT_NEAR(double(ms), taken.toDouble() * 1000, 1.0) << "row " << row << ": " << shown.toStdString();
        ++atTheirInstant;
    }
    EXPECT_EQ(qint64(distinct.size()), rows);
    EXPECT_EQ(afterTheSetBack, 9);
    EXPECT_EQ(atTheirInstant + afterTheSetBack, rows);
}

// The window's link follows the file it records: a second's first reading goes out at once, the
// others of that second once it is whole (the recording's clock has moved on, or a reading of a
// later second is there), spaced evenly through it.
TEST_F(MqttTest, ReadingsWithinOneSecondGoOutSpacedThroughItOnceItIsWhole)
{
    struct SystemClockAfter {
        ~SystemClockAfter() { Clock::useSystemClock(); }
    } restore;
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/spaced/readings")));
    const double second = vb::DateSerial(2026, 12, 16) + vb::TimeSerial(1, 2, 3);
    Clock::setNow(second);
    makeDataFile();
    Mqtt::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.topicPrefix = QStringLiteral("kora/spaced/");
    Mqtt::Publisher live(s, QString(), Mqtt::Role::Live);
    live.follow(file);
    live.start();
    ASSERT_TRUE(WaitUntil([&] { return live.connected(); }, 10000));
    const auto record = [&](const char *time, int n) {
        for (int k = 0; k < n; ++k)
            writer->execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"Depth\", \"HookLoad\") VALUES (?, ?, 1, 2)"),
                            {QStringLiteral("2026-12-16"), QString::fromLatin1(time)});
    };
    const auto timesSent = [&] {
        QStringList t;
        for (const auto &[row, got] : timesByRow(sub.messages()))
            t << got.second.value(QStringLiteral("time")).toString();
        return t;
    };
    const QString at3 = Mqtt::TimeOfReading(second).utc.left(19), at4 = Mqtt::TimeOfReading(second + 1.0 / 86400).utc.left(19),
                  at5 = Mqtt::TimeOfReading(second + 2.0 / 86400).utc.left(19);

    record("01:02:03", 4);
    ASSERT_TRUE(WaitUntil([&] { return live.acknowledged() == 1; }, 10000));
    // While the clock reads that second, the rest of it waits.
    EXPECT_FALSE(WaitUntil([&] { return live.acknowledged() > 1; }, 500));
    EXPECT_EQ(live.waiting(), 3);
    Clock::advanceMs(1000);
    ASSERT_TRUE(WaitUntil([&] { return timesSent().size() == 4; }, 10000)) << timesSent().join(' ').toStdString();
    EXPECT_EQ(timesSent(), (QStringList{at3 + ".000Z", at3 + ".250Z", at3 + ".500Z", at3 + ".750Z"}));

    // A reading of the next second ends the one before, the clock still in it.
    record("01:02:04", 2);
    ASSERT_TRUE(WaitUntil([&] { return live.acknowledged() == 5; }, 10000));
    record("01:02:05", 1);
    ASSERT_TRUE(WaitUntil([&] { return timesSent().size() == 7; }, 10000)) << timesSent().join(' ').toStdString();
    EXPECT_EQ(timesSent().mid(4), (QStringList{at4 + ".000Z", at4 + ".500Z", at5 + ".000Z"}));
    live.stop();
}

// The retained "online" carries the time of the last reading, sent again as readings move on: after
// a broker crash that keeps it, a consumer sees how old it is.
TEST_F(MqttTest, TheRetainedStatusCarriesTheTimeOfTheLastReading)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/stale/status")));
    Mqtt::Settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.topicPrefix = QStringLiteral("kora/stale");
    Mqtt::SaveSettings(s);
    gNumberOfParameters = 1;
    gDisplayParameterCount = 1;
    gDisplayParameters[1].name = QStringLiteral("Depth");
    const auto lastReadingOf = [](const MqttSubscriber::Message &m) {
        return QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("lastReading")).toString();
    };
    const auto utcOf = [](double days) { return Mqtt::TimeOfReading(days).utc; };
    const double first = vb::DateSerial(2026, 12, 16) + vb::TimeSerial(1, 2, 3), later = first + 15.0 / 86400;
    {
        auto link = std::make_unique<Mqtt::Link>();
        link->restart();
        ASSERT_TRUE(WaitUntil([&] { return link->publisher() && link->publisher()->connected(); }, 10000));
        gReadingTime = first;
        ReadingOutlets::LiveReading(0);
        ASSERT_TRUE(WaitUntil([&] { return !sub.messages().empty() && lastReadingOf(sub.messages().back()) == utcOf(first); }, 10000));
        gReadingTime = later;
        ReadingOutlets::LiveReading(0);
        ASSERT_TRUE(WaitUntil([&] { return lastReadingOf(sub.messages().back()) == utcOf(later); }, 10000));
        // Once the broker has saved it (what it had not saved a crash loses, as any broker would), it
        // crashes, and KORA with it: nothing more is said.
        ASSERT_TRUE(WaitUntil(
            [&] {
                QFile db(broker.persistenceFile());
                return db.open(QIODevice::ReadOnly) && db.readAll().contains(utcOf(later).toUtf8());
            },
            10000));
        broker.kill();
        link.reset();
    }
    ASSERT_TRUE(broker.start());
    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker, QStringLiteral("kora/stale/status")));
    ASSERT_TRUE(WaitUntil([&] { return !late.messages().empty(); }, 10000));
    const MqttSubscriber::Message &kept = late.messages().back();
    EXPECT_TRUE(kept.retained);
    EXPECT_TRUE(kept.payload.contains("\"status\":\"online\"")) << kept.payload.toStdString();
    EXPECT_EQ(lastReadingOf(kept), utcOf(later)) << kept.payload.toStdString();
}

} // namespace

namespace {

// The lines of the README's ```conf block that follows `heading`.
QStringList readmeConfiguration(const QString &heading)
{
    QFile f(QStringLiteral(KORA_SIM_DIR "/../../README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf(heading);
    const qsizetype begin = text.indexOf(QStringLiteral("```conf\n"), at);
    const qsizetype end = text.indexOf(QStringLiteral("```"), begin + 8);
    if (at < 0 || begin < 0 || end < 0)
        return {};
    return text.mid(begin + 8, end - begin - 8).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The fleet recipe as the README gives it: a rig mosquitto bridged over TLS to a centre mosquitto,
// with the centre's history store subscribed. The centre is killed (SIGKILL) and stays down while
// `kora --publish` sends a file to the rig, which acknowledges every row; started again, it is
// killed once more while the bridge forwards the backlog. The store, keyed on file and row, ends
// with every row: what a broker killed mid-forward can lose of its own (acknowledged, not yet
// delivered nor saved: its last second) is sent again from the file as the README says.
TEST_F(MqttTest, ARigBrokerBridgedToTheCentreLosesNothingWhileTheCentreIsDown)
{
    const QStringList rigLines = readmeConfiguration(QStringLiteral("The rig, `/etc/mosquitto/conf.d/kora-rig.conf`"));
    const QStringList centreLines = readmeConfiguration(QStringLiteral("The centre, `/etc/mosquitto/conf.d/kora-centre.conf`"));
    ASSERT_TRUE(rigLines.contains(QStringLiteral("max_queued_messages 0")));
    ASSERT_TRUE(centreLines.contains(QStringLiteral("max_queued_messages 0")));
    MqttBroker centre(MqttBroker::Mode::Tls);
    centre.useConfiguration(centreLines);
    ASSERT_TRUE(centre.start());
    QStringList toCentre;
    for (const QString &line : rigLines)
        toCentre << (line.startsWith(QLatin1String("address ")) ? QStringLiteral("address ") + centre.address()
                     : line.startsWith(QLatin1String("bridge_cafile ")) ? QStringLiteral("bridge_cafile ") + centre.caFile()
                                                                          : line);
    MqttBroker rig;
    rig.useConfiguration(toCentre);
    ASSERT_TRUE(rig.start());
    MqttSubscriber store;
    ASSERT_TRUE(store.start(centre, QStringLiteral("kora/fleet/readings")));
    Arrivals arrivals(store);
    makeDataFile(QStringLiteral("fleet.mdb"), true);
    writeRows(1, 10);
    std::string errors;
    // The bridge is up: the first rows cross.
    ASSERT_TRUE(publishWithKora(file, rig, QStringLiteral("kora/fleet/"), errors)) << errors;
    ASSERT_TRUE(WaitUntil([&] { return arrivals.now().kept >= 10; }, 30000)) << arrivals.now().kept;

    // Down while the rig takes the rest, far more than a default bridge queue holds: once the
    // centre has saved the store's session, as a centre that has run a second since the store
    // subscribed has (a session not yet saved dies with the broker).
    ASSERT_TRUE(WaitUntil(
        [&] {
            QFile db(centre.persistenceFile());
            return db.open(QIODevice::ReadOnly) && db.readAll().contains("kora/fleet/readings");
        },
        10000));
    centre.kill();
    writeRows(11, kRows);
    ASSERT_TRUE(publishWithKora(file, rig, QStringLiteral("kora/fleet/"), errors)) << errors;
    EXPECT_EQ(savedRow(), kRows);
    ASSERT_TRUE(centre.start());
    // Killed again once the backlog has begun to cross.
    ASSERT_TRUE(WaitWhileMoving([&] { return arrivals.now().kept > 10; }, [] { return 0; }, 60000));
    centre.kill();
    const qint64 atKill = arrivals.now().kept;
    ASSERT_TRUE(centre.start());
    // The store's rows: a set keyed on file and row, as the README's store keeps them.
    std::set<qint64> stored;
    std::size_t seen = 0;
    const QString identity = storedIdentity(file);
    const auto storedNow = [&] {
        const std::vector<MqttSubscriber::Message> &ms = store.messages();
        for (; seen < ms.size(); ++seen) {
            const QJsonObject o = QJsonDocument::fromJson(ms[seen].payload).object();
            if (o.value(QStringLiteral("file")).toString() == identity)
                stored.insert(o.value(QStringLiteral("row")).toInteger());
        }
        return qint64(stored.size());
    };
    const bool all = WaitWhileMoving([&] { return storedNow() >= kRows; }, storedNow, kStallMs);
    const qint64 lostByTheKill = kRows - storedNow();
    EXPECT_LT(atKill, kRows) << "the backlog had crossed before the centre was killed";
    // What the kill cost (the centre's last second, unsaved) is what the README's resend fills; the
    // restart kept the store's session, so the forward went on to the store.
    EXPECT_LT(lostByTheKill, kRows - 10) << "the centre forgot the store after the kill";
    if (!all) {
        sendAgainAsTheReadmeSays(identity);
        ASSERT_TRUE(publishWithKora(file, rig, QStringLiteral("kora/fleet/"), errors)) << errors;
    }
    EXPECT_TRUE(WaitWhileMoving([&] { return storedNow() >= kRows; }, storedNow, kStallMs))
        << storedNow() << " of " << kRows << " rows in the store; " << lostByTheKill << " lost by the kill before the file was sent again";
    EXPECT_EQ(*stored.begin(), 1);
    EXPECT_EQ(*stored.rbegin(), kRows);
}

} // namespace

namespace {

// Where `kora --publish` takes the password when no secret store runs: a file only its owner may
// read (--password-file), or systemd's credentials folder; a file others may read, one of another
// user, or a symbolic link is refused, each said as what it is.
struct PasswordCase {
    const char *name;
    bool credentials; // in $CREDENTIALS_DIRECTORY, else --password-file
    QFileDevice::Permissions mode;
    int exitCode;
    const char *line;
    // a link: to a file of the user's own; a FIFO no one writes, which must not hold kora up; a
    // Unix socket a program listens on
    enum Form { OwnFile, Link, OtherUsers, Fifo, Socket } form = OwnFile;
    const char *password = nullptr; // in place of the broker's
};

void PrintTo(const PasswordCase &c, std::ostream *os) { *os << c.name; }

class PasswordSource : public MqttTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordSource, IsReadOnlyWhenOnlyItsOwnerMayReadIt)
{
    const PasswordCase &c = GetParam();
    MqttBroker broker(MqttBroker::Mode::Password);
    ASSERT_TRUE(broker.start());
    makeDataFile();
    writeRows(1, 20);
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("MQTT"), QStringLiteral("User"), MqttBroker::kUser);
    SettingsStore::Flush();
    QDir(tmp.path()).mkdir(QStringLiteral("credentials"));
    const QString secret = c.credentials ? tmp.filePath(QStringLiteral("credentials/kora-broker-password")) : tmp.filePath(QStringLiteral("pw"));
    const QString written = c.form == PasswordCase::Link ? tmp.filePath(QStringLiteral("pw-itself")) : secret;
    int listening = -1;
    const auto closeSocket = qScopeGuard([&listening] {
        if (listening >= 0)
            ::close(listening);
    });
    if (c.form == PasswordCase::Fifo) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(secret).constData(), 0600), 0);
    } else if (c.form == PasswordCase::Socket) {
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listening, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(secret);
        ASSERT_LT(std::size_t(native.size()), sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, native.constData(), std::size_t(native.size()));
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(::listen(listening, 1), 0);
        ASSERT_TRUE(QFile::setPermissions(secret, c.mode));
    } else {
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((c.password ? QByteArray(c.password) : MqttBroker::kPassword.toUtf8()) + "\n");
        f.close();
        ASSERT_TRUE(QFile::setPermissions(written, c.mode));
    }
    if (c.form == PasswordCase::Link) {
        ASSERT_TRUE(QFile::link(written, secret));
    }
    if (c.form == PasswordCase::OtherUsers) {
        // Only root can give a file to another user (and still read it).
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving the file to another user needs root";
        ASSERT_EQ(::chown(QFile::encodeName(secret).constData(), 65534, 65534), 0);
    }
    QProcess kora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no secret store
    QStringList args{QStringLiteral("--publish"), file, QStringLiteral("--broker"), broker.address(), QStringLiteral("--topic"),
                     QStringLiteral("kora/pw/")};
    if (c.credentials)
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), tmp.filePath(QStringLiteral("credentials")));
    else
        args << QStringLiteral("--password-file") << secret;
    kora.setProcessEnvironment(env);
    kora.start(QStringLiteral(KORA_PROGRAM), args);
    ASSERT_TRUE(kora.waitForFinished(60000)) << "kora hangs";
    const QString err = QString::fromLocal8Bit(kora.readAllStandardError());
    EXPECT_EQ(kora.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.line))) << err.toStdString();
    if (c.exitCode != 0) {
        EXPECT_EQ(err.trimmed().count(QLatin1Char('\n')), 0) << "one line: " << err.toStdString();
        if (!c.password) { // a refusal of the file names it
            EXPECT_TRUE(err.contains(secret)) << err.toStdString();
        }
        EXPECT_EQ(savedRow(), 0);
    } else {
        EXPECT_EQ(savedRow(), 20);
    }
}

constexpr auto kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordSource,
    ::testing::Values(PasswordCase{"FileOfItsOwner", false, kOwner, 0, ""},
                      PasswordCase{"FileOthersMayRead", false, kOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther, 1,
                                   "may be read by others than its owner: refused"},
                      PasswordCase{"Credential", true, QFileDevice::ReadOwner, 0, ""},
                      PasswordCase{"CredentialOthersMayRead", true, kOwner | QFileDevice::ReadOther, 1,
                                   "may be read by others than its owner: refused"},
                      PasswordCase{"FileOfAnotherUser", false, kOwner, 1, "belongs to another user", PasswordCase::OtherUsers},
                      PasswordCase{"SymbolicLink", false, kOwner, 1, "is a symbolic link: refused", PasswordCase::Link},
                      PasswordCase{"Fifo", false, kOwner, 1, "is not a file: refused", PasswordCase::Fifo},
                      PasswordCase{"CredentialFifo", true, kOwner, 1, "is not a file: refused", PasswordCase::Fifo},
                      PasswordCase{"Socket", false, kOwner, 1, "is not a file: refused", PasswordCase::Socket},
                      PasswordCase{"CredentialSocket", true, kOwner, 1, "is not a file: refused", PasswordCase::Socket},
                      PasswordCase{"WrongPassword", false, kOwner, 1, "wrong user name or password", PasswordCase::OwnFile, "not-the-password"}),
    [](const ::testing::TestParamInfo<PasswordCase> &i) { return std::string(i.param.name); });

// Without a store, a password typed in the window serves the link for the session, which says so;
// a process holding a password is not dumpable.
TEST_F(MqttTest, WithoutAStoreATypedPasswordServesTheSession)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    MqttBroker broker(MqttBroker::Mode::Password);
    ASSERT_TRUE(broker.start());
    Mqtt::Settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.user = MqttBroker::kUser;
    s.topicPrefix = QStringLiteral("kora/session");
    Mqtt::SaveSettings(s);
    Mqtt::SetSessionPassword(s, MqttBroker::kPassword);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    {
        Mqtt::Link link;
        link.restart();
        EXPECT_TRUE(WaitUntil([&] { return link.publisher() && link.publisher()->connected(); }, 15000))
            << link.statusText().toStdString();
        EXPECT_TRUE(link.statusText().contains(QStringLiteral("kept for this session only"))) << link.statusText().toStdString();
    }
    Mqtt::SetSessionPassword(s, QString());
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

} // namespace

// -999.25 stored in a data file (another program's NULL value) goes out as no value (null), as
// NULL does; -999.2 is a number.
TEST_F(MqttTest, AStoredNullValueGoesOutAsNoValue)
{
    makeDataFile(QStringLiteral("nulls.mdb"));
    writer->execute(QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\", \"Depth\", \"HookLoad\") VALUES "
                                   "('2026-12-16', '10:00:00', -999.25, -999.2), ('2026-12-16', '10:00:01', NULL, 5)"));
    writer.reset();
    Mqtt::Outbox box;
    box.open(file, Mqtt::Outbox::State::Apart);
    const std::vector<Mqtt::Outbox::Row> rows = box.rowsAfter(0, 10);
    ASSERT_EQ(rows.size(), 2u);
    const QJsonObject first = QJsonDocument::fromJson(rows[0].payload).object().value(QStringLiteral("values")).toObject();
    const QJsonObject second = QJsonDocument::fromJson(rows[1].payload).object().value(QStringLiteral("values")).toObject();
    EXPECT_TRUE(first.value(QStringLiteral("Depth")).isNull()) << rows[0].payload.toStdString();
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("Hook Load")).toDouble(), -999.2) << rows[0].payload.toStdString();
    EXPECT_TRUE(second.value(QStringLiteral("Depth")).isNull()) << rows[1].payload.toStdString();
}
