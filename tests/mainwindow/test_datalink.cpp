// The data link of the main window over real pty pairs: records shown in every state,
// the watchdog, the port check, handing the port to the board driver, the Serial Port command.

#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/mscomm.h"
#include "platform/serialdevices.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "drivers/hardwaresettings.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace testing_kora;
using namespace Dialogs;

// Drives the main window's serial link against a simulated device and checks what reaches the
// window, the watchdog, the port list and the data file. A pty pair stands for the cable: the form
// opens one end as port 1, while the device object writes into the other end as port 9. A test
// usually sets the globals first, calls SetTDataCom to open the link and set the watchdog, then
// opens the device and waits for the text to show. Time comes from a clock set by hand or from
// short real timers, and message boxes need their answers queued before the call that raises them.
class DataLinkTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Every port points nowhere unless a test maps it.
        for (int n = 1; n <= 16; ++n)
            SerialPaths::SetDevicePath(n, config->path() + QStringLiteral("/no-such-tty%1").arg(n));
        // Stored before the form is created and loaded. Tests that need another protocol set
        // gProtocol afterwards and call SetHardwareProfile themselves.
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("formatted and at regular intervals"));
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        // Port 9 was pointed nowhere by the loop above. The pair must be started before its end
        // can be mapped, and mapped again after each restart.
        SerialPaths::SetDevicePath(9, pty.deviceEnd());
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        // Connected only after the load, so a reopen during start-up would not be in the count.
        connect();
    }
    void TearDown() override
    {
        // The device lets go of its end first, then the form is destroyed here and not by the
        // fixture's destructor, so that it is gone before the base class tears down.
        device.setPortOpen(false);
        form.reset();
        KoraTest::TearDown();
    }
    // Counts the form's linkReopened signals. The form is the sender, so the connection ends with
    // it and the lambda cannot outlive the fixture.
    void connect() { QObject::connect(form.get(), &MainForm::linkReopened, [this] { ++reopened; }); }
    void openDevice()
    {
        device.setCommPort(9);
        device.setSettings(QStringLiteral("9600,N,8,1"));
        device.setPortOpen(true);
    }
    // Compares the whole text, terminator included, for up to five seconds. On failure it records
    // what was shown instead and returns false, so the caller decides with ASSERT or EXPECT
    // whether the test goes on.
    bool waitText(const QString &t)
    {
        const bool ok = Wait::Until([&] { return form->Text1->Text() == t; }, 5000);
        if (!ok)
            ADD_FAILURE() << "Text1 holds \"" << form->Text1->Text().toStdString() << "\"";
        return ok;
    }
    PtyPair pty;
    MSComm device;
    std::unique_ptr<MainForm> form;
    // Tests set this back to 0, or remember its value, before the step whose reopens they count.
    int reopened = 0;
};

TEST_F(DataLinkTest, RecordsAreShownInEveryState)
{
    // The sampling rate is held in days, so one second is 1/86400.
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    EXPECT_TRUE(form->TDataCom1->isOpen());
    EXPECT_TRUE(gUseDataCom);
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);
    openDevice();

    device.Output(QStringLiteral("1.5 2.5\r"));
    ASSERT_TRUE(waitText(QStringLiteral("1.5 2.5\r")));

    for (const auto *state : {&MainWindowState::ReadyToAcquire, &MainWindowState::AcquiringPaused, &MainWindowState::AcquiringData}) {
        SCOPED_TRACE(state->english);
        form->ChangeCurrentStatus(MainWindowState::Text(*state));
        // Cleared in each round, because every state is sent the same records and the text left by
        // the last state would satisfy the wait at once.
        form->Text1->setText(QString());
        // Two records in one write: they have to be split at the terminator, or the text would be
        // both together and never just the second.
        device.Output(QStringLiteral("3 4\r5 6\r"));
        ASSERT_TRUE(waitText(QStringLiteral("5 6\r")));
    }
}

