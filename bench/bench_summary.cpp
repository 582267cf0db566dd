// The summary report editor on readings at 1 s with 64 parameters: opening it, GO, a sort by a
// parameter column, on a day; go-to from the first reading to the last (and back) and a spike
// filter over a day's readings, each on a file of one day (86,400 rows) and one of thirty days
// (2,592,000 rows), with the ratio of the two; the live window's refresh on 100,000 summary
// rows; 10,000 readings printed to PDF.
//
// The day's and the month's files are made once in the folder named by KORA_BENCH_DATA (default:
// bench-data under the working folder; the month's is about 1.5 GB) and reused; the small ones
// in a temp folder. Everything is made before anything is timed.

#include "benchratio.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/database.h"
#include "platform/printerchoice.h"
#include "platform/vb.h"
#include "printing/gridprinter.h"
#include "printing/printdatagrid.h"
#include "settings/parameters.h"
#include "summary/editorlogic.h"
#include "summary/frmrtsumrep.h"
#include "summary/frmsummaryreport.h"
#include "summary/rowsmodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kDay = 86400, kMonth = 30 * 86400;

QTemporaryDir *g_dir = nullptr;
QString g_tenThousand, g_summaries;
std::map<int, QString> g_files; // rows -> file
double start() { return vb::DateSerial(2024, 3, 1); }

