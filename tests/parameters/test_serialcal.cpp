// The serial calibration dialog against an instrument simulator on a pty pair: sampling by the
// tick, the two protocols' records, the two-point result, closing, and the port handed back.

#include "acquisition/readingstate.h"
#include "mainwindow/mainform.h"
#include "parameters/calibrateform.h"
#include "parameters/serialsampler.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace testing_kora;
using namespace Dialogs;

namespace {

// Runs the calibration dialog against a simulated instrument on the far end of a pty pair, from
// the first click on a reference to the gain and offset that come of it. Each test sets the
// globals that describe the link, starts the simulator with the output it needs, opens the dialog
// and drives its controls by calling their click handlers. Sampling goes on in the background, so
// a test starts it, waits on a condition with a time limit and then looks at the boxes, the
// parameter tables and the recorded messages. Parameters are numbered from 1 in the global tables,
// while the dialog's entries and references count from 0.
class SerialCalibrationTest : public KoraTest {
protected:
    // The pty pair must be running and mapped to port 1 before a dialog samples, because
    // gPortNumber names that port. The globals are set after the base SetUp, so a test starts from
    // these values and overrides what it needs.
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        setGlobals();
    }
    // One instrument on port 1 with two measured parameters.
    void setGlobals()
    {
        gPortNumber = 1;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r\n");
        // A reply may take up to two seconds.
        gSamplingRate = 1.0 / 86400.0;
        gTimeOut = 2;
        gProtocol = ProtocolName::Formatted;
        gNumberOfParameters = 2;
        const QString names[] = {QStringLiteral("Depth"), QStringLiteral("Hookload")};
        // The tables start at 1 and the names array at 0, hence names[j - 1]. Both tables begin
        // with gain 1 and offset 0, which is what the tests compare with when a calibration is
        // refused or not yet handed over.
        for (int j = 1; j <= 2; ++j) {
            gDisplayParameters[j].name = names[j - 1];
            gDisplayParameters[j].Gain = 1;
            gDisplayParameters[j].Offset = 0;
            // The copy comes before the command string is set, so the command goes into
            // gParameters alone. Copying afterwards would overwrite it.
            gParameters[j] = gDisplayParameters[j];
            // Parameter 1 is asked for with "R1" and a carriage return, parameter 2 with "R2". A
            // later test looks for "REQUEST R1" in the simulator's output.
            gParameters[j].CommandString = QStringLiteral("R%1\r").arg(j);
        }
    }
    // The dialog goes first, while the pty and what the base fixture provides still exist.
    void TearDown() override
    {
        dialog.reset();
        KoraTest::TearDown();
    }
    // Assigning over a live dialog would build the new one before the old one is destroyed, so
    // tests that open several dialogs in a loop reset the pointer after each case.
    void open()
    {
        dialog = std::make_unique<CalibrateForm>();
        dialog->show();
    }
    // Samples reference index + 1 until `samples` samples are in, then stops it.
    bool sample(int index, int samples)
    {
        dialog->Command1_Click(index);
        // A click that starts no sampling fails the helper at once instead of waiting ten seconds
        // for samples that cannot come.
        if (!dialog->sampling())
            return false;
        // The outcome is kept rather than returned, so the stop below is pressed even when the
        // samples did not arrive in time.
        const bool got = Wait::Until([&] { return dialog->sampler()->sampleCount() >= samples; }, 10000);
        dialog->Command2_Click();
        // Stopping does not have to end the sampling at once. The reading and the gain are to be
        // looked at only after sampling() has turned false.
        return got && Wait::Until([&] { return !dialog->sampling(); }, 10000);
    }
    // For a sampling that ends by itself or has already been told to stop. The limit is long
    // enough for fifteen records or a time out.
    bool waitEnded() { return Wait::Until([&] { return !dialog->sampling(); }, 20000); }
    PtyPair pty;
    std::unique_ptr<CalibrateForm> dialog;
};

