/*
 * Turns the calculated result points into one grid of formatted text cells and gives that grid out
 * as comma-separated bytes, as printed pages or as a tabbed text preview. FillGrid comes first:
 * row 0 holds the names, row 1 the units, and the points follow. For print, BuildPrintTable
 * recasts the grid as columns of numbered lines, PageSlices cuts those lines into pages, and
 * PrintSteps returns the drawing as a list of actions for the caller to run in order. The preview
 * works on the grid itself and aligns its columns with blanks, measured by the caller's width
 * function.
 */
#include "profilereport.h"

#include "frontend.h"

#include "platform/canvas.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QFile>
#include <QHash>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>

namespace SurveyReport {

namespace {
constexpr double kPi = 3.14159265358979;
// Lengths are rounded to whole units, so 304.8 shows as 305; angles and dog legs keep two
// decimals.
const QString kWhole = QStringLiteral("#####0");
const QString kTwo = QStringLiteral("##0.00");
} // namespace

// A survey with fewer than kMinDataRows points still gets a grid of the least height, with empty
// rows at its end.
int RowCount(int resultCount) { return std::max(kFixedRows + kMinDataRows, resultCount + kFixedRows); }

// The order here fixes the columns: UnitsRow and PointRow match it by position only. Blanks in a
// name are where the printout and the preview may break it.
Row NamesRow()
{
    return {getmsg(QStringLiteral("Depth"), 585),
            getmsg(QStringLiteral("True Vertical Depth"), 594),
            getmsg(QStringLiteral("Horizon. Distance North"), 595),
            getmsg(QStringLiteral("Horizon. Distance East"), 596),
            getmsg(QStringLiteral("Inclination"), 586),
            getmsg(QStringLiteral("Azimuth"), 587),
            getmsg(QStringLiteral("Dog leg"), 597)};
}

Row UnitsRow(const QString &depthLabel, const QString &angleLabel)
{
    // After "100" feet take the number's form ("100 футов"), where the label alone is "футы".
    const QString perHundred = depthLabel == getmsg(QStringLiteral("feet"), 612) ? getmsg(QStringLiteral("feet"), 25204) : depthLabel;
    return {depthLabel, depthLabel, depthLabel, depthLabel, angleLabel, angleLabel, getmsg(QStringLiteral("deg/100 "), 598) + perHundred};
}

Row PointRow(const ResultPoint &p, double lengthFactor)
{
    // A rate per 100 depth units converts the opposite way to a length: with a factor of 0.3048 a
    // depth of 1000 becomes 305, but a dog leg of 3.00 becomes 3 / 0.3048 = 9.84. A factor of 0
    // leaves the dog leg as it is instead of dividing by zero.
    const double dogLeg = lengthFactor == 0 ? p.dogLeg : p.dogLeg / lengthFactor;
    return {vb::Format(p.depth * lengthFactor, kWhole),
            vb::Format(p.tvd * lengthFactor, kWhole),
            vb::Format(p.north * lengthFactor, kWhole),
            vb::Format(p.east * lengthFactor, kWhole),
            vb::Format(p.inc * 180 / kPi, kTwo),
            vb::Format(p.azi * 180 / kPi, kTwo),
            vb::Format(dogLeg, kTwo)};
}

// The factor and the labels are passed separately and not compared, so the caller must take them
// from the same unit system.
Grid FillGrid(const std::vector<ResultPoint> &points, double lengthFactor, const QString &depthLabel, const QString &angleLabel)
{
    Grid grid(size_t(RowCount(int(points.size()))));
    grid[0] = NamesRow();
    grid[1] = UnitsRow(depthLabel, angleLabel);
    for (size_t i = 0; i < points.size(); ++i)
        grid[i + 2] = PointRow(points[i], lengthFactor);
    return grid;
}

QByteArray OutFileBytes(const Grid &grid)
{
    QString text;
    for (const Row &row : grid) {
        // The last cell gets its comma too, so each line ends in a comma before the CR LF.
        for (const QString &cell : row)
            text += cell + QLatin1Char(',');
        text += QStringLiteral("\r\n");
    }
    QStringEncoder enc("windows-1251");
    // Whether Qt knows windows-1251 depends on how it was built; Latin-1 stands in where it does
    // not.
    if (!enc.isValid())
        return text.toLatin1();
    return enc.encode(text);
}

void WriteOutFile(const QString &path, const Grid &grid)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        vb::Raise(vb::ErrPathNotFound, getmsg(QStringLiteral("The file could not be written: "), 22110) + path);
    const QByteArray bytes = OutFileBytes(grid);
    // QFile buffers its output, so a full disk may show only at the flush; the byte count alone
    // could miss it.
    if (f.write(bytes) != bytes.size() || !f.flush())
        vb::Raise(vb::ErrPathNotFound, getmsg(QStringLiteral("The file could not be written: "), 22110) + path);
}

