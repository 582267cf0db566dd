// Calibrate Parameter with every input beside the two serial protocols of its own port: the raw
// readings come from the input in use (WITS over TCP and on the serial line, Modbus TCP and RTU, a
// device web page, OPC items, the data link, a polled logger, intermittent lines), through the
// Tools menu of a main window ready to acquire. No port the input does not use is opened, no raw
// error is shown, and no gain comes from a reading that was not taken.

#include "acquisition/opclink.h"
#include "acquisition/rawfeed.h"
#include "acquisition/webpages.h"
#include "acquisition/readingstate.h"
#include "mainwindow/mainform.h"
#include "parameters/calibrateform.h"
#include "parameters/feedsampler.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"
#include "acquisition/witslink.h"
#include "modbussim.h"
#include "ptypair.h"
#include "simprocess.h"
#include "testsupport.h"
#include "websim.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// A serial device no one may open: an input that opened the port of the serial settings would
// fail there with a box, which fails the test.
const QString kNoDevice = QStringLiteral("/nonexistent/kora-ttyS0");

class InputCalibrationTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pages.isValid());
        SerialPaths::SetDevicePath(1, kNoDevice);
    }
    void TearDown() override
    {
        feeding.stop();
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        OpcLink::Reset();
        KoraTest::TearDown();
    }

    // The settings of a line input on port 1 (delimiter ",", terminator CR LF, a second a sample,
    // Time Out 2), and the main window loaded with them; Depth and Torque are the measured
    // parameters, ready to acquire.
    void load(const QString &protocol, const std::function<void()> &moreSettings = {})
    {
        const auto save = [](const char *section, const char *key, const QString &value) {
            SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), value);
        };
        save("Protocol", "SerialData", protocol);
        save("Protocol", "PortNumber", QStringLiteral("1"));
        save("Protocol", "Delimiter", QStringLiteral(","));
        save("Protocol", "Terminator", QStringLiteral("\r\n"));
        save("General", "SamplingRate", vb::CStr(1.0 / 86400.0));
        save("General", "TheTimeOut", QStringLiteral("2"));
        save("Parameters", "NumberOfParameters", QStringLiteral("2"));
        save("Parameter1", "name", QStringLiteral("Depth"));
        save("Parameter2", "name", QStringLiteral("Torque"));
        if (moreSettings)
            moreSettings();
        // A protocol of the data link asks whether to go on with the port settings.
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        dialogs->clear();
        CalibrateForm::Install(*form);
        for (int j = 1; j <= 2; ++j) {
            gParameters[j].Gain = 1;
            gParameters[j].Offset = 0;
            gDisplayParameters[j] = gParameters[j];
        }
        form->ChangeCurrentStatus(Text(ReadyToAcquire));
    }

    // An instrument of pushed lines on port 1.
    static bool lineOnPort1(PtyPair &pty, const QStringList &args = {})
    {
        if (!pty.start())
            return false;
        pty.mapPort(1);
        return pty.startSimulator(QStringLiteral("line_sim.py"), args);
    }

    // WITS over TCP from a sender listening on `port`: items 0108 and 0110 feed Depth and Torque.
    void loadWitsOverTcp(int port)
    {
        load(ProtocolName::WitsLevel0, [port] {
            const auto save = [](const char *section, const char *key, const QString &value) {
                SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), value);
            };
            save("Protocol", "WitsTransport", QStringLiteral("1"));
            save("Protocol", "WitsHost", QStringLiteral("127.0.0.1"));
            save("Protocol", "WitsPort", QString::number(port));
            save("Parameter1", "WitsItem", QStringLiteral("0108"));
            save("Parameter2", "WitsItem", QStringLiteral("0110"));
        });
    }

    struct Outcome {
        QString readings[2];
        QStringList messages;
    };
    // Tools → Calibrate Parameter: Depth, real 0 at a hardware reading of `at[0]`, real 100 at
    // `at[1]`; each reference sampled until three samples are in (or its sampling ends by itself),
    // then the dialog is closed. `show(v)` makes the input read v from now on.
    Outcome calibrate(const double at[2])
    {
        Outcome out;
        dialogs->clear();
        // Every box is taken down with OK and kept in the outcome.
        dialogs->allowAnyMsgBox(Dialogs::vbOK);
        dialogs->answerModal([&](QDialog &d) {
            auto &cal = dynamic_cast<CalibrateForm &>(d);
            cal.Combo1->setCurrentIndex(0);
            cal.Combo1_Click();
            cal.Text1[0]->setText(QStringLiteral("0"));
            cal.Text1[1]->setText(QStringLiteral("100"));
            for (int r = 0; r < 2; ++r) {
                value = at[r];
                if (show)
                    show(at[r]);
                dialog = &cal;
                cal.Command1_Click(r);
                if (cal.sampling()) {
                    EXPECT_TRUE(Wait::Until([&] { return cal.feed()->sampleCount() >= 3 || !cal.sampling(); }, 20000))
                        << "no samples from the input";
                    cal.Command2_Click();
                    EXPECT_TRUE(Wait::Until([&] { return !cal.sampling(); }, 20000));
                }
                dialog = nullptr;
                out.readings[r] = cal.Label5[std::size_t(r)]->text();
            }
            cal.Command3_Click();
            return cal.result();
        });
        form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->trigger();
        EXPECT_TRUE(dialogs->allAnswered());
        out.messages = dialogs->messages();
        return out;
    }

    // Records go out while a reference is sampled: one, and the next once it has been taken (again
    // after a second when it was not), so none of one reference's value is still on its way when
    // the next reference begins.
    void feedWhileSampling(std::function<void(double)> send)
    {
        feeding.setInterval(50);
        QObject::connect(&feeding, &QTimer::timeout, [this, send] {
            if (!dialog || !dialog->feed()->sampling()) {
                sent = -1;
                return;
            }
            const int taken = dialog->feed()->sampleCount();
            if (sent == taken && sinceSent.elapsed() < 1000)
                return;
            sent = taken;
            sinceSent.start();
            send(value);
        });
        feeding.start();
    }

    void expectCalibrated(const Outcome &out)
    {
        EXPECT_TRUE(out.messages.isEmpty()) << out.messages.join(u'\n').toStdString();
        EXPECT_EQ(out.readings[0], QStringLiteral("1000"));
        EXPECT_EQ(out.readings[1], QStringLiteral("2000"));
        // real = 0.1 × reading − 100, in the acquisition's table once the dialog has closed
        EXPECT_DOUBLE_EQ(gParameters[1].Gain, 0.1);
        EXPECT_DOUBLE_EQ(gParameters[1].Offset, -100.0);
        EXPECT_DOUBLE_EQ(gParameters[2].Gain, 1.0);
        EXPECT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    }

    QTemporaryDir pages;
    std::unique_ptr<MainForm> form;
    std::function<void(double)> show;
    double value = 0;
    CalibrateForm *dialog = nullptr;
    QTimer feeding;
    int sent = -1;
    QElapsedTimer sinceSent;
};

