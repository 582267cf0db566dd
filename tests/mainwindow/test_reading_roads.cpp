// The main window's reading roads beside the data link: the web-page timers against a live
// server on 127.0.0.1, the OPC record timers with an in-process item source, and the polled
// cycle's timer on a real serial line.

#include "acquisition/modbusread.h"
#include "acquisition/opclink.h"
#include "acquisition/polledcycle.h"
#include "acquisition/readingstate.h"
#include "acquisition/webpages.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/readerthread.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "modbussim.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "settings/wits.h"
#include "acquisition/witslink.h"
#include "drivers/datalink.h"
#include "testsupport.h"
#include "websim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

#include <cmath>
#include <cstdio>

#include <time.h>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

class RoadsTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        ASSERT_TRUE(pages.isValid());
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        OpcLink::Reset();
        Clock::useSystemClock();
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    void load(const QString &protocol)
    {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        gNumberOfParameters = 1;
        gDisplayParameterCount = 0;
        gParameters[1].Gain = 1;
        gParameters[1].max = 100;
        gSmoothValue[1] = 1;
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        gSamplingRate = 1.0 / 86400.0;
    }
    void writePage(const QString &name, const QString &text)
    {
        QFile f(pages.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1());
    }
    // One tick of a web timer, and the wait for its page.
    bool tick(void (MainForm::*timer)(), const QString &expectText)
    {
        (form.get()->*timer)();
        const bool shown = Wait::Until([&] { return form->Text1->Text() == expectText && !form->Inet1->busy(); }, 20000);
        EXPECT_EQ(form->Text1->Text(), expectText);
        return shown;
    }

    QString oldCwd;
    QTemporaryDir pages;
    std::unique_ptr<MainForm> form;
};

QString hmiPage(const QString &cell)
{
    return QStringLiteral("<table><tr><th>Name</th><th>Value</th></tr>\n<tr><td>P1</td>\n<td><b>") + cell +
           QStringLiteral("</b></td></tr>\n</table>");
}

} // namespace

TEST_F(RoadsTest, WebPageRecordsAreShownAlwaysAndProcessedOnlyWhileAcquiring)
{
    writePage(QStringLiteral("hmi.htm"), hmiPage(QStringLiteral("0012.50&nbsp;bar")));
    WebServer server;
    ASSERT_TRUE(server.start(pages.path()));
    load(ProtocolName::NuvoHmi);
    gDaqAddress = server.address();
    gDaqPage = QStringLiteral("hmi.htm");
    Clock::setNow(vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 15, 30));

    // The board parser takes a record once it has seen one of the same length: two ticks a state.
    for (const State *state : {&Ready, &AcquiringPaused, &AcquiringData}) {
        SCOPED_TRACE(state->english);
        form->ChangeCurrentStatus(Text(*state));
        gValues[1] = 0;
        for (int k = 0; k < 2; ++k) {
            form->Text1->setText(QString());
            ASSERT_TRUE(tick(&MainForm::Timer5_Timer, vb::TimeText(Clock::Now()) + QStringLiteral(" 12.5\r")));
            Clock::advanceMs(1000);
        }
        EXPECT_FLOAT_EQ(gValues[1], state == &AcquiringData ? 12.5f : 0.0f);
    }
}

TEST_F(RoadsTest, FailedFetchesEndTheTickQuietly)
{
    writePage(QStringLiteral("hmi.htm"), hmiPage(QStringLiteral("n/a&nbsp;")));
    WebServer server;
    ASSERT_TRUE(server.start(pages.path()));
    load(ProtocolName::NuvoHmi);
    gDaqAddress = server.address();
    form->ChangeCurrentStatus(Text(AcquiringData));
    for (const char *page : {"missing.htm", "big.htm", "broken.htm", "slow/hmi.htm"}) {
        SCOPED_TRACE(page);
        gDaqPage = QString::fromLatin1(page);
        form->Text1->setText(QStringLiteral("before"));
        // The tick itself returns at once; the failure shows the terminator alone.
        form->Timer5_Timer();
        EXPECT_TRUE(form->Inet1->busy());
        // While the page is out, further ticks fetch nothing.
        form->Timer5_Timer();
        ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 20000));
        EXPECT_EQ(form->Text1->Text(), QStringLiteral("\r"));
    }
    // An eZtrend page that fails leaves the text box as it was.
    gProtocol = ProtocolName::EzTrend;
    gDaqPage = QStringLiteral("missing.htm");
    form->Text1->setText(QStringLiteral("before"));
    form->Timer4_Timer();
    ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 20000));
    EXPECT_EQ(form->Text1->Text(), QStringLiteral("before"));
    // Closing stops the page timer.
    gClosing = true;
    form->Timer5->setEnabled(true);
    form->Timer5_Timer();
    EXPECT_FALSE(form->Timer5->Enabled());
    gClosing = false;
}

