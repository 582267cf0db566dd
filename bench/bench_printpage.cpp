// The graph print page over recorded files of one day (86,400 rows) and thirty days (2,592,000
// rows) with 54 device parameters, half of the curves wrapping, some values off their scale.
// DrawCurves on the preview's image and on a PDF printer (with the page's furniture, the document
// ended so the file is written), each beside the way it was drawn before (every step through
// PlotLine on its own) in the same run: a day's page with 10 curves of which 4 are formulas, with
// none, with 40 curves of which 8 are; the file's last hour; and the whole month's file on one
// page. Before anything is timed each benchmark checks what it drew: ink where each curve lies at
// rows spread down the page, the day's preview inking the very pixels of the reference, the PDF
// one page with the range's first and last dates and times. Peak resident memory is measured from
// the start of each benchmark's first drawing. Also the report comments of the 100,000 summary
// rows of the first day, and the print preview window with the day typed as its range. The files
// are pagefiles.h's, made once and reused; the run ends with the ratio of each benchmark on the
// month's file to the day's.

#include "ink.h"
#include "pagefiles.h"
#include "procstatus.h"
#include "tooloutput.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/database.h"
#include "graph/globals.h"
#include "platform/dialogs.h"
#include "platform/imagecanvas.h"
#include "platform/printercanvas.h"
#include "platform/picturebox.h"
#include "platform/vb.h"
#include "printing/frmprintgraph.h"
#include "printing/pagejpeg.h"
#include "printing/printgraphpage.h"
#include "printing/printsource.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <deque>
#include <set>
#include <string>

