// Report comments on the print page, and the external table as a print source.

#include "printfixture.h"

#include "printing/printsource.h"

#include <algorithm>

using namespace testing_kora;

namespace {
// Times are counted in days, so a minute is one part in 1440.
constexpr double kMinute = 1.0 / 1440;

// Sets the plot and its hour by hand, without drawing a header, so the tests can work out each
// comment's place: 10:00 to 11:00 runs from 40 mm down the page.
class PrintCommentsTest : public PrintPageTest {
protected:
    void SetUp() override
    {
        // The base class must go first: it prepares the data folder and the canvases that the
        // following lines use.
        PrintPageTest::SetUp();
        makeFile(1);
        page.mPlotTop = 40;
        page.PrintStartTime = at(10, 0);
        page.PrintEndTime = at(11, 0);
        preview.SetUserScale(0, 0, 210, 297);
        preview.FontSize = 5;
    }
    std::vector<Op> comments() const { return preview.ops(Op::Print); }
};
} // namespace

TEST_F(PrintCommentsTest, NoSummaryTableShowsItsMessageAndDrawsNothing)
{
    // The other tables stay, so this is an open data file that merely lacks its comments; the
    // second half of the test covers having no file.
    con().exec(QStringLiteral("DROP TABLE \"SummaryReport\""));
    dialogs->answerMsgBox(Dialogs::vbOK);
    page.InsertReportComments(preview);
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("Summary Report does not exist")});
    EXPECT_TRUE(comments().empty());

    // No data file at all.
    dbase::resetGlobals();
    dialogs->answerMsgBox(Dialogs::vbOK);
    page.InsertReportComments(preview);
    // The list of messages still holds the first one, so 2 means that the second call added
    // exactly one.
    EXPECT_EQ(dialogs->messages().size(), 2);
    EXPECT_TRUE(comments().empty());
}

TEST_F(PrintCommentsTest, AnEmptyTableOrOnlyEarlierRowsPrintNothingQuietly)
{
    // This first call meets a table without rows. The second meets rows that all lie before the
    // page's start, the latest by one second.
    page.InsertReportComments(preview);
    addComment(at(9, 0), QStringLiteral("early"));
    addComment(at(9, 59, 59), QStringLiteral("just before"));
    page.InsertReportComments(preview);
    EXPECT_TRUE(comments().empty());
    EXPECT_TRUE(dialogs->shown().empty());
}

