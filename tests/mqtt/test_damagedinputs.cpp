// The command line's answer to damaged inputs, one table of them, each given to --publish,
// --export-las and --export-csv: a row whose date or time cannot be read, a UtcOffset table that
// does not hold whole seconds, a file cut short before the run and under the reader, a broker
// certificate signed by another CA than the one named, a low limit of open files. The files are
// made by sqlite3 as the recorder makes them and then damaged by it; the broker is mosquitto with
// certificates made by openssl, the readings are read by a plain subscriber (paho), the logs by
// las-js. Each command gives one line that names the true cause and the row, exit status 1, and
// nothing made up: no output file, and no reading at the subscriber but the file's own rows before
// the damage, each at the time the file gives it. Files that other programs write as readable are
// read (the other side of each refusal).

#include "brokerfixture.h"
#include "lasfixture.h"
#include "mqtt/outbox.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <unistd.h>

using namespace testing_kora;

namespace {

enum class Command { Publish, Las, Csv };

const char *nameOf(Command c)
{
    switch (c) {
    case Command::Publish: return "--publish";
    case Command::Las: return "--export-las";
    case Command::Csv: return "--export-csv";
    }
    return "";
}

constexpr Command kCommands[] = {Command::Publish, Command::Las, Command::Csv};

// The recorder's clock is 3 h east of UTC, kept with the file as the recorder keeps it.
constexpr qint64 kOffsetS = 10800;
constexpr int kRows = 12;
// A file of many pages, to be cut while it is read.
constexpr int kManyRows = 20000;
// The row a damage of one row strikes.
constexpr qint64 kBadRow = 7;

// The file as the recorder makes it: readings a second apart from 00:00:01 on 16 Dec 2026, the
// (Date, Time) index, the graph settings and the offset of its clock from row 1.
QString recordedSql(int rows)
{
    return QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, \"Depth\" REAL, "
                          "\"Hook Load\" REAL);"
                          "CREATE INDEX DateTime ON logData (\"Date\", \"Time\");"
                          "CREATE TABLE GraphSettings (\"ParameterName\" TEXT, \"units\" TEXT, \"Minimum\" REAL, \"Maximum\" REAL);"
                          "INSERT INTO GraphSettings VALUES ('Depth', 'm', 0, 5000), ('Hook Load', 't', 0, 200);"
                          "CREATE TABLE UtcOffset (\"FromRow\" INTEGER PRIMARY KEY, \"Seconds\" INTEGER NOT NULL);") +
           QStringLiteral("INSERT INTO UtcOffset VALUES (1, ") + QString::number(kOffsetS) +
           QStringLiteral("); WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < ") + QString::number(rows) +
           QStringLiteral(") INSERT INTO logData (\"Date\", \"Time\", \"Depth\", \"Hook Load\") "
                          "SELECT '2026-12-16', printf('%02d:%02d:%02d', n / 3600, n / 60 % 60, n % 60), 1000 + n * 0.5, n % 7 FROM r;");
}

