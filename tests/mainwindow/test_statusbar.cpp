// The status bar at 1280 × 800 in both languages, with every link's panel on (WITS in or
// Modbus, WITS out, the broker) and with one link down: every panel's text is whole but for the
// file's folders (its start and the file's own name stay), every panel stays on the screen, and
// each tool tip gives the whole text with the details the panel leaves out. A link that falls
// silent is named in the links' panel and in the alarm banner, and both end when data come.

#include "acquisition/alarmlist.h"
#include "acquisition/linksilence.h"
#include "acquisition/modbusread.h"
#include "acquisition/witsrecords.h"
#include "languagewindowfixture.h"
#include "mainwindow/statuspanels.h"
#include "mqtt/mqttdialog.h"
#include "mqtt/publisher.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "settings/readingtimes.h"
#include "witsout/install.h"
#include "witsout/witsoutlink.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

using namespace testing_kora;

namespace {

class StatusBarTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        form->LinkWatch->setEnabled(false);
        // As Connect leaves it: maximised on the rig's screen.
        form->showMaximized();
        ASSERT_TRUE(Wait::Until([&] { return form->isVisible(); }, 2000));
        // The panels WITS out and the broker add, as they add them, shown as they show them.
        witsOut = addPanel(QStringLiteral("lblWitsOut"));
        broker = addPanel(QStringLiteral("BrokerPanel"));
    }
    void TearDown() override
    {
        Acquisition::ResetLinkSilence();
        LanguageWindowTest::TearDown();
    }

    QLabel *addPanel(const QString &name)
    {
        auto *l = new QLabel(form.get());
        l->setObjectName(name);
        form->StatusBar1->addPermanentWidget(l);
        return l;
    }

    // The state, the file, the date and the time as acquisition into a file shows them.
    void acquiringInto(const QString &file)
    {
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
        form->panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + file);
        form->panel(4)->setText(QStringLiteral("10:00:01"));
    }

    void settle()
    {
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
    }

    // Every panel shown lies inside the bar and is whole (but `cut`, a long text that may be cut),
    // the file's but for its folders; each tool tip gives the whole text.
    void expectReadable(const QString &picture, const QLabel *cut = nullptr)
    {
        settle();
        ASSERT_LE(form->frameGeometry().width(), 1280);
        ASSERT_GE(form->width(), 1270);
        const QRect bar = form->StatusBar1->rect();
        for (QLabel *l : form->StatusBar1->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (l->isHidden())
                continue;
            SCOPED_TRACE(l->objectName().toStdString() + ": " + l->text().toStdString());
            EXPECT_TRUE(bar.contains(l->geometry())) << "panel beyond the bar";
            EXPECT_TRUE(StatusPanels::ToolTipOf(l).startsWith(l->text()));
            if (l != form->panel(2) && l != cut) {
                EXPECT_EQ(StatusPanels::ShownText(l).toStdString(), l->text().toStdString()) << "cut at " << l->width() << " px";
            }
        }
        // The file's panel may leave out folders, never the start or the file's own name.
        const QString file = StatusPanels::ShownText(form->panel(2));
        EXPECT_TRUE(file.startsWith(getmsg(QStringLiteral("Current File: "), 386))) << file.toStdString();
        EXPECT_TRUE(file.endsWith(form->panel(2)->text().mid(form->panel(2)->text().lastIndexOf(QLatin1Char('/')))))
            << file.toStdString();
        EXPECT_NE(StatusPanels::ToolTipOf(form->panel(1)), QStringLiteral("Status"));
        if (picture.isEmpty())
            return;
        EXPECT_TRUE(KeepPicture(*form, language(), picture));
        EXPECT_TRUE(KeepPicture(*form->StatusBar1, language(), picture + QStringLiteral("-bar")));
    }

    // Listening, with three clients and nothing dropped.
    static WitsOut::Status witsOutOn()
    {
        WitsOut::Status s;
        s.on = true;
        s.listening = QStringLiteral("0.0.0.0:10001");
        s.clients = 3;
        s.sent = 120345;
        return s;
    }
    static Mqtt::Status brokerConnected()
    {
        Mqtt::Status s;
        s.publishing = true;
        s.broker = QStringLiteral("broker.rig7.example.org:8883");
        s.connected = true;
        return s;
    }
    // The panel's tool tip gives the link's whole text, the address or the broker in it.
    static void expectWholeInToolTip(const QLabel *panel, const QString &whole, const QString &where)
    {
        EXPECT_TRUE(whole.contains(where)) << whole.toStdString();
        EXPECT_TRUE(StatusPanels::ToolTipOf(panel).contains(whole)) << StatusPanels::ToolTipOf(panel).toStdString();
    }

    QLabel *witsOut = nullptr;
    QLabel *broker = nullptr;
};

