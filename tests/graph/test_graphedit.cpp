// Graph windows edited and read in place, under a real main window: a curve's value read back
// from a recorded data file under the mouse, the curve edits from the labels and the header, and
// the toolbar's print, merge (Copy/Paste) and split (Remove).

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/globals.h"
#include "graph/graphdialogs.h"
#include "graph/graphformnew.h"
#include "graph/numberformats.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/listinputbox.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "graphwindowfixture.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <limits>

using namespace testing_kora;

namespace {

// The recorded rows all lie on this one day. Times are day numbers with the time of day as the
// fraction, so at(10, 0, 3) is 10:00:03 on 5 March 2024.
const double kDay = vb::DateSerial(2024, 3, 5);
double at(int h, int m, int s) { return kDay + vb::TimeSerial(h, m, s); }

// Shared tools for the edit tests. Dialogs here are modal, so a test queues the answer first and
// then triggers the action; the queued answer runs while the dialog is up.
class GraphEditTest : public GraphWindowFixture {
protected:
    // A data file recorded through the data file layer: rows of the measured values at their times.
    struct Row {
        // values[0] goes to parameter 1, values[1] to parameter 2 and so on. A parameter beyond
        // the end of the list keeps whatever gValues held before.
        double time;
        std::vector<float> values;
    };
    // ReadBackTest calls this after build(), so the parameters are already defined when the file
    // is created.
    void record(const std::vector<Row> &rows)
    {
        // Queued before CreateDataFile, which brings up this dialog. The cast is to a reference,
        // so a different dialog would throw std::bad_cast and not be clicked by mistake.
        dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
            dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
        gDataFileName = dir.filePath(QStringLiteral("well.mdb"));
        dbase::CreateDataFile(gDataFileName);
        dbase::OpenLogTable();
        // The rows are written by way of the live values, so these are saved here and put back at
        // the end; tests that compare gValues then see no trace of the recording.
        const vb::VbArray<float> live = gValues;
        for (const Row &r : rows) {
            // The row's time is handed over through the clock, so it has to be set before
            // AppendLogRow.
            Clock::setNow(r.time);
            for (std::size_t j = 0; j < r.values.size(); ++j)
                gValues[int(j) + 1] = r.values[j];
            dbase::AppendLogRow();
        }
        gValues = live;
    }

    // Parameter numbers of the slot's curves in their order on the graph. gGraphParams takes the
    // curve first and the slot second, both counted from 1; a slot without curves gives an empty
    // list.
    std::vector<int> curvesOf(int slot) const
    {
        std::vector<int> v;
        for (int c = 1; c <= gNumberOfCurves[slot]; ++c)
            v.push_back(gGraphParams(c, slot));
        return v;
    }
    bool pasteOffered(int slot) const { return window(slot)->button(QStringLiteral("Paste"))->isEnabled(); }
    // Goes through loadedSlots() because pasteOffered() dereferences the window of its slot.
    std::vector<int> pasteOfferedIn() const
    {
        std::vector<int> v;
        for (int s : loadedSlots())
            if (pasteOffered(s))
                v.push_back(s);
        return v;
    }

    // The next list box: what it offered, and the entry chosen (-1 cancels).
    struct ListSeen {
        // The entries are appended, so use a fresh ListSeen for each answer.
        QString caption, prompt;
        QStringList entries;
    };
    // The row counts from 0. The lambda keeps the pointer to seen until the dialog comes up, so
    // the object has to live at least that long.
    void answerList(int row, ListSeen *seen = nullptr)
    {
        dialogs->answerModal([row, seen](QDialog &d) {
            auto &box = dynamic_cast<ListInputBox &>(d);
            if (seen) {
                seen->caption = box.windowTitle();
                seen->prompt = box.Label1->text();
                for (int i = 0; i < box.List1->count(); ++i)
                    seen->entries << box.List1->item(i)->text();
            }
            if (row < 0) {
                box.Command2->click();
                return int(QDialog::Rejected);
            }
            // The row must be current before Command1 is clicked, since the click takes the
            // selection as the answer.
            box.List1->setCurrentRow(row);
            box.Command1->click();
            return int(QDialog::Accepted);
        });
    }

    // The Window-menu entry of a slot: a rebuild of the window makes it anew.
    QAction *menuEntry(int slot) const { return form->mnuWindow1.value(slot); }

    // Being a member, the folder is removed with the fixture object, which is after TearDown has
    // closed the data file inside it.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------- reading a value back

class ReadBackTest : public GraphEditTest {
protected:
    void SetUp() override
    {
        GraphEditTest::SetUp();
        // Depth and Torque measured, the running average of Depth a formula; all on one graph.
        build({{"Depth", 1}, {"Torque", 1}}, {{{"Mean depth", 1}, QStringLiteral("avg({depth})")}});
        // Each row gives Depth, then Torque. The times count up from 10:00:00, where the live page
        // is made to start below, so plot row n stands for the second 10:00:0n. The depths have
        // exact binary fractions, so the texts expected later involve no rounding.
        record({{at(10, 0, 0), {10, 1}},
                {at(10, 0, 1), {11, 1}},
                {at(10, 0, 2), {11.5f, 1}},
                {at(10, 0, 3), {12.25f, 2}},
                {at(10, 0, 4), {4.5f, 3}}, // two rows in one second: the first is read
                {at(10, 0, 4), {99, 3}},
                // 10:00:05 has no row
                {at(10, 0, 6), {20, 4}}});
        // The present is the time of the last row: plot row 6 can still be read, while row 7 would
        // be 10:00:07 and lies in the future.
        Clock::setNow(at(10, 0, 6));
        w = window(1);
        w->Form_Activate();
        w->page().FormUpdatedTime = at(10, 0, 0);
    }
    // Curves count from 1 and list rows from 0, hence curve - 1. A failed ASSERT_EQ leaves just
    // this helper, and the calling test goes on.
    void choose(int curve)
    {
        answerList(curve - 1);
        w->Toolbar1_ButtonClick(QStringLiteral("ReadValue"));
        ASSERT_EQ(w->ReadValueCurve, curve);
    }
    QString tip() const { return w->Pic2->toolTip(); }
    // A reading takes 15 twips of height, and 2 more put the mouse inside the row instead of on
    // its border. Row 3 gives 47, the number some tests use directly.
    static double rowY(int row) { return row * 15 + 2; }