const double kAt[2] = {1000, 2000};

QString witsRecord(double v) { return QStringLiteral("record 0108%1 01105").arg(v); }

} // namespace

// The report's case: a WITS feeder over TCP sends a depth; the hardware reading is that depth, and
// closing the dialog opens no serial port.
TEST_F(InputCalibrationTest, WitsOverTcp)
{
    SimProcess sender;
    const std::optional<int> port = sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--listen"), QStringLiteral("0")});
    ASSERT_TRUE(port && *port > 0);
    loadWitsOverTcp(*port);
    feedWhileSampling([&](double v) { sender.command(witsRecord(v)); });
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->mWitsLink->running()) << "the link the calibration started is stopped again";
    EXPECT_FALSE(form->MSComm1->PortOpen());
}

TEST_F(InputCalibrationTest, WitsOnTheSerialLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("wits_sender.py"), {}));
    load(ProtocolName::WitsLevel0, [&] {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Parameter1"), QStringLiteral("WitsItem"), QStringLiteral("0108"));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Parameter2"), QStringLiteral("WitsItem"), QStringLiteral("0110"));
    });
    feedWhileSampling([&](double v) { pty.simCommand(witsRecord(v)); });
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->mWitsLink->running());
}

// A reference's button pressed by its key is clicked a moment after the key. Pressed while the
// reference is still sampled, its click may land once the sampling has ended and its box stands
// over the dialog: that click was refused when it was pressed, and starts no sampling behind the
// box (the box answered, the dialog would not close, and another box came).
TEST_F(InputCalibrationTest, AKeyPressedWhileSamplingStartsNoSamplingBehindTheBoxThatEndsIt)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=1500")}));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    dialogs->clear();
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    QString told;
    bool samplingAfter = true;
    dialogs->answerModal([&](QDialog &d) {
        auto &cal = dynamic_cast<CalibrateForm &>(d);
        cal.Combo1->setCurrentIndex(0);
        cal.Combo1_Click();
        cal.Text1[0]->setText(QStringLiteral("0"));
        cal.Text1[1]->setText(QStringLiteral("100"));
        for (int r = 0; r < 2; ++r) {
            cal.Command1_Click(r);
            EXPECT_TRUE(Wait::Until([&] { return cal.feed()->sampleCount() >= 3 || !cal.sampling(); }, 20000));
            if (r == 0) {
                cal.Command2_Click();
                continue;
            }
            // Both references read 1500: the sampling's end puts up a box, a real one, answered
            // once the key's click has had its time.
            QTimer poll;
            poll.setInterval(20);
            QElapsedTimer up;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                if (!up.isValid())
                    up.start();
                if (up.elapsed() < 500)
                    return;
                told = box->text();
                box->accept();
            });
            Dialogs::setProvider(nullptr);
            poll.start();
            cal.Command1[1]->animateClick();
            cal.Command2_Click();
            poll.stop();
            Dialogs::setProvider(dialogs.get());
        }
        samplingAfter = cal.sampling();
        cal.Command2_Click();
        cal.Command3_Click();
        return cal.result();
    });
    form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->trigger();
    EXPECT_TRUE(told.startsWith(getmsg(QStringLiteral("Division by zero"), 70))) << told.toStdString();
    EXPECT_FALSE(samplingAfter) << "a sampling started behind the box";
}

