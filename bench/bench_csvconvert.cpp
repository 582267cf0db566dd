// A whole CSV conversion of a generated file: 1,000,000 rows of a date, a time and 20 values,
// analysed, read into grid pages and written to a new data file, page by page as the wizard
// writes. Prints rows per second of each stage, the peak resident memory and the time to make the
// tables of a 1,309-column file; the same file is then imported by the sqlite3 program, when
// installed, for comparison.
//
//   build/bench/bench_csvconvert [rows] [folder]

#include "csvconvert/convertcsv.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void generate(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(2);
    QByteArray line = "Date,Time";
    for (int c = 1; c <= 20; ++c)
        line += ",P" + QByteArray::number(c);
    f.write(line + "\r\n");
    const double start = vb::DateSerial(2024, 2, 1);
    for (int r = 0; r < rows; ++r) {
        const double t = start + r / 86400.0;
        line = vb::FormatDate(t, QStringLiteral("dd-mmm-yyyy,hh:mm:ss")).toLatin1();
        for (int c = 1; c <= 20; ++c)
            line += ',' + QByteArray::number(c * 10 + (r % 997) * 0.125, 'f', 3);
        f.write(line + "\r\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/csvbench-XXXXXX") : QString());
    const QString csv = temp.filePath(QStringLiteral("readings.csv"));
    generate(csv, rows);
    std::printf("file: %d rows x 20 values, %.1f MB\n", rows, QFile(csv).size() / 1e6);
    const long before = peakKiB();

    QElapsedTimer timer;
    timer.start();
    gCSVFileName = csv;
    ConvertCSVtoMDB::AnalyseHeader();
    ConvertCSVtoMDB::CsvGrid grid;
    grid.load();
    const qint64 loadMs = timer.restart();
    gMDBFileName = temp.filePath(QStringLiteral("readings.mdb"));
    ConvertCSVtoMDB::CreateMDBSchema();
    ConvertCSVtoMDB::WriteDefaultGraphSettings();
    for (int p = 0; p < grid.pageCount(); ++p) {
        ConvertCSVtoMDB::WriteLogDataFromGrid(grid, p);
        ConvertCSVtoMDB::WriteSummaryFromComments(grid, p);
    }
    const qint64 writeMs = timer.elapsed();
    // The figures count only if every row reached the file with its date and its values.
    {
        db::Connection con;
        con.open(gMDBFileName, db::OpenMode::ReadOnly);
        db::Recordset rs(db::Statement(con, QStringLiteral(
            "SELECT COUNT(*), MIN(\"Date\"), MAX(\"Date\"), SUM(\"P1\") FROM \"logData\"")));
        rs.next();
        double wantSum = 0;
        for (int r = 0; r < rows; ++r)
            wantSum += 10 + (r % 997) * 0.125;
        const QString last = vb::FormatDate(vb::DateSerial(2024, 2, 1) + (rows - 1) / 86400.0, QStringLiteral("yyyy-mm-dd"));
        if (rs.value(0).toLongLong() != rows || rs.value(1).toString() != QLatin1String("2024-02-01") ||
            rs.value(2).toString() != last || std::abs(rs.value(3).toDouble() - wantSum) > 1e-6 * std::max(1.0, wantSum)) {
            std::printf("the data file is wrong: %lld rows from %s to %s, P1 summing to %.3f (want %d rows from 2024-02-01 to %s, %.3f)\n",
                        rs.value(0).toLongLong(), qPrintable(rs.value(1).toString()), qPrintable(rs.value(2).toString()),
                        rs.value(3).toDouble(), rows, qPrintable(last), wantSum);
            return 1;
        }
    }
    std::printf("pages: %d of %d rows\n", grid.pageCount(), ConvertCSVtoMDB::RowsPerPage(20));
    std::printf("read into pages: %lld ms (%.0f rows/s)\n", qlonglong(loadMs), rows * 1000.0 / std::max<qint64>(1, loadMs));
    std::printf("write data file: %lld ms (%.0f rows/s)\n", qlonglong(writeMs), rows * 1000.0 / std::max<qint64>(1, writeMs));
    std::printf("whole conversion: %.0f rows/s\n", rows * 1000.0 / std::max<qint64>(1, loadMs + writeMs));
    std::printf("peak resident memory: %ld KiB before, %ld KiB after\n", before, peakKiB());

    // A wide file's tables: 1,309 parameter columns.
    gCSVColumnCount = 1309;
    gCSVColumnNames.ReDim(0, gCSVColumnCount);
    for (int k = 1; k <= gCSVColumnCount; ++k)
        gCSVColumnNames[k] = QStringLiteral("P%1").arg(k);
    gMDBFileName = temp.filePath(QStringLiteral("wide.mdb"));
    timer.restart();
    const bool made = ConvertCSVtoMDB::CreateMDBSchema();
    if (!made) {
        std::printf("schema of 1,309 columns failed\n");
        return 1;
    }
    std::printf("schema of 1,309 columns: %lld ms\n", qlonglong(timer.elapsed()));

    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) {
        std::printf("sqlite3 not installed: no comparison\n");
        return 0;
    }
    QProcess p;
    timer.restart();
    p.start(sqlite, {temp.filePath(QStringLiteral("import.db")), QStringLiteral(".mode csv"),
                     QStringLiteral(".import '%1' readings").arg(csv)});
    p.waitForFinished(-1);
    const qint64 importMs = timer.elapsed();
    std::printf("sqlite3 .import: %lld ms (%.0f rows/s)\n", qlonglong(importMs), rows * 1000.0 / std::max<qint64>(1, importMs));
    return 0;
}
