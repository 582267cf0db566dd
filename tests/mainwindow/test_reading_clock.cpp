// Readings held against the moment they were taken, on every road a record comes by. While the
// program does not run (here its thread sleeps, as a stopped process's does, while the peers go
// on) what a source sends waits in the line, the socket or a reply: such records are set aside and
// counted, never taken under the time they are read at, and the span is said once, in the links'
// panel and the alarm log. A source faster than the sampling gives one reading per interval, and
// what it sends between is counted in the links' tool tip.

#include "acquisition/alarmlog.h"
#include "acquisition/linksilence.h"
#include "acquisition/opclink.h"
#include "acquisition/readingclock.h"
#include "acquisition/readingoutlets.h"
#include "acquisition/readingstate.h"
#include "acquisition/webpages.h"
#include "acquisition/witslink.h"
#include "datafile/dbase.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "modbussim.h"
#include "websim.h"
#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "settings/wits.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// The device's web server, its slow pages late by a second, saying each request it gets.
class SlowWebServer {
public:
    ~SlowWebServer()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    bool start(const QString &folder)
    {
        m_proc.start(PtyPair::pythonProgram(), {PtyPair::simDir() + QStringLiteral("/web_sim.py"), QStringLiteral("--dir"), folder,
                                                QStringLiteral("--slow-ms"), QStringLiteral("1000")});
        if (!m_proc.waitForStarted(10000) || !Wait::Until([&] { return read().contains('\n'); }, 15000) || !m_out.startsWith("READY "))
            return false;
        m_address = QStringLiteral("127.0.0.1:") + QString::fromLatin1(m_out.mid(6, m_out.indexOf('\n') - 6).trimmed());
        m_out.clear();
        return true;
    }
    // The server has got a request for `path`.
    bool got(const QString &path, int timeoutMs)
    {
        return Wait::Until([&] { return read().contains("GOT " + path.toLatin1()); }, timeoutMs);
    }
    QString address() const { return m_address; }

private:
    const QByteArray &read()
    {
        m_out += m_proc.readAllStandardOutput();
        return m_out;
    }
    QProcess m_proc;
    QByteArray m_out;
    QString m_address;
};

class ReadingClockTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        ASSERT_TRUE(folder.isValid());
        Clock::useSystemClock();
    }
    void TearDown() override
    {
        ReadingOutlets::Clear(&ReadingOutlets::Hooks::witsOut);
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        OpcLink::Reset();
        if (deviceFd >= 0)
            ::close(deviceFd);
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }

    // The main window with one device parameter sampled every second; every reading taken is
    // kept with its time and value.
    void load(const QString &protocol, int port = 1)
    {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol);
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QString::number(port));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        gNumberOfParameters = 1;
        gDisplayParameterCount = 0;
        gParameters[1].name = QStringLiteral("P1");
        gParameters[1].Gain = 1;
        gParameters[1].max = 100;
        gSmoothValue[1] = 1;
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        gSamplingRate = 1.0 / 86400.0;
        gTimeOut = 5;
        ReadingOutlets::Hooks h;
        h.witsOut = [this](double t) {
            taken.push_back({t, gValues[1]});
            takenSteady.push_back(gReadingSteadyMs);
            takenEnds.push_back(Acquisition::Gate().endOf(gReadingSteadyMs, Acquisition::IntervalMs()));
        };
        ReadingOutlets::Install(std::move(h));
    }
    // Connect and Start from the toolbar, as the operator does.
    void acquire()
    {
        form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
        gDisplayParameterCount = 0;
        form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    }
    // The program does not run: its thread sleeps past the pulse's limit, as a stopped
    // process's does, while the peers go on; `meanwhile` (on the reader thread) is what a peer does
    // once the stall has begun. Returns the moment the program runs again.
    double stall(const std::function<void()> &meanwhile = {})
    {
        HoldTheProgram(int(Clock::kStallMs) + 600, meanwhile);
        return Clock::Now();
    }
    // The links' panel says the last span without readings, with `waited` records set aside
    // (none: the span alone); the alarm log holds `spans` of them.
    void expectStallSaid(std::int64_t waited, int spans = 1)
    {
        const QString pattern = waited > 0 ? getmsg(QStringLiteral("No readings from %1 to %2: %3 set aside"), 32201)
                                           : getmsg(QStringLiteral("No readings from %1 to %2"), 32200);
        const QString time = QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
        QString shown = pattern.arg(QStringLiteral("TIMEFROM"), QStringLiteral("TIMETO"));
        if (waited > 0)
            shown = shown.arg(waited);
        const QRegularExpression said(QStringLiteral("(^|; )") +
                                      QRegularExpression::escape(shown).replace(QStringLiteral("TIMEFROM"), time).replace(QStringLiteral("TIMETO"), time) +
                                      QStringLiteral("($|; )"));
        ASSERT_TRUE(said.isValid()) << said.pattern().toStdString();
        EXPECT_TRUE(said.match(form->linkPanel()->text()).hasMatch()) << form->linkPanel()->text().toStdString();
        EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel())
                        .contains(getmsg(QStringLiteral("The program did not run from %1 to %2 (it was stopped, or the computer slept "
                                                        "or stalled), so it could take no readings then."),
                                         32202)
                                      .section(QStringLiteral("%1"), 0, 0)))
            << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
        // The span is in the alarm log, begun and ended.
        int logged = 0;
        for (const AlarmLog::Entry &e : AlarmLog::Entries())
            if (e.row.kind == QLatin1String("Link") &&
                e.row.parameter == getmsg(QStringLiteral("No readings: the program did not run"), 32205)) {
                ++logged;
                EXPECT_FALSE(e.open);
                EXPECT_GE(e.row.end - e.row.start, (Clock::kStallMs - 500) / 86400000.0);
            }
        EXPECT_EQ(logged, spans);
        // Said in the bar, never in a box.
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    }
    // The values of the readings taken (no value left out).
    std::vector<float> values() const
    {
        std::vector<float> out;
        for (const auto &t : taken)
            if (!std::isnan(t.second))
                out.push_back(t.second);
        return out;
    }
    // The readings taken after `moment`, as (time, value).
    std::vector<std::pair<double, float>> takenAfter(double moment) const
    {
        std::vector<std::pair<double, float>> out;
        for (const auto &t : taken)
            if (t.first > moment)
                out.push_back(t);
        return out;
    }
    // Writes to the pty's device end, held open from the first write on, without letting the
    // program run (from the reader thread too, inside a stall).
    bool sendOnLine(const QByteArray &bytes)
    {
        if (deviceFd < 0)
            deviceFd = ::open(QFile::encodeName(pty.deviceEnd()).constData(), O_WRONLY | O_NOCTTY);
        return deviceFd >= 0 && ::write(deviceFd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    int deviceFd = -1;

    QString oldCwd;
    QTemporaryDir folder;
    // Ends after the window, which would say its line lost.
    PtyPair pty;
    std::unique_ptr<MainForm> form;
    std::vector<std::pair<double, float>> taken;
    std::vector<qint64> takenSteady; // the readings' moments on the steady count, in ms
    std::vector<qint64> takenEnds;   // where each reading's interval ends, as the program placed it then
};

QString hmiPage(const QString &cell)
{
    return QStringLiteral("<table><tr><th>Name</th><th>Value</th></tr>\n<tr><td>P1</td>\n<td><b>") + cell +
           QStringLiteral("</b></td></tr>\n</table>");
}

} // namespace