// The sampling ends without a stop: the fifteenth sample closes it but is not part of the mean.
// Records 3 to 16 average (3 + 16) / 2 + 0.1 = 9.6.
TEST_F(SerialCalibrationTest, FifteenthSampleEndsSamplingWithTheMeanOfFourteen)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--params"), QStringLiteral("2")}));
    // Zero means that no line length has been learnt yet, which puts the sampler through its
    // learning step first.
    gFormattedLineLength = 0;
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Command1_Click(0);
    ASSERT_TRUE(dialog->sampling());
    EXPECT_TRUE(dialog->Command2->isVisibleTo(dialog.get()));
    // Record k holds k + 0.1 and k + 0.2. Learning the length drops the first line and measures
    // the second, so the samples are records 3, 4, ... : 14 of them average 9.6, 15 would 10.1.
    pty.simCommand(QStringLiteral("stream 24"));
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(dialog->sampler()->sampleCount(), SerialSampler::kMaxSamples);
    EXPECT_EQ(dialog->Label5[0]->text(), QStringLiteral("9.6"));
    // The learnt length counts the terminator too: 8 characters of time, two delimiters, two
    // values of 3 and the 2 of "\r\n" make 18.
    EXPECT_EQ(gFormattedLineLength, QStringLiteral("12:00:01,2.1,2.2\r\n").size());
    EXPECT_FALSE(dialog->Command2->isVisibleTo(dialog.get()));
    // The end of the sampling has to give the port up, or the link that normally owns it could not
    // open it again.
    EXPECT_FALSE(dialog->sampler()->port()->PortOpen());
}

// A reference stopped before its first sample has no reading: its box is empty and no gain is
// worked out from it, never from a 0 that was not read.
TEST_F(SerialCalibrationTest, StopBeforeTheFirstSampleTakesNoReading)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("10\\r\\n")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Text1[0]->setText(QStringLiteral("0"));
    dialog->Text1[1]->setText(QStringLiteral("100"));
    ASSERT_TRUE(sample(0, 1));
    EXPECT_EQ(dialog->Label5[0]->text(), QStringLiteral("10"));
    // A leftover value, put there by hand, shows that starting the second reference clears its
    // box. Had it stayed, the edit below would give a gain of 50 / (55 - 10), about 1.11.
    dialog->Label5[1]->setText(QStringLiteral("55"));
    dialog->Command1_Click(1);
    ASSERT_TRUE(dialog->sampling());
    // Stopped straight after the start, with no wait between the two, so that no reply has become
    // a sample.
    dialog->Command2_Click();
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(dialog->Label5[1]->text(), QString());
    EXPECT_FALSE(dialog->sampler()->port()->PortOpen());
    // Editing a real value works the gain out again if both readings exist. With a reading of 0
    // assumed for the second reference it would be (50 - 0) / (0 - 10) = -5; it must stay 1.
    dialog->Text1[1]->setText(QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Offset, 0.0);
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

// One record of each protocol, the sample taken from the chosen entry.
TEST_F(SerialCalibrationTest, OneRecordOfEachProtocolGivesItsSample)
{
    // In each row the entry is the index chosen in the combo box, with -1 for no choice, which
    // falls back on the first value of the line. The doubled backslashes keep "\r\n" as text in
    // the command passed to the simulator.
    struct Case {
        const char *what;
        const QString *protocol;
        QStringList simArgs;
        const char *sent; // sent by the test once sampling runs; empty: the simulator replies
        const char *delimiter, *terminator;
        int parameters, entry;
        const char *reading;
    } cases[] = {
        {"formatted line, second entry", &ProtocolName::Formatted, {}, "12:00:01 10.5 20.25\\r\\n", " ", "\r", 2, 1,
         "20.25"},
        {"formatted line, nothing chosen", &ProtocolName::Formatted, {}, "12:00:01 10.5 20.25\\r\\n", " ", "\r", 2,
         -1, "10.5"},
        {"requested reply", &ProtocolName::SentWhenRequested, {QStringLiteral("--reply"), QStringLiteral("17.5\\r\\n")},
         "", ",", "\r\n", 1, 0, "17.5"},
    };
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One simulator serves all the cases; the reset gives it the arguments of this one, so a
        // reply set up for one case does not answer in another.
        ASSERT_TRUE(pty.resetSimulator(c.simArgs));
        gProtocol = *c.protocol;
        gDelimiter = QString::fromLatin1(c.delimiter);
        gTerminator = QString::fromLatin1(c.terminator);
        gNumberOfParameters = std::int16_t(c.parameters);
        // A learnt length that no line has: the delimiter count decides.
        gFormattedLineLength = 99;
        open();
        dialog->Combo1->setCurrentIndex(c.entry);
        dialog->Combo1_Click();
        dialog->Command1_Click(0);
        ASSERT_TRUE(dialog->sampling());
        // A formatted line comes unasked and has to be sent once the dialog is listening. For the
        // requested protocol the simulator answers the dialog's own request.
        if (*c.sent)
            pty.simCommand(QStringLiteral("send ") + QString::fromLatin1(c.sent));
        ASSERT_TRUE(Wait::Until([&] { return dialog->sampler()->sampleCount() >= 1; }, 10000));
        dialog->Command2_Click();
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(dialog->Label5[0]->text(), QString::fromLatin1(c.reading));
        // The right reading alone would not show that the dialog asked for it, so the request is
        // looked for in what the simulator saw.
        if (!*c.sent) {
            EXPECT_TRUE(pty.waitSimOutput(QStringLiteral("REQUEST R1"), 5000));
        }
        // Destroyed before the next case changes the globals and opens a dialog of its own.
        dialog.reset();
    }
}

