/*
 * Turns each reading into a record and sends it over TCP, a serial port or both, and words the
 * link's state for the status bar. apply() closes what was open, keeps a snapshot of the settings
 * and opens the ways that are on; from then on publish() builds records and sendRecord() hands
 * them to whatever is open. The snapshot decides whether apply() is called for again:
 * settingsChanged() compares it with the present settings, running() with what is really open. The
 * status texts are made from a Status filled at one moment and take no part in sending.
 */
#include "witsoutlink.h"

#include "tcpfanout.h"
#include "witsoutrecord.h"

#include "platform/errortrap.h"
#include "platform/messages.h"
#include "platform/mscomm.h"
#include "settings/translation.h"

#include <QHostAddress>

#include <algorithm>

#include <dirent.h>
#include <sys/resource.h>

namespace WitsOut {

namespace {

// The descriptors this process holds (the one that lists them left out).
int openFileCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    // With 0 here CapsWithinLimit() sets aside only the reserved files.
    if (!dir)
        return 0;
    int n = 0;
    while (const dirent *d = ::readdir(dir))
        n += d->d_name[0] != '.';
    ::closedir(dir);
    // With descriptors 0, 1 and 2 open, the listing also shows the one opendir() took: 4 entries,
    // less 1, gives 3.
    return std::max(0, n - 1);
}

// The soft limit, or -1 when it is unlimited or cannot be read; CapsWithinLimit() lowers nothing
// for a negative limit.
long long openFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return (long long)(limit.rlim_cur);
}

} // namespace

Caps CapsWithinLimit(int clients, int perAddress, long long limit, int open)
{
    Caps c;
    c.askedClients = c.clients = std::max(1, clients);
    c.askedPerAddress = c.perAddress = std::max(1, perAddress);
    c.limit = limit;
    if (limit >= 0) {
        // At least 1 even when the files already open use up the limit, so one client can still be
        // let in. With room for 20, caps of 32 and 16 become 20 and 16; with room for 10, both
        // become 10.
        const long long room = std::max(1LL, limit - open - Caps::kReservedFiles);
        c.clients = int(std::min<long long>(c.clients, room));
        c.perAddress = int(std::min<long long>(c.perAddress, room));
    }
    return c;
}

QString Caps::note() const
{
    if (!lowered())
        return {};
    // Each arg() fills the lowest placeholder left, so the calls must keep the order of the
    // numbers in the text.
    return getmsg(QStringLiteral("The open-files limit of %1 leaves room for at most %2 clients (%3 from one address) beside the "
                                 "files the program needs; the settings ask for %4 (%5 from one address)."),
                  26134)
        .arg(limit)
        .arg(clients)
        .arg(perAddress)
        .arg(askedClients)
        .arg(askedPerAddress);
}

Link::Link(QObject *parent) : QObject(parent) {}

Link::~Link() { stop(); }

void Link::stop()
{
    m_on = false;
    m_caps = Caps();
    if (m_tcp) {
        // The fan-out's count goes with it, so it is added first; recordsDropped() then does not
        // fall back when the link starts again.
        m_dropped += m_tcp->dropped();
        m_tcp.reset();
    }
    if (m_serial) {
        if (m_serial->PortOpen())
            m_serial->setPortOpen(false);
        delete m_serial;
        m_serial = nullptr;
    }
}

Link::Settings Link::settingsNow()
{
    // The values are matched by position, so their order must stay that of the members of
    // Settings.
    return {gWitsOutOn,         gWitsOutSerialOn, gWitsOutTcpOn,      gWitsOutPortNumber, gWitsOutSerialSettings, gWitsOutListenHost,
            gWitsOutItems,      gWitsOutListenPort, gWitsOutMaxClients, gWitsOutMaxClientsPerAddress};
}

// The comparison is with the settings of the last apply(), whether or not everything opened; a
// failed opening shows in running() instead.
bool Link::settingsChanged() const { return !(settingsNow() == m_applied); }