PrintTable BuildPrintTable(const Grid &grid)
{
    const int lines = int(grid.size()) + 2;
    PrintTable table(kColumns + 1, std::vector<QString>(size_t(lines + 1)));
    for (int c = 1; c <= kColumns; ++c) {
        std::vector<QString> &col = table[size_t(c)];
        const QString name = grid.empty() ? QString() : grid[0][size_t(c - 1)];
        int line = 1;
        for (const QChar ch : name) {
            if (ch == QLatin1Char(' '))
                ++line;
            else if (line <= 3)
                col[size_t(line)] += ch;
        }
        for (int l = line + 1; l <= 3; ++l)
            col[size_t(l)] = QStringLiteral(" ");
        for (int r = 1; r < int(grid.size()); ++r)
            col[size_t(r + 3)] = grid[size_t(r)][size_t(c - 1)];
    }
    return table;
}

// Returns the first and last print-table line of each page. With 100 data rows the last line is
// 104 and the pages are 5-43, 44-82 and 83-104.
std::vector<std::pair<int, int>> PageSlices(int gridRows)
{
    std::vector<std::pair<int, int>> pages;
    const int lastLine = gridRows + 2;
    const int dataRows = gridRows - 2;
    int last = dataRows > 39 ? 43 : lastLine;
    pages.emplace_back(5, last);
    while (last < lastLine) {
        const int first = last + 1;
        // Up to 80 data rows, the second page takes all that is left, at most 41 lines; beyond
        // that each page holds up to 39.
        last = dataRows - 40 > 40 ? std::min(first + 38, lastLine) : lastLine;
        pages.emplace_back(first, last);
    }
    return pages;
}

PageTexts ReportPageTexts(const QString &heading)
{
    PageTexts t;
    t.heading = heading;
    t.title = getmsg(QStringLiteral("Well Profile Results"), 623);
    return t;
}

// Names are looked up by system, not taken from the current labels. The two-argument arg() fills
// both places in one pass, so a percent sign in a user's label is not expanded again.
QString UnitNote(int surveySystem, int reportSystem)
{
    if (surveySystem == reportSystem)
        return {};
    return getmsg(QStringLiteral("The survey is in %1; this report shows it in %2."), 30773)
        .arg(Frontend::DepthUnitLabelOf(surveySystem), Frontend::DepthUnitLabelOf(reportSystem));
}