// The gain is the difference of the real values over that of the readings, and the offset is the
// first real value less gain times first reading. Readings 10 and 60 for real values 0 and 100
// give 100 / 50 = 2 and 0 - 2 * 10 = -20.
TEST_F(SerialCalibrationTest, TwoReferencesGiveGainAndOffsetAndEditsRecompute)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("10\\r\\n")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 2;
    gDelimiter = QStringLiteral(",");
    open();
    // Entry 1 is parameter 2, so the results are looked for in gDisplayParameters[2].
    dialog->Combo1->setCurrentIndex(1);
    dialog->Combo1_Click();
    dialog->Text1[0]->setText(QStringLiteral("0"));
    dialog->Text1[1]->setText(QStringLiteral("100"));
    ASSERT_TRUE(sample(0, 1));
    // The reply changes between the two references, as if the instrument had been put at another
    // value. Without this both would read 10 and the result would be refused.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("reply"), QStringLiteral("60\\r\\n")));
    ASSERT_TRUE(sample(1, 1));
    EXPECT_DOUBLE_EQ(gDisplayParameters[2].Gain, 2.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[2].Offset, -20.0);
    EXPECT_EQ(dialog->Label6[2]->text(), QStringLiteral("2"));
    EXPECT_EQ(dialog->Label6[3]->text(), QStringLiteral("-20"));
    // An edit after sampling recomputes from the readings already taken: 50 / 50 = 1 and 0 - 1 *
    // 10 = -10.
    dialog->Text1[1]->setText(QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(gDisplayParameters[2].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[2].Offset, -10.0);
    // The acquisition's table takes the result only when the dialog closes.
    EXPECT_DOUBLE_EQ(gParameters[2].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gParameters[2].Offset, 0.0);
    // Choosing again asks for both references anew.
    dialog->Combo1_Click();
    // Had the old readings survived the new choice, this edit would give 80 / 50 = 1.6. The gain
    // stays at 1 because both are gone.
    dialog->Text1[1]->setText(QStringLiteral("80"));
    EXPECT_DOUBLE_EQ(gDisplayParameters[2].Gain, 1.0);
}

