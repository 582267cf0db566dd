// A conversion killed at any point, or stopped by a full disk, never leaves at the chosen name a
// file that passes for a finished one, and says no more rows than the file holds; a UTF-16 copy
// never outlives the next start; another conversion making the same file is named as such.

#include "csvfixture.h"
#include "datafile/dbase.h"
#include "platform/textrecords.h"
#include "platform/wait.h"
#include "settings/parameters.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>

#include <csignal>
#include <set>
#include <sys/stat.h>
#include <functional>
#include <memory>

namespace testing_kora {
namespace {

using namespace ConvertCSVtoMDB;

// The conversion child, its printed lines gathered as they come.
class Child {
public:
    Child(const QStringList &args, const QProcessEnvironment &env)
    {
        m_process.setProgram(QStringLiteral(KORA_CONVERT_CHILD));
        m_process.setArguments(args);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(10000));
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Every line printed so far.
    const QStringList &lines()
    {
        m_pending += m_process.readAllStandardOutput();
        while (m_pending.contains('\n')) {
            const qsizetype nl = m_pending.indexOf('\n');
            m_lines << QString::fromLocal8Bit(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
        return m_lines;
    }
    bool printed(const std::function<bool(const QString &)> &line)
    {
        return std::any_of(lines().begin(), lines().end(), line);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Waits until `done` holds or the child ends; whether it holds.
    bool waitFor(const std::function<bool()> &done, int ms = 30000)
    {
        Wait::Until([&] { return done() || !running(); }, ms);
        return done();
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    // Kills it, unless it has ended already.
    void kill()
    {
        if (running()) {
            m_process.kill(); // SIGKILL
            EXPECT_TRUE(m_process.waitForFinished(10000));
        }
        lines();
    }
    // Waits for the end; the exit code.
    int finish(int ms = 60000)
    {
        Wait::Until([&] { return !running(); }, ms);
        lines();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

class CsvKillTest : public CsvTest {
protected:
    void SetUp() override
    {
        CsvTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tmp")));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), file(QStringLiteral("tmp")));
    }

    // Readings of three parameters and a comment column, `rows` of them one second apart.
    QString makeCsv(const QString &name, int rows, bool utf16)
    {
        QString text = QStringLiteral("Date,Time,Depth,Hook Load,Pressure,TheComment\r\n");
        text.reserve(rows * 48);
        for (int r = 0; r < rows; ++r)
            text += QStringLiteral("%1-Mar-2024,%2:%3:%4,%5,%6.5,%7,%8\r\n")
                        .arg(5 + r / 86400, 2, 10, QLatin1Char('0'))
                        .arg(r / 3600 % 24, 2, 10, QLatin1Char('0'))
                        .arg(r / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(r % 60, 2, 10, QLatin1Char('0'))
                        .arg(r)
                        .arg(r % 97)
                        .arg(r % 13)
                        .arg(r % 20000 == 0 ? QStringLiteral("Trip %1").arg(r) : QString());
        QByteArray bytes;
        if (utf16) {
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
            bytes = encoder(text);
        } else {
            bytes = text.toUtf8();
        }
        return writeBytes(name, bytes);
    }

    // What is at `path`: nothing, or a whole converted file of `rows` readings.
    static void expectNothingOrWhole(const QString &path, qint64 rows)
    {
        SCOPED_TRACE(path.toStdString());
        if (!QFileInfo::exists(path))
            return;
        expectWhole(path, rows);
    }
    static void expectWhole(const QString &path, qint64 rows)
    {
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        EXPECT_EQ(con.integrityCheck(), QStringLiteral("ok"));
        EXPECT_EQ(con.tableNames(), (QStringList{"logData", "GraphSettings", "SummaryReport", "FileIdentity"}));
        EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'logDataDateTime'")).toInt(), 1);
        if (rows >= 0) {
            EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong(), rows);
            EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM GraphSettings")).toInt(), 3);
        }
    }

    QStringList copiesLeft() const
    {
        return QDir(file(QStringLiteral("tmp"))).entryList({QStringLiteral("kora-utf16-*")}, QDir::Files | QDir::Hidden);
    }
    // The program's start in a child of its own.
    void runStart()
    {
        Child start({QStringLiteral("start")}, env);
        EXPECT_EQ(start.finish(), 0) << start.errors().toStdString();
        EXPECT_EQ(start.lines(), QStringList{QStringLiteral("started")});
    }
    static qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

    QProcessEnvironment env;
};

// Killed before its schema, inside the writing at many sizes of the file, and after its last
// page: nothing at the chosen name, or the whole file; the next start clears the UTF-16 copy,
// and the next conversion into that name makes it whole. A UTF-8 file and a UTF-16 one.
class CsvKillEachEncodingTest : public CsvKillTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Encodings, CsvKillEachEncodingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Utf16" : "Utf8"; });

TEST_P(CsvKillEachEncodingTest, AConversionKilledAnywhereLeavesNoHalfFileAtItsName)
{
    // Two pages.
    constexpr int kRows = 90000;
    {
        const bool utf16 = GetParam();
        const QString csv = makeCsv(utf16 ? QStringLiteral("readings16.csv") : QStringLiteral("readings8.csv"), kRows, utf16);
        const QString whole = file(QStringLiteral("whole.mdb"));
        QFile::remove(whole);
        {
            Child child({QStringLiteral("convert"), csv, whole}, env);
            ASSERT_EQ(child.finish(), 0) << child.errors().toStdString();
            ASSERT_EQ(child.lines().last(), QStringLiteral("done %1").arg(kRows));
        }
        expectWhole(whole, kRows);
        EXPECT_TRUE(copiesLeft().isEmpty()) << copiesLeft().join(u' ').toStdString();
        const qint64 wholeSize = sizeOf(whole);

        const QString target = file(QStringLiteral("kill.mdb"));
        // The file being written, under whichever name it is written.
        const auto written = [&] { return std::max(sizeOf(target), sizeOf(file(QStringLiteral(".kill.mdb.creating")))); };
        struct Point {
            const char *what;
            std::function<bool(Child &)> reached;
        };
        const auto printedStart = [](const char *start) {
            return [start](Child &c) { return c.printed([start](const QString &l) { return l.startsWith(QLatin1String(start)); }); };
        };
        std::vector<Point> points{{"at the analysis", printedStart("analysed")}, {"after the schema", printedStart("schema")}};
        for (const int percent : {10, 35, 65, 90})
            points.push_back({"at a size of the file", [&, percent](Child &) { return written() >= wholeSize * percent / 100; }});
        points.push_back({"after the first page", printedStart("page 0")});
        points.push_back({"after the last page", printedStart("page 1")});
        for (const Point &p : points) {
            SCOPED_TRACE(p.what);
            Child child({QStringLiteral("convert"), csv, target}, env);
            ASSERT_TRUE(child.waitFor([&] { return p.reached(child); })) << child.errors().toStdString();
            child.kill();
            expectNothingOrWhole(target, kRows);
            if (!child.printed([](const QString &l) { return l.startsWith(QLatin1String("page 1")); })) {
                EXPECT_FALSE(QFileInfo::exists(target)) << "a file before its last page";
            }
            QFile::remove(target);
            // The copy the kill left is gone once the program starts again.
            runStart();
            EXPECT_TRUE(copiesLeft().isEmpty()) << copiesLeft().join(u' ').toStdString();
        }

        // The next conversion into that name clears what the last kill left beside it.
        Child again({QStringLiteral("convert"), csv, target}, env);
        ASSERT_EQ(again.finish(), 0) << again.errors().toStdString();
        expectWhole(target, kRows);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*kill.mdb*")}, QDir::Files | QDir::Hidden), QStringList{"kill.mdb"});
        QFile::remove(target);
    }
}

// Kills inside the making of the tables (a wide file, whose schema takes the longest): every file
// at a data file's name has all three tables and the index.
TEST_F(CsvKillTest, AKillInsideTheSchemaNeverLeavesAFileWithoutItsTables)
{
    QStringList header{QStringLiteral("Date"), QStringLiteral("Time")};
    QStringList row{QStringLiteral("05-Mar-2024"), QStringLiteral("10:00:00")};
    for (int k = 1; k <= 1500; ++k) {
        header << QStringLiteral("Channel %1").arg(k);
        row << QString::number(k);
    }
    const QString csv = writeCsv(QStringLiteral("wide.csv"), {header.join(u','), row.join(u',')});
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const QString folder = file(QStringLiteral("run%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(folder));
        Child child({QStringLiteral("schemas"), csv, folder}, env);
        ASSERT_TRUE(child.waitFor([&] { return child.printed([](const QString &l) { return l == QLatin1String("1"); }); }))
            << child.errors().toStdString();
        // A later file's schema: its journal is there and nothing is committed yet, or the file has
        // just been made.
        const bool inTransaction = run % 2 == 0;
        ASSERT_TRUE(child.waitFor([&] {
            for (const QString &n : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                if (n.contains(QLatin1String("f1.mdb")))
                    continue;
                if (!inTransaction || n.endsWith(QLatin1String("-journal")))
                    return true;
            }
            return false;
        })) << child.errors().toStdString();
        child.kill();
        const QStringList made = QDir(folder).entryList({QStringLiteral("*.mdb")}, QDir::Files);
        EXPECT_FALSE(made.isEmpty());
        for (const QString &name : made)
            expectWhole(QDir(folder).filePath(name), -1);
    }
}

// A full disk at a page's commit: the page is taken back, and the count of rows written is the
// rows the file holds.
TEST_F(CsvKillTest, AFullDiskAtAPageCommitCountsOnlyTheRowsInTheFile)
{
    constexpr int kRows = 150000;
    const QString csv = makeCsv(QStringLiteral("full.csv"), kRows, false);
    // The file appended to: the same columns, a few rows.
    loadCsv(makeCsv(QStringLiteral("base.csv"), 10, false));
    const QString base = file(QStringLiteral("base.mdb"));
    writeAll(base);
    const QString probe = file(QStringLiteral("probe.mdb"));
    ASSERT_TRUE(QFile::copy(base, probe));
    {
        Child child({QStringLiteral("append"), csv, probe}, env);
        ASSERT_EQ(child.finish(), 0) << child.errors().toStdString();
    }
    const qint64 growth = sizeOf(probe) - sizeOf(base);
    ASSERT_GT(growth, 0);

    const QString full = file(QStringLiteral("full.mdb"));
    ASSERT_TRUE(QFile::copy(base, full));
    QProcessEnvironment limited = env;
    limited.insert(QStringLiteral("KORA_CHILD_FILE_LIMIT"), QString::number(sizeOf(base) + growth / 2));
    Child child({QStringLiteral("append"), csv, full}, limited);
    EXPECT_EQ(child.finish(), 4) << child.errors().toStdString();
    ASSERT_FALSE(child.lines().isEmpty());
    const QString last = child.lines().last();
    ASSERT_TRUE(last.startsWith(QLatin1String("error "))) << last.toStdString();
    const qint64 said = last.mid(6, last.indexOf(QLatin1Char(':')) - 6).toLongLong();
    db::Connection con;
    con.open(full, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.integrityCheck(), QStringLiteral("ok"));
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong() - 10, said) << last.toStdString();
    EXPECT_GT(said, 0);
}

// While one conversion makes a new file, another into the same name is told so and makes nothing.
TEST_F(CsvKillTest, ASecondConversionIntoAFileBeingMadeIsToldSo)
{
    const QString csv = makeCsv(QStringLiteral("first.csv"), 150000, false);
    const QString target = file(QStringLiteral("same.mdb"));
    Child first({QStringLiteral("convert"), csv, target}, env);
    ASSERT_TRUE(first.waitFor([&] { return first.printed([](const QString &l) { return l == QLatin1String("schema"); }); }))
        << first.errors().toStdString();
    // Held where it stands while the second one tries.
    first.signal(SIGSTOP);
    loadCsv(makeCsv(QStringLiteral("second.csv"), 5, false));
    gMDBFileName = target;
    dialogs->answerMsgBox(Dialogs::vbCancel);
    EXPECT_FALSE(CreateMDBSchema());
    EXPECT_EQ(dialogs->messages(), QStringList{" Line 40\nThe data file could not be created: " + target +
                                               " (another program is making it now)"});
    EXPECT_FALSE(FinishDataFile());
    first.signal(SIGCONT);
    EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
    expectWhole(target, 150000);
}

// A UTF-16 copy in use is kept by another program's start; once its program is killed, the next
// start removes it. A TMPDIR that is no folder puts the copy in the system's temporary folder.
TEST_F(CsvKillTest, AUtf16CopyIsKeptWhileUsedAndRemovedByTheNextStartOnceLeft)
{
    const QString csv = makeCsv(QStringLiteral("held.csv"), 1000, true);
    Child holder({QStringLiteral("hold"), csv}, env);
    ASSERT_TRUE(holder.waitFor([&] { return holder.printed([](const QString &l) { return l == QLatin1String("held"); }); }))
        << holder.errors().toStdString();
    ASSERT_EQ(copiesLeft().size(), 1);
    const QString copy = copiesLeft().first();
    runStart();
    EXPECT_EQ(copiesLeft(), QStringList{copy});
    holder.kill();
    EXPECT_EQ(copiesLeft(), QStringList{copy});
    runStart();
    EXPECT_TRUE(copiesLeft().isEmpty());

    // In-process, with TMPDIR naming a folder that is not there.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QString oldCurrent = QDir::currentPath();
    qputenv("TMPDIR", QFile::encodeName(file(QStringLiteral("gone"))));
    ASSERT_TRUE(QDir::setCurrent(file(QStringLiteral("tmp"))));
    loadCsv(csv);
    EXPECT_TRUE(copiesLeft().isEmpty()) << "a copy in the current folder: " << copiesLeft().join(u' ').toStdString();
    // The copy this process holds open is in the system's temporary folder.
    const auto inode = [](const QString &path) {
        struct stat st{};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t(0), ino_t(0));
    };
    std::set<std::pair<dev_t, ino_t>> open;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open.insert(inode(QStringLiteral("/proc/self/fd/") + fd));
    int held = 0;
    for (const QString &name : QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("kora-utf16-*")}, QDir::Files))
        held += open.count(inode(QStringLiteral("/tmp/") + name)) ? 1 : 0;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(grid.totalRows(), 1000);
    grid.clear();
    ConvertCSVtoMDB::resetGlobals();
    QDir::setCurrent(oldCurrent);
    qputenv("TMPDIR", oldTmp);
}

// The copy of a large UTF-16 file tells its progress, and stops, leaving nothing, at a Cancel.
TEST_F(CsvKillTest, AUtf16CopyTellsItsProgressAndStopsAtCancel)
{
    const QString csv = makeCsv(QStringLiteral("large16.csv"), 60000, true);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(file(QStringLiteral("tmp"))));
    std::vector<std::pair<qint64, qint64>> seen;
    const auto copy = TextRecords::Utf8CopyOfUtf16(csv, nullptr, [&](qint64 done, qint64 total) {
        seen.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(copy);
    ASSERT_GT(seen.size(), 2u);
    EXPECT_EQ(seen.back(), std::make_pair(sizeOf(csv), sizeOf(csv)));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    int calls = 0;
    gCSVFileName = csv;
    try {
        AnalyseHeader(std::nullopt, [&](qint64, qint64) { return ++calls < 2; });
        ADD_FAILURE() << "the copy went on after its Cancel";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), kErrCsvRefused);
        EXPECT_EQ(e.description(), "Reading the UTF-16 file " + csv + " was cancelled.");
    }
    EXPECT_EQ(calls, 2);
    // The one copy still held is the first one's.
    EXPECT_EQ(copiesLeft().size(), 1);
    qputenv("TMPDIR", oldTmp);
}

// A writer stopped part-way inside a page (an append killed) leaves a journal the read-only
// readers of the file took for a read-only database: they read the file as its last commit left it.
TEST_F(CsvKillTest, AFileAnAppendWasKilledInIsReadByTheReadOnlyReaders)
{
    loadCsv(makeCsv(QStringLiteral("kept.csv"), 10, false));
    const QString path = file(QStringLiteral("kept.mdb"));
    writeAll(path);
    Child writer({QStringLiteral("stop"), path}, env);
    ASSERT_TRUE(writer.waitFor([&] { return writer.printed([](const QString &l) { return l == QLatin1String("stopped"); }); }))
        << writer.errors().toStdString();
    writer.kill();
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-journal")));

    // The data file's own check of its columns, as recording and playback make it.
    gNumberOfParameters = 3;
    gDisplayParameters[1].name = QStringLiteral("Depth");
    gDisplayParameters[2].name = QStringLiteral("Hook Load");
    gDisplayParameters[3].name = QStringLiteral("Pressure");
    EXPECT_TRUE(dbase::DataFileMatches(path)) << dialogs->messages().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    // And the conversion's graph-settings source.
    gGraphSettingsSource = path;
    CheckGraphSettingsSource();
    EXPECT_EQ(gGraphSettingsCompatible, 1);
    EXPECT_EQ(rows(path, QStringLiteral("SELECT count(*) FROM logData")), QStringList{"10"});
}

} // namespace
} // namespace testing_kora