// Row n's time as the file gives it: the local clock, and the instant at the kept offset.
QString localOf(qint64 row)
{
    return QDateTime(QDate(2026, 12, 16), QTime(0, 0), Qt::UTC).addSecs(row).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
QString utcOf(qint64 row)
{
    return QDateTime(QDate(2026, 12, 16), QTime(0, 0), Qt::UTC).addSecs(row - kOffsetS).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

// How an input is damaged, and what the commands that read it must say.
struct Damage {
    const char *name;
    enum Kind {
        Sql,            // `sql` run on the recorded file by sqlite3
        CutBefore,      // the file cut to a quarter before the run
        CutUnderReader, // cut to a quarter while the command reads it
        ForeignCa,      // the broker's certificate checked against another CA
        OpenFiles,      // every limit of open files from the least the program starts with
        Readable,       // the other side: what is not damage is read
    } kind;
    QString sql;
    // The line (a pattern; FILEPATH the file) without what the command did about it; empty: any line.
    QString cause;
    // The row it names: the rows before it go, none from it on; 0: nothing goes at all.
    qint64 row = 0;
    // The CSV export writes the clock as the file has it and reads no offsets.
    bool csvReads = true;
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

// Whether strace may stop a program of ours here (ptrace allowed).
bool straceStops()
{
    QProcess p;
    p.start(QStringLiteral(KORA_STRACE), {QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("trace=none"), QStringLiteral("true")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString rowCause(const char *date, const char *time)
{
    return QRegularExpression::escape(QStringLiteral("Row 7 of the data file FILEPATH has a date and time that cannot be read (Date %1, Time %2).")
                                          .arg(QString::fromUtf8(date), QString::fromUtf8(time)));
}

QString offsetCause(const QString &why)
{
    return QRegularExpression::escape(
        QStringLiteral("The data file FILEPATH keeps its clock's UTC offsets in a table UtcOffset that cannot be read: %1. No time is read by a "
                       "guess: mend the table, or remove it to have the file read in the local time zone.")
            .arg(why));
}

const QString kCut = QStringLiteral("The data file FILEPATH was cut short: it ends at byte \\d+, but its \\d+ pages reach to byte \\d+\\.");

std::vector<Damage> damages()
{
    const QString offset = QStringLiteral("DROP TABLE UtcOffset; CREATE TABLE UtcOffset (\"FromRow\", \"Seconds\");");
    return {
        {"NullDate", Damage::Sql, QStringLiteral("UPDATE logData SET \"Date\" = NULL WHERE \"ID\" = 7;"), rowCause("NULL", "\"00:00:07\""), kBadRow},
        {"Hour25", Damage::Sql, QStringLiteral("UPDATE logData SET \"Time\" = '25:61:00' WHERE \"ID\" = 7;"),
         rowCause("\"2026-12-16\"", "\"25:61:00\""), kBadRow},
        {"EmptyTime", Damage::Sql, QStringLiteral("UPDATE logData SET \"Time\" = '' WHERE \"ID\" = 7;"), rowCause("\"2026-12-16\"", "\"\""), kBadRow},
        {"February30", Damage::Sql, QStringLiteral("UPDATE logData SET \"Date\" = '2026-02-30' WHERE \"ID\" = 7;"),
         rowCause("\"2026-02-30\"", "\"00:00:07\""), kBadRow},
        {"OffsetAsText", Damage::Sql, QStringLiteral("UPDATE UtcOffset SET \"Seconds\" = '+03:00';"),
         offsetCause(QStringLiteral("the offset from row 1 holds \"+03:00\" as Seconds, not a whole number of seconds")), 0, false},
        {"OffsetInOtherColumns", Damage::Sql,
         QStringLiteral("DROP TABLE UtcOffset; CREATE TABLE UtcOffset (\"FromRow\" INTEGER, \"Offset\" INTEGER); INSERT INTO UtcOffset VALUES (1, 10800);"),
         offsetCause(QStringLiteral("it has no column Seconds")), 0, false},
        {"OffsetWithAFraction", Damage::Sql, offset + QStringLiteral("INSERT INTO UtcOffset VALUES (1, 10800.7);"),
         offsetCause(QStringLiteral("the offset from row 1 holds 10800.7 as Seconds, not a whole number of seconds")), 0, false},
        {"OffsetBeyondAnyZone", Damage::Sql, QStringLiteral("UPDATE UtcOffset SET \"Seconds\" = 90000;"),
         offsetCause(QStringLiteral("the offset from row 1 holds 90000 seconds, further from UTC than any time zone (18 hours)")), 0, false},
        {"OffsetFromNoRow", Damage::Sql, offset + QStringLiteral("INSERT INTO UtcOffset VALUES ('first', 10800);"),
         offsetCause(QStringLiteral("a row holds \"first\" as FromRow, not a row number of logData")), 0, false},
        {"CutBefore", Damage::CutBefore, {}, kCut, 0},
        {"CutUnderTheReader", Damage::CutUnderReader, {}, kCut, -1},
        {"ForeignCa", Damage::ForeignCa, {}, QStringLiteral("Broker BROKERADDR: the certificate is not trusted"), 0},
        {"FewOpenFiles", Damage::OpenFiles, {}, {}, 0},
        // The other side of each refusal.
        {"Recorded", Damage::Readable, {}, {}, kRows + 1},
        {"DatesOfAConvertedFile", Damage::Readable, QStringLiteral("UPDATE logData SET \"Date\" = '16-Dec-2026';"), {}, kRows + 1},
        {"OffsetAsARealAndAColumnMore", Damage::Readable,
         QStringLiteral("DROP TABLE UtcOffset; CREATE TABLE UtcOffset (\"FromRow\" INTEGER PRIMARY KEY, \"Seconds\", \"Note\" TEXT);"
                        "INSERT INTO UtcOffset VALUES (1, 10800.0, 'Moscow');"),
         {}, kRows + 1},
    };
}

class DamagedInputs : public LasExportTest, public ::testing::WithParamInterface<Damage> {
protected:
    int runs = 0;

    // A file made by sqlite3 from the SQL text.
    QString sqliteFile(const QString &name, const QString &sql)
    {
        const QString path = file(name);
        QFile::remove(path);
        QProcess shell;
        shell.start(QStringLiteral(KORA_SQLITE3), {path, sql});
        EXPECT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        return path;
    }

    static void cut(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.resize(f.size() / 4));
    }

    // The readings of `prefix` at the subscriber, by row, once a marker published after the run
    // has come: every reading the broker took from the run is there by then.
    static std::map<qint64, QJsonObject> readings(MqttSubscriber &sub, const MqttBroker &broker, const QString &prefix)
    {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.port()),
                         QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), prefix + QStringLiteral("end"),
                         QStringLiteral("-m"), QStringLiteral("end")};
        if (broker.tls())
            args << QStringLiteral("--cafile") << broker.caFile();
        QProcess pub;
        pub.start(QStringLiteral(KORA_MOSQUITTO_PUB), args);
        EXPECT_TRUE(pub.waitForFinished(30000));
        EXPECT_EQ(pub.exitCode(), 0) << pub.readAllStandardError().toStdString();
        const auto ended = [&] {
            for (const MqttSubscriber::Message &m : sub.messages())
                if (m.topic == prefix + QStringLiteral("end"))
                    return true;
            return false;
        };
        EXPECT_TRUE(WaitWhileMoving(ended, [&] { return qint64(sub.messages().size()); }, 30000));
        std::map<qint64, QJsonObject> rows;
        for (const MqttSubscriber::Message &m : sub.messages()) {
            if (m.topic != prefix + QStringLiteral("readings"))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            EXPECT_TRUE(rows.emplace(o.value(QStringLiteral("row")).toInteger(), o).second)
                << "row " << o.value(QStringLiteral("row")).toInteger() << " sent twice";
        }
        return rows;
    }

    // The row `kora --publish` keeps as acknowledged under the prefix; 0 before the first.
    static qint64 keptRow(const QString &prefix)
    {
        if (!QFileInfo::exists(Mqtt::PublishStateStore()))
            return 0;
        db::Connection c;
        c.open(Mqtt::PublishStateStore(), db::OpenMode::ReadOnly, 5000);
        return c.scalar(QStringLiteral("SELECT max(\"LastRow\") FROM \"PublishState\" WHERE \"Broker\" LIKE ?"), {QStringLiteral("%/") + prefix})
            .toLongLong();
    }

    struct Outcome {
        KoraRun run;
        QString out;                          // the output file of an export
        std::map<qint64, QJsonObject> sent;   // the readings at the subscriber
        qint64 kept = 0;                      // the row kept as acknowledged
    };

    // Runs the command on the file; a publish against `broker`, by `address` when given.
    Outcome run(Command c, const QString &data, MqttBroker *broker, MqttSubscriber *sub, const QString &address = {})
    {
        Outcome o;
        const QString n = QString::number(++runs);
        QStringList args{QString::fromLatin1(nameOf(c)), data};
        QString prefix;
        if (c == Command::Publish) {
            prefix = QStringLiteral("kora/dmg%1/").arg(n);
            args << QStringLiteral("--broker") << (address.isEmpty() ? broker->address() : address) << QStringLiteral("--topic") << prefix;
        } else {
            o.out = file(QStringLiteral("out%1%2").arg(n, c == Command::Las ? QStringLiteral(".las") : QStringLiteral(".csv")));
            args << o.out;
        }
        o.run = kora(args);
        // strace's own words go to the same stream: they are not the program's.
        if (!wrapper.isEmpty()) {
            QStringList lines = o.run.err.split(QLatin1Char('\n'));
            lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral(KORA_STRACE ": ")) || l.startsWith(QLatin1String("strace: ")); });
            o.run.err = lines.join(QLatin1Char('\n'));
        }
        if (c == Command::Publish) {
            o.sent = readings(*sub, *broker, prefix);
            o.kept = keptRow(prefix);
        }
        return o;
    }

    // One line naming the cause (FILEPATH the file, BROKERADDR the broker) and what the command did about it,
    // exit status 1.
    void expectRefused(Command c, const Outcome &o, const QString &data, const QString &broker, const QString &cause, qint64 row)
    {
        SCOPED_TRACE(nameOf(c));
        EXPECT_EQ(o.run.code, 1) << o.run.err.toStdString();
        QString did;
        if (row > 1 && c == Command::Publish)
            did = QRegularExpression::escape(QStringLiteral(" Rows up to %1 are at the broker; the rows from %2 on were not sent.")
                                                 .arg(QString::number(row - 1), QString::number(row)));
        else if (row > 0 && c != Command::Publish)
            did = QRegularExpression::escape(QStringLiteral(" No file was written."));
        QString pattern = cause;
        pattern.replace(QStringLiteral("FILEPATH"), QRegularExpression::escape(data)).replace(QStringLiteral("BROKERADDR"), QRegularExpression::escape(broker));
        const QRegularExpression line(QStringLiteral("^kora: ") + pattern + did + QStringLiteral("\n$"));
        EXPECT_TRUE(line.match(o.run.err).hasMatch()) << o.run.err.toStdString() << "\n  expected: " << line.pattern().toStdString();
        expectNothingMadeUp(c, o, row);
    }

    // An export wrote nothing; a publish sent the rows before `row` (none for 0), each at its own
    // time, and kept them as acknowledged.
    void expectNothingMadeUp(Command c, const Outcome &o, qint64 row)
    {
        if (c != Command::Publish) {
            EXPECT_FALSE(QFileInfo::exists(o.out)) << nameOf(c) << " wrote " << o.out.toStdString();
            // Nor anything beside it: QSaveFile's copy of a cancelled write.
            for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                EXPECT_FALSE(f.startsWith(QFileInfo(o.out).fileName())) << f.toStdString();
            return;
        }
        const qint64 last = std::max<qint64>(row - 1, 0);
        EXPECT_EQ(qint64(o.sent.size()), last);
        for (const auto &[r, m] : o.sent) {
            EXPECT_GE(r, 1);
            EXPECT_LE(r, last);
            EXPECT_EQ(m.value(QStringLiteral("local")).toString().toStdString(), localOf(r).toStdString()) << "row " << r;
            EXPECT_EQ(m.value(QStringLiteral("time")).toString().toStdString(), utcOf(r).toStdString()) << "row " << r;
        }
        EXPECT_EQ(o.kept, last);
    }

    // A whole file read whole by each command: every row, each at its own time.
    void expectRead(Command c, const Outcome &o, qint64 rows)
    {
        SCOPED_TRACE(nameOf(c));
        EXPECT_EQ(o.run.code, 0) << o.run.err.toStdString();
        EXPECT_EQ(o.run.err.toStdString(), "");
        if (c == Command::Publish) {
            expectNothingMadeUp(c, o, rows + 1);
        } else if (c == Command::Las) {
            const QJsonObject las = readLas(o.out);
            const QJsonArray data = las.value(QStringLiteral("data")).toArray();
            ASSERT_EQ(qint64(data.size()), rows);
            for (qint64 r = 0; r < rows; ++r)
                EXPECT_EQ(data[r].toArray().at(0).toDouble(), double(r)) << "TIME of row " << r + 1;
            EXPECT_EQ(lasFaults(o.out).toStdString(), "");
        } else {
            QFile f(o.out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = f.readAll().split('\n');
            ASSERT_EQ(qint64(lines.size()), rows + 2); // the header, the rows, and the end of the last line
            for (qint64 r = 1; r <= rows; ++r)
                EXPECT_TRUE(lines[r].startsWith(QStringLiteral("%1,16-Dec-2026,%2,").arg(r).arg(localOf(r).mid(11, 8)).toUtf8()))
                    << lines[r].toStdString();
        }
    }
};

