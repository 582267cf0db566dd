/*
 * Links a program under test to a simulator script through two pseudo terminals joined by socat,
 * with both child processes owned here. Commands go to the simulator's standard input, and its
 * printed answers pile up in m_simOut until a wait takes them out. start comes first, since it
 * makes the links that the simulator, the program and the queue counts open. A test can also write
 * to the device end itself with deliverToProgram, which holds the reader thread so that the bytes
 * arrive as one block. stop takes things down in the reverse order and may be called again.
 */
#include "ptypair.h"

#include "platform/arrivals.h"
#include "platform/readerthread.h"

#include "platform/serialpaths.h"
#include "platform/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing_kora {

PtyPair::PtyPair() = default;

PtyPair::~PtyPair() { stop(); }

// The last part of the temporary folder's path, which QTemporaryDir makes unique.
QString PtyPair::uniqueTag() const { return QFileInfo(m_dir.path()).fileName(); }

QString PtyPair::simDir() { return QStringLiteral(KORA_SIM_DIR); }
QString PtyPair::socatProgram() { return QStringLiteral(KORA_SOCAT); }
QString PtyPair::pythonProgram() { return QStringLiteral(KORA_PYTHON); }

bool PtyPair::start(int timeoutMs)
{
    m_socat = std::make_unique<QProcess>();
    m_socat->setStandardErrorFile(QProcess::nullDevice());
    m_socat->start(socatProgram(),
                   {QStringLiteral("pty,raw,echo=0,link=") + programEnd(), QStringLiteral("pty,raw,echo=0,link=") + deviceEnd()});
    // exists follows a link to its target, so this asks for the two terminals behind the links and
    // not just for the links.
    return Wait::Until([this] { return QFileInfo::exists(programEnd()) && QFileInfo::exists(deviceEnd()); }, timeoutMs);
}

void PtyPair::mapPort(int n) const { SerialPaths::SetDevicePath(n, programEnd()); }

// Replaces a simulator that still runs. Its output is dropped before the new one starts, or an old
// READY left there would end the wait below at once.
bool PtyPair::startSimulator(const QString &script, const QStringList &args, int timeoutMs)
{
    stopSimulator();
    m_simOut.clear();
    m_sim = std::make_unique<QProcess>();
    m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList all{simDir() + u'/' + script, QStringLiteral("--link"), deviceEnd()};
    all += args;
    m_sim->start(pythonProgram(), all);
    return waitSimOutput(QStringLiteral("READY"), timeoutMs);
}

bool PtyPair::resetSimulator(const QStringList &args, int timeoutMs)
{
    if (!simRunning())
        return false;
    // A compact JSON array keeps the arguments on one control line and apart from each other, even
    // with spaces in them: "--name" and "a b" go as reset ["--name","a b"].
    simCommand(QStringLiteral("reset ") + QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact)));
    return waitSimOutput(QStringLiteral("RESET DONE"), timeoutMs);
}

void PtyPair::simCommand(const QString &line)
{
    if (m_sim)
        m_sim->write((line + u'\n').toLatin1());
}

// A match takes out the text and all that was printed before it, so a wait for an earlier line has
// to come before the wait for a later one. On a timeout the output is kept whole.
bool PtyPair::waitSimOutput(const QString &text, int timeoutMs)
{
    if (!m_sim)
        return false;
    const QByteArray want = text.toLatin1();
    const qsizetype at = awaitSimText(want, timeoutMs);
    if (at >= 0)
        m_simOut.remove(0, at + want.size()); // each line answers one wait
    return at >= 0;
}

QString PtyPair::simAnswer(const QString &command, const QString &prefix, int timeoutMs)
{
    if (!m_sim)
        return {};
    simCommand(command);
    const QByteArray want = prefix.toLatin1();
    const bool seen = Wait::Until(
        [&] {
            m_simOut += m_sim->readAllStandardOutput();
            const qsizetype at = m_simOut.indexOf(want);
            return at >= 0 && m_simOut.indexOf('\n', at) >= 0;
        },
        timeoutMs);
    if (!seen)
        return {};
    // With the prefix "COUNT " and the line "COUNT 7\n" at 0, the line end is at 7, so 7 - 0 - 6 =
    // 1 character is given: "7". The line and what stood before it are then removed.
    const qsizetype at = m_simOut.indexOf(want);
    const qsizetype end = m_simOut.indexOf('\n', at);
    const QString line = QString::fromLatin1(m_simOut.mid(at + want.size(), end - at - want.size()));
    m_simOut.remove(0, end + 1);
    return line;
}

// Leaves m_simOut as it is, so that the caller decides how much to take out. It reads from m_sim
// without a check; callers make sure there is one.
qsizetype PtyPair::awaitSimText(const QByteArray &want, int timeoutMs)
{
    const bool seen = Wait::Until(
        [&] {
            m_simOut += m_sim->readAllStandardOutput();
            return m_simOut.contains(want);
        },
        timeoutMs);
    return seen ? m_simOut.indexOf(want) : -1;
}

bool PtyPair::syncSimulator(int timeoutMs)
{
    if (!simRunning())
        return true;
    simCommand(QStringLiteral("sync"));
    // Only the answer itself is taken out: lines printed before it are left for other waits.
    const QByteArray want("SYNCED\n");
    const qsizetype at = awaitSimText(want, timeoutMs);
    if (at >= 0)
        m_simOut.remove(at, want.size());
    return at >= 0;
}

