#pragma once
// The LAS export's tests: the kora program run without a display, a data file as the recorder
// makes it, and the file read back by las-js and checked by our own LAS 2.0 rule check.

#include "csvfixture.h"
#include "csvconvert/laswriter.h"
#include "platform/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <optional>

namespace testing_kora {

struct KoraRun {
    int code = -1;
    QString out, err;
};

// One reading: the date and time texts, then the parameter values (nullopt for Null).
struct Row {
    QString date, time;
    std::vector<std::optional<float>> values;
};

class LasExportTest : public CsvTest {
protected:
    // Above 0: kora runs with files limited to this many 512-byte blocks.
    int fileLimitBlocks = 0;
    // Not empty: kora runs in namespaces of its own (user and mount) where this folder is a file
    // system of 64 KiB, a disk that fills.
    QString smallDisk;
    // Not empty: kora runs in this time zone (TZ).
    QString zone;
    // Lines added to its settings (KORA2.ini) after the language: "[MQTT]", "TLS=1" ...
    QStringList settings;
    // Above 0: kora runs with at most this many files open (ulimit -n, soft and hard limit alike).
    int openFiles = 0;
    // Not empty: kora runs under this program, its arguments first (strace stopping it at a read).
    QStringList wrapper;
    // Set: called once kora has started, with its process, while it runs.
    std::function<void(QProcess &)> whileRunning;

    // kora without a display: no DISPLAY, no platform plugin named; settings in the test's folder.
    KoraRun kora(const QStringList &args, const QString &language = QStringLiteral("English"))
    {
        QDir(config->path()).mkpath(QStringLiteral("kora"));
        QFile ini(config->path() + QStringLiteral("/kora/KORA2.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[%General]\nCurrent_language=" + language.toUtf8() + "\n");
        for (const QString &line : settings)
            ini.write(line.toUtf8() + "\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no secret store
        if (!zone.isEmpty())
            env.insert(QStringLiteral("TZ"), zone);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        QString program = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora");
        QStringList programArgs = args;
        if (!wrapper.isEmpty()) {
            programArgs = wrapper.mid(1) + QStringList{program} + args;
            program = wrapper.front();
        }
        if (openFiles > 0)
            p.start(QStringLiteral("/bin/sh"),
                    QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -n %1; exec \"$0\" \"$@\"").arg(openFiles), program} + programArgs);
        else if (!smallDisk.isEmpty())
            p.start(QStringLiteral(KORA_UNSHARE),
                    QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("/bin/sh"),
                                QStringLiteral("-c"), QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\""), smallDisk,
                                program} +
                        programArgs);
        else if (fileLimitBlocks > 0) // the shell ignores SIGXFSZ, so writes past the limit fail as on a full disk
            p.start(QStringLiteral("/bin/sh"),
                    QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileLimitBlocks), program} +
                        programArgs);
        else
            p.start(program, programArgs);
        KoraRun r;
        if (whileRunning && p.waitForStarted(30000))
            whileRunning(p);
        // The event loop turns while it runs: the test's peers (a subscriber) are read meanwhile.
        QElapsedTimer running;
        running.start();
        while (p.state() != QProcess::NotRunning && running.elapsed() < 120000) {
            p.waitForFinished(50);
            QCoreApplication::processEvents();
        }
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "kora did not finish";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // What the LAS 2.0 rule check finds wrong in the file (empty when nothing), the depth index's
    // unit given when it must be that one.
    QString lasFaults(const QString &path, const QString &deptUnit = {})
    {
        QProcess p;
        QStringList args{QStringLiteral(KORA_LASCHECK), path};
        if (!deptUnit.isEmpty())
            args << deptUnit;
        p.start(QStringLiteral(KORA_PYTHON), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        const QString faults = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode() == 0, faults.isEmpty()) << faults.toStdString();
        return faults;
    }

    // What las-js reads from the file.
    QJsonObject readLas(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral(KORA_NODE), {QStringLiteral(KORA_LASJS "/readlas.js"), path});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // A data file as the recorder makes it: logData with its (Date, Time) index, GraphSettings and
    // SummaryReport.
    QString dataFile(const QString &name, const QStringList &params, const QStringList &units, const std::vector<Row> &rows,
                     const QList<QStringList> &comments = {})
    {
        const QString path = file(name);
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        QString create = QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT");
        QString insert = QStringLiteral("INSERT INTO logData (\"Date\", \"Time\"");
        QString marks = QStringLiteral("?, ?");
        for (const QString &p : params) {
            create += QStringLiteral(", ") + db::quoteIdentifier(p) + QStringLiteral(" REAL");
            insert += QStringLiteral(", ") + db::quoteIdentifier(p);
            marks += QStringLiteral(", ?");
        }
        con.exec(create + QStringLiteral(");CREATE INDEX DateTime ON logData (\"Date\", \"Time\");"
                                         "CREATE TABLE GraphSettings (\"ParameterName\" TEXT, \"units\" TEXT);"
                                         "CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT);"));
        con.begin();
        for (qsizetype k = 0; k < params.size(); ++k)
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES (?, ?)"), {params[k], units[k]});
        for (const QStringList &c : comments)
            con.execute(QStringLiteral("INSERT INTO SummaryReport VALUES (?, ?, ?)"), {c[0], c[1], c[2]});
        db::Statement st = con.prepare(insert + QStringLiteral(") VALUES (") + marks + QStringLiteral(")"));
        for (const Row &r : rows) {
            st.bind(1, r.date);
            st.bind(2, r.time);
            for (std::size_t k = 0; k < r.values.size(); ++k) {
                if (r.values[k])
                    st.bindDouble(int(k) + 3, double(*r.values[k]));
                else
                    st.bind(int(k) + 3, QVariant());
            }
            st.execute();
        }
        con.commit();
        return path;
    }
};

// Whether ~OTHER (as las-js gives it, lines joined) states the count after the label.
inline bool saysCount(const QString &other, const QString &label, qint64 count)
{
    return QRegularExpression(QRegularExpression::escape(label + QStringLiteral(": ") + QString::number(count)) + QStringLiteral("(\\s|$)"))
        .match(other)
        .hasMatch();
}

inline QString timeOf(int second)
{
    return QStringLiteral("%1:%2:%3").arg(second / 3600 % 24, 2, 10, QLatin1Char('0')).arg(second / 60 % 60, 2, 10, QLatin1Char('0')).arg(second % 60, 2, 10, QLatin1Char('0'));
}

// A value las-js read back equals the stored single (the digits written give it back).
inline void expectValue(const QJsonValue &read, std::optional<float> stored, const char *where)
{
    ASSERT_TRUE(read.isDouble()) << where;
    if (!stored)
        EXPECT_EQ(read.toDouble(), LasExport::kNull) << where;
    else
        EXPECT_EQ(float(read.toDouble()), *stored) << where << " read " << read.toDouble();
}

} // namespace testing_kora