// Nothing is drawn until the steps run. They hold pointers to the canvas and the table, so both
// must outlive them; the texts are copied.
std::vector<std::function<void()>> PageSteps(Canvas &page, const PrintTable &table, int first, int last, const PageTexts &texts,
                                             const std::function<void()> &setPageMillimetres)
{
    Canvas *c = &page;
    const PrintTable *t = &table;
    const double pitch = 160.0 / kColumns;
    // 100 is the middle of the table's span, which runs from 20 to 180 mm.
    const auto centred = [c](double y, const QString &text) { c->PrintAt(100 - c->TextWidth(text) / 2, y, text); };
    const auto printLine = [c, t, pitch](int line, double y) {
        for (int col = 1; col <= kColumns; ++col)
            c->PrintAt(20 + pitch * (col - 1), y, (*t)[size_t(col)][size_t(line)]);
    };
    std::vector<std::function<void()>> steps = {
        setPageMillimetres,
        [c] {
            c->FontSize = 14;
            c->FontBold = true;
        },
        [centred, texts] { centred(18, texts.heading); },
        setPageMillimetres,
        [c] {
            c->FontSize = 10;
            c->FontBold = false;
        },
        [c] { c->PrintAt(20, 28.9, getmsg(QStringLiteral("Client Name:"), 590)); },
        [c, texts] { c->PrintAt(62, 28.9, texts.client); },
        [c] { c->PrintAt(20, 33.35, getmsg(QStringLiteral("Well Name:"), 591)); },
        [c, texts] { c->PrintAt(62, 33.35, texts.well); },
        [c] { c->PrintAt(20, 37.8, getmsg(QStringLiteral("Job Description:"), 615)); },
        [c, texts] { c->PrintAt(62, 37.8, texts.job); },
        [c] {
            c->FontSize = 12;
            c->FontBold = true;
        },
        [centred, texts] { centred(46.7, texts.title); },
        [c] {
            c->FontBold = false;
            c->FontSize = 10;
        },
        [printLine] { printLine(1, 64.5); },
        [printLine] { printLine(2, 68.95); },
        [printLine] { printLine(3, 73.4); },
        [printLine] { printLine(4, 82.3); },
    };
    for (int line = first; line <= last; ++line)
        steps.push_back([printLine, line, first] { printLine(line, 91.2 + 4.45 * (line - first)); });
    return steps;
}

std::vector<std::function<void()>> PrintSteps(Canvas &page, const PrintTable &table, const PageTexts &texts,
                                              const std::function<void()> &setPageMillimetres,
                                              const std::function<void()> &between)
{
    std::vector<std::function<void()>> steps;
    // Undoes BuildPrintTable's sizing: a column has the grid's rows plus two extra heading lines
    // and the unused index 0.
    const int gridRows = int(table.empty() ? 0 : table[1].size()) - 3;
    const auto slices = PageSlices(gridRows);
    for (size_t p = 0; p < slices.size(); ++p) {
        if (p > 0) {
            steps.push_back(between);
            steps.push_back([&page] { page.NewPage(); });
        }
        const auto pageSteps = PageSteps(page, table, slices[p].first, slices[p].second, texts, setPageMillimetres);
        steps.insert(steps.end(), pageSteps.begin(), pageSteps.end());
    }
    steps.push_back([&page] { page.EndDoc(); });
    return steps;
}

namespace {

// A text as the preview's lines of `target` width take it: whole when it fits, else broken at
// its blanks into as few lines as fit (a word wider than the target keeps a line of its own).
QStringList PreviewLines(const QString &text, double target, const std::function<double(const QString &)> &width)
{
    if (width(text) <= target)
        return {text};
    QStringList lines;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && width(lines.back() + QLatin1Char(' ') + word) <= target)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    // A text of blanks alone yields no words; one empty line keeps its place in the row.
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

} // namespace