// The end of the period is left out: the comment at 11:00 belongs to the next page, while the one
// at 10:00 is printed. The order is that of the times, not of the rows in the table.
TEST_F(PrintCommentsTest, CommentsStandAtTheirTimesEndingShortOfTheRightEdge)
{
    addComment(at(10, 0), QStringLiteral("start"));
    addComment(at(10, 30), QStringLiteral("half"));
    addComment(at(11, 0), QStringLiteral("end"));
    addComment(at(10, 15), QStringLiteral("stored late")); // an earlier moment added afterwards
    addComment(at(10, 45), QVariant());                   // no comment
    // A colour other than black, so that the checks for 0 below prove the method sets the colour
    // itself.
    preview.ForeColor = 0x123456;
    page.InsertReportComments(preview);
    const auto printed = comments();
    ASSERT_EQ(printed.size(), 3u);
    const QString order[] = {QStringLiteral("start"), QStringLiteral("stored late"), QStringLiteral("half")};
    const double times[] = {0, 0.25, 0.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(printed[i].text, order[i]);
        // Centred on its time; the one at the first moment stands under the plot's top instead.
        const double centre = 40 + times[i] * (277 - 40);
        // "half" is centred on 40 + 0.5 x 237 = 158.5 mm. "start" would be centred on 40 and reach
        // above the plot, so it is pushed down to begin at 40.
        EXPECT_NEAR(printed[i].y1, std::max(40.0, centre - printed[i].textHeight / 2), 1e-6) << i;
        // The text is given a tenth more than its width, and that widened box ends at 190 mm, 20
        // mm short of the page's edge.
        EXPECT_NEAR(printed[i].x1 + 1.1 * printed[i].textWidth, 190, 1e-9);
        EXPECT_EQ(printed[i].color, 0);
    }
    EXPECT_EQ(preview.ForeColor, 0);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(PrintCommentsTest, ALongCommentIsCutTo150mm)
{
    const QString longText(300, u'W');
    addComment(at(10, 30), longText);
    page.InsertReportComments(preview);
    const auto printed = comments();
    ASSERT_EQ(printed.size(), 1u);
    const QString &cut = printed[0].text;
    EXPECT_TRUE(longText.startsWith(cut));
    EXPECT_LE(1.1 * preview.TextWidth(cut), 150);
    // One more letter would no longer fit, so the cut text is the longest that does, not merely a
    // short enough one.
    EXPECT_GT(1.1 * preview.TextWidth(cut + u'W'), 150);
    // The paper's larger font cuts it shorter.
    page.mDestination = PrintGraph::kPrinter;
    // Twice the size set for the preview, so the same 150 mm hold fewer letters.
    paper.FontSize = 10;
    page.InsertReportComments(paper);
    ASSERT_EQ(paper.ops(Op::Print).size(), 1u);
    EXPECT_LT(paper.ops(Op::Print)[0].text.size(), cut.size());
}

// The same comment is drawn for both destinations in turn. It lies halfway through the hour, so
// its centre shows where each one ends its plot: 257 mm on paper and 277 mm in the preview.
TEST_F(PrintCommentsTest, PaperPutsThemOnItsOwnBottomInPageUnitsAfterTheCurves)
{
    addRow(at(10, 0), {50});
    addRow(at(10, 1), {60});
    addComment(at(10, 30), QStringLiteral("half"));
    page.FilesAndTime();
    page.PrintStartTime = at(10, 0);
    page.TimeDivision = 15 * kMinute;
    page.DrawHeader(preview);
    page.mDestination = PrintGraph::kPrinter;
    page.PrintHeader(paper);
    page.DrawCurves(paper);
    // Leaves the canvas in the wrong units on purpose: the comments must bring back the page's
    // millimetres themselves.
    paper.SetScaleMode(Canvas::Scale::Pixels); // whatever the curves left behind
    // Removes the header's own texts, so that the single print left is the comment.
    paper.Clear();
    page.InsertReportComments(paper);
    auto printed = paper.ops(Op::Print);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].scale, Canvas::Scale::User);
    EXPECT_DOUBLE_EQ(paper.ScaleWidth(), 210);
    // Read from the page, because DrawHeader has replaced the 40 that SetUp gave.
    const double top = page.mPlotTop;
    EXPECT_NEAR(printed[0].y1 + printed[0].textHeight / 2, top + (257 - top) / 2, 1e-6);

    page.mDestination = PrintGraph::kPicture1;
    preview.Clear();
    page.InsertReportComments(preview);
    printed = comments();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NEAR(printed[0].y1 + printed[0].textHeight / 2, top + (277 - top) / 2, 1e-6);
}

TEST_F(PrintCommentsTest, TheCommentColumnIsTheLastWhateverItsName)
{
    con().exec(QStringLiteral("DROP TABLE \"SummaryReport\""));
    // The extra number column moves the comments to fourth place, so neither a fixed name nor a
    // fixed position would find them.
    con().exec(QStringLiteral("CREATE TABLE \"SummaryReport\" (\"Date\" TEXT, \"Time\" TEXT, \"P1\" REAL, "
                              "\"Комментарии\" TEXT)"));
    addComment(at(10, 30), QStringLiteral("забой"));
    page.InsertReportComments(preview);
    const auto printed = comments();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, QStringLiteral("забой"));
}

// ---------------------------------------------------------------- the external table