namespace {

constexpr int kMeasured = pagefiles::kMeasured;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Slot 1 shows `curves` curves: the first device parameters, then `formulas` formulas (a fifth
// of them when not given).
void setUpParameters(int curves, int formulaCurves = -1)
{
    pagefiles::defineParameters([](int p, ParameterDefinition &r) {
        r.color = (p * 0x2F1B37) & 0xFFFFFF;
        r.Wrapping = p % 2 == 0;
    });
    gPrintFormIndex = 1;
    gCurrentFont = QStringLiteral("MS Sans Serif");
    const int f = formulaCurves < 0 ? curves / 5 : formulaCurves;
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

// The way the curves were drawn before, kept as the reference: every step of every curve on its
// own through PlotLine (one line and one pen each), over the rows the page walks.
void drawPerStep(PrintGraph::PrintGraphPage &page, Canvas &dest)
{
    const std::vector<PrintGraph::PageCurve> curves = page.Curves();
    const int n = gNumberOfParameters;
    const auto source = PrintGraph::OpenLogData(gDataFileName, n);
    source->Seek(page.PrintStartTime, page.PrintEndTime);
    vb::VbArray<float> values(0, kMaxParameters), previous(0, kMaxParameters);
    std::vector<ParameterDefinition> statistics(std::size_t(gFormulae.UBound()) + 1);
    for (int f = 1; f <= gFormulae.UBound(); ++f) {
        statistics[std::size_t(f)] = gFormulaParameters[f];
        statistics[std::size_t(f)].resetStatistics();
    }
    double t0 = 0;
    bool first = true;
    while (source->Next()) {
        const double t = source->RowTime();
        if (t < page.PrintStartTime || (!first && t <= t0))
            continue;
        if (t >= page.PrintEndTime)
            break;
        for (int i = 1; i <= n; ++i)
            if (const auto v = source->Value(i))
                values[i] = float(*v);
        for (const PrintGraph::PageCurve &c : curves) {
            const int p = c.index;
            if (p > n) {
                QString text;
                int closing = 0;
                General::SubstituteParameterValues(gFormulae[p - n], text, closing, values);
                if (!text.contains(u'{')) {
                    Formula::EvaluateFormula(text, closing, statistics[std::size_t(p - n)]);
                    values[p] = float(vb::Val(text));
                }
            }
            if (first)
                previous[p] = values[p];
            page.PlotLine(dest, c.color, float(c.min), float(c.max), values[p], previous[p], t, first ? t : t0, c.wrapping);
            previous[p] = values[p];
        }
        t0 = t;
        first = false;
    }
}

// The rows as the page read them before, kept as the month's reference: on the page's own
// thread, every column of every row (SELECT *), the date and time made into texts and parsed, the
// window's first and last IDs found by reading the (Date, Time) index through.
class RowByRowSource : public PrintGraph::PrintSource {
public:
    RowByRowSource(const QString &path, int valueCount) : m_count(valueCount) { m_con.open(path, db::OpenMode::ReadOnly); }
    int ValueCount() const override { return m_count; }
    bool FirstAndLast(double &, double &) override { return false; }
    void Seek(double from, double to) override
    {
        const auto minute = [](double t) { return QVariantList{dbase::StoredDate(dbase::WholeMinute(t)), dbase::StoredTime(dbase::WholeMinute(t))}; };
        QVariant first, last;
        {
            db::Recordset ids = m_con.query(QStringLiteral("SELECT MIN(\"ID\"), MAX(\"ID\") FROM \"logData\" WHERE "
                                                           "(\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?)"),
                                            minute(from) + QVariantList{dbase::StoredDate(to), dbase::StoredTime(to)});
            if (ids.next())
                first = ids.value(0), last = ids.value(1);
        }
        const QString walk = QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? AND \"ID\" <= ? AND "
                                            "(+\"Date\", +\"Time\") >= (?, ?) ORDER BY \"ID\"");
        if (first.isNull()) {
            m_rows = m_con.query(walk, QVariantList{1, 0} + minute(from));
            return;
        }
        QVariant end = last;
        {
            db::Recordset next = m_con.query(QStringLiteral("SELECT \"ID\" FROM \"logData\" WHERE \"ID\" > ? AND "
                                                            "(+\"Date\", +\"Time\") >= (?, ?) ORDER BY \"ID\" LIMIT 1"),
                                             QVariantList{last} + minute(from));
            if (next.next())
                end = next.value(0);
        }
        m_rows = m_con.query(walk, QVariantList{first, end} + minute(from));
    }
    bool Next() override
    {
        if (!m_rows.next())
            return false;
        m_time = dbase::RowDateTime(m_rows.value(1).toString(), m_rows.value(2).toString());
        return true;
    }
    double RowTime() const override { return m_time; }
    std::optional<double> Value(int i) const override
    {
        if (i < 1 || i + 2 >= m_rows.fieldCount())
            vb::Raise(vb::ErrSubscript);
        switch (m_rows.kind(i + 2)) {
        case db::ColumnKind::Null: return std::nullopt;
        case db::ColumnKind::Number: return m_rows.number(i + 2);
        case db::ColumnKind::Text: break;
        }
        return vb::Val(m_rows.value(i + 2).toString());
    }

private:
    db::Connection m_con;
    db::Recordset m_rows;
    int m_count;
    double m_time = 0;
};

// Wall and CPU seconds of the whole process (both of the page's threads) over `run`.
struct Took {
    double wall = 0, cpu = 0;
};
template <class Run>
Took timed(Run &&run)
{
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuNow();
    run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(), cpuNow() - cpu0};
}

// The floor the month's page is measured against, in the same run and on the same cores: SQLite
// alone on one thread over the file's rows. `sqlite_sum10_s` sums the first ten value columns in
// SQL; `sqlite_read_s` steps a statement of the columns the page reads (its date, time and value
// columns) and takes each value with sqlite3_column_double, the least a reader of those rows does.
void sqliteFloor(benchmark::State &state, const PrintGraph::PrintGraphPage &page)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(gDataFileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("the data file could not be opened for the SQLite reference");
        return;
    }
    // The first `texts` columns are taken as text, the rest as numbers; the rows stepped.
    const auto scan = [&](const std::string &sql, int texts, Took &took) {
        sqlite3_stmt *st = nullptr;
        long long rows = 0;
        double checksum = 0;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return rows;
        took = timed([&] {
            const int n = sqlite3_column_count(st);
            for (; sqlite3_step(st) == SQLITE_ROW; ++rows) {
                for (int i = 0; i < texts; ++i)
                    checksum += double(sqlite3_column_bytes(st, i));
                for (int i = texts; i < n; ++i)
                    checksum += sqlite3_column_double(st, i);
            }
        });
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(checksum);
        return rows;
    };
    std::string sum = "SELECT sum(\"P1\")";
    for (int j = 2; j <= 10; ++j)
        sum += ", sum(\"P" + std::to_string(j) + "\")";
    sum += " FROM \"logData\"";
    std::string read = "SELECT \"Date\", \"Time\"";
    std::set<int> columns;
    for (const PrintGraph::PageCurve &c : page.Curves()) {
        if (c.index <= kMeasured)
            columns.insert(c.index);
        else
            for (int slot : Formula::FormulaSlots(gFormulae[c.index - kMeasured]))
                columns.insert(slot);
    }
    for (int i : columns)
        read += ", \"P" + std::to_string(i) + "\"";
    read += " FROM \"logData\"";
    Took summed, stepped;
    const long long sums = scan(sum, 0, summed), rows = scan(read, 2, stepped);
    sqlite3_close(db);
    state.counters["sqlite_sum10_s"] = summed.wall;
    state.counters["sqlite_read_s"] = stepped.wall;
    state.counters["sqlite_read_cpu_s"] = stepped.cpu;
    if (sums != 1 || rows != pagefiles::kMonth)
        state.SkipWithError("the SQLite reference did not read the month's rows");
}

