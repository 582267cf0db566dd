#include "publisher.h"

#include "platform/clock.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace Mqtt {
namespace {

// The program's clock counts days from 30 Dec 1899; 1 Jan 1970 is day 25569.
constexpr double kUnixEpochDays = 25569.0;

void libraryInit()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

Failure failureOfErrno(int e)
{
    switch (e) {
    case ECONNREFUSED:
        return Failure::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return Failure::HostNotFound;
    case ETIMEDOUT:
        return Failure::NoAnswer;
    default:
        return Failure::Lost;
    }
}

// Notes in the handshake record `arg` points to what the broker sent: any handshake message
// (a listener that speaks no TLS sends none), and a request for the client's certificate.
template <typename Handshake>
void noteHandshake(int written, int, int contentType, const void *buf, size_t len, SSL *, void *arg)
{
    if (written || contentType != SSL3_RT_HANDSHAKE || len == 0)
        return;
    auto *h = static_cast<Handshake *>(arg);
    h->spoke = true;
    if (static_cast<const unsigned char *>(buf)[0] == SSL3_MT_CERTIFICATE_REQUEST)
        h->certificateAsked = true;
}

// What the library says while a host name is looked up and connected to on a thread of its own,
// where no callback reaches the publisher: the thread's notes, handed over with the outcome.
struct ThreadNotes {
    bool serverUntrusted = false;
    bool clientRejected = false;
};
thread_local ThreadNotes *tNotes = nullptr;

// OpenSSL's name of an alert the broker sent: none given ("certificate required") or one it does
// not trust. Our own verdict on the broker's certificate reads "certificate verify failed".
void noteLogLine(const QByteArray &line, bool &serverUntrusted, bool &clientRejected)
{
    static const char *const alerts[] = {"alert certificate required", "alert bad certificate", "alert unknown ca",
                                         "alert certificate unknown", "alert unsupported certificate"};
    for (const char *a : alerts)
        if (line.contains(a))
            clientRejected = true;
    if (line.contains("certificate verify failed"))
        serverUntrusted = true;
}

// Whether the process can open no more files: a socket, a certificate file. `err` is what the
// failure left in errno; a descriptor is also tried, as a failure may have let its own go.
bool outOfDescriptors(int err)
{
    if (err == EMFILE || err == ENFILE)
        return true;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

// The system's words for it, with the limit it reached.
QString descriptorsText()
{
    rlimit limit{};
    const QString words = QString::fromLocal8Bit(strerror(EMFILE));
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return words;
    return getmsg(QStringLiteral("%1 (this program may have at most %2 files open)"), 33722).arg(words, QString::number(limit.rlim_cur));
}

// The broker's own words on a reason, when it gave any.
QString reasonString(const mosquitto_property *props)
{
    char *text = nullptr;
    if (!props || !mosquitto_property_read_string(props, MQTT_PROP_REASON_STRING, &text, false) || !text)
        return QString();
    const QString s = QString::fromUtf8(text);
    std::free(text);
    return s;
}

} // namespace

QString ReasonText(int code, const QString &brokerText)
{
    struct Reason {
        int code;
        const char *text;
        int number;
    };
    static const Reason reasons[] = {
        {MQTT_RC_UNSPECIFIED, "an unspecified error", 32510},
        {MQTT_RC_MALFORMED_PACKET, "a malformed packet", 32511},
        {MQTT_RC_PROTOCOL_ERROR, "a protocol error", 32512},
        {MQTT_RC_IMPLEMENTATION_SPECIFIC, "an error of the broker's own", 32513},
        {MQTT_RC_NOT_AUTHORIZED, "not authorized", 32514},
        {MQTT_RC_SERVER_UNAVAILABLE, "server unavailable", 32515},
        {MQTT_RC_SERVER_BUSY, "server busy", 32516},
        {MQTT_RC_SERVER_SHUTTING_DOWN, "server shutting down", 32517},
        {MQTT_RC_KEEP_ALIVE_TIMEOUT, "keep alive timeout", 32518},
        {MQTT_RC_SESSION_TAKEN_OVER, "session taken over by another client with the same client id", 32519},
        {MQTT_RC_TOPIC_NAME_INVALID, "topic name invalid", 32520},
        {MQTT_RC_RECEIVE_MAXIMUM_EXCEEDED, "receive maximum exceeded", 32521},
        {MQTT_RC_PACKET_TOO_LARGE, "packet too large", 32522},
        {MQTT_RC_MESSAGE_RATE_TOO_HIGH, "message rate too high", 32523},
        {MQTT_RC_QUOTA_EXCEEDED, "quota exceeded", 32524},
        {MQTT_RC_ADMINISTRATIVE_ACTION, "administrative action", 32525},
        {MQTT_RC_PAYLOAD_FORMAT_INVALID, "payload format invalid", 32526},
        {MQTT_RC_RETAIN_NOT_SUPPORTED, "retain not supported", 32527},
        {MQTT_RC_QOS_NOT_SUPPORTED, "QoS not supported", 32528},
        {MQTT_RC_USE_ANOTHER_SERVER, "use another server", 32529},
        {MQTT_RC_SERVER_MOVED, "server moved", 32530},
        {MQTT_RC_MAXIMUM_CONNECT_TIME, "maximum connect time", 32531},
        {MQTT_RC_TOPIC_ALIAS_INVALID, "topic alias invalid", 32532},
    };
    QString text = getmsg(QStringLiteral("reason code 0x%1"), 32509).arg(code, 2, 16, QLatin1Char('0'));
    for (const Reason &r : reasons)
        if (r.code == code)
            text = getmsg(QString::fromLatin1(r.text), r.number);
    return brokerText.isEmpty() ? text : text + QStringLiteral(" (") + brokerText + QLatin1Char(')');
}

Publisher::Publisher(Settings settings, QString password, Role role, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_password(std::move(password)), m_role(role)
{
    libraryInit();
    // The window's link looks for new rows often, so a reading goes out at once. A file sent by
    // `kora --publish` has its rows already and its sending is driven by the broker's answers: its
    // tick is only the client's housekeeping (keep-alive), once a second while the broker is silent.
    m_tick.setInterval(role == Role::File ? 1000 : 50);
    connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(1000);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { connectNow(); });
    // The acknowledged row reaches the file once a second, not with every message.
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveState(); });
}