// The report's case: the field holds "n/a" or "1,5" now and then while a reference is sampled.
// Neither is a sample (never 0 or 1): the reading is the mean of the numbers, the gain and offset
// those of the numbers, and what was left out is said.
TEST_F(SerialCalibrationTest, TextInTheFieldIsNoSampleAndIsSaid)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {}));
    // With a semicolon as delimiter the comma in "1,5" stays inside the field, so the sampler gets
    // it as one text and not as two values.
    gDelimiter = QStringLiteral(";");
    gNumberOfParameters = 1;
    gFormattedLineLength = 99; // no line has it: the delimiter count decides
    dialogs->allowAnyMsgBox(vbOK);
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    // The real values are a tenth of the readings: (85.771 - 42.857) / (857.71 - 428.57) = 42.914
    // / 429.14 = 0.1, with an offset of 0.
    dialog->Text1[0]->setText(QStringLiteral("42.857"));
    dialog->Text1[1]->setText(QStringLiteral("85.771"));
    const char *const readings[] = {"428.57", "857.71"};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        dialog->Command1_Click(r);
        ASSERT_TRUE(dialog->sampling());
        // Numbers and texts alternate and "1,5" comes last, which is why the message quotes that
        // field. Were the texts taken as 0 and 1, the first mean would be (428.57 + 0 + 428.57 +
        // 1) / 4, about 214.5.
        for (const QString &field : {QString::fromLatin1(readings[r]), QStringLiteral("n/a"), QString::fromLatin1(readings[r]),
                                     QStringLiteral("1,5")})
            pty.simCommand(QStringLiteral("send 12:00:01;") + field + QStringLiteral("\\r\\n"));
        // Both counts are awaited, because a stop on the second number alone could come before the
        // last text is read and the message would then tell of one record.
        ASSERT_TRUE(Wait::Until([&] { return dialog->sampler()->sampleCount() >= 2 && dialog->sampler()->refused().count() >= 2; },
                                10000));
        dialog->Command2_Click();
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(dialog->Label5[std::size_t(r)]->text(), QString::fromLatin1(readings[r]));
    }
    // Compared with a tolerance, since these decimals have no exact binary form and the division
    // leaves a rounding error.
    EXPECT_NEAR(gDisplayParameters[1].Gain, 0.1, 1e-12);
    EXPECT_NEAR(gDisplayParameters[1].Offset, 0.0, 1e-9);
    // One box for each reference, shown when its sampling ends, not one for each refused record.
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("2 of the records sampled for the first reference held no number for Depth (the last: "
                                                     "the field \"1,5\" has text after its number): they are left out, and its "
                                                     "hardware reading is the mean of the 2 that held one."));
    EXPECT_TRUE(dialogs->messages()[1].startsWith(QStringLiteral("2 of the records sampled for the second reference")));
}

// A reference whose field never holds a number has no reading: the sampling ends by itself after
// 15 records, says why, and no gain is worked out.
TEST_F(SerialCalibrationTest, AFieldThatNeverHoldsANumberGivesNoReadingAndIsSaid)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("n/a\\r\\n")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    dialogs->allowAnyMsgBox(vbOK);
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Command1_Click(0);
    ASSERT_TRUE(dialog->sampling());
    // Nothing presses stop here: refused records count towards the end as well, so a field that
    // holds no number cannot keep the sampling going for ever.
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(dialog->sampler()->refused().count(), SerialSampler::kMaxSamples);
    // The box is left empty and not 0, as a 0 would pass for a reading and enter the gain.
    EXPECT_EQ(dialog->Label5[0]->text(), QString());
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("None of the 15 records sampled held a number for Depth (the last: the "
                                                              "field \"n/a\" holds no number), so the first reference has no "
                                                              "hardware reading and no gain is worked out from it. Check what the "
                                                              "instrument sends, then sample it again.")});
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Gain, 1.0);
}

// Another parameter chosen: the boxes show its own references (the real values typed for it, no
// hardware reading until it is sampled), never the other parameter's.
TEST_F(SerialCalibrationTest, SwitchingParametersShowsTheChosenOnesOwnReferences)
{
    // No simulator is started, since nothing is sampled: the hardware boxes are filled by hand to
    // see whether they are blanked on a switch.
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Text1[0]->setText(QStringLiteral("0"));
    dialog->Text1[1]->setText(QStringLiteral("100"));
    dialog->Label5[0]->setText(QStringLiteral("10"));
    dialog->Label5[1]->setText(QStringLiteral("60"));
    dialog->Combo1->setCurrentIndex(1);
    dialog->Combo1_Click();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dialog->Text1[std::size_t(i)]->text(), QString()) << i;
        EXPECT_EQ(dialog->Label5[std::size_t(i)]->text(), QString()) << i;
    }
    // Typed for the second parameter while the first one's 0 and 100 are out of sight. Going back
    // and forth below shows that neither set overwrites the other.
    dialog->Text1[0]->setText(QStringLiteral("5"));
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    EXPECT_EQ(dialog->Text1[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->Text1[1]->text(), QStringLiteral("100"));
    // The real values come back but the 10 does not, as it was written into the box and not
    // sampled.
    EXPECT_EQ(dialog->Label5[0]->text(), QString());
    dialog->Combo1->setCurrentIndex(1);
    dialog->Combo1_Click();
    EXPECT_EQ(dialog->Text1[0]->text(), QStringLiteral("5"));
}