// Ink where each device curve lies at twenty rows spread down the page (its value, wrapped into
// its scale or held at the edge): every curve runs the whole page. Curves cross, so any curve's
// ink counts. `sheet` is where the 210 × 297 page units lie on the image.
bool inkedWhereExpected(const QImage &img, const PrintGraph::PrintGraphPage &page, const QRectF &sheet, double bottom)
{
    const double kx = sheet.width() / 210, ky = sheet.height() / 297;
    const double span = page.PrintEndTime - page.PrintStartTime, top = page.mPlotTop;
    for (int k = 0; k < 20; ++k) {
        const long long r = std::llround((page.PrintStartTime + span * (k + 0.5) / 20 - pagefiles::start()) * 86400);
        const double t = pagefiles::rowTime(r);
        const int y = int(std::lround(sheet.top() + (top + (bottom - top) * (t - page.PrintStartTime) / span) * ky));
        for (const PrintGraph::PageCurve &c : page.Curves()) {
            if (c.index > kMeasured)
                continue;
            double v = pagefiles::value(r, c.index);
            if (c.wrapping)
                v = v > c.max ? v - (c.max - c.min) : v < c.min ? v + (c.max - c.min) : v;
            v = std::clamp(v, c.min, c.max);
            const int x = int(std::lround(sheet.left() + (40 + 150 * (v - c.min) / (c.max - c.min)) * kx));
            bool found = false;
            for (int j = y - 1; j <= y + 1 && !found; ++j)
                for (int i = x - 1; i <= x + 1 && !found; ++i)
                    found = img.rect().contains(i, j) && testing_kora::Inked(img.pixel(i, j));
            if (!found)
                return false;
        }
    }
    return true;
}

// Whether any pixel of the image is inked (not white).
bool anyInk(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (testing_kora::Inked(img.pixel(x, y)))
                return true;
    return false;
}

// The page's range: 0 the first day of the file, 1 its last hour, 2 the whole file.
void preparePage(PrintGraph::PrintGraphPage &page, int range)
{
    page.FilesAndTime();
    page.mSelectingTime = true;
    page.PrintStartTime = range == 2 ? pagefiles::start() : pageStart(range == 1);
    page.PrintEndTime = range == 2 ? page.mLastRowTime : pageLast();
    page.FilesAndTime();
}

