// Grid table printing on a recording printer with fixed text metrics, and one real PDF.

#include "gridfakes.h"
#include "testsupport.h"

#include "platform/clock.h"
#include "printing/gridprinter.h"
#include "printing/printdatagrid.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace testing_kora;
using namespace PrintDataGrid;
using Orientation = Printer::Orientation;

namespace {

// Base of the grid printing tests; it pins the clock so that nothing printed depends on the day of
// the run. The tests lay a MemoryGrid out with FitColumns or print it with PrintGrid, then read
// back what the RecordingPrinter kept. Its text is 12 twips wide and 24 high for each point of
// font size, so a character is 120 wide at 10 points and each expected place can be worked out by
// hand.
class GridPrinting : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        Clock::setNow(vb::DateSerial(2004, 3, 5) + vb::TimeSerial(9, 0, 0));
    }
};

// k number columns of the readings' format, one-letter captions.
MemoryGrid numberGrid(int k)
{
    // The nine characters of the format are wider than the caption "P", so the format alone sets
    // the width. At 10 points that is 9 x 120 plus a tenth, 1188, and one character of gap: 1308 a
    // column.
    MemoryGrid g;
    for (int c = 0; c < k; ++c)
        g.cols.push_back({c, true, QStringLiteral("#,##0.000"), QStringLiteral("P")});
    return g;
}

// One column of names, `n` rows "r1".."rn".
MemoryGrid nameGrid(int n)
{
    MemoryGrid g;
    g.cols.push_back({0, true, QString(), QStringLiteral("Name")});
    for (int r = 1; r <= n; ++r)
        g.addRow({QStringLiteral("r%1").arg(r)});
    return g;
}

// The printed data rows in page order. Only the names of nameGrid start with a small "r"; the page
// header and the caption "Name" do not, so they drop out.
QStringList rowTexts(const RecordingPrinter &p)
{
    QStringList out;
    for (int page = 1; page <= p.pages(); ++page)
        for (const auto &op : p.printed(page))
            if (op.text.startsWith(QLatin1Char('r')))
                out << op.text;
    return out;
}

} // namespace

TEST_F(GridPrinting, FontSizeAndOrientationFitTheColumns)
{
    // The largest size that fits wins, and at equal size portrait goes before landscape, where
    // only 92 % of the width counts. Ten columns need 840 + 10 x 1308 = 13920 at 10 points, too
    // much for both. At 9 they need 756 + 10 x 1177 = 12526, within 0.92 x 14000 = 12880, so
    // landscape is taken although portrait would do at 8.
    const struct {
        int columns;
        double portraitWidth, landscapeWidth;
        Orientation orientation;
        int size;
    } cases[] = {
        {5, 11000, 15000, Orientation::Portrait, 10},
        {10, 11200, 14000, Orientation::Landscape, 9}, // portrait would hold it at 8
        {20, 11200, 14000, Orientation::Landscape, 6}, // nothing fits at 7
        {5, 7380, 8000, Orientation::Portrait, 10},    // exactly the page width
        {5, 7379, 8000, Orientation::Portrait, 9},
        {4, 6000, 6600, Orientation::Landscape, 10},   // exactly 92 % of a landscape page
        {4, 6000, 6599, Orientation::Portrait, 9},
    };
    for (const auto &c : cases) {
        MemoryGrid g = numberGrid(c.columns);
        RecordingPrinter p(c.portraitWidth, 16000, c.landscapeWidth, 11000);
        const Fit fit = FitColumns(g, p);
        EXPECT_EQ(p.orientation(), c.orientation) << c.columns << " " << c.portraitWidth << " " << c.landscapeWidth;
        EXPECT_EQ(fit.fontSize, c.size) << c.columns << " " << c.portraitWidth << " " << c.landscapeWidth;
    }
    // At 6 points the places measured at 7 stay: margin 7 x 84, then 832 + 84 a column.
    MemoryGrid g = numberGrid(20);
    RecordingPrinter p(11200, 16000, 14000, 11000);
    const Fit fit = FitColumns(g, p);
    ASSERT_EQ(fit.columns.size(), 20u);
    EXPECT_EQ(fit.columns[0].Position, 588);
    EXPECT_EQ(fit.columns[1].Position, 1504);
    // PrintGrid works out its own fit, so the row's last cell shows that printing uses the same
    // places as FitColumns, with the font itself at 6 points.
    g.addRow(QStringList(20, QStringLiteral("1.5")));
    PrintGrid(g, p, QStringLiteral("Data Log"), 0);
    const auto ops = p.printed(1);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().text, QStringLiteral("1.500"));
    EXPECT_EQ(ops.back().textHeight, 6 * 24);
    EXPECT_EQ(ops.back().x1, fit.columns.back().Position);
}

