// The board settings table against the board simulator on a pty, with the main window's data
// link replaced by recording hooks; and its template files on disk.
#include "boardfixture.h"

#include "drivers/datalink.h"
#include "drivers/hardwaretemplate.h"
#include "drivers/tervosettings.h"
#include "platform/clock.h"
#include "settings/formtranslation.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace testing_kora;
using TheGridEditor::SetTextMatrix;
using TheGridEditor::TextMatrix;

namespace {

const QString kCaption = QStringLiteral("TERVO's Hardware Settings");

// What MatchParameters leaves for the window: the driver's table as numbers, an alarm that is
// not set as an empty text, the format column empty.
void fillTableFromDriver(CAdc12nCom &driver)
{
    for (int c = 1; c <= gChannelCount; ++c) {
        double up = 0, lo = 0;
        // The return value tells whether an alarm is set; the number alone cannot, because 0 is a
        // valid alarm limit and also what up starts with.
        const bool upSet = driver.GetUpperAlarm(std::int16_t(c), up);
        const bool loSet = driver.GetLowerAlarm(std::int16_t(c), lo);
        gHardwareSettingsTable(c, 1) = driver.GetOffset(std::int16_t(c));
        gHardwareSettingsTable(c, 2) = driver.GetGain(std::int16_t(c));
        gHardwareSettingsTable(c, 3) = QString();
        gHardwareSettingsTable(c, 4) = upSet ? QVariant(up) : QVariant(QString());
        gHardwareSettingsTable(c, 5) = loSet ? QVariant(lo) : QVariant(QString());
    }
}

// Fixture for the window with a live simulator behind it. link lists the calls made on the data
// link in order, commandsAt holds how many commands the board had received at each of these calls,
// and newCommands() returns the commands since it was last asked. Comparing the three shows
// whether the board was talked to while the data link was paused.
class TableTest : public LinkedBoardTest {
protected:
    void SetUp() override
    {
        LinkedBoardTest::SetUp();
        // Room for a loaded machine where the board does answer; only the command-mode word is
        // ever left unanswered here, so its limit stays short.
        driver.timing.runModeLimitMs = 3000;
        driver.timing.commandLimitMs = 3000;
        driver.timing.dumpLineLimitMs = 3000;
    }
    void TearDown() override
    {
        window.reset();
        LinkedBoardTest::TearDown();
    }
    // The board as the menu command leaves it: the table read, the port open, the window loaded.
    void open(const QString &version, QStringList args = {})
    {
        // The order matters: the board's table is read first, then copied into the global table,
        // and the window is built last, because it fills its grid from the global table while it
        // is built.
        board(version, args);
        ASSERT_EQ(driver.GetChannelsData(), 0);
        fillTableFromDriver(driver);
        // Throws away the commands of the table read, so a test's first newCommands() starts with
        // what its click sent.
        newCommands();
        window = std::make_unique<TervoSettings>();
        link.clear();
    }
    // The table shown and active, with a key typed into channel 1's offset: its editor is open.
    void editFirstCell()
    {
        open(QStringLiteral("NUVOA"));
        window->show();
        QApplication::setActiveWindow(window.get());
        window->Grid1->setFocus();
        window->Grid1->setCurrentCell(1, 1);
        // Typing a digit on a cell opens Text1 as its editor. The edit is left uncommitted, for
        // the test to decide what happens to it.
        QTest::keyClick(window->Grid1, Qt::Key_9);
        ASSERT_FALSE(window->Text1->isHidden());
    }
    std::unique_ptr<TervoSettings> window;
};

} // namespace

// ---------------------------------------------------------------- loading