TEST_F(RoadsTest, OpcRecordsReachTheProcessorOnlyWhileAcquiring)
{
    int connected = 0;
    QStringList latest = {QStringLiteral("12.5")};
    OpcLink::Hooks h;
    h.connectAcquisition = [&] { ++connected; };
    h.itemCount = [&] { return int(latest.size()); };
    h.itemText = [&](int k) { return gDelimiter + latest[k - 1]; };
    OpcLink::Install(std::move(h));
    load(ProtocolName::OpcServer);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(form->Timer8->Enabled());
    Clock::setNow(vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 15, 30));
    form->Timer8_Timer();
    EXPECT_EQ(form->Text1->Text(), QStringLiteral("08:15:30 12.5\r"));
    for (const State *state : {&Ready, &AcquiringPaused, &AcquiringData}) {
        SCOPED_TRACE(state->english);
        form->ChangeCurrentStatus(Text(*state));
        gValues[1] = 0;
        form->Timer7_Timer();
        EXPECT_FLOAT_EQ(gValues[1], state == &AcquiringData ? 12.5f : 0.0f);
        Clock::advanceMs(1000);
    }
}

TEST_F(RoadsTest, PolledStartArmsTheReadingTimerWhichOpensThePortAndPolls)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "4.5\\r\\n"})")}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
    load(ProtocolName::SentWhenRequested);
    gParameters[1].CommandString = QStringLiteral("A1?");
    gTimeOut = 5;
    gTerminator = QStringLiteral("\r");
    gDelimiter = QStringLiteral(",");
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), Acquisition::PolledTickMs());
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 4.5f; }, 15000));
    EXPECT_TRUE(form->SerialRoad1->isOpen());
    // Stop closes the port and the timer stays off.
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
    EXPECT_FALSE(form->SerialRoad1->isOpen());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(Wait::Until([&] { return form->Timer1->Enabled(); }, 1500));
}

// A polled device whose line goes away (a USB adapter pulled) and comes back on the same name:
// said in the status bar without a box, the port opened again and the polls taken up again.
TEST_F(RoadsTest, APolledDeviceRemovedAndRestoredIsOpenedAgainAndPolled)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "4.5\\r\\n"})")}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
    load(ProtocolName::SentWhenRequested);
    gParameters[1].CommandString = QStringLiteral("A1?");
    gTimeOut = 5;
    gTerminator = QStringLiteral("\r");
    gDelimiter = QStringLiteral(",");
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 4.5f; }, 15000));
    const QString device = pty.programEnd();
    pty.stop();
    ASSERT_TRUE(Wait::Until([&] { return !form->SerialRoad1->isOpen(); }, 10000));
    ASSERT_TRUE(Wait::Until([&] { return form->panel(1)->text().contains(device); }, 10000)) << form->panel(1)->text().toStdString();
    EXPECT_TRUE(form->panel(1)->text().contains(QStringLiteral("lost"))) << form->panel(1)->text().toStdString();
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "6.5\\r\\n"})")}));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 6.5f; }, 20000)) << form->panel(1)->text().toStdString();
    EXPECT_TRUE(form->SerialRoad1->isOpen());
    EXPECT_TRUE(dialogs->shown().empty());
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// The intermittent lines' port, lost and back: said, and opened again as Start opened it.
TEST_F(RoadsTest, TheIntermittentLinesPortRemovedAndRestoredIsOpenedAgain)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
    load(ProtocolName::Intermittent);
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_TRUE(form->SerialRoad1->isOpen());
    const QString device = pty.programEnd();
    pty.stop();
    ASSERT_TRUE(Wait::Until([&] { return !form->SerialRoad1->isOpen(); }, 10000));
    ASSERT_TRUE(Wait::Until([&] { return form->panel(1)->text().contains(device); }, 10000)) << form->panel(1)->text().toStdString();
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(Wait::Until([&] { return form->SerialRoad1->isOpen(); }, 15000));
    EXPECT_EQ(form->SerialRoad1->settings().handshaking, int(MSComm::comXOnXoff));
    EXPECT_EQ(form->SerialRoad1->settings().framing, Acquisition::SerialRoad::Framing::Intermittent);
    EXPECT_TRUE(form->panel(1)->text().contains(QStringLiteral("open again"))) << form->panel(1)->text().toStdString();
    EXPECT_TRUE(dialogs->shown().empty());
    // Stop closes it for good: no reopening after.
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
    EXPECT_FALSE(form->SerialRoad1->isOpen());
    EXPECT_FALSE(Wait::Until([&] { return form->SerialRoad1->isOpen(); }, 2500));
}