TEST_F(GridPrinting, HiddenColumnsTakeNoRoomAndTwoWordCaptionsAdvanceLess)
{
    MemoryGrid g;
    g.cols = {{0, true, QStringLiteral("dd-mmm-yyyy"), QStringLiteral("Date")},
              {1, true, QStringLiteral("hh:mm:ss"), QStringLiteral("Time")},
              {2, false, QStringLiteral("#,##0.000"), QStringLiteral("Hidden")},
              {3, true, QStringLiteral("#,##0.000"), QStringLiteral("Pump Pressure")},
              {4, true, QStringLiteral("#,##0.000"), QStringLiteral("X")}};
    RecordingPrinter p(11000, 16000, 15000, 11000);
    Fit fit = FitColumns(g, p);
    ASSERT_EQ(fit.columns.size(), 4u);
    // The margin is seven characters, 840. The date format has 11 characters: 1320 plus a tenth is
    // 1452, then a gap of one character.
    EXPECT_EQ(fit.columns[1].Position, 840 + 1452 + 120);
    // The time takes 960 plus a tenth, 1056, and the gap: 2412 + 1176 = 3588. The hidden column
    // adds nothing, so the pump column starts right there.
    EXPECT_EQ(fit.columns[2].Position, 3588);
    EXPECT_EQ(fit.columns[3].Position, 3588 + 1478); // 0.88 x (1560 + 120), rounded
    // The same caption as the grid's second column advances by its whole width.
    g.cols = {{0, true, QStringLiteral("dd-mmm-yyyy"), QStringLiteral("Date")},
              {1, true, QStringLiteral("#,##0.000"), QStringLiteral("Pump Pressure")},
              {2, true, QStringLiteral("#,##0.000"), QStringLiteral("X")}};
    fit = FitColumns(g, p);
    EXPECT_EQ(fit.columns[2].Position, 2412 + 1560 + 120);
}

TEST_F(GridPrinting, TooWideAtTenPointsIsAnOverflowBeforeAnyOutput)
{
    // The 26th column would start at 840 + 25 x 1308 = 33540, above 32767, the largest 16-bit
    // integer. At 7 points it would start at 588 + 25 x 916 = 23488, but the places are worked out
    // at 10 points first, and the error leaves from there.
    MemoryGrid g = numberGrid(26);
    // An empty grid prints nothing in any case, so without this row the checks for no output would
    // prove nothing.
    g.addRow(QStringList(26, QStringLiteral("1")));
    RecordingPrinter p(11000, 16000, 15000, 11000);
    try {
        PrintGrid(g, p, QStringLiteral("Data Log"), 0);
        FAIL() << "no overflow";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), vb::ErrOverflow);
    }
    EXPECT_FALSE(p.anyOutput());
    EXPECT_FALSE(p.ended);
}

TEST_F(GridPrinting, NumberFormatsAndCellTexts)
{
    // The size of the number without its sign picks the decimals: three up to 10, two up to 100,
    // one up to 1000, none but a thousands separator above. The limits themselves belong to the
    // lower step, so 10 keeps three decimals and 10.001 has two.
    const struct {
        double v;
        const char *format;
    } formats[] = {{10, "#0.000"}, {-10, "#0.000"}, {10.001, "#0.00"}, {-100, "#0.00"}, {1000, "#0.0"},
                   {1000.5, "#0,000"}, {-2500, "#0,000"}, {0, "#0.000"}};
    for (const auto &f : formats)
        EXPECT_EQ(NumberFormatFor(f.v), QString::fromUtf8(f.format)) << f.v;

    // A shown number is read back without its separators and formatted anew by its size. The
    // format is picked before rounding: 999.96 is still below 1000, gets one decimal and prints as
    // 1000.0 without a separator. Dates and times take the column's own format, a column without a
    // format keeps its text, commas included, and an empty cell stays empty instead of turning
    // into zero.
    const struct {
        const char *shown, *format, *printed;
    } cells[] = {
        {"1,234,567.000", "#,##0.000", "1,234,567"},
        {"0.125", "#,##0.000", "0.125"},
        {"12.5", "#,##0.000", "12.50"},
        {"999.96", "#,##0.000", "1000.0"},
        {"-3.25", "#,##0.000", "-3.250"},
        {"5.5", "#,##0.000", "5.500"},
        {"1,234.567", "#,##0.000", "1,235"},
        {"+12.25", "#,##0.000", "12.25"},
        {".5", "#,##0.000", "0.500"},
        {"-1,200.4", "#,##0.000", "-1,200"},
        {"01-Mar-2004", "dd-mmm-yyyy", "01-Mar-2004"},
        {"2004-03-01", "dd-mmm-yyyy", "01-Mar-2004"},
        {"6:00:05", "hh:mm:ss", "06:00:05"},
        {"pump off, 3 bar", "", "pump off, 3 bar"},
        {"", "#,##0.000", ""},
    };
    for (const auto &c : cells)
        EXPECT_EQ(PrintDataGrid::CellText(QString::fromUtf8(c.shown), QString::fromUtf8(c.format)), QString::fromUtf8(c.printed)) << c.shown;
}