TEST_F(TableTest, OneRowPerChannelWithTheTableAsText)
{
    struct Case {
        const char *version;
        int rows;
    };
    // Row 0 is the header, so the grid has one row more than the board has channels: 23 for V5 and
    // 5 for NUVOA.
    for (const Case &c : {Case{"V5", 22}, Case{"NUVOA", 4}}) {
        resetDriver();
        open(QString::fromLatin1(c.version));
        QTableWidget *g = window->Grid1;
        ASSERT_EQ(g->rowCount(), c.rows + 1) << c.version;
        EXPECT_EQ(g->columnCount(), 6);
        QStringList header;
        for (int col = 0; col < 6; ++col)
            header << TextMatrix(g, 0, col);
        EXPECT_EQ(header, (QStringList{"Channel", "Offset", "Gain", "No. format", "U-alarm", "L-alarm"}));
        for (int r = 1; r <= c.rows; ++r) {
            const SimChannel w = simDefault(r);
            EXPECT_EQ(TextMatrix(g, r, 0), QString::number(r));
            EXPECT_EQ(TextMatrix(g, r, 1), vb::CStr(w.offset)) << r;
            EXPECT_EQ(TextMatrix(g, r, 2), QStringLiteral("1.25"));
            EXPECT_EQ(TextMatrix(g, r, 3), QString());
            EXPECT_EQ(TextMatrix(g, r, 4), w.upperSet ? vb::CStr(w.upper) : QString()) << r;
            EXPECT_EQ(TextMatrix(g, r, 5), w.lowerSet ? vb::CStr(w.lower) : QString()) << r;
        }
        // Channel 3 is checked against a fixed text as well, so the test does not rest on
        // simDefault and vb::CStr alone.
        EXPECT_EQ(TextMatrix(g, 3, 1), QStringLiteral("-0.75"));
        EXPECT_EQ(window->windowTitle(), kCaption);
        EXPECT_FALSE(window->Command6->isEnabled());
        EXPECT_TRUE(window->Command8->isHidden());
        EXPECT_TRUE(link.isEmpty()) << "loading touches no link";
        EXPECT_TRUE(newCommands().isEmpty());
        window.reset();
        comm.setPortOpen(false);
    }
}

TEST_F(TableTest, NoChannelsGiveTheHeaderAloneAndOkStillTakesTheBoardIntoCommandMode)
{
    board(QStringLiteral("V5"));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    newCommands();
    // The board still has its channels; what is emptied is the table the window is built from.
    // With no row to compare, the two mode commands remain.
    gChannelCount = 0;
    gHardwareSettingsTable.ReDim(0, 5);
    window = std::make_unique<TervoSettings>();
    EXPECT_EQ(window->Grid1->rowCount(), 1);
    window->Command1_Click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "r"}));
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(TableTest, TheDateAndTimeAreThoseOfTheLoad)
{
    // The clock is set before open(), because the window writes both texts while it loads.
    Clock::setNow(vb::DateSerial(2026, 3, 9) + vb::TimeSerial(7, 4, 5));
    open(QStringLiteral("NUVOA"));
    EXPECT_EQ(window->Text2[0]->text(), QStringLiteral("09-Mar-2026"));
    EXPECT_EQ(window->Text2[1]->text(), QStringLiteral("07:04:05"));
    EXPECT_FALSE(window->Text2[0]->isEnabled());
}

// ---------------------------------------------------------------- OK

TEST_F(TableTest, OkWithoutEditsSendsOnlyTheModeChangesBetweenPauseAndResume)
{
    open(QStringLiteral("V5"));
    window->Command1_Click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "r"}));
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "watchdog on", "open"}));
    // the board talk lies between the watchdog going off and coming back
    EXPECT_EQ(commandsAt[1], commandsAt[0]);
    // Link calls are counted from 0, so 1 is watchdog off and 2 is watchdog on. The two commands
    // between them are MUPE and r.
    EXPECT_EQ(commandsAt[2], commandsAt[1] + 2);
    EXPECT_FALSE(comm.PortOpen()) << "the port goes back to the data link";
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TableTest, OkOpensAClosedPortItselfWithoutEnablePort)
{
    open(QStringLiteral("NUVOA"));
    comm.setPortOpen(false);
    window->Command1_Click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "r"}));
    EXPECT_FALSE(link.contains(QStringLiteral("enablePort")));
    EXPECT_FALSE(comm.PortOpen());
}

TEST_F(TableTest, OkSendsEditedOffsetsGainsAndAlarmsButNeverTheFormat)
{
    open(QStringLiteral("V5"));
    QTableWidget *g = window->Grid1;
    // channel 2 has an upper alarm at 92, channel 3 a lower one at 30, channel 6 both
    const struct {
        int row, col;
        const char *text;
    } edits[] = {
        {1, 1, "1.5"},      // offset
        {1, 2, " 2.5  "},   // gain with blanks around it
        {1, 3, "0.00"},     // number format: never sent
        {1, 4, "0"},        // an alarm at 0 is set
        {2, 4, "None"},     // cleared
        {3, 5, ""},         // cleared
        {4, 4, "95   "},    // trailing blanks as from a template
        {6, 4, "NS"},       // any other text clears
        {6, 5, "        "}, // blanks clear
        {7, 5, "-3.25"},
    };
    for (const auto &e : edits)
        SetTextMatrix(g, e.row, e.col, QString::fromLatin1(e.text));
    window->Command1_Click();
    // Commands go channel by channel, and within a channel in the order offset, gain, upper alarm,
    // lower alarm. A small letter sets a value and a capital U or L clears an alarm, so channel 1
    // gives o, g, u and channel 6 gives U, L. Blanks around a number are dropped: " 2.5  " is sent
    // as 2.5.
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "o 1 1.5", "g 1 2.5", "u 1 0", "U 2", "L 3", "u 4 95", "U 6", "L 6", "l 7 -3.25", "r"}));
    EXPECT_EQ(simChannel(1)[QStringLiteral("upper")].toDouble(), 0.0);
    EXPECT_FALSE(simChannel(1)[QStringLiteral("upper")].isNull());
    EXPECT_TRUE(simChannel(2)[QStringLiteral("upper")].isNull());
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "watchdog on", "open"}));
}