// The data link: what the instrument sent during the stall is set aside and counted; rows go on
// with the records sent after it, each under its own second; a row without values marks where the
// span began, and the span is said once.
TEST_F(ReadingClockTest, DataLinkRecordsThatWaitedThroughAStallAreSetAsideAndTheSpanSaid)
{
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--params"), QStringLiteral("1"),
                                                                   QStringLiteral("--delimiter"), QStringLiteral(" "),
                                                                   QStringLiteral("--terminator"), QStringLiteral("\\r")}));
    load(ProtocolName::Formatted);
    dialogs->answerMsgBox(Dialogs::vbYes);
    ASSERT_TRUE(form->StartReading());
    form->setCommand(QStringLiteral("mnuFileRecord"), [this] { gRecordFile = folder.filePath(QStringLiteral("rig.mdb")); });
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    gDisplayParameterCount = 0;
    form->SaveData = true;
    dialogs->answerMsgBox(Dialogs::vbOK); // "File Name not Supplied"
    dialogs->answerModal([](QDialog &d) {
        d.accept();
        return int(QDialog::Accepted);
    });
    form->Toolbar1_ButtonClick(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_EQ(gDataFileName, folder.filePath(QStringLiteral("rig.mdb")));
    dialogs->clear();
    pty.simCommand(QStringLiteral("record 1"));
    ASSERT_TRUE(Wait::Until([&] { return taken.size() == 1; }, 10000));
    // During the stall the instrument sends three records.
    bool sent = false;
    const double wake = stall([&] { sent = sendOnLine("12:00:01 2\r12:00:02 3\r12:00:03 4\r"); });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Wait::Until([] { return Acquisition::WaitedSetAside() == 3; }, 5000)) << Acquisition::WaitedSetAside();
    pty.simCommand(QStringLiteral("record 5"));
    ASSERT_TRUE(Wait::Until([&] { return taken.size() >= 3; }, 10000));
    expectStallSaid(3);
    // After the stall: the reading without values, then the record sent after it, never one sent in it.
    const auto after = takenAfter(wake - 0.5 / 86400.0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FLOAT_EQ(after[0].second, 5.0f);
    EXPECT_TRUE(std::isnan(taken[1].second));
    EXPECT_LT(taken[1].first, wake - (Clock::kStallMs - 500) / 86400000.0) << "marked where the span began";
    // The rows: 1, the row without values, 5.
    dbase::CloseLogTable();
    db::Connection con;
    con.open(folder.filePath(QStringLiteral("rig.mdb")), db::OpenMode::ReadOnly);
    QStringList rows;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
        rows << (rs.value(0).isNull() ? QStringLiteral("-") : rs.value(0).toString());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1"), QStringLiteral("-"), QStringLiteral("5")}));
}

// A web page whose request went out before the stall may hold values of any moment in it: it is
// set aside. The next page is a reading.
TEST_F(ReadingClockTest, AWebPageAskedForBeforeAStallIsSetAside)
{
    QTemporaryDir pages;
    QFile f(pages.filePath(QStringLiteral("hmi.htm")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(hmiPage(QStringLiteral("0012.50&nbsp;bar")).toLatin1());
    f.close();
    SlowWebServer server;
    ASSERT_TRUE(server.start(pages.path()));
    load(ProtocolName::NuvoHmi);
    gDaqAddress = server.address();
    form->Timer5->setEnabled(false);
    form->ChangeCurrentStatus(Text(AcquiringData));
    // The board parser takes a page once it has seen one of its length.
    gDaqPage = QStringLiteral("hmi.htm");
    for (int k = 0; k < 2; ++k) {
        form->Timer5_Timer();
        ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 10000));
    }
    ASSERT_EQ(taken.size(), 1u);
    // The next page is asked for, and the program stalls while the server answers it.
    QFile g(pages.filePath(QStringLiteral("hmi.htm")));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(hmiPage(QStringLiteral("0013.50&nbsp;bar")).toLatin1());
    g.close();
    gDaqPage = QStringLiteral("slow/hmi.htm");
    form->Timer5_Timer();
    ASSERT_TRUE(server.got(QStringLiteral("/slow/hmi.htm"), 10000));
    stall();
    ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 10000));
    EXPECT_EQ(Acquisition::WaitedSetAside(), 1);
    EXPECT_EQ(values(), std::vector<float>{12.5f}) << "the page of the stall taken as a reading of now";
    gDaqPage = QStringLiteral("hmi.htm");
    form->Timer5_Timer();
    ASSERT_TRUE(Wait::Until([&] { return !form->Inet1->busy(); }, 10000));
    EXPECT_EQ(values(), (std::vector<float>{12.5f, 13.5f}));
    expectStallSaid(1);
}