Publisher::~Publisher()
{
    teardown();
    saveState();
}

QString Publisher::stateKey() const { return m_settings.broker() + QLatin1Char('/') + m_settings.prefix(); }

void Publisher::start(bool retry)
{
    m_retry = retry;
    m_running = true;
    m_tick.start();
    m_saveTimer.start();
    connectNow();
}

void Publisher::stop()
{
    m_running = false;
    m_retryTimer.stop();
    m_tick.stop();
    m_saveTimer.stop();
    if (m_mosq && m_connected) {
        if (m_role == Role::Live)
            publishRetained(QStringLiteral("status"), StatusMessage(false, m_lastReading));
        mosquitto_disconnect(m_mosq);
        // The DISCONNECT (and the status before it) leave now; a peer that does not take them gets the will.
        for (int i = 0; i < 10 && mosquitto_want_write(m_mosq); ++i)
            if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
                break;
    }
    teardown();
    saveState();
    emit changed();
}

void Publisher::follow(const QString &dataFile)
{
    if (dataFile == m_outbox.path() && (m_outbox.isOpen() || dataFile.isEmpty()))
        return;
    saveState();
    m_outbox.close();
    // Rows of the file before are no longer waited for.
    for (auto it = m_inflight.begin(); it != m_inflight.end();)
        it = it->second.row ? m_inflight.erase(it) : std::next(it);
    m_inflightRows.clear();
    m_refusal.reset();
    m_taken.clear();
    m_savedTaken.clear();
    m_fileProblem.clear();
    m_sent = m_acked = m_saved = m_lastRow = 0;
    if (dataFile.isEmpty())
        return;
    // The window's link follows the file it records; any other file is only read.
    m_outbox.open(dataFile, m_role == Role::Live ? Outbox::State::InFile : Outbox::State::Apart);
    // A file sent whole is refused before anything goes when its offsets cannot be read.
    if (m_role == Role::File)
        m_outbox.checkOffsets();
    m_acked = m_saved = m_sent = m_outbox.acknowledged(stateKey(), &m_taken);
    m_savedTaken = m_taken;
    takeAcknowledgedOn();
    m_lastRow = m_outbox.lastRow();
    setDescription(m_outbox.description());
    emit changed();
}

void Publisher::enqueue(const QString &subtopic, const QByteArray &payload)
{
    if (m_queue.size() >= kQueueLimit) {
        m_queue.pop_front();
        ++m_lost;
    }
    m_queue.push_back({0, subtopic, payload});
}

void Publisher::setDescription(const QByteArray &json)
{
    if (json == m_description)
        return;
    m_description = json;
    if (m_connected)
        publishRetained(QStringLiteral("parameters"), m_description);
}

qint64 Publisher::waiting() const
{
    const auto takenBefore = qint64(std::distance(m_taken.begin(), m_taken.upper_bound(m_lastRow)));
    return std::max<qint64>(0, m_lastRow - m_acked - takenBefore) + qint64(m_queue.size());
}

void Publisher::takeAcknowledgedOn()
{
    // Rows the broker took behind one it had not: the acknowledged row moves over them once the
    // rows before them are taken.
    while (!m_taken.empty() && *m_taken.begin() <= m_acked + 1) {
        m_acked = std::max(m_acked, *m_taken.begin());
        m_taken.erase(m_taken.begin());
    }
    m_sent = std::max(m_sent, m_acked);
}

