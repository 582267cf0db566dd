// The graph print page over a day of readings: a data file of 86,400 rows at 1 s with 54 device
// parameters, a graph of 64 curves of which 10 are formulas. DrawCurves of the whole day and of
// its last hour, on the preview's image and on a PDF printer (the page ended, so the file is
// written); and the report comments of a summary table of 100,000 rows. The file is made once
// in a temp folder before anything is timed.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "platform/database.h"
#include "platform/imagecanvas.h"
#include "platform/papercanvas.h"
#include "platform/vb.h"
#include "platform/picturebox.h"
#include "printing/frmprintgraph.h"
#include "printing/pagejpeg.h"
#include "printing/printgraphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMeasured = 54;
constexpr int kFormulas = 10;
constexpr int kCurves = kMeasured + kFormulas;
constexpr int kRows = 86400;
constexpr int kSummaryRows = 100000;
const double kStart = vb::DateSerial(2024, 3, 1);

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void setUpParameters()
{
    gNumberOfParameters = kMeasured;
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    gNumberOfCurves[1] = kCurves;
    gPrintFormIndex = 1;
    gCurrentFont = QStringLiteral("MS Sans Serif");
    const QStringList formulas = {
        QStringLiteral("{p1}+{p2}"),         QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),         QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"),    QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    for (int p = 1; p <= kCurves; ++p) {
        ParameterDefinition &r = gDisplayParameters[p];
        r.name = QStringLiteral("P%1").arg(p);
        r.units = QStringLiteral("m");
        r.min = 0;
        r.max = 100;
        r.color = (p * 0x2F1B37) & 0xFFFFFF;
        r.FormIndex = 1;
        r.GraphVisible = true;
        r.Wrapping = p % 2 == 0;
        gGraphParams(p, 1) = std::int16_t(p);
        if (p > kMeasured) {
            gFormulae[p - kMeasured] = formulas[p - kMeasured - 1];
            gFormulaParameters[p - kMeasured] = r;
            gFormulaParameters[p - kMeasured].resetStatistics();
        }
    }
    gDisplayParameterCount = kCurves;
}

// The day's file with its summary rows, made once; left open as the main window's data file.
void openDataFile()
{
    static QString made;
    if (made.isEmpty()) {
        const QString path = folder().filePath(QStringLiteral("day.mdb"));
        dbase::CreateDataFile(path);
        db::Connection &con = *dbase::State().m_MainCon;
        QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")}, marks{QStringLiteral("?"), QStringLiteral("?")};
        for (int j = 1; j <= kMeasured; ++j) {
            names << db::quoteIdentifier(dbase::ColumnName(j, gDisplayParameters[j].name));
            marks << QStringLiteral("?");
        }
        db::Statement insert = con.prepare(QStringLiteral("INSERT INTO \"logData\" (") + names.join(u',') +
                                           QStringLiteral(") VALUES (") + marks.join(u',') + u')');
        con.begin();
        for (int r = 0; r < kRows; ++r) {
            const double t = kStart + r / 86400.0;
            insert.bind(1, dbase::StoredDate(t));
            insert.bind(2, dbase::StoredTime(t));
            for (int j = 1; j <= kMeasured; ++j)
                insert.bind(j + 2, double((r / 7 + j * 13) % 120) - 10); // some values off the scale
            insert.execute();
        }
        const QStringList cols = con.columnNames(QStringLiteral("SummaryReport"));
        db::Statement comment = con.prepare(QStringLiteral("INSERT INTO \"SummaryReport\" (\"Date\", \"Time\", ") +
                                            db::quoteIdentifier(cols.last()) + QStringLiteral(") VALUES (?, ?, ?)"));
        for (int r = 0; r < kSummaryRows; ++r) {
            // Spread over the day, not in time order.
            const double t = kStart + double((r * 7919LL) % kRows) / 86400.0;
            comment.bind(1, dbase::StoredDate(t));
            comment.bind(2, dbase::StoredTime(t));
            comment.bind(3, QStringLiteral("Connection made, circulating at %1 l/min").arg(r % 3000));
            comment.execute();
        }
        con.commit();
        dbase::resetGlobals();
        made = path;
    }
    gDataFileName = made;
    dbase::OpenDataFile(made);
}

