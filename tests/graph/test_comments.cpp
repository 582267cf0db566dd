// Comments on a graph page over a real data file: a new comment stored whole and drawn cut at
// the newest reading, and stored comments drawn right-aligned and centred on their times on
// live, played-back and history pages.

#include "historyfixture.h"

#include "settings/general.h"

namespace testing_kora {
namespace {

class CommentsTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        makeFile(1);
        addComment(at(10, 3), QStringLiteral("Casing point"));
        addComment(at(10, 5), QStringLiteral("Mud change"));
        addComment(at(10, 9), QStringLiteral("Trip out"));
    }

    static std::vector<std::pair<QString, double>> comments(const RecordingCanvas &c)
    {
        std::vector<std::pair<QString, double>> out;
        for (const Op &op : c.ops(Op::Print)) {
            // Right-aligned: a tenth of the text's width left free at the right edge.
            EXPECT_NEAR(op.x1, c.Width() - 1.1 * op.textWidth, 1e-3) << op.text.toStdString();
            out.emplace_back(op.text, op.y1 + op.textHeight / 2);
        }
        return out;
    }

    // The rows of the summary table: time and comment.
    std::vector<std::pair<QString, QString>> stored() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (db::Recordset rs = dbase::State().m_MainCon->query(
                 QStringLiteral("SELECT \"Time\", \"Comments\" FROM \"SummaryReport\" ORDER BY rowid"));
             rs.next();)
            out.emplace_back(rs.value(0).toString(), rs.value(1).toString());
        return out;
    }
};

using Drawn = std::vector<std::pair<QString, double>>;

TEST_F(CommentsTest, StoredCommentsAreDrawnOnTheirTimesOnEveryKindOfPage)
{
    struct Case {
        const char *what;
        std::function<void(Graph::GraphPage &)> draw;
        Drawn drawn; // text and its vertical middle
    } cases[] = {
        {"live section, page top 10:00",
         [](Graph::GraphPage &p) {
             gGraphStartTime = at(10, 0);
             p.Picture2_Update(at(10, 2), at(10, 4));
         },
         {{"Casing point", 180 * 15}}},
        {"played section after the half-page scroll, page top 10:02",
         [](Graph::GraphPage &p) {
             dbase::State().bAtPlayBack = true;
             gGraphStartTime = at(10, 0);
             p.Picture2_Update(at(10, 4), at(10, 6));
         },
         {{"Mud change", 180 * 15}}},
        {"history page from 10:01",
         [](Graph::GraphPage &p) { p.Picture2_Update2(at(10, 1), at(10, 5)); },
         {{"Casing point", 120 * 15}, {"Mud change", 240 * 15}}},
        {"resized live page from 10:02, ending at the first comment after 10:06",
         [](Graph::GraphPage &p) {
             gGraphStartTime = at(10, 2);
             gReadingTime = at(10, 6);
             p.RedrawPage();
         },
         {{"Casing point", 60 * 15}, {"Mud change", 180 * 15}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->FormUpdatedTime = 0;
        c.draw(*page);
        const auto got = comments(pic2);
        ASSERT_EQ(got.size(), c.drawn.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.drawn[i].first);
            EXPECT_NEAR(got[i].second, c.drawn[i].second, 1e-3) << got[i].first.toStdString();
        }
        EXPECT_EQ(pic2.ForeColor, 0);
        dbase::State().bAtPlayBack = false;
    }
}

TEST_F(CommentsTest, StoredCommentsNeedARecordingOrAPlayedFile)
{
    recording = false;
    page->Picture2_Update2(at(10, 1), at(10, 5));
    EXPECT_TRUE(comments(pic2).empty());
    EXPECT_TRUE(dialogs->shown().empty());

    // A playback whose file is gone says so, and draws nothing.
    recording = true;
    dbase::State().bAtPlayBack = true;
    dbase::State().m_MainCon.reset();
    dialogs->answerMsgBox(Dialogs::vbOK);
    page->Picture2_Update2(at(10, 1), at(10, 5));
    EXPECT_TRUE(comments(pic2).empty());
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Play data before you read it"));
    dbase::State().bAtPlayBack = false;
}

TEST_F(CommentsTest, ANewCommentIsStoredWholeAndDrawnCutAtTheNewestReading)
{
    Clock::setNow(at(10, 30, 15));
    gReadingTime = at(10, 3);
    page->FormUpdatedTime = at(10, 0);
    struct Case {
        const char *what;
        RecordingCanvas *target; // the live page, or the hidden one behind a history page
    } cases[] = {{"live page", &pic2}, {"history page shown", &picture2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        page->PlotTarget = c.target;
        QString text;
        for (int i = 0; i < 255; ++i)
            text += QChar(u'a' + i % 26);
        const QString whole = text;
        page->AddTheComment(text);

        ASSERT_FALSE(stored().empty());
        EXPECT_EQ(stored().back(), std::make_pair(QStringLiteral("10:30:15"), whole));
        const auto printed = c.target->ops(Op::Print);
        ASSERT_EQ(printed.size(), 1u);
        const Op &op = printed[0];
        EXPECT_EQ(op.text, text);
        EXPECT_TRUE(whole.startsWith(op.text));
        // Cut to the longest start that fits between the plot's left edge and the right edge.
        EXPECT_LE(1.1 * op.textWidth, kPlotWidth - kPlotLeft);
        EXPECT_GT(1.1 * c.target->TextWidth(whole.left(op.text.size() + 1)), kPlotWidth - kPlotLeft);
        EXPECT_NEAR(op.x1, kPlotWidth - 1.1 * op.textWidth, 1e-6);
        EXPECT_NEAR(op.y1, 180 * 15, 1e-3); // hangs from its time
        EXPECT_TRUE(pic2.ops(Op::Print).size() == (c.target == &pic2 ? 1u : 0u));
    }
}

// Neither recording nor playing: a new comment is drawn as usual, stored nowhere (not in a file
// left open from before), and said once not to be kept.
TEST_F(CommentsTest, WithoutARecordedFileANewCommentIsDrawnButNotKept)
{
    recording = false;
    const auto before = stored();
    page->FormUpdatedTime = gReadingTime = at(10, 0);
    dialogs->answerMsgBox(Dialogs::vbOK);
    QString text = QStringLiteral("Kick");
    page->AddTheComment(text);
    EXPECT_EQ(stored(), before);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->shown()[0].prompt.contains(QStringLiteral("not kept")));
    ASSERT_EQ(pic2.ops(Op::Print).size(), 1u);
    EXPECT_EQ(pic2.ops(Op::Print)[0].text, QStringLiteral("Kick"));
}

TEST_F(CommentsTest, AnEmptyCommentIsNeitherStoredNorDrawnAndAFailedStoreStillDraws)
{
    const auto before = stored();
    QString empty;
    page->AddTheComment(empty);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pic2.ops(Op::Print).empty());

    dbase::State().m_MainCon.reset();
    dialogs->answerMsgBox(Dialogs::vbCancel);
    QString text = QStringLiteral("Kick");
    page->FormUpdatedTime = gReadingTime = at(10, 0);
    page->AddTheComment(text);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Summary report ... error"));
    ASSERT_EQ(pic2.ops(Op::Print).size(), 1u);
    EXPECT_EQ(pic2.ops(Op::Print)[0].text, QStringLiteral("Kick"));
}

} // namespace
} // namespace testing_kora
