// The parameter table in English and Russian after a paste from a spreadsheet, and the box that
// refuses a paste on the header row: every text whole and translated, each grabbed into
// build/windows/<language>/ to look at.

#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "parameters/parameterstable.h"
#include "parameters/properties.h"
#include "parameters/tablecells.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"
#include "testsupport.h"
#include "windowwalk.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace testing_kora;
using TheGridEditor::TextMatrix;

namespace {

// Each test runs once per language. It fills the global parameter table, opens a window over the
// main form, works it with real mouse and key events, and passes it to look(), which checks and
// keeps its texts. The expected words come from getmsg() or from language(), so one body serves
// both languages.
class ParamWindowsTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // lines below would still use form.
        if (HasFatalFailure())
            return;
        form->resize(1280, 800);
        form->show();
    }

    // Waits up to two seconds for the window, runs the pending events so that it is painted, then
    // has its texts checked under the given name. Texts that are rightly the same in either
    // language go into alsoKept. The assertion leaves only this function; the calling test goes
    // on.
    void look(QWidget &w, const QString &name, const QStringList &alsoKept = {})
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Wait::Until([&] { return w.isVisible(); }, 2000));
        QCoreApplication::processEvents();
        windowwalk::ExpectReadable(&w, language(), name, alsoKept);
    }
};

} // namespace

TEST_P(ParamWindowsTest, ASpreadsheetBlockAndARefusedPaste)
{
    gLiveMode = true;
    gDisplayParameterCount = 3;
    for (int i = 1; i <= 3; ++i) {
        ParameterDefinition &p = gDisplayParameters(i);
        // Clears what an earlier test may have left in this global entry, so that just the fields
        // set below differ from the defaults.
        p = ParameterDefinition{};
        p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
        p.max = 100;
        p.color = 255;
        p.format = QStringLiteral("#0.00");
        p.FormIndex = 1;
        p.loweralarm = p.upperalarm = QStringLiteral("None");
        p.Gain = 1;
    }
    ParametersTable window(form.get());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(WaitLaidOut(window));
    QTableWidget *grid = window.Grid1;
    grid->setFocus();

    // Names and units from a spreadsheet, at the first name.
    const QStringList names = {QStringLiteral("WOB"), QStringLiteral("SPP"), QStringLiteral("Flow")};
    // Each copied line is a name, a tab, a unit and a line break, the last line included, as
    // spreadsheets copy them. Three lines from row 1 fill the three parameter rows exactly.
    QApplication::clipboard()->setText(names[0] + QStringLiteral("\tt\r\n") + names[1] + QStringLiteral("\tbar\r\n") + names[2] +
                                       QStringLiteral("\tl/min\r\n"));
    // Row 0 is the header row, so the first name is in row 1. visualRect() counts in viewport
    // coordinates, which is why the click goes to the viewport and not to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(TextMatrix(grid, r, 0), names[r - 1]);
    EXPECT_EQ(TextMatrix(grid, 3, 1), QStringLiteral("l/min"));
    look(window, QStringLiteral("ParametersTable-pasted"),
         names + QStringList{QStringLiteral("None"), QStringLiteral("bar"), QStringLiteral("l/min")});

    // The same block with a header cell current, and on the last column: Qt's own box says why
    // and where, and the table stays as it was.
    const QStringList headers = window.cells()[0];
    // Taken after the good paste; each refused paste must leave the table equal to this copy.
    const ParameterTable::Cells pasted = window.cells();
    const int last = grid->columnCount() - 1;
    const struct {
        const char *name;
        int row, col;
        QString message;
    } refused[] = {
        {"ParametersTable-paste-refused", 0, 0,
         getmsg(QStringLiteral("Nothing was pasted: the header row takes no pasted cells. Choose the cell where the block is to start."),
                22500)},
        {"ParametersTable-paste-too-wide", 1, last,
         getmsg(QStringLiteral("Nothing was pasted: line %1 of the copied block has %2 cells, more than fit in row %3 from column "
                               "\"%4\" to the last column."),
                22501)
             .arg(1)
             .arg(2)
             .arg(1)
             .arg(headers[last])},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // A window system gives the focus back when a box closes; the offscreen one does not.
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        const QModelIndex cell = grid->model()->index(c.row, c.col);
        // The last column may lie outside the view, where a click at its rectangle would miss the
        // cell.
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        // Had the click missed, the paste would start elsewhere and the message would be judged
        // against the wrong cell.
        ASSERT_EQ(grid->currentRow(), c.row);
        ASSERT_EQ(grid->currentColumn(), c.col);
        // With no provider set a real message box opens, which is what is to be looked at here;
        // the scripted one is put back after the paste.
        Dialogs::setProvider(nullptr);
        bool seen = false;
        // The key press does not return while the modal box is open, so the box has to be examined
        // and closed from a timer that fires in its event loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            // Set before look(), which runs events itself and can let the timer fire again while
            // the box is still open.
            seen = true;
            look(*box, QString::fromLatin1(c.name), {QStringLiteral("OK")});
            EXPECT_EQ(box->text(), c.message);
            // Ends the box's event loop, and with it the key press that opened it.
            box->accept();
        });
        poll.start();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        poll.stop();
        Dialogs::setProvider(dialogs.get());
        EXPECT_TRUE(seen);
        EXPECT_EQ(window.cells(), pasted);
    }
}