TEST_F(DataLinkTest, WatchdogPeriodIsThreeSamplingIntervals)
{
    struct Case {
        double seconds;
        // Three intervals in milliseconds: 0.5 s gives 3 x 500 = 1500, and 3600 s gives 10800000.
        qint64 period;
    } cases[] = {{1, 3000}, {30, 90000}, {3600, 10800000}, {0.5, 1500}};
    for (const Case &c : cases) {
        gSamplingRate = c.seconds / 86400.0;
        form->SetTDataCom();
        EXPECT_EQ(form->Timer2->Interval(), c.period) << c.seconds;
        EXPECT_TRUE(form->Timer2->Enabled());
    }
    // A sampling interval of 0 (an edited settings file) leaves the watchdog off and says so.
    gSamplingRate = 0;
    dialogs->answerMsgBox(vbOK);
    form->SetTDataCom();
    EXPECT_FALSE(form->Timer2->isTicking());
    // The count covers the whole test, so it also shows that the four valid intervals above raised
    // no box.
    EXPECT_EQ(dialogs->messages().size(), 1);
}

TEST_F(DataLinkTest, WatchdogReopensOnlyAfterMoreThanFiveSilentIntervals)
{
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    // The clock starts at 10:00:00.3, off a whole second, because the silence is judged by the
    // second boundaries passed.
    Clock::setNow(vb::DateSerial(2026, 12, 14) + vb::TimeSerial(10, 0, 0) + 0.3 / 86400.0);
    // Before any record every tick reopens.
    form->Timer2_Timer();
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 2);
    EXPECT_TRUE(form->TDataCom1->isOpen());

    // Handing the record straight to the handler marks the time of the last record without any
    // traffic on the line.
    form->TDataCom1_DataReady(QStringLiteral("1 2\r"));
    reopened = 0;
    // From 10:00:00.3 to 10:00:05.3 five boundaries pass, which is not more than five. The further
    // second below makes it six.
    Clock::advanceMs(5000);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 0) << "five silent seconds are left alone";
    Clock::advanceMs(1000);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 1) << "six reopen the link";
    // Whole-second boundaries count: 10:00:05.9 to 10:00:11.0 is six of them.
    form->TDataCom1_DataReady(QStringLiteral("1 2\r"));
    reopened = 0;
    // The record came at 10:00:06.3 and this tick is at 10:00:11.4: 5.1 seconds have gone by but
    // only five boundaries, so the link stays as it is.
    Clock::advanceMs(5100);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 0);
}

// The whole program held still short of a stall is no silence of the line: what the device sent
// meanwhile waits in the port, and a reopen would throw it away unsaid. The silence runs from the
// pause's end; a line silent past the limit after it is reopened still.
TEST_F(DataLinkTest, WatchdogCountsNoSilenceWhileTheProgramDidNotRun)
{
    gSamplingRate = 0.5 / 86400.0; // silence beyond 2.5 s
    form->SetTDataCom();
    Clock::setNow(vb::DateSerial(2026, 12, 14) + vb::TimeSerial(10, 0, 0) + 0.9 / 86400.0);
    form->TDataCom1_DataReady(QStringLiteral("1 2\r"));
    reopened = 0;
    // The record is at 10:00:00.9, this step leads to 10:00:02.0 and the pause to 10:00:03.9.
    // Counted plainly that is three boundaries, above the limit of 2.5, so only leaving the pause
    // out keeps the link open.
    Clock::advanceMs(1100);
    Clock::pauseFixed(1900); // three seconds since the record: three whole-second boundaries at least
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 0) << "a pause of the program taken for a silent line";
    // Counted from 10:00:03.9, this reaches 10:00:05.4 with two boundaries passed, still under
    // 2.5. The next step reaches 10:00:07.4 with four, and the link is reopened.
    Clock::advanceMs(1500);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 0) << "1.5 s after the pause";
    Clock::advanceMs(2000);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 1) << "silent past the limit after the pause";
}

TEST_F(DataLinkTest, WatchdogTicksOnItsOwn)
{
    gSamplingRate = 0.1 / 86400.0; // 300 ms watchdog, so the test stays short
    form->SetTDataCom();
    // The wait lets the real timer fire, where the tests above call its handler themselves. A
    // second reopen shows that the first one left the timer running.
    ASSERT_TRUE(Wait::Until([&] { return reopened >= 2; }, 5000)) << "no record ever came: every tick reopens";
}