QByteArray Publisher::clientId() const
{
    if (m_role == Role::Live)
        return m_settings.clientId.toUtf8();
    // Its own, or the broker would end the window's session for it (and it the window's).
    const QString base = m_settings.clientId.isEmpty() ? QStringLiteral("kora") : m_settings.clientId;
    return (base + QStringLiteral("-publish-%1").arg(QCoreApplication::applicationPid())).toUtf8();
}

QByteArray Publisher::StatusMessage(bool online, const QString &lastReading)
{
    QJsonObject o{{QStringLiteral("status"), online ? QStringLiteral("online") : QStringLiteral("offline")},
                  {QStringLiteral("lastReading"), lastReading.isEmpty() ? QJsonValue() : QJsonValue(lastReading)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void Publisher::setLastReading(const QString &utc, qint64 utcMs)
{
    m_lastReading = utc;
    m_lastReadingMs = utcMs;
    if (m_connected && (!m_statusSent || std::abs(utcMs - m_statusReadingMs) >= kStatusStepMs))
        publishStatus();
}

void Publisher::publishStatus()
{
    if (m_role != Role::Live || !m_mosq)
        return;
    publishRetained(QStringLiteral("status"), StatusMessage(true, m_lastReading));
    m_statusSent = !m_lastReading.isEmpty();
    m_statusReadingMs = m_lastReadingMs;
}

void Publisher::connectNow()
{
    teardown();
    if (!m_running)
        return;
    if (!TopicPrefixProblem(m_settings.prefix()).isEmpty()) {
        fail(Failure::BadTopic);
        return;
    }
    const QByteArray id = clientId();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq) {
        fail(Failure::Other, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    // MQTT 5, whose acknowledgements say when the broker refused a message; 3.1.1 only with a
    // broker that refused 5.
    m_v5 = !m_v311;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_connect_v5_callback_set(m_mosq, &Publisher::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &Publisher::onDisconnect);
    mosquitto_publish_v5_callback_set(m_mosq, &Publisher::onPublish);
    mosquitto_log_callback_set(m_mosq, &Publisher::onLog);
    if (!m_settings.user.isEmpty()) {
        const QByteArray u = m_settings.user.toUtf8(), p = m_password.toUtf8();
        mosquitto_username_pw_set(m_mosq, u.constData(), p.isEmpty() ? nullptr : p.constData());
    }
    if (m_settings.tls) {
        const QByteArray ca = m_settings.caFile.toLocal8Bit(), cert = m_settings.certFile.toLocal8Bit(),
                         key = m_settings.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(),
                                         nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            fail(Failure::Untrusted, QString::fromUtf8(mosquitto_strerror(rc)));
            return;
        }
    }
    if (m_role == Role::Live) {
        const QByteArray willTopic = (m_settings.prefix() + QStringLiteral("status")).toUtf8();
        const QByteArray will = StatusMessage(false, QString());
        mosquitto_will_set(m_mosq, willTopic.constData(), int(will.size()), will.constData(), 1, true);
    }
    const QByteArray host = m_settings.host.toUtf8();
    if (QHostAddress(m_settings.host).isNull()) {
        // A name: the library looks it up inside the connect call, which a slow or silent name
        // server holds for many seconds, so that call runs on a thread of its own. The client is
        // the thread's until it is done; the name itself goes to the library, which checks the
        // broker's certificate against it.
        m_resolving = true;
        mosquitto_user_data_set(m_mosq, nullptr); // no callback reaches this object from that thread
        const quint64 attempt = ++m_attempt;
        QPointer<Publisher> self(this);
        std::thread([self, attempt, mosq = m_mosq, host, port = m_settings.port] {
            ThreadNotes notes;
            tNotes = &notes;
            errno = 0;
            const int rc = mosquitto_connect_async(mosq, host.constData(), port, 30);
            const int err = errno;
            tNotes = nullptr;
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return; // the program is ending
            QMetaObject::invokeMethod(
                app,
                [self, attempt, mosq, rc, err, notes] {
                    if (self && self->m_resolving && self->m_attempt == attempt) {
                        // What the handshake said on that thread counts as if said here.
                        self->m_serverUntrusted = self->m_serverUntrusted || notes.serverUntrusted;
                        self->m_clientRejected = self->m_clientRejected || notes.clientRejected;
                        self->connectDone(rc, err);
                    } else {
                        mosquitto_destroy(mosq); // given up while it was looked up
                    }
                },
                Qt::QueuedConnection);
        }).detach();
        emit changed();
        return;
    }
    errno = 0;
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, 30);
    connectDone(rc, errno);
}

void Publisher::noteHandshakeSoFar()
{
    // The library may have run part of the handshake before the callback was set: a session past
    // its own greeting has heard the broker's.
    if (auto *ssl = m_mosq ? static_cast<SSL *>(mosquitto_ssl_get(m_mosq)) : nullptr) {
        const OSSL_HANDSHAKE_STATE st = SSL_get_state(ssl);
        if (SSL_is_init_finished(ssl) || (st != TLS_ST_BEFORE && st != TLS_ST_CW_CLNT_HELLO))
            m_handshake.spoke = true;
        // A client learns the broker's signature algorithms only from its request for a
        // certificate: that request is known even when it came before the callback was set.
        if (SSL_get_sigalgs(ssl, -1, nullptr, nullptr, nullptr, nullptr, nullptr) > 0)
            m_handshake.certificateAsked = true;
    }
}

void Publisher::connectDone(int rc, int err)
{
    m_errno = err;
    noteHandshakeSoFar();
    if (m_resolving)
        mosquitto_user_data_set(m_mosq, this);
    m_resolving = false;
    if (rc == MOSQ_ERR_EAI) {
        fail(Failure::HostNotFound);
        return;
    }
    // The handshake may fail at once: the broker's certificate is checked on the first exchange.
    if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
        fail(Failure::Untrusted);
        return;
    }
    if (rc == MOSQ_ERR_ERRNO) {
        m_tlsAborted = m_settings.tls && err == EPROTO;
        fail(failureOfErrno(err), QString::fromLocal8Bit(strerror(err)));
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        fail(Failure::Other, QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    // A TLS client whose connection was refused at once says success: the TLS layer took the
    // failed write of its greeting for a handshake still to come, and the socket's error is spent.
    if (m_settings.tls && (err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH || err == ECONNRESET)) {
        fail(failureOfErrno(err), QString::fromLocal8Bit(strerror(err)));
        return;
    }
    // What the broker says in the handshake still to come.
    if (auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_mosq))) {
        SSL_set_msg_callback(ssl, &noteHandshake<Handshake>);
        SSL_set_msg_callback_arg(ssl, &m_handshake);
    }
    const int fd = mosquitto_socket(m_mosq);
    m_readWatch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readWatch, &QSocketNotifier::activated, this, [this] {
        if (failedOnSocketError())
            return;
        errno = 0;
        const int r = mosquitto_loop_read(m_mosq, 1);
        afterLoop(r, errno);
    });
    m_writeWatch = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeWatch, &QSocketNotifier::activated, this, [this] {
        if (failedOnSocketError())
            return;
        errno = 0;
        const int r = mosquitto_loop_write(m_mosq, 1);
        afterLoop(r, errno);
    });
    updateWriteWatch();
    emit changed();
}