// The toolbar's connect and disconnect act on the link of the protocol's source: the data link
// for a protocol read through it, the WITS link over TCP, the web page reader; never the serial
// port of the settings for a source that does not use it. A source whose port or connection is
// the acquisition's own is said to have none.
TEST_F(RoadsTest, TheToolbarsConnectAndDisconnectActOnTheSourcesOwnLink)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    QTcpServer sender;
    ASSERT_TRUE(sender.listen(QHostAddress::LocalHost, 0));
    struct Case {
        QString protocol;
        std::function<bool(MainForm &)> open; // the source's link runs
        bool saysNoLink;
    } cases[] = {
        {ProtocolName::Formatted, [](MainForm &f) { return f.TDataCom1->isOpen(); }, false},
        {ProtocolName::WitsLevel0,
         [&](MainForm &f) { return f.mWitsLink->running() && Wait::Until([&] { return sender.hasPendingConnections(); }, 10000); },
         false},
        {ProtocolName::EzTrend, [](MainForm &f) { return f.Timer4->Enabled(); }, false},
        {QStringLiteral("sent when requested"), [](MainForm &) { return false; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol.toStdString());
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsTransport"), QString::number(Wits::TcpClient));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsHost"), QStringLiteral("127.0.0.1"));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsPort"), QString::number(sender.serverPort()));
        load(c.protocol);
        // The data link set up for the port as start-up sets it, and left closed.
        form->SetTDataCom();
        if (c.saysNoLink)
            dialogs->answerMsgBox(Dialogs::vbOK);
        form->Toolbar1_ButtonClick(QStringLiteral("disconnect"));
        dialogs->clear();
        dialogs->clear();
        if (c.saysNoLink)
            dialogs->answerMsgBox(Dialogs::vbOK);
        form->Toolbar1_ButtonClick(QStringLiteral("connect"));
        EXPECT_EQ(c.open(*form), !c.saysNoLink);
        // The serial port of the settings is the data link's alone.
        EXPECT_EQ(form->TDataCom1->isOpen(), c.protocol == ProtocolName::Formatted);
        EXPECT_FALSE(form->MSComm1->PortOpen());
        EXPECT_FALSE(form->SerialRoad1->isOpen());
        if (c.saysNoLink) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_EQ(dialogs->messages()[0],
                      getmsg(QStringLiteral("The source \"%1\" has no link of its own to connect or disconnect: its port or connection "
                                            "is opened by Start and closed by Stop."),
                             29201)
                          .arg(ProtocolName::Shown(c.protocol)));
            continue;
        }
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);
        EXPECT_EQ(form->buttonPicture(QStringLiteral("disconnect")), 15);
        form->Toolbar1_ButtonClick(QStringLiteral("disconnect"));
        EXPECT_FALSE(form->TDataCom1->isOpen());
        EXPECT_FALSE(form->mWitsLink->running());
        EXPECT_FALSE(form->Timer4->Enabled());
        EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 17);
        EXPECT_EQ(form->buttonPicture(QStringLiteral("disconnect")), 18);
        while (QTcpSocket *s = sender.nextPendingConnection())
            delete s;
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        form.reset();
    }
}

