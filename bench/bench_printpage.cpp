// The graph print page over recorded files of one day (86,400 rows) and thirty days (2,592,000
// rows) with 54 device parameters, the page covering the first day of the file or its last hour
// (23:00 to 23:59:59), with graphs of 10 and 40 curves of which a fifth are formulas, half of
// them wrapping, some values off their scale. DrawCurves on the preview's image and on a PDF
// printer (the page ended, so the file is written); the report comments of the 100,000 summary
// rows of the first day; and the print preview window with the day typed as its range. Before
// anything is timed, each benchmark checks that what it draws lies on the sheet. The files are
// pagefiles.h's, made once and reused; the run ends with the ratio of each benchmark on the
// month's file to the day's.

#include "benchratio.h"
#include "pagefiles.h"

#include "datafile/dbase.h"
#include "graph/globals.h"
#include "platform/dialogs.h"
#include "platform/imagecanvas.h"
#include "platform/papercanvas.h"
#include "platform/picturebox.h"
#include "platform/vb.h"
#include "printing/frmprintgraph.h"
#include "printing/pagejpeg.h"
#include "printing/printgraphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>

namespace {

constexpr int kMeasured = pagefiles::kMeasured;
constexpr int kFormulas = 10;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Slot 1 shows `curves` curves: the first device parameters, then a fifth of them formulas.
void setUpParameters(int curves)
{
    pagefiles::defineMeasured();
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    gPrintFormIndex = 1;
    gCurrentFont = QStringLiteral("MS Sans Serif");
    const QStringList formulas = {
        QStringLiteral("{p1}+{p2}"),         QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),         QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"),    QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    for (int p = 1; p <= kMeasured + kFormulas; ++p) {
        ParameterDefinition &r = gDisplayParameters[p];
        r.name = QStringLiteral("P%1").arg(p);
        r.units = QStringLiteral("m");
        r.min = 0;
        r.max = 100;
        r.color = (p * 0x2F1B37) & 0xFFFFFF;
        r.FormIndex = 1;
        r.GraphVisible = true;
        r.Wrapping = p % 2 == 0;
        if (p > kMeasured) {
            gFormulae[p - kMeasured] = formulas[p - kMeasured - 1];
            gFormulaParameters[p - kMeasured] = r;
            gFormulaParameters[p - kMeasured].resetStatistics();
        }
    }
    gDisplayParameterCount = kMeasured + kFormulas;
    const int f = curves / 5;
    gNumberOfCurves[1] = std::int16_t(curves);
    for (int c = 1; c <= curves; ++c)
        gGraphParams(c, 1) = std::int16_t(c <= curves - f ? c : kMeasured + c - (curves - f));
}

// The file of `rows` rows, open as the main window's data file.
void openDataFile(int rows)
{
    gDataFileName = pagefiles::file(rows);
    dbase::OpenDataFile(gDataFileName);
}

// The page's range: the first day of the file, or its last hour.
double pageStart(bool hour) { return pagefiles::start() + (hour ? 23.0 / 24 : 0); }
double pageLast() { return pagefiles::rowTime(pagefiles::kDay - 1); }

void preparePage(PrintGraph::PrintGraphPage &page, bool hour)
{
    page.FilesAndTime();
    page.mSelectingTime = true;
    page.PrintStartTime = pageStart(hour);
    page.PrintEndTime = pageLast();
    page.FilesAndTime();
}

// A canvas that counts what is drawn on it and what of that lies off the A4 sheet (page units).
template <class Base>
class Counted : public Base {
public:
    using Base::Base;
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override
    {
        ++lines;
        offSheet += !onSheet(x1, y1) || !onSheet(x2, y2);
        Base::Line(x1, y1, x2, y2, color);
    }
    void Print(const QString &text) override
    {
        ++prints;
        offSheet += !onSheet(this->CurrentX, this->CurrentY);
        Base::Print(text);
    }
    void reset() { lines = prints = offSheet = 0; }
    long long lines = 0, prints = 0, offSheet = 0;

private:
    static bool onSheet(double x, double y) { return x >= 0 && x <= 210 && y >= 0 && y <= 297; }
};