TEST_F(TableTest, AnOffsetOrGainThatIsNoNumberIsRefusedAndNothingMoves)
{
    open(QStringLiteral("V5"));
    struct Case {
        int col;
        const char *text, *message;
    };
    const Case cases[] = {
        {1, "", "The offset of channel 5 must be a number."},   {1, "   ", "The offset of channel 5 must be a number."},
        {1, "abc", "The offset of channel 5 must be a number."}, {2, "1,5", "The gain of channel 5 must be a number."},
        {2, "", "The gain of channel 5 must be a number."},      {2, "2x", "The gain of channel 5 must be a number."},
    };
    for (const Case &c : cases) {
        // The old text is put back at the end of the pass. A bad offset left in the table could
        // make the gain cases fail on the offset instead.
        const QString before = TextMatrix(window->Grid1, 5, c.col);
        SetTextMatrix(window->Grid1, 5, c.col, QString::fromLatin1(c.text));
        dialogs->answerMsgBox(Dialogs::vbOK);
        window->Command1_Click();
        ASSERT_FALSE(dialogs->shown().empty());
        EXPECT_EQ(dialogs->shown().back().prompt, QString::fromLatin1(c.message)) << c.text;
        EXPECT_EQ(dialogs->shown().back().title, kCaption);
        EXPECT_EQ(window->Grid1->currentRow(), 5);
        EXPECT_EQ(window->Grid1->currentColumn(), c.col);
        // The refusal comes before the data link is paused, so there is nothing to resume, and the
        // current cell is moved to the text at fault.
        EXPECT_TRUE(link.isEmpty()) << c.text;
        EXPECT_EQ(window->result(), 0) << "the window stays open";
        SetTextMatrix(window->Grid1, 5, c.col, before);
    }
    EXPECT_TRUE(newCommands().isEmpty());
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(TableTest, ABoardErrorInOkEitherResumesAndClosesOrLeavesTheLinkPaused)
{
    // Either answer ends the attempt. Retry does not send the table again but resumes the data
    // link and closes the window, while Cancel leaves the window open and the link paused until
    // Command2_Click resumes it.
    for (const int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        resetDriver();
        open(QStringLiteral("NUVOA"));
        SetTextMatrix(window->Grid1, 2, 2, QStringLiteral("3"));
        // The simulator now leaves the word MUPE unanswered, so the driver's wait for command mode
        // runs into its limit and the new gain of channel 2 is not sent.
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("word")));
        dialogs->answerMsgBox(answer);
        window->Command1_Click();
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title, kCaption + QStringLiteral(" - Command1_Click"));
        EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("unable to establish communication with the hardware."));
        EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbRetryCancel | Dialogs::vbCritical);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(newCommands().contains(QStringLiteral("g 2 3")));
        if (answer == Dialogs::vbRetry) {
            EXPECT_EQ(link, (QStringList{"close", "watchdog off", "watchdog on", "open"}));
            EXPECT_FALSE(comm.PortOpen());
            EXPECT_EQ(window->result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(link, (QStringList{"close", "watchdog off"})) << "still paused";
            EXPECT_TRUE(comm.PortOpen());
            EXPECT_EQ(window->result(), 0);
            window->Command2_Click();
            EXPECT_EQ(link, (QStringList{"close", "watchdog off", "watchdog on", "open"}));
            EXPECT_FALSE(comm.PortOpen());
            EXPECT_EQ(window->result(), QDialog::Rejected);
        }
        dialogs->clear();
        window.reset();
        if (comm.PortOpen())
            comm.setPortOpen(false);
    }
}

// ---------------------------------------------------------------- Cancel, RESET, clock, SEND

