// The report window on the survey state: filling in each unit system, the output file, printing
// to a PDF and the preview.

#include "survey/reportform.h"

#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "settings/parameters.h"
#include "settings/general.h"
#include "survey/frontend.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <array>
#include <cmath>
#include <tuple>

using namespace testing_kora;

namespace {

// Each test puts known points into the global result arrays, opens the report on them, works its
// buttons or handlers, and checks the grid, the written file, the PDF or the preview text. The
// open window keeps the rows it has read: a later fill() reaches the grid only by a click on a
// unit option or through a new window. Answers to dialogs are queued before the call that opens
// them. PDFs are read back with the external programs pdfinfo and pdftotext, which must be on the
// search path.
class ReportFormTest : public KoraTest {
protected:
    // n result points: depth 100 (i - 1), TVD 90 (i - 1), North 10 (i - 1), East -5 (i - 1),
    // inclination 30, azimuth 90 degrees and a dog leg of 10.
    static void fill(int n)
    {
        // The arrays get their size before the loop writes to them. Points count from 1, so the
        // last index written is n itself.
        Frontend::ResizeResultArrays(n);
        gResultCount = n;
        for (int i = 1; i <= n; ++i) {
            gResDepth[i] = 100.0 * (i - 1);
            gResTVD[i] = 90.0 * (i - 1);
            gResNorth[i] = 10.0 * (i - 1);
            gResEast[i] = -5.0 * (i - 1);
            // The result arrays hold angles in radians and the report shows degrees: 30 degrees
            // goes in as about 0.5236 and is expected back as "30.00".
            gResInc[i] = 30 * Frontend::kPi / 180;
            gResAzi[i] = 90 * Frontend::kPi / 180;
            gResDogLeg[i] = 10;
        }
    }
    std::unique_ptr<ReportForm> open()
    {
        auto w = std::make_unique<ReportForm>();
        // The returned unique_ptr owns the window. With delete on close left on, closing it would
        // free it once and the pointer would free it again.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        // A check that does not end the test, because gtest's ASSERT macros need a function
        // returning void and this one returns the window.
        EXPECT_TRUE(w->Form_Load());
        w->show();
        return w;
    }
    QString pdf() const { return config->path() + QStringLiteral("/report.pdf"); }
    void answerPdf()
    {
        // The function plays the user in the printer dialog: it sends the output to the PDF file
        // and returns true to accept. Returning false stands for Cancel.
        dialogs->answerPrinter([this](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf());
            return true;
        });
    }
    static QString tool(const char *name)
    {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        EXPECT_FALSE(path.isEmpty()) << name;
        return path;
    }
    static QString run(const char *name, const QStringList &args)
    {
        QProcess p;
        p.start(tool(name), args);
        // False after 30 seconds, and also when the program could not be started, for instance
        // because tool() found no path.
        EXPECT_TRUE(p.waitForFinished(30000));
        // Ligatures ("ﬁ") back into letters.
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
    // Takes the number after "Pages:", whose six characters mid(6) skips. Without such a line the
    // result is -1, which matches no expected count.
    static int pages(const QString &file)
    {
        for (const QString &line : run("pdfinfo", {file}).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Pages:")))
                return line.mid(6).trimmed().toInt();
        return -1;
    }
};

} // namespace

// No points are filled in here, so the 18 rows are the names row, the units row and 16 empty ones,
// the least the grid holds.
TEST_F(ReportFormTest, EmptyReportShowsEighteenRowsAndWritesThemToTheFile)
{
    auto w = open();
    ASSERT_EQ(w->grid().size(), 18u);
    EXPECT_EQ(w->Grid1->model()->rowCount(), 18);
    const QString path = config->path() + QStringLiteral("/profile");
    dialogs->answerSave(path);
    w->Command3_Click();
    QFile f(config->path() + QStringLiteral("/profile.out")); // the name as typed, with the extension the dialog lists
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray want = "Depth,True Vertical Depth,Horizon. Distance North,Horizon. Distance East,Inclination,Azimuth,Dog leg,\r\n"
                      "feet,feet,feet,feet,degrees,degrees,deg/100 feet,\r\n";
    // A comma follows every cell, the last one too, so an empty row of seven columns is seven
    // commas.
    for (int i = 0; i < 16; ++i)
        want += ",,,,,,,\r\n";
    EXPECT_EQ(f.readAll(), want);

    // A cancelled dialog writes nothing.
    dialogs->answerSave(QString());
    w->Command3_Click();
}

// The names and units rows in Russian: every word of a name lies whole in its column, and every
// column lies inside the grid, so "Интенсивность искривления" is read whole.
TEST_F(ReportFormTest, RussianNamesFitTheirColumns)
{
    clstranslation messages;
    messages.loadTranslationDB(qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/') + kMessageDatabase,
                               QStringLiteral("Russian"));
    // Set before open(), since the window takes its headings while it is built and loaded. The
    // global only points at the local object, so it must be cleared before this test returns.
    gTranslation = &messages;
    fill(5);
    auto w = open();
    // Lets pending layout events run, so that the widths and heights measured below are the final
    // ones.
    QCoreApplication::processEvents();
    gTranslation = nullptr;
    QTableView *grid = w->Grid1;
    const QFontMetrics fm(grid->font());
    // Guards against a false pass: with English headings the widths could fit as well, so the
    // Russian word must have been seen at least once.
    bool dogLeg = false;
    for (int c = 0; c < SurveyReport::kColumns; ++c) {
        SCOPED_TRACE(c);
        EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), grid->viewport()->width());
        for (int r = 0; r < SurveyReport::kFixedRows; ++r) {
            const QString text = grid->model()->index(r, c).data().toString();
            dogLeg = dogLeg || text.contains(QStringLiteral("Интенсивность"));
            for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                EXPECT_LT(fm.horizontalAdvance(word), grid->columnWidth(c)) << word.toStdString();
            const int lines = int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
            if (r == 0) {
                // The names row needs a text line for each word, up to three: two words ask for
                // two font heights, four words still for three.
                EXPECT_GE(grid->rowHeight(r), std::min(lines, 3) * fm.height()) << text.toStdString();
            }
        }
    }
    EXPECT_TRUE(dogLeg);
    EXPECT_LE(w->width(), 1280);
}