namespace {
// Puts a table in a database of its own and hands its description to the page through a hook. The
// names hold a quote, a bracket and a blank, so any SQL built without proper quoting fails here.
class ExternalPrintTest : public PrintPageTest {
protected:
    void SetUp() override
    {
        PrintPageTest::SetUp();
        gPrintImportedData = true;
        table.DBaseName = dir.filePath(QStringLiteral("other.mdb"));
        table.TableName = QStringLiteral("Rig \"Log]");
        table.DateField = QStringLiteral("Day");
        table.TimeField = QStringLiteral("Clock");
        table.Fields = {{QStringLiteral("Flow [l]"), QStringLiteral("Flow"), QStringLiteral("l/s"), 0x00FF00, 0, 200, true},
                        {QStringLiteral("Press"), QStringLiteral("Pressure"), QStringLiteral("bar"), 0x0000FF, 0, 100, false}};
        db::Connection c;
        c.open(table.DBaseName, db::OpenMode::Create);
        // A quote inside a quoted SQL name is written twice. "Press" is a text column, so its
        // values must be turned into numbers before they can be drawn.
        c.exec(QStringLiteral("CREATE TABLE \"Rig \"\"Log]\" (\"Day\" TEXT, \"Clock\" TEXT, \"Flow [l]\" REAL, \"Press\" TEXT)"));
        // Stored out of time order, dates with a time and times with a date, as another program may.
        const QVariantList rows[] = {
            {QStringLiteral("2024-03-05 00:00:00"), QStringLiteral("1899-12-30 10:01:00"), 100.0, QStringLiteral("20")},
            {QStringLiteral("2024-03-05 00:00:00"), QStringLiteral("1899-12-30 10:00:00"), 50.0, QStringLiteral("10")},
            {QStringLiteral("2024-03-05 00:00:00"), QStringLiteral("1899-12-30 10:02:00"), 150.0, QVariant()},
        };
        for (const QVariantList &r : rows)
            c.execute(QStringLiteral("INSERT INTO \"Rig \"\"Log]\" VALUES (?, ?, ?, ?)"), r);
        PrintGraph::Hooks hooks;
        // The description is copied at each call, so a test can still change table after SetUp and
        // have the page see it.
        hooks.importedData = [this] { return table; };
        PrintGraph::Install(hooks);
    }
    PrintGraph::ExternalTable table;
};
} // namespace

TEST_F(ExternalPrintTest, TheExternalGraphPrintsFromItsTableInTimeOrder)
{
    page.FilesAndTime();
    ASSERT_TRUE(dialogs->shown().empty());
    // The first stored row is the one at 10:01, so these limits come from the earliest and latest
    // times rather than from the table's order.
    EXPECT_DOUBLE_EQ(page.PrintStartTime, at(10, 0));
    EXPECT_DOUBLE_EQ(page.PrintEndTime, at(10, 2));
    page.DrawHeader(preview);
    EXPECT_FLOAT_EQ(page.mPlotTop, 20 + 12 + 2);
    EXPECT_EQ(prints(preview, QStringLiteral("Flow (l/s)")).size(), 1u);
    EXPECT_EQ(prints(preview, QStringLiteral("Pressure (bar)")).size(), 1u);
    page.DrawCurves(preview);
    const auto flow = segments(preview, 0x00FF00);
    ASSERT_EQ(flow.size(), 2u); // the third row is the end of the page
    // 50 on a scale of 0 to 200 is a quarter of the 150 mm wide plot, 37.5 mm from its left edge
    // at 40.
    EXPECT_DOUBLE_EQ(flow[0].x1, 40 + 0.75 * 50);
    EXPECT_DOUBLE_EQ(flow[1].x2, 40 + 0.75 * 100);
    const auto press = segments(preview, 0x0000FF);
    ASSERT_EQ(press.size(), 2u);
    // The scale of 0 to 100 gives 1.5 mm for each unit, so 10 stands at 55 and 20 at 70.
    EXPECT_DOUBLE_EQ(press[1].x1, 55);
    EXPECT_DOUBLE_EQ(press[1].x2, 70);
}

TEST_F(ExternalPrintTest, AColumnMissingFromTheTableIsReported)
{
    // Changes only the description; the table keeps its "Press" column, so the page asks for one
    // that is not there.
    table.Fields[1].Name = QStringLiteral("Gone");
    dialogs->answerMsgBox(Dialogs::vbCancel);
    page.FilesAndTime();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->shown()[0].prompt.contains(QStringLiteral("Gone")));
    // After the message is cancelled the page must not be left with an open source.
    EXPECT_FALSE(page.mRecordsetOpen);
}
