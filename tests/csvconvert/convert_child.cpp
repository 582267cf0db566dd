// Runs a conversion of a CSV file as the wizard's writing does, so that the kill tests can stop
// it part-way from outside. It prints a line at each stage, flushed at once:
//   csvconvert_child start
//       the program's start-up cleanup only; prints "started"
//   csvconvert_child convert <csv> <mdb>
//       start-up cleanup, analysis ("analysed"), schema ("schema"), each page ("page <p> <rows>",
//       <rows> written so far), the file put in place ("done <rows>")
//   csvconvert_child append <csv> <mdb>
//       the same into an existing file, without schema: "page <p> <rows>", then "done <rows>"
//   csvconvert_child schemas <csv> <folder>
//       makes <folder>/f1.mdb, f2.mdb, ... (schema, graph settings, put in place), printing each number
//   csvconvert_child hold <csv>
//       analyses the file (a UTF-16 file is copied) and prints "held", then waits until killed
//   csvconvert_child stop <mdb>
//       writes rows into <mdb> in one transaction that spills to the file, prints "stopped" and
//       waits until killed: the journal a writer stopped part-way leaves
// KORA_CHILD_FILE_LIMIT=<bytes> limits the size of every file it writes, as a full disk does.
// A failure prints "error <rows>: <description>" (rows written so far) and ends with 4.

#include "csvconvert/convertcsv.h"
#include "platform/database.h"
#include "platform/textrecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace ConvertCSVtoMDB;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Blocks until the test kills this process; a test that went away closes the pipe.
int waitForKill()
{
    while (std::getchar() != EOF) {
    }
    return 5;
}

void analyse(const QString &csv, CsvGrid &grid)
{
    gCSVFileName = csv;
    AnalyseHeader();
    if (!grid.load())
        throw vb::VbError(1, QStringLiteral("load cancelled"), QStringLiteral("child"));
    say(QStringLiteral("analysed"));
}

void writeRows(const CsvGrid &grid, RowCounts &counts)
{
    for (int p = 0; p < grid.pageCount(); ++p) {
        if (!WriteLogDataFromGrid(grid, p, {}, {}, &counts))
            throw vb::VbError(1, QStringLiteral("stopped"), QStringLiteral("child"));
        WriteSummaryFromComments(grid, p);
        say(QStringLiteral("page %1 %2").arg(p).arg(counts.written));
    }
}

int stopInTransaction(const QString &mdb)
{
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadWrite);
    // A cache too small for the rows: they reach the file before the commit, as a long page's do.
    con.exec(QStringLiteral("PRAGMA cache_size=10"));
    con.begin();
    db::Statement ins = con.prepare(QStringLiteral("INSERT INTO logData (Date, Time) VALUES ('2024-03-05', '23:59:59')"));
    for (int r = 0; r < 20000; ++r)
        ins.execute();
    say(QStringLiteral("stopped"));
    return waitForKill();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (const QByteArray limit = qgetenv("KORA_CHILD_FILE_LIMIT"); !limit.isEmpty()) {
        // Writes past the limit fail (EFBIG) in place of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{rlim_t(limit.toLongLong()), rlim_t(limit.toLongLong())};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 6;
    }
    const QByteArray mode = argv[1];
    const QString a = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString b = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // What the program does at its start.
    TextRecords::RemoveLeftoverCopies();
    if (mode == "start") {
        say(QStringLiteral("started"));
        return 0;
    }
    if (mode == "stop")
        return stopInTransaction(a);
    CsvGrid grid;
    RowCounts counts;
    try {
        analyse(a, grid);
        if (mode == "hold") {
            say(QStringLiteral("held"));
            return waitForKill();
        }
        gJobStartDate = QStringLiteral("05-Mar-2024");
        if (mode == "schemas") {
            QElapsedTimer limit;
            limit.start();
            // Ends by itself after a minute should nobody kill it.
            for (int i = 1; limit.elapsed() < 60000; ++i) {
                gMDBFileName = QDir(b).filePath(QStringLiteral("f%1.mdb").arg(i));
                if (!CreateMDBSchema())
                    return 3;
                WriteDefaultGraphSettings();
                FinishDataFile();
                say(QString::number(i));
            }
            return 0;
        }
        gMDBFileName = b;
        if (mode == "convert") {
            if (!CreateMDBSchema())
                return 3;
            say(QStringLiteral("schema"));
            WriteDefaultGraphSettings();
        }
        writeRows(grid, counts);
        FinishDataFile();
        say(QStringLiteral("done %1").arg(counts.written));
        return 0;
    } catch (const vb::VbError &e) {
        say(QStringLiteral("error %1: %2").arg(counts.written).arg(e.description()));
        return 4;
    }
}
