// The summary report editor on a day of readings at 1 s with 64 parameters: opening it, GO, a
// sort by a parameter column, go-to from the first reading to the last and a spike filter over
// the whole day; the live window's refresh on 100,000 summary rows; 10,000 readings printed to
// PDF. The files are made once in a temp folder before anything is timed.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/database.h"
#include "platform/printerchoice.h"
#include "platform/vb.h"
#include "printing/gridprinter.h"
#include "printing/printdatagrid.h"
#include "settings/parameters.h"
#include "summary/frmrtsumrep.h"
#include "summary/frmsummaryreport.h"
#include "summary/rowsmodel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_day, g_tenThousand, g_summaries;
const double kStart = vb::DateSerial(2024, 3, 1);

QString makeFile(const QString &name, int readings, int summaries)
{
    const QString path = g_dir->filePath(name);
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
    db::Transaction tr(con);
    db::Statement ins = con.prepare(QStringLiteral("INSERT INTO logData (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                    marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
    for (int k = 0; k < readings; ++k) {
        const double t = kStart + k / 86400.0;
        QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
        for (int c = 1; c <= 64; ++c)
            v << 100.0 * c + (k % 60); // slow saw: no spike at factor 2
        ins.bindAll(v);
        ins.execute();
    }
    marks << QStringLiteral("?");
    db::Statement sins = con.prepare(QStringLiteral("INSERT INTO SummaryReport VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
    for (int k = 0; k < summaries; ++k) {
        const double t = kStart + k / 86400.0;
        QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
        for (int c = 1; c <= 64; ++c)
            v << double(c);
        v << QStringLiteral("comment number %1").arg(k);
        sins.bindAll(v);
        sins.execute();
    }
    tr.commit();
    return path;
}

struct PdfPrinter : PrinterChoice::Source {
    QStringList printerNames() const override { return {QStringLiteral("PDF")}; }
    QString defaultPrinter() const override { return QStringLiteral("PDF"); }
    QString outputFile(const QString &) const override { return g_dir->filePath(QStringLiteral("out.pdf")); }
} g_printer;

void BM_EditorOpen(benchmark::State &state)
{
    gDataFileName = g_day;
    for (auto _ : state) {
        frmSummaryReport w;
        benchmark::DoNotOptimize(w.recsetLogData()->count());
    }
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond);

void BM_Go(benchmark::State &state)
{
    gDataFileName = g_day;
    frmSummaryReport w;
    for (auto _ : state)
        w.cmdUpdate_Click();
}
BENCHMARK(BM_Go)->Unit(benchmark::kMillisecond);

void BM_ParameterColumnSort(benchmark::State &state)
{
    gDataFileName = g_day;
    frmSummaryReport w;
    for (auto _ : state)
        w.logDataGrid_HeadClick(40);
}
BENCHMARK(BM_ParameterColumnSort)->Unit(benchmark::kMillisecond);

void BM_GoToFirstToLast(benchmark::State &state)
{
    gDataFileName = g_day;
    frmSummaryReport w;
    for (auto _ : state) {
        w.recsetLogData()->moveFirst();
        w.Text1->setText(w.txtEndTime->text());
        w.cmdGo_Click();
    }
}
BENCHMARK(BM_GoToFirstToLast)->Unit(benchmark::kMillisecond);

void BM_FilterOverTheDay(benchmark::State &state)
{
    gDataFileName = g_day;
    frmSummaryReport w;
    for (auto _ : state) {
        w.recsetLogData()->moveFirst();
        w.cmdFilter_Click();
    }
}
BENCHMARK(BM_FilterOverTheDay)->Unit(benchmark::kMillisecond);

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
    g_day = makeFile(QStringLiteral("day.mdb"), 86400, 0);
    g_tenThousand = makeFile(QStringLiteral("ten.mdb"), 10000, 0);
    g_summaries = makeFile(QStringLiteral("summaries.mdb"), 0, 100000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
