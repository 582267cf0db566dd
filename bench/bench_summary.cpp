// The summary report editor on readings at 1 s with 64 parameters: opening it, GO, a sort by a
// parameter column, on a day; go-to from the first reading to the last (and back) and a spike
// filter over a day's readings, each on a file of one day (86,400 rows) and one of thirty days
// (2,592,000 rows), with the ratio of the two; the live window's refresh on 100,000 summary
// rows; 10,000 readings printed to PDF.
//
// The day's and the month's files are made once in the folder named by KORA_BENCH_DATA (default:
// bench-data under the working folder; the month's is about 1.5 GB) and reused; the small ones
// in a temp folder. Everything is made before anything is timed, and each benchmark checks its
// result before it times: the grid showing the window's readings from its first second to its
// last, the rows in the order of the column clicked, go-to on the row of its moment, the filter
// through to the end with all 64 columns tested, the live grid on its 100,000 rows with the last
// one current, the PDF holding every reading.

#include "benchratio.h"
#include "tooloutput.h"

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
#include "summary/globals.h"
#include "summary/rowsmodel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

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

// A cell as the grid shows it.
QString cell(const QTableView &grid, int row, int column)
{
    return grid.model()->data(grid.model()->index(row, column), Qt::DisplayRole).toString();
}

// The readings grid shows a day's readings of the file, from `day`'s first second to its last,
// in time order. Empty when so, else what it shows.
std::string dayShownFault(const frmSummaryReport &w, double day)
{
    const QTableView &grid = *w.logDataGrid;
    const int rows = grid.model()->rowCount();
    const QString first = cell(grid, 0, 1) + u' ' + cell(grid, 0, 2), last = cell(grid, rows - 1, 1) + u' ' + cell(grid, rows - 1, 2);
    const QString wantFirst = Summary::MomentText(day), wantLast = Summary::MomentText(day + (kDay - 1) / 86400.0);
    if (rows == kDay && w.recsetLogData()->count() == kDay && first == wantFirst && last == wantLast)
        return {};
    return "the grid shows " + std::to_string(rows) + " readings from " + first.toStdString() + " to " + last.toStdString() +
           ", not " + std::to_string(kDay) + " from " + wantFirst.toStdString() + " to " + wantLast.toStdString();
}

void BM_EditorOpen(benchmark::State &state)
{
    gDataFileName = g_files[kDay];
    {
        frmSummaryReport w;
        if (!checked::Require(state, dayShownFault(w, start())))
            return;
    }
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
    // Checked before anything is timed: GO on a window sorted by a column puts the day back in
    // time order.
    w.logDataGrid_HeadClick(40);
    w.cmdUpdate_Click();
    if (!checked::Require(state, dayShownFault(w, start())))
        return;
    for (auto _ : state)
        w.cmdUpdate_Click();
}
BENCHMARK(BM_Go)->Unit(benchmark::kMillisecond);