TEST_F(GridPrinting, LongTitlesSplitAtTheSpaceNearestTheMiddle)
{
    // A title fits when its width plus a tenth is within the room, which makes 132 twips a
    // character. "Well Head" needs 9 x 132 = 1188, so it stays whole in 1200 but gives up a word
    // in 1000. "Date and time" has two spaces equally near the middle; the later one would leave
    // "Date and" at 1056, over 1000, so only "Date" stays.
    const struct {
        const char *title;
        double room;
        bool split;
        const char *line1, *line2;
    } cases[] = {
        {"Pump Pressure", 1000, true, "Pump", "Pressure"},
        {"Date and time", 1000, true, "Date", "and time"},
        {"Gain is zero", 1000, true, "Gain is", "zero"}, // a tie: the later space
        {"Well Head Pressure", 1200, true, "Well Head", "Pressure"},
        {"Well Head Pressure", 1000, true, "Well", "Head Pressure"}, // still too wide: a word moves down
        {"PressureTotal", 1000, false, "PressureTotal", "kept"},      // no space: runs past its column
        {"Pump", 1000, false, "Pump", "kept"},
    };
    for (const auto &c : cases) {
        RecordingPrinter p(11000, 16000, 15000, 11000);
        p.page().FontSize = 10; // 120 twips a character
        gColumnPositions.ReDim(1, 2);
        gColumnTitles.ReDim(2, 2);
        // The room of column 1 is the distance to the start of column 2, here exactly c.room.
        gColumnPositions[1] = 500;
        gColumnPositions[2] = float(500 + c.room);
        gColumnTitles(1, 1) = QString::fromUtf8(c.title);
        // A marker in the second line: a split overwrites it, and a title left whole must leave it
        // as it is.
        gColumnTitles(1, 2) = QStringLiteral("kept");
        EXPECT_EQ(SplitColumnTitle(p, 1, 2), c.split) << c.title;
        EXPECT_EQ(gColumnTitles(1, 1), QString::fromUtf8(c.line1)) << c.title;
        EXPECT_EQ(gColumnTitles(1, 2), QString::fromUtf8(c.line2)) << c.title;
    }
    // The last column's room runs to the page's edge.
    RecordingPrinter p(3000, 16000, 15000, 11000);
    p.page().FontSize = 10;
    // Column 2 of 2 now, in the arrays the loop's last pass left behind. No column follows it, so
    // its room comes from the page width of 3000.
    gColumnTitles(2, 1) = QStringLiteral("Pump Pressure");
    gColumnPositions[2] = 1000; // 2000 to the edge: 1716 fits
    EXPECT_FALSE(SplitColumnTitle(p, 2, 2));
}

TEST_F(GridPrinting, SkipThinsThePrintedRows)
{
    // The skip is the number of rows passed over after each printed one, so 2 prints every third
    // row. A negative skip counts as none.
    const struct {
        int skip;
        const char *rows;
    } cases[] = {{0, "r1 r2 r3 r4 r5 r6 r7 r8 r9 r10"}, {2, "r1 r4 r7 r10"}, {-3, "r1 r2 r3 r4 r5 r6 r7 r8 r9 r10"}, {3, "r1 r5 r9"}};
    for (const auto &c : cases) {
        MemoryGrid g = nameGrid(10);
        RecordingPrinter p(11000, 16000, 15000, 11000);
        PrintGrid(g, p, QStringLiteral("Data Log"), std::int16_t(c.skip));
        EXPECT_EQ(rowTexts(p).join(QLatin1Char(' ')), QString::fromUtf8(c.rows)) << c.skip;
        // The walk ends at the end of the grid even when a skip runs past the last row, as after
        // r10 with a skip of 2, and the document is still closed.
        EXPECT_TRUE(g.eof());
        EXPECT_TRUE(p.ended);
    }
}