// The OPC record built before a stall holds the items' values of then: set aside when it is taken
// after it; the next one built is a reading.
TEST_F(ReadingClockTest, AnOpcRecordBuiltBeforeAStallIsSetAside)
{
    QStringList latest = {QStringLiteral("12.5")};
    OpcLink::Hooks h;
    h.connectAcquisition = [] {};
    h.itemCount = [&] { return int(latest.size()); };
    h.itemText = [&](int k) { return gDelimiter + latest[k - 1]; };
    OpcLink::Install(std::move(h));
    load(ProtocolName::OpcServer);
    form->Timer7->setEnabled(false);
    form->Timer8->setEnabled(false);
    form->ChangeCurrentStatus(Text(AcquiringData));
    form->Timer8_Timer();
    form->Timer7_Timer();
    ASSERT_EQ(taken.size(), 1u);
    Wait::Until([] { return false; }, 600); // half an interval between readings
    form->Timer8_Timer();
    stall();
    latest = {QStringLiteral("13.5")};
    form->Timer7_Timer();
    EXPECT_EQ(values(), std::vector<float>{12.5f}) << "the record of the stall taken as a reading of now";
    EXPECT_EQ(Acquisition::WaitedSetAside(), 1);
    form->Timer8_Timer();
    form->Timer7_Timer();
    EXPECT_EQ(values(), (std::vector<float>{12.5f, 13.5f}));
    expectStallSaid(1);
}

