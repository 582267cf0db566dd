// The readings of a day's and a month's recorded file (pagefiles.h: 54 parameters, one reading a
// second) exported to LAS (time-indexed, every parameter) beside the CSV export of every column,
// in the same run, taking turns. Before anything is timed it exports both once and checks the
// files (the LAS has one data line per row, the CSV a header and one line per row, and a row's
// values in each are the stored ones), stopping with status 1 when they are wrong. Prints min /
// median / max wall time of each, and the ratio LAS / CSV of the medians with the least and the
// most of round k to round k.
//
// With `depth` it exports a month's recording of drilling (drill54-2592000.mdb: a depth drilled at
// 1.8 m/h for 22 hours a day and a trip of 500 m out and back in the other two, a stray depth of
// 5,000 m every 100,003 readings, and the 54 parameters) by depth at 0.1 m with the interval
// statistics, beside the same file exported by time, taking turns. Before anything is timed it
// checks the depth log (the number of levels, the strays set aside, a level's mean worked out
// here from the readings of its interval) and exits with 1 when wrong; each export's peak memory
// (VmHWM, reset before it) is printed beside its times.
//
//   build/bench/bench_lasexport [rounds] [day|month|both|depth]

#include "pagefiles.h"
#include "procstatus.h"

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

// The drilling month: one reading a second.
constexpr double kRate = 0.0005;       // metres a second on bottom
constexpr int kDrilling = 22 * 3600;    // seconds of each day on bottom
constexpr long long kStrayEvery = 100003;
constexpr int kDepthParameters = pagefiles::kMeasured;

float drillDepth(long long r)
{
    if (r % kStrayEvery == 50000)
        return 5000.0f;
    const long long day = r / 86400, s = r % 86400;
    const double top = 1000.0 + double(day) * kDrilling * kRate;
    if (s < kDrilling)
        return float(top + double(s) * kRate);
    const double u = double(s - kDrilling) / double(86400 - kDrilling);
    return float(top + kDrilling * kRate - 500.0 * std::sin(u * 3.14159265358979));
}

QString drillFile(int rows)
{
    const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("drill54-%1.mdb").arg(rows));
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    for (const QString &f : {part, part + QStringLiteral("-wal"), part + QStringLiteral("-shm")})
        QFile::remove(f);
    {
        db::Connection con;
        con.open(part, db::OpenMode::Create);
        QString create = QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, "
                                        "\"Depth\" REAL");
        QString insert = QStringLiteral("INSERT INTO logData VALUES (NULL, ?, ?, ?");
        for (int j = 1; j <= kDepthParameters; ++j) {
            create += QStringLiteral(", \"P%1\" REAL").arg(j);
            insert += QStringLiteral(", ?");
        }
        con.exec(create + QStringLiteral(")"));
        con.exec(QStringLiteral("CREATE INDEX DateTime ON logData (\"Date\", \"Time\")"));
        con.exec(QStringLiteral("CREATE TABLE GraphSettings (\"ParameterName\" TEXT, \"units\" TEXT)"));
        con.exec(QStringLiteral("INSERT INTO GraphSettings VALUES ('Depth', 'm')"));
        for (int j = 1; j <= kDepthParameters; ++j)
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES (?, ?)"),
                        {j == 5 ? QStringLiteral("Total Gas") : QStringLiteral("P%1").arg(j), j == 5 ? QStringLiteral("%") : QString()});
        db::Statement ins = con.prepare(insert + QStringLiteral(")"));
        for (int r = 0; r < rows;) {
            db::Transaction tr(con);
            for (const int end = std::min(rows, r + 100000); r < end; ++r) {
                const double t = pagefiles::rowTime(r);
                ins.bind(1, dbase::StoredDate(t));
                ins.bind(2, dbase::StoredTime(t));
                ins.bindDouble(3, double(drillDepth(r)));
                for (int j = 1; j <= kDepthParameters; ++j)
                    ins.bindDouble(j + 3, pagefiles::value(r, j));
                ins.execute();
            }
            tr.commit();
        }
    }
    if (!QFile::rename(part, path)) {
        std::fprintf(stderr, "%s could not be renamed\n", qPrintable(part));
        std::exit(1);
    }
    return path;
}