// A way that cannot be opened does not keep the other from opening. Returns one line per failure,
// empty when there was none or the link is off.
QString Link::apply()
{
    stop();
    m_portTaken = 0;
    m_listenHost.clear();
    m_listenFailure.clear();
    m_applied = settingsNow();
    // A list that cannot be parsed counts as empty and adds nothing to the returned problems.
    m_items = ParseItems(gWitsOutItems).value_or(std::vector<Mapping>{});
    if (!gWitsOutOn)
        return {};
    m_on = true;
    QStringList problems;
    if (gWitsOutTcpOn) {
        // A cap of 0 or less means the default. The open files are counted after stop(), so the
        // former link's clients do not reduce the room.
        m_caps = CapsWithinLimit(gWitsOutMaxClients > 0 ? gWitsOutMaxClients : kDefaultMaxClients,
                                 gWitsOutMaxClientsPerAddress > 0 ? gWitsOutMaxClientsPerAddress : kDefaultMaxClientsPerAddress,
                                 openFileLimit(), openFileCount());
        m_tcp = std::make_unique<TcpFanOut>(kMaxQueuedRecords, kSocketBytes, m_caps.clients, m_caps.perAddress);
        const QString host = gWitsOutListenHost.isEmpty() ? kDefaultListenHost : gWitsOutListenHost;
        bool taken = false;
        QString why = m_tcp->listen(QHostAddress(host), quint16(gWitsOutListenPort), &taken);
        if (!why.isEmpty()) {
            // Another copy of the program, or any other, sends from that port already.
            if (taken) {
                why = getmsg(QStringLiteral("the port is taken by another program"), 29013);
                m_portTaken = quint16(gWitsOutListenPort);
            }
            m_listenHost = host;
            m_listenFailure = getmsg(QStringLiteral("Cannot listen on %1:%2: %3"), 26100).arg(host).arg(gWitsOutListenPort).arg(why);
            problems << m_listenFailure;
            // The reason stays in m_listenFailure for status(), as the fan-out is not kept.
            m_tcp.reset();
        }
    }
    if (gWitsOutSerialOn) {
        m_serial = new MSComm(this);
        // Opening reports failure by an exception; caught here, it becomes a line of the result
        // and leaves the TCP side working.
        try {
            m_serial->setCommPort(gWitsOutPortNumber);
            m_serial->setSettings(gWitsOutSerialSettings.isEmpty() ? kDefaultSerialSettings : gWitsOutSerialSettings);
            m_serial->setPortOpen(true);
        } catch (...) {
            problems << getmsg(QStringLiteral("Cannot open serial port %1: %2"), 26101).arg(gWitsOutPortNumber).arg(ErrorTrap::Describe(std::current_exception()));
            delete m_serial;
            m_serial = nullptr;
        }
    }
    return problems.join(QLatin1Char('\n'));
}

// True when all that was asked for is open, and also when the link is off, as there is nothing to
// try again. TCP listening with a serial port that failed gives false.
bool Link::running() const
{
    if (!m_applied.on)
        return true;
    return (!m_applied.tcpOn || listening()) && (!m_applied.serialOn || serialOpen());
}

bool Link::listening() const { return m_tcp && m_tcp->listening(); }

quint16 Link::listenPort() const { return listening() ? m_tcp->port() : 0; }

QString Link::listenAddress() const
{
    if (!listening())
        return {};
    return m_tcp->address().toString() + QLatin1Char(':') + QString::number(m_tcp->port());
}

bool Link::serialOpen() const { return m_serial && m_serial->PortOpen(); }

int Link::clientCount() const { return m_tcp ? m_tcp->clientCount() : 0; }

// m_dropped holds the serial drops and those of earlier fan-outs. TCP drops count per client: one
// record lost to two clients adds 2.
std::int64_t Link::recordsDropped() const { return m_dropped + (m_tcp ? m_tcp->dropped() : 0); }

std::int64_t Link::recordsWaiting() const { return m_tcp ? m_tcp->waiting() : 0; }