void BM_ParameterColumnSort(benchmark::State &state)
{
    gDataFileName = g_files[kDay];
    frmSummaryReport w;
    // Checked before anything is timed: every reading, in the order of P38 (100 × 38 plus the
    // second of the minute): the grid runs from 3,800 to 3,859, never falling.
    w.logDataGrid_HeadClick(40);
    const QTableView &grid = *w.logDataGrid;
    const QString header = grid.model()->headerData(40, Qt::Horizontal, Qt::DisplayRole).toString();
    bool sorted = header == QStringLiteral("P38") && grid.model()->rowCount() == kDay;
    double before = 3800;
    for (int r = 0; r < kDay && sorted; r += 97) {
        const double v = cell(grid, r, 40).remove(u',').toDouble();
        sorted = v >= before && v <= 3859;
        before = v;
    }
    sorted = sorted && cell(grid, 0, 40) == QStringLiteral("3,800.000") && cell(grid, kDay - 1, 40) == QStringLiteral("3,859.000");
    if (!checked::Require(state, sorted, "the readings are not in the order of column " + header.toStdString()))
        return;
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
    if (!checked::Require(state, rows.count() == state.range(0), "the editor does not show every reading"))
        return;
    const bool back = state.range(1) != 0;
    const QString to = back ? w.txtBeginTime->text() : w.txtEndTime->text();
    // Checked before anything is timed: go-to lands on the row of the moment typed, the other end.
    back ? rows.moveLast() : rows.moveFirst();
    w.Text1->setText(to);
    w.cmdGo_Click();
    const int landed = rows.position(), want = back ? 0 : rows.count() - 1;
    const QString moment = landed == want ? Summary::MomentText(Summary::RowMoment(rows.value(1), rows.value(2))) : QString();
    const std::string missed =
        "go-to landed on row " + std::to_string(landed) + " (" + moment.toStdString() + "), not on " + to.toStdString();
    if (!checked::Require(state, landed == want && moment == to, missed))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        back ? rows.moveLast() : rows.moveFirst();
        w.Text1->setText(to);
        state.ResumeTiming();
        w.cmdGo_Click();
    }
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
    if (!checked::Require(state, dayShownFault(w, day)))
        return;
    // Checked before anything is timed: the filter runs through to the end with every column
    // tested, so that its window holds each column's values of the day's last two readings (its
    // 58th and 59th second of the minute: 100 × column + 58 and + 59).
    rows.moveFirst();
    w.cmdFilter_Click();
    bool tested = w.Combo1->currentIndex() <= 0 && gFilterWindow.UBound1() == 64 && gFilterWindow.UBound2() == 2;
    for (int k = 1; k <= 64 && tested; ++k)
        tested = gFilterWindow(k, 1) == 100.0 * k + 58 && gFilterWindow(k, 2) == 100.0 * k + 59;
    if (!checked::Require(state, rows.eof(), "the filter stopped at row " + std::to_string(rows.position()) + " of " +
                                                 std::to_string(kDay)) ||
        !checked::Require(state, tested, "the filter did not test all 64 columns to the day's last reading"))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        rows.moveFirst();
        state.ResumeTiming();
        w.cmdFilter_Click();
    }
    state.SetItemsProcessed(state.iterations() * kDay);
}
BENCHMARK(BM_FilterOverADay)->ArgNames({"rows"})->Arg(kDay)->Arg(kMonth)->Unit(benchmark::kMillisecond);

void BM_RefreshGrid100k(benchmark::State &state)
{
    gDataFileName = g_summaries;
    frmRTSumRep w;
    // Checked before anything is timed: the grid on the 100,000 rows, the newest current.
    w.RefreshGrid();
    const QTableView &grid = *w.DataGrid1;
    const int rows = grid.model()->rowCount(), current = grid.currentIndex().row();
    const QString comment = cell(grid, current, grid.model()->columnCount() - 1);
    if (!checked::Require(state, rows == 100000 && current == 99999 && comment == QStringLiteral("comment number 99999"),
                          "the grid shows " + std::to_string(rows) + " rows, row " + std::to_string(current) + " current (\"" +
                              comment.toStdString() + "\")"))
        return;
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
    const auto print = [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        PrinterChoice::Aim(printer);
        PrintDataGrid::PagePrinter pages(printer);
        Summary::GridPrintSource source(*w.logDataGrid, model);
        PrintDataGrid::PrintGrid(source, pages, QStringLiteral("Data Log"), 0);
    };
    // Checked before anything is timed: under the title, the PDF's text holds each reading once,
    // in order, a line starting with its date and time (01-Mar-2024 00:00:00 to 02:46:39).
    const QString pdf = g_printer.outputFile(QString());
    QFile::remove(pdf);
    print();
    const QString text = ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    static const QRegularExpression reading(QStringLiteral("(?m)^01-Mar-2024 +(\\d\\d:\\d\\d:\\d\\d)"));
    int found = 0;
    for (auto m = reading.globalMatch(text); m.hasNext() && found >= 0;) {
        const QString want = vb::FormatDate(start() + found / 86400.0, QStringLiteral("hh:mm:ss"));
        found = m.next().captured(1) == want ? found + 1 : -found - 1;
    }
    state.counters["pages"] = double(text.count(u'\f'));
    if (!checked::Require(state, text.contains(QStringLiteral("Data Log")) && found == 10000,
                          found < 0 ? "the PDF's reading " + std::to_string(-found) + " is out of order"
                                    : "the PDF holds " + std::to_string(found) + " of the 10,000 readings"))
        return;
    for (auto _ : state)
        print();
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
    RatioReporter report("rows:86400", "rows:2592000");
    report.beforeFirstRun([] { // not when only listing
        g_files[kDay] = sharedFile(kDay);
        g_files[kMonth] = sharedFile(kMonth);
        g_tenThousand = makeFile(QStringLiteral("ten.mdb"), 10000, 0);
        g_summaries = makeFile(QStringLiteral("summaries.mdb"), 0, 100000);
    });
    return checked::Run(argc, argv, report);
}