TEST_F(GridPrinting, PagesCarryTheHeaderAndContinuationTitles)
{
    // Rows start at 1416 and take 288 each; a page 2856 high holds five.
    MemoryGrid g = nameGrid(7);
    // 1416 + 5 x 288 = 2856: the fifth row ends exactly on the bottom edge and still counts as
    // fitting.
    RecordingPrinter p(11000, 2856, 15000, 2000);
    PrintGrid(g, p, QStringLiteral("Data Log"), 0);
    ASSERT_EQ(p.pages(), 2);
    const auto one = p.printed(1);
    ASSERT_GE(one.size(), 3u);
    EXPECT_TRUE(one[0].text.startsWith(QStringLiteral("Data Log On  ")));
    // The rows of the grid lie one second apart, so seven rows span 06:00:00 to 06:00:06. Page 1
    // already names the time of the last row, which is printed only on page 2.
    EXPECT_TRUE(one[0].text.endsWith(QStringLiteral("   From [ 01-Mar-2004 06:00:00]  to  [01-Mar-2004 06:00:06] Page 1"))) << one[0].text.toStdString();
    EXPECT_EQ(one[0].y1, 288);
    EXPECT_EQ(one[0].x1, 840);
    EXPECT_EQ(one[0].textHeight, 12 * 24);
    // Two title lines on the first page, the second empty.
    EXPECT_EQ(one[1].text, QStringLiteral("Name"));
    EXPECT_EQ(one[1].y1, 720);
    EXPECT_EQ(one[2].text, QString());
    EXPECT_EQ(one[2].y1, 1008);
    EXPECT_EQ(one[3].text, QStringLiteral("r1"));
    EXPECT_EQ(one[3].y1, 1416);
    EXPECT_EQ(one.back().text, QStringLiteral("r5"));

    const auto two = p.printed(2);
    // Header, one title line, r6 and r7. With a single title line the rows start higher than on
    // page 1, at 1080 instead of 1416, so a later page can hold more of them.
    ASSERT_EQ(two.size(), 4u);
    EXPECT_TRUE(two[0].text.endsWith(QStringLiteral("Page 2")));
    EXPECT_EQ(two[0].y1, 288);
    EXPECT_EQ(two[1].text, QStringLiteral("Name")); // one line of whole captions
    EXPECT_EQ(two[1].y1, 720);
    EXPECT_EQ(two[2].text, QStringLiteral("r6"));
    EXPECT_EQ(two[2].y1, 1080);

    // Five rows fill the page: no empty page follows.
    MemoryGrid five = nameGrid(5);
    RecordingPrinter q(11000, 2856, 15000, 2000);
    PrintGrid(five, q, QStringLiteral("Data Log"), 0);
    // A new page is begun only when another row is there to go on it.
    EXPECT_EQ(q.pages(), 1);
}

TEST_F(GridPrinting, SplitCellsPrintASecondLine)
{
    MemoryGrid g;
    g.cols = {{0, true, QString(), QStringLiteral("Name")},
              {1, true, QString(), QStringLiteral("Comments here")},
              {2, true, QString(), QStringLiteral("Last")}};
    // The cell's 17 characters take 2040 twips, more than the 1560 + 120 its caption gives the
    // column, so it splits at the space in the middle, as a title does.
    g.addRow({QStringLiteral("a"), QStringLiteral("pump off at depth"), QStringLiteral("z")});
    g.addRow({QStringLiteral("b"), QStringLiteral("ok"), QStringLiteral("y")});
    RecordingPrinter p(11000, 16000, 15000, 11000);
    PrintGrid(g, p, QStringLiteral("Summary Data"), 0);
    QStringList texts;
    for (const auto &op : p.printed(1))
        texts << op.text;
    // The middle column's cell splits; its second line prints, the other columns print nothing there.
    const qsizetype at = texts.indexOf(QStringLiteral("pump off"));
    ASSERT_GE(at, 0) << texts.join(QLatin1Char('|')).toStdString();
    // The order on the page is a, pump off, z, at depth, b: the whole first line comes before the
    // second, and the next row follows below both.
    EXPECT_EQ(texts[at + 2], QStringLiteral("at depth"));
    EXPECT_EQ(texts[at + 3], QStringLiteral("b"));
}