// Both references at one real value would give a gain of 0, which the settings read back as 1:
// refused, nothing changed; real values that differ give their gain.
TEST_F(SerialCalibrationTest, AGainOfZeroIsRefused)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("10\\r\\n")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Text1[0]->setText(QStringLiteral("50"));
    dialog->Text1[1]->setText(QStringLiteral("50"));
    ASSERT_TRUE(sample(0, 1));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("reply"), QStringLiteral("60\\r\\n")));
    // The answer is queued before the second reference is sampled, because the box opens when that
    // sampling ends, inside the helper.
    dialogs->answerMsgBox(vbOK);
    ASSERT_TRUE(sample(1, 1));
    ASSERT_EQ(dialogs->messages(), QStringList{QStringLiteral("Gain is zero\n\nBoth references have the real value 50: the two real "
                                                              "values must differ for a gain to be worked out. Nothing was changed. "
                                                              "Type the real value of each reference.")});
    // The buttons value carries the icon as well, so the mask picks out the critical one.
    EXPECT_EQ(dialogs->shown().back().buttons & vbCritical, vbCritical);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Offset, 0.0);
    EXPECT_EQ(dialog->Label6[2]->text(), QStringLiteral("1"));
    // The readings 10 and 60 outlive the refusal, so correcting the real value is enough: (100 -
    // 50) / (60 - 10) = 1 and 50 - 1 * 10 = 40. As the gain equals the untouched one, it is the
    // offset that proves the calculation ran.
    dialog->Text1[1]->setText(QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Offset, 40.0);
    EXPECT_EQ(dialog->Label6[3]->text(), QStringLiteral("40"));
}

// The reply stays at 10 for both references, so the divisor 10 - 10 is zero although the real
// values differ. The dialog has to report it and leave gain and offset as they were.
TEST_F(SerialCalibrationTest, EqualReadingsAreRefusedWithDivisionByZero)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("10\\r\\n")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    open();
    dialog->Combo1->setCurrentIndex(0);
    dialog->Combo1_Click();
    dialog->Text1[0]->setText(QStringLiteral("1"));
    dialog->Text1[1]->setText(QStringLiteral("2"));
    ASSERT_TRUE(sample(0, 1));
    dialogs->answerMsgBox(vbOK);
    ASSERT_TRUE(sample(1, 1));
    // The message of the equal readings, and why no gain comes of them.
    ASSERT_EQ(dialogs->messages(), QStringList{QStringLiteral("Division by zero\n\nBoth references read 10 on the instrument: the two "
                                                              "hardware readings must differ for a gain to be worked out. Nothing was "
                                                              "changed. Put the instrument at another value for one reference and "
                                                              "sample it again.")});
    EXPECT_EQ(dialogs->shown().back().buttons & vbCritical, vbCritical);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gDisplayParameters[1].Offset, 0.0);
    EXPECT_EQ(dialog->Label6[2]->text(), QStringLiteral("1"));
}