const QString kFile = QStringLiteral("/home/driller/Documents/KORA/Rig 7 well 12 run 3 night shift.mdb");

} // namespace

// Every link on: WITS in with its faults counted, WITS out and the broker; then Modbus with a
// parameter without value in place of WITS in.
TEST_P(StatusBarTest, EveryLinkOnLeavesTheStateAndTheFileWhole)
{
    acquiringInto(kFile);
    WitsOut::ShowStatus(witsOut, witsOutOn());
    Mqtt::ShowStatus(broker, brokerConnected());
    // The links' panel as the reading roads fill it, from the program's own texts.
    Wits::Counts counts;
    counts.records = 12;
    counts[Wits::Fault::Garbage] = 3;
    counts[Wits::Fault::LongLine] = 1;
    counts[Wits::Fault::Silence] = 2;
    const QString witsCounts = Wits::CountsText(counts);
    form->linkPanel()->setVisible(true);
    form->linkPanel()->setText(getmsg(QStringLiteral("WITS in: %1 faults"), 28208).arg(counts.faultTotal()));
    StatusPanels::setDetail(form->linkPanel(), witsCounts);
    expectReadable(QStringLiteral("statusbar-wits-in-out-broker"));
    EXPECT_EQ(StatusPanels::ToolTipOf(form->linkPanel()), form->linkPanel()->text() + QLatin1Char('\n') + witsCounts);
    // A screen reader reads the panel whole: its text, and what its tool tip adds as its description.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(form->linkPanel());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), form->linkPanel()->text());
    EXPECT_EQ(read->text(QAccessible::Description), witsCounts);
    EXPECT_TRUE(StatusPanels::ToolTipOf(witsOut).endsWith(witsOutOn().counts()));
    expectWholeInToolTip(witsOut, witsOutOn().whole(), QStringLiteral("0.0.0.0:10001"));
    expectWholeInToolTip(broker, brokerConnected().whole(), QStringLiteral("broker.rig7.example.org:8883"));

    Modbus::Reading reading;
    reading.values = {1.5, std::nullopt, 2.5};
    reading.faults = {QString(), getmsg(QStringLiteral("no connection"), 26209), QString()};
    form->linkPanel()->setText(getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209).arg(1).arg(3));
    StatusPanels::setDetail(form->linkPanel(), Modbus::FaultSummary(reading, {QStringLiteral("Hook Load"), QStringLiteral("Depth"), QStringLiteral("WOB")}));
    expectReadable(QStringLiteral("statusbar-modbus-out-broker"));

    // Past the silence time, a PLC that answers wrongly: the panel names its last fault, cut if
    // it must be, and the tool tip gives it whole.
    const QString lastFault = getmsg(QStringLiteral("more than one frame from unit %1 in one exchange (%2): no value is taken from it"), 29764)
                                  .arg(1)
                                  .arg(getmsg(QStringLiteral("another master asked unit %1"), 29760).arg(1));
    const QString down = getmsg(QStringLiteral("%1: no valid data since %2, last fault: %3"), 29767)
                             .arg(getmsg(QStringLiteral("Modbus"), 28204), QStringLiteral("10:00:01"), lastFault);
    form->linkPanel()->setText(down + QStringLiteral("; ") + getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209).arg(3).arg(3));
    StatusPanels::setDetail(form->linkPanel(), Modbus::FaultSummary(reading, {}));
    expectReadable(QStringLiteral("statusbar-modbus-last-fault"), form->linkPanel());
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).startsWith(down));
}