// Peak resident memory since the last reset, in MB.
void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double peakMb() { return double(ProcStatusKiB(0, "VmHWM")) / 1024; }

struct CurveArgs {
    int rows, curves, formulas, range;
    bool reference;
    explicit CurveArgs(const benchmark::State &state)
        : rows(int(state.range(0))), curves(int(state.range(1))), formulas(int(state.range(2))), range(int(state.range(3))),
          reference(state.range(4) == 1)
    {
    }
};

void BM_DrawCurvesImage(benchmark::State &state)
{
    const CurveArgs a(state);
    setUpParameters(a.curves, a.formulas);
    openDataFile(a.rows);
    PrintGraph::PrintGraphPage page;
    preparePage(page, a.range);
    ImageCanvas image(794 * 15, 1123 * 15);
    page.DrawHeader(image);
    const auto draw = [&] { a.reference ? drawPerStep(page, image) : page.DrawCurves(image); };
    resetPeak();
    draw();
    // Ink where each curve lies; on the day's page the same pixels as the reference.
    if (!inkedWhereExpected(image.image(), page, QRectF(0, 0, 794, 1123), 277)) {
        state.SkipWithError("a curve is missing from the page");
    } else {
        if (!a.reference && a.range == 2) {
            // The month's page as the row-by-row reader draws it: the very same image.
            ImageCanvas other(794 * 15, 1123 * 15);
            page.DrawHeader(other);
            auto own = page.UseSource(std::make_unique<RowByRowSource>(gDataFileName, gNumberOfParameters));
            const Took old = timed([&] { page.DrawCurves(other); });
            page.UseSource(std::move(own));
            state.counters["rowbyrow_s"] = old.wall;
            state.counters["rowbyrow_cpu_s"] = old.cpu;
            state.counters["same_as_rowbyrow"] = other.image() == image.image();
            if (other.image() != image.image())
                state.SkipWithError("the month's page differs from the row-by-row reader's");
        }
        if (!a.reference && a.range == 0 && a.rows == pagefiles::kDay) {
            ImageCanvas other(794 * 15, 1123 * 15);
            page.DrawHeader(other);
            drawPerStep(page, other);
            state.counters["ink_diff"] = double(testing_kora::CompareInk(image.image(), other.image()).differing());
            if (state.counters["ink_diff"] != 0)
                state.SkipWithError("the page differs from the reference's");
        }
        Took took;
        for (auto _ : state) {
            took = timed(draw);
            benchmark::DoNotOptimize(image.image().constBits());
        }
        state.counters["process_cpu_s"] = took.cpu;
        if (!a.reference && a.range == 2)
            sqliteFloor(state, page);
    }
    state.counters["peak_mb"] = peakMb();
    page.CloseSource();
    dbase::resetGlobals();
}

// A PDF's bytes without the moment it was made.
QByteArray pdfWithoutDate(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("/CreationDate");
    if (at >= 0)
        bytes.remove(at, bytes.indexOf('\n', at) - at);
    return bytes;
}

// The page printed through the row-by-row reader (timed, as the reference) is the page `pdf`
// holds: the same file but for its date, and the same picture rendered at 150 dots an inch.
template <class PrintTo>
bool sameAsRowByRow(benchmark::State &state, PrintGraph::PrintGraphPage &page, PrintTo &printTo, const QString &pdf)
{
    const QString other = folder().filePath(QStringLiteral("page-rowbyrow.pdf"));
    auto own = page.UseSource(std::make_unique<RowByRowSource>(gDataFileName, gNumberOfParameters));
    const Took old = timed([&] { printTo(other); });
    page.UseSource(std::move(own));
    state.counters["rowbyrow_s"] = old.wall;
    state.counters["rowbyrow_cpu_s"] = old.cpu;
    const auto render = [](const QString &file) {
        const QString base = file + QStringLiteral("-150");
        ToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-aa"), QStringLiteral("no"),
                                                QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), file, base});
        return QImage(base + QStringLiteral(".png"));
    };
    const QByteArray a = pdfWithoutDate(pdf), b = pdfWithoutDate(other);
    const QImage x = render(pdf), y = render(other);
    state.counters["same_pdf_bytes"] = !a.isEmpty() && a == b;
    state.counters["same_raster"] = !x.isNull() && x == y;
    return !a.isEmpty() && a == b && !x.isNull() && x == y;
}