bool Publisher::failedOnSocketError()
{
    if (m_connected || !m_mosq)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    const int fd = mosquitto_socket(m_mosq);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;
    if (err == 0) {
        // Woken with no peer: the connection failed and its error was already taken.
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        if (!m_settings.tls || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) == 0 || errno != ENOTCONN)
            return false;
        err = ECONNREFUSED;
    }
    fail(failureOfErrno(err), QString::fromLocal8Bit(strerror(err)));
    return true;
}

void Publisher::teardown()
{
    delete m_readWatch;
    delete m_writeWatch;
    m_readWatch = m_writeWatch = nullptr;
    if (m_mosq && !m_resolving)
        mosquitto_destroy(m_mosq); // else the lookup's thread hands it back to be destroyed
    m_mosq = nullptr;
    m_resolving = false;
    const bool was = m_connected;
    m_connected = false;
    m_dropped = false;
    m_connack = Failure::None;
    m_refusesV5 = false;
    m_maxPacket.reset();
    m_ended.clear();
    m_clientRejected = m_serverUntrusted = m_tlsAborted = false;
    m_handshake = {};
    // What was not acknowledged goes again on the next connection: queued messages first in their order.
    for (auto it = m_inflight.rbegin(); it != m_inflight.rend(); ++it)
        if (it->second.row == 0 && it->second.subtopic != QLatin1String("status") &&
            it->second.subtopic != QLatin1String("parameters"))
            m_queue.push_front(it->second);
    m_inflight.clear();
    m_inflightRows.clear();
    m_sent = m_acked;
    if (was)
        emit changed();
}

void Publisher::fail(Failure f, const QString &detail)
{
    noteHandshakeSoFar();
    m_failure = certificateVerdict(f);
    m_failureDetail = detail;
    // A connection that could not be made for want of a file descriptor: the limit is the cause,
    // whatever the library took the failure for.
    const bool connecting = !m_connected && (f == Failure::Refused || f == Failure::Lost || f == Failure::Untrusted || f == Failure::Other ||
                                             f == Failure::NoAnswer || f == Failure::HostNotFound);
    if (connecting && outOfDescriptors(m_errno)) {
        m_failure = Failure::NoDescriptors;
        m_failureDetail = descriptorsText();
    }
    m_errno = 0;
    teardown();
    if (m_running && m_retry && f != Failure::BadTopic)
        m_retryTimer.start(f == Failure::Ended ? kRefusedRetryMs : 1000);
    emit changed();
}