// The PLC's reply to a poll that went out before the stall, read after it, is set aside; the next
// poll's value is the reading. A stall between polls, longer than the PLC's silence time, is no
// silence of the PLC: each stall is marked by one reading without values, and no other comes.
TEST_F(ReadingClockTest, AModbusReplyToAPollSentBeforeAStallIsSetAside)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start({QStringLiteral("HR:5=42")}));
    // The supervision's silence time is long: the polls by hand below leave pauses.
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SilenceModbus"), QStringLiteral("60"));
    load(ProtocolName::ModbusTcp);
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gParameters[1].CommandString = QStringLiteral("HR 5 int16");
    gTimeOut = 2; // the PLC's own silence time: two seconds
    acquire();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return !taken.empty() && taken.back().second == 42.0f; }, 15000));
    // The polls by hand. The next reply comes late, with 43; the program stalls while it comes.
    form->Timer1->setEnabled(false);
    Wait::Until([] { return false; }, 1200); // a poll under way ends
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=43")));
    ASSERT_TRUE(plc.knob(QStringLiteral("late"), QStringLiteral("800")));
    form->Timer1_Timer();
    Wait::Until([] { return false; }, 200); // the request leaves
    const double wake = stall();
    ASSERT_TRUE(Wait::Until([] { return Acquisition::WaitedSetAside() >= 1; }, 10000));
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=44")));
    Wait::Until([] { return false; }, 600); // half an interval since the reading without values
    form->Timer1_Timer();
    ASSERT_TRUE(Wait::Until([&] { return taken.back().second == 44.0f; }, 15000));
    EXPECT_EQ(Acquisition::WaitedSetAside(), 1);
    for (const auto &t : takenAfter(wake))
        EXPECT_TRUE(t.second != 43.0f) << "the reply of the stall taken as a reading of now";
    // The polls on their timer again, and a stall between two of them.
    form->Timer1->setEnabled(true);
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=45")));
    ASSERT_TRUE(Wait::Until([&] { return taken.back().second == 45.0f; }, 15000));
    const double again = stall();
    ASSERT_TRUE(plc.knob(QStringLiteral("set"), QStringLiteral("HR:5=46")));
    ASSERT_TRUE(Wait::Until([&] { return taken.back().second == 46.0f; }, 15000));
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const auto &t) { return std::isnan(t.second); }), 2);
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [&](const auto &t) { return t.first > again && std::isnan(t.second); }), 0)
        << "the PLC said silent after the stall";
    expectStallSaid(1, 2);
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// WITS records that came in while the program did not run are set aside, all of them, and the
// span said; none is taken under the time it is read at.
TEST_F(ReadingClockTest, WitsRecordsThatWaitedThroughAStallAreSetAside)
{
    ASSERT_TRUE(pty.start());
    pty.mapPort(2);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("wits_sender.py"), {}));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Parameter1"), QStringLiteral("WitsItem"), QStringLiteral("0108"));
    load(ProtocolName::WitsLevel0, 2);
    acquire();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    pty.simCommand(QStringLiteral("record 01081000"));
    ASSERT_TRUE(Wait::Until([&] { return !taken.empty(); }, 15000));
    // Six records a quarter second apart (1002 to 1007, on from the sender's count): two read while
    // the program runs, four sent while it sleeps.
    pty.simCommand(QStringLiteral("paced 2 250"));
    const auto before = [&] { return std::count_if(taken.begin(), taken.end(), [](const auto &t) { return t.second > 1000.5f; }); };
    ASSERT_TRUE(Wait::Until([&] { return before() == 2; }, 10000)) << before();
    bool sent = true;
    const double wake = stall([&] {
        for (int k = 4; k <= 7; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            sent = sendOnLine("&&\r\n0108" + QByteArray::number(1000 + k) + "\r\n!!\r\n") && sent;
        }
    });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Wait::Until([&] { return Acquisition::WaitedSetAside() + before() == 6; }, 10000)) << Acquisition::WaitedSetAside();
    EXPECT_EQ(Acquisition::WaitedSetAside(), 4);
    for (const auto &t : takenAfter(wake))
        EXPECT_TRUE(std::isnan(t.second)) << "a record of the stall taken as a reading of now: " << t.second << " at "
                                          << (t.first - wake) * 86400.0 << " s after the wake";
    expectStallSaid(4);
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// The intermittent lines that waited in the port through a stall are set aside and counted; the
// next line is taken.
TEST_F(ReadingClockTest, IntermittentLinesThatWaitedThroughAStallAreSetAside)
{
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    load(ProtocolName::Intermittent);
    gDelimiter = QStringLiteral(",");
    acquire();
    ASSERT_TRUE(form->SerialRoad1->isOpen());
    ASSERT_TRUE(pty.deliverToProgram("13-Dec-2025 08:15:30,1\r"));
    ASSERT_TRUE(Wait::Until([&] { return gValues[1] == 1.0f; }, 5000)) << form->linkPanel()->text().toStdString();
    bool sent = false;
    stall([&] { sent = sendOnLine("13-Dec-2025 08:15:31,2\r13-Dec-2025 08:15:32,3\r"); });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Wait::Until([] { return Acquisition::WaitedSetAside() == 2; }, 5000)) << Acquisition::WaitedSetAside();
    EXPECT_EQ(gValues[1], 1.0f);
    ASSERT_TRUE(pty.deliverToProgram("13-Dec-2025 08:15:40,4\r"));
    ASSERT_TRUE(Wait::Until([&] { return gValues[1] == 4.0f; }, 5000));
    expectStallSaid(2);
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// "S&S DAS 104" pushes lines that the reading timer reads: those that waited through a stall are
// set aside and counted; the next line is taken.
TEST_F(ReadingClockTest, SsDasLinesThatWaitedThroughAStallAreSetAside)
{
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    load(ProtocolName::SSDas104);
    acquire();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return form->SerialRoad1->isOpen(); }, 10000));
    ASSERT_TRUE(sendOnLine("\r12:00:00 1.0\r"));
    ASSERT_TRUE(Wait::Until([&] { return values() == std::vector<float>{1.0f}; }, 10000));
    bool sent = false;
    const double wake = stall([&] { sent = sendOnLine("12:00:01 2.0\r12:00:02 3.0\r12:00:03 4.0\r"); });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Wait::Until([] { return Acquisition::WaitedSetAside() == 3; }, 5000)) << Acquisition::WaitedSetAside();
    // Lines sent after the stall are readings of their own moments; never one of the stall.
    ASSERT_TRUE(sendOnLine("12:00:04 5.0\r12:00:05 6.0\r"));
    ASSERT_TRUE(Wait::Until([&] { return !takenAfter(wake).empty() && takenAfter(wake).back().second >= 5.0f; }, 10000));
    for (const auto &t : takenAfter(wake))
        EXPECT_TRUE(std::isnan(t.second) || t.second >= 5.0f) << t.second;
    expectStallSaid(3);
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// A polled instrument that answers slowly holds the program in its wait for the answer: that is
// no stall. Its readings are taken, and no span without readings is said.
TEST_F(ReadingClockTest, ASlowPolledInstrumentIsNoStall)
{
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "{n}.5\r\n"})"),
                                                                   QStringLiteral("--reply-ms"), QString::number(Clock::kStallMs + 400)}));
    load(ProtocolName::SentWhenRequested);
    gParameters[1].CommandString = QStringLiteral("A1?");
    gTimeOut = 5;
    gDelimiter = QStringLiteral(",");
    const quint64 stalls = Clock::LastStall().number;
    acquire();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return values().size() >= 2; }, 30000));
    EXPECT_EQ(values(), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(Clock::LastStall().number, stalls);
    EXPECT_EQ(taken.size(), values().size()) << "a reading without values";
    EXPECT_EQ(form->linkPanel()->text(), QString());
    form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
}