TEST_F(TableTest, CancelOnlyResumesTheLinkAndSendsNothing)
{
    open(QStringLiteral("NUVOA"));
    SetTextMatrix(window->Grid1, 1, 1, QStringLiteral("7"));
    window->Command2_Click();
    // Cancel resumes the link without a pause before it: "watchdog on" and "open" are called
    // although neither "close" nor "watchdog off" came since the window was opened.
    EXPECT_EQ(link, (QStringList{"watchdog on", "open"}));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_TRUE(newCommands().isEmpty());
}

TEST_F(TableTest, EscWhileEditingACellCancelsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(editFirstCell());
    // Esc does not merely close the cell editor; it acts as Cancel for the whole window, and the
    // typed 9 is dropped.
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(link, (QStringList{"watchdog on", "open"}));
    EXPECT_TRUE(newCommands().isEmpty());
}

TEST_F(TableTest, ResetAsksFirstAndNoLeavesBoardAndLinkAlone)
{
    open(QStringLiteral("NUVOA"));
    dialogs->answerMsgBox(Dialogs::vbNo);
    window->Command3_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    // vbDefaultButton2 makes No the default, so pressing Enter alone does not reset the board.
    EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbYesNo | Dialogs::vbQuestion | Dialogs::vbDefaultButton2);
    EXPECT_EQ(dialogs->shown()[0].title, kCaption);
    EXPECT_TRUE(dialogs->shown()[0].prompt.contains(QStringLiteral("factory settings"))) << dialogs->shown()[0].prompt.toStdString();
    EXPECT_TRUE(newCommands().isEmpty());
    EXPECT_TRUE(link.isEmpty());
    EXPECT_EQ(window->result(), 0);
    EXPECT_EQ(simChannel(2)[QStringLiteral("offset")].toDouble(), -0.5) << "the board keeps its calibration";
}

TEST_F(TableTest, ResetRestoresTheBoardBetweenPauseAndResumeAndCloses)
{
    open(QStringLiteral("NUVOA"));
    dialogs->answerMsgBox(Dialogs::vbYes);
    window->Command3_Click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "s ", "r"}));
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "enablePort", "watchdog on", "open"}));
    // enablePort takes place 2 in the list, which moves watchdog on to place 3. The three commands
    // sent between them are MUPE, "s " and r.
    EXPECT_EQ(commandsAt[3], commandsAt[2] + 3);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(TableTest, SmallAndLargeNumbersAreShownAndSentWithoutAnExponent)
{
    open(QStringLiteral("NUVOA"));
    // The window is built anew because it takes its texts from the global table at that time. No
    // cell is edited afterwards, yet OK sends both numbers: it compares the cells with the values
    // the driver holds, not with the global table.
    window.reset();
    gHardwareSettingsTable(1, 2) = 0.00002;
    gHardwareSettingsTable(2, 4) = 1e20;
    window = std::make_unique<TervoSettings>();
    EXPECT_EQ(TextMatrix(window->Grid1, 1, 2), QStringLiteral("0.00002"));
    EXPECT_EQ(TextMatrix(window->Grid1, 2, 4), QStringLiteral("100000000000000000000"));
    window->Command1_Click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "g 1 0.00002", "u 2 100000000000000000000", "r"}));
    EXPECT_EQ(simChannel(1)[QStringLiteral("gain")].toDouble(), 0.00002) << "the board took it";
    EXPECT_EQ(simChannel(2)[QStringLiteral("upper")].toDouble(), 1e20);
}

TEST_F(TableTest, EscInTheCellEditorWaitsWhileTheBoardIsTalkedTo)
{
    ASSERT_NO_FATAL_FAILURE(editFirstCell());
    // The zero timer below fires as soon as the driver's wait lets events run, in the middle of
    // Command4_Click. This flag proves that it did; without it the later checks could pass with no
    // Esc pressed.
    bool pressed = false;
    // Inside the driver's first wait of RESET SYSTEM TIME: Esc in the cell editor.
    QTimer::singleShot(0, window.get(), [&] {
        pressed = true;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window->Text1, &esc);
    });
    window->Command4_Click();
    EXPECT_TRUE(pressed);
    // A Cancel let through would have put another "watchdog on" and "open" into the list.
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "enablePort", "watchdog on", "open"})) << "no resume in the middle";
    EXPECT_EQ(newCommands().last(), QStringLiteral("r")) << "the board is back in run mode";
    EXPECT_EQ(simState()[QStringLiteral("mode")].toString(), QStringLiteral("run"));
    EXPECT_EQ(window->result(), 0) << "the window stays open";
}

