#include "printdatagrid.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

vb::VbArray<float> gColumnPositions;
vb::VbArray2<QString> gColumnTitles;

namespace PrintDataGrid {

namespace {

// A measured size as the 16-bit whole twips the table is laid out in.
std::int16_t R(double v) { return vb::CInt(v); }

void recreateTables(int m)
{
    gColumnPositions.ReDim(1, m);
    gColumnTitles.ReDim(m, 2);
}

// The texts read as dates: "dd-mmm-yyyy" (the month's name in English or the user's language)
// and "yyyy-mm-dd". Read by hand: every cell of a print is looked at.
std::optional<double> dateOf(const QString &t)
{
    QDate d;
    if (t.size() == 11 && t[2] == u'-' && t[6] == u'-')
        d = QDate(t.mid(7, 4).toInt(), MonthOfName(t.mid(3, 3)), t.left(2).toInt());
    else if (t.size() == 10 && t[4] == u'-' && t[7] == u'-')
        d = QDate(t.left(4).toInt(), t.mid(5, 2).toInt(), t.mid(8, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return vb::DateSerial(d.year(), d.month(), d.day());
}

// The texts read as times of day: "h:mm" and "h:mm:ss".
std::optional<double> timeOf(const QString &t)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    if (!t.contains(u':'))
        return std::nullopt;
    const auto m = clock.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime c(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    if (!c.isValid())
        return std::nullopt;
    return vb::TimeSerial(c.hour(), c.minute(), c.second());
}

// A text of digits, thousands commas (no-break spaces in Russian), a point and a sign as a
// number: read by hand, every cell of a print is one. Anything the quick reading does not take
// whole is read by Qt.
double plainNumber(const QString &t)
{
    char buffer[64];
    std::size_t n = 0;
    bool quick = t.size() < qsizetype(sizeof buffer);
    for (qsizetype i = 0; quick && i < t.size(); ++i) {
        const char16_t ch = t[i].unicode();
        if (ch == u',' || ch == 0x00A0 || (i == 0 && ch == u'+'))
            continue;
        quick = ch < 128;
        buffer[n++] = char(ch);
    }
    double v = 0;
    if (quick) {
        const auto [end, error] = std::from_chars(buffer, buffer + n, v);
        if (error == std::errc() && end == buffer + n)
            return v;
    }
    return QString(t).remove(QLatin1Char(',')).remove(QChar(0x00A0)).toDouble();
}

void printAt(Canvas &c, double x, double y, const QString &text)
{
    c.CurrentX = x;
    c.CurrentY = y;
    c.Print(text);
}

// The header line and its page number at 12 points, from the top of a page; the table size after.
void printHeader(Printer &printer, const QString &header, double margin, std::int16_t L12, int tableSize)
{
    Canvas &c = printer.page();
    c.FontSize = 12;
    const QString page = QString::number(printer.pageNumber());
    printAt(c, margin, L12, header + page);
    c.CurrentY += R(0.5 * c.TextHeight(page));
    c.FontSize = tableSize;
}

// The title row: every caption too wide for its column split over two lines. On the first page
// the second line is printed whatever the split; on a further page whole captions on one line
// when none needs splitting, else the same two lines, so no caption runs into the next.
void printTitleRow(Printer &printer, const std::vector<clsDataItem> &items, double L, bool firstPage)
{
    Canvas &c = printer.page();
    const int m = int(items.size());
    recreateTables(m);
    for (int i = 1; i <= m; ++i) {
        gColumnPositions[i] = items[std::size_t(i - 1)].Position;
        gColumnTitles(i, 1) = items[std::size_t(i - 1)].Name;
    }
    bool split = false;
    for (int i = 1; i <= m; ++i)
        split = SplitColumnTitle(printer, i, m) || split;
    if (!firstPage && !split) {
        PrintColumnTitles(printer, items);
        c.CurrentY += R(0.5 * L);
        return;
    }
    const double y1 = R(c.CurrentY);
    for (int i = 1; i <= m; ++i)
        printAt(c, gColumnPositions[i], y1, gColumnTitles(i, 1));
    c.CurrentY += R(0.2 * L);
    const double y2 = R(c.CurrentY);
    for (int i = 1; i <= m; ++i)
        printAt(c, gColumnPositions[i], y2, gColumnTitles(i, 2));
    c.CurrentY += R(0.2 * L);
    c.CurrentY += R(0.5 * L);
    recreateTables(m);
}

} // namespace

QString HeaderDate(double day, const QLocale &user, const QString &language)
{
    // The user's own short form where the user's locale speaks the program's language.
    const QLocale::Language spoken = language == QLatin1String("Russian") ? QLocale::Russian : QLocale::English;
    if (user.language() == spoken)
        return user.toString(vb::ToDateTime(day).date(), QLocale::ShortFormat);
    return ShownDate(std::floor(day));
}

QString NumberFormatFor(double value)
{
    const double a = std::fabs(value);
    if (a <= 10)
        return QStringLiteral("#0.000");
    if (a <= 100)
        return QStringLiteral("#0.00");
    if (a <= 1000)
        return QStringLiteral("#0.0");
    return QStringLiteral("#0,000");
}

QString CellText(const QString &shown, const QString &format)
{
    const QString t = shown.trimmed();
    if (t.isEmpty())
        return QString();
    if (const auto d = dateOf(t))
        return format.isEmpty() ? shown : ShownFormat(*d, format);
    if (const auto c = timeOf(t))
        return format.isEmpty() ? shown : vb::FormatDate(*c, format);
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d{1,3}([,\\x{00A0}]\\d{3})+|\\d*)(\\.\\d+)?$"));
    const bool digits = std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); });
    if (digits && number.match(t).hasMatch()) {
        const double v = plainNumber(t);
        return ShownNumber(v, NumberFormatFor(v));
    }
    return shown;
}

