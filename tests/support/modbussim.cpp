/*
 * Runs two Modbus simulators as child processes and talks to them in lines of text: a command goes
 * to the child's standard input and its answer is awaited on standard output. Both classes gather
 * that output in m_out and keep in m_seen how far answers have been taken, so that an old answer
 * does not satisfy a new wait. A start that succeeds comes before port and the commands are of
 * use. Stopping closes the child's input first and kills it only when it does not end in time.
 */
#include "modbussim.h"

#include <QElapsedTimer>

#include "platform/wait.h"
#include "ptypair.h"

namespace testing_kora {

// Forgets what an earlier run printed, so that after a stop the old READY and PORT lines are not
// taken for those of the new process.
bool ModbusServer::start(const QStringList &sets, int port)
{
    m_out.clear();
    m_seen = 0;
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{PtyPair::simDir() + QStringLiteral("/modbus_server.py"), QStringLiteral("--tcp"), QStringLiteral("--port"),
                     QString::number(port)};
    for (const QString &s : sets)
        args << QStringLiteral("--set") << s;
    m_proc.start(PtyPair::pythonProgram(), args);
    if (!waitFor("READY", 20000))
        return false;
    // Sought from the start of the output, since waitFor has already moved m_seen past the READY
    // line. With "PORT 5020\n" at 0 the line end is at 9, so 9 - 0 - 5 = 4 characters are read:
    // 5020.
    const qsizetype at = m_out.indexOf("PORT ");
    if (at < 0)
        return false;
    m_port = m_out.mid(at + 5, m_out.indexOf('\n', at) - at - 5).toInt();
    return m_port > 0;
}

bool ModbusServer::knob(const QString &name, const QString &value)
{
    m_proc.write((QStringLiteral("knob ") + name + u' ' + value + u'\n').toLatin1());
    return waitFor("KNOB SET", 5000);
}

int ModbusServer::requests()
{
    m_proc.write("count\n");
    if (!waitFor("REQUESTS ", 5000))
        return -1;
    // The 9 is the length of "REQUESTS ". waitFor returned only once the line had its end, so the
    // number is not cut short.
    const QByteArray last = m_out.mid(m_out.lastIndexOf("REQUESTS ") + 9);
    return last.left(last.indexOf('\n')).toInt();
}

void ModbusServer::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // End of its input ends it.
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

void ModbusServer::kill()
{
    m_proc.kill();
    m_proc.waitForFinished(5000);
}

// Text is matched from m_seen on, and a match counts once its line end has come too. In
// "READY\nKNOB SET\n" READY ends at 5 and m_seen becomes 6; KNOB SET is then found at 6, ends at
// 14, and m_seen becomes 15. Lines passed over on the way are given up.
bool ModbusServer::waitFor(const char *text, int ms)
{
    const QByteArray want(text);
    qsizetype at = -1;
    Wait::Until([&] {
        m_out += m_proc.readAllStandardOutput();
        at = m_out.indexOf(want, m_seen);
        // A child that has ended prints no more, so the wait stops early; the check below still
        // accepts a whole line it left.
        return (at >= 0 && m_out.indexOf('\n', at) >= 0) || m_proc.state() == QProcess::NotRunning;
    }, ms);
    const qsizetype end = at >= 0 ? m_out.indexOf('\n', at) : -1;
    if (end < 0)
        return false;
    m_seen = end + 1;
    return true;
}

namespace {

// Waits until the process has printed a line holding `text` after `seen`; moves `seen` past it.
bool awaitLine(QProcess &proc, QByteArray &out, qsizetype &seen, const char *text, int ms, qsizetype *where = nullptr)
{
    const QByteArray want(text);
    qsizetype at = -1;
    Wait::Until([&] {
        out += proc.readAllStandardOutput();
        at = out.indexOf(want, seen);
        return (at >= 0 && out.indexOf('\n', at) >= 0) || proc.state() == QProcess::NotRunning;
    }, ms);
    const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
    if (end < 0)
        return false;
    if (where)
        *where = at;
    seen = end + 1;
    return true;
}

} // namespace

bool RawModbusServer::start(const QStringList &sets)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{PtyPair::simDir() + QStringLiteral("/modbus_raw_server.py")};
    for (const QString &s : sets)
        args << QStringLiteral("--set") << s;
    m_proc.start(PtyPair::pythonProgram(), args);
    if (!awaitLine(m_proc, m_out, m_seen, "READY", 20000))
        return false;
    const qsizetype at = m_out.indexOf("PORT ");
    m_port = at < 0 ? 0 : m_out.mid(at + 5, m_out.indexOf('\n', at) - at - 5).toInt();
    return m_port > 0;
}

bool RawModbusServer::command(const QString &line, const char *answer)
{
    m_proc.write((line + u'\n').toLatin1());
    return awaitLine(m_proc, m_out, m_seen, answer, 5000);
}

bool RawModbusServer::fault(const QString &name, int n)
{
    return command(QStringLiteral("fault %1 %2").arg(name).arg(n), "FAULT SET");
}

bool RawModbusServer::slow(int ms) { return command(QStringLiteral("slow %1").arg(ms), "SLOW SET"); }

bool RawModbusServer::hangUp(bool on) { return command(QStringLiteral("hangup %1").arg(on ? 1 : 0), "HANGUP SET"); }

bool RawModbusServer::mute(int unit, bool on) { return command(QStringLiteral("mute %1 %2").arg(unit).arg(on ? 1 : 0), "MUTE SET"); }

bool RawModbusServer::clock(int address) { return command(QStringLiteral("clock %1").arg(address), "CLOCK SET"); }

bool RawModbusServer::stamp(int address) { return command(QStringLiteral("stamp %1").arg(address), "STAMP SET"); }

// Gives a value from 10000 to 99999, so five digits wide whatever the clock says. A reference time
// of 1234567 ms leaves 64567 after the modulo and gives 74567.
int RawModbusServer::StampMs()
{
    QElapsedTimer clock;
    clock.start();
    return 10000 + int(clock.msecsSinceReference() % 90000);
}

bool RawModbusServer::resetEach(bool on) { return command(QStringLiteral("reset %1").arg(on ? 1 : 0), "RESET SET"); }

RawModbusServer::Stats RawModbusServer::stats()
{
    // Fields start at -1 and keep it when no answer comes or the answer does not name them.
    Stats s;
    m_proc.write("stats\n");
    qsizetype at = -1;
    if (!awaitLine(m_proc, m_out, m_seen, "STATS ", 5000, &at))
        return s;
    const QByteArray line = m_out.mid(at, m_out.indexOf('\n', at) - at);
    for (const QByteArray &part : line.split(' ')) {
        // The leading word STATS has no "=" and is skipped here; "requests=12" splits at 8 into
        // the key and 12.
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const int v = part.mid(eq + 1).toInt();
        const QByteArray key = part.left(eq);
        if (key == "requests")
            s.requests = v;
        else if (key == "connections")
            s.connections = v;
        else if (key == "maxpending")
            s.maxPending = v;
        else if (key == "muted")
            s.muted = v;
    }
    return s;
}

void RawModbusServer::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

} // namespace testing_kora
