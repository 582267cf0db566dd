/*
 * Runs a real MQTT broker and a Python subscriber as child processes for tests, and waits for them
 * without stopping the test's own event loop. The broker's start() picks a port, writes the
 * settings and keys into its folder once, launches the process and returns when the port accepts a
 * connection; later starts reuse all of that, so a broker that was killed comes back at the same
 * address with the same store. A subscriber takes port, mode and key files from a broker, so that
 * broker must have been started first. Its output is read as lines and gathered into messages
 * whenever the caller asks.
 */
#include "brokerfixture.h"

#include "listenport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace testing_kora {

namespace {

// Turns the event loop once, sleeping until something comes or 10 ms pass: a wait that spins would
// take a core from the broker and the programs it waits for.
void pumpOnce()
{
    // WaitForMoreEvents blocks until an event arrives, so without this timer a quiet loop would
    // never return and the callers' time limits would never be looked at.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(10);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
// Time spent inside it counts too, so a slow condition can overrun the limit by one call. Events
// are handled between the tests, which keeps sockets and timers of this thread working during the
// wait.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        pumpOnce();
    }
    return true;
}

// Has no limit on the whole wait, only on the time without change: with stallMs 5000, a count that
// moves every 4 s keeps it waiting, and one that stands still for more than 5 s ends it with
// false. Any change counts as movement, a falling value as well.
bool WaitWhileMoving(const std::function<bool()> &done, const std::function<qint64()> &progress, int stallMs)
{
    QElapsedTimer still;
    still.start();
    qint64 seen = progress();
    while (!done()) {
        const qint64 now = progress();
        if (now != seen) {
            seen = now;
            still.restart();
        } else if (still.elapsed() > stallMs) {
            return false;
        }
        pumpOnce();
    }
    return true;
}