// A web page fetched twice a second gives one reading a second, one in every interval in which a
// page came; the pages between readings are counted in the links' tool tip.
TEST_F(ReadingClockTest, AWebPageFetchedTwiceASecondGivesOneEvenReadingASecond)
{
    QTemporaryDir pages;
    QFile f(pages.filePath(QStringLiteral("hmi.htm")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(hmiPage(QStringLiteral("0012.50&nbsp;bar")).toLatin1());
    f.close();
    SlowWebServer server;
    ASSERT_TRUE(server.start(pages.path()));
    load(ProtocolName::NuvoHmi);
    gDaqAddress = server.address();
    gDaqPage = QStringLiteral("hmi.htm");
    // Each page's arrival, as the program stamped it, and where the interval it came in ends.
    std::vector<std::pair<qint64, qint64>> pagesAt;
    const QMetaObject::Connection stamped =
        QObject::connect(form->Inet1, &WebPages::PageLink::PageReady, form.get(), [&](int, const QString &, const Clock::Arrival &a) {
            pagesAt.push_back({a.at.steadyMs, Acquisition::Gate().endOf(a.at.steadyMs, Acquisition::IntervalMs())});
        });
    int pagesIn = 0;
    const QMetaObject::Connection counted = QObject::connect(form->Text1, &QPlainTextEdit::textChanged, [&] { ++pagesIn; });
    form->ChangeCurrentStatus(Text(AcquiringData));
    Acquisition::ResetReadingGuard();
    form->Timer5->setEnabled(true);
    ASSERT_EQ(form->Timer5->Interval(), 500);
    ASSERT_TRUE(Wait::Until([&] { return taken.size() >= 7; }, 30000));
    form->ChangeCurrentStatus(Text(AcquiringPaused));
    QObject::disconnect(counted);
    QObject::disconnect(stamped);
    // Judged on the pages' own arrivals, not on the clock between readings: a loaded machine
    // fetches a page late now and then, and an interval in which none came has no reading. Each
    // reading is a page, under its arrival; every interval in which a page came has its reading,
    // never two.
    const qint64 interval = Acquisition::IntervalMs();
    ASSERT_EQ(takenSteady.size(), taken.size());
    ASSERT_FALSE(pagesAt.empty());
    const auto since = [&](qint64 ms) { return std::to_string(ms - pagesAt.front().first) + " ms"; };
    for (const qint64 r : takenSteady)
        EXPECT_TRUE(std::any_of(pagesAt.begin(), pagesAt.end(), [r](const auto &p) { return p.first == r; }))
            << "a reading at " << since(r) << " is no page's arrival";
    for (std::size_t n = 1; n < takenEnds.size(); ++n)
        EXPECT_LT(takenSteady[n - 1], takenEnds[n] - interval) << "two readings in the interval ending at " << since(takenEnds[n]) << ": at "
                                                                << since(takenSteady[n - 1]) << " and " << since(takenSteady[n]);
    for (const auto &[at, end] : pagesAt) {
        if (at < takenSteady.front() || at > takenSteady.back())
            continue;
        // The interval as it stood when the page came: the ends move now and then into the widest
        // gap between the records, and a reading taken after holds its interval as it stands then.
        const bool read = std::any_of(takenSteady.begin(), takenSteady.end(), [&, end = end](qint64 r) { return r >= end - interval && r < end; });
        EXPECT_TRUE(read) << "the interval ending at " << since(end) << " had the page of " << since(at) << " and no reading";
    }
    const std::int64_t aside = Acquisition::LeftAside(Acquisition::LinkSource::WebPage);
    EXPECT_GE(aside, std::int64_t(taken.size()) - 3);
    // The first page sets the parser's length and is no reading: every other page is a reading or
    // left aside (a page may still be on its way as the count ends).
    EXPECT_NEAR(double(std::int64_t(taken.size()) + aside), double(pagesIn - 1), 2.0);
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel())
                    .contains(QStringLiteral("records that came between readings were left aside")))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
}