// The report's other case: a Modbus server holds 1000, then 2000.
TEST_F(InputCalibrationTest, ModbusTcp)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=0"), QStringLiteral("HR:6=7")}));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gParameters[2].CommandString = QStringLiteral("HR 6 int16");
    show = [&](double v) { ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=%1").arg(v))); };
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->Timer1->Enabled()) << "the PLC is asked no more";
    const int asked = plc.requests();
    EXPECT_FALSE(Wait::Until([&] { return plc.requests() > asked; }, 2500));
}

TEST_F(InputCalibrationTest, ModbusRtu)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("modbus_server.py"), {QStringLiteral("--set"), QStringLiteral("HR:5=0")}));
    load(ProtocolName::ModbusRtu);
    gModbusUnitId = 1;
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gParameters[2].CommandString = QStringLiteral("HR 5 int16");
    show = [&](double v) { ASSERT_TRUE(pty.setSimKnob(QStringLiteral("set"), QStringLiteral("HR:5=%1").arg(v))); };
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->Timer1->Enabled());
}

TEST_F(InputCalibrationTest, DeviceWebPage)
{
    const auto page = [&](double v) {
        QFile f(pages.filePath(QStringLiteral("hmi.htm")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<table><tr><th>Name</th><th>Value</th></tr>\n<tr><td>P1</td>\n<td><b>%1&nbsp;m</b></td></tr>\n"
                               "<tr><td>P2</td>\n<td><b>0005&nbsp;kN</b></td></tr>\n</table>")
                    .arg(v, 4, 'f', 0, QLatin1Char('0'))
                    .toLatin1());
    };
    page(0);
    WebServer server;
    ASSERT_TRUE(server.start(pages.path()));
    load(ProtocolName::NuvoHmi, [&] {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("DaqAddress"), server.address());
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("DaqPage"), QStringLiteral("hmi.htm"));
    });
    gDaqAddress = server.address();
    gDaqPage = QStringLiteral("hmi.htm");
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r");
    // The page as it is from now on: a fetch still on its way with the page before ends first.
    show = [&](double v) {
        ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 15000));
        page(v);
    };
    expectCalibrated(calibrate(kAt));
}

TEST_F(InputCalibrationTest, OpcItems)
{
    double latest = 0;
    OpcLink::Hooks h;
    h.connectAcquisition = [] {};
    h.itemCount = [] { return 2; };
    h.itemText = [&](int k) { return gDelimiter + (k == 1 ? vb::CStr(latest) : QStringLiteral("5")); };
    OpcLink::Install(std::move(h));
    load(ProtocolName::OpcServer);
    gNumberOfParameters = 2;
    show = [&](double v) { latest = v; };
    expectCalibrated(calibrate(kAt));
}

