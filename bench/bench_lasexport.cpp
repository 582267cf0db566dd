// The readings of a day's and a month's recorded file (pagefiles.h: 54 parameters, one reading a
// second) exported to LAS (time-indexed, every parameter) beside the CSV export of every column,
// in the same run, taking turns. Before anything is timed it exports both once and checks the
// files (the LAS has one data line per row, the CSV a header and one line per row, and a row's
// values in each are the stored ones), stopping with status 1 when they are wrong. Prints min /
// median / max wall time of each, and the ratio LAS / CSV of the medians with the least and the
// most of round k to round k.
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
// Empty when it does, else what is wrong.
std::string lasFault(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "LAS: cannot read " + path.toStdString();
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
    if (lines == rows && probed)
        return {};
    return "LAS " + path.toStdString() + ": " + std::to_string(lines) + " data lines (expected " + std::to_string(rows) +
           "), row " + std::to_string(probe) + (probed ? " right" : " WRONG");
}

// The CSV file: a header line, then one line per row (ID, Date, Time, the device parameters);
// the line of row r (ID r + 1) holds the stored values. Empty when it does, else what is wrong.
std::string csvFault(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "CSV: cannot read " + path.toStdString();
    qint64 lines = 0;
    const long long probe = rows / 2 + 17;
    const QByteArray id = QByteArray::number(probe + 1) + ',';
    int found = 0;
    bool probed = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (lines++ == 0 || !line.startsWith(id))
            continue;
        ++found;
        const QList<QByteArray> v = line.trimmed().split(',');
        probed = v.size() == pagefiles::kMeasured + 3;
        for (int j = 1; probed && j <= pagefiles::kMeasured; ++j)
            probed = v[j + 2].toDouble() == pagefiles::value(probe, j);
    }
    if (lines == rows + 1 && found == 1 && probed)
        return {};
    return "CSV " + path.toStdString() + ": " + std::to_string(lines) + " lines (expected a header and " +
           std::to_string(rows) + " rows), row " + std::to_string(probe) + (found == 1 && probed ? " right" : " WRONG");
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
    for (const int rows : sizes) {
        const QString mdb = pagefiles::file(rows);
        QTemporaryDir out(QDir(qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"))).absoluteFilePath(QStringLiteral("las-XXXXXX")));
        const QString lasPath = out.filePath(QStringLiteral("out.las")), csvPath = out.filePath(QStringLiteral("out.csv"));
        const QString sql = DataExport::QueryOf(DataExport::kModeMdbToCsv);
        // The work itself first, before anything is timed.
        {
            db::Connection con;
            con.open(mdb, db::OpenMode::ReadOnly);
            LasExport::WriteLas(con, {}, lasPath, {});
            if (const std::string fault = lasFault(lasPath, rows); !fault.empty())
                return checked::Fail(fault);
            DataExport::WriteCsv(con, sql, con.query(sql).fieldNames(), csvPath, {});
            if (const std::string fault = csvFault(csvPath, rows); !fault.empty())
                return checked::Fail(fault);
            QFile::remove(lasPath);
            QFile::remove(csvPath);
        }
        std::vector<double> las, csv;
        for (int round = 0; round < rounds; ++round) {
            db::Connection con;
            con.open(mdb, db::OpenMode::ReadOnly);
            QElapsedTimer t;
            t.start();
            qint64 lines = 0;
            LasExport::WriteLas(con, {}, lasPath, {}, &lines);
            las.push_back(double(t.nsecsElapsed()) / 1e6);
            QFile::remove(lasPath);
            if (lines != rows)
                return checked::Fail("LAS round " + std::to_string(round) + ": " + std::to_string(lines) + " rows (expected " +
                                     std::to_string(rows) + ")");

            t.restart();
            const QStringList columns = con.query(sql).fieldNames();
            qint64 written = 0;
            DataExport::WriteCsv(con, sql, columns, csvPath, {}, &written);
            csv.push_back(double(t.nsecsElapsed()) / 1e6);
            QFile::remove(csvPath);
            if (written != rows)
                return checked::Fail("CSV round " + std::to_string(round) + ": " + std::to_string(written) + " rows (expected " +
                                     std::to_string(rows) + ")");
        }
        stats("LAS", rows, las);
        stats("CSV", rows, csv);
        const std::vector<double> ratio = rounds::ratios(las, csv);
        std::printf("LAS / CSV  median %.2fx  round by round %.2f-%.2f\n", rounds::median(las) / rounds::median(csv),
                    rounds::least(ratio), rounds::most(ratio));
    }
    return 0;
}