TEST_P(DamagedInputs, EachCommandSaysTheTrueCauseAndMakesNothingUp)
{
    const Damage &d = GetParam();
    const bool tls = d.kind == Damage::ForeignCa || d.kind == Damage::OpenFiles;
    MqttBroker broker(tls ? MqttBroker::Mode::Tls : MqttBroker::Mode::Plain);
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub;
    ASSERT_TRUE(sub.start(broker, QStringLiteral("kora/#")));
    if (tls)
        settings = {QStringLiteral("[MQTT]"), QStringLiteral("TLS=1"),
                    QStringLiteral("CAFile=") + (d.kind == Damage::ForeignCa ? broker.strangerCertificate() : broker.caFile())};

    switch (d.kind) {
    case Damage::Sql:
    case Damage::Readable:
        for (const Command c : kCommands) {
            const QString data = sqliteFile(QStringLiteral("%1.mdb").arg(nameOf(c) + 2), recordedSql(kRows) + d.sql);
            const Outcome o = run(c, data, &broker, &sub);
            if (d.kind == Damage::Readable || (c == Command::Csv && !d.csvReads))
                expectRead(c, o, kRows);
            else
                expectRefused(c, o, data, broker.address(), d.cause, d.row);
        }
        break;
    case Damage::CutBefore:
        for (const Command c : kCommands) {
            const QString data = sqliteFile(QStringLiteral("%1.mdb").arg(nameOf(c) + 2), recordedSql(kManyRows));
            cut(data);
            expectRefused(c, run(c, data, &broker, &sub), data, broker.address(), d.cause, 0);
        }
        break;
    case Damage::CutUnderReader: {
        // A file of many pages, cut to a quarter while a command reads it: strace stops the command
        // at a read half-way through those it makes (counted in a whole run before), the file is
        // cut, and the command goes on.
        if (!straceStops())
            GTEST_SKIP() << "strace cannot stop the program here (ptrace is not allowed): the cells did not run";
        const QString whole = sqliteFile(QStringLiteral("whole.mdb"), recordedSql(kManyRows));
        for (const Command c : kCommands) {
            SCOPED_TRACE(nameOf(c));
            const QString data = file(QStringLiteral("%1.mdb").arg(nameOf(c) + 2));
            QFile::remove(data);
            ASSERT_TRUE(QFile::copy(whole, data));
            // The reads of the data file only.
            const QStringList strace{QStringLiteral(KORA_STRACE), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-P"), data,
                                     QStringLiteral("-e"), QStringLiteral("trace=pread64")};
            const QString counted = file(QStringLiteral("reads.txt"));
            wrapper = strace + QStringList{QStringLiteral("-o"), counted};
            const Outcome first = run(c, data, &broker, &sub);
            ASSERT_EQ(first.run.code, 0) << first.run.err.toStdString();
            if (!first.out.isEmpty())
                QFile::remove(first.out);
            QFile reads(counted);
            ASSERT_TRUE(reads.open(QIODevice::ReadOnly));
            const int half = int(reads.readAll().count('\n') / 2);
            ASSERT_GT(half, 50);
            // Stopped, strace says so in its trace ("--- stopped by SIGSTOP ---", after the program's
            // process id).
            const QString trace = file(QStringLiteral("stop.txt"));
            QFile::remove(trace);
            wrapper = strace + QStringList{QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                           QStringLiteral("inject=pread64:signal=SIGSTOP:when=%1").arg(half)};
            whileRunning = [&](QProcess &) {
                pid_t stoppedPid = 0;
                const auto stopped = [&] {
                    QFile f(trace);
                    if (!f.open(QIODevice::ReadOnly))
                        return false;
                    for (const QByteArray &line : f.readAll().split('\n'))
                        if (line.endsWith("--- stopped by SIGSTOP ---"))
                            stoppedPid = pid_t(line.split(' ').value(0).toInt());
                    return stoppedPid > 0;
                };
                ASSERT_TRUE(WaitUntil(stopped, 60000));
                cut(data);
                ::kill(stoppedPid, SIGCONT);
            };
            const Outcome o = run(c, data, &broker, &sub);
            whileRunning = {};
            wrapper.clear();
            QString pattern = QStringLiteral("^kora: ") + QString(d.cause).replace(QStringLiteral("FILEPATH"), QRegularExpression::escape(data)) +
                              QStringLiteral("( It was read as far as row \\d+\\.)?");
            if (c != Command::Publish) {
                expectRefused(c, o, data, broker.address(), d.cause + QStringLiteral("( It was read as far as row \\d+\\.)?"), 1);
                continue;
            }
            const QRegularExpressionMatch m =
                QRegularExpression(pattern + QStringLiteral(" Rows up to (\\d+) are at the broker; the rows from (\\d+) on were not sent\\.\n$"))
                    .match(o.run.err);
            ASSERT_TRUE(m.hasMatch()) << o.run.err.toStdString();
            EXPECT_EQ(o.run.code, 1);
            const qint64 upTo = m.captured(2).toLongLong();
            EXPECT_EQ(m.captured(3).toLongLong(), upTo + 1);
            EXPECT_GT(upTo, 0);
            EXPECT_LT(upTo, kManyRows);
            expectNothingMadeUp(c, o, upTo + 1);
        }
        break;
    }
    case Damage::ForeignCa: {
        // By the broker's address, and by its name, looked up on a thread of the link's own.
        const QString data = sqliteFile(QStringLiteral("publish.mdb"), recordedSql(kRows));
        for (const QString &address : {broker.address(), QStringLiteral("localhost:%1").arg(broker.port())})
            for (int i = 0; i < 8; ++i) {
                SCOPED_TRACE(address.toStdString() + " run " + std::to_string(i));
                expectRefused(Command::Publish, run(Command::Publish, data, &broker, &sub, address), data, address, d.cause, 0);
            }
        break;
    }
    case Damage::OpenFiles: {
        // From the least limit the program starts with (below it the loader refuses it) up to one
        // where each command does its whole work: every limit in between gives the whole work or
        // one line naming the limit.
        const QString data = sqliteFile(QStringLiteral("limits.mdb"), recordedSql(kRows));
        int least = 3;
        for (; least < 64; ++least) {
            openFiles = least;
            if (kora({QStringLiteral("--version")}).code == 0)
                break;
        }
        ASSERT_LT(least, 64);
        for (const Command c : kCommands) {
            bool refused = false, read = false;
            for (int n = least; n < least + 40 && !read; ++n) {
                SCOPED_TRACE(std::string(nameOf(c)) + " with " + std::to_string(n) + " files");
                openFiles = n;
                const Outcome o = run(c, data, &broker, &sub);
                openFiles = 0;
                if (o.run.code == 0) {
                    expectRead(c, o, kRows);
                    read = true;
                    continue;
                }
                refused = true;
                EXPECT_EQ(o.run.code, 1);
                EXPECT_EQ(o.run.err.count(QLatin1Char('\n')), 1) << o.run.err.toStdString();
                EXPECT_TRUE(o.run.err.startsWith(QLatin1String("kora: ")) && o.run.err.contains(QLatin1String("Too many open files")))
                    << o.run.err.toStdString();
                if (c != Command::Publish) {
                    expectNothingMadeUp(c, o, 0);
                    continue;
                }
                // What went is the file's own, and what is kept as acknowledged went.
                for (const auto &[r, m] : o.sent)
                    EXPECT_EQ(m.value(QStringLiteral("time")).toString().toStdString(), utcOf(r).toStdString()) << "row " << r;
                for (qint64 r = 1; r <= o.kept; ++r)
                    EXPECT_EQ(o.sent.count(r), 1u) << "row " << r << " kept as acknowledged, not at the subscriber";
            }
            EXPECT_TRUE(refused) << nameOf(c) << ": no limit was low enough";
            EXPECT_TRUE(read) << nameOf(c) << ": no limit was high enough";
        }
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedInputs, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

} // namespace