// A field that holds a number beyond a reading's range, or text, is no reading: the reference
// gets none, and the text is named.
TEST_F(InputCalibrationTest, AFieldWithoutAUsableNumberIsNoSample)
{
    QString item = QStringLiteral("1e400");
    OpcLink::Hooks h;
    h.connectAcquisition = [] {};
    h.itemCount = [] { return 2; };
    h.itemText = [&](int k) { return gDelimiter + (k == 1 ? item : QStringLiteral("5")); };
    OpcLink::Install(std::move(h));
    load(ProtocolName::OpcServer);
    gNumberOfParameters = 2;
    const struct {
        const char *item, *why;
    } cases[] = {{"1e400", "1e400 is beyond the range of a reading"}, {"nan", "the field \"nan\" holds no number"},
                 {"1.5.3", "the field \"1.5.3\" has text after its number"}, {"5-bar", "the field \"5-bar\" has text after its number"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        item = QString::fromLatin1(c.item);
        const Outcome out = calibrate(kAt);
        ASSERT_EQ(out.messages.size(), 2);
        EXPECT_TRUE(out.messages[0].startsWith(QStringLiteral("None of the "))) << out.messages[0].toStdString();
        EXPECT_TRUE(out.messages[0].contains(QStringLiteral("held a number for Depth (the last: %1), so the first reference has no "
                                                            "hardware reading")
                                                 .arg(QString::fromLatin1(c.why))))
            << out.messages[0].toStdString();
        EXPECT_EQ(out.readings[0], QString());
        EXPECT_DOUBLE_EQ(gParameters[1].Gain, 1.0);
    }
}

// An input that stops in the middle of a reference's sampling: the reading stands on the samples
// that came, and the dialog says that the input stopped and after how many.
TEST_F(InputCalibrationTest, AnInputThatStopsWhileSampledIsSaid)
{
    PtyPair pty;
    ASSERT_TRUE(lineOnPort1(pty, {QStringLiteral("--family"), QStringLiteral("any")}));
    load(ProtocolName::AnySerial);
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    QString reading;
    dialogs->answerModal([&](QDialog &d) {
        auto &cal = dynamic_cast<CalibrateForm &>(d);
        cal.Combo1->setCurrentIndex(0);
        cal.Combo1_Click();
        cal.Command1_Click(0);
        EXPECT_TRUE(cal.sampling());
        for (const char *v : {"1000", "1002"}) {
            const int before = cal.feed()->sampleCount();
            pty.simCommand(QStringLiteral("record %1 5").arg(QString::fromLatin1(v)));
            EXPECT_TRUE(Wait::Until([&] { return cal.feed()->sampleCount() > before; }, 10000));
        }
        // Then nothing: the silence ends the sampling.
        EXPECT_TRUE(Wait::Until([&] { return !cal.sampling(); }, 20000));
        reading = cal.Label5[0]->text();
        cal.Command3_Click();
        return cal.result();
    });
    form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->trigger();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(reading, QStringLiteral("1001"));
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("The input (Any Serial Data) stopped sending readings of Depth after 2 of "
                                                              "the 15 samples and sent none for 3 seconds: the first reference's "
                                                              "hardware reading is the mean of those 2. Check the instrument and its "
                                                              "connection, then sample it again for a reading of all 15.")});
}

// The data link's lines ("Any Serial Data"), which it reads while ready to acquire.
TEST_F(InputCalibrationTest, TheDataLink)
{
    PtyPair pty;
    ASSERT_TRUE(lineOnPort1(pty, {QStringLiteral("--family"), QStringLiteral("any")}));
    load(ProtocolName::AnySerial);
    feedWhileSampling([&](double v) { pty.simCommand(QStringLiteral("record %1 5").arg(v)); });
    // A link that is closed is opened for the sampling and closed again.
    ASSERT_FALSE(form->TDataCom1->isOpen());
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->TDataCom1->isOpen());
    // One that is open stays so.
    gParameters[1].Gain = 1;
    gParameters[1].Offset = 0;
    gDisplayParameters[1] = gParameters[1];
    form->SetTDataCom();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    expectCalibrated(calibrate(kAt));
    EXPECT_TRUE(form->TDataCom1->isOpen());
}

// A logger read on its serial road ("Data Taker a"): its port is opened for the sampling only.
TEST_F(InputCalibrationTest, APolledLogger)
{
    PtyPair pty;
    ASSERT_TRUE(lineOnPort1(pty));
    load(ProtocolName::DataTakerA);
    feedWhileSampling([&](double v) { pty.simCommand(QStringLiteral("record %1 5").arg(v)); });
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->SerialRoad1->isOpen());
    EXPECT_FALSE(form->Timer1->Enabled());
}