TEST_F(DataLinkTest, ADeviceThatDisappearsAndComesBackIsPickedUpAgain)
{
    gSamplingRate = 0.1 / 86400.0;
    form->SetTDataCom();
    openDevice();
    device.Output(QStringLiteral("before\r"));
    ASSERT_TRUE(waitText(QStringLiteral("before\r")));

    device.setPortOpen(false);
    dialogs->allowAnyMsgBox(vbCancel); // the loss is reported once; the watchdog's reopens then fail quietly
    // Taken before the stop, since the box about the loss may already come up while the pair is
    // being stopped.
    const size_t failed = dialogs->shown().size();
    pty.stop(); // unplugged: both ends vanish (stopping pumps events: the watchdog may tick)
    ASSERT_TRUE(Wait::Until([&] { return dialogs->shown().size() > failed; }, 8000));
    EXPECT_FALSE(form->TDataCom1->isOpen());
    const int before = reopened;
    // The new pair has its own device paths, so both ports are mapped again and the device is
    // opened anew.
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    SerialPaths::SetDevicePath(9, pty.deviceEnd());
    openDevice();
    // Sent again after every reopen: a reopen may come between the sending and the reading.
    int sentAt = before;
    ASSERT_TRUE(Wait::Until(
        [&] {
            // Sends once for each new reopen and not at every poll, so a record lost to one reopen
            // is replaced after the next.
            if (reopened > sentAt) {
                device.Output(QStringLiteral("after\r"));
                sentAt = reopened;
            }
            return form->Text1->Text() == QLatin1String("after\r");
        },
        8000));
}

TEST_F(DataLinkTest, OtherProtocolsLeaveTheLinkAlone)
{
    gProtocol = QStringLiteral("sent when requested");
    General::SetHardwareProfile();
    // The watchdog is started by hand so that there is something for SetTDataCom to switch off.
    form->Timer2->setInterval(3000);
    form->Timer2->setEnabled(true);
    form->SetTDataCom();
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_FALSE(gUseDataCom);
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16) << "pictures untouched";
    EXPECT_FALSE(form->Timer2->Enabled()) << "no watchdog for a protocol without the link";

    // A board protocol forces the board's line format whatever the settings held.
    gProtocol = QStringLiteral("NUVO version A");
    General::SetHardwareProfile();
    // Set after SetHardwareProfile, so it must be SetTDataCom that replaces the comma and the lone
    // carriage return.
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r");
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    EXPECT_EQ(gDelimiter, QStringLiteral(" "));
    EXPECT_EQ(gTerminator, QStringLiteral("\r\n"));
    EXPECT_TRUE(form->TDataCom1->isOpen());
}

TEST_F(DataLinkTest, CheckSerialPortNamesTheUsablePorts)
{
    PtyPair third;
    ASSERT_TRUE(third.start());
    third.mapPort(3);
    // Port 9 is the far end of the first pair and could be opened too. Moved away, it leaves ports
    // 1 and 3 as the usable ones.
    SerialPaths::SetDevicePath(9, config->path() + QStringLiteral("/gone"));
    dialogs->answerMsgBox(vbOK);
    // The computer's own devices: a USB adapter the user may not open (not in its group).
    SerialDevices::Device usb;
    usb.path = QStringLiteral("/dev/ttyUSB0");
    usb.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    usb.description = QStringLiteral("FT232R USB UART");
    usb.manufacturer = QStringLiteral("FTDI");
    usb.mayOpen = false;
    usb.group = QStringLiteral("dialout");
    // Replaces the search for devices, so the expected lines do not depend on the computer running
    // the test. It is undone right after the check.
    SerialDevices::Install({[usb] { return std::vector<SerialDevices::Device>{usb}; }});
    form->CheckSerialPort();
    SerialDevices::Reset();
    // The list as it always read, then each port's device and the other devices with the reason.
    const QStringList lines = dialogs->messages().last().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8) << dialogs->messages().last().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Valid Ports are  Com1  Com3 "));
    EXPECT_EQ(lines.mid(1, 6), (QStringList{QString(), QStringLiteral(" Com1 = ") + SerialPaths::DevicePath(1),
                                            QStringLiteral(" Com3 = ") + SerialPaths::DevicePath(3), QString(),
                                            QStringLiteral("Other serial devices of this computer:"), SerialDevices::Describe(usb)}));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("group \"dialout\""))) << lines.last().toStdString();
    EXPECT_TRUE(KeepMessageBoxPicture(dialogs->shown().back(), QStringLiteral("English"), QStringLiteral("CheckSerialPort")));
    // The array is indexed by the port number itself, so entry 1 is Com1.
    EXPECT_TRUE(gComPortValid[1]);
    EXPECT_FALSE(gComPortValid[2]);
    EXPECT_TRUE(gComPortValid[3]);

    // The port our own data link holds is ours to choose, so it counts as usable.
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    dialogs->answerMsgBox(vbOK);
    form->CheckSerialPort();
    // Only the first line is compared, because the device search is the real one again and the
    // rest depends on the computer.
    EXPECT_EQ(dialogs->messages().last().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Valid Ports are  Com1  Com3 "));
    EXPECT_TRUE(gComPortValid[1]);
    EXPECT_TRUE(form->TDataCom1->isOpen()) << "the check leaves the link alone";
}

