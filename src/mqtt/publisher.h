#pragma once
// The link to a message broker, through libmosquitto. It runs on the window thread: the client's
// socket is watched by socket notifiers and a short timer drives the client's housekeeping, and the
// connection is made without waiting (connect_async; a host name is looked up on a short-lived
// thread), so a broker or name server that is down, slow or refusing never holds up a reading.
//
// Recorded readings go out from the data file (the outbox), in ID order, at most kWindow unacknowledged
// at a time, from the last row the broker acknowledged; readings that were not recorded wait in a
// bounded queue whose overflow is counted. Each connection attempt uses a fresh client, so nothing
// is queued where it cannot be counted; after a drop, the rows not acknowledged are sent again
// (a subscriber drops repeats by their row number).

#include "mqttsettings.h"
#include "outbox.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <optional>
#include <set>

struct mosquitto;
struct mqtt5__property;
class QSocketNotifier;

namespace Mqtt {

// Untrusted: the broker's certificate; NoClientCertificate, ClientUntrusted: the broker's verdict on ours.
// NoPassword: the broker refused the login, and no password was given at all.
// RowRefused: the broker refused a row of the data file (MQTT 5: its acknowledgement gave a reason
// of failure, or the message is larger than it takes); Ended: it ended the connection and said why.
// DataFile: the rows stop at one that cannot be sent (its time cannot be read, the file was cut
// short or cannot be read). NoDescriptors: no connection can be made, the program being at its
// limit of open files.
enum class Failure { None, Refused, BadLogin, Untrusted, NoClientCertificate, ClientUntrusted, HostNotFound, Lost, NoAnswer, Other,
                     BadTopic, NotTls, NoPassword, RowRefused, Ended, DataFile, NoDescriptors };

// The words for an MQTT 5 reason code of failure (0x80 and above), in the user's language, with the
// broker's own reason text after it when it gave one.
QString ReasonText(int code, const QString &brokerText = QString());

// Live: the window's link, which owns the retained status (and the will). File: `kora --publish`,
// beside it, with a client id of its own and no word on the status.
enum class Role { Live, File };

// What the status bar says of the link.
struct Status {
    bool publishing = false; // a publisher runs
    QString broker; // HOST:PORT
    bool connected = false;
    Failure failure = Failure::None;
    QString detail; // the library's word on an Other failure; the topic prefix of a BadTopic one;
                    // the reason of a RowRefused or Ended one
    qint64 row = 0; // the row a RowRefused failure names; the row a DataFile one stops at
    qint64 waiting = 0, lost = 0;
    QString refusal; // the broker's last refusal of a message that is not a row, said after the state
    QString note; // said after the state (the password store's word), when any
    QString protocolNote; // in the whole text only: the broker speaks MQTT 3.1.1 only
    // The whole text: the broker, its state, what waits and what was lost.
    QString whole() const;
    // The panel's short one: the state, and what waits or was lost when anything does; the broker
    // is left to the whole text.
    QString shown() const;
    // The broker and the reason, in the user's language (brief: the reason alone); empty when
    // there is no failure.
    QString failureText(bool brief = false) const;
};

class Publisher : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindow = 100;
    static constexpr std::size_t kQueueLimit = 10000;
    // After the broker refused a row, or ended the connection saying why, the row goes again this
    // much later, not at once.
    static constexpr int kRefusedRetryMs = 5000;

    Publisher(Settings settings, QString password, Role role = Role::Live, QObject *parent = nullptr);
    ~Publisher() override;

    // Connects (and reconnects after a drop when `retry`); returns at once.
    void start(bool retry = true);
    // Says "offline", disconnects and keeps the acknowledged row.
    void stop();

    // Sends the data file's rows after the last acknowledged one; empty for none.
    void follow(const QString &dataFile);
    QString followed() const { return m_outbox.path(); }
    // The identity of the file followed, as its messages name it.
    QString fileIdentity() const { return m_outbox.identity(); }
    // A message that is not in the data file (an unrecorded reading, an alarm): queued, the oldest
    // dropped and counted when the queue is full.
    void enqueue(const QString &subtopic, const QByteArray &payload);
    // The retained parameter description, sent again whenever it changes.
    void setDescription(const QByteArray &json);
    // The time of the last reading taken (UTC, ISO 8601), which the retained status carries so a
    // consumer can tell a status left behind by a crash; sent again when it has moved on
    // kStatusStepMs of reading time.
    void setLastReading(const QString &utc, qint64 utcMs);
    static constexpr qint64 kStatusStepMs = 10000;
    // The status message: {"status": "online"|"offline", "lastReading": UTC or null}.
    static QByteArray StatusMessage(bool online, const QString &lastReading);
    // The client id the broker sees.
    QByteArray clientId() const;