// A page over the whole day (arg 0) or its last hour (arg 1), its furniture drawn on `c`.
void preparePage(PrintGraph::PrintGraphPage &page, bool lastHour)
{
    page.FilesAndTime();
    page.mSelectingTime = true;
    page.PrintStartTime = lastHour ? kStart + 23.0 / 24 : kStart;
    page.PrintEndTime = kStart + (kRows - 1) / 86400.0;
    page.FilesAndTime();
}

// An A4 preview at 96 dots an inch.
std::unique_ptr<ImageCanvas> previewImage()
{
    return std::make_unique<ImageCanvas>(794 * 15, 1123 * 15);
}

void BM_DrawCurvesImage(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    PrintGraph::PrintGraphPage page;
    preparePage(page, state.range(0) == 1);
    auto image = previewImage();
    page.DrawHeader(*image);
    for (auto _ : state) {
        page.DrawCurves(*image);
        benchmark::DoNotOptimize(image->image().constBits());
    }
    page.CloseSource();
    dbase::resetGlobals();
}
BENCHMARK(BM_DrawCurvesImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawCurvesPdf(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    PrintGraph::PrintGraphPage page;
    preparePage(page, state.range(0) == 1);
    auto image = previewImage();
    page.DrawHeader(*image);
    page.mDestination = PrintGraph::kPrinter;
    const QString pdf = folder().filePath(QStringLiteral("page.pdf"));
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        PaperCanvas paper(printer);
        paper.SetUserScale(0, 0, 210, 297);
        page.DrawCurves(paper);
        paper.EndDoc();
    }
    state.counters["pdf_bytes"] = double(QFileInfo(pdf).size());
    page.CloseSource();
    dbase::resetGlobals();
}
BENCHMARK(BM_DrawCurvesPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InsertReportComments(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    PrintGraph::PrintGraphPage page;
    preparePage(page, state.range(0) == 1);
    auto image = previewImage();
    page.DrawHeader(*image);
    for (auto _ : state) {
        page.InsertReportComments(*image);
        benchmark::DoNotOptimize(image->image().constBits());
    }
    page.CloseSource();
    dbase::resetGlobals();
}
BENCHMARK(BM_InsertReportComments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The preview window over the whole day: opening it (source, range, furniture), its keys
// "DrawCurves" and "Comments", and one "Save to File" (the page composed and written as JPEG).
void BM_PreviewOpen(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    for (auto _ : state) {
        frmPrintGraph form;
        benchmark::DoNotOptimize(form.Picture1->canvas().image().constBits());
    }
    dbase::resetGlobals();
}
BENCHMARK(BM_PreviewOpen)->Unit(benchmark::kMillisecond);

void BM_PreviewKey(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    frmPrintGraph form;
    const QString key = state.range(0) == 0 ? QStringLiteral("DrawCurves") : QStringLiteral("Comments");
    state.SetLabel(key.toStdString());
    for (auto _ : state) {
        form.Toolbar1_ButtonClick(key);
        benchmark::DoNotOptimize(form.Picture1->canvas().image().constBits());
    }
    dbase::resetGlobals();
}
BENCHMARK(BM_PreviewKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreviewSaveJpeg(benchmark::State &state)
{
    setUpParameters();
    openDataFile();
    frmPrintGraph form;
    form.Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    form.Toolbar1_ButtonClick(QStringLiteral("InsertText"));
    const QString path = folder().filePath(QStringLiteral("page.jpg"));
    for (auto _ : state) {
        const QImage &page = form.Picture1->canvas().image();
        const QImage out = PageJpeg::Compose(page, {{form.Picture4->canvas().image(), QPoint(8, 8)}});
        if (!PageJpeg::Write(out, path))
            state.SkipWithError("the JPEG could not be written");
    }
    state.counters["jpeg_bytes"] = double(QFileInfo(path).size());
    dbase::resetGlobals();
}
BENCHMARK(BM_PreviewSaveJpeg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The file is made before anything is timed.
    setUpParameters();
    openDataFile();
    dbase::resetGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