// An A4 preview at 96 dots an inch.
std::unique_ptr<Counted<ImageCanvas>> previewImage() { return std::make_unique<Counted<ImageCanvas>>(794 * 15, 1123 * 15); }

// The curves drawn as many segments as the page has rows, all of them on the sheet.
template <class C>
bool curvesOnSheet(const C &c, bool hour, int curves)
{
    const long long rows = std::llround((pageLast() - pageStart(hour)) * 86400); // the last row ends the page
    return c.offSheet == 0 && c.lines >= rows * curves;
}

// args: rows of the file, curves, page (0 the first day, 1 its last hour)
void BM_DrawCurvesImage(benchmark::State &state)
{
    const int rows = int(state.range(0)), curves = int(state.range(1));
    const bool hour = state.range(2) == 1;
    setUpParameters(curves);
    openDataFile(rows);
    PrintGraph::PrintGraphPage page;
    preparePage(page, hour);
    auto image = previewImage();
    page.DrawHeader(*image);
    image->reset();
    page.DrawCurves(*image);
    state.counters["plot_top"] = page.mPlotTop;
    if (!curvesOnSheet(*image, hour, curves)) {
        state.SkipWithError("the curves are not all on the sheet");
    } else {
        for (auto _ : state) {
            page.DrawCurves(*image);
            benchmark::DoNotOptimize(image->image().constBits());
        }
    }
    page.CloseSource();
    dbase::resetGlobals();
}

void BM_DrawCurvesPdf(benchmark::State &state)
{
    const int rows = int(state.range(0)), curves = int(state.range(1));
    const bool hour = state.range(2) == 1;
    setUpParameters(curves);
    openDataFile(rows);
    PrintGraph::PrintGraphPage page;
    preparePage(page, hour);
    auto image = previewImage();
    page.DrawHeader(*image);
    page.mDestination = PrintGraph::kPrinter;
    const QString pdf = folder().filePath(QStringLiteral("page.pdf"));
    const auto print = [&](bool check) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        Counted<PaperCanvas> paper(printer);
        paper.SetUserScale(0, 0, 210, 297);
        page.DrawCurves(paper);
        paper.EndDoc();
        return !check || curvesOnSheet(paper, hour, curves);
    };
    if (!print(true)) {
        state.SkipWithError("the curves are not all on the sheet");
    } else {
        for (auto _ : state)
            print(false);
        state.counters["pdf_bytes"] = double(QFileInfo(pdf).size());
    }
    page.CloseSource();
    dbase::resetGlobals();
}

void curveArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rows", "curves", "hour"});
    for (int hour : {0, 1})
        for (int curves : {10, 40})
            for (int rows : {pagefiles::kDay, pagefiles::kMonth})
                b->Args({rows, curves, hour});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DrawCurvesImage)->Apply(curveArgs);
BENCHMARK(BM_DrawCurvesPdf)->Apply(curveArgs);

// args: rows of the file, page
void BM_InsertReportComments(benchmark::State &state)
{
    const bool hour = state.range(1) == 1;
    setUpParameters(10);
    openDataFile(int(state.range(0)));
    PrintGraph::PrintGraphPage page;
    preparePage(page, hour);
    auto image = previewImage();
    page.DrawHeader(*image);
    image->reset();
    page.InsertReportComments(*image);
    state.counters["comments"] = double(image->prints);
    if (image->prints == 0 || image->offSheet != 0) {
        state.SkipWithError("the comments are not on the sheet");
    } else {
        for (auto _ : state) {
            page.InsertReportComments(*image);
            benchmark::DoNotOptimize(image->image().constBits());
        }
    }
    page.CloseSource();
    dbase::resetGlobals();
}
BENCHMARK(BM_InsertReportComments)
    ->ArgNames({"rows", "hour"})
    ->Args({pagefiles::kDay, 0})
    ->Args({pagefiles::kMonth, 0})
    ->Args({pagefiles::kDay, 1})
    ->Args({pagefiles::kMonth, 1})
    ->Unit(benchmark::kMillisecond);