TEST_F(RoadsTest, WitsRecordsOnTheSerialLineReachTheProcessorFromStartToStop)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(2);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("wits_sender.py"), {}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("2"));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Parameter1"), QStringLiteral("WitsItem"), QStringLiteral("0121"));
    load(ProtocolName::WitsLevel0);
    EXPECT_EQ(gWitsItem[1], QStringLiteral("0121"));
    gTimeOut = 5;
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    pty.simCommand(QStringLiteral("record 0108100 01212750.5"));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 2750.5f; }, 15000));
    // Garbage between records is counted and said in the links' panel, short, with the counts in
    // its tool tip; the state stays readable.
    pty.simCommand(QStringLiteral("send junk\\r\\n"));
    ASSERT_TRUE(Wait::Until([&] { return StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("1 garbage")); }, 15000))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    EXPECT_EQ(form->linkPanel()->text(), getmsg(QStringLiteral("WITS in: %1 faults"), 28208).arg(1));
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    // Stop closes the line: what comes after reaches nothing.
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
    EXPECT_FALSE(form->mWitsLink->running());
    pty.simCommand(QStringLiteral("record 01211.5"));
    ASSERT_TRUE(pty.syncSimulator());
    EXPECT_FALSE(Wait::Until([] { return gValues[1] == 1.5f; }, 1000));
}

TEST_F(RoadsTest, ModbusStartReadsThePlcEverySamplingIntervalNamesItsFaultsAndStopEndsIt)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=65494")})); // -42
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].name = QStringLiteral("Hook load");
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gTimeOut = 1;
    // A delimiter of the line protocols that would split the numbers of the record.
    gDelimiter = QStringLiteral("-");
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1000);
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == -42.0f; }, 15000)) << gValues[1];
    // Each interval reads the register again.
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=43")));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 43.0f; }, 15000));
    // A busy PLC: the parameter is named and its field is empty, then the value comes back.
    ASSERT_TRUE(plc.knob(QStringLiteral("busy"), QStringLiteral("1")));
    ASSERT_TRUE(Wait::Until([&] { return StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("Hook load: device busy")); },
                            15000))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    EXPECT_EQ(form->linkPanel()->text(), getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209).arg(1).arg(1));
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=44")));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 44.0f; }, 15000));
    // Back: the fault is gone and the state reads as it did (never a blank panel).
    EXPECT_TRUE(Wait::Until([&] { return form->linkPanel()->text().isEmpty(); }, 5000));
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
    EXPECT_FALSE(form->Timer1->Enabled());
    const int asked = plc.requests();
    EXPECT_FALSE(Wait::Until([&] { return plc.requests() > asked; }, 2500));
}