bool SplitColumnTitle(Printer &printer, int i, int m)
{
    Canvas &c = printer.page();
    QString t = gColumnTitles(i, 1);
    // A text without a blank is never split: it is not measured (most cells are numbers).
    if (!t.contains(QLatin1Char(' ')))
        return false;
    const double room = i < m ? double(gColumnPositions[i + 1]) - gColumnPositions[i] : printer.pageWidth() - gColumnPositions[i];
    if (!(c.TextWidth(t) * 1.1 > room))
        return false;
    const int h = int(vb::RoundHalfEven(t.size() / 2.0));
    const int sa = int(t.indexOf(QLatin1Char(' '), h)) + 1;     // first space at or after character h + 1
    const int sb = int(t.left(h).lastIndexOf(QLatin1Char(' '))) + 1; // last space at or before character h
    int f;
    if (sa == 0)
        f = sb;
    else if (sb > 0 && h + 1 - sb < sa - h)
        f = sb;
    else
        f = sa;
    QString line1 = t.left(f - 1);
    QString line2 = t.mid(f);
    if (c.TextWidth(line1) * 1.1 > room && line1.contains(QLatin1Char(' '))) {
        const int last = int(line1.lastIndexOf(QLatin1Char(' ')));
        line2 = line1.mid(last + 1) + QLatin1Char(' ') + line2;
        line1 = line1.left(last);
    }
    gColumnTitles(i, 1) = line1;
    gColumnTitles(i, 2) = line2;
    return true;
}

void PrintColumnTitles(Printer &printer, const std::vector<clsDataItem> &columns)
{
    Canvas &c = printer.page();
    const double y = R(c.CurrentY);
    for (const clsDataItem &item : columns)
        printAt(c, item.Position, y, item.Name);
}

