#pragma once
// The recorded files that bench_history and bench_printpage read: one reading a second from
// 1 March 2024 00:00:00 with 54 device parameters, a day (86,400 rows) and thirty days
// (2,592,000 rows, about 1.3 GB), each with 100,000 summary rows spread over its first day and
// stored out of time order. They are made once in the folder named by KORA_BENCH_DATA (default
// bench-data under the working folder) and reused; a file whose first and last rows are not the
// dates they should be (a build that dated rows wrongly made it) stops the run.
//
// Dates are worked out inside functions: a date made at namespace scope may be made before the
// date functions are ready.

#include "benchratio.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/parameters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace pagefiles {

constexpr int kMeasured = 54;
constexpr int kDay = 86400;
constexpr int kMonth = 30 * 86400;
constexpr int kSummaryRows = 100000;

inline double start() { return vb::DateSerial(2024, 3, 1); }
inline double rowTime(long long r) { return start() + double(r) / 86400.0; }
// The row whose moment summary row r holds: spread over the first day, out of time order.
inline long long commentRow(int r) { return (r * 7919LL) % kDay; }
// Some values lie off a 0..100 scale.
inline double value(long long r, int j) { return double((r / 7 + j * 13) % 120) - 10; }

// Parameter p is P<p>, in m, on 0..100.
inline ParameterDefinition &named(int p)
{
    ParameterDefinition &r = gDisplayParameters[p];
    r.name = QStringLiteral("P%1").arg(p);
    r.units = QStringLiteral("m");
    r.min = 0;
    r.max = 100;
    return r;
}

// The device parameters P1..P54 of the files.
inline void defineMeasured()
{
    gNumberOfParameters = kMeasured;
    for (int j = 1; j <= kMeasured; ++j)
        named(j).Gain = 1;
}

// The formula parameters P55..P64 over the device parameters.
constexpr int kFormulas = 10;
inline const QStringList &formulas()
{
    static const QStringList f = {
        QStringLiteral("{p1}+{p2}"),         QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),         QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"),    QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    return f;
}

// The device parameters, then the formulas named like them, all shown in graph window 1. `look`
// gives each the rest of its face (colour, format, wrapping) before the formulas are copied from
// theirs; which of them slot 1 shows is the caller's.
inline void defineParameters(const std::function<void(int p, ParameterDefinition &)> &look)
{
    defineMeasured();
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    for (int p = 1; p <= kMeasured + kFormulas; ++p) {
        ParameterDefinition &r = p > kMeasured ? named(p) : gDisplayParameters[p];
        r.FormIndex = 1;
        r.GraphVisible = true;
        look(p, r);
        if (p > kMeasured) {
            gFormulae[p - kMeasured] = formulas()[p - kMeasured - 1];
            gFormulaParameters[p - kMeasured] = r;
            gFormulaParameters[p - kMeasured].resetStatistics();
        }
    }
    gDisplayParameterCount = kMeasured + kFormulas;
}

// The first and last rows' texts against the dates they should hold.
inline void check(const QString &path, int rows)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    const QString sql = QStringLiteral("SELECT \"Date\" || ' ' || \"Time\" FROM \"logData\" ORDER BY \"ID\" %1 LIMIT 1");
    const QString first = con.scalar(sql.arg(QStringLiteral("ASC"))).toString();
    const QString last = con.scalar(sql.arg(QStringLiteral("DESC"))).toString();
    const auto text = [](double t) { return dbase::StoredDate(t) + u' ' + dbase::StoredTime(t); };
    const QString wantFirst = text(rowTime(0)), wantLast = text(rowTime(rows - 1));
    if (first != wantFirst || last != wantLast) {
        std::fprintf(stderr, "%s: rows from %s to %s, expected %s to %s (delete the file to make it again)\n",
                     qPrintable(path), qPrintable(first), qPrintable(last), qPrintable(wantFirst), qPrintable(wantLast));
        std::exit(1);
    }
}

// The file of `rows` rows, made when it is not there yet. The data file's globals are left reset.
inline QString file(int rows)
{
    const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("page54-%1.mdb").arg(rows));
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "making %s ...\n", qPrintable(path));
        // Made under a name of its own and renamed when whole, so a run cut short leaves no file.
        const QString part = path + QStringLiteral(".part");
        for (const QString &f : {part, part + QStringLiteral("-wal"), part + QStringLiteral("-shm")})
            QFile::remove(f);
        defineMeasured();
        dbase::CreateDataFile(part);
        dbase::resetGlobals();
        {
            db::Connection con;
            con.open(part, db::OpenMode::ReadWrite);
            QString sql = QStringLiteral("INSERT INTO \"logData\" VALUES (NULL, ?, ?");
            for (int j = 1; j <= kMeasured; ++j)
                sql += QStringLiteral(", ?");
            sql += u')';
            db::Statement insert = con.prepare(sql);
            for (int r = 0; r < rows;) {
                db::Transaction tr(con);
                for (const int end = std::min(rows, r + 100000); r < end; ++r) {
                    const double t = rowTime(r);
                    insert.bind(1, dbase::StoredDate(t));
                    insert.bind(2, dbase::StoredTime(t));
                    for (int j = 1; j <= kMeasured; ++j)
                        insert.bind(j + 2, value(r, j));
                    insert.execute();
                }
                tr.commit();
            }
            const QStringList cols = con.columnNames(QStringLiteral("SummaryReport"));
            db::Transaction tr(con);
            db::Statement comment = con.prepare(QStringLiteral("INSERT INTO \"SummaryReport\" (\"Date\", \"Time\", ") +
                                                db::quoteIdentifier(cols.last()) + QStringLiteral(") VALUES (?, ?, ?)"));
            for (int r = 0; r < kSummaryRows; ++r) {
                const double t = rowTime(commentRow(r));
                comment.bind(1, dbase::StoredDate(t));
                comment.bind(2, dbase::StoredTime(t));
                comment.bind(3, QStringLiteral("Connection made, circulating at %1 l/min").arg(r % 3000));
                comment.execute();
            }
            tr.commit();
            con.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        if (!QFile::rename(part, path)) {
            std::fprintf(stderr, "%s could not be renamed\n", qPrintable(part));
            std::exit(1);
        }
    }
    check(path, rows);
    return path;
}

// Both files made (or checked) before anything is timed, then the benchmarks run, each on the
// month's file paired with the same on the day's; `pairs` adds the caller's own pairings. The
// status is nonzero when a benchmark found its work not done. Listing makes no file.
inline int RunBenchmarks(int &argc, char **argv, const std::function<void(RatioReporter &)> &pairs = {})
{
    RatioReporter report("rows:86400", "rows:2592000");
    report.beforeFirstRun([] {
        for (int rows : {kDay, kMonth})
            file(rows);
    });
    if (pairs)
        pairs(report);
    return checked::Run(argc, argv, report);
}

} // namespace pagefiles