bool PtyPair::setSimKnob(const QString &name, const QString &value)
{
    simCommand(QStringLiteral("knob ") + name + u' ' + value);
    return waitSimOutput(QStringLiteral("KNOB SET"), 3000);
}

bool PtyPair::simRunning() const { return m_sim && m_sim->state() != QProcess::NotRunning; }

// Asks with SIGTERM first and uses SIGKILL after two seconds without an end.
void PtyPair::stopProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!Wait::Until([&] { return p.state() == QProcess::NotRunning; }, 2000)) {
        p.kill();
        Wait::Until([&] { return p.state() == QProcess::NotRunning; }, 2000);
    }
}

void PtyPair::stopSimulator()
{
    if (!m_sim)
        return;
    // The simulator gets a second to end by itself on "quit" or the end of its input, before
    // stopProcess signals it.
    if (m_sim->state() != QProcess::NotRunning) {
        m_sim->write("quit\n");
        m_sim->closeWriteChannel();
        Wait::Until([this] { return m_sim->state() == QProcess::NotRunning; }, 1000);
    }
    stopProcess(*m_sim);
    m_sim.reset();
}

// Finds the descriptor by comparing where the links in /proc/self/fd lead with where the program
// end's link leads. The filter needs QDir::System because terminals are device files, which
// QDir::Files alone leaves out.
int PtyPair::heldProgramFd() const
{
    const QString tty = QFileInfo(programEnd()).symLinkTarget();
    if (tty.isEmpty())
        return -1;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == tty)
            return name.toInt();
    }
    return -1;
}

int PtyPair::programQueued() const
{
    // A descriptor the program holds is only borrowed and must stay open; one opened here is
    // closed again. O_NOCTTY keeps the terminal from becoming the controlling one of the test
    // process.
    int fd = heldProgramFd();
    const bool own = fd < 0;
    if (own)
        fd = ::open(QFile::encodeName(programEnd()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int n = 0;
    const int rc = ::ioctl(fd, FIONREAD, &n);
    if (own)
        ::close(fd);
    return rc == 0 ? n : -1;
}

bool PtyPair::waitProgramQueued(int n, int timeoutMs)
{
    return Wait::Until([&] { return programQueued() >= n; }, timeoutMs);
}

// All the bytes have to fit into the terminals' queues at once, as nothing reads them while the
// reader is held; otherwise this ends in false at the timeout. Writing and crossing share one
// timeout, and the wait for the program to take them has a full one of its own.
bool PtyPair::deliverToProgram(const QByteArray &bytes, int timeoutMs)
{
    const int before = programQueued();
    if (before < 0)
        return false;
    if (m_deviceFd < 0)
        m_deviceFd = ::open(QFile::encodeName(deviceEnd()).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (m_deviceFd < 0)
        return false;
    // The reader thread is held while the bytes cross, so they are all there for its next read.
    QSemaphore held, release;
    ReaderThread::Post([&] {
        held.release();
        release.acquire();
    });
    // Bytes are written only after the reader thread has reached the posted function, so it can't
    // read the first of them early.
    held.acquire();
    // Lets the reader go on when a return below leaves early. After the release further down it
    // adds one more permit that nobody takes.
    const auto go = qScopeGuard([&] { release.release(); });
    QElapsedTimer t;
    t.start();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t k = ::write(m_deviceFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (k > 0)
            done += k;
        else if (t.elapsed() > timeoutMs)
            return false;
        else {
            // The device end's queue is full: wait until it takes more.
            pollfd room{m_deviceFd, POLLOUT, 0};
            ::poll(&room, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed())));
        }
    }
    // With the reader held the queue only grows: 3 bytes waiting before and 10 written means
    // waiting for 13.
    while (programQueued() < before + bytes.size()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // The kernel moves the bytes across in its own time; give it the processor.
        QThread::yieldCurrentThread();
    }
    release.release();
    // The reader reads them; what it framed of them is on its way to the window, which takes it
    // while events run.
    return Wait::Until(
        [this] {
            // The order matters: an empty queue says the last bytes were taken, the run on the
            // reader thread says that read is over, and only then does a count of 0 in flight mean
            // that nothing more will come of them.
            if (programQueued() != 0)
                return false;
            ReaderThread::Run([] {}); // the read that took the last bytes has ended
            return Arrivals::InFlight() == 0;
        },
        timeoutMs);
}

void PtyPair::stop()
{
    if (m_deviceFd >= 0) {
        ::close(m_deviceFd);
        // Marks the end as closed, so that it is not closed twice and a later delivery opens it
        // anew.
        m_deviceFd = -1;
    }
    stopSimulator();
    if (m_socat) {
        stopProcess(*m_socat);
        m_socat.reset();
    }
}

QStringList ReadCommandLog(const QString &path)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        if (raw.isEmpty())
            continue;
        QString s;
        const QString l = QString::fromLatin1(raw);
        for (int i = 0; i < l.size(); ++i) {
            if (l[i] == u'\\' && i + 1 < l.size()) {
                const QChar c = l[++i];
                s += c == u't' ? QChar(u'\t') : c == u'0' ? QChar(u'\0') : c;
            } else {
                s += l[i];
            }
        }
        out << s;
    }
    return out;
}

} // namespace testing_kora
