#pragma once
// A real mosquitto broker for the tests, on a free port of 127.0.0.1 with its configuration in a
// temp folder: plain, TLS with a test CA made by openssl (also asking each client for a certificate
// of that CA), or with a password file made by mosquitto_passwd. Persistence is on and saved at every change, so a broker killed with SIGKILL
// and started again keeps the subscriber's session and what was queued for it. And a subscriber
// (tests/sim/mqtt_sub.py, paho) whose messages the test reads line by line.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testing_kora {

// Waits, pumping events, until done() or timeoutMs pass; returns done().
bool WaitUntil(const std::function<bool()> &done, int timeoutMs);
// Waits, pumping events, until done(); gives up only when progress() has not changed for stallMs,
// so a slow machine that keeps moving is never failed by a budget for the whole wait.
bool WaitWhileMoving(const std::function<bool()> &done, const std::function<qint64()> &progress, int stallMs);

class MqttBroker {
public:
    enum class Mode { Plain, Tls, TlsClientCertificate, Password };
    // `onDisk`: its saves go to disk with a flush each, which paces a broker that saves at every
    // message to the disk's speed (a test that needs a publisher slower than its once-a-second save).
    explicit MqttBroker(Mode mode = Mode::Plain, bool onDisk = false);
    ~MqttBroker();
    // A configuration as an operator writes it, in place of the test's own: its listener, folder and
    // certificate files (cafile, certfile, keyfile) are set to this broker's (call before the first start).
    void useConfiguration(const QStringList &lines) { m_custom = lines; }
    // Starts on a free port (the same port after kill) and waits until it takes connections.
    bool start();
    void kill();              // SIGKILL
    void pause(bool paused);  // SIGSTOP / SIGCONT: a broker that takes connections but never answers
    // The operator's configuration changed (useConfiguration's lines) and read again (SIGHUP), as
    // `systemctl reload mosquitto` does; it takes effect at the broker's next turn.
    bool reconfigure(const QStringList &lines);
    int port() const { return m_port; }
    Mode mode() const { return m_mode; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    // A client certificate and key the test CA issued (TLS modes).
    QString clientCertificate() const { return m_dir.filePath(QStringLiteral("client.crt")); }
    QString clientKey() const { return m_dir.filePath(QStringLiteral("client.key")); }
    // A self-signed client certificate and key, which the broker does not trust.
    QString strangerCertificate() const { return m_dir.filePath(QStringLiteral("stranger.crt")); }
    QString strangerKey() const { return m_dir.filePath(QStringLiteral("stranger.key")); }
    bool tls() const { return m_mode == Mode::Tls || m_mode == Mode::TlsClientCertificate; }
    QString folder() const { return m_dir.path(); }
    // Where the broker saves what it holds. In memory (/dev/shm) where there is such a folder: it
    // survives a killed broker, which is what the tests need, and the save at every message costs
    // no disk flush, which on a slow disk throttled a broker to 160 messages a second.
    QString persistenceFile() const { return QDir(storeFolder()).filePath(QStringLiteral("mosquitto.db")); }
    static inline const QString kUser = QStringLiteral("rig7");
    static inline const QString kPassword = QStringLiteral("s3cret-pw");

private:
    bool makeFiles();
    QString storeFolder() const { return !m_onDisk && m_store.isValid() ? m_store.path() : m_dir.path(); }
    Mode m_mode;
    bool m_onDisk;
    QTemporaryDir m_dir;
    QTemporaryDir m_store{QStringLiteral("/dev/shm/kora-mqtt-XXXXXX")};
    QProcess m_proc;
    int m_port = 0;
    bool m_made = false;
    QStringList m_custom;
};

class MqttSubscriber {
public:
    MqttSubscriber() = default;
    ~MqttSubscriber();
    // Subscribes to topic (wildcards allowed) and waits for the acknowledgement.
    bool start(const MqttBroker &broker, const QString &topic);
    // Messages so far: topic, retained flag, payload.
    struct Message {
        QString topic;
        bool retained = false;
        QByteArray payload;
    };
    const std::vector<Message> &messages();

private:
    void read();
    QProcess m_proc;
    QByteArray m_pending;
    bool m_subscribed = false;
    std::vector<Message> m_messages;
};

} // namespace testing_kora