Failure Publisher::certificateVerdict(Failure f) const
{
    // A broker that refuses our certificate ends the TLS session after our side of the handshake,
    // often before its alert can be read: its alert, a TLS error after we trusted its certificate,
    // or a close after it asked for ours, before its answer to the connection, say so.
    if (!m_settings.tls || m_connected || m_connack != Failure::None || f == Failure::BadLogin || f == Failure::NoPassword || f == Failure::HostNotFound ||
        f == Failure::NoAnswer || m_serverUntrusted)
        return f;
    // A TLS session that ended before the broker said a word of TLS: it speaks none on this port.
    if (!m_handshake.spoke && !m_clientRejected && !m_tlsAborted && (f == Failure::Untrusted || f == Failure::Lost))
        return Failure::NotTls;
    if (m_clientRejected || m_tlsAborted || (m_handshake.certificateAsked && (f == Failure::Lost || f == Failure::Refused)))
        return m_settings.certFile.isEmpty() ? Failure::NoClientCertificate : Failure::ClientUntrusted;
    return f;
}

void Publisher::afterLoop(int rc, int err)
{
    if (!m_mosq)
        return;
    m_errno = err;
    // A file's run ends at a row the broker refused, or at one that cannot be read, once every
    // message on its way is answered: the rows the broker took are counted (behind the refused
    // one too, so none goes again), it is not.
    const auto refusedRowEnds = [this] {
        if (m_role != Role::File || (!m_refusal && m_fileProblem.isEmpty()) || !m_inflight.empty())
            return false;
        if (m_refusal) {
            fail(Failure::RowRefused, m_refusal->why);
        } else {
            const QString sent = m_acked > 0 ? getmsg(QStringLiteral("Rows up to %1 are at the broker; the rows from %2 on were not sent."), 33725)
                                                   .arg(QString::number(m_acked), QString::number(m_acked + 1))
                                             : getmsg(QStringLiteral("No row of it was sent."), 33726);
            fail(Failure::DataFile, m_fileProblem + QLatin1Char(' ') + sent);
        }
        return true;
    };
    if (refusedRowEnds())
        return;
    if (rc == MOSQ_ERR_SUCCESS && !m_dropped) {
        updateWriteWatch();
        pump();
        refusedRowEnds();
        return;
    }
    // A broker that does not speak MQTT 5: at once again in 3.1.1, said once.
    if (m_refusesV5) {
        m_v311 = true;
        m_protocolNote = getmsg(QStringLiteral("Broker %1 speaks MQTT 3.1.1 only: a message it refuses cannot be told from one it took"),
                                32506)
                             .arg(m_settings.broker());
        teardown();
        QTimer::singleShot(0, this, [this] { connectNow(); });
        emit changed();
        return;
    }
    // The broker's own answer to the connection says most.
    if (m_connack != Failure::None) {
        fail(m_connack, m_failureDetail);
        return;
    }
    // Then its reason for ending it.
    if (!m_ended.isEmpty()) {
        fail(Failure::Ended, m_ended);
        return;
    }
    switch (rc) {
    case MOSQ_ERR_SUCCESS:
        fail(Failure::Lost);
        break;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        fail(Failure::Untrusted);
        break;
    case MOSQ_ERR_ERRNO:
        m_tlsAborted = m_settings.tls && err == EPROTO;
        fail(failureOfErrno(err), QString::fromLocal8Bit(strerror(err)));
        break;
    default:
        fail(m_connected ? Failure::Lost : Failure::Refused, QString::fromUtf8(mosquitto_strerror(rc)));
        break;
    }
}

void Publisher::updateWriteWatch()
{
    if (m_writeWatch)
        m_writeWatch->setEnabled(m_mosq && mosquitto_want_write(m_mosq));
}

void Publisher::onConnect(mosquitto *, void *self, int rc, int, const Properties *props)
{
    auto *p = static_cast<Publisher *>(self);
    if (!p)
        return;
    if (rc != 0) {
        p->m_dropped = true;
        // A broker of 3.1.1 answers a connection in 5 with "unacceptable protocol version", which the
        // library gives as 5's "unsupported protocol version".
        if (p->m_v5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
            p->m_refusesV5 = true;
            return;
        }
        // 3.1.1: 4 bad user name or password, 5 not authorised (what the broker says for a wrong
        // password); 5: the same as reason codes.
        const bool login = p->m_v5 ? (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED || rc == MQTT_RC_BAD_AUTHENTICATION_METHOD)
                                   : (rc == 4 || rc == 5);
        p->m_connack = login ? (p->m_password.isEmpty() ? Failure::NoPassword : Failure::BadLogin) : Failure::Refused;
        p->m_failureDetail = p->m_v5 ? ReasonText(rc, reasonString(props)) : QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    uint32_t maxPacket = 0;
    if (props && mosquitto_property_read_int32(props, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maxPacket, false))
        p->m_maxPacket = maxPacket;
    p->m_connected = true;
    p->m_failure = Failure::None;
    p->publishStatus();
    if (!p->m_description.isEmpty())
        p->publishRetained(QStringLiteral("parameters"), p->m_description);
    emit p->changed();
}

void Publisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR || !text)
        return;
    const QByteArray line(text);
    // On the thread that looks a host name up, the words go to that thread's notes.
    if (tNotes) {
        noteLogLine(line, tNotes->serverUntrusted, tNotes->clientRejected);
        return;
    }
    if (!self)
        return;
    auto *p = static_cast<Publisher *>(self);
    noteLogLine(line, p->m_serverUntrusted, p->m_clientRejected);
}