// One outward link down while the others are on: the broker down for each reason with readings
// waiting; WITS out with nowhere to send, or on its serial port only, with records dropped. Its
// panel says so whole, with what waits or is dropped and without the address, which its tool tip
// gives; every other panel stays whole too.
TEST_P(StatusBarTest, OneOutwardLinkDownLeavesEveryPanelWhole)
{
    const QString host = QStringLiteral("broker.rig7.example.org:8883");
    struct Case {
        QString picture; // none: no picture kept
        WitsOut::Status witsOut;
        Mqtt::Status broker;
        bool brokerDown;
        QString count; // what waits or is dropped, said in the panel
    };
    std::vector<Case> cases;
    for (const Mqtt::Failure f : {Mqtt::Failure::Refused, Mqtt::Failure::BadLogin, Mqtt::Failure::Untrusted, Mqtt::Failure::NoClientCertificate,
                                  Mqtt::Failure::ClientUntrusted, Mqtt::Failure::HostNotFound, Mqtt::Failure::Lost, Mqtt::Failure::NoAnswer,
                                  Mqtt::Failure::Other, Mqtt::Failure::NotTls}) {
        Mqtt::Status down = brokerConnected();
        down.connected = false;
        down.failure = f;
        down.detail = QString::fromLocal8Bit(std::strerror(ENETUNREACH)); // the system's word
        down.waiting = 120;
        cases.push_back({f == Mqtt::Failure::Lost ? QStringLiteral("statusbar-broker-down") : QString(), witsOutOn(), down, true,
                         QStringLiteral("120")});
    }
    WitsOut::Status nowhere = witsOutOn();
    nowhere.listening.clear();
    nowhere.clients = 0;
    nowhere.dropped = 17;
    cases.push_back({QStringLiteral("statusbar-wits-out-down"), nowhere, brokerConnected(), false, QStringLiteral("17")});
    WitsOut::Status serialOnly = nowhere;
    serialOnly.serialPort = 5;
    cases.push_back({QString(), serialOnly, brokerConnected(), false, QStringLiteral("17")});

    acquiringInto(kFile);
    form->linkPanel()->setVisible(true);
    form->linkPanel()->setText(getmsg(QStringLiteral("WITS in: %1 faults"), 28208).arg(6));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.broker.whole().toStdString() + " / " + c.witsOut.whole().toStdString());
        WitsOut::ShowStatus(witsOut, c.witsOut);
        Mqtt::ShowStatus(broker, c.broker);
        expectReadable(c.picture);
        QLabel *down = c.brokerDown ? broker : witsOut;
        EXPECT_TRUE(down->text().contains(c.count)) << down->text().toStdString();
        EXPECT_NE(down->text(), c.brokerDown ? c.broker.whole() : c.witsOut.whole()) << "the panel's text is the whole one";
        if (c.brokerDown) {
            EXPECT_TRUE(broker->text().startsWith(c.broker.failureText(true))) << broker->text().toStdString();
        }
        EXPECT_FALSE(broker->text().contains(host));
        expectWholeInToolTip(broker, c.broker.whole(), host);
        EXPECT_TRUE(StatusPanels::ToolTipOf(witsOut).contains(c.witsOut.whole()));
    }
    // Every link on again: the room the longer texts took comes back to the file's folders.
    WitsOut::ShowStatus(witsOut, witsOutOn());
    Mqtt::ShowStatus(broker, brokerConnected());
    settle();
    EXPECT_EQ(StatusPanels::ShownText(form->panel(2)).toStdString(), form->panel(2)->text().toStdString());
}

// A long text of a panel added last (the broker that cannot connect, with its readings waiting and
// lost and the password store's word) is cut with the whole text in its tool tip, and pushes
// nothing off the screen.
TEST_P(StatusBarTest, ALongTextOfALaterPanelIsCutAndKeptWholeInItsToolTip)
{
    acquiringInto(kFile);
    WitsOut::ShowStatus(witsOut, witsOutOn());
    Mqtt::Status untrusted = brokerConnected();
    untrusted.connected = false;
    untrusted.failure = Mqtt::Failure::Untrusted;
    untrusted.waiting = 10000;
    untrusted.lost = 1234;
    untrusted.note = getmsg(QStringLiteral("No secret store is running: the broker password is kept for this session only."), 28404);
    Mqtt::ShowStatus(broker, untrusted);
    const QString longBroker = broker->text();
    settle();
    expectReadable(QStringLiteral("statusbar-broker-long"), broker);
    EXPECT_NE(StatusPanels::ShownText(broker), longBroker);
    EXPECT_TRUE(StatusPanels::ShownText(broker).endsWith(QChar(0x2026)));
    EXPECT_EQ(StatusPanels::ToolTipOf(broker), longBroker + QLatin1Char('\n') + untrusted.whole());
}