// A PLC that answers every request, but wrongly: past the silence time the status bar and the
// first lines of its tool tip name its last fault, not silence alone; right answers end that.
TEST_F(RoadsTest, AModbusPlcThatAnswersWronglyIsNamedByItsLastFaultInTheStatusBar)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=42")}));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].name = QStringLiteral("Hook load");
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gTimeOut = 1;
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 42.0f; }, 15000)) << gValues[1];
    ASSERT_TRUE(plc.fault(QStringLiteral("protocol1"), -1));
    const QString modbus = getmsg(QStringLiteral("Modbus"), 28204);
    const QString fault = QStringLiteral("protocol id 1 in the reply");
    const QString start = getmsg(QStringLiteral("%1: no valid data since %2, last fault: %3"), 29767).section(QStringLiteral("%2"), 0, 0).arg(modbus);
    ASSERT_TRUE(Wait::Until([&] { return form->linkPanel()->text().startsWith(start); }, 15000))
        << form->linkPanel()->text().toStdString();
    const QString shown = form->linkPanel()->text();
    EXPECT_TRUE(shown.section(QStringLiteral("; "), 0, 0).endsWith(QStringLiteral(", last fault: ") + fault)) << shown.toStdString();
    const QStringList tip = StatusPanels::ToolTipOf(form->linkPanel()).split(QLatin1Char('\n'));
    ASSERT_GE(tip.size(), 2);
    EXPECT_EQ(tip[0], shown);
    EXPECT_TRUE(tip[1].startsWith(modbus + QStringLiteral(" has sent no valid data since "))) << tip[1].toStdString();
    EXPECT_TRUE(tip[1].contains(QStringLiteral("its last fault: ") + fault)) << tip[1].toStdString();
    EXPECT_TRUE(std::isnan(gValues[1])) << gValues[1];
    EXPECT_TRUE(form->Command1->toolTip().contains(fault)) << form->Command1->toolTip().toStdString();
    // Right answers again: the value, and nothing said.
    ASSERT_TRUE(plc.fault(QStringLiteral("none"), 0));
    EXPECT_TRUE(Wait::Until([] { return gValues[1] == 42.0f; }, 15000)) << gValues[1];
    EXPECT_TRUE(Wait::Until([&] { return form->linkPanel()->text().isEmpty(); }, 5000)) << form->linkPanel()->text().toStdString();
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// A Modbus TCP server that resets every connection as soon as it takes it, polled five times a
// second: it is called again a few seconds apart, not at every poll, the link rests while it
// waits (the processor time of the reader thread, where the PLC is polled), and the links' panel
// says that the device refuses the connection. Once it takes connections again, its values come
// back.
TEST_F(RoadsTest, AModbusServerThatResetsEveryConnectionIsCalledSecondsApartAndSaidToRefuse)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=42")}));
    ASSERT_TRUE(plc.resetEach(true));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].name = QStringLiteral("Hook load");
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gSamplingRate = 0.2 / 86400.0;
    gTimeOut = 5;
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    const QString refuses = QStringLiteral("127.0.0.1:%1 refuses the connection").arg(plc.port());
    const auto links = [&] { return StatusPanels::ToolTipOf(form->linkPanel()); };
    ASSERT_TRUE(Wait::Until([&] { return links().contains(refuses); }, 15000)) << links().toStdString();
    // Waited out to the longest time between tries, then counted over a span.
    Wait::Until([] { return false; }, Modbus::Poller::kMostBetweenTriesMs);
    const auto readerCpuMs = [] {
        timespec t{};
        ReaderThread::Run([&] { ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t); });
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const int before = plc.stats().connections;
    const qint64 cpuBefore = readerCpuMs();
    QElapsedTimer span;
    span.start();
    Wait::Until([] { return false; }, 12000);
    const qint64 cpuMs = readerCpuMs() - cpuBefore;
    const qint64 spanMs = span.elapsed();
    const int calls = plc.stats().connections - before;
    std::printf("%d connections and %lld ms of the reader thread's processor time in %lld ms\n", calls, (long long)cpuMs,
                (long long)spanMs);
    EXPECT_LE(calls, spanMs / Modbus::Poller::kMostBetweenTriesMs + 1);
    EXPECT_GE(calls, 1) << "the device is still tried";
    EXPECT_LT(cpuMs, spanMs / 100) << "the link did not rest while it waited";
    // Said in the status bar itself, not only behind it.
    EXPECT_TRUE(form->linkPanel()->text().contains(refuses)) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(std::isnan(gValues[1])) << gValues[1];
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    // It takes connections again: the values come.
    ASSERT_TRUE(plc.resetEach(false));
    EXPECT_TRUE(Wait::Until([] { return gValues[1] == 42.0f; }, 15000)) << gValues[1];
    EXPECT_TRUE(Wait::Until([&] { return !links().contains(refuses); }, 5000)) << links().toStdString();
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// An RTU PLC that is gone from its line: past the silence time every reading has no value, and
// the status bar says where and since when; when it is back, so are its values.
TEST_F(RoadsTest, AModbusRtuPlcGoneShowsNoValueAndSaysSoUntilItIsBack)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(3);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("modbus_server.py"), {QStringLiteral("--set"), QStringLiteral("HR:5=42")}));
    load(ProtocolName::ModbusRtu);
    gPortNumber = 3;
    gBaudRate = 9600;
    gParity = QStringLiteral("N");
    gDataBits = 8;
    gStopBits = QStringLiteral("1");
    gModbusUnitId = 1;
    gParameters[1].name = QStringLiteral("Hook load");
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gTimeOut = 1;
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 42.0f; }, 15000)) << gValues[1];
    pty.stopSimulator();
    // Said in the links' panel, whole in its tool tip; the state panel keeps the state.
    const auto links = [&] { return StatusPanels::ToolTipOf(form->linkPanel()); };
    ASSERT_TRUE(Wait::Until([&] { return links().contains(QStringLiteral("no answer from ")); }, 8000)) << links().toStdString();
    EXPECT_TRUE(std::isnan(gValues[1])) << gValues[1];
    EXPECT_TRUE(links().contains(QStringLiteral(" since "))) << links().toStdString();
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("modbus_server.py"), {QStringLiteral("--set"), QStringLiteral("HR:5=43")}));
    EXPECT_TRUE(Wait::Until([] { return gValues[1] == 43.0f; }, 15000)) << gValues[1];
    EXPECT_TRUE(Wait::Until([&] { return form->linkPanel()->text().isEmpty(); }, 5000)) << links().toStdString();
    EXPECT_EQ(form->panel(1)->text(), Text(AcquiringData));
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// "Sent when requested": a request the instrument does not answer within the time-out gives that
// parameter no value in its poll; no box stops anything, the links' panel says which request went
// unanswered, and the polls go on, the other parameters read in each. Answered again, its value
// comes back and the word goes.
TEST_F(RoadsTest, AnUnansweredRequestGivesNoValueAndPollingGoesOn)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "{n}.5\r\n"})")}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
    load(ProtocolName::SentWhenRequested);
    gNumberOfParameters = 2;
    for (int i = 1; i <= 2; ++i) {
        gParameters[i].name = QStringLiteral("P%1").arg(i);
        gParameters[i].Gain = 1;
        gParameters[i].max = 100;
        gSmoothValue[i] = 1;
    }
    gParameters[1].CommandString = QStringLiteral("A1?");
    gParameters[2].CommandString = QStringLiteral("B2?");
    gTimeOut = 1;
    gDelimiter = QStringLiteral(",");
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] >= 3.5f; }, 20000)) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_FALSE(gTimedOut);
    EXPECT_TRUE(std::isnan(gValues[2])) << gValues[2];
    EXPECT_TRUE(form->linkPanel()->text().contains(getmsg(QStringLiteral("%1: %2 of %3 without value"), 33910)
                                                       .arg(getmsg(QStringLiteral("Serial device"), 28202))
                                                       .arg(1)
                                                       .arg(2)))
        << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("P2: no answer to \"B2?\" within 1 s")))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    ASSERT_TRUE(pty.resetSimulator({QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "1.5\r\n", "B2?": "7\r\n"})")}));
    ASSERT_TRUE(Wait::Until([] { return gValues[2] == 7.0f; }, 20000));
    EXPECT_TRUE(Wait::Until([&] { return !StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("no answer")); }, 5000))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// The polled device's port is held by one at a time and each knows when it changes hands: the