void Publisher::onDisconnect(mosquitto *, void *self, int rc, const Properties *props)
{
    auto *p = static_cast<Publisher *>(self);
    if (!p)
        return;
    p->m_dropped = true;
    // The broker's DISCONNECT gives a reason code (0x80 and up for a failure); the library's own
    // errors are small numbers.
    if (p->m_v5 && rc >= 0x80)
        p->m_ended = ReasonText(rc, reasonString(props));
}

void Publisher::onPublish(mosquitto *, void *self, int mid, int rc, const Properties *props)
{
    auto *p = static_cast<Publisher *>(self);
    if (!p)
        return;
    const auto it = p->m_inflight.find(mid);
    if (it == p->m_inflight.end())
        return;
    const InFlight m = it->second;
    p->m_inflight.erase(it);
    // Below 0x80 the broker took it ("no matching subscribers" too).
    if (rc >= 0x80) {
        p->refuse(m, ReasonText(rc, reasonString(props)));
        return;
    }
    if (m.row) {
        p->m_inflightRows.erase(m.row);
        p->m_taken.insert(m.row);
    } else {
        p->m_refusedTopics.erase(m.subtopic);
    }
    p->m_acked = std::max(p->m_acked, p->m_inflightRows.empty() ? p->m_sent : *p->m_inflightRows.begin() - 1);
    p->takeAcknowledgedOn();
    if (p->m_refusal && p->m_acked >= p->m_refusal->row)
        p->m_refusal.reset();
}

void Publisher::refuse(const InFlight &m, const QString &why)
{
    if (m.row == 0) {
        m_refusedTopics[m.subtopic] = why;
        // The retained status and description go again later; a reading or alarm is lost.
        if (m.subtopic == QLatin1String("status") || m.subtopic == QLatin1String("parameters"))
            m_retainedAgain = QDeadlineTimer(kRefusedRetryMs);
        else
            ++m_lost;
        return;
    }
    // Kept as in flight: the acknowledged row stays below it until it goes again.
    m_inflightRows.insert(m.row);
    m_acked = std::min(m_acked, m.row - 1);
    if (!m_refusal || m_refusal->retrying || m.row <= m_refusal->row)
        m_refusal = Refusal{m.row, why, QDeadlineTimer(kRefusedRetryMs), false};
}

bool Publisher::rowsHeld()
{
    if (!m_refusal || m_refusal->retrying)
        return false;
    if (!m_refusal->retryAt.hasExpired())
        return true;
    for (const auto &[mid, m] : m_inflight)
        if (m.row)
            return true; // their answers still count
    // The refused row goes again, and the rows after it that the broker did not take.
    m_inflightRows.clear();
    m_sent = m_acked;
    m_refusal->retrying = true;
    return false;
}

QString Publisher::refusalNote() const
{
    if (m_refusedTopics.empty())
        return QString();
    const auto &[subtopic, why] = *m_refusedTopics.begin();
    return getmsg(QStringLiteral("Broker %1 refused a message on %2: %3"), 32502).arg(m_settings.broker(), m_settings.prefix() + subtopic, why);
}

bool Publisher::publish(const InFlight &m)
{
    const QByteArray topic = (m_settings.prefix() + m.subtopic).toUtf8();
    int mid = 0;
    const bool retain = m.subtopic == QLatin1String("status") || m.subtopic == QLatin1String("parameters");
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(m.payload.size()), m.payload.constData(), 1, retain);
    switch (rc) {
    case MOSQ_ERR_SUCCESS:
        break;
    // What the broker said at the connection it takes: the library refuses the rest before sending.
    case MOSQ_ERR_OVERSIZE_PACKET:
        refuse(m, m_maxPacket ? getmsg(QStringLiteral("the message is larger than the broker takes (%1 bytes at most)"), 32507).arg(*m_maxPacket)
                              : ReasonText(MQTT_RC_PACKET_TOO_LARGE));
        return true;
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
        refuse(m, ReasonText(MQTT_RC_QOS_NOT_SUPPORTED));
        return true;
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
        refuse(m, ReasonText(MQTT_RC_RETAIN_NOT_SUPPORTED));
        return true;
    default:
        return false;
    }
    m_inflight[mid] = m;
    if (m.row)
        m_inflightRows.insert(m.row);
    return true;
}

void Publisher::publishRetained(const QString &subtopic, const QByteArray &payload)
{
    if (m_mosq)
        publish({0, subtopic, payload});
}