// WITS in falls silent: past its silence time the links' panel names it and since when, the
// banner is on with the link's text, and the state still reads "Acquiring Data"; its next
// record with a value ends both.
TEST_P(StatusBarTest, ASilentLinkIsNamedInTheBarAndTheBannerUntilDataCome)
{
    gProtocol = QStringLiteral("WITS Level 0");
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gSamplingRate = 1.0 / 86400.0;
    gTimeOut = 3;
    gNumberOfParameters = 2;
    gDisplayParameterCount = 2;
    for (int i = 1; i <= 2; ++i) {
        gParameters[i].name = QStringLiteral("P%1").arg(i);
        gParameters[i].Gain = 1;
        gParameters[i].GraphVisible = false;
        gParameters[i].loweralarm = gParameters[i].upperalarm = QStringLiteral("None");
        gDisplayParameters[i] = gParameters[i];
        gSmoothValue[i] = 1;
    }
    const double t0 = vb::DateSerial(2026, 12, 16) + vb::TimeSerial(10, 0, 0);
    Clock::setNow(t0);
    gLastRecordTime = t0;
    acquiringInto(kFile);
    WitsOut::ShowStatus(witsOut, witsOutOn());
    Mqtt::ShowStatus(broker, brokerConnected());
    const QString acquiring = MainWindowState::Text(MainWindowState::AcquiringData);

    emit form->LinkWatch->Timer();
    Clock::setNow(t0 + 4.0 / 86400.0);
    emit form->LinkWatch->Timer();
    const QString said = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                             .arg(getmsg(QStringLiteral("WITS in"), 28203), QStringLiteral("10:00:00"));
    EXPECT_EQ(form->linkPanel()->text(), said);
    EXPECT_TRUE(form->linkPanel()->isVisibleTo(form.get()));
    // The month in the user's language, as every shown date.
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(ShownDate(t0) + QStringLiteral(" 10:00:00")))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    EXPECT_EQ(form->panel(1)->text(), acquiring);
    EXPECT_TRUE(form->Command1->isVisibleTo(form.get()));
    EXPECT_EQ(form->Command1->toolTip(), said);
    expectReadable(QStringLiteral("statusbar-wits-in-down"));

    QString record = QStringLiteral("10:00:05,1.5,2.5\r\n");
    Clock::setNow(t0 + 5.0 / 86400.0);
    form->ProcessDataComRecord(record);
    EXPECT_TRUE(form->linkPanel()->text().isEmpty());
    EXPECT_FALSE(form->linkPanel()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Command1->isVisibleTo(form.get()));
    EXPECT_TRUE(LinkAlarms::Active().isEmpty());
    EXPECT_EQ(form->panel(1)->text(), acquiring);
}

// The external table, watched while its window reads it in any state: silent past its minute,
// it is named in the links' panel and its window's value labels are emptied once; its next rows
// end that, and a window that stops reading ends the watch.
TEST_P(StatusBarTest, ASilentExternalTableIsNamedAndItsLabelsEmptiedUntilRowsCome)
{
    const double t0 = vb::DateSerial(2026, 12, 16) + vb::TimeSerial(9, 0, 0);
    const double second = 1.0 / 86400.0;
    Clock::setNow(t0);
    std::optional<double> lastRows = t0;
    int emptied = 0;
    form->externalTableLastRows = [&] { return lastRows; };
    form->externalTableSilent = [&] { ++emptied; };
    const QString said = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                             .arg(getmsg(QStringLiteral("External table"), 28207), QStringLiteral("09:00:30"));

    emit form->LinkWatch->Timer();
    lastRows = t0 + 30 * second;
    Clock::setNow(t0 + 90 * second);
    emit form->LinkWatch->Timer();
    EXPECT_TRUE(form->linkPanel()->text().isEmpty()) << "a minute since the last rows is not more than a minute";
    Clock::setNow(t0 + 91 * second);
    emit form->LinkWatch->Timer();
    emit form->LinkWatch->Timer();
    EXPECT_EQ(form->linkPanel()->text(), said);
    EXPECT_EQ(emptied, 1);
    EXPECT_TRUE(form->Command1->isVisibleTo(form.get()));
    EXPECT_EQ(form->panel(1)->text(), MainWindowState::Text(MainWindowState::Ready));

    lastRows = t0 + 92 * second;
    Clock::setNow(t0 + 92 * second);
    emit form->LinkWatch->Timer();
    EXPECT_TRUE(form->linkPanel()->text().isEmpty());
    EXPECT_FALSE(form->Command1->isVisibleTo(form.get()));

    // Not read any more: no longer watched, however long it stays silent.
    lastRows.reset();
    Clock::setNow(t0 + 1000 * second);
    emit form->LinkWatch->Timer();
    EXPECT_TRUE(form->linkPanel()->text().isEmpty());
    EXPECT_EQ(emptied, 1);
    form->externalTableLastRows = nullptr;
    form->externalTableSilent = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusBarTest, ::testing::Values("English", "Russian"));