TEST_F(ReportFormTest, RowsFollowThePointCount)
{
    // Two heading rows plus the points, but never fewer than 16 rows below the headings: 16 points
    // just fill the 18 rows, and 17 are the first to add one.
    for (const auto &[points, rows] : {std::pair{16, 18}, {17, 19}, {40, 42}}) {
        fill(points);
        auto w = open();
        EXPECT_EQ(w->Grid1->model()->rowCount(), rows) << points;
        // The last point stands in the last row: with 17 points that is row 18, at depth 1600.
        EXPECT_EQ(w->grid()[size_t(rows - 1)][0], QString::number(100 * (points - 1)));
    }
}

TEST_F(ReportFormTest, UnitSystemsConvertFromTheStationsUnit)
{
    // Point i stands in row i + 1, below the two heading rows, so the row 12 read below is point
    // 11: depth 1000, TVD 900, dog leg 10.
    fill(12);
    auto w = open();
    const SurveyReport::Grid english = w->grid();
    EXPECT_EQ(english[1][0], QStringLiteral("feet"));
    EXPECT_EQ(english[12][0], QStringLiteral("1000"));
    EXPECT_EQ(english[12][5], QStringLiteral("90.00"));
    EXPECT_EQ(english[12][6], QStringLiteral("10.00"));

    // Feet stations shown in metres, and the dog leg per 100 m.
    w->Option2->click();
    const SurveyReport::Grid metric = w->grid();
    EXPECT_EQ(metric[1][0], QStringLiteral("m"));
    EXPECT_EQ(metric[1][6], QStringLiteral("deg/100 m"));
    EXPECT_EQ(metric[12][0], QStringLiteral("305"));
    EXPECT_EQ(metric[12][1], QStringLiteral("274"));
    // 100 feet are 30.48 m, so 10 degrees per 100 feet make 10 / 0.3048 = 32.81 per 100 m. The
    // depth goes the other way: 1000 feet are 304.8 m, shown as 305.
    EXPECT_EQ(metric[12][6], QStringLiteral("32.81"));
    EXPECT_EQ(metric[12][4], QStringLiteral("30.00"));
    EXPECT_EQ(gDepthUnitLabel, QStringLiteral("m")); // the shared label the editor and the 3D view show
    EXPECT_DOUBLE_EQ(gUnitFactor[kLengthQuantity], 0.3048);

    // Back to English: every value as it was.
    w->Option1->click();
    // Holds only if each fill converts from the stored results. Going back from the rounded 305 m
    // would give 1001 feet instead of 1000.
    EXPECT_EQ(w->grid(), english);

    // Metre stations: Metric shows them as entered, English in feet.
    gD15UnitSystem = Metric;
    w->Option2->click();
    EXPECT_EQ(w->grid()[12][0], QStringLiteral("1000"));
    EXPECT_EQ(w->grid()[12][6], QStringLiteral("10.00"));
    w->Option1->click();
    EXPECT_EQ(w->grid()[12][0], QStringLiteral("3281"));
    // 10 degrees per 100 m become 10 * 0.3048 = 3.048 per 100 feet, shown as 3.05.
    EXPECT_EQ(w->grid()[12][6], QStringLiteral("3.05"));
}