    bool connected() const { return m_connected; }
    qint64 acknowledged() const { return m_acked; }
    qint64 lastRow() const { return m_lastRow; }
    // Readings waiting: rows not yet acknowledged and the queue.
    qint64 waiting() const;
    qint64 lost() const { return m_lost; }
    Failure failure() const { return m_failure; }
    // The broker and the reason, in the user's language; empty when there is no failure.
    QString failureText() const { return status().failureText(); }
    Status status() const;
    // The status bar's whole text (Status::whole).
    QString statusText() const { return status().whole(); }
    const Settings &settings() const { return m_settings; }
    // The key of the acknowledged row in the data file: broker and topic prefix.
    QString stateKey() const;
    // Why the acknowledged row could not be kept at the last try; empty when it was.
    QString stateProblem() const { return m_acked == m_saved ? QString() : m_outbox.keptProblem(); }
    // Said once when the broker refused MQTT 5 and the link speaks 3.1.1 with it; empty otherwise.
    QString protocolNote() const { return m_protocolNote; }
    // The broker's last refusal of a message that is not a row; empty when none.
    QString refusalNote() const;
    // The rows the broker took after the acknowledged one, out of their order (behind a row it
    // refused): never sent again.
    const std::set<qint64> &taken() const { return m_taken; }

signals:
    void changed();

private:
    struct InFlight {
        qint64 row = 0; // 0: a queued message
        QString subtopic;
        QByteArray payload;
    };
    void connectNow();
    // The end of connect_async: the socket watched, or the failure.
    void connectDone(int rc, int err);
    void teardown();
    void afterLoop(int rc, int err);
    // The socket's own error while connecting (a refused or unreachable port), which the TLS
    // layer of the library takes for a handshake still to come; true when it failed on that.
    bool failedOnSocketError();
    void noteHandshakeSoFar();
    void fail(Failure f, const QString &detail = QString());
    Failure certificateVerdict(Failure f) const;
    void tick();
    void pump();
    void saveState();
    void publishRetained(const QString &subtopic, const QByteArray &payload);
    bool publish(const InFlight &m);
    // The broker refused `m` (or would: it is larger than it takes): a row is not counted as sent
    // and the rows wait; anything else is let go of, counted when it was a reading or an alarm.
    void refuse(const InFlight &m, const QString &why);
    // Whether rows wait after a refusal: until its retry time, and until no row is in flight.
    bool rowsHeld();
    // The rows stop at one that cannot be sent: the window's link tries again a while later, a
    // file's run ends once the messages on their way are answered.
    void stopRows(const QString &why);
    // The acknowledged row moved on over the rows taken behind it.
    void takeAcknowledgedOn();
    void updateWriteWatch();

    using Properties = ::mqtt5__property;
    static void onConnect(mosquitto *, void *self, int rc, int flags, const Properties *props);
    static void onDisconnect(mosquitto *, void *self, int rc, const Properties *props);
    static void onPublish(mosquitto *, void *self, int mid, int rc, const Properties *props);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    void publishStatus();

    Settings m_settings;
    QString m_password;
    Role m_role;
    QString m_lastReading;
    qint64 m_lastReadingMs = 0, m_statusReadingMs = 0;
    bool m_statusSent = false;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readWatch = nullptr, *m_writeWatch = nullptr;
    QTimer m_tick, m_retryTimer, m_saveTimer;
    bool m_retry = true, m_running = false, m_connected = false, m_dropped = false;
    Failure m_failure = Failure::None, m_connack = Failure::None;
    QString m_failureDetail;
    bool m_clientRejected = false;   // the broker sent a TLS alert about our certificate
    bool m_serverUntrusted = false;  // we did not trust the broker's certificate
    // What the broker said in the TLS handshake: anything at all, and whether it asked for our certificate.
    struct Handshake {
        bool spoke = false;
        bool certificateAsked = false;
    } m_handshake;
    bool m_tlsAborted = false;       // the TLS session ended with a protocol error
    // MQTT 5 unless the broker refused it once: then 3.1.1, said in m_protocolNote.
    bool m_v311 = false, m_v5 = false, m_refusesV5 = false;
    QString m_protocolNote;
    std::optional<quint32> m_maxPacket; // the broker's largest packet, when it said
    QString m_ended;                    // the reason the broker gave for ending the connection
    struct Refusal {
        qint64 row = 0;
        QString why;
        QDeadlineTimer retryAt;
        bool retrying = false; // the row went again after the refusal
    };
    std::optional<Refusal> m_refusal;
    std::map<QString, QString> m_refusedTopics; // a refused message that is not a row, by subtopic
    std::optional<QDeadlineTimer> m_retainedAgain; // when a refused status or description goes again
    bool m_resolving = false;      // connect_async runs on a thread with m_mosq
    quint64 m_attempt = 0;

    Outbox m_outbox;
    qint64 m_sent = 0, m_acked = 0, m_saved = 0, m_lastRow = 0;
    std::set<qint64> m_taken, m_savedTaken; // rows after m_acked the broker took
    QString m_fileProblem;                   // why the rows stop, while they do
    QDeadlineTimer m_fileRetryAt;
    int m_errno = 0;                         // what the last failure left in errno
    std::map<int, InFlight> m_inflight; // by message id
    std::set<qint64> m_inflightRows;
    std::deque<InFlight> m_queue;
    qint64 m_lost = 0;
    QByteArray m_description;
};

} // namespace Mqtt