double PreviewColumnWidth(const Grid &grid, const std::function<double(const QString &)> &width)
{
    // Words are measured, not whole cells, because PreviewLines can break a cell at its blanks.
    double column = width(Frontend::Spaces(35));
    for (const Row &row : grid)
        for (const QString &cell : row)
            for (const QString &word : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                column = std::max(column, width(word));
    return column;
}

QString PreviewText(const Grid &grid, const PageTexts &texts, const std::function<double(const QString &)> &width)
{
    // Cells repeat (empty rows, equal values): each text is measured once.
    QHash<QString, double> widths;
    // The cache is captured by reference, so copies of this lambda made for std::function
    // parameters fill the same one.
    const auto measure = [&](const QString &t) {
        auto it = widths.constFind(t);
        if (it == widths.constEnd())
            it = widths.insert(t, width(t));
        return *it;
    };
    // Every column is as wide as 35 blanks or its widest word, so that a TAB after any padded
    // cell reaches the same stop on every line.
    const double target = PreviewColumnWidth(grid, measure);
    const double blank = measure(QStringLiteral(" "));
    const auto pad = [&](QString &out, const QString &t) {
        out += t;
        out.resize(out.size() + Frontend::BlanksToTarget(target, blank, measure(t)), u' ');
    };
    const QString crlf = vb::vbCrLf, tab = vb::vbTab;
    QString out;
    // Only an estimate to spare reallocations; a longer text still fits.
    out.reserve(qsizetype(grid.size()) * (qsizetype(kColumns) * 37 + 2) + 1024);
    out += crlf + tab + texts.heading + crlf + crlf;
    out += tab;
    pad(out, getmsg(QStringLiteral("Project - "), 616));
    out += QStringLiteral(" (") + texts.project + QStringLiteral(")") + crlf + crlf;
    out += tab;
    pad(out, getmsg(QStringLiteral("Client Name:"), 590));
    out += tab + texts.client + crlf;
    out += tab;
    pad(out, getmsg(QStringLiteral("Well Name:"), 591));
    out += tab + texts.well + crlf;
    out += tab;
    pad(out, getmsg(QStringLiteral("Job Description:"), 615));
    out += tab + texts.job + crlf;
    out += Frontend::NewLines(4);
    for (const Row &row : grid) {
        // A heading wider than its column goes on over further lines, each word in its column.
        std::array<QStringList, kColumns> parts;
        qsizetype lines = 1;
        for (int c = 0; c < kColumns; ++c) {
            parts[size_t(c)] = PreviewLines(row[size_t(c)], target, measure);
            lines = std::max(lines, parts[size_t(c)].size());
        }
        for (qsizetype l = 0; l < lines; ++l) {
            for (const QStringList &cell : parts) {
                out += tab;
                // value(l) gives an empty string past a cell's last line, so a shorter cell is
                // padded with blanks and the columns after it stay aligned.
                pad(out, cell.value(l));
            }
            out += crlf;
        }
    }
    return out;
}

} // namespace SurveyReport

namespace Frontend {

QString PadToWidth(const QString &reference, const QString &text, const std::function<double(const QString &)> &width)
{
    return PadToTarget(width(reference), width(QStringLiteral(" ")), text, width);
}

QString PadToTarget(double target, double blank, const QString &text, const std::function<double(const QString &)> &width)
{
    return text + Spaces(BlanksToTarget(target, blank, width(text)));
}

int BlanksToTarget(double target, double blank, double have)
{
    // Written as negated comparisons so that a width that is not a number also ends here with 0.
    if (!(have < target) || !(blank > 0))
        return 0;
    // The blanks a one-at-a-time loop would add: the fewest that reach the target width.
    int k = int(std::ceil((target - have) / blank));
    // Rounding in the division can put k one off, so both loops test the real sum. For target 100,
    // have 37 and blank 4, 63 / 4 = 15.75 gives 16: 37 + 64 reaches 100, while 37 + 60 does not.
    while (k > 0 && !(have + (k - 1) * blank < target))
        --k;
    while (have + k * blank < target)
        ++k;
    return k;
}

// In these three a count below 1 gives an empty text, so a padding of 0 adds nothing.
QString NewLines(int n) { return n < 1 ? QString() : vb::vbCrLf.repeated(n); }
QString Tabs(int n) { return n < 1 ? QString() : vb::vbTab.repeated(n); }
QString Spaces(int n) { return n < 1 ? QString() : QString(n, QLatin1Char(' ')); }

} // namespace Frontend