TEST_F(TableTest, ResetSystemTimeSendsTheClockOfTheClickAndStaysOpen)
{
    Clock::setNow(vb::DateSerial(2009, 6, 14) + vb::TimeSerial(8, 5, 0)); // a Sunday
    open(QStringLiteral("NUVOA"));
    // 61 seconds after 08:05:00 is 08:06:01. The command must carry this time, taken at the click,
    // while Text2 keeps showing the time of loading.
    Clock::advanceMs(61000);
    window->Command4_Click();
    // After C come weekday, day, month, year, hour, minute and second, without leading zeros;
    // Sunday is 0.
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "C 0 14 6 2009 8 6 1", "r"}));
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "enablePort", "watchdog on", "open"}));
    EXPECT_EQ(window->Text2[1]->text(), QStringLiteral("08:05:00"));
    EXPECT_EQ(window->result(), 0);
    EXPECT_FALSE(comm.PortOpen());
}

TEST_F(TableTest, AFailingResetCancelledLeavesTheLinkPausedUntilCancel)
{
    open(QStringLiteral("NUVOA"));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("word")));
    // The question gets Yes and the error box that follows gets Cancel. With that answer the link
    // stays paused, as after a failed OK, and its list ends at enablePort.
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    window->Command3_Click();
    EXPECT_EQ(dialogs->shown().back().title, kCaption + QStringLiteral(" - Command3_Click"));
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "enablePort"}));
    EXPECT_EQ(window->result(), 0);
    window->Command2_Click();
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "enablePort", "watchdog on", "open"}));
}

TEST_F(TableTest, SendHandsThePortToTheDriverAndResumesNothing)
{
    open(QStringLiteral("V5"));
    window->Text3->setText(QStringLiteral("  i 9 0 "));
    window->Command8_Click();
    // The typed text loses its outer blanks and is sent between the two mode commands. Unlike OK
    // and RESET, SEND leaves the port open and neither pauses nor resumes the data link.
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "i 9 0", "r"}));
    EXPECT_EQ(link, QStringList{"enablePort"});
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(window->result(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- templates

namespace {

// Fixture for the template buttons, with no simulator: the table gets simple values and the files
// go to a temporary folder that is deleted with the fixture. Queued dialog answers supply the file
// names. A saved template is 18 records of 44 bytes, 792 in all, whether the board has fewer or
// more channels than that.
class TemplateTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        gLastDir = dir.path();
    }
    void TearDown() override
    {
        window.reset();
        KoraTest::TearDown();
    }
    void load(const QString &protocol)
    {
        // The protocol is set before the profile is worked out, because the channel count that the
        // loop and the window use depends on it.
        gProtocol = protocol;
        General::SetHardwareProfile();
        for (int c = 1; c <= gChannelCount; ++c) {
            // The offset equals the channel number, so a record in a file shows which row it came
            // from.
            gHardwareSettingsTable(c, 1) = double(c);
            gHardwareSettingsTable(c, 2) = 1.0;
        }
        window = std::make_unique<TervoSettings>();
    }
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < 6; ++c)
            out << TextMatrix(window->Grid1, r, c);
        return out;
    }
    void setRow(int r, const QStringList &texts)
    {
        // value() gives an empty text past the end of the list, so a short list clears the
        // remaining columns. The channel in column 0 is left alone.
        for (int c = 1; c <= 5; ++c)
            SetTextMatrix(window->Grid1, r, c, texts.value(c - 1));
    }
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // The file is closed when f goes out of scope, so its bytes are on disk before a handler
        // opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QTemporaryDir dir;
    std::unique_ptr<TervoSettings> window;
};

} // namespace