// The furniture and the curves on a PDF at 1200 dots an inch, the document ended; the file is
// then read back: one page, the first and last labels' dates and times, ink where each curve lies.
void BM_DrawCurvesPdf(benchmark::State &state)
{
    const CurveArgs a(state);
    setUpParameters(a.curves, a.formulas);
    openDataFile(a.rows);
    PrintGraph::PrintGraphPage page;
    preparePage(page, a.range);
    ImageCanvas image(794 * 15, 1123 * 15);
    page.DrawHeader(image); // the preview fixes the end of the page
    page.mDestination = PrintGraph::kPrinter;
    const QString pdf = folder().filePath(QStringLiteral("page.pdf"));
    QRectF area;
    const auto printTo = [&](const QString &file) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        area = printer.pageLayout().paintRectPoints();
        PrinterCanvas paper(printer);
        page.PrintHeader(paper);
        a.reference ? drawPerStep(page, paper) : page.DrawCurves(paper);
        paper.EndDoc();
    };
    const auto print = [&] { printTo(pdf); };
    resetPeak();
    print();
    const QString text = ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QString first = vb::FormatDate(page.PrintStartTime, QStringLiteral("dd-mmm-yy")),
                  last = vb::FormatDate(page.PrintEndTime, QStringLiteral("dd-mmm-yy"));
    const QString firstTime = vb::FormatDate(page.PrintStartTime, QStringLiteral("hh:mm:ss")),
                  lastTime = vb::FormatDate(page.PrintEndTime, QStringLiteral("hh:mm:ss"));
    // A reference PDF of hundreds of megabytes takes longer to render than to print: its ink is
    // left unchecked (the counter "ink_checked" says so).
    const bool render = !a.reference || QFileInfo(pdf).size() < 50'000'000;
    state.counters["ink_checked"] = render;
    const QString base = folder().filePath(QStringLiteral("page"));
    if (render)
        ToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-aa"), QStringLiteral("no"),
                                                QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), pdf, base});
    const QImage rendered = render ? QImage(base + QStringLiteral(".png")) : QImage();
    const double dots = 60.0 / 72;
    if (text.count(u'\f') != 1 || !text.contains(first) || !text.contains(firstTime) || !text.contains(lastTime) ||
        (last != first && !text.contains(last))) {
        state.SkipWithError("the PDF is not the page of the range");
    } else if (render && (rendered.isNull() ||
                          !inkedWhereExpected(rendered, page, QRectF(area.topLeft() * dots, area.size() * dots), 257))) {
        state.SkipWithError("a curve is missing from the PDF");
    } else if (!a.reference && a.range == 2 && !sameAsRowByRow(state, page, printTo, pdf)) {
        state.SkipWithError("the month's PDF differs from the row-by-row reader's");
    } else {
        Took took;
        for (auto _ : state)
            took = timed(print);
        state.counters["process_cpu_s"] = took.cpu;
        state.counters["pdf_bytes"] = double(QFileInfo(pdf).size());
        if (!a.reference && a.range == 2)
            sqliteFloor(state, page);
    }
    state.counters["peak_mb"] = peakMb();
    page.CloseSource();
    dbase::resetGlobals();
}