Fit FitColumns(GridSource &grid, Printer &printer)
{
    Canvas &c = printer.page();
    c.FontName = kTableFont;
    const std::vector<GridSource::Column> cols = grid.columns();
    Fit fit;
    for (int n = 10; n >= 7; --n) {
        c.FontSize = n;
        const std::int16_t margin = R(c.TextWidth(QStringLiteral("       ")));
        const std::int16_t space = R(c.TextWidth(QStringLiteral(" ")));
        fit.columns.clear();
        std::int16_t x = margin;
        for (const GridSource::Column &col : cols) {
            if (!col.visible)
                continue;
            std::int16_t w = R(c.TextWidth(col.format) * 1.1);
            const double captionWidth = c.TextWidth(col.caption);
            if (captionWidth > w)
                w = R(captionWidth);
            fit.columns.push_back({std::int16_t(col.index), x, col.format, col.caption});
            // Two-word captions leave part of their width to the next column; never the date and time.
            if (col.caption.contains(QLatin1Char(' ')) && col.index >= 2)
                x = R(double(x) + 0.88 * (double(w) + space));
            else
                x = R(double(x) + w + space);
        }
        fit.tableWidth = x;
        fit.fontSize = n;
        printer.setOrientation(Printer::Orientation::Portrait);
        if (printer.pageWidth() >= x)
            return fit;
        printer.setOrientation(Printer::Orientation::Landscape);
        if (0.92 * printer.pageWidth() >= x)
            return fit;
    }
    fit.fontSize = 6;
    return fit;
}

void PrintGrid(GridSource &grid, Printer &printer, const QString &title, std::int16_t skip)
{
    const Fit fit = FitColumns(grid, printer);
    const std::vector<clsDataItem> &items = fit.columns;
    const int m = int(items.size());
    Canvas &c = printer.page();

    c.FontSize = 12;
    const std::int16_t L12 = R(c.TextHeight(QStringLiteral("   ")));
    if (grid.bof() && grid.eof())
        return;
    grid.moveFirst();
    const double first = grid.moment();
    grid.moveLast();
    const double last = grid.moment();
    grid.moveFirst();
    const QString header = title + getmsg(QStringLiteral(" On  "), 542) + HeaderDate(Clock::Now(), QLocale::system(), Messages::language()) +
                           getmsg(QStringLiteral("   From [ "), 543) + ShownDate(first) + QLatin1Char(' ') + vb::TimeText(first) +
                           getmsg(QStringLiteral("]  to  ["), 544) + ShownDate(last) + QLatin1Char(' ') + vb::TimeText(last) +
                           getmsg(QStringLiteral("] Page "), 545);

    // The margin of the size the fitting measured last (7 when the table is printed at 6).
    c.FontSize = fit.fontSize == 6 ? 7 : fit.fontSize;
    const double margin = R(c.TextWidth(QStringLiteral("       ")));
    printHeader(printer, header, margin, L12, fit.fontSize);
    const double L = c.TextHeight(QStringLiteral("XXX"));

    printTitleRow(printer, items, L, true);

    while (!grid.bof() && !grid.eof()) {
        const double yr = R(c.CurrentY);
        for (int i = 1; i <= m; ++i) {
            const clsDataItem &item = items[std::size_t(i - 1)];
            const QString shown = grid.text(item.Index);
            gColumnPositions[i] = item.Position;
            gColumnTitles(i, 1) = CellText(shown, item.Format);
            gColumnTitles(i, 2) = QString();
        }
        bool split = false;
        for (int i = 1; i <= m; ++i) {
            split = SplitColumnTitle(printer, i, m) || split;
            if (!gColumnTitles(i, 1).isEmpty())
                printAt(c, gColumnPositions[i], yr, gColumnTitles(i, 1));
        }
        c.CurrentY = yr + c.TextHeight(QStringLiteral("XXX"));
        if (split) {
            c.CurrentY += R(0.2 * L);
            const double y = R(c.CurrentY);
            for (int i = 1; i <= m; ++i)
                if (!gColumnTitles(i, 2).isEmpty())
                    printAt(c, gColumnPositions[i], y, gColumnTitles(i, 2));
            c.CurrentY = y + c.TextHeight(QStringLiteral("XXX"));
        }
        c.CurrentY += R(0.2 * L);
        for (int k = 0; k < skip && !grid.eof(); ++k)
            grid.moveNext();
        if (!grid.eof())
            grid.moveNext();
        if (!grid.eof() && c.CurrentY + R(1.2 * L) > printer.pageHeight()) {
            printer.newPage();
            printHeader(printer, header, margin, L12, fit.fontSize);
            printTitleRow(printer, items, L, false);
        }
    }
    printer.endDoc();
}

} // namespace PrintDataGrid