void fill(const QString &path, int readings, int summaries)
{
    db::Connection con;
    con.open(path, db::OpenMode::Create);
    QStringList cols{QStringLiteral("\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("\"Date\" TEXT"), QStringLiteral("\"Time\" TEXT")};
    QStringList sum{QStringLiteral("\"Date\" TEXT"), QStringLiteral("\"Time\" TEXT")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    for (int c = 1; c <= 64; ++c) {
        cols << QStringLiteral("\"P%1\" REAL").arg(c);
        sum << QStringLiteral("\"P%1\" REAL").arg(c);
        marks << QStringLiteral("?");
    }
    sum << QStringLiteral("\"Comments\" TEXT");
    con.exec(QStringLiteral("CREATE TABLE logData (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")"));
    con.exec(QStringLiteral("CREATE INDEX logDataTime ON logData (\"Date\", \"Time\")"));
    con.exec(QStringLiteral("CREATE TABLE SummaryReport (") + sum.join(QStringLiteral(", ")) + QStringLiteral(")"));
    QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")};
    for (int c = 1; c <= 64; ++c)
        names << QStringLiteral("\"P%1\"").arg(c);
    db::Statement ins = con.prepare(QStringLiteral("INSERT INTO logData (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                    marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
    // A transaction a day keeps the journal small on the month's file.
    for (int done = 0; done < readings;) {
        db::Transaction tr(con);
        for (const int end = std::min(readings, done + kDay); done < end; ++done) {
            const double t = start() + done / 86400.0;
            ins.bind(1, dbase::StoredDate(t));
            ins.bind(2, dbase::StoredTime(t));
            for (int c = 1; c <= 64; ++c)
                ins.bind(2 + c, 100.0 * c + (done % 60)); // slow saw: no spike at factor 2
            ins.execute();
        }
        tr.commit();
    }
    marks << QStringLiteral("?");
    db::Transaction tr(con);
    db::Statement sins = con.prepare(QStringLiteral("INSERT INTO SummaryReport VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
    for (int k = 0; k < summaries; ++k) {
        const double t = start() + k / 86400.0;
        QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
        for (int c = 1; c <= 64; ++c)
            v << double(c);
        v << QStringLiteral("comment number %1").arg(k);
        sins.bindAll(v);
        sins.execute();
    }
    tr.commit();
}

QString makeFile(const QString &name, int readings, int summaries)
{
    const QString path = g_dir->filePath(name);
    fill(path, readings, summaries);
    return path;
}

// The file of `rows` readings in the shared folder, made when it is not there yet, and checked:
// its first reading is 1 March 2024 00:00:00 and it has all its rows.
QString sharedFile(int rows)
{
    const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("summary-%1.mdb").arg(rows));
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "making %s ...\n", qPrintable(path));
        const QString making = path + QStringLiteral(".making");
        QFile::remove(making);
        fill(making, rows, 0);
        QFile::rename(making, path);
    }
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    const QString first = con.scalar(QStringLiteral("SELECT \"Date\" || ' ' || \"Time\" FROM logData ORDER BY \"Date\", \"Time\" LIMIT 1")).toString();
    const int count = con.scalar(QStringLiteral("SELECT max(ID) FROM logData")).toInt();
    if (first != QStringLiteral("2024-03-01 00:00:00") || count != rows) {
        std::fprintf(stderr, "%s: first reading %s, %d rows; expected 2024-03-01 00:00:00 and %d (delete the file to make it again)\n",
                     qPrintable(path), qPrintable(first), count, rows);
        std::exit(1);
    }
    return path;
}

struct PdfPrinter : PrinterChoice::Source {
    QStringList printerNames() const override { return {QStringLiteral("PDF")}; }
    QString defaultPrinter() const override { return QStringLiteral("PDF"); }
    QString outputFile(const QString &) const override { return g_dir->filePath(QStringLiteral("out.pdf")); }
} g_printer;

void BM_EditorOpen(benchmark::State &state)
{
    gDataFileName = g_files[kDay];
    for (auto _ : state) {
        frmSummaryReport w;
        benchmark::DoNotOptimize(w.recsetLogData()->count());
    }
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond);

void BM_Go(benchmark::State &state)
{
    gDataFileName = g_files[kDay];
    frmSummaryReport w;
    for (auto _ : state)
        w.cmdUpdate_Click();
}
BENCHMARK(BM_Go)->Unit(benchmark::kMillisecond);

void BM_ParameterColumnSort(benchmark::State &state)
{
    gDataFileName = g_files[kDay];
    frmSummaryReport w;
    for (auto _ : state)
        w.logDataGrid_HeadClick(40);
}
BENCHMARK(BM_ParameterColumnSort)->Unit(benchmark::kMillisecond);

// state.range(0): rows of the file; state.range(1): 0 first -> last, 1 last -> first.
void BM_GoTo(benchmark::State &state)
{
    gDataFileName = g_files[int(state.range(0))];
    frmSummaryReport w;
    auto &rows = *w.recsetLogData();
    if (rows.count() != state.range(0))
        state.SkipWithError("the editor does not show every reading");
    const bool back = state.range(1) != 0;
    const QString to = back ? w.txtBeginTime->text() : w.txtEndTime->text();
    for (auto _ : state) {
        state.PauseTiming();
        back ? rows.moveLast() : rows.moveFirst();
        w.Text1->setText(to);
        state.ResumeTiming();
        w.cmdGo_Click();
    }
    if (rows.position() != (back ? 0 : rows.count() - 1))
        state.SkipWithError("go-to did not land on the other end");
}
BENCHMARK(BM_GoTo)
    ->ArgNames({"rows", "back"})
    ->Args({kDay, 0})
    ->Args({kMonth, 0})
    ->Args({kDay, 1})
    ->Args({kMonth, 1})
    ->Unit(benchmark::kMillisecond);

// A day's readings (the fifteenth day of the month's file), all 64 columns tested, no spike.
void BM_FilterOverADay(benchmark::State &state)
{
    gDataFileName = g_files[int(state.range(0))];
    frmSummaryReport w;
    const double day = state.range(0) == kDay ? start() : start() + 14;
    w.txtBeginTime->setText(Summary::MomentText(day));
    w.txtEndTime->setText(Summary::MomentText(day + (kDay - 1) / 86400.0));
    w.cmdUpdate_Click();
    auto &rows = *w.recsetLogData();
    if (rows.count() != kDay)
        state.SkipWithError("the window does not hold a day");
    for (auto _ : state) {
        state.PauseTiming();
        rows.moveFirst();
        state.ResumeTiming();
        w.cmdFilter_Click();
    }
    if (!rows.eof())
        state.SkipWithError("the filter stopped before the end");
    state.SetItemsProcessed(state.iterations() * kDay);
}
BENCHMARK(BM_FilterOverADay)->ArgNames({"rows"})->Arg(kDay)->Arg(kMonth)->Unit(benchmark::kMillisecond);

void BM_RefreshGrid100k(benchmark::State &state)
{
    gDataFileName = g_summaries;
    frmRTSumRep w;
    for (auto _ : state)
        w.RefreshGrid();
}
BENCHMARK(BM_RefreshGrid100k)->Unit(benchmark::kMillisecond);

void BM_Print10kReadings(benchmark::State &state)
{
    gDataFileName = g_tenThousand;
    PrinterChoice::setSource(&g_printer);
    // Sixteen shown parameters: 64 columns are wider than a row of text can be laid out in.
    for (int c = 17; c <= 64; ++c)
        gDisplayParameters[c].GraphVisible = false;
    frmSummaryReport w;
    auto &model = static_cast<Summary::RowsModel &>(*w.logDataGrid->model());
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        PrinterChoice::Aim(printer);
        PrintDataGrid::PagePrinter pages(printer);
        Summary::GridPrintSource source(*w.logDataGrid, model);
        PrintDataGrid::PrintGrid(source, pages, QStringLiteral("Data Log"), 0);
    }
}
BENCHMARK(BM_Print10kReadings)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    gNumberOfParameters = 64;
    for (int c = 1; c <= 64; ++c) {
        gDisplayParameters[c].name = QStringLiteral("P%1").arg(c);
        gDisplayParameters[c].GraphVisible = true;
    }
    g_files[kDay] = sharedFile(kDay);
    g_files[kMonth] = sharedFile(kMonth);
    g_tenThousand = makeFile(QStringLiteral("ten.mdb"), 10000, 0);
    g_summaries = makeFile(QStringLiteral("summaries.mdb"), 0, 100000);
    benchmark::Initialize(&argc, argv);
    RatioReporter report("rows:86400", "rows:2592000");
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return 0;
}