void Publisher::pump()
{
    if (!m_connected || !m_mosq)
        return;
    // The window's link follows the file it records: a second its clock still reads may get more rows.
    std::optional<qint64> clockSecond;
    if (m_role == Role::Live)
        clockSecond = qint64(std::floor((Clock::Now() - kUnixEpochDays) * 86400.0 + 0.0005));
    if (m_retainedAgain && m_retainedAgain->hasExpired()) {
        m_retainedAgain.reset();
        if (m_refusedTopics.count(QStringLiteral("status")))
            publishStatus();
        if (m_refusedTopics.count(QStringLiteral("parameters")) && !m_description.isEmpty())
            publishRetained(QStringLiteral("parameters"), m_description);
    }
    // The window's link reads the file again a while after it could not.
    if (!m_fileProblem.isEmpty() && m_role == Role::Live && m_fileRetryAt.hasExpired())
        m_fileProblem.clear();
    bool held = rowsHeld() || !m_fileProblem.isEmpty();
    while (int(m_inflight.size()) < kWindow) {
        if (!held && m_outbox.isOpen() && m_sent < m_lastRow) {
            std::vector<Outbox::Row> rows;
            try {
                rows = m_outbox.rowsAfter(m_sent, kWindow - int(m_inflight.size()), clockSecond);
            } catch (const db::DbError &) {
                break; // the file busy for a moment: the next tick reads on
            } catch (const vb::VbError &e) {
                stopRows(e.description());
                held = true;
                continue;
            }
            if (rows.empty()) {
                // Rows of a second still being recorded wait for the next tick; none at all: the last was read.
                held = m_outbox.holding();
                if (!held)
                    m_lastRow = m_sent;
                continue;
            }
            for (const Outbox::Row &r : rows) {
                // Taken already, behind a row the broker refused: never sent again.
                if (m_taken.count(r.id)) {
                    m_sent = r.id;
                    continue;
                }
                if (!publish({r.id, QStringLiteral("readings"), r.payload}))
                    return;
                m_sent = r.id;
                // Refused before it left: the rest wait with it.
                if (m_refusal && !m_refusal->retrying) {
                    held = true;
                    break;
                }
            }
            continue;
        }
        if (m_queue.empty())
            break;
        if (!publish(m_queue.front()))
            return;
        m_queue.pop_front();
    }
    updateWriteWatch();
}

void Publisher::tick()
{
    if (m_outbox.isOpen()) {
        try {
            m_lastRow = std::max(m_lastRow, m_outbox.lastRow());
        } catch (const db::DbError &) {
            // Busy for a moment: the next tick looks again.
        } catch (const vb::VbError &e) {
            stopRows(e.description());
        }
    }
    if (m_mosq && !m_resolving) {
        errno = 0;
        const int rc = mosquitto_loop_misc(m_mosq);
        afterLoop(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc, errno);
    }
    emit changed();
}

void Publisher::stopRows(const QString &why)
{
    if (m_fileProblem.isEmpty())
        emit changed();
    m_fileProblem = why;
    m_fileRetryAt = QDeadlineTimer(kRefusedRetryMs);
}

void Publisher::saveState()
{
    if (m_outbox.isOpen() && (m_acked != m_saved || m_taken != m_savedTaken) && m_outbox.setAcknowledged(stateKey(), m_acked, m_taken)) {
        m_saved = m_acked;
        m_savedTaken = m_taken;
    }
}