TEST_F(TemplateTest, ARoundTripIsByteExactAndCutsLongTexts)
{
    load(ProtocolName::Brixa5);
    setRow(1, {"1.5", "12345678901", "0.00", "", "-20"});
    setRow(18, {"-0.125", "2", "fmt", "95", ""});
    const QString path = dir.filePath(QStringLiteral("board.tpl"));
    dialogs->answerSave(path);
    window->Command7_Click();
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 792);
    // A record is the channel as a 16-bit number, low byte first, then texts of 8, 10, 8, 8 and 8
    // characters padded with blanks: 2 + 42 = 44 bytes. The gain field holds 10, so the last digit
    // of 12345678901 is cut off.
    EXPECT_EQ(bytes.mid(0, 44), QByteArray("\x01\x00", 2) + "1.5     " + "1234567890" + "0.00    " + "        " + "-20     ");
    EXPECT_EQ(bytes.mid(17 * 44, 44), QByteArray("\x12\x00", 2) + "-0.125  " + "2         " + "fmt     " + "95      " + "        ");
    EXPECT_EQ(bytes.mid(2 * 44, 44), QByteArray("\x03\x00", 2) + "3       " + "1         " + QByteArray(24, ' '));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tervo Hardware Settings - Template: ") + path);
    EXPECT_TRUE(window->Command6->isEnabled());
    EXPECT_EQ(dialogs->shown().back().kind, QStringLiteral("save"));

    // Other texts go in first, so that the old ones can come back from the file alone. Row 19 has
    // no record and must keep its text.
    setRow(1, {"9", "9", "9", "9", "9"});
    SetTextMatrix(window->Grid1, 19, 1, QStringLiteral("outside"));
    dialogs->answerOpen(path);
    window->Command5_Click();
    // The padding blanks stay in the cells; OK drops them when it sends a number.
    EXPECT_EQ(row(1), (QStringList{"1", "1.5     ", "1234567890", "0.00    ", "        ", "-20     "}));
    EXPECT_EQ(row(18), (QStringList{"18", "-0.125  ", "2         ", "fmt     ", "95      ", "        "}));
    EXPECT_EQ(TextMatrix(window->Grid1, 19, 1), QStringLiteral("outside")) << "rows beyond 18 are not in a template";

    // Save writes the file chosen last, and over the same bytes
    dialogs->clear();
    window->Command6_Click();
    // The padded cells fill their fields exactly, so they give the same bytes again, and no dialog
    // appears because the file is already known.
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(TemplateTest, PaddedTemplateTextsGoToTheBoardAsTheirNumbers)
{
    load(ProtocolName::NuvoA);
    const QString path = dir.filePath(QStringLiteral("t.tpl"));
    QByteArray bytes;
    // Record 2 carries channel 7 to show that a row is filled by the record's position in the
    // file; the stored number is merely shown in column 0.
    for (int k = 1; k <= 18; ++k)
        bytes += HardwareTemplate::Encode({std::int16_t(k == 2 ? 7 : k), QStringLiteral("1.5"), QStringLiteral("2"), {}, {}, QStringLiteral("None")});
    writeFile(path, bytes);
    dialogs->answerOpen(path);
    window->Command5_Click();
    EXPECT_EQ(row(2), (QStringList{"7", "1.5     ", "2         ", "        ", "        ", "None    "}));
    EXPECT_EQ(window->Grid1->rowCount(), 5) << "records beyond the board's channels are left out";
}

TEST_F(TemplateTest, SavingOverALongerFileLeavesATemplateOf792BytesThatOpensAgain)
{
    load(ProtocolName::Brixa3);
    const QString path = dir.filePath(QStringLiteral("long.tpl"));
    // The old file is longer than a template. Overwriting it in place would leave 208 bytes of X
    // behind the last record, and the file would then be refused for its length when opened.
    writeFile(path, QByteArray(1000, 'X'));
    dialogs->answerSave(path);
    window->Command7_Click();
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 792);
    EXPECT_EQ(bytes.mid(0, 10), QByteArray("\x01\x00", 2) + "1       ");
    // The program takes its own file back.
    const HardwareTemplate::ReadResult read = HardwareTemplate::Read(path);
    EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    EXPECT_EQ(read.records.size(), 18u);
}

TEST_F(TemplateTest, ASmallBoardFillsANewFileWithBlankRecordsAndKeepsAnOldOnesOthers)
{
    load(ProtocolName::NuvoA);
    const QString fresh = dir.filePath(QStringLiteral("fresh.tpl"));
    dialogs->answerSave(fresh);
    window->Command7_Click();
    QByteArray bytes = readAll(fresh);
    ASSERT_EQ(bytes.size(), 792);
    EXPECT_EQ(bytes.mid(3 * 44, 10), QByteArray("\x04\x00", 2) + "4       ");
    EXPECT_EQ(bytes.mid(4 * 44, 44), QByteArray("\x05\x00", 2) + QByteArray(42, ' '));

    const QString old = dir.filePath(QStringLiteral("old.tpl"));
    QByteArray oldBytes;
    for (int k = 1; k <= 18; ++k)
        oldBytes += HardwareTemplate::Encode({std::int16_t(k), QStringLiteral("old"), {}, {}, {}, {}});
    writeFile(old, oldBytes);
    dialogs->answerSave(old);
    window->Command7_Click();
    bytes = readAll(old);
    EXPECT_EQ(bytes.mid(0, 10), QByteArray("\x01\x00", 2) + "1       ");
    // Saving over an existing template replaces the first four records and keeps the rest, from
    // byte 4 * 44 = 176 on, so a small board does not wipe the channels it lacks.
    EXPECT_EQ(bytes.mid(4 * 44), oldBytes.mid(4 * 44));
}