TEST_F(DataLinkTest, SerialPortCommandCancelledLeavesTheLinkOnItsPort)
{
    PtyPair third;
    ASSERT_TRUE(third.start());
    third.mapPort(3);
    gSamplingRate = 1.0 / 86400.0;
    gPortNumber = 1;
    form->SetTDataCom();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    QString shownPort;
    dialogs->allowAnyMsgBox(vbOK); // the port check's list
    dialogs->answerModal([&](QDialog &d) {
        // The cast to a reference throws if some other dialog is shown. The port is read here,
        // while the dialog still exists, and checked after the command returns.
        shownPort = dynamic_cast<HardwareSettings &>(d).cmbComPort->currentText();
        d.reject();
        return int(QDialog::Rejected);
    });
    form->mnuEditSerialPort_Click();
    EXPECT_EQ(shownPort, QStringLiteral("1"));
    EXPECT_EQ(gPortNumber, 1);
    ASSERT_TRUE(form->TDataCom1->isOpen());
    EXPECT_EQ(form->TDataCom1->CommPort, 1);
    openDevice();
    device.Output(QStringLiteral("still here\r"));
    EXPECT_TRUE(waitText(QStringLiteral("still here\r")));
}

TEST_F(DataLinkTest, AnUnpluggedDeviceIsReportedOnceAndPickedUpWhenBack)
{
    gSamplingRate = 0.1 / 86400.0; // a 300 ms watchdog, silence beyond 0.5 s
    form->SetTDataCom();
    int ticks = 0;
    // Counts the timer's own signal, so ticks whose reopen fails are counted as well.
    QObject::connect(form->Timer2, &VbTimer::Timer, [&] { ++ticks; });
    openDevice();
    device.Output(QStringLiteral("before\r"));
    ASSERT_TRUE(waitText(QStringLiteral("before\r")));

    device.setPortOpen(false);
    dialogs->allowAnyMsgBox(vbCancel);
    pty.stop(); // unplugged: the far end hangs up and both ends vanish
    ASSERT_TRUE(Wait::Until([&] { return !form->TDataCom1->isOpen(); }, 5000)) << "the hang-up closes the link";
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 17);
    // Starts from zero after the loss, so all five ticks awaited meet a missing device, and still
    // the one box about the loss must be the only one.
    ticks = 0;
    ASSERT_TRUE(Wait::Until([&] { return ticks >= 5; }, 10000)) << "the watchdog goes on";
    EXPECT_EQ(dialogs->shown().size(), 1u) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(form->TDataCom1->isOpen());

    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    SerialPaths::SetDevicePath(9, pty.deviceEnd());
    // Nothing here calls SetTDataCom again: the watchdog alone has to open the link.
    ASSERT_TRUE(Wait::Until([&] { return form->TDataCom1->isOpen(); }, 8000)) << "picked up again";
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);
    openDevice();
    device.Output(QStringLiteral("after\r"));
    EXPECT_TRUE(waitText(QStringLiteral("after\r")));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