QString Status::failureText(bool brief) const
{
    const QString &b = broker;
    switch (failure) {
    case Failure::None:
        return QString();
    case Failure::Refused:
        return brief ? getmsg(QStringLiteral("Broker: refused the connection"), 28955)
                     : getmsg(QStringLiteral("Broker %1 refused the connection"), 27102).arg(b);
    case Failure::BadLogin:
        return brief ? getmsg(QStringLiteral("Broker: wrong user name or password"), 28956)
                     : getmsg(QStringLiteral("Broker %1: wrong user name or password"), 27103).arg(b);
    case Failure::NoPassword:
        return brief ? getmsg(QStringLiteral("Broker: no password was given"), 29910)
                     : getmsg(QStringLiteral("Broker %1 refused the login: no password was given"), 29911).arg(b);
    case Failure::Untrusted:
        return brief ? getmsg(QStringLiteral("Broker: the certificate is not trusted"), 28957)
                     : getmsg(QStringLiteral("Broker %1: the certificate is not trusted"), 27104).arg(b);
    case Failure::NoClientCertificate:
        return brief ? getmsg(QStringLiteral("Broker: asks for a client certificate"), 28958)
                     : getmsg(QStringLiteral("Broker %1 asks for a client certificate"), 27200).arg(b);
    case Failure::ClientUntrusted:
        return brief ? getmsg(QStringLiteral("Broker: the client certificate is not trusted"), 28959)
                     : getmsg(QStringLiteral("Broker %1: the client certificate is not trusted"), 27201).arg(b);
    case Failure::HostNotFound:
        return brief ? getmsg(QStringLiteral("Broker: host not found"), 28960) : getmsg(QStringLiteral("Broker %1: host not found"), 27105).arg(b);
    case Failure::Lost:
        return brief ? getmsg(QStringLiteral("Broker: the connection was lost"), 28961)
                     : getmsg(QStringLiteral("Broker %1: the connection was lost"), 27106).arg(b);
    case Failure::NoAnswer:
        return brief ? getmsg(QStringLiteral("Broker: no answer"), 28962) : getmsg(QStringLiteral("Broker %1 does not answer"), 27107).arg(b);
    case Failure::Other:
        return brief ? getmsg(QStringLiteral("Broker: %1"), 28963).arg(detail) : getmsg(QStringLiteral("Broker %1: %2"), 27108).arg(b, detail);
    case Failure::BadTopic:
        return TopicPrefixProblem(detail);
    case Failure::NotTls:
        return brief ? getmsg(QStringLiteral("Broker: no TLS on this port"), 28964)
                     : getmsg(QStringLiteral("Broker %1 does not speak TLS on this port"), 28401).arg(b);
    case Failure::RowRefused:
        return brief ? getmsg(QStringLiteral("Broker: refused row %1: %2"), 32501).arg(QString::number(row), detail)
                     : getmsg(QStringLiteral("Broker %1 refused row %2 of the data file: %3"), 32500).arg(b, QString::number(row), detail);
    case Failure::Ended:
        return brief ? getmsg(QStringLiteral("Broker: ended the connection: %1"), 32505).arg(detail)
                     : getmsg(QStringLiteral("Broker %1 ended the connection: %2"), 32504).arg(b, detail);
    case Failure::DataFile:
        return brief ? getmsg(QStringLiteral("Broker: the rows stop at row %1"), 33724).arg(QString::number(row)) : detail;
    case Failure::NoDescriptors:
        return brief ? getmsg(QStringLiteral("Broker: no connection can be made: %1"), 33721).arg(detail)
                     : getmsg(QStringLiteral("Broker %1: no connection can be made: %2"), 33720).arg(b, detail);
    }
    return QString();
}

Status Publisher::status() const
{
    Status s;
    s.publishing = true;
    s.broker = m_settings.broker();
    s.connected = m_connected;
    s.failure = m_failure;
    s.detail = m_failure == Failure::BadTopic ? m_settings.prefix() : m_failureDetail;
    if (m_failure == Failure::RowRefused && m_refusal)
        s.row = m_refusal->row;
    // Connected, and a row refused: the rows wait for it.
    if (m_connected && m_refusal) {
        s.failure = Failure::RowRefused;
        s.row = m_refusal->row;
        s.detail = m_refusal->why;
    }
    // Rows that stop at one that cannot be sent wait for it, connected or not.
    if (!m_fileProblem.isEmpty() && (s.failure == Failure::None || m_connected)) {
        s.failure = Failure::DataFile;
        s.row = m_sent + 1;
        s.detail = m_fileProblem + QLatin1Char(' ') + getmsg(QStringLiteral("The rows from %1 on wait."), 33727).arg(QString::number(s.row));
    }
    if (m_failure == Failure::DataFile)
        s.row = m_acked + 1;
    s.waiting = waiting();
    s.lost = m_lost;
    if (!m_refusedTopics.empty())
        s.refusal = refusalNote();
    s.protocolNote = m_protocolNote;
    return s;
}

namespace {

// What waits and what was lost after the state, then the note; `brief`: what waits in fewer words,
// and only when anything does.
QString withCounts(QString text, const Status &s, bool brief)
{
    if (!brief)
        text += getmsg(QStringLiteral(", %1 waiting"), 27109).arg(s.waiting);
    else if (s.waiting > 0)
        text += getmsg(QStringLiteral(", %1 waiting"), 28965).arg(s.waiting);
    if (s.lost > 0)
        text += getmsg(QStringLiteral(", %1 lost"), 27112).arg(s.lost);
    for (const QString &said : {s.refusal, s.note, brief ? QString() : s.protocolNote})
        if (!said.isEmpty())
            text += QStringLiteral("; ") + said;
    return text;
}

} // namespace

QString Status::whole() const
{
    if (!publishing)
        return note;
    const QString state = failure == Failure::RowRefused || failure == Failure::DataFile ? failureText(false)
                          : connected                  ? getmsg(QStringLiteral("Broker %1: connected"), 27100).arg(broker)
                          : failure != Failure::None ? failureText(false)
                                                     : getmsg(QStringLiteral("Broker %1: connecting"), 27101).arg(broker);
    return withCounts(state, *this, false);
}

QString Status::shown() const
{
    if (!publishing)
        return note;
    const QString state = failure == Failure::RowRefused || failure == Failure::DataFile ? failureText(true)
                          : connected                  ? getmsg(QStringLiteral("Broker: connected"), 28953)
                          : failure != Failure::None ? failureText(true)
                                                     : getmsg(QStringLiteral("Broker: connecting"), 28954);
    return withCounts(state, *this, true);
}

} // namespace Mqtt