    GraphFormNew *w = nullptr;
};

// The steps depend on each other: each move starts from the tip the one before it left, and has to
// replace, keep or clear it.
TEST_F(ReadBackTest, TheTipShowsTheValueRecordedInTheSecondUnderTheMouse)
{
    ASSERT_TRUE(w->button(QStringLiteral("ReadValue"))->isEnabled());
    // Off until a curve is chosen; a cancelled choice leaves it off.
    w->Pic2_MouseMove(47);
    EXPECT_EQ(tip(), QString());
    ListSeen seen;
    answerList(-1, &seen);
    w->Toolbar1_ButtonClick(QStringLiteral("ReadValue"));
    EXPECT_FALSE(w->bReadValue);
    EXPECT_EQ(seen.caption, getmsg(QStringLiteral("Read Value from Graph"), 193));
    EXPECT_EQ(seen.prompt, getmsg(QStringLiteral("Select the Parameter to Read"), 194));
    // The list follows the order of the curves on the graph, measured ones first and the formula
    // last, so choose(3) picks the mean.
    EXPECT_EQ(seen.entries, (QStringList{QStringLiteral("Depth"), QStringLiteral("Torque"), QStringLiteral("Mean depth")}));
    choose(1);
    EXPECT_TRUE(w->bReadValue);

    // Looked up in the same way as the window's own text, so the expectation holds for whichever
    // language is loaded.
    const QString atText = getmsg(QStringLiteral(" at "), 188);
    w->Pic2_MouseMove(47);
    EXPECT_EQ(tip(), QStringLiteral("Depth") + atText + QStringLiteral("10:00:03 : 12.25"));
    w->Pic2_MouseMove(rowY(4));
    // 4 * 15 + 2 = 62 twips is row 4, or 10:00:04. That second holds both 4.5 and 99, and the
    // first shows as 4.50 under the format #0.00.
    EXPECT_EQ(tip(), QStringLiteral("Depth") + atText + QStringLiteral("10:00:04 : 4.50"));
    // A second without a row keeps the last tip.
    w->Pic2_MouseMove(rowY(5));
    EXPECT_EQ(tip(), QStringLiteral("Depth") + atText + QStringLiteral("10:00:04 : 4.50"));
    // Later than the present: no tip.
    w->Pic2_MouseMove(rowY(7));
    // Row 7 is 10:00:07, one second past the clock set in SetUp. The tip is cleared here, unlike
    // in the gap at row 5.
    EXPECT_EQ(tip(), QString());

    // A cancelled choice keeps the curve chosen before.
    answerList(-1);
    w->Toolbar1_ButtonClick(QStringLiteral("ReadValue"));
    EXPECT_EQ(w->ReadValueCurve, 1);
    choose(2);
    w->Pic2_MouseMove(rowY(3));
    EXPECT_EQ(tip(), QStringLiteral("Torque") + atText + QStringLiteral("10:00:03 : 2.00"));

    // A history page reads from its start, whatever the present.
    w->page().LiveView = false;
    // Row 5 counted from 10:00:01 is 10:00:06, where Torque is 4. The clock is then put an hour
    // before the file begins, so a check against the present would leave the tip unchanged or
    // empty and fail the test.
    w->page().HistoryFrom = at(10, 0, 1);
    Clock::setNow(at(9, 0, 0));
    w->Pic2_MouseMove(rowY(5));
    EXPECT_EQ(tip(), QStringLiteral("Torque") + atText + QStringLiteral("10:00:06 : 4.00"));

    // Nothing plotted on the live page yet: no tip.
    w->page().LiveView = true;
    // A FormUpdatedTime of zero means the live page has no start to count rows from.
    w->page().FormUpdatedTime = 0;
    w->Pic2_MouseMove(rowY(3));
    EXPECT_EQ(tip(), QString());
}

// A second recorded without a value for Depth (a NULL cell): the tip names it with an empty value,
// as the value label shows it, and a formula over it has none; the other curve reads its own.
TEST_F(ReadBackTest, ASecondWithoutAValueShowsAnEmptyValueAndNoBox)
{
    const vb::VbArray<float> live = gValues;
    // This row is added after the one for 10:00:06, so the file is no longer in time order and the
    // read-back has to find the row by its time, not by its place.
    Clock::setNow(at(10, 0, 5));
    // NaN in the live values is how a missing reading is given to the recorder.
    gValues[1] = std::numeric_limits<float>::quiet_NaN();
    gValues[2] = 5;
    dbase::AppendLogRow();
    gValues = live;
    Clock::setNow(at(10, 0, 6));
    const QString atText = getmsg(QStringLiteral(" at "), 188);
    const struct {
        int curve;
        const char *name, *value;
    } cases[] = {{1, "Depth", ""}, {3, "Mean depth", ""}, {2, "Torque", "5.00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.curve);
        w->Pic2_MouseMove(rowY(5));
        EXPECT_EQ(tip(), QString::fromLatin1(c.name) + atText + QStringLiteral("10:00:05 : ") + QString::fromLatin1(c.value));
        // The list box answered in choose() may be on record as well, so the loop objects to
        // message boxes alone.
        for (const auto &shown : dialogs->shown())
            EXPECT_NE(shown.kind, QLatin1String("msgbox")) << shown.prompt.toStdString();
        // Cleared so that a box from one curve is not blamed on the next.
        dialogs->clear();
    }
}

TEST_F(ReadBackTest, AFormulaIsEvaluatedOverTheRowWithoutTouchingTheLiveValues)
{
    // These live values occur nowhere in the recorded rows, so one that leaked into a tip would
    // show, and so would a row's value left behind in gValues.
    gValues[1] = 50;
    gValues[2] = 60;
    gValues[3] = 70;
    // The running average starts with no samples; a read-back that fed it would change the count
    // and fail the comparison of the statistics below.
    gFormulaParameters[1].StatCount = 0;
    const vb::VbArray<float> live = gValues;
    const ParameterDefinition statistics = gFormulaParameters[1];
    choose(3);
    const QString atText = getmsg(QStringLiteral(" at "), 188);
    // Each read-back is the average over that row alone: nothing is carried from one to the next.
    const struct {
        // Row 3 is read again after row 4 to catch a carried average: 12.25 and 4.5 together would
        // give about 8.38 instead of 4.50 at the second step.
        int row;
        const char *shown;
    } cases[] = {{3, "10:00:03 : 12.25"}, {4, "10:00:04 : 4.50"}, {3, "10:00:03 : 12.25"}};
    for (const auto &c : cases) {
        w->Pic2_MouseMove(rowY(c.row));
        EXPECT_EQ(tip(), QStringLiteral("Mean depth") + atText + QString::fromLatin1(c.shown));
    }
    EXPECT_EQ(gValues, live);
    EXPECT_EQ(gFormulaParameters[1], statistics);
}

TEST_F(ReadBackTest, AMouseMoveOverThePlotReadsTheRowUnderIt)
{
    choose(1);
    // 60 twips down the plot: row 4.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 4), QPointF(w->Pic2->mapToGlobal(QPoint(100, 4))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent runs the handler before it returns, so the tip can be checked at once. The
    // position is in pixels, unlike the twips passed to Pic2_MouseMove directly, so the conversion
    // is tested too.
    QApplication::sendEvent(w->Pic2, &move);
    EXPECT_EQ(tip(), QStringLiteral("Depth") + getmsg(QStringLiteral(" at "), 188) + QStringLiteral("10:00:04 : 4.50"));
}

TEST_F(ReadBackTest, AClosedDataFileEmptiesTheTip)
{
    choose(1);
    w->Pic2_MouseMove(47);
    ASSERT_FALSE(tip().isEmpty());
    // The log table is closed before its connection is dropped, so nothing is left open on a
    // connection that is gone.
    dbase::CloseLogTable();
    dbase::State().m_MainCon.reset();
    // The same position as before, so the closed file is the one thing that can have changed the
    // tip.
    w->Pic2_MouseMove(47);
    EXPECT_EQ(tip(), QString());
}

// ---------------------------------------------------------------- editing a curve

TEST_F(GraphEditTest, TheHeaderZonesFollowTheMouse)
{
    build({{"Depth", 1}, {"Torque", 1}, {"Hookload", 1}});
    GraphFormNew *w = window(1);
    const double W = w->Picture1->Width();
    // The zones divide the width right of 966 at 35 and 65 percent; with a width of 4966 the
    // borders would be 2366 and 3566. They are rounded to float because two cases lie exactly on
    // them: the borders belong to the colour zone, and one twip further out is minimum or maximum.
    const double a = float(966 + (W - 966) * 0.35), b = float(966 + (W - 966) * 0.65);
    enum Zone { None, Min, Max, Color };
    const struct {
        double x, y;
        Zone zone;
        // Header rows are 250 twips high and count from 1: y = 249 is still row 1, 300 is row 2,
        // and 749 is the last twip of row 3.
        int row;
    } cases[] = {
        {a - 1, 600, Min, 3}, {a, 10, Color, 1}, {b, 300, Color, 2}, {b + 1, 0, Max, 1},
        {100, 260, Min, 2}, // the margin left of the plot
        {b + 1, 750, None, 2}, // below the last row: no zone, the row stays
        {a, 749, Color, 3},
    };
    // The order of the cases matters. At y = 750 there is no row, and the expected row 2 is the
    // one left by the case before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        w->Picture1_MouseMove(c.x, c.y);
        EXPECT_EQ(w->bEditMinimum, c.zone == Min);
        EXPECT_EQ(w->bEditMaximum, c.zone == Max);
        EXPECT_EQ(w->bEditColor, c.zone == Color);
        EXPECT_EQ(w->HeaderRow, c.row);
        const QString tip = c.zone == Min   ? getmsg(QStringLiteral("Click here to change the minimum value"), 184)
                            : c.zone == Max ? getmsg(QStringLiteral("Click here to change the maximum value"), 185)
                            : c.zone == Color ? getmsg(QStringLiteral("Click here to change the curve color"), 186)
                                              : QString();
        EXPECT_EQ(w->Picture1->toolTip(), tip);
        // The attribute tells a cursor set on this window from one it merely inherits, so the
        // I-beam counts just when the window set it itself.
        EXPECT_EQ(w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::IBeamCursor, c.zone != None);
    }
}

// The cases run on one window and build on each other: once the minimum is set to 5, the next case
// offers 5 as the maximum to get an empty range.
TEST_F(GraphEditTest, ScaleEditsRefuseAnEmptyRangeAndAnAnswerThatIsNoNumber)
{
    build({{"Depth", 1}, {"Torque", 1}});
    GraphFormNew *w = window(1);
    const double W = w->Picture1->Width();
    // 500 lies in the margin left of 966, which is part of the minimum zone; ten twips from the
    // right edge is well inside the maximum zone.
    const double minX = 500, maxX = W - 10;
    const QString notNumber = getmsg(QStringLiteral("The scale must be a number; it keeps its value. You typed: "), 21200);
    const QString minRefused = getmsg(QStringLiteral("Minimum scale must be less than maximum scale"), 180);
    const QString maxRefused = getmsg(QStringLiteral("Maximum scale must be greater than minimum scale"), 182);
    const struct {
        const char *what;
        double x;
        // No value stands for a cancelled box, which differs from an empty text that was
        // confirmed.
        std::optional<QString> answer;
        QString message; // empty: none
        double min, max; // of Torque afterwards
    } cases[] = {
        {"minimum equal to the maximum", minX, QStringLiteral("100"), minRefused, 0, 100},
        {"minimum above the maximum", minX, QStringLiteral("150"), minRefused, 0, 100},
        {"minimum not a number", minX, QStringLiteral("12abc"), notNumber + QStringLiteral("12abc"), 0, 100},
        {"minimum cancelled", minX, std::nullopt, QString(), 0, 100},
        {"minimum set", minX, QStringLiteral("5"), QString(), 5, 100},
        {"maximum equal to the minimum", maxX, QStringLiteral("5"), maxRefused, 5, 100},
        {"maximum not a number", maxX, QStringLiteral("abc"), notNumber + QStringLiteral("abc"), 5, 100},
        {"maximum set", maxX, QStringLiteral("250.5"), QString(), 5, 250.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        w->Picture1_MouseMove(c.x, 300); // Torque's row
        dialogs->answerInput(c.answer);
        // Queued just when a refusal is expected, because each answer has to match a box that
        // really comes up.
        if (!c.message.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);
        // A QPointer turns null when its object is deleted. The rebuild replaces the menu entry,
        // so a null pointer after the click shows that the window was rebuilt.
        QPointer<QAction> entry = menuEntry(1);
        w->Picture1_Click();
        EXPECT_EQ(dialogs->messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(gDisplayParameters[2].min, c.min);
        EXPECT_EQ(gDisplayParameters[2].max, c.max);
        // Only an accepted value rebuilds the window.
        const bool accepted = c.message.isEmpty() && c.answer;
        EXPECT_EQ(entry.isNull(), accepted);
        if (accepted) { // stored back through the header redraw
            EXPECT_EQ(gParameters[2].min, c.min);
        }
    }
    // The first curve keeps the range from build(), so the edits reached the row under the mouse
    // and no other.
    EXPECT_EQ(gDisplayParameters[1].min, 0);
    EXPECT_EQ(gDisplayParameters[1].max, 100);
}

// The order of the cases counts, because the dialog remembers its colour between them: a cancel
// before green was chosen changes nothing, while the same cancel afterwards gives Depth the green
// meant for Torque.
TEST_F(GraphEditTest, TheColourDialogKeepsItsLastColourAndNeverStoresBlack)
{
    build({{"Depth", 1}, {"Torque", 1}});
    GraphFormNew *w = window(1);
    // Halfway between the plot's left edge and the right border, so between the 35 and 65 percent
    // limits of the colour zone.
    const double middle = (966 + w->Picture1->Width()) / 2;
    const struct {
        const char *what;
        int row;
        std::optional<QColor> answer;
        // Both colours are checked after each case, to show that the other curve was left alone.
        // Red is in the low byte: 0xFF is red, 0x008000 green and 0xFF0000 blue.
        std::int32_t depth, torque;
    } cases[] = {
        {"black on first use", 1, QColor(0, 0, 0), 0xFF, 0xFF},
        {"cancelled before any colour", 2, std::nullopt, 0xFF, 0xFF},
        {"green for Torque", 2, QColor(0, 128, 0), 0xFF, 0x008000},
        {"cancelled: the dialog's colour is stored", 1, std::nullopt, 0x008000, 0x008000},
        {"blue for Depth", 1, QColor(0, 0, 255), 0xFF0000, 0x008000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        // Row 1 gives y = 150 and row 2 gives 400, both inside their 250-twip rows.
        w->Picture1_MouseMove(middle, c.row * 250 - 100);
        dialogs->answerColor(c.answer);
        w->Picture1_Click();
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title,
                  getmsg(QStringLiteral("Select a color for "), 183) + gDisplayParameters[c.row].name);
        EXPECT_EQ(gDisplayParameters[1].color, c.depth);
        EXPECT_EQ(gDisplayParameters[2].color, c.torque);
    }
}

TEST_F(GraphEditTest, AHeaderClickWithoutAZoneOnlyRebuilds)
{
    build({{"Depth", 1}, {"Torque", 1}, {"Hookload", 1}});
    GraphFormNew *w = window(1);
    QPointer<QAction> entry = menuEntry(1);
    w->Picture1_Click(); // no move over the header yet
    // The menu entry was made anew, so the rebuild took place although there was nothing to edit.
    EXPECT_TRUE(entry.isNull());
    EXPECT_EQ(w->labelSets(), 3);

    // A row the window no longer has after a Remove is no row either.
    w->Picture1_MouseMove(500, 600);
    ASSERT_EQ(w->HeaderRow, 3);
    // HeaderRow still says 3 while two curves are left. The click that follows must check the row
    // against the present count before it asks for a minimum.
    w->RemoveParameter(3);
    w->Picture1_Click();
    EXPECT_TRUE(dialogs->shown().empty());
}

// Labels count from 0 and curves from 1, so label 2 belongs to curve 3. The window's caption is
// the name of its first curve, so renaming another curve leaves it as it was.
TEST_F(GraphEditTest, NameAndUnitsFromTheLabels)
{
    build({{"Depth", 1}, {"Torque", 1}, {"Hookload", 1}});
    GraphFormNew *w = window(1);
    const struct {
        const char *what;
        bool units;
        int index;
        // An empty text and a cancel are separate cases with the same outcome: the old text stays.
        std::optional<QString> answer;
        QString caption; // of the window afterwards
    } cases[] = {
        {"first curve renamed", false, 0, QStringLiteral("Bit depth"), QStringLiteral("Bit depth")},
        {"third curve renamed", false, 2, QStringLiteral("Load"), QStringLiteral("Bit depth")},
        {"empty name", false, 1, QString(), QStringLiteral("Bit depth")},
        {"cancelled", false, 1, std::nullopt, QStringLiteral("Bit depth")},
        {"units of the second", true, 1, QStringLiteral("kN.m"), QStringLiteral("Bit depth")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        dialogs->answerInput(c.answer);
        const int p = gGraphParams(c.index + 1, 1);
        // Read before the click, since this is what must remain when the answer is empty or
        // cancelled.
        const QString before = c.units ? gDisplayParameters[p].units : gDisplayParameters[p].name;
        if (c.units)
            w->Label3_Click(c.index);
        else
            w->Label1_Click(c.index);
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].prompt, c.units ? getmsg(QStringLiteral("Enter parameter units"), 177)
                                                       : getmsg(QStringLiteral("Enter parameter name"), 171));
        EXPECT_EQ(dialogs->shown()[0].title, getmsg(QStringLiteral("KORA Graphs"), 172));
        const QString expected = c.answer && !c.answer->isEmpty() ? *c.answer : before;
        EXPECT_EQ(c.units ? gDisplayParameters[p].units : gDisplayParameters[p].name, expected);
        EXPECT_EQ((c.units ? w->Label3 : w->Label1)[c.index]->text(), expected);
        EXPECT_EQ(w->windowTitle(), c.caption);
    }
    // The header redraw stored them.
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Bit depth"));
    EXPECT_EQ(gParameters[2].units, QStringLiteral("kN.m"));
}

TEST_F(GraphEditTest, TheNumberFormatListOffersSevenSamples)
{
    // Torque starts with a format other than the default, so the check after the cancel can tell
    // an untouched format from one set back to the default.
    build({{"Depth", 1}, {"Torque", 1, "#0.0"}});
    GraphFormNew *w = window(1);
    // In the order of the list, so entry i stores pattern i: position 3, shown as 1234.123, stores
    // #0.000.
    const char *patterns[] = {"#0", "#0.0", "#0.00", "#0.000", "#0.0000", "#0.00000", "0.00e+00"};
    ListSeen seen;
    answerList(-1, &seen);
    w->Label2_Click(1);
    EXPECT_EQ(seen.caption, getmsg(QStringLiteral("Number Format"), 173));
    EXPECT_EQ(seen.prompt, getmsg(QStringLiteral("Select Number Format"), 174));
    EXPECT_EQ(seen.entries, (QStringList{QStringLiteral("12345678"), QStringLiteral("123456.1"), QStringLiteral("12345.12"),
                                         QStringLiteral("1234.123"), QStringLiteral("123.1234"), QStringLiteral("12.12345"),
                                         QStringLiteral("1.23456E+01")}));
    EXPECT_EQ(gDisplayParameters[2].format, QStringLiteral("#0.0")); // cancelled: unchanged
    for (int position = 0; position < 7; ++position) {
        SCOPED_TRACE(position);
        answerList(position);
        w->Label2_Click(1);
        EXPECT_EQ(gDisplayParameters[2].format, QString::fromLatin1(patterns[position]));
        // Without a reading the label shows zero in the chosen format, so it changes with each
        // choice.
        EXPECT_EQ(w->Label2[1]->text(), vb::Format(0, QString::fromLatin1(patterns[position])));
        EXPECT_EQ(gParameters[2].format, QString::fromLatin1(patterns[position]));
    }
    EXPECT_EQ(w->Label2[1]->text(), QStringLiteral("0.00e+00"));
    EXPECT_EQ(gDisplayParameters[1].format, QStringLiteral("#0.00"));
}

// Here the input arrives as Qt events instead of direct handler calls, which tests the wiring
// between the widgets and the handlers.
TEST_F(GraphEditTest, ClicksOnTheLabelsAndTheHeaderReachTheirHandlers)
{
    build({{"Depth", 1}, {"Torque", 1}});
    GraphFormNew *w = window(1);
    // The press reports the button as held and the release reports none held, as a real click
    // does. Both are delivered before the lambda returns.
    const auto click = [](QWidget *target, QPoint p, Qt::MouseButton b) {
        const QPointF g = target->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, g, b, b, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, g, b, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    };
    dialogs->answerInput(QStringLiteral("Bit depth"));
    click(w->Label1[0], QPoint(2, 2), Qt::LeftButton);
    // The handler may run after the click has been delivered, so the test waits for the answer to
    // be used. The events processed next let the rest of the handler finish before the title is
    // read.
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Bit depth"));

    // The header: a move to the minimum zone of Torque's row, then a click.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 20), w->Picture1->mapToGlobal(QPointF(5, 20)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // At 15 twips a pixel, (5, 20) is (75, 300) in twips: the left margin, so the minimum zone,
    // and the second row.
    QApplication::sendEvent(w->Picture1, &move);
    EXPECT_TRUE(w->bEditMinimum);
    EXPECT_EQ(w->HeaderRow, 2);
    dialogs->answerInput(QStringLiteral("7"));
    click(w->Picture1, QPoint(5, 20), Qt::LeftButton);
    ASSERT_TRUE(Wait::Until([&] { return gDisplayParameters[2].min == 7; }, 5000));

    // A right click on the units label opens the properties of its curve.
    std::vector<std::pair<int, bool>> opened;
    // The hook stands in for the properties dialog and notes the parameter and whether it was
    // asked for modally. Label 1 is the second label, so parameter 2 is expected.
    GraphDialogs::Hooks h;
    h.showProperties = [&](int p, bool modal) { opened.emplace_back(p, modal); };
    GraphDialogs::Install(h);
    click(w->Label3[1], QPoint(2, 2), Qt::RightButton);
    ASSERT_TRUE(Wait::Until([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened, (std::vector<std::pair<int, bool>>{{2, true}}));
}

TEST_F(GraphEditTest, ARightClickOpensThePropertiesAsTheStateAllows)
{
    build({{"Depth", 1}, {"Torque", 1}});
    GraphFormNew *w = window(1);
    using namespace MainWindowState;
    // Without the properties dialog nothing happens.
    form->ChangeCurrentStatus(Text(AcquiringPaused));
    // The arguments are the label's index, from 0, and the mouse button, where 1 is left and 2 is
    // right.
    w->Label2_MouseDown(1, 2);
    w->Label1_MouseDown(1, 2);

    std::vector<std::tuple<int, bool, QString>> opened; // parameter, modal, state while shown
    GraphDialogs::Hooks h;
    // The state is noted inside the hook, at the moment the dialog would be open; afterwards
    // acquisition may have resumed and the pause would no longer show.
    h.showProperties = [&](int p, bool modal) { opened.emplace_back(p, modal, gCurrentStatus); };
    GraphDialogs::Install(h);
    // The Pause button switches between acquiring and paused.
    int presses = 0;
    // Replaces the real command with one that counts presses and toggles the state. Two presses
    // therefore mean paused and resumed, and one press from the paused state means resumed.
    form->setCommand(QStringLiteral("mnuAcquireStart"), [&] {
        ++presses;
        form->ChangeCurrentStatus(Text(MainWindowState::Is(AcquiringData) ? AcquiringPaused : AcquiringData));
    });

    const struct {
        const char *what;
        int label, button;
        MainWindowState::State state;
        bool board;
        bool opens, modal;
        int presses;
    } cases[] = {
        {"value label while acquiring", 2, 2, AcquiringData, false, false, false, 0},
        {"value label in Ready", 2, 2, Ready, false, false, false, 0},
        {"value label while paused", 2, 2, AcquiringPaused, false, true, true, 0},
        {"value label, left button", 2, 1, AcquiringPaused, false, false, false, 0},
        {"units label in Ready", 3, 2, Ready, false, true, true, 0},
        // The name label waits for the dialog too.
        {"name label, serial device acquiring", 1, 2, AcquiringData, false, true, true, 0},
        {"name label, board acquiring: paused while it is open", 1, 2, AcquiringData, true, true, true, 2},
        {"name label, board already paused: resumed", 1, 2, AcquiringPaused, true, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        presses = 0;
        gIsTervoHardware = c.board;
        form->ChangeCurrentStatus(Text(c.state));
        // The name label is the one that pauses, and it does so for a board alone; in the other
        // cases the dialog is shown in the state the test set.
        const QString shownIn = c.board && c.label == 1 ? Text(AcquiringPaused) : Text(c.state);
        if (c.label == 1)
            w->Label1_MouseDown(1, c.button);
        else if (c.label == 2)
            w->Label2_MouseDown(1, c.button);
        else
            w->Label3_MouseDown(1, c.button);
        if (c.opens)
            EXPECT_EQ(opened, (std::vector<std::tuple<int, bool, QString>>{{2, c.modal, shownIn}}));
        else
            EXPECT_TRUE(opened.empty());
        EXPECT_EQ(presses, c.presses);
    }
}

// ---------------------------------------------------------------- the toolbar

TEST_F(GraphEditTest, CopyThenPasteMergesTheCopiedCurve)
{
    // Each window has one curve, and parameter and slot numbers are the same. The next test uses
    // different numbers to tell the two apart.
    build({{"Depth", 1}, {"Torque", 2}, {"Hookload", 3}});
    window(3)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
    EXPECT_EQ(gCopiedGraph, 3);
    // The copied window itself is left out, since a graph cannot be pasted onto itself.
    EXPECT_EQ(pasteOfferedIn(), (std::vector<int>{1, 2}));
    // A second Copy moves the mark.
    window(2)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
    EXPECT_EQ(pasteOfferedIn(), (std::vector<int>{1, 3}));
    window(3)->Toolbar1_ButtonClick(QStringLiteral("Copy"));

    window(1)->Toolbar1_ButtonClick(QStringLiteral("Paste"));
    // The pasted curve goes after those already there.
    EXPECT_EQ(curvesOf(1), (std::vector<int>{1, 3}));
    EXPECT_EQ(window(1)->labelSets(), 2);
    EXPECT_EQ(window(1)->Label1[1]->text(), QStringLiteral("Hookload"));
    EXPECT_EQ(gDisplayParameters[3].FormIndex, 1);
    // The new slot is written to the measured table as well as the display table; the rebuild at
    // the end of the test shows that the merge lasts.
    EXPECT_EQ(gParameters[3].FormIndex, 1);
    EXPECT_EQ(gNumberOfCurves[3], 0);
    EXPECT_EQ(gCopiedGraph, 0);
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(form->mnuWindow1.contains(3));
    EXPECT_TRUE(pasteOfferedIn().empty());
    // Copy is offered for windows with one curve and Remove for windows with more, so the merge
    // swaps the two buttons.
    EXPECT_FALSE(window(1)->button(QStringLiteral("Copy"))->isEnabled());
    EXPECT_TRUE(window(1)->button(QStringLiteral("Remove"))->isEnabled());

    // A later rebuild makes the same windows.
    General::RebuildGraphForms();
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2}));
    EXPECT_EQ(window(1)->labelSets(), 2);
}

TEST_F(GraphEditTest, PasteMovesTheCurveOfTheCopiedWindowWhateverItsNumber)
{
    // Graph numbers set by hand: window 3 shows parameter 2, parameter 3 is on window 4.
    build({{"Depth", 1}, {"Torque", 3}, {"Hookload", 4}});
    // Window 3 shows parameter 2. Using the window's number as the parameter's would move Hookload
    // off window 4 instead, which the checks below would catch.
    window(3)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
    window(1)->Toolbar1_ButtonClick(QStringLiteral("Paste"));
    EXPECT_EQ(curvesOf(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(gDisplayParameters[2].FormIndex, 1);
    EXPECT_EQ(gDisplayParameters[3].FormIndex, 4);
    EXPECT_EQ(curvesOf(4), std::vector<int>{3});
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 4}));
}

TEST_F(GraphEditTest, PasteIsRefusedWhenTheCopiedWindowIsGone)
{
    build({{"Depth", 1}, {"Torque", 2}, {"Hookload", 3}});
    const QString gone = getmsg(QStringLiteral("The copied graph has been closed or changed; copy it again."), 21201);
    const struct {
        const char *what;
        // What happens between the Copy and the Paste. After the regrouping a window 3 exists
        // again, but it is not the one that was copied, so finding its slot filled is not enough.
        std::function<void()> after;
    } cases[] = {
        {"closed by the operator", [&] { window(3)->close(); }},
        {"replaced by a regrouping", [&] { General::RebuildGraphForms(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Brings back the window 3 that the previous case may have closed.
        General::RebuildGraphForms();
        dialogs->clear();
        window(3)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
        c.after();
        dialogs->answerMsgBox(Dialogs::vbOK);
        window(1)->Toolbar1_ButtonClick(QStringLiteral("Paste"));
        EXPECT_EQ(dialogs->messages(), QStringList{gone});
        EXPECT_EQ(curvesOf(1), std::vector<int>{1});
        EXPECT_EQ(gDisplayParameters[3].FormIndex, 3);
        // The refusal also drops the copy mark, so no window goes on offering a Paste that cannot
        // succeed.
        EXPECT_EQ(gCopiedGraph, 0);
        EXPECT_TRUE(pasteOfferedIn().empty());
    }
}

TEST_F(GraphEditTest, PasteTakesTheSixtyFourthCurveAndRefusesAnother)
{
    std::vector<Curve> curves;
    // Curve holds bare pointers, so the texts need an owner that outlives build(). The vector is
    // filled completely before the first pointer is taken from it.
    static std::vector<QByteArray> names;
    names.clear();
    for (int i = 1; i <= 64; ++i)
        names.push_back("P" + QByteArray::number(i));
    // Parameters 1 to 63 go on slot 1 and the 64th on slot 2, one short of the limit on the first
    // window.
    for (int i = 1; i <= 64; ++i)
        curves.push_back({names[std::size_t(i - 1)].constData(), std::int16_t(i < 64 ? 1 : 2)});
    build(curves);
    ASSERT_EQ(gNumberOfCurves[1], 63);
    window(2)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
    window(1)->Toolbar1_ButtonClick(QStringLiteral("Paste"));
    EXPECT_EQ(gNumberOfCurves[1], 64);
    EXPECT_EQ(window(1)->labelSets(), 64);
    EXPECT_EQ(loadedSlots(), std::vector<int>{1});

    // Another one-curve window beside the full one (made by hand: every parameter is drawn).
    gNumberOfCurves[5] = 1;
    // The tables for slot 5 are filled before CreateWindow, which builds the window from them.
    // Parameter 64 is then drawn twice, here and on window 1.
    gGraphParams(1, 5) = 64;
    GraphWindows::CreateWindow(5);
    window(5)->Toolbar1_ButtonClick(QStringLiteral("Copy"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    window(1)->Toolbar1_ButtonClick(QStringLiteral("Paste"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt,
              getmsg(QStringLiteral("Unable to Paste on this Graph, max. number of curves is "), 360) + QStringLiteral("64"));
    EXPECT_EQ(dialogs->shown()[0].title, getmsg(QStringLiteral("KORA Graphs"), 172));
    EXPECT_EQ(gNumberOfCurves[1], 64);
    // Unlike the refusal for a vanished window, this one keeps the mark, so the curve could still
    // be pasted onto a graph with room.
    EXPECT_EQ(gCopiedGraph, 5);
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 5}));
}

TEST_F(GraphEditTest, RemoveSplitsTheChosenCurveOff)
{
    // Window 1 gets parameters 1, 3 and 5, which leaves slots 3 and 5 free for the curves split
    // off later.
    build({{"Depth", 1}, {"Torque", 2}, {"Hookload", 1}, {"Flow", 4}, {"Pressure", 1}});
    GraphFormNew *w = window(1);
    ASSERT_EQ(curvesOf(1), (std::vector<int>{1, 3, 5}));

    // Cancelled: nothing changes.
    ListSeen seen;
    answerList(-1, &seen);
    QPointer<QAction> entry = menuEntry(1);
    w->Toolbar1_ButtonClick(QStringLiteral("Remove"));
    EXPECT_EQ(seen.caption, getmsg(QStringLiteral("Remove Parameter from Graph"), 362));
    EXPECT_EQ(seen.prompt, getmsg(QStringLiteral("Select the Parameter to Remove"), 363));
    // The first curve is missing from the list: it stays with the window, so entry 0 is the
    // window's second curve.
    EXPECT_EQ(seen.entries, (QStringList{QStringLiteral("Hookload"), QStringLiteral("Pressure")}));
    EXPECT_EQ(curvesOf(1), (std::vector<int>{1, 3, 5}));
    EXPECT_FALSE(entry.isNull());
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2, 4}));

    // The second entry: Pressure to a window of its own, slot 5.
    answerList(1);
    w->Toolbar1_ButtonClick(QStringLiteral("Remove"));
    EXPECT_EQ(curvesOf(1), (std::vector<int>{1, 3}));
    EXPECT_EQ(w->labelSets(), 2);
    // A removed curve goes to the slot with its own parameter number when that is free; here
    // Pressure, parameter 5, goes to slot 5.
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(curvesOf(5), std::vector<int>{5});
    EXPECT_EQ(window(5)->windowTitle(), QStringLiteral("Pressure"));
    EXPECT_EQ(gParameters[5].FormIndex, 5);

    // Two curves: the second goes without a list.
    w->Toolbar1_ButtonClick(QStringLiteral("Remove"));
    EXPECT_EQ(curvesOf(1), std::vector<int>{1});
    EXPECT_EQ(curvesOf(3), std::vector<int>{3});
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2, 3, 4, 5}));
    // With one curve left, the window can be copied again and has nothing more to remove.
    EXPECT_TRUE(w->button(QStringLiteral("Copy"))->isEnabled());
    EXPECT_FALSE(w->button(QStringLiteral("Remove"))->isEnabled());

    // A later rebuild makes the same windows.
    General::RebuildGraphForms();
    EXPECT_EQ(loadedSlots(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(GraphEditTest, RemoveOntoATakenSlotTakesAFreeOne)
{
    const struct {
        const char *what;
        std::vector<Curve> curves;
        int from;          // the window of two curves
        int keeps, moved;  // its first curve's parameter, the moved one's
        // Worked out by hand: in the first case slots 1 and 2 are taken, so 3 is the first free
        // one; in the second the curve cannot stay on slot 2, its own window, and slot 1 is free.
        int slot;          // where the moved curve goes
        std::vector<int> loaded;
    } cases[] = {
        // Parameter 2's slot is window 2's (showing parameter 3).
        {"slot of another window", {{"Depth", 1}, {"Torque", 1}, {"Hookload", 2}}, 1, 1, 2, 3, {1, 2, 3}},
        // Parameter 2 is on window 2 itself.
        {"slot of the window itself", {{"Depth", 2}, {"Torque", 2}}, 2, 1, 2, 1, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.curves);
        // The curves of the windows not involved, compared again after the Remove. In the second
        // case there are none.
        std::map<int, std::vector<int>> before;
        for (int s : loadedSlots())
            if (s != c.from)
                before[s] = curvesOf(s);
        // The window has two curves, so the second goes without a list box and no answer is
        // queued.
        window(c.from)->Toolbar1_ButtonClick(QStringLiteral("Remove"));
        EXPECT_EQ(curvesOf(c.from), std::vector<int>{c.keeps});
        EXPECT_EQ(curvesOf(c.slot), std::vector<int>{c.moved});
        EXPECT_EQ(gDisplayParameters[c.moved].FormIndex, c.slot);
        EXPECT_EQ(window(c.slot)->windowTitle(), gDisplayParameters[c.moved].name);
        for (const auto &[s, curves] : before)
            EXPECT_EQ(curvesOf(s), curves) << "slot " << s;
        EXPECT_EQ(loadedSlots(), c.loaded);
        EXPECT_EQ(window(c.from)->labelSets(), 1);
    }
}

TEST_F(GraphEditTest, PrintNeedsADataFile)
{
    build({{"Depth", 1}, {"Torque", 2}});
    gLiveMode = false; // a played file; live graphs are below
    int previews = 0;
    GraphDialogs::Hooks h;
    h.showPrintGraph = [&] { ++previews; };
    GraphDialogs::Install(h);

    dialogs->answerMsgBox(Dialogs::vbOK);
    window(2)->Toolbar1_ButtonClick(QStringLiteral("Print"));
    EXPECT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("File Name should be Supplied first."), 191)});
    EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbOKOnly);
    EXPECT_EQ(previews, 0);
    // A refused print must not leave a form index behind for the preview.
    EXPECT_EQ(gPrintFormIndex, 0);

    // Just the name is set and no file is created under it, so the button's check is for a name,
    // not for a file on disk.
    gDataFileName = dir.filePath(QStringLiteral("well.mdb"));
    window(2)->Toolbar1_ButtonClick(QStringLiteral("Print"));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(gPrintFormIndex, 2);
}

