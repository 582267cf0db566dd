#include "ptypair.h"

#include "platform/serialpaths.h"
#include "platform/wait.h"

#include <QFile>
#include <QFileInfo>

namespace testing_kora {

PtyPair::PtyPair() = default;

PtyPair::~PtyPair() { stop(); }

QString PtyPair::uniqueTag() const { return QFileInfo(m_dir.path()).fileName(); }

QString PtyPair::simDir()
{
    const QString root = qEnvironmentVariable("KORA_SOURCE_DIR");
    return root + QStringLiteral("/tests/sim");
}

bool PtyPair::start(int timeoutMs)
{
    m_socat = std::make_unique<QProcess>();
    m_socat->setStandardErrorFile(QProcess::nullDevice());
    m_socat->start(QStringLiteral("socat"),
                   {QStringLiteral("pty,raw,echo=0,link=") + programEnd(), QStringLiteral("pty,raw,echo=0,link=") + deviceEnd()});
    return Wait::Until([this] { return QFileInfo::exists(programEnd()) && QFileInfo::exists(deviceEnd()); }, timeoutMs);
}

void PtyPair::mapPort(int n) const { SerialPaths::SetDevicePath(n, programEnd()); }

bool PtyPair::startSimulator(const QString &script, const QStringList &args, int timeoutMs)
{
    stopSimulator();
    m_simOut.clear();
    m_sim = std::make_unique<QProcess>();
    m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList all{simDir() + u'/' + script, QStringLiteral("--link"), deviceEnd()};
    all += args;
    m_sim->start(QStringLiteral("python3"), all);
    return waitSimOutput(QStringLiteral("READY"), timeoutMs);
}

void PtyPair::simCommand(const QString &line)
{
    if (m_sim)
        m_sim->write((line + u'\n').toLatin1());
}

bool PtyPair::waitSimOutput(const QString &text, int timeoutMs)
{
    if (!m_sim)
        return false;
    const QByteArray want = text.toLatin1();
    const bool seen = Wait::Until(
        [&] {
            m_simOut += m_sim->readAllStandardOutput();
            return m_simOut.contains(want);
        },
        timeoutMs);
    if (seen)
        m_simOut.remove(0, m_simOut.indexOf(want) + want.size()); // each line answers one wait
    return seen;
}

bool PtyPair::setSimKnob(const QString &name, const QString &value)
{
    simCommand(QStringLiteral("knob ") + name + u' ' + value);
    return waitSimOutput(QStringLiteral("KNOB SET"), 3000);
}

bool PtyPair::simRunning() const { return m_sim && m_sim->state() != QProcess::NotRunning; }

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
    if (m_sim->state() != QProcess::NotRunning) {
        m_sim->write("quit\n");
        m_sim->closeWriteChannel();
        Wait::Until([this] { return m_sim->state() == QProcess::NotRunning; }, 1000);
    }
    stopProcess(*m_sim);
    m_sim.reset();
}

void PtyPair::stop()
{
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