TEST_F(TemplateTest, AFileThatIsNoTemplateIsRefusedAndChangesNothing)
{
    load(ProtocolName::Brixa5);
    QByteArray good;
    for (int k = 1; k <= 18; ++k)
        good += HardwareTemplate::Encode({std::int16_t(k), QStringLiteral("5"), QStringLiteral("5"), {}, {}, {}});
    QByteArray binary = good;
    // Record 4 starts at byte 3 * 44 = 132, so this zero at byte 137 falls into its offset text,
    // not into the channel number.
    binary[44 * 3 + 5] = '\0';
    QByteArray badChannel = good;
    // Low byte first, FF 7F is 32767, far beyond the 18 channels of a template.
    badChannel[44 * 7] = char(0xFF);
    badChannel[44 * 7 + 1] = char(0x7F);
    // The length is right, so the content has to give the file away: "aa" read as a channel number
    // is 24929.
    QByteArray lines(792, 'a');
    lines[100] = '\n';
    struct Case {
        const char *what;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "The file is not a board settings template: it holds 0 bytes where a template holds 792."},
        {"short", good.left(44 * 17), "The file is not a board settings template: it holds 748 bytes where a template holds 792."},
        {"long", good + "tail", "The file is not a board settings template: it holds 796 bytes where a template holds 792."},
        {"control bytes", binary, "The file is not a board settings template: record 4 does not hold a channel."},
        {"channel number", badChannel, "The file is not a board settings template: record 8 does not hold a channel."},
        {"a text file", lines, "The file is not a board settings template: record 1 does not hold a channel."},
    };
    const QStringList before = row(1);
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        writeFile(path, c.bytes);
        dialogs->answerOpen(path);
        dialogs->answerMsgBox(Dialogs::vbOK);
        window->Command5_Click();
        EXPECT_EQ(dialogs->shown().back().prompt, c.message + QStringLiteral("\r\n") + path) << c.what;
        EXPECT_EQ(dialogs->shown().back().buttons, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        EXPECT_EQ(row(1), before) << c.what;
        EXPECT_EQ(window->windowTitle(), kCaption) << c.what;
        EXPECT_FALSE(window->Command6->isEnabled()) << c.what;
        // A refused file does not become the one Save writes to: caption, button and
        // templateFile() stay as they were after loading.
        EXPECT_TRUE(window->templateFile().isEmpty()) << c.what;
        EXPECT_EQ(readAll(path), c.bytes) << c.what;
    }
}