TEST_F(DataLinkTest, AHugeRecordShowsABoundedTailAndIsCountedWithoutABox)
{
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    // A record that came whole but long: the strip shows its tail only.
    const QString longRecord = QString(3000, u'x') + QStringLiteral("END\r");
    form->TDataCom1_DataReady(longRecord);
    EXPECT_EQ(form->Text1->Text(), longRecord.right(kShownRecordTail));

    // Junk without a terminator: dropped up to the next one, counted on the links' panel; no box
    // stands over the window.
    openDevice();
    const QString junk(256 * 1024, u'#');
    for (int round = 0; round < 2; ++round) {
        // 262144 characters go out in 16 writes of 16384, yet each round may count as one record
        // too long, so two rounds give 2.
        for (qsizetype i = 0; i < junk.size(); i += 16384)
            device.Output(junk.mid(i, 16384));
        // The first carriage return ends the junk, and what follows it must come through as an
        // ordinary record.
        device.Output(QStringLiteral("\r12 34\r"));
        ASSERT_TRUE(waitText(QStringLiteral("12 34\r")));
        // Without this the second round's wait would be met by the first round's text.
        form->Text1->setText(QString());
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form->linkPanel()->text().contains(QStringLiteral("2 records too long"))) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("4096")))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
}

TEST_F(DataLinkTest, ASamplingIntervalBeyondRangeGetsTheMessageOfZero)
{
    // Too large, negative, and one that looks harmless: three intervals of 1e7 s are 3e10 ms, more
    // than a signed 32-bit count can hold.
    for (const double seconds : {1e20, -5.0, 1e7}) {
        gSamplingRate = seconds / 86400.0;
        dialogs->answerMsgBox(vbOK);
        form->SetTDataCom();
        EXPECT_FALSE(form->Timer2->isTicking()) << seconds;
        ASSERT_EQ(dialogs->shown().size(), 1u) << seconds;
        EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("The sampling interval is not valid"))) << seconds;
        // Emptied in each round, so the count of one box and the first message belong to the value
        // being tried.
        dialogs->clear();
    }
    // As read from the settings it counts as not set.
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("SamplingRate"), QStringLiteral("1E+20"));
    General::LoadSettings();
    EXPECT_EQ(gSamplingRate, 0);
}

TEST_F(DataLinkTest, EnablePortHandsTheLineToTheBoardDriver)
{
    gProtocol = QStringLiteral("BRIXA version 5");
    General::SetHardwareProfile();
    gSamplingRate = 1.0 / 86400.0;
    form->SetTDataCom();
    // Changed after the link was set up, so 38400 in the driver's settings shows that EnablePort
    // takes the rate as it is at that moment.
    gBaudRate = 38400;
    form->EnablePort();
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 17);
    EXPECT_TRUE(form->MSComm1->PortOpen());
    EXPECT_EQ(form->MSComm1->Settings(), QStringLiteral("38400,N,8,1"));

    // The way back: the driver's port is closed, and the link, its watchdog and its picture are
    // restored.
    form->LinkResume();
    EXPECT_FALSE(form->MSComm1->PortOpen());
    EXPECT_TRUE(form->TDataCom1->isOpen());
    EXPECT_TRUE(form->Timer2->Enabled());
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);

    // The port goes to the driver again and the watchdog must stop with it, as a tick would
    // otherwise try to reopen the link on a port now in other hands.
    form->LinkPause();
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(form->MSComm1->PortOpen());
    form->LinkResume();
}

TEST_F(DataLinkTest, SerialPortCommandCancelledStillRestartsTheLink)
{
    gSamplingRate = 1.0 / 86400.0;
    // Changed in memory only, so finding 7 in the store afterwards shows that the command saves
    // the settings although its dialog was cancelled.
    gNumberOfParameters = 7;
    dialogs->allowAnyMsgBox(vbOK); // the port check's list
    dialogs->cancelModal();
    form->mnuEditSerialPort_Click();
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")),
              QStringLiteral("7"));
    EXPECT_TRUE(form->TDataCom1->isOpen());
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);
    EXPECT_TRUE(form->Timer2->Enabled());
}

