#pragma once
// The other program of the tests: a python process that writes the watched SQLite file on command.

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

class TableWriter {
public:
    TableWriter()
    {
        m_proc.setProgram(QStringLiteral(KORA_PYTHON));
        m_proc.setArguments({QStringLiteral("-B"), QStringLiteral(KORA_EXTDATA_DIR "/table_writer.py")});
        m_proc.start();
        started = m_proc.waitForStarted(10000);
    }
    ~TableWriter()
    {
        if (m_proc.state() == QProcess::Running) {
            send(QJsonObject{{QStringLiteral("op"), QStringLiteral("quit")}});
            m_proc.closeWriteChannel();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
        }
    }
    // Sends a command without waiting for its answer.
    void send(const QJsonObject &cmd)
    {
        m_proc.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        m_proc.waitForBytesWritten(5000);
    }
    // The next answer line; "timeout" when none came in time.
    QString answer(int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!m_proc.canReadLine()) {
            if (deadline.hasExpired() || !m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                if (!m_proc.canReadLine())
                    return QStringLiteral("timeout");
        }
        return QString::fromUtf8(m_proc.readLine()).trimmed();
    }
    QString run(const QJsonObject &cmd)
    {
        send(cmd);
        return answer();
    }
    QString open(const QString &path, bool wal, int timeoutMs = 0)
    {
        return run({{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("path"), path},
                    {QStringLiteral("wal"), wal}, {QStringLiteral("timeout"), timeoutMs}});
    }
    QString exec(const QString &sql, const QJsonArray &args = {})
    {
        return run({{QStringLiteral("op"), QStringLiteral("exec")}, {QStringLiteral("sql"), sql}, {QStringLiteral("args"), args}});
    }
    QString many(const QString &sql, const QJsonArray &rows)
    {
        return run({{QStringLiteral("op"), QStringLiteral("many")}, {QStringLiteral("sql"), sql}, {QStringLiteral("rows"), rows}});
    }

    bool started = false;

private:
    QProcess m_proc;
};
