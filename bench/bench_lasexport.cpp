// The readings of a day's and a month's recorded file (pagefiles.h: 54 parameters, one reading a
// second) exported to LAS (time-indexed, every parameter) beside the CSV export of every column,
// in the same run, taking turns. Prints min / median / max wall time of each and checks the work:
// the LAS file has one data line per row, and a row's values are the stored ones.
//
//   build/bench/bench_lasexport [rounds] [day|month|both]

#include "pagefiles.h"

#include "csvconvert/dataexport.h"
#include "csvconvert/laswriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

void stats(const char *what, int rows, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-5s rows %8d  min %8.0f ms  median %8.0f ms  max %8.0f ms  (%.0f rows/s at min)\n", what, rows, ms.front(),
                ms[ms.size() / 2], ms.back(), rows / (ms.front() / 1000.0));
}

// The LAS file: one data line per row; row r's line holds its seconds and the stored values.
bool checkLas(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    qint64 lines = 0;
    bool data = false;
    const long long probe = rows / 2 + 17;
    bool probed = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!data) {
            data = line.startsWith("~ASCII");
            continue;
        }
        if (lines == probe) {
            const QList<QByteArray> v = line.trimmed().split(' ');
            probed = v.size() == pagefiles::kMeasured + 1 && v[0].toLongLong() == probe;
            for (int j = 1; probed && j <= pagefiles::kMeasured; ++j)
                probed = v[j].toDouble() == pagefiles::value(probe, j);
        }
        ++lines;
    }
    if (lines != rows || !probed)
        std::fprintf(stderr, "%s: %lld data lines (expected %d), row %lld %s\n", qPrintable(path), lines, rows, probe,
                     probed ? "right" : "WRONG");
    return lines == rows && probed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString which = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("both");
    std::vector<int> sizes;
    if (which != QLatin1String("month"))
        sizes.push_back(pagefiles::kDay);
    if (which != QLatin1String("day"))
        sizes.push_back(pagefiles::kMonth);
    int status = 0;
    for (const int rows : sizes) {
        const QString mdb = pagefiles::file(rows);
        QTemporaryDir out(QDir(qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"))).absoluteFilePath(QStringLiteral("las-XXXXXX")));
        std::vector<double> las, csv;
        for (int round = 0; round < rounds; ++round) {
            db::Connection con;
            con.open(mdb, db::OpenMode::ReadOnly);
            QElapsedTimer t;
            t.start();
            qint64 lines = 0;
            LasExport::WriteLas(con, {}, out.filePath(QStringLiteral("out.las")), {}, &lines);
            las.push_back(double(t.nsecsElapsed()) / 1e6);
            if (round == 0 && !checkLas(out.filePath(QStringLiteral("out.las")), rows))
                status = 1;
            QFile::remove(out.filePath(QStringLiteral("out.las")));

            const QString sql = DataExport::QueryOf(DataExport::kModeMdbToCsv);
            t.restart();
            const QStringList columns = con.query(sql).fieldNames();
            qint64 written = 0;
            DataExport::WriteCsv(con, sql, columns, out.filePath(QStringLiteral("out.csv")), {}, &written);
            csv.push_back(double(t.nsecsElapsed()) / 1e6);
            if (written != rows) {
                std::fprintf(stderr, "CSV: %lld rows (expected %d)\n", written, rows);
                status = 1;
            }
            QFile::remove(out.filePath(QStringLiteral("out.csv")));
        }
        stats("LAS", rows, las);
        stats("CSV", rows, csv);
    }
    return status;
}