// The answers of the range the user types after switching to manual scaling: the first day.
class TypedRange : public Dialogs::Provider {
public:
    int msgBox(const QString &, int, const QString &) override { return Dialogs::vbOK; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override
    {
        if (answers.empty())
            return std::nullopt;
        const QString a = answers.front();
        answers.pop_front();
        return a;
    }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &) override { return 0; }
    std::deque<QString> answers;
};

// The preview window on the file with 40 curves, its range typed as the first day.
struct Preview {
    explicit Preview(int rows)
    {
        setUpParameters(40);
        openDataFile(rows);
        Dialogs::setProvider(&dialogs);
        form = std::make_unique<frmPrintGraph>();
        gAutoTimeScale = true;
        const QString format = QStringLiteral("dd-mmm-yyyy hh:mm:ss");
        dialogs.answers = {vb::FormatDate(pageStart(false), format), vb::FormatDate(pageLast(), format)};
        form->Toolbar1_ButtonClick(QStringLiteral("AutoScale"));
    }
    ~Preview()
    {
        form.reset();
        Dialogs::setProvider(nullptr);
        dbase::resetGlobals();
    }
    // The page is the first day.
    bool onTheDay() const
    {
        const auto &page = frmPrintGraph::State().page;
        return dialogs.answers.empty() && std::llround(page.PrintStartTime * 86400) == std::llround(pageStart(false) * 86400) &&
               std::llround(page.PrintEndTime * 86400) == std::llround(pageLast() * 86400);
    }
    TypedRange dialogs;
    std::unique_ptr<frmPrintGraph> form;
};

void BM_PreviewOpen(benchmark::State &state)
{
    setUpParameters(40);
    openDataFile(int(state.range(0)));
    for (auto _ : state) {
        frmPrintGraph form;
        benchmark::DoNotOptimize(form.Picture1->canvas().image().constBits());
    }
    dbase::resetGlobals();
}
BENCHMARK(BM_PreviewOpen)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMillisecond);

// args: rows, key (0 "DrawCurves", 1 "Comments")
void BM_PreviewKey(benchmark::State &state)
{
    Preview p(int(state.range(0)));
    const QString key = state.range(1) == 0 ? QStringLiteral("DrawCurves") : QStringLiteral("Comments");
    state.SetLabel(key.toStdString());
    if (!p.onTheDay()) {
        state.SkipWithError("the typed range is not the page's");
        return;
    }
    for (auto _ : state) {
        p.form->Toolbar1_ButtonClick(key);
        benchmark::DoNotOptimize(p.form->Picture1->canvas().image().constBits());
    }
}
BENCHMARK(BM_PreviewKey)
    ->ArgNames({"rows", "key"})
    ->Args({pagefiles::kDay, 0})
    ->Args({pagefiles::kMonth, 0})
    ->Args({pagefiles::kDay, 1})
    ->Args({pagefiles::kMonth, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PreviewSaveJpeg(benchmark::State &state)
{
    Preview p(int(state.range(0)));
    p.form->Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    p.form->Toolbar1_ButtonClick(QStringLiteral("InsertText"));
    const QString path = folder().filePath(QStringLiteral("page.jpg"));
    for (auto _ : state) {
        const QImage &page = p.form->Picture1->canvas().image();
        const QImage out = PageJpeg::Compose(page, {{p.form->Picture4->canvas().image(), QPoint(8, 8)}});
        if (!PageJpeg::Write(out, path))
            state.SkipWithError("the JPEG could not be written");
    }
    state.counters["jpeg_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_PreviewSaveJpeg)->ArgName("rows")->Arg(pagefiles::kDay)->Arg(pagefiles::kMonth)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QApplication app(argc, argv);
    // Both files are made (or checked) before anything is timed.
    for (int rows : {pagefiles::kDay, pagefiles::kMonth})
        pagefiles::file(rows);
    benchmark::Initialize(&argc, argv);
    RatioReporter report("rows:86400", "rows:2592000");
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    return 0;
}