void Link::sendRecord(const QByteArray &record)
{
    // Counted once per record, however many clients or ways take it.
    ++m_sent;
    if (m_tcp)
        m_tcp->post(record);
    if (m_serial && m_serial->PortOpen()) {
        // A record that would take the waiting output past the bound is dropped whole, never cut.
        if (m_serial->OutBufferCount() + record.size() > kMaxSerialBytes)
            ++m_dropped;
        else
            m_serial->Output(QString::fromLatin1(record));
    }
}

void Link::publish(double readingTime)
{
    // With no receiver the record is not even built, and the sent count stands still.
    if (!m_on || (clientCount() == 0 && !serialOpen()))
        return;
    sendRecord(RecordOfReading(readingTime, m_items));
}

Status Link::status() const
{
    // An empty address, port 0 and an empty failure mean "none"; the texts below choose their
    // wording by them.
    return {m_on,
            listening() ? listenAddress() : QString(),
            serialOpen() ? int(gWitsOutPortNumber) : 0,
            clientCount(),
            m_sent,
            recordsDropped(),
            m_portTaken,
            m_listenHost,
            m_listenFailure};
}

namespace {

// "1 client", "2 clients", and in Russian each count in its own form.
QString clientsText(qint64 n)
{
    return Messages::counted(n, {QStringLiteral("%1 client"), 32610}, {QStringLiteral("%1 clients"), 32611},
                             {QStringLiteral("%1 clients"), 28950})
        .arg(n);
}

} // namespace

QString Status::whole() const
{
    if (!on)
        return {};
    QStringList where;
    if (!listening.isEmpty())
        where << getmsg(QStringLiteral("listening on %1"), 26102).arg(listening);
    else if (portTaken > 0)
        where << getmsg(QStringLiteral("port %1 on %2 is taken by another program"), 29011).arg(portTaken).arg(listenHost);
    else if (!listenFailure.isEmpty())
        where << listenFailure;
    if (serialPort > 0)
        where << getmsg(QStringLiteral("serial port %1"), 26103).arg(serialPort);
    if (where.isEmpty())
        where << getmsg(QStringLiteral("nowhere to send"), 26104);
    // The two texts go in by one call, which leaves %3 for the number.
    return getmsg(QStringLiteral("WITS out: %1; %2; %3 dropped"), 32612)
        .arg(where.join(QStringLiteral(", ")), clientsText(clients))
        .arg(dropped);
}

// Names one state only: while listening, the client count hides an open serial port, which whole()
// does list. Two clients and 3 drops give "WITS out: 2 clients, 3 dropped".
QString Status::shown() const
{
    if (!on)
        return {};
    // What cannot listen is said before a serial port that sends.
    const QString where = !listening.isEmpty()     ? clientsText(clients)
                          : portTaken > 0          ? getmsg(QStringLiteral("port %1 taken"), 29010).arg(portTaken)
                          : !listenFailure.isEmpty() ? getmsg(QStringLiteral("not listening"), 29012)
                          : serialPort > 0         ? getmsg(QStringLiteral("serial port %1"), 26103).arg(serialPort)
                                                   : getmsg(QStringLiteral("nowhere to send"), 26104);
    QString text = getmsg(QStringLiteral("WITS out: %1"), 28951).arg(where);
    if (dropped > 0)
        text += getmsg(QStringLiteral(", %1 dropped"), 28952).arg(dropped);
    return text;
}

QString Status::counts() const
{
    // Records and clients each need their own plural form, so this part is worded first and put
    // into the sentence as %2: "1 client connected; 5 records sent, 0 dropped."
    const QString records = Messages::counted(sent, {QStringLiteral("%1 record sent"), 32614}, {QStringLiteral("%1 records sent"), 32615},
                                              {QStringLiteral("%1 records sent"), 32616})
                                .arg(sent);
    return Messages::counted(clients, {QStringLiteral("%1 client connected; %2, %3 dropped."), 32617},
                             {QStringLiteral("%1 clients connected; %2, %3 dropped."), 32618},
                             {QStringLiteral("%1 clients connected; %2, %3 dropped."), 32619})
        .arg(clients)
        .arg(records)
        .arg(dropped);
}

} // namespace WitsOut