// The report opens in the survey's own unit system; shown in another, it says so on the window,
// on every printed page and in the preview.
TEST_F(ReportFormTest, OpensInTheSurveysUnitAndSaysWhenShownInAnother)
{
    fill(12);
    for (const auto &[system, option, depth] : {std::tuple{ApiEnglish, 1, "1000"}, {Metric, 2, "1000"}, {UserDefined, 3, "1000"}}) {
        SCOPED_TRACE(system);
        // Set before open(), because the window picks its option from the survey's unit system as
        // it opens. The depth stays 1000 in all three cases, as nothing is converted.
        gD15UnitSystem = system;
        auto w = open();
        const std::array<QRadioButton *, 3> options{w->Option1, w->Option2, w->Option3};
        EXPECT_TRUE(options[size_t(option - 1)]->isChecked());
        EXPECT_EQ(w->grid()[1][0], Frontend::DepthUnitLabelOf(system));
        EXPECT_EQ(w->grid()[12][0], QString::fromLatin1(depth));
        EXPECT_FALSE(w->lblUnitNote->isVisible());
    }

    gD15UnitSystem = Metric;
    auto w = open();
    w->Option1->click();
    const QString note = QStringLiteral("The survey is in m; this report shows it in feet.");
    EXPECT_EQ(w->grid()[1][0], QStringLiteral("feet"));
    EXPECT_EQ(w->grid()[12][0], QStringLiteral("3281"));
    EXPECT_TRUE(w->lblUnitNote->isVisible());
    EXPECT_EQ(w->lblUnitNote->text(), note);

    fill(41); // two pages
    // Option1 is already checked, yet the click fills the grid again; without it the window would
    // still hold the 12 points from before.
    w->Option1->click();
    answerPdf();
    dialogs->answerFont(QFont(QStringLiteral("DejaVu Sans")));
    w->Command1_Click();
    EXPECT_EQ(pages(pdf()), 2);
    // The note must be found once on each of the two pages. The "-" makes pdftotext write to its
    // standard output, which run() returns.
    EXPECT_EQ(run("pdftotext", {pdf(), QStringLiteral("-")}).count(note), 2);

    w->cmdPrintPreview_Click();
    EXPECT_TRUE(w->Text1->toPlainText().contains(note));
    w->cmdPrintPreview_Click();

    // Back in the survey's unit: nothing to say.
    w->Option2->click();
    EXPECT_FALSE(w->lblUnitNote->isVisible());
    // The same handler opens and closes the preview. It was closed by the call above, so this one
    // opens it with newly built text.
    w->cmdPrintPreview_Click();
    EXPECT_FALSE(w->Text1->toPlainText().contains(QStringLiteral("The survey is in")));
}