// While one reference is sampled, the other cannot be started and neither the dialog's own button
// nor the window's close may end it. Once the sampling has stopped, the same button closes the
// dialog.
TEST_F(SerialCalibrationTest, SamplingRefusesAnotherReferenceAndClosing)
{
    // The simulator runs by itself here, so records keep coming and the sampling is not cut short
    // by a time out.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"),
                                   {QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")}));
    gFormattedLineLength = 99;
    open();
    dialog->Combo1->setCurrentIndex(0);
    // A marker: starting the second reference would clear this box, so a 7 that is still there
    // shows the click had no effect.
    dialog->Label5[1]->setText(QStringLiteral("7"));
    dialog->Command1_Click(0);
    ASSERT_TRUE(dialog->sampling());
    dialog->Command1_Click(1);
    EXPECT_EQ(dialog->Label5[1]->text(), QStringLiteral("7")) << "the second reference is not sampled meanwhile";
    dialog->Command3_Click();
    EXPECT_TRUE(dialog->isVisible());
    // A second way out, apart from the button: the window's own close must be turned down as well.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->sampling());
    dialog->Command2_Click();
    ASSERT_TRUE(waitEnded());
    dialog->Command3_Click();
    EXPECT_FALSE(dialog->isVisible());
}

// Three waits can meet a silent line: for a requested reply, for a line once the length is learnt,
// and for the first line while it is still being learnt. Each has to end with the same message and
// the port closed.
TEST_F(SerialCalibrationTest, ASilentInstrumentEndsTheSamplingWithATimeOut)
{
    struct Case {
        const QString *protocol;
        std::int16_t learnt;
    } cases[] = {{&ProtocolName::SentWhenRequested, 0}, {&ProtocolName::Formatted, 99}, {&ProtocolName::Formatted, 0}};
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {}));
    // Shortened from 2 so that the three time outs do not hold the test up.
    gTimeOut = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol->toStdString() + " learnt " + std::to_string(c.learnt));
        gProtocol = *c.protocol;
        gFormattedLineLength = c.learnt;
        // Cleared for each case, so that the time out of one does not carry over into the next.
        gTimedOut = false;
        dialogs->clear();
        dialogs->allowAnyMsgBox(vbOK);
        open();
        dialog->Command1_Click(0);
        ASSERT_TRUE(waitEnded());
        // The first box shown is the one that counts; others that may follow are allowed and not
        // compared.
        ASSERT_FALSE(dialogs->shown().empty());
        EXPECT_EQ(dialogs->shown().front().prompt, QStringLiteral("Time Out Error, check hardware settings"));
        EXPECT_EQ(dialogs->shown().front().title, QStringLiteral("Time Out Error"));
        EXPECT_FALSE(dialog->sampler()->port()->PortOpen());
        dialog.reset();
    }
}

// A tick that falls while an earlier one still waits must not start a reading of its own.
// Otherwise one reply could be counted twice, or a part of it such as "17" taken for the value.
TEST_F(SerialCalibrationTest, AReplySlowerThanTheTickGivesOneSample)
{
    // The reply trickles in over several tick periods while the tick waits for it.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"),
                                   {QStringLiteral("--reply"), QStringLiteral("17.5\\r\\n"), QStringLiteral("--split"),
                                    QStringLiteral("1"), QStringLiteral("--split-gap"), QStringLiteral("200")}));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    // Raised so that the slow reply is not given up as a time out before its last character.
    gTimeOut = 5;
    open();
    dialog->Command1_Click(0);
    ASSERT_TRUE(Wait::Until([&] { return dialog->sampler()->sampleCount() >= 1; }, 10000));
    EXPECT_EQ(dialog->sampler()->sampleCount(), 1);
    EXPECT_EQ(dialog->Label5[0]->text(), QStringLiteral("17.5"));
    dialog->Command2_Click();
    ASSERT_TRUE(waitEnded());
}

// Closing hands over the gains and offsets of the whole display table, not just those of a
// parameter that was calibrated: nothing is sampled here and both rows still have to arrive.
TEST_F(SerialCalibrationTest, ClosingCopiesEveryGainAndOffset)
{
    // Set after the fixture gave both tables 1 and 0, so the tables differ until the dialog closes
    // and the comparison below cannot pass by itself.
    gDisplayParameters[1].Gain = 3;
    gDisplayParameters[1].Offset = 4;
    gDisplayParameters[2].Gain = 0.5;
    gDisplayParameters[2].Offset = -1;
    open();
    dialog->Command3_Click();
    EXPECT_FALSE(dialog->isVisible());
    for (int j = 1; j <= 2; ++j) {
        EXPECT_DOUBLE_EQ(gParameters[j].Gain, gDisplayParameters[j].Gain) << j;
        EXPECT_DOUBLE_EQ(gParameters[j].Offset, gDisplayParameters[j].Offset) << j;
    }
}