// The window's thread held busy (as by a print or an export; the program runs on) while a polled
// instrument answers and while a logger sends its lines: no poll and no read waits for the window.
// Every reply and every line sent becomes a reading of its own, once, under the moment it came;
// those of the busy span are readings of that span, and nothing is set aside or left aside.
TEST_F(ReadingClockTest, AWindowHeldBusyDelaysNoPollAndNoRead)
{
    const struct {
        const char *name;
        QString protocol;
        QStringList instrument;
    } cases[] = {
        {"sent when requested", ProtocolName::SentWhenRequested, {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "{n}.5\r\n"})")}},
        {"Data Taker a", ProtocolName::DataTakerA,
         {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--params"), QStringLiteral("1"), QStringLiteral("--run"),
          QStringLiteral("--period"), QStringLiteral("1000")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        taken.clear();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        const QString log = folder.filePath(QStringLiteral("sent-%1.log").arg(c.protocol.size()));
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), c.instrument + QStringList{QStringLiteral("--log"), log}));
        load(c.protocol);
        gParameters[1].CommandString = QStringLiteral("A1?");
        gDelimiter = QStringLiteral(",");
        const quint64 stalls = Clock::LastStall().number;
        acquire();
        ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
        ASSERT_TRUE(Wait::Until([&] { return values().size() >= 2; }, 20000));
        // The window's thread alone sleeps: a busy window, no stall.
        const double busyFrom = Clock::Now();
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        const double busyTo = Clock::Now();
        ASSERT_TRUE(Wait::Until([&] { return !taken.empty() && taken.back().first > busyTo + 1.5 / 86400.0; }, 20000));
        form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
        pty.stop();
        // What the instrument sent, and when: "<n> <seconds since the epoch> <value>".
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<std::pair<double, float>> sent;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 3)
                sent.push_back({vb::FromDateTime(QDateTime::fromMSecsSinceEpoch(qint64(parts[1].toDouble() * 1000.0))), parts[2].toFloat()});
        }
        // Each reading is a value sent, under the moment it came.
        std::vector<float> read = values();
        for (const auto &t : taken) {
            const auto s = std::find_if(sent.begin(), sent.end(), [&](const auto &x) { return x.second == t.second; });
            ASSERT_NE(s, sent.end()) << t.second;
            EXPECT_NEAR((t.first - s->first) * 86400.0, 0.0, 0.5) << "the reading of " << t.second << " under another moment";
        }
        // Every value sent from the first reading to the last is a reading.
        std::vector<float> between;
        for (const auto &s : sent)
            if (s.second >= read.front() && s.second <= read.back())
                between.push_back(s.second);
        EXPECT_EQ(read, between) << "a poll or a line without its reading";
        EXPECT_GE(std::count_if(taken.begin(), taken.end(), [&](const auto &t) { return t.first > busyFrom && t.first < busyTo; }), 3)
            << "readings of the busy span";
        EXPECT_EQ(Clock::LastStall().number, stalls) << "a busy window taken for a stall";
        EXPECT_EQ(Acquisition::WaitedSetAside(), 0);
        EXPECT_EQ(Acquisition::LeftAside(Acquisition::LinkSource::Device), 0);
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        form.reset();
        dialogs->clear();
    }
}