// An alarm without a limit reads "None" in the user's language, in the table and in the
// properties dialog; what is stored stays the word the settings and the alarm tests know.
TEST_P(ParamWindowsTest, AnAlarmWithoutALimitReadsNoneInTheLanguageAndIsStoredAsNone)
{
    // The word expected on screen; the stored word is compared with the plain "None" in both
    // languages.
    const QString none = language() == QLatin1String("Russian") ? QStringLiteral("Нет") : QStringLiteral("None");
    gLiveMode = true;
    gDisplayParameterCount = 2;
    for (int i = 1; i <= 2; ++i) {
        ParameterDefinition &p = gDisplayParameters(i);
        p = ParameterDefinition{};
        p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
        p.max = 300;
        p.format = QStringLiteral("#0.00");
        p.FormIndex = 1;
        p.loweralarm = QStringLiteral("None");
        // One parameter with an upper limit and one without, so that the same column shows a
        // number and the word.
        p.upperalarm = i == 1 ? QStringLiteral("250") : QStringLiteral("None");
        p.Gain = 1;
    }
    {
        ParametersTable window(form.get());
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitLaidOut(window));
        const ParameterTable::Columns cols = ParameterTable::Columns::Current();
        QTableWidget *grid = window.Grid1;
        EXPECT_EQ(TextMatrix(grid, 1, cols.lowerAlarm()), none);
        EXPECT_EQ(TextMatrix(grid, 1, cols.upperAlarm()), QStringLiteral("250"));
        EXPECT_EQ(TextMatrix(grid, 2, cols.upperAlarm()), none);
        look(window, QStringLiteral("ParametersTable-alarms"));

        // The second parameter's upper limit typed in; the rest left as shown.
        grid->setFocus();
        const QModelIndex cell = grid->model()->index(2, cols.upperAlarm());
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        // The first key goes to the grid and opens the cell's editor, which takes the focus. The
        // remaining keys must go to the focus widget, and together they make 280.
        QTest::keyClicks(grid, QStringLiteral("2"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("80"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(TextMatrix(grid, 2, cols.upperAlarm()), QStringLiteral("280"));
        window.close();
    }
    // This row was not edited, so closing the table must not have stored the word shown on screen
    // in place of "None".
    EXPECT_EQ(gDisplayParameters(1).loweralarm, QStringLiteral("None"));
    EXPECT_EQ(gDisplayParameters(1).upperalarm, QStringLiteral("250"));
    EXPECT_EQ(gDisplayParameters(2).loweralarm, QStringLiteral("None"));
    EXPECT_EQ(gDisplayParameters(2).upperalarm, QStringLiteral("280"));

    // The properties dialog of the first: the same word, stored as it was by O.K.
    Properties properties(form.get());
    // The index has to be set before Form_Load(), which fills the boxes from that parameter.
    properties.ParameterIndex = 1;
    properties.Form_Load();
    properties.show();
    ASSERT_TRUE(WaitLaidOut(properties));
    // Boxes 6 and 7 hold the lower and the upper alarm.
    EXPECT_EQ(properties.Text1[6]->text(), none);
    EXPECT_EQ(properties.Text1[7]->text(), QStringLiteral("250"));
    look(properties, QStringLiteral("Properties-alarms"), {getmsg(QStringLiteral("Parameter "), 98) + QStringLiteral("1")});
    // O.K. with the boxes untouched has to turn the translated word back into "None".
    QTest::mouseClick(properties.Command1, Qt::LeftButton);
    EXPECT_EQ(gDisplayParameters(1).loweralarm, QStringLiteral("None"));
    EXPECT_EQ(gDisplayParameters(1).upperalarm, QStringLiteral("250"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ParamWindowsTest, ::testing::Values("English", "Russian"));