// The depth log against the rule worked out here: the levels from the first to the deepest
// depth drilled, each once; the strays set aside; the mean of P1 and the most of the gas curve
// (P5) over the readings of a level in the middle. Empty when right, else what is wrong.
std::string depthFault(const QString &path, int rows)
{
    double bottom = drillDepth(0), deepest = bottom;
    long long strays = 0;
    const long probe = std::lround((1000.0 + 15.3 * kDrilling * kRate) * 10); // a level on day 15
    double sum = 0, most = -1e9;
    int n = 0;
    for (long long r = 1; r < rows; ++r) {
        const double d = drillDepth(r);
        if (r % kStrayEvery == 50000) {
            ++strays;
            continue;
        }
        if (d <= bottom)
            continue;
        bottom = d;
        deepest = std::max(deepest, d);
        if (std::ceil(d * 10 - 2e-7 * d * 10) == double(probe)) {
            sum += pagefiles::value(r, 1);
            most = std::max(most, pagefiles::value(r, 5));
            ++n;
        }
    }
    const long first = std::lround(std::floor(drillDepth(0) * 10 + 1e-3)) + 1, last = std::lround(std::floor(deepest * 10 + 1e-3));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "depth LAS: cannot read " + path.toStdString();
    long lines = 0, expectLevel = first;
    bool data = false, probed = false, strayNoted = false;
    std::string wrong;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!data) {
            data = line.startsWith("~ASCII");
            if (line.startsWith("Readings set aside as stray depths: "))
                strayNoted = line.mid(36).trimmed().toLongLong() == strays;
            continue;
        }
        const QList<QByteArray> v = line.trimmed().split(' ');
        const long level = std::lround(v[0].toDouble() * 10);
        if (level != expectLevel++ && wrong.empty())
            wrong = "level " + v[0].toStdString() + " out of turn";
        if (level == probe)
            probed = n > 0 && v.size() == kDepthParameters + 2 && float(v[2].toDouble()) == float(sum / n) &&
                     v[6].toDouble() == most;
        ++lines;
    }
    if (wrong.empty() && lines == last - first + 1 && probed && strayNoted)
        return {};
    return "depth LAS " + path.toStdString() + ": " + std::to_string(lines) + " levels (expected " + std::to_string(last - first + 1) +
           "), " + wrong + (probed ? "" : " level " + std::to_string(probe) + " WRONG") + (strayNoted ? "" : " strays not counted");
}

// Peak memory of what runs between the two calls: the high-water mark reset, then read.
void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

int depthRun(int rounds)
{
    const int rows = pagefiles::kMonth;
    const QString mdb = drillFile(rows);
    QTemporaryDir out(QDir(qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"))).absoluteFilePath(QStringLiteral("las-XXXXXX")));
    const QString depthPath = out.filePath(QStringLiteral("depth.las")), timePath = out.filePath(QStringLiteral("time.las"));
    LasExport::Options byDepth;
    byDepth.depth = QStringLiteral("Depth");
    byDepth.step = 0.1;
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        LasExport::WriteLas(con, byDepth, depthPath);
        if (const std::string fault = depthFault(depthPath, rows); !fault.empty())
            return checked::Fail(fault);
        LasExport::Outcome outcome;
        LasExport::WriteLas(con, {}, timePath, {}, &outcome);
        if (outcome.lines != rows)
            return checked::Fail("time LAS: " + std::to_string(outcome.lines) + " lines (expected " + std::to_string(rows) + ")");
        QFile::remove(depthPath);
        QFile::remove(timePath);
    }
    std::vector<double> depthMs, timeMs, depthPeak, timePeak;
    for (int round = 0; round < rounds; ++round) {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        QElapsedTimer t;
        resetPeak();
        t.start();
        LasExport::WriteLas(con, byDepth, depthPath);
        depthMs.push_back(double(t.nsecsElapsed()) / 1e6);
        depthPeak.push_back(double(ProcStatusKiB(0, "VmHWM")) / 1024.0);
        QFile::remove(depthPath);
        resetPeak();
        t.restart();
        LasExport::WriteLas(con, {}, timePath);
        timeMs.push_back(double(t.nsecsElapsed()) / 1e6);
        timePeak.push_back(double(ProcStatusKiB(0, "VmHWM")) / 1024.0);
        QFile::remove(timePath);
    }
    stats("DEPTH", rows, depthMs);
    stats("TIME", rows, timeMs);
    std::sort(depthPeak.begin(), depthPeak.end());
    std::sort(timePeak.begin(), timePeak.end());
    std::printf("peak memory (VmHWM): depth %.0f-%.0f MB, time %.0f-%.0f MB\n", depthPeak.front(), depthPeak.back(), timePeak.front(),
                timePeak.back());
    const std::vector<double> ratio = rounds::ratios(depthMs, timeMs);
    std::printf("DEPTH / TIME  median %.2fx  round by round %.2f-%.2f\n", rounds::median(depthMs) / rounds::median(timeMs),
                rounds::least(ratio), rounds::most(ratio));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString which = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("both");
    if (which == QLatin1String("depth"))
        return depthRun(rounds);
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
            LasExport::Outcome outcome;
            LasExport::WriteLas(con, {}, lasPath, {}, &outcome);
            const qint64 lines = outcome.lines;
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
