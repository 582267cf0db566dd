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
    QByteArray out;
    const bool ready = Wait::Until([&] {
        out += m_proc.readAllStandardOutput();
        return out.contains('\n');
    }, 15000);
    if (!ready || !out.startsWith("READY "))
        return false;
    m_address = QStringLiteral("127.0.0.1:") + QString::fromLatin1(out.mid(6).trimmed());
    return true;
}

// The server ends when its standard input closes.
WebServer::~WebServer()
{
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
}

} // namespace testing_kora
