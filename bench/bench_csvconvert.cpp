// A whole CSV conversion of a generated file: rows of a date, a time and 20 values, analysed, read
// into grid pages and written to a new data file, page by page as the wizard writes; the same rows
// written as a ru-RU spreadsheet writes them (";", decimal commas, no-break spaces) beside it. Prints rows
// per second of each stage, the peak resident memory and the time to make the tables of a
// 1,309-column file; the same file is then imported by the sqlite3 program in the same run, when
// installed, and the conversion's rows per second are given as a share of the import's.
//
// The CSV file is made once in the folder named by KORA_BENCH_DATA (default: bench-data under the
// current folder) as csvconvert-<rows>.csv; the data files are written in a temporary folder there.
// The conversion and the import take turns for a number of rounds (3 unless given), each timed on
// the wall clock and in CPU time; the best rounds are compared, and the ratio of round k to round k
// is given as its median over the rounds with the least and the most (on a loaded machine a best
// round can fall on a quiet moment for one side only).
//
//   build/bench/bench_csvconvert [rows] [rounds]

#include "procstatus.h"

#include "csvconvert/convertcsv.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <sys/resource.h>

namespace {

// CPU time (user and system) of this process or of its finished children, in ms: on a loaded
// machine steadier than the wall clock.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The two files: the program's own form, and a ru-RU spreadsheet's (";" between fields, a decimal
// comma and a no-break space between thousands), whose values are ten times larger so that most
// of them have thousands; and the plain file's own values written the ru-RU way, byte for byte as
// long, so that the two forms compare on the same numbers.
enum class Form { Plain, DecimalComma, CommaSameValues };

int valueBase(Form form) { return form == Form::DecimalComma ? 100 : 10; }

const char *fileSuffix(Form form)
{
    return form == Form::Plain ? "" : form == Form::DecimalComma ? "-ru" : "-ru-same";
}

QByteArray csvLine(int r, Form form = Form::Plain)
{
    const char sep = form == Form::Plain ? ',' : ';';
    QByteArray line = vb::FormatDate(vb::DateSerial(2024, 2, 1) + r / 86400.0, QStringLiteral("dd-mmm-yyyy,hh:mm:ss")).toLatin1();
    if (form != Form::Plain)
        line.replace(',', sep);
    for (int c = 1; c <= 20; ++c) {
        QByteArray v = QByteArray::number(c * valueBase(form) + (r % 997) * 0.125, 'f', 3);
        if (form != Form::Plain) {
            v.replace('.', ',');
            const qsizetype whole = v.indexOf(',');
            if (whole > 3)
                v.insert(whole - 3, "\xC2\xA0");
        }
        line += sep + v;
    }
    return line + "\r\n";
}

// The file of `rows` rows, made when it is not there yet; one that is there must end with the
// last row.
QString csvFile(const QString &folder, int rows, Form form = Form::Plain)
{
    const QString path = QDir(folder).absoluteFilePath(
        QStringLiteral("csvconvert-%1%2.csv").arg(rows).arg(QLatin1String(fileSuffix(form))));
    if (QFileInfo::exists(path)) {
        QFile f(path);
        const QByteArray last = csvLine(rows - 1, form);
        if (f.open(QIODevice::ReadOnly) && f.size() > last.size() && f.seek(f.size() - last.size()) && f.readAll() == last)
            return path;
        std::fprintf(stderr, "%s does not end with row %d: delete it to make it again\n", qPrintable(path), rows);
        std::exit(1);
    }
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    // Made under a name of its own and renamed when whole, so a run cut short leaves no file.
    const QString part = path + QStringLiteral(".part");
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::exit(2);
    const char sep = form == Form::Plain ? ',' : ';';
    QByteArray header = QByteArray("Date") + sep + "Time";
    for (int c = 1; c <= 20; ++c)
        header += sep + QByteArray("P") + QByteArray::number(c);
    f.write(header + "\r\n");
    for (int r = 0; r < rows; ++r)
        f.write(csvLine(r, form));
    f.close();
    if (!QFile::rename(part, path))
        std::exit(2);
    return path;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// The whole conversion into `mdb`.
// `decimalComma`: the user picks the decimal comma under "Numbers" in the wizard, as for a file whose
// every value reads either way ("10,125").
Timing convert(const QString &csv, const QString &mdb, int rows, bool report, const char *what = "conversion", bool decimalComma = false)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuMs(RUSAGE_SELF);
    gCSVFileName = csv;
    ConvertCSVtoMDB::AnalyseHeader();
    ConvertCSVtoMDB::CsvGrid grid;
    grid.load();
    if (decimalComma)
        grid.setDecimalComma(true);
    const qint64 loadMs = timer.restart();
    gMDBFileName = mdb;
    ConvertCSVtoMDB::CreateMDBSchema();
    ConvertCSVtoMDB::WriteDefaultGraphSettings();
    for (int p = 0; p < grid.pageCount(); ++p) {
        ConvertCSVtoMDB::WriteLogDataFromGrid(grid, p);
        ConvertCSVtoMDB::WriteSummaryFromComments(grid, p);
    }
    ConvertCSVtoMDB::FinishDataFile();
    const qint64 writeMs = timer.elapsed();
    const Timing t{double(loadMs + writeMs), cpuMs(RUSAGE_SELF) - cpuStart};
    if (report)
        std::printf("  %s: read into %d pages %lld ms, write %lld ms: %.0f rows/s (CPU %.0f ms, %.0f rows per CPU second)\n",
                    what, grid.pageCount(), qlonglong(loadMs), qlonglong(writeMs), rows * 1000.0 / std::max(1.0, t.wallMs), t.cpuMs,
                    rows * 1000.0 / std::max(1.0, t.cpuMs));
    return t;
}

// The figures count only if every row reached the file: the row count, the first and last rows'
// date and time, and two columns' sums (every value a multiple of 1/8, so the sums are exact).
void checkConversion(const QString &mdb, int rows, Form form = Form::Plain)
{
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    const QString sql = QStringLiteral("SELECT \"Date\" || ' ' || \"Time\" FROM \"logData\" ORDER BY \"ID\" %1 LIMIT 1");
    const QString first = con.scalar(sql.arg(QStringLiteral("ASC"))).toString();
    const QString last = con.scalar(sql.arg(QStringLiteral("DESC"))).toString();
    db::Recordset rs(db::Statement(con, QStringLiteral("SELECT COUNT(*), SUM(\"P1\"), SUM(\"P20\") FROM \"logData\"")));
    rs.next();
    double wantSum = 0;
    for (int r = 0; r < rows; ++r)
        wantSum += (r % 997) * 0.125;
    const double want1 = valueBase(form) * 1.0 * rows + wantSum, want20 = valueBase(form) * 20.0 * rows + wantSum;
    const QString format = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    const QString wantFirst = vb::FormatDate(vb::DateSerial(2024, 2, 1), format),
                  wantLast = vb::FormatDate(vb::DateSerial(2024, 2, 1) + (rows - 1) / 86400.0, format);
    if (rs.value(0).toLongLong() != rows || first != wantFirst || last != wantLast || rs.value(1).toDouble() != want1 ||
        rs.value(2).toDouble() != want20) {
        std::printf("the data file is wrong: %lld rows from %s to %s, P1 and P20 summing to %.3f and %.3f (want %d rows from "
                    "%s to %s, %.3f and %.3f)\n",
                    rs.value(0).toLongLong(), qPrintable(first), qPrintable(last), rs.value(1).toDouble(), rs.value(2).toDouble(),
                    rows, qPrintable(wantFirst), qPrintable(wantLast), want1, want20);
        std::exit(1);
    }
}

// sqlite3's own import of the same file into `db`.
Timing import(const QString &sqlite, const QString &csv, const QString &db, int rows, bool report, Form form = Form::Plain)
{
    QProcess p;
    const double childCpu = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    const char sep = form == Form::Plain ? ',' : ';';
    p.start(sqlite, {db, QStringLiteral(".mode csv"), QStringLiteral(".separator \"%1\"").arg(QLatin1Char(sep)),
                     QStringLiteral(".import '%1' readings").arg(csv)});
    p.waitForFinished(-1);
    const Timing t{double(timer.elapsed()), cpuMs(RUSAGE_CHILDREN) - childCpu};
    // The reference counts only if it imported every row (the header row names the columns).
    const QList<QByteArray> fields = csvLine(rows - 1, form).trimmed().split(sep);
    QString count, last;
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        db::Connection con;
        con.open(db, db::OpenMode::ReadOnly);
        count = con.scalar(QStringLiteral("SELECT COUNT(*) FROM readings")).toString();
        last = con.scalar(QStringLiteral("SELECT \"Date\" || ',' || \"Time\" FROM readings ORDER BY rowid DESC LIMIT 1")).toString();
    }
    if (count != QString::number(rows) || last.toLatin1() != fields.value(0) + ',' + fields.value(1)) {
        std::printf("sqlite3 .import failed (exit %d): %s rows, the last dated %s\n%s\n", p.exitCode(), qPrintable(count),
                    qPrintable(last), p.readAllStandardError().constData());
        std::exit(1);
    }
    if (report)
        std::printf("  sqlite3 .import%s: %.0f ms: %.0f rows/s (CPU %.0f ms, %.0f rows per CPU second)\n",
                    form == Form::Plain ? "" : " of the ru-RU file with thousands", t.wallMs,
                    rows * 1000.0 / std::max(1.0, t.wallMs), t.cpuMs, rows * 1000.0 / std::max(1.0, t.cpuMs));
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
    QDir().mkpath(folder);
    const QString csv = csvFile(folder, rows);
    const QString ruCsv = csvFile(folder, rows, Form::DecimalComma);
    const QString sameCsv = csvFile(folder, rows, Form::CommaSameValues);
    QTemporaryDir temp(QDir(folder).absoluteFilePath(QStringLiteral("csvbench-XXXXXX")));
    std::printf("file: %d rows x 20 values, %.1f MB; ru-RU with thousands %.1f MB; ru-RU of the same values %.1f MB\n", rows,
                QFile(csv).size() / 1e6, QFile(ruCsv).size() / 1e6, QFile(sameCsv).size() / 1e6);
    const long before = ProcStatusKiB(0, "VmHWM");
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty())
        std::printf("sqlite3 not installed: no comparison\n");

    // Before anything is timed, a conversion and an import checked (and the file read once).
    const QString mdb = temp.filePath(QStringLiteral("readings.mdb"));
    const QString db = temp.filePath(QStringLiteral("import.db"));
    convert(csv, mdb, rows, false);
    checkConversion(mdb, rows);
    QFile::remove(mdb);
    convert(ruCsv, mdb, rows, false);
    checkConversion(mdb, rows, Form::DecimalComma);
    QFile::remove(mdb);
    convert(sameCsv, mdb, rows, false, "", true);
    checkConversion(mdb, rows, Form::CommaSameValues);
    QFile::remove(mdb);
    if (!sqlite.isEmpty()) {
        import(sqlite, csv, db, rows, false);
        QFile::remove(db);
        import(sqlite, ruCsv, db, rows, false, Form::DecimalComma);
        QFile::remove(db);
    }
    std::printf("checked: the conversion writes every row of the three files, sqlite3 imports every row of two\n");

    Timing ours{1e300, 1e300}, theirs{1e300, 1e300}, ru{1e300, 1e300}, same{1e300, 1e300}, ruTheirs{1e300, 1e300};
    long peak = 0;
    // Conversion / import in rows per second, round by round: wall and CPU, plain and ru-RU files.
    std::vector<double> byRound[4];
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        const Timing t = convert(csv, mdb, rows, true);
        peak = std::max(peak, ProcStatusKiB(0, "VmHWM"));
        checkConversion(mdb, rows);
        QFile::remove(mdb);
        ours = {std::min(ours.wallMs, t.wallMs), std::min(ours.cpuMs, t.cpuMs)};
        const Timing c = convert(ruCsv, mdb, rows, true, "ru-RU \";\" decimal-comma conversion");
        checkConversion(mdb, rows, Form::DecimalComma);
        QFile::remove(mdb);
        ru = {std::min(ru.wallMs, c.wallMs), std::min(ru.cpuMs, c.cpuMs)};
        const Timing v = convert(sameCsv, mdb, rows, true, "ru-RU \";\" decimal-comma conversion of the plain file's values", true);
        checkConversion(mdb, rows, Form::CommaSameValues);
        QFile::remove(mdb);
        same = {std::min(same.wallMs, v.wallMs), std::min(same.cpuMs, v.cpuMs)};
        if (!sqlite.isEmpty()) {
            const Timing i = import(sqlite, csv, db, rows, true);
            QFile::remove(db);
            theirs = {std::min(theirs.wallMs, i.wallMs), std::min(theirs.cpuMs, i.cpuMs)};
            byRound[0].push_back(i.wallMs / t.wallMs);
            byRound[1].push_back(i.cpuMs / t.cpuMs);
            const Timing j = import(sqlite, ruCsv, db, rows, true, Form::DecimalComma);
            QFile::remove(db);
            ruTheirs = {std::min(ruTheirs.wallMs, j.wallMs), std::min(ruTheirs.cpuMs, j.cpuMs)};
            byRound[2].push_back(j.wallMs / c.wallMs);
            byRound[3].push_back(j.cpuMs / c.cpuMs);
        }
    }
    std::printf("best conversion: %.0f rows/s, %.0f rows per CPU second\n", rows * 1000.0 / ours.wallMs, rows * 1000.0 / ours.cpuMs);
    std::printf("best ru-RU decimal-comma conversion: %.0f rows/s, %.0f rows per CPU second (%.2f and %.2f of the plain file's)\n",
                rows * 1000.0 / ru.wallMs, rows * 1000.0 / ru.cpuMs, ours.wallMs / ru.wallMs, ours.cpuMs / ru.cpuMs);
    std::printf("  in bytes a second: %.2f and %.2f of the plain file's (the file is %.2f times as long)\n",
                QFile(ruCsv).size() / ru.wallMs / (QFile(csv).size() / ours.wallMs),
                QFile(ruCsv).size() / ru.cpuMs / (QFile(csv).size() / ours.cpuMs), double(QFile(ruCsv).size()) / double(QFile(csv).size()));
    std::printf("best ru-RU decimal-comma conversion of the plain file's values: %.0f rows/s, %.0f rows per CPU second (%.2f and %.2f "
                "of the plain file's)\n",
                rows * 1000.0 / same.wallMs, rows * 1000.0 / same.cpuMs, ours.wallMs / same.wallMs, ours.cpuMs / same.cpuMs);
    if (!sqlite.isEmpty()) {
        std::printf("best sqlite3 .import: %.0f rows/s, %.0f rows per CPU second\n", rows * 1000.0 / theirs.wallMs,
                    rows * 1000.0 / theirs.cpuMs);
        std::printf("conversion / import, rows/s of the best rounds: %.2f wall, %.2f CPU\n", theirs.wallMs / ours.wallMs,
                    theirs.cpuMs / ours.cpuMs);
        std::printf("ru-RU file with thousands, conversion / its own import: %.2f wall, %.2f CPU\n", ruTheirs.wallMs / ru.wallMs,
                    ruTheirs.cpuMs / ru.cpuMs);
        const auto spread = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            const std::size_t n = v.size();
            const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
            return QStringLiteral("%1 [%2-%3]").arg(median, 0, 'f', 2).arg(v.front(), 0, 'f', 2).arg(v.back(), 0, 'f', 2);
        };
        std::printf("conversion / import round by round, median [min-max] over %d rounds: %s wall, %s CPU\n", rounds,
                    qPrintable(spread(byRound[0])), qPrintable(spread(byRound[1])));
        std::printf("ru-RU file with thousands, round by round: %s wall, %s CPU\n", qPrintable(spread(byRound[2])),
                    qPrintable(spread(byRound[3])));
    }
    std::printf("peak resident memory of the conversion: %ld KiB before, %ld KiB after\n", before, peak);

    // A wide file's tables: 1,309 parameter columns.
    gCSVColumnCount = 1309;
    gCSVColumnNames.ReDim(0, gCSVColumnCount);
    for (int k = 1; k <= gCSVColumnCount; ++k)
        gCSVColumnNames[k] = QStringLiteral("P%1").arg(k);
    gMDBFileName = temp.filePath(QStringLiteral("wide.mdb"));
    QElapsedTimer timer;
    timer.start();
    if (!ConvertCSVtoMDB::CreateMDBSchema()) {
        std::printf("schema of 1,309 columns failed\n");
        return 1;
    }
    ConvertCSVtoMDB::FinishDataFile();
    const qint64 schemaMs = timer.elapsed();
    // The figure counts only if both tables hold every column: ID, Date and Time or Date, Time
    // and Comments beside the 1,309 values.
    {
        db::Connection con;
        con.open(gMDBFileName, db::OpenMode::ReadOnly);
        for (const char *table : {"logData", "SummaryReport"})
            if (const QStringList cols = con.columnNames(QString::fromLatin1(table)); cols.size() != 1312 || !cols.contains(QStringLiteral("P1309"))) {
                std::printf("the wide file's %s has %lld columns, not 1,312\n", table, qlonglong(cols.size()));
                return 1;
            }
    }
    std::printf("schema of 1,309 columns: %lld ms\n", qlonglong(schemaMs));
    return 0;
}
