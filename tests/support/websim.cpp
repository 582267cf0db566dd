/*
 * Runs the test web server as a child process and talks to it through its standard streams. A
 * start reads the port from the first line printed, and what follows stays in one shared buffer.
 * Later calls search that buffer for the line they need.
 */
#include "websim.h"

#include "platform/wait.h"
#include "ptypair.h"

namespace testing_kora {

bool WebServer::start(const QString &folder)
{
    m_proc.setProgram(PtyPair::pythonProgram());
    m_proc.setArguments({PtyPair::simDir() + QStringLiteral("/web_sim.py"), QStringLiteral("--dir"), folder,
                         QStringLiteral("--slow-ms"), QStringLiteral("8000")});
    m_proc.start();
    if (!m_proc.waitForStarted(10000))
        return false;
    const bool ready = Wait::Until([&] {
        m_output += m_proc.readAllStandardOutput();
        return m_output.contains('\n');
    }, 15000);
    if (!ready || !m_output.startsWith("READY "))
        return false;
    const qsizetype nl = m_output.indexOf('\n');
    // With "READY 40123" the newline is at 11, so mid(6, 5) gives "40123".
    m_address = QStringLiteral("127.0.0.1:") + QString::fromLatin1(m_output.mid(6, nl - 6).trimmed());
    m_output.remove(0, nl + 1);
    return true;
}

qint64 WebServer::endlessPageSent(int timeoutMs)
{
    static const QByteArray kSent = "SENT /endless.htm ";
    qint64 sent = -1;
    Wait::Until([&] {
        // The line found is cut from the buffer, so a repeated check must answer from sent.
        if (sent >= 0)
            return true;
        m_output += m_proc.readAllStandardOutput();
        const qsizetype at = m_output.indexOf(kSent);
        const qsizetype nl = at < 0 ? -1 : m_output.indexOf('\n', at);
        if (nl < 0)
            return false;
        sent = m_output.mid(at + kSent.size(), nl - at - kSent.size()).toLongLong();
        m_output.remove(0, nl + 1);
        return true;
    }, timeoutMs);
    return sent;
}

// The server ends when its standard input closes.
WebServer::~WebServer()
{
    m_proc.closeWriteChannel();
    // Killed only after three seconds; the second wait lets the process end before QProcess is
    // destroyed.
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
}

} // namespace testing_kora
