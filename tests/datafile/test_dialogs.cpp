// The include dialogs and the pre-existing file dialog.

#include "fixture.h"

#include "datafile/fileexist.h"
#include "datafile/twips.h"

#include <QLabel>
#include <QScreen>
#include <QTest>

namespace testing_kora {
namespace {

class IncludeDialogTest : public DataFileTest {};

TEST_F(IncludeDialogTest, IncludeParametersUnticksBlankNamesAndWritesTheBoxesBack)
{
    // A name that begins with 'blank' in either case counts as blank, so 'blank2' and even
    // 'Blanket' start unticked. RPM is unticked for a different reason: its stored flag is false.
    setParameters({"Depth", "BLANK", "blank2", "Blanket", "WOB", "RPM"});
    gFileParameterCount = 6;
    gDisplayParameters[6].GraphVisible = false;
    const bool ticked[] = {true, false, false, false, true, false};
    {
        // Closed unchanged with Close: blank names now store False.
        dbase::frmIncParams dlg;
        // Box 0 exists from the start, so loading begins at 1. The boxes are loaded before show,
        // and the ticks are checked once the dialog is visible.
        for (int b = 1; b < 6; ++b)
            dlg.loadChk(b);
        dlg.show();
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(dlg.chk(b)->isChecked(), ticked[b]) << b;
        dlg.cmdClose->click();
        EXPECT_FALSE(dlg.isVisible());
        for (int j = 1; j <= 6; ++j)
            EXPECT_EQ(gDisplayParameters[j].GraphVisible, ticked[j - 1]) << j;
    }
    {
        // The close box writes the boxes back too; a grey box counts as ticked.
        dbase::frmIncParams dlg;
        for (int b = 1; b < 6; ++b)
            dlg.loadChk(b);
        dlg.show();
        dlg.chk(4)->setChecked(false);
        // Any state other than unticked is stored as true. Parameter 6 was false until now, so the
        // grey box is what turns it on.
        dlg.chk(5)->setCheckState(Qt::PartiallyChecked);
        dlg.close();
        EXPECT_TRUE(gDisplayParameters[1].GraphVisible);
        EXPECT_FALSE(gDisplayParameters[5].GraphVisible);
        EXPECT_TRUE(gDisplayParameters[6].GraphVisible);
    }
}

TEST_F(IncludeDialogTest, SummaryDialogTicksTheFirstEightNonBlankParameters)
{
    // Blank names are skipped and do not use up one of the eight places. In the second case A to H
    // take the places, which puts the last tick on box 9 and leaves I, at box 10, without one.
    const struct {
        QStringList names;
        std::vector<bool> ticked;
    } cases[] = {
        {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {{"BLANK", "A", "blank3", "B", "C", "D", "E", "F", "G", "H", "I"}, {0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {{"A", "BLANK"}, {1, 0}},
    };
    for (const auto &c : cases) {
        setParameters(c.names);
        for (int j = 1; j <= c.names.size(); ++j)
            gDisplayParameters[j].InSummary = true; // earlier flags are not consulted
        dbase::frmIncParamInSum dlg;
        for (int b = 1; b < c.names.size(); ++b)
            dlg.loadChk(b);
        dlg.show();
        // An element of std::vector<bool> is a proxy object, so it is converted to bool before the
        // comparison.
        for (int b = 0; b < c.names.size(); ++b)
            EXPECT_EQ(dlg.chk(b)->isChecked(), bool(c.ticked[std::size_t(b)])) << c.names.join(",").toStdString() << " box " << b;
        dlg.cmdClose->click();
        // Close writes the boxes over the flags, so the flags set to true above are cleared for
        // blank names and for those past the eighth.
        for (int j = 1; j <= c.names.size(); ++j)
            EXPECT_EQ(gDisplayParameters[j].InSummary, bool(c.ticked[std::size_t(j - 1)]));
    }
}

TEST_F(IncludeDialogTest, AdditionalFieldsComeFromTheFilledBoxesOnlyOnClose)
{
    setParameters({"Depth", "WOB"});
    // Each run builds a new dialog, so its text boxes start empty and whatever carries over
    // between runs lives in the globals.
    auto runDialog = [](std::function<void(dbase::frmIncParamInSum &)> act) {
        dbase::frmIncParamInSum dlg;
        dlg.loadChk(1);
        dlg.show();
        act(dlg);
    };
    // The second and fourth boxes filled: two fields in that order.
    runDialog([](dbase::frmIncParamInSum &dlg) {
        // Text1 counts from 0 and gSummaryExtraFields from 1. Empty boxes are skipped without
        // leaving a gap, so boxes 1 and 3 become fields 1 and 2.
        dlg.Text1[1]->setText("Casing");
        dlg.Text1[3]->setText("Mud Weight");
        dlg.cmdClose->click();
    });
    ASSERT_EQ(gSummaryExtraCount, 2);
    EXPECT_EQ(gSummaryExtraFields[1], "Casing");
    EXPECT_EQ(gSummaryExtraFields[2], "Mud Weight");
    // All boxes empty: the names given before stay.
    runDialog([](dbase::frmIncParamInSum &dlg) { dlg.cmdClose->click(); });
    EXPECT_EQ(gSummaryExtraCount, 2);
    // The close box keeps the ticks but takes no names.
    runDialog([](dbase::frmIncParamInSum &dlg) {
        // The tick and the name are changed in the same run, to show that the close box treats
        // them differently: the flag of parameter 1 goes false, while the typed name is dropped.
        dlg.chk(0)->setChecked(false);
        dlg.Text1[0]->setText("Ignored");
        dlg.close();
    });
    EXPECT_FALSE(gDisplayParameters[1].InSummary);
    EXPECT_TRUE(gDisplayParameters[2].InSummary);
    EXPECT_EQ(gSummaryExtraCount, 2);
    EXPECT_EQ(gSummaryExtraFields[1], "Casing");
    // New names replace the earlier ones.
    runDialog([](dbase::frmIncParamInSum &dlg) {
        dlg.Text1[2]->setText("Bit Size");
        dlg.cmdClose->click();
    });
    // The count falls from two to one, so the new list replaces the old one and is not added to
    // it.
    ASSERT_EQ(gSummaryExtraCount, 1);
    EXPECT_EQ(gSummaryExtraFields[1], "Bit Size");
}

TEST_F(IncludeDialogTest, SecondFileOfTheRunKeepsTheFieldsNamedFirst)
{
    setParameters({"Depth", "WOB"});
    createFile(file("a.mdb"), [](dbase::frmIncParamInSum &dlg) { dlg.Text1[0]->setText("Casing"); });
    // The boxes are left empty here, and empty boxes keep the earlier names. That is how 'Casing'
    // reaches the second file although nobody typed it again.
    createFile(file("b.mdb"), [](dbase::frmIncParamInSum &dlg) {
        for (QLineEdit *t : dlg.Text1)
            EXPECT_TRUE(t->text().isEmpty()); // a fresh dialog
    });
    // The named field comes after the parameter columns and before Comments, which stays last.
    EXPECT_EQ(inspect(file("b.mdb"))->columnNames("SummaryReport"), (QStringList{"Date", "Time", "Depth", "WOB", "Casing", "Comments"}));
}

TEST_F(IncludeDialogTest, SummaryDialogLayout)
{
    const struct {
        int count;
        std::vector<int> perColumn;
    } cases[] = {{30, {12, 12, 6}}, {13, {12, 1}}, {3, {3}}};
    for (const auto &c : cases) {
        QStringList names;
        for (int j = 1; j <= c.count; ++j)
            names << QString("P%1").arg(j);
        setParameters(names);
        // The checks run inside the answer, while ChooseSummaryParameters holds the dialog open,
        // because the layout can be measured only as long as the dialog exists.
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = dynamic_cast<dbase::frmIncParamInSum &>(d);
            EXPECT_EQ(dlg.windowTitle(), "Include In Summary Report");
            const auto box0 = dbase::twips::of(dlg.chk(0));
            std::vector<int> perColumn;
            for (int b = 0; b < dlg.chkCount(); ++b) {
                const auto r = dbase::twips::of(dlg.chk(b));
                // A new counter is started when the first box of a column is reached: box 12 gives
                // 12 / 12 = 1 while one counter exists. Thirty boxes end as 12, 12 and 6.
                if (std::size_t(b / 12) >= perColumn.size())
                    perColumn.push_back(0);
                ++perColumn.back();
                EXPECT_EQ(r.left, (b / 12) * box0.width + 100);
            }
            EXPECT_EQ(perColumn, c.perColumn);
            const int width = dbase::twips::of(&dlg).width;
            const auto label = dbase::twips::of(dlg.lblAddFields);
            // The label stands one empty row below the longest column: three boxes put it at row
            // 4, and twelve or more at row 13.
            EXPECT_EQ(label.top, box0.top + (box0.height + 20) * std::min(c.count + 1, 13));
            EXPECT_EQ(label.left, (width - label.width) / 2);
            // Walks down the dialog: each text box must start 20 below the bottom of the control
            // before it. After the loop, top is the place where the Close button has to stand.
            int top = label.bottom() + 20;
            for (QLineEdit *t : dlg.Text1) {
                const auto r = dbase::twips::of(t);
                EXPECT_EQ(r.top, top);
                EXPECT_EQ(r.width, 3495);
                EXPECT_EQ(r.height, 285);
                top = r.bottom() + 20;
            }
            const auto close = dbase::twips::of(dlg.cmdClose);
            EXPECT_EQ(close.top, top);
            EXPECT_EQ(dbase::twips::of(&dlg).height, close.bottom() + 550);
            dlg.cmdClose->click();
            return int(QDialog::Accepted);
        });
        dbase::ChooseSummaryParameters();
    }
}

// ---------------------------------------------------------------- pre-existing file

class FileExistTest : public DataFileTest {};

TEST_F(FileExistTest, ButtonsSetTheChoiceAndTheLabelsShowTheFiles)
{
    gNumberedRecordFile = "/data/job#2.mdb";
    for (bool fits : {true, false}) {
        // The dialog shows the text of these globals, so they are set before it is constructed.
        // When the file does not fit, the second label carries the reason in place of the bare
        // path.
        gChosenRecordFile = fits ? QString("/data/job.mdb") : dbase::frmFileExist::NotCompatibleText("/data/job.mdb");
        dbase::frmFileExist dlg(fits);
        EXPECT_EQ(dlg.windowTitle(), "Pre-Existing File !!");
        EXPECT_EQ(dlg.Label2[0]->text(), "/data/job#2.mdb");
        EXPECT_EQ(dlg.Label2[1]->text(),
                  fits ? QString("/data/job.mdb") : QString("The file [/data/job.mdb] is not compatible with current kora data"));
        EXPECT_TRUE(dlg.Command1[0]->isEnabled());
        EXPECT_EQ(dlg.Command1[1]->isEnabled(), fits);
        // Left and top are taken from the window itself, so this compares its size alone and
        // leaves the position open.
        EXPECT_EQ(dbase::twips::of(&dlg), (dbase::twips::Rect{dbase::twips::of(&dlg).left, dbase::twips::of(&dlg).top, 7890, 3495}));
        EXPECT_EQ(dbase::twips::of(dlg.Command1[1]), (dbase::twips::Rect{2880, 2280, 2295, 855}));
        // Alt+C and Alt+A press the two buttons.
        EXPECT_EQ(dlg.Command1[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
        EXPECT_EQ(dlg.Command1[1]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
        dlg.show();
        // Neither button stores -1, so a choice that was not made can be told from 0 and 1.
        gFileExistChoice = -1;
        dlg.Command1[1]->click(); // does nothing while disabled
        EXPECT_EQ(gFileExistChoice, fits ? 1 : -1);
        if (!fits) {
            dlg.Command1[0]->click();
            EXPECT_EQ(gFileExistChoice, 0);
        }
        // Either way a button has been pressed by now: the second one when the file fits, the
        // first one when it does not. Both close the dialog.
        EXPECT_FALSE(dlg.isVisible());
    }
}

// Why the file cannot be appended to is read whole: the window widens to the line, and wraps
// what its screen cannot hold; every control stays inside the window, the window on its screen.
TEST_F(FileExistTest, ALongReasonIsShownWhole)
{
    const QString dir = QStringLiteral("/data/rig 7/well 12/run 3/");
    const QString holder = QStringLiteral("another copy of KORA (process 48213, user driller-night-shift)");
    // Repeating a part of the name lengthens the line, so the same checks run on a shorter reason
    // and on a much longer one.
    for (int repeat : {1, 4}) {
        SCOPED_TRACE(repeat);
        const QString file = dir + QStringLiteral("depth log ").repeated(repeat) + QStringLiteral(".mdb");
        gNumberedRecordFile = dir + QStringLiteral("job#2.mdb");
        gChosenRecordFile = QStringLiteral("The file [%1] is being recorded by %2").arg(file, holder);
        dbase::frmFileExist dlg(false);
        dlg.show();
        QLabel *reason = dlg.Label2[1];
        EXPECT_EQ(reason->text(), gChosenRecordFile);
        const int oneLine = reason->fontMetrics().horizontalAdvance(reason->text());
        // The 8 pixels are room beyond the bare text width. If the line fits with them, one line's
        // height is enough; if not, the label must be as high as the wrapped text needs at its
        // present width.
        if (oneLine + 8 <= reason->width())
            EXPECT_LE(reason->fontMetrics().height(), reason->height());
        else
            EXPECT_LE(reason->heightForWidth(reason->width()), reason->height()) << "wrapped, every line shown";
        for (QWidget *w : dlg.findChildren<QWidget *>())
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
        // The frame is measured with its borders, and the available area leaves out what the
        // desktop reserves, such as a task bar.
        EXPECT_LE(dlg.frameGeometry().width(), dlg.screen()->availableGeometry().width());
    }
}

TEST_F(FileExistTest, ClosingOtherwiseLeavesTheChoice)
{
    // Starts at 1 because the first button stores 0: if Escape were taken for that button, the
    // value would change.
    gFileExistChoice = 1;
    dbase::frmFileExist dlg(true);
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return); // no default button
    EXPECT_EQ(gFileExistChoice, 1);
}

} // namespace
} // namespace testing_kora