// link pause (a window that talks on the port itself) takes it from the polls and the link resume
// gives it back, the polls going on; the port check counts it as ours, valid.
TEST_F(RoadsTest, ThePolledPortChangesHandsWithTheLinkPauseAndCountsAsValid)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "4.5\r\n"})")}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("1"));
    load(ProtocolName::SentWhenRequested);
    gParameters[1].CommandString = QStringLiteral("A1?");
    gTimeOut = 2;
    gDelimiter = QStringLiteral(",");
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_TRUE(Wait::Until([] { return gValues[1] == 4.5f; }, 15000));
    // The port check: the port the polls hold is ours, not taken by anything else.
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->CheckSerialPort();
    EXPECT_TRUE(gComPortValid[1]);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(getmsg(QStringLiteral("Valid Ports are "), 394) + getmsg(QStringLiteral(" Com"), 393) +
                                                  QStringLiteral("1 ")))
        << dialogs->messages()[0].toStdString();
    dialogs->clear();
    // The link pause: the port is free for the serial-port control.
    ASSERT_TRUE(DataLink::DataComOpen());
    DataLink::SetWatchdogEnabled(false);
    DataLink::CloseDataCom();
    form->MSComm1->setCommPort(1);
    form->MSComm1->setPortOpen(true);
    EXPECT_TRUE(form->MSComm1->PortOpen());
    form->MSComm1->setPortOpen(false);
    // The link resume: the polls have it again, and read what the device says now.
    ASSERT_TRUE(pty.resetSimulator({QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "5.5\r\n"})")}));
    DataLink::OpenDataCom();
    DataLink::SetWatchdogEnabled(true);
    EXPECT_FALSE(form->TDataCom1->isOpen()) << "the data link took the polled device's line";
    EXPECT_FALSE(form->Timer2->Enabled()) << "a watchdog that would take the line for the data link";
    EXPECT_TRUE(Wait::Until([] { return gValues[1] == 5.5f; }, 15000));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}