// A live graph prints from the file it is recorded to. The toolbar's Print pressed while nothing
// is recorded says so, also with a file of an earlier recording still named, and opens no preview
// of that file's rows; while recording, or for a played file, the preview opens.
TEST_F(GraphEditTest, ALiveGraphNotBeingRecordedSaysItPrintsFromItsRecording)
{
    // The hook holds a reference to this flag, so the cases can switch recording on and off
    // without installing the hook again.
    bool recording = false;
    MainWindowLink::Hooks link;
    link.saveData = [&] { return recording; };
    MainWindowLink::Install(link);
    build({{"Depth", 1}, {"Torque", 1}});
    int previews = 0;
    GraphDialogs::Hooks h;
    h.showPrintGraph = [&] { ++previews; };
    GraphDialogs::Install(h);
    GraphFormNew *w = window(1);
    w->show();
    // The mouse click below needs the button's final place and size, so the window has to be laid
    // out first.
    ASSERT_TRUE(WaitLaidOut(*w));
    // The button's widget is found by the data of its action, not by its text, which may depend on
    // the language.
    QWidget *print = nullptr;
    for (QAction *a : w->Toolbar1->actions())
        if (a->data().toString() == QLatin1String("Print"))
            print = w->Toolbar1->widgetForAction(a);
    ASSERT_NE(print, nullptr);
    const QString notRecorded = getmsg(QStringLiteral("A live graph is printed from the data file it is being recorded to, and nothing "
                                                      "is being recorded now. To print it, switch recording on with the Record "
                                                      "button of the main toolbar (the one before Stop) and print once the "
                                                      "readings are in the file."),
                                       25251);
    const struct {
        const char *what;
        bool live, recording;
        // The second case sets a name while nothing is recorded: a file name alone is enough for a
        // played file, but not for a live graph.
        QString named;
        bool previewed;
    } cases[] = {
        {"live, a fresh start", true, false, QString(), false},
        {"live, an earlier recording's file still named", true, false, dir.filePath(QStringLiteral("earlier.mdb")), false},
        {"live, recording", true, true, dir.filePath(QStringLiteral("now.mdb")), true},
        {"a played file", false, false, dir.filePath(QStringLiteral("played.mdb")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        previews = 0;
        // Set back to 0 for each case, so a refused print shows as 0 and not as the index left by
        // an earlier one.
        gPrintFormIndex = 0;
        gLiveMode = c.live;
        recording = c.recording;
        gDataFileName = c.named;
        if (!c.previewed)
            dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(print, Qt::LeftButton);
        // Fails when a message was expected and its queued answer was never used.
        EXPECT_TRUE(dialogs->allAnswered());
        EXPECT_EQ(previews, c.previewed ? 1 : 0);
        EXPECT_EQ(dialogs->messages(), c.previewed ? QStringList() : QStringList{notRecorded});
        EXPECT_EQ(gPrintFormIndex, c.previewed ? 1 : 0);
    }
}

} // namespace