// Through the Tools menu of a main window whose link is live.
class CalibrateFromMenuTest : public SerialCalibrationTest {
protected:
    // The main window may ask something on its way out, so any box is answered with yes. It goes
    // before the base TearDown, which takes away the dialog and then the test environment.
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(vbYes);
            form.reset();
        }
        SerialCalibrationTest::TearDown();
    }
    // Order matters: the protocol is saved before the window loads so that the load can find it.
    // The globals are set after the load so that the test's values stand, and gProtocol comes last
    // because setGlobals() puts it back to Formatted.
    void makeForm(const QString &protocol)
    {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        CalibrateForm::Install(*form);
        setGlobals();
        gProtocol = protocol;
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    }
    // Runs Tools → Calibrate; inside the dialog samples one reference and closes.
    void calibrateOnce(bool *linkClosedWhileSampling)
    {
        // The handler is registered before the menu entry is triggered, because the dialog is
        // modal and control stays inside it until it closes. The pointer is captured by value, so
        // the result lands in the caller's variable.
        dialogs->answerModal([=, this](QDialog &d) {
            // A cast to a reference throws if some other dialog turns up, so the steps below
            // cannot run on the wrong window.
            auto &cal = dynamic_cast<CalibrateForm &>(d);
            cal.Combo1->setCurrentIndex(0);
            cal.Command1_Click(0);
            EXPECT_TRUE(cal.sampling()) << "the dialog got the port";
            *linkClosedWhileSampling = !form->TDataCom1->isOpen();
            // One record is enough for a sample only if a line length is already set, as the
            // formatted test does; while learning, the first line would be dropped. With the
            // requested protocol the simulator replies by itself.
            if (gProtocol == ProtocolName::Formatted)
                pty.simCommand(QStringLiteral("stream 1"));
            EXPECT_TRUE(Wait::Until([&] { return cal.sampler()->sampleCount() >= 1; }, 10000));
            cal.Command2_Click();
            EXPECT_TRUE(Wait::Until([&] { return !cal.sampling(); }, 10000));
            cal.Command3_Click();
            return cal.result();
        });
        form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->trigger();
        // Fails if the menu entry opened no dialog, in which case none of the checks in the
        // handler would have run.
        EXPECT_TRUE(dialogs->allAnswered());
    }
    std::unique_ptr<MainForm> form;
};

// The link and the dialog need the same port, so the link has to be closed while sampling and open
// again afterwards. The flag is filled in during the sampling, as the state after the dialog alone
// would not show the handover.
TEST_F(CalibrateFromMenuTest, TheFormattedLinkGivesThePortUpWhileSamplingAndGetsItBack)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {}));
    makeForm(ProtocolName::Formatted);
    gFormattedLineLength = 99;
    form->SetTDataCom();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    bool linkClosed = false;
    calibrateOnce(&linkClosed);
    EXPECT_TRUE(linkClosed);
    EXPECT_TRUE(form->TDataCom1->isOpen());
    EXPECT_FALSE(form->MSComm1->PortOpen()) << "the link holds the line";
}

// With this protocol the main window's MSComm1 holds the port, opened here by hand with the line
// settings of setGlobals(). The flag is not checked, since it tells of TDataCom1, which this test
// does not open.
TEST_F(CalibrateFromMenuTest, TheRequestedLinkPortIsOpenAgainAfterTheDialog)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--reply"), QStringLiteral("5\\r\\n")}));
    makeForm(ProtocolName::SentWhenRequested);
    gNumberOfParameters = 1;
    form->MSComm1->setCommPort(1);
    form->MSComm1->setSettings(QStringLiteral("9600,N,8,1"));
    form->MSComm1->setPortOpen(true);
    bool linkClosed = false;
    calibrateOnce(&linkClosed);
    EXPECT_TRUE(form->MSComm1->PortOpen());
}

} // namespace