TEST_F(ReportFormTest, ARefillWithFewerPointsLeavesNoStaleRow)
{
    fill(30);
    auto w = open();
    ASSERT_EQ(w->grid().size(), 32u);
    for (const auto &[points, rows] : {std::pair{20, 22}, {5, 18}}) {
        fill(points);
        // In the second round Option2 is already checked; the click must still fill the grid
        // again.
        w->Option2->click();
        ASSERT_EQ(w->grid().size(), size_t(rows));
        // The first row past the last point. For 20 points that is 22, the row count itself, so
        // only the size is checked; for 5 points rows 7 to 17 must be empty.
        for (int r = points + 2; r < rows; ++r)
            for (const QString &cell : w->grid()[size_t(r)])
                EXPECT_TRUE(cell.isEmpty()) << r;
    }
}

TEST_F(ReportFormTest, PrintsEveryPageIntoOnePdfWithTheChosenFont)
{
    fill(81);
    auto w = open();
    answerPdf();
    dialogs->answerFont(QFont(QStringLiteral("DejaVu Sans")));
    bool disabledBetweenPages = false;
    // A timer of 0 ms fires only when events are processed, which here happens inside
    // Command1_Click. The flag therefore proves that printing lets events through while it runs
    // and that the buttons are disabled meanwhile.
    QTimer::singleShot(0, w.get(), [&] { disabledBetweenPages = w->printing() && !w->Command1->isEnabled() && !w->Option2->isEnabled(); });
    w->Command1_Click();
    EXPECT_TRUE(disabledBetweenPages);
    EXPECT_TRUE(w->Command1->isEnabled());
    EXPECT_EQ(gCurrentFont, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(pages(pdf()), 3);
    const QString text = run("pdftotext", {pdf(), QStringLiteral("-")});
    // "True" and "Vertical" are looked for separately, so that a heading broken over two lines
    // still matches. "8000" is the depth of point 81, the last, and shows that printing reached
    // the end.
    for (const char *s : {"Well Profile Results", "Client Name:", "True", "Vertical", "deg/100 feet", "8000", "3800"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s << "\n" << text.left(800).toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Well Profile Results")), 3);
}

TEST_F(ReportFormTest, CancelledDialogsPrintNothing)
{
    fill(3);
    auto w = open();
    // The printer dialog cancelled: no font dialog, no box, no page.
    dialogs->answerPrinter([](QPrinter &) { return false; });
    w->Command1_Click();
    EXPECT_FALSE(QFile::exists(pdf()));

    // The font dialog cancelled: the error box; Cancel ends the run before a page.
    gCurrentFont = QStringLiteral("Old Font");
    answerPdf();
    dialogs->answerFont(std::nullopt);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w->Command1_Click();
    EXPECT_FALSE(QFile::exists(pdf()));
    EXPECT_EQ(gCurrentFont, QStringLiteral("Old Font"));
    // Ends the test here if no box was shown, since back() on an empty list is undefined.
    ASSERT_FALSE(dialogs->shown().empty());
    // As in Visual Basic's MsgBox, the low three bits hold the button set and higher ones the
    // icon: 53 is 5 (Retry and Cancel) plus 48, and 53 & 7 gives 5 again.
    EXPECT_EQ(dialogs->shown().back().buttons & 7, Dialogs::vbRetryCancel);
    EXPECT_TRUE(w->Command1->isEnabled());

    // Retry goes on with the printer's own font, which becomes the setting.
    answerPdf();
    dialogs->answerFont(std::nullopt);
    dialogs->answerMsgBox(Dialogs::vbRetry);
    w->Command1_Click();
    EXPECT_EQ(pages(pdf()), 1);
    EXPECT_EQ(gCurrentFont, QStringLiteral("Arial"));
}

TEST_F(ReportFormTest, PreviewOpensOverTheGridAndCloses)
{
    fill(3);
    auto w = open();
    w->cmdPrintPreview_Click();
    EXPECT_TRUE(w->Text1->isVisible());
    EXPECT_EQ(w->cmdPrintPreview->text(), QStringLiteral("Close"));
    const QString first = w->Text1->toPlainText();
    EXPECT_TRUE(first.contains(QStringLiteral("True Vertical Depth")));
    EXPECT_TRUE(first.contains(QStringLiteral("200")));
    w->cmdPrintPreview_Click();
    EXPECT_FALSE(w->Text1->isVisible());
    EXPECT_EQ(w->cmdPrintPreview->text(), QStringLiteral("Print Preview"));
    w->cmdPrintPreview_Click();
    // Opening it a second time must replace the text, not add to it.
    EXPECT_EQ(w->Text1->toPlainText(), first);
}

namespace {

// The parameter is the language name, handed to BuiltTexts and to the picture. Each TEST_P below
// runs once for every name in the INSTANTIATE line.
class ReportPreviewTest : public ReportFormTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

// The dog leg's unit reads as a rate per one hundred of the depth unit in each language and unit
// system: the depth columns keep the unit's own label.
TEST_P(ReportPreviewTest, TheDogLegUnitIsPerOneHundredOfTheDepthUnit)
{
    const QString language = QString::fromLatin1(GetParam());
    const bool russian = language == QLatin1String("Russian");
    // Declared before the window, so it outlives it. It needs a name: an unnamed temporary would
    // be gone at the end of this statement.
    BuiltTexts texts(language);
    fill(3);
    auto w = open();
    ASSERT_TRUE(WaitLaidOut(*w));
    EXPECT_TRUE(KeepPicture(*w, language, QStringLiteral("ReportForm-units")));
    const SurveyReport::Grid feet = w->grid();
    EXPECT_EQ(feet[1][0], russian ? QStringLiteral("футы") : QStringLiteral("feet"));
    // Russian needs another form of the word after a number: the depth column says "футы", the
    // rate "100 футов". The unit label cannot simply be appended.
    EXPECT_EQ(feet[1][6], russian ? QStringLiteral("град/100 футов") : QStringLiteral("deg/100 feet"));
    w->Option2->click();
    const SurveyReport::Grid metres = w->grid();
    EXPECT_EQ(metres[1][0], russian ? QStringLiteral("м") : QStringLiteral("m"));
    EXPECT_EQ(metres[1][6], russian ? QStringLiteral("град/100 м") : QStringLiteral("deg/100 m"));
}

// The preview as the user opens it, in each language: every column starts at the same place on
// every line of the table, and every heading lies whole inside its column, on further lines where
// it is wider than the column. The window's picture is kept in the build folder for a look.
TEST_P(ReportPreviewTest, HeadingsSitOverTheirColumns)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    fill(20);
    auto w = open();
    ASSERT_TRUE(WaitLaidOut(*w));
    QTest::mouseClick(w->cmdPrintPreview, Qt::LeftButton);
    // Waits again, because opening the preview changes the layout and the positions below are read
    // in pixels.
    ASSERT_TRUE(WaitLaidOut(*w));
    ASSERT_TRUE(w->Text1->isVisible());
    EXPECT_TRUE(KeepPicture(*w, language, QStringLiteral("ReportForm-preview")));

    QTextEdit *box = w->Text1;
    const QTextDocument *doc = box->document();
    // The left edge, in pixels of the text box, of the character at a document position.
    // QTextCursor takes only a non-const document; the cursor is just moved and edits nothing.
    const auto xAt = [&](int position) {
        QTextCursor c(const_cast<QTextDocument *>(doc));
        c.setPosition(position);
        return box->cursorRect(c).left();
    };
    const SurveyReport::Row names = SurveyReport::NamesRow();
    std::vector<QString> headings(SurveyReport::kColumns);
    std::vector<int> columnX;
    bool inTable = false, inHeadings = true;
    int tableLines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QString line = b.text();
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Skips what stands above the table, up to the line that begins with a tab and the first
        // word of the first heading. One word is enough, since the rest of a heading may be on the
        // next line.
        if (!inTable && !line.startsWith(QLatin1Char('\t') + names[0].section(QLatin1Char(' '), 0, 0)))
            continue;
        inTable = true;
        if (line.isEmpty())
            continue;
        ++tableLines;
        std::vector<int> tabs;
        for (int i = 0; i < line.size(); ++i)
            if (line[i] == QLatin1Char('\t'))
                tabs.push_back(i);
        // Every cell has a tab before it, so a table line has as many tabs as columns. This must
        // stop the test, because the loops below index the columns by tab.
        ASSERT_EQ(tabs.size(), size_t(SurveyReport::kColumns)) << line.toStdString();
        std::vector<int> x, ends;
        std::vector<QString> cells;
        for (size_t k = 0; k < tabs.size(); ++k) {
            // A cell runs from behind its tab to the next tab or the end of the line: in
            // "\tDepth\tTrue" the tabs are at 0 and 6, and the cells take 1 to 5 and 7 to 10.
            const int from = tabs[k] + 1;
            const int to = k + 1 < tabs.size() ? tabs[k + 1] : int(line.size());
            const QString cell = line.mid(from, to - from);
            const QString text = cell.trimmed();
            cells.push_back(text);
            x.push_back(xAt(b.position() + from));
            // The right edge of the visible text: indexOf gives the blanks before it, and those
            // after it do not count. A blank cell ends where it starts.
            ends.push_back(xAt(b.position() + from + int(cell.indexOf(text)) + int(text.size())));
        }
        // The first line of the table sets the column positions that every later line is measured
        // against.
        if (columnX.empty())
            columnX = x;
        // The units line ends the headings. The flag changes before the loop below, so the units
        // are not added to the names.
        if (cells[0] == gDepthUnitLabel)
            inHeadings = false;
        for (size_t k = 0; k < x.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "line " << line.toStdString() << ", column " << k);
            EXPECT_NEAR(x[k], columnX[k], 1);
            // The last column has no right neighbour to run into.
            if (k + 1 < x.size()) {
                EXPECT_LT(ends[k], columnX[k + 1]) << cells[k].toStdString();
            }
            // Puts wrapped headings together again: "True" on one line and "Vertical Depth" on the
            // next give "True Vertical Depth". Columns with nothing on a further line add no
            // blank.
            if (inHeadings && !cells[k].isEmpty())
                headings[k] += (headings[k].isEmpty() ? QString() : QStringLiteral(" ")) + cells[k];
        }
    }
    // 20 points make 22 grid rows, and wrapped headings only add lines. The check also fails when
    // the table was never found and the loop compared nothing.
    EXPECT_GE(tableLines, int(w->grid().size()));
    for (int k = 0; k < SurveyReport::kColumns; ++k)
        EXPECT_EQ(headings[size_t(k)], names[size_t(k)]);
    EXPECT_EQ(w->cmdPrintPreview->text(), getmsg(QStringLiteral("Close"), 605));
    EXPECT_LE(w->width(), 1280);
}

INSTANTIATE_TEST_SUITE_P(Languages, ReportPreviewTest, ::testing::Values("English", "Russian"));

TEST_F(ReportFormTest, ToolsMenuLoadsTheReportOnceAndThenBringsItForward)
{
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::SentWhenRequested);
    auto form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    QAction *entry = form->menuEntry(QStringLiteral("mnuToolsWellProfileTable"));
    EXPECT_FALSE(entry->isEnabled());
    ReportForm::InstallCommand(*form);
    EXPECT_TRUE(entry->isEnabled());
    fill(3);
    // The first trigger makes the window, which Instance() then hands out; open() is not used
    // here, so the test does not own it.
    entry->trigger();
    ReportForm *w = ReportForm::Instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->grid()[4][0], QStringLiteral("200"));
    // A new calculation is not shown by opening the window again.
    fill(20);
    entry->trigger();
    EXPECT_EQ(ReportForm::Instance(), w);
    // Still the 18 rows read for 3 points; 20 points would need 22.
    EXPECT_EQ(w->grid().size(), 18u);
    w->Command2_Click();
    // Closing clears the instance, so w is not used from here on and the next trigger builds a new
    // window from the 20 points.
    EXPECT_EQ(ReportForm::Instance(), nullptr);
    entry->trigger();
    ASSERT_NE(ReportForm::Instance(), nullptr);
    EXPECT_EQ(ReportForm::Instance()->grid().size(), 22u);
    // The main form is destroyed with the report still open; a message box shown on the way gets
    // Yes as its answer.
    dialogs->allowAnyMsgBox(Dialogs::vbYes);
    form.reset();
}