// The reduced drawing and its reference side by side: a day's page with 10 curves, 4 of them
// formulas, and without formulas; 40 curves; the last hour; the whole of the month's file.
void curveArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rows", "curves", "formulas", "range", "reference"});
    for (int reference : {0, 1}) {
        for (int rows : {pagefiles::kDay, pagefiles::kMonth}) {
            b->Args({rows, 10, 4, 0, reference});
            b->Args({rows, 10, 0, 0, reference});
            b->Args({rows, 40, 8, 0, reference});
            b->Args({rows, 10, 4, 1, reference});
        }
        b->Args({pagefiles::kMonth, 10, 4, 2, reference});
        b->Args({pagefiles::kMonth, 10, 0, 2, reference});
    }
    b->Unit(benchmark::kMillisecond);
    b->Iterations(1);
    // With --benchmark_repetitions: the least and the most beside the median.
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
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
    preparePage(page, hour ? 1 : 0);
    auto image = previewImage();
    page.DrawHeader(*image);
    image->reset();
    page.InsertReportComments(*image);
    state.counters["comments"] = double(image->prints);
    // Every summary row from the page's first second up to its last one.
    long long want = 0;
    const auto second = [](double t) { return std::llround(t * 86400); };
    for (int r = 0; r < pagefiles::kSummaryRows; ++r) {
        const long long t = second(pagefiles::rowTime(pagefiles::commentRow(r)));
        want += t >= second(page.PrintStartTime) && t < second(page.PrintEndTime);
    }
    if (image->prints != want || image->offSheet != 0) {
        state.SkipWithError(("printed " + std::to_string(image->prints) + " comments, " + std::to_string(image->offSheet) +
                             " off the sheet; the page has " + std::to_string(want))
                                .c_str());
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
    // What the key drew on the preview, whose image is the whole sheet: the device curves' ink
    // where they lie, or the comments on a page that was `before` without them.
    bool drew(const QString &key, const QImage &before) const
    {
        const auto &page = frmPrintGraph::State().page;
        const QImage &img = form->Picture1->canvas().image();
        if (key == QLatin1String("DrawCurves"))
            return inkedWhereExpected(img, page, QRectF(img.rect()), PrintGraph::kPreviewBottom);
        return img != before;
    }
    TypedRange dialogs;
    std::unique_ptr<frmPrintGraph> form;
};

void BM_PreviewOpen(benchmark::State &state)
{
    const int rows = int(state.range(0));
    setUpParameters(40);
    openDataFile(rows);
    // Checked before anything is timed: the page reaches the file's last row and its header is
    // drawn on the preview.
    {
        frmPrintGraph form;
        const double last = frmPrintGraph::State().page.mLastRowTime;
        if (std::llround(last * 86400) != std::llround(pagefiles::rowTime(rows - 1) * 86400) ||
            !anyInk(form.Picture1->canvas().image())) {
            state.SkipWithError("the preview does not show the file's page");
            dbase::resetGlobals();
            return;
        }
    }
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
    // The key once before anything is timed: the curves inked where they lie, or the comments
    // changing the page.
    const QImage before = p.form->Picture1->canvas().image().copy();
    p.form->Toolbar1_ButtonClick(key);
    if (!p.drew(key, before)) {
        state.SkipWithError(("\"" + key.toStdString() + "\" drew nothing where it should").c_str());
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
    // The header text first: its key draws the page's furniture again over a clean sheet.
    p.form->Toolbar1_ButtonClick(QStringLiteral("InsertText"));
    p.form->Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    const QString path = folder().filePath(QStringLiteral("page.jpg"));
    // Checked before anything is timed: the day's curves on the page, and the file written is a
    // picture of the page's size.
    {
        const QImage &page = p.form->Picture1->canvas().image();
        const QImage out = PageJpeg::Compose(page, {{p.form->Picture4->canvas().image(), QPoint(8, 8)}});
        if (!p.onTheDay() || !p.drew(QStringLiteral("DrawCurves"), QImage()) || !PageJpeg::Write(out, path) ||
            QImage(path).size() != page.size()) {
            state.SkipWithError("the saved file is not the day's page");
            return;
        }
    }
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
    return pagefiles::RunBenchmarks(argc, argv, [](RatioReporter &report) {
        report.pair("reference:0", "reference:1", "reference (step by step) / reduced");
    });
}