// The window's thread held busy (a long print, an export, a box) for 0.5 to 5 s costs no reading
// of a PLC polled once an interval, nor of a web page fetched once an interval: their polls and
// fetches go on meanwhile, and every reply and page becomes a row under its own moment. The device
// puts its own clock into each value (ms, five digits): the readings' times stand apart as those
// clocks do, an interval apart, none missing.
TEST_F(ReadingClockTest, AWindowHeldBusyCostsNoReadingOfAPlcOrAWebPage)
{
    QTemporaryDir pages;
    QFile f(pages.filePath(QStringLiteral("hmi.htm")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(hmiPage(QStringLiteral("{stamp}&nbsp;ms")).toLatin1());
    f.close();
    WebServer web;
    ASSERT_TRUE(web.start(pages.path()));
    RawModbusServer plc;
    ASSERT_TRUE(plc.start({}));
    ASSERT_TRUE(plc.stamp(50));
    const int busyMs[] = {500, 1300, 2600, 5000};
    for (const QString &protocol : {ProtocolName::ModbusTcp, ProtocolName::NuvoHmi}) {
        SCOPED_TRACE(protocol.toStdString());
        taken.clear();
        load(protocol);
        // The clock's steps are no moves that the sensitivity rule takes at once.
        gParameters[1].max = 200000;
        gSensitivityCriterion = 50;
        gModbusHost = QStringLiteral("127.0.0.1");
        gModbusPort = plc.port();
        gModbusUnitId = 1;
        gParameters[1].CommandString = QStringLiteral("HR 50 uint32 AB");
        gDaqAddress = web.address();
        gDaqPage = QStringLiteral("stamp/hmi.htm");
        acquire();
        ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
        if (protocol == ProtocolName::NuvoHmi) {
            form->Timer5->setInterval(1000);
            form->Timer5->setEnabled(true);
        }
        ASSERT_TRUE(Wait::Until([&] { return values().size() >= 3; }, 15000)) << values().size();
        for (const int ms : busyMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::size_t before = taken.size();
            ASSERT_TRUE(Wait::Until([&] { return taken.size() >= before + 2; }, 15000)) << "after " << ms << " ms busy";
        }
        form->Toolbar1_ButtonClick(QStringLiteral("Stop"));
        ASSERT_GE(taken.size(), 10u);
        // The device's clock of each reading, in ms, counted on from the first.
        std::vector<qint64> device;
        for (const auto &t : taken) {
            ASSERT_FALSE(std::isnan(t.second)) << "a reading without values at " << vb::TimeText(t.first).toStdString();
            qint64 v = qint64(t.second) - 10000;
            while (!device.empty() && v < device.back() - 45000)
                v += 90000;
            device.push_back(v);
        }
        for (std::size_t k = 1; k < taken.size(); ++k) {
            const double gap = (taken[k].first - taken[k - 1].first) * 86400000.0;
            EXPECT_NEAR(gap, double(device[k] - device[k - 1]), 60.0) << "reading " << k << " is not under its own moment";
            // One an interval: a reading lost leaves two intervals between its neighbours.
            EXPECT_TRUE(gap > 500 && gap < 1500) << "reading " << k << " came " << gap << " ms after the one before";
        }
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        form.reset();
    }
}

