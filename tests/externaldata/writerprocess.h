#pragma once
// The other program of the tests: a python process that writes the watched SQLite file on command.

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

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
    // A table as pandas' to_sql makes it on a sqlite3 connection: the frame's "index" with an index
    // of its own, the time column (TIMESTAMP for datetimes, as texts such as "2026-03-01 10:00:00"
    // or "2026-03-01 10:00:00.500000+01:00") and REAL columns, whose missing values (NaN) are NULL.
    QString createFrame(const QString &table, const QStringList &reals)
    {
        QStringList columns{QStringLiteral("\"index\" INTEGER"), QStringLiteral("\"time\" TIMESTAMP")};
        for (const QString &r : reals)
            columns << QStringLiteral("\"%1\" REAL").arg(r);
        const QString made = exec(QStringLiteral("CREATE TABLE \"%1\" (\n%2\n)").arg(table, columns.join(QStringLiteral(",\n  "))));
        if (made != QLatin1String("ok"))
            return made;
        return exec(QStringLiteral("CREATE INDEX \"ix_%1_index\"ON \"%1\" (\"index\")").arg(table));
    }
    // Rows as to_sql inserts them: the index, the time and the REAL columns, in one transaction.
    QString insertFrame(const QString &table, const QStringList &reals, const QJsonArray &rows)
    {
        QStringList names{QStringLiteral("\"index\""), QStringLiteral("\"time\"")}, marks{QStringLiteral("?"), QStringLiteral("?")};
        for (const QString &r : reals) {
            names << QStringLiteral("\"%1\"").arg(r);
            marks << QStringLiteral("?");
        }
        return many(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                    rows);
    }

    bool started = false;

private:
    QProcess m_proc;
};