TEST_F(TemplateTest, CancelledFileDialogsChangeNothing)
{
    load(ProtocolName::Brixa4);
    const QString path = dir.filePath(QStringLiteral("chosen.tpl"));
    dialogs->answerSave(path);
    window->Command7_Click();
    const QString caption = window->windowTitle();
    SetTextMatrix(window->Grid1, 1, 1, QStringLiteral("42"));
    // An empty file name stands for a cancelled file dialog.
    dialogs->answerOpen(QString());
    window->Command5_Click();
    dialogs->answerSave(QString());
    window->Command7_Click();
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(window->templateFile(), path);
    EXPECT_EQ(TextMatrix(window->Grid1, 1, 1), QStringLiteral("42"));
    // The 42 typed after the first save is not in the file, so the cancelled save wrote nothing.
    EXPECT_EQ(readAll(path).mid(2, 8), QByteArray("1       "));
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(TemplateTest, AFileThatCannotBeWrittenShowsTheErrorBoxAndKeepsTheCaption)
{
    load(ProtocolName::Brixa4);
    const QString path = dir.filePath(QStringLiteral("no/such/folder/t.tpl"));
    dialogs->answerSave(path);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    window->Command7_Click();
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Tervo Hardware Settings - Template: ") + path + QStringLiteral(" - Command7_Click"));
    EXPECT_EQ(dialogs->shown().back().prompt, QStringLiteral("Path/File access error: ") + path);
    // The chosen path is taken over before the writing starts, so the error box's title already
    // carries it, and Save stays enabled for that path.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tervo Hardware Settings - Template: ") + path);
    EXPECT_TRUE(window->Command6->isEnabled());
}

TEST_F(TemplateTest, TheWindowSpeaksRussianWhenRussianIsLoaded)
{
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    clstranslation messages;
    messages.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
    clsLanguages forms;
    forms.LoadLanguage(built + kFormDatabase, QStringLiteral("Russian"));
    // The globals point to objects local to this test. They are set before load(), because the
    // window takes its texts while it is built.
    gTranslation = &messages;
    gForeignMesg = &forms;
    load(ProtocolName::NuvoA);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройки оборудования TERVO"));
    EXPECT_EQ(window->Command4->text(), QStringLiteral("УСТАНОВИТЬ ВРЕМЯ"));
    EXPECT_EQ(window->Label3->text(), QStringLiteral("Отправленная команда"));
    EXPECT_EQ(TextMatrix(window->Grid1, 0, 0), QStringLiteral("Канал"));
    EXPECT_EQ(TextMatrix(window->Grid1, 0, 2), QStringLiteral("Коэффициент"));
    const QString path = dir.filePath(QStringLiteral("ru.tpl"));
    dialogs->answerSave(path);
    window->Command7_Click();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройки оборудования Tervo - шаблон: ") + path);
    // The window goes first and the globals are cleared next, before the objects they point to go
    // out of scope.
    window.reset();
    gTranslation = nullptr;
    gForeignMesg = nullptr;
}

TEST_F(TableTest, ATemplateOpenedThenOkGoesToTheBoardRowByRow)
{
    open(QStringLiteral("NUVOA"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.tpl"));
    QByteArray bytes;
    for (int k = 1; k <= 18; ++k)
        bytes += HardwareTemplate::Encode({std::int16_t(k == 2 ? 9 : k), QStringLiteral("-0.25"), QStringLiteral("1.25"), QStringLiteral("0.0"), {}, {}});
    // This is the offset text of the second record, behind the 44 bytes of the first and its own
    // 2-byte number. Eight characters replace eight, which keeps the record's length.
    bytes.replace(44 + 2, 8, "1.5     ");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    dialogs->answerOpen(path);
    window->Command5_Click();
    EXPECT_EQ(TextMatrix(window->Grid1, 2, 0), QStringLiteral("9"));
    window->Command1_Click();
    // row 2 goes to channel 2 whatever its stored number; blank alarms clear the set ones;
    // channel 1 already holds -0.25
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "o 2 1.5", "U 2", "o 3 -0.25", "L 3", "o 4 -0.25", "U 4", "r"}));
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(TableTest, AnEditStillOpenIsTakenByOk)
{
    open(QStringLiteral("NUVOA"));
    window->show();
    QApplication::setActiveWindow(window.get());
    window->Grid1->setFocus();
    window->Grid1->setCurrentCell(4, 5);
    // The 7 sits in the cell editor, not yet committed, when OK is clicked. OK must take it over
    // first, or the lower alarm of channel 4 would go unsent.
    QTest::keyClick(window->Grid1, Qt::Key_7);
    ASSERT_FALSE(window->Text1->isHidden());
    window->Command1->click();
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "l 4 7", "r"}));
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(TableTest, NothingElseStartsWhileOkTalksToTheBoard)
{
    open(QStringLiteral("NUVOA"));
    SetTextMatrix(window->Grid1, 1, 2, QStringLiteral("2"));
    bool tried = false;
    // Runs inside the driver's first wait: Esc, a second OK and RESET must all find the window busy.
    QTimer::singleShot(0, window.get(), [&] {
        tried = true;
        EXPECT_FALSE(window->Command1->isEnabled());
        EXPECT_FALSE(window->Command2->isEnabled());
        // reject() is what Esc calls on a QDialog. click() does nothing on a disabled button, so
        // no second OK starts and RESET does not get to its question.
        window->reject();
        window->Command1->click();
        window->Command3->click();
    });
    window->Command1_Click();
    EXPECT_TRUE(tried);
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "g 1 2", "r"}));
    EXPECT_EQ(link, (QStringList{"close", "watchdog off", "watchdog on", "open"}));
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(window->Command1->isEnabled());
    EXPECT_FALSE(window->Command6->isEnabled()) << "Save Template keeps its own state";
}

TEST_F(TableTest, SendToABoardThatStaysInRunModeReportsAndRetryReturnsItToRunMode)
{
    open(QStringLiteral("NUVOA"));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("word")));
    window->Text3->setText(QStringLiteral("i 2 0"));
    // The board does not answer MUPE, so the driver refuses the typed command and it is not sent.
    // Retry does not repeat the attempt: the list shows a single MUPE and then r, which returns
    // the board to run mode.
    dialogs->answerMsgBox(Dialogs::vbRetry);
    window->Command8_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, kCaption + QStringLiteral(" - Command8_Click"));
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("You can not run command while the hardware running. Please execute SendMupe befor."));
    EXPECT_EQ(newCommands(), (QStringList{"MUPE", "r"}));
    EXPECT_EQ(link, QStringList{"enablePort"});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
