// The status bar at 1280 × 800 in both languages, with every link's panel on (WITS in or
// Modbus, WITS out, the broker) and with one link down: the state, the links' word and the file's
// own name stay whole,
// every panel stays on the screen, and each tool tip gives the whole text. A link that falls
// silent is named in the links' panel and in the alarm banner, and both end when data come.

#include "acquisition/alarmlist.h"
#include "acquisition/linksilence.h"
#include "languagewindowfixture.h"
#include "mainwindow/statuspanels.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <optional>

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
        // The panels WITS out and the broker add, as they add them, with their own texts.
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

    // Every panel shown lies inside the bar; the state, the file and the links are whole; each
    // tool tip gives the whole text.
    void expectReadable(const QString &picture)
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
        }
        for (QLabel *l : {form->panel(1), form->linkPanel()}) {
            if (l->isHidden())
                continue;
            EXPECT_EQ(StatusPanels::ShownText(l).toStdString(), l->text().toStdString()) << l->objectName().toStdString() << " is cut";
        }
        // The file's panel may leave out folders, never the start or the file's own name.
        const QString file = StatusPanels::ShownText(form->panel(2));
        EXPECT_TRUE(file.startsWith(getmsg(QStringLiteral("Current File: "), 386))) << file.toStdString();
        EXPECT_TRUE(file.endsWith(form->panel(2)->text().mid(form->panel(2)->text().lastIndexOf(QLatin1Char('/')))))
            << file.toStdString();
        EXPECT_NE(StatusPanels::ToolTipOf(form->panel(1)), QStringLiteral("Status"));
        EXPECT_TRUE(KeepPicture(*form, language(), picture));
        EXPECT_TRUE(KeepPicture(*form->StatusBar1, language(), picture + QStringLiteral("-bar")));
    }

    QString witsOutText() const
    {
        return getmsg(QStringLiteral("WITS out: %1; %2 clients; %3 dropped"), 26105)
            .arg(getmsg(QStringLiteral("listening on %1"), 26102).arg(QStringLiteral("0.0.0.0:10001")))
            .arg(3)
            .arg(0);
    }
    QString brokerText() const
    {
        return getmsg(QStringLiteral("Broker %1: connected"), 27100).arg(QStringLiteral("broker.rig7.example.org:8883")) +
               getmsg(QStringLiteral(", %1 waiting"), 27109).arg(0);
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
    witsOut->setText(witsOutText());
    witsOut->setToolTip(getmsg(QStringLiteral("%1 clients connected; %2 records sent, %3 dropped."), 26126).arg(3).arg(120345).arg(0));
    broker->setText(brokerText());
    const QString witsCounts = QStringLiteral("WITS: 12 records; 3 bad checksums, 1 lines too long, 2 silences");
    form->linkPanel()->setVisible(true);
    form->linkPanel()->setText(getmsg(QStringLiteral("WITS in: %1 faults"), 28208).arg(6));
    StatusPanels::setDetail(form->linkPanel(), witsCounts);
    expectReadable(QStringLiteral("statusbar-wits-in-out-broker"));
    EXPECT_EQ(StatusPanels::ToolTipOf(form->linkPanel()), form->linkPanel()->text() + QLatin1Char('\n') + witsCounts);
    EXPECT_TRUE(StatusPanels::ToolTipOf(witsOut).endsWith(witsOut->toolTip()));

    form->linkPanel()->setText(getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209).arg(1).arg(3));
    StatusPanels::setDetail(form->linkPanel(), QStringLiteral("Modbus, no value: Depth: no connection"));
    expectReadable(QStringLiteral("statusbar-modbus-out-broker"));
}

// A long text of a panel added last (the broker that cannot connect, with the reason) is cut
// with the whole text in its tool tip, and pushes nothing off the screen.
TEST_P(StatusBarTest, ALongTextOfALaterPanelIsCutAndKeptWholeInItsToolTip)
{
    acquiringInto(kFile);
    witsOut->setText(witsOutText());
    const QString longBroker = QStringLiteral("Broker broker.rig7.example.org:8883: the broker's certificate is not trusted "
                                              "(self-signed certificate in certificate chain), 10000 waiting, 1234 lost");
    broker->setText(longBroker);
    settle();
    expectReadable(QStringLiteral("statusbar-broker-long"));
    EXPECT_NE(StatusPanels::ShownText(broker), longBroker);
    EXPECT_TRUE(StatusPanels::ShownText(broker).endsWith(QChar(0x2026)));
    EXPECT_EQ(StatusPanels::ToolTipOf(broker), longBroker);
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
    witsOut->setText(witsOutText());
    broker->setText(brokerText());
    const QString acquiring = MainWindowState::Text(MainWindowState::AcquiringData);

    emit form->LinkWatch->Timer();
    Clock::setNow(t0 + 4.0 / 86400.0);
    emit form->LinkWatch->Timer();
    const QString said = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                             .arg(getmsg(QStringLiteral("WITS in"), 28203), QStringLiteral("10:00:00"));
    EXPECT_EQ(form->linkPanel()->text(), said);
    EXPECT_TRUE(form->linkPanel()->isVisibleTo(form.get()));
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral("16-Dec-2026 10:00:00")));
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