TEST_F(GridPrinting, AnEmptyGridStartsNoDocument)
{
    // The grid still has its column; it is the lack of rows that stops the print. As no document
    // is begun, there is none to end either.
    MemoryGrid g = nameGrid(0);
    RecordingPrinter p(11000, 16000, 15000, 11000);
    PrintGrid(g, p, QStringLiteral("Data Log"), 0);
    EXPECT_FALSE(p.anyOutput());
    EXPECT_FALSE(p.ended);
}

TEST_F(GridPrinting, OnePdfWithHeaderPagesAndOrientation)
{
    QTemporaryDir dir;
    // The printer lives only inside this lambda, so it is gone, and the file complete, before the
    // tools read it.
    const auto print = [&](MemoryGrid &g, const QString &name) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(name));
        PagePrinter pages(printer);
        PrintGrid(g, pages, QStringLiteral("Data Log"), 0);
        EXPECT_FALSE(printer.printerState() == QPrinter::Error);
        return dir.filePath(name);
    };
    const auto run = [](const QString &tool, const QStringList &args) {
        QProcess p;
        p.start(tool, args);
        // This is false when the tool cannot be started as well as when it takes longer than 30
        // seconds.
        EXPECT_TRUE(p.waitForFinished(30000)) << tool.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    MemoryGrid narrow = nameGrid(120);
    const QString a = print(narrow, QStringLiteral("narrow.pdf"));
    // The "-" sends the text to standard output. Collapsing the white space makes the match
    // independent of how the tool spaces the words, so the texts expected below have single blanks
    // where the header prints several.
    const QString text = run(QStringLiteral(KORA_PDFTOTEXT), {a, QStringLiteral("-")}).simplified();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Data Log On"))) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("From [ 01-Mar-2004 06:00:00] to [01-Mar-2004 06:01:59] Page 1"))) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("r120")));
    const QString info = run(QStringLiteral(KORA_PDFINFO), {a});
    // The real fonts decide how many rows a page takes, so the test asks only for more than one
    // page.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+[2-9]")))) << info.toStdString();
    // A4 is about 595 x 842 points: width before height means portrait here, and the wide grid
    // below must give the two swapped.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+59[.0-9]* x 84")))) << info.toStdString();

    MemoryGrid wide = numberGrid(14);
    wide.addRow(QStringList(14, QStringLiteral("1.5")));
    const QString b = print(wide, QStringLiteral("wide.pdf"));
    const QString wideInfo = run(QStringLiteral(KORA_PDFINFO), {b});
    EXPECT_TRUE(wideInfo.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[.0-9]* x 59")))) << wideInfo.toStdString();
}

// The header's date of today: the user's own short form where the user's locale speaks the
// program's language; otherwise the form the windows show dates in, in the program's language
// (a C locale would give English month names under Russian texts).
TEST_F(GridPrinting, TheHeaderDateIsInTheProgramsLanguage)
{
    // The 15th cannot be taken for a month, so a swapped day and month would show. The time of day
    // must not appear in the result.
    const double day = vb::DateSerial(2026, 12, 15) + vb::TimeSerial(9, 30, 0);
    struct Case {
        const char *language;
        const char *locale;
        const char *shown;
    };
    const Case cases[] = {
        {"English", "C", "15-Dec-2026"},        {"Russian", "C", "15-дек-2026"},
        {"Russian", "ru_RU", "15.12.2026"},     {"English", "ru_RU", "15-Dec-2026"},
        {"English", "en_GB", "15/12/2026"},     {"Russian", "de_DE", "15-дек-2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.locale);
        BuiltTexts texts(QString::fromLatin1(c.language));
        // English is passed to HeaderDate as an empty name, Russian by its name.
        const QString language = QLatin1String(c.language) == QLatin1String("Russian") ? QStringLiteral("Russian") : QString();
        EXPECT_EQ(HeaderDate(day, QLocale(QString::fromLatin1(c.locale)), language), QString::fromUtf8(c.shown));
    }
}
