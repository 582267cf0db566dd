/*
 * Runs a simulator script as a child process that is driven by lines on its standard input and
 * read back from its standard output. Output goes into two buffers: waits consume m_out, while
 * m_all keeps everything for counting. A process may be frozen and woken by signals, so stop wakes
 * it before it asks it to end.
 */
#include "simprocess.h"

#include "platform/wait.h"
#include "ptypair.h"

#include <csignal>

namespace testing_kora {

std::optional<int> SimProcess::start(const QString &script, const QStringList &args)
{
    m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_p.start(PtyPair::pythonProgram(), QStringList{PtyPair::simDir() + u'/' + script} + args);
    const std::optional<QString> port = waitLine("READY");
    // No READY line in time gives nothing. "READY 40123" leaves "40123" after trimming, hence
    // 40123.
    if (!port)
        return std::nullopt;
    return port->toInt();
}

void SimProcess::command(const QString &line) { m_p.write((line + u'\n').toLatin1()); }

void SimProcess::readOutput()
{
    const QByteArray more = m_p.readAllStandardOutput();
    m_out += more;
    m_all += more;
}

std::optional<QString> SimProcess::waitLine(const char *text, int ms)
{
    const QByteArray want(text);
    qsizetype at = -1;
    const bool seen = Wait::Until(
        [&] {
            readOutput();
            at = m_out.indexOf(want);
            return at >= 0 && m_out.indexOf('\n', at) >= 0;
        },
        ms);
    if (!seen)
        return std::nullopt;
    const qsizetype end = m_out.indexOf('\n', at);
    const QString rest = QString::fromLatin1(m_out.mid(at + want.size(), end - at - want.size())).trimmed();
    m_out.remove(0, end + 1);
    return rest;
}

// Takes in pending output first. It counts occurrences in m_all, so lines already removed by
// waitLine still count.
int SimProcess::printed(const char *text)
{
    readOutput();
    return int(m_all.count(QByteArray(text)));
}

void SimProcess::hang() { ::kill(pid_t(m_p.processId()), SIGSTOP); }

void SimProcess::wake() { ::kill(pid_t(m_p.processId()), SIGCONT); }

void SimProcess::kill()
{
    m_p.kill();
    m_p.waitForFinished(5000);
}

void SimProcess::stop()
{
    if (m_p.state() == QProcess::NotRunning)
        return;
    // A stopped process could not notice the end of its input. The check above comes first because
    // the signal needs the id of a live process.
    wake();
    m_p.closeWriteChannel();
    if (!m_p.waitForFinished(3000)) {
        m_p.kill();
        m_p.waitForFinished(3000);
    }
}

} // namespace testing_kora