// While acquiring, each delivered line goes through the reading processor into the data file; in
// any other state it is only shown.
TEST_F(DataLinkTest, AcquiringRecordsEachAcceptedLine)
{
    QTemporaryDir dir;
    gSamplingRate = 1.0 / 86400.0;
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gNumberOfParameters = 2;
    gDisplayParameterCount = 2;
    // The parameter arrays are filled from index 1. Gain and smoothing of 1 let the values sent be
    // compared directly with the rows.
    for (int i = 1; i <= 2; ++i) {
        gParameters[i].name = gDisplayParameters[i].name = QStringLiteral("P%1").arg(i);
        gParameters[i].Gain = 1;
        gSmoothValue[i] = 1;
    }
    form->SetTDataCom();
    openDevice();
    const QString path = dir.filePath(QStringLiteral("link.mdb"));
    // Queued before CreateDataFile, which shows a dialog and would otherwise find no answer.
    dialogs->answerModal([](QDialog &) { return int(QDialog::Accepted); }); // the summary's parameters
    dbase::CreateDataFile(path);
    // OpenLogTable takes no path, so the global name must be set before it is called.
    gDataFileName = path;
    dbase::OpenLogTable();
    form->SaveData = true;
    Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0));
    // Puts the last record one sampling interval before the clock.
    gLastRecordTime = Clock::Now() - 1.0 / 86400.0;

    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    // Sent before acquiring starts: it must be shown, and its 9 9 must be missing from the rows
    // read at the end.
    device.Output(QStringLiteral("10:00:00,9,9\r\n"));
    ASSERT_TRUE(waitText(QStringLiteral("10:00:00,9,9\r\n")));

    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    // The middle line has one value for two parameters: it is shown like the others but gives no
    // row.
    for (const QString &line : {QStringLiteral("10:00:01,1.5,2.5\r\n"), QStringLiteral("10:00:02,7\r\n"),
                                QStringLiteral("10:00:03,3,4\r\n")}) {
        device.Output(line);
        ASSERT_TRUE(waitText(line));
        // The clock moves after each line, the rejected one included, so the third line arrives at
        // 10:00:02. That time is expected on the panel, not the 10:00:03 written in the line.
        Clock::advanceMs(1000);
    }
    // The log table is closed before a second connection reads the file.
    dbase::CloseLogTable();
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    QStringList got;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"P2\" FROM logData ORDER BY ID")); rs.next();)
        got << rs.value(0).toString() + QLatin1Char(' ') + rs.value(1).toString();
    EXPECT_EQ(got, (QStringList{QStringLiteral("1.5 2.5"), QStringLiteral("3 4")}));
    EXPECT_EQ(form->panel(4)->text(), QStringLiteral("10:00:02"));
}

TEST_F(DataLinkTest, ToolbarStopsAndStartsTheLinkByHand)
{
    gSamplingRate = 1.0 / 86400.0;
    gPortNumber = 1;
    form->SetTDataCom();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    // The pictures of both buttons change together: 16 and 15 while the link is open, 17 and 18
    // while it is closed.
    const auto pictures = [this] {
        return std::pair{form->buttonPicture(QStringLiteral("connect")), form->buttonPicture(QStringLiteral("disconnect"))};
    };
    const QString state = gCurrentStatus;
    form->Toolbar1_ButtonClick(QStringLiteral("disconnect"));
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_EQ(pictures(), std::pair(17, 18));
    form->Toolbar1_ButtonClick(QStringLiteral("connect"));
    ASSERT_TRUE(form->TDataCom1->isOpen());
    EXPECT_EQ(pictures(), std::pair(16, 15));
    openDevice();
    device.Output(QStringLiteral("back\r"));
    EXPECT_TRUE(waitText(QStringLiteral("back\r")));
    EXPECT_EQ(gCurrentStatus, state) << "the window's state is not the link's";
    EXPECT_TRUE(dialogs->shown().empty());

    // A port that is gone: the error is told and the pictures keep showing a closed link.
    form->Toolbar1_ButtonClick(QStringLiteral("disconnect"));
    // The path is changed while the link is closed, so the next connect is the first to meet the
    // missing port.
    SerialPaths::SetDevicePath(1, config->path() + QStringLiteral("/gone"));
    dialogs->answerMsgBox(vbCancel);
    form->Toolbar1_ButtonClick(QStringLiteral("connect"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, form->windowTitle() + QStringLiteral(" - Toolbar1_ButtonClick"));
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_EQ(pictures(), std::pair(17, 18));
}