namespace {

// False also when the program can't be started or takes over 30 s. The exit status is tested
// before the code, since the code means nothing after a crash.
bool run(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

MqttBroker::MqttBroker(Mode mode, bool onDisk) : m_mode(mode), m_onDisk(onDisk) {}

MqttBroker::~MqttBroker()
{
    // Waits for the end of the process, so that the QProcess isn't destroyed while its child still
    // runs.
    if (m_proc.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_proc.processId()), SIGCONT);
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

// Builds the settings in layers: the common lines, then those of the mode, then, if reconfigure()
// gave lines, a list that replaces both. Needs m_port to be set. Each call makes the keys and
// certificates or the password file anew, so clients must load them again afterwards.
bool MqttBroker::makeFiles()
{
    const QString d = m_dir.path();
    // With autosave_on_changes the interval counts changes, not seconds, so the store is written
    // soon after a message and a broker ended by kill() can load it at the next start().
    QStringList conf{QStringLiteral("listener %1 127.0.0.1").arg(m_port), QStringLiteral("persistence true"),
                     QStringLiteral("persistence_location %1/").arg(storeFolder()), QStringLiteral("autosave_on_changes true"),
                     QStringLiteral("autosave_interval 1"), QStringLiteral("log_dest stderr"), QStringLiteral("log_type error"),
                     // As the README asks of a broker that holds messages for others: the default
                     // keeps 1,000 for a subscriber that is away and drops the rest.
                     QStringLiteral("max_queued_messages 0"),
                     // Started by root, the broker would become user "mosquitto", who cannot write here.
                     QStringLiteral("user %1").arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))};
    if (tls()) {
        // A test CA, a server certificate for 127.0.0.1 and localhost and a client certificate, both
        // signed by it. Elliptic-curve keys: made in a millisecond where RSA keys took seconds on a
        // busy machine, which the test's time limits then had to hold.
        if (!run(QStringLiteral(KORA_OPENSSL), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=KORA test CA",
                                                "-keyout", "ca.key", "-out", "ca.crt"},
                 d) ||
            !run(QStringLiteral(KORA_OPENSSL), {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
                                                "-out", "server.csr"},
                 d))
            return false;
        QFile ext(m_dir.filePath(QStringLiteral("san.ext")));
        if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
            return false;
        // Closing writes the buffered line out; openssl, a separate process, reads this file in
        // the next step.
        ext.close();
        // The server certificate needs the extension file because clients compare the address they
        // dial with these names. The last certificate, the stranger's, signs itself, so it doesn't
        // chain to ca.crt and a broker that requires certificates refuses it.
        if (!run(QStringLiteral(KORA_OPENSSL), {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                                                "-days", "2", "-extfile", "san.ext", "-out", "server.crt"},
                 d) ||
            !run(QStringLiteral(KORA_OPENSSL), {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=kora-rig7", "-keyout", "client.key",
                                                "-out", "client.csr"},
                 d) ||
            !run(QStringLiteral(KORA_OPENSSL), {"x509", "-req", "-in", "client.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                                                "-days", "2", "-out", "client.crt"},
                 d) ||
            !run(QStringLiteral(KORA_OPENSSL), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=kora-stranger",
                                                "-keyout", "stranger.key", "-out", "stranger.crt"},
                 d))
            return false;
        conf << QStringLiteral("cafile %1/ca.crt").arg(d) << QStringLiteral("certfile %1/server.crt").arg(d)
             << QStringLiteral("keyfile %1/server.key").arg(d) << QStringLiteral("allow_anonymous true");
        // The other TLS case encrypts and shows the server's certificate, but lets clients in
        // without one.
        if (m_mode == Mode::TlsClientCertificate)
            conf << QStringLiteral("require_certificate true");
    } else if (m_mode == Mode::Password) {
        if (!run(QStringLiteral(KORA_MOSQUITTO_PASSWD), {"-c", "-b", "passwd", kUser, kPassword}, d))
            return false;
        conf << QStringLiteral("password_file %1/passwd").arg(d) << QStringLiteral("allow_anonymous false");
    } else {
        conf << QStringLiteral("allow_anonymous true");
    }
    if (!m_custom.isEmpty()) {
        // The operator's lines, pointed at this broker's port, folder and files.
        const QString ca = QStringLiteral("%1/ca.crt").arg(d);
        QStringList own{QStringLiteral("log_dest stderr"), QStringLiteral("log_type error"),
                        QStringLiteral("user %1").arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))};
        for (const QString &line : m_custom) {
            const QString key = line.section(QLatin1Char(' '), 0, 0);
            if (key == QLatin1String("listener"))
                own << QStringLiteral("listener %1 127.0.0.1").arg(m_port);
            else if (key == QLatin1String("persistence_location"))
                own << QStringLiteral("persistence_location %1/").arg(storeFolder());
            else if (key == QLatin1String("cafile"))
                own << key + QLatin1Char(' ') + ca;
            else if (key == QLatin1String("certfile"))
                own << QStringLiteral("certfile %1/server.crt").arg(d);
            else if (key == QLatin1String("keyfile"))
                own << QStringLiteral("keyfile %1/server.key").arg(d);
            else
                own << line;
        }
        // Replaces the list rather than adding to it: whatever the given lines leave out, such as
        // persistence or allow_anonymous, falls back to the broker's own default.
        conf = own;
    }
    QFile f(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The file is closed when f goes out of scope, so the text is complete before start() launches
    // the broker or reconfigure() signals it.
    f.write(conf.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

bool MqttBroker::start()
{
    // m_made is set only after everything succeeded, so a failed first start tries again with a
    // new port.
    if (!m_made) {
        m_port = testing_kora::FreeListenPort();
        if (!m_port || !makeFiles())
            return false;
        m_made = true;
    }
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(KORA_MOSQUITTO), {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_proc.waitForStarted(10000))
        return false;
    // The wait also ends when the process dies, for instance over a bad setting, instead of using
    // up the full minute; the state test after it tells that case from a successful connection.
    return WaitUntil(
        [this] {
            if (m_proc.state() == QProcess::NotRunning)
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            return s.waitForConnected(200);
        },
        // Bounds only: a machine busy with a whole suite on few cores takes its time.
        60000) &&
           m_proc.state() != QProcess::NotRunning;
}

// SIGKILL leaves the broker no chance to save or to take leave of its clients, as in a crash. Call
// it only while the broker runs.
void MqttBroker::kill()
{
    ::kill(pid_t(m_proc.processId()), SIGKILL);
    m_proc.waitForFinished(5000);
}

// A stopped broker keeps its connections open but answers nothing, so clients see silence rather
// than a disconnect.
void MqttBroker::pause(bool paused) { ::kill(pid_t(m_proc.processId()), paused ? SIGSTOP : SIGCONT); }

// True means that the file was written and the signal sent, not that the broker has already reread
// its settings. The lines stay in force for later restarts; an empty list brings back the settings
// of the mode.
bool MqttBroker::reconfigure(const QStringList &lines)
{
    m_custom = lines;
    return makeFiles() && ::kill(pid_t(m_proc.processId()), SIGHUP) == 0;
}

MqttSubscriber::~MqttSubscriber()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

bool MqttSubscriber::start(const MqttBroker &broker, const QString &topic)
{
    // A broker drops the older of two clients with the same id, so process id and counter keep
    // them apart: the third subscriber of process 4711 is kora-test-sub-4711-3.
    static int n = 0;
    QStringList args{QStringLiteral(KORA_SIM_DIR "/mqtt_sub.py"), QStringLiteral("127.0.0.1"), QString::number(broker.port()), topic,
                     QStringLiteral("kora-test-sub-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n)};
    // The script's arguments go by position: "-" fills the TLS place so that user and password
    // keep theirs.
    if (broker.mode() == MqttBroker::Mode::TlsClientCertificate)
        args << broker.caFile() + QLatin1Char(',') + broker.clientCertificate() + QLatin1Char(',') + broker.clientKey();
    else
        args << (broker.tls() ? broker.caFile() : QStringLiteral("-"));
    if (broker.mode() == MqttBroker::Mode::Password)
        args << MqttBroker::kUser << MqttBroker::kPassword;
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(KORA_PYTHON), args);
    // The result of the wait isn't needed: m_subscribed stays false after a timeout as well as
    // after an early exit.
    WaitUntil(
        [&] {
            read();
            return m_subscribed || m_proc.state() == QProcess::NotRunning;
        },
        60000);
    return m_subscribed;
}

// Output arrives in arbitrary pieces, so an unfinished line stays in m_pending until its newline
// comes.
void MqttSubscriber::read()
{
    m_pending += m_proc.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (line == "SUBSCRIBED")
            m_subscribed = true;
        const QList<QByteArray> parts = line.split('\t');
        // The payload is cut from the line, not taken from parts[2], so that its own tabs survive:
        // in "a/b", "1", "x", "y" joined by tabs it starts at 3 + 1 + 2 = 6 and keeps both x and
        // y.
        if (parts.size() >= 3)
            m_messages.push_back({QString::fromUtf8(parts[0]), parts[1] == "1", line.mid(parts[0].size() + parts[1].size() + 2)});
    }
}

// Takes in new output first, so it can serve as a condition for WaitUntil. A later call may add to
// the vector and move its elements, so don't hold references to them across calls.
const std::vector<MqttSubscriber::Message> &MqttSubscriber::messages()
{
    read();
    return m_messages;
}

} // namespace testing_kora