TEST_F(InputCalibrationTest, IntermittentLines)
{
    PtyPair pty;
    ASSERT_TRUE(lineOnPort1(pty));
    load(ProtocolName::Intermittent);
    feedWhileSampling([&](double v) { pty.simCommand(QStringLiteral("send 13-Dec-2025 08:15:30,%1,5\\r\\n").arg(v)); });
    expectCalibrated(calibrate(kAt));
    EXPECT_FALSE(form->SerialRoad1->isOpen());
}

// An input that gives no readings says so, plainly, and nothing is stored; so does one that is
// silent, and equal readings say why no gain can come of them.
TEST_F(InputCalibrationTest, NoReadingNoGain)
{
    load(ProtocolName::ViaDll);
    Outcome out = calibrate(kAt);
    const QString cannot = QStringLiteral("The calibration cannot take readings from the input in use: the input \"via dll function "
                                          "call\" gives the program no readings of its own.");
    EXPECT_EQ(out.messages, (QStringList{cannot, cannot}));
    EXPECT_EQ(out.readings[0], QString());
    EXPECT_DOUBLE_EQ(gParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gParameters[1].Offset, 0.0);
    form.reset();

    // A PLC that holds one value for both references.
    ModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=1500")}));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gParameters[2].CommandString = QStringLiteral("HR 5 int16");
    const double same[2] = {1500, 1500};
    out = calibrate(same);
    EXPECT_EQ(out.messages, QStringList{QStringLiteral("Division by zero\n\nBoth references read 1500 on the instrument: the two hardware "
                                                       "readings must differ for a gain to be worked out. Nothing was changed. Put the "
                                                       "instrument at another value for one reference and sample it again.")});
    EXPECT_DOUBLE_EQ(gParameters[1].Gain, 1.0);
    form.reset();

    // A WITS feeder that sends nothing: after the silence time, no reading, said once a reference.
    SimProcess sender;
    const std::optional<int> port = sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--listen"), QStringLiteral("0")});
    ASSERT_TRUE(port && *port > 0);
    loadWitsOverTcp(*port);
    out = calibrate(kAt);
    ASSERT_EQ(out.messages.size(), 2);
    EXPECT_EQ(out.messages[0], QStringLiteral("No reading of Depth came from the input (WITS Level 0) in 3 seconds, so the first "
                                              "reference has no hardware reading and no gain is worked out from it. Check that the "
                                              "instrument sends its readings, then sample it again."));
    EXPECT_TRUE(out.messages[1].contains(QStringLiteral("the second reference has no hardware reading")));
    EXPECT_EQ(out.readings[0], QString());
    EXPECT_EQ(out.readings[1], QString());
    EXPECT_DOUBLE_EQ(gParameters[1].Gain, 1.0);
    EXPECT_DOUBLE_EQ(gParameters[1].Offset, 0.0);
    EXPECT_FALSE(form->mWitsLink->running());
}

// The menu entry is greyed except while connected and not acquiring, and says why in its tool tip.
TEST_F(InputCalibrationTest, TheMenuEntrySaysWhyItIsOff)
{
    load(ProtocolName::WitsLevel0);
    QAction *entry = form->menuEntry(QStringLiteral("mnuToolsCalibrate"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(form->menu(QStringLiteral("mnuTools"))->toolTipsVisible());
    const struct {
        const State *state;
        bool on;
        const char *tip;
    } rows[] = {
        {&ReadyToAcquire, true, "Find a measured parameter's gain and offset from two reference readings of the input in use."},
        {&AcquiringData, false, "Not while data are acquired: stop the acquisition first. The calibration reads the input itself."},
        {&AcquiringPaused, false, "Not while data are acquired: stop the acquisition first. The calibration reads the input itself."},
        {&Ready, false,
         "Connect to the input first (Data Acquisition, Connect to Hardware): the calibration reads the input while it is connected "
         "and no data are acquired."},
        {&ReadyToPlayback, false, "Not during playback: stop it, then connect to the input (Data Acquisition, Connect to Hardware)."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state->english);
        form->ChangeCurrentStatus(Text(*row.state));
        emit form->menu(QStringLiteral("mnuTools"))->aboutToShow();
        EXPECT_EQ(entry->isEnabled(), row.on);
        EXPECT_EQ(entry->toolTip(), QString::fromLatin1(row.tip));
    }
}
