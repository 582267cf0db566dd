// The OPC client in the program: the start-up step that builds the link, the menu command that
// shows the client window, the record builder started with a link the window builds, and the
// link closed at exit.

#include "acquisition/opclink.h"
#include "drivers/hardwaresettings.h"
#include "mainwindow/mainform.h"
#include "opc/frmmainopc.h"
#include "opc/koraopcmodule.h"
#include "opc/opcglobals.h"
#include "opc/opcinstall.h"
#include "opc/opcsim.h"
#include "parameters/tablecells.h"
#include "platform/settingsstore.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDir>
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

using namespace testing_kora;
using namespace OpcSim;

namespace {

const QString kProg = QStringLiteral("Test.Sim.1");
const QString kBad = QStringLiteral("Test.Broken.1");

class OpcMainTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        Config cfg;
        ServerConfig s;
        s.progId = kProg;
        for (int k = 1; k <= 3; ++k) {
            ItemConfig it;
            it.id = QStringLiteral("I%1").arg(k);
            it.a = k;
            s.items << it;
        }
        cfg.servers << s;
        ServerConfig bad = s;
        bad.progId = kBad;
        bad.connectError = OpcDa::E_FAIL;
        cfg.servers << bad;
        net = std::make_shared<SimNetwork>(cfg);
        net->setManualScan(true);
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        frmMainOPC::setLinkBuilt(nullptr);
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    // One item on each of the servers named, one group each.
    void store(const QStringList &servers)
    {
        gOPCSettings.ReDim(1, int(servers.size()));
        for (int i = 1; i <= servers.size(); ++i) {
            OPCServerSettings &s = gOPCSettings[i];
            s.ServerName = servers[i - 1];
            s.Groups.ReDim(1, 1);
            s.Groups[1].GroupName = QStringLiteral("G");
            s.Groups[1].GroupUpdateRate = 100;
            s.Groups[1].ItemNames.ReDim(1, 1);
            s.Groups[1].ItemNames[1] = QStringLiteral("I%1").arg(i);
        }
        KORAOPCModule::SaveOPCSettings();
        gOPCSettings = {};
    }
    void install()
    {
        OpcClient::Install(*form);
        OpcDa::InstallFactory(net); // the test's servers in place of the program's
    }
    QString oldCwd;
    std::shared_ptr<SimNetwork> net;
    std::unique_ptr<MainForm> form;
};

TEST_F(OpcMainTest, StartUpBuildsTheLinkAndAFailedServerGoesToTheStartUpTrap)
{
    store({kProg, kBad, kProg});
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::OpcServer);
    form = std::make_unique<MainForm>();
    install();
    dialogs->answerMsgBox(Dialogs::vbRetry);
    ASSERT_TRUE(form->MDIForm_Load());
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Start Up Error"));
    EXPECT_TRUE(form->Timer8->Enabled()) << "a failed link still gets its record builder";
    EXPECT_EQ(gNumberOfParameters, 3);
    ASSERT_EQ(OpcLink::ItemCount(), 3);
    net->scanAll();
    ASSERT_TRUE(Wait::Until([] { return OpcLink::ItemText(1) == QStringLiteral(" 1"); }, 5000));
    EXPECT_EQ(OpcLink::ItemText(2), QStringLiteral(" "));
    EXPECT_EQ(OpcLink::ItemText(3), QStringLiteral(" "));

    // Exit closes the link's connections.
    dialogs->answerMsgBox(Dialogs::vbYes);
    form->close();
    EXPECT_EQ(net->liveConnections(), 0);
}

// A server of the link that shuts down is said in the status bar, with no box to stop acquisition.
TEST_F(OpcMainTest, AServerShutdownIsSaidInTheStatusBar)
{
    store({kProg});
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::OpcServer);
    form = std::make_unique<MainForm>();
    install();
    ASSERT_TRUE(form->MDIForm_Load());
    net->scanAll();
    ASSERT_TRUE(Wait::Until([] { return OpcLink::ItemText(1) == QStringLiteral(" 1"); }, 5000));
    net->shutdown(kProg, QStringLiteral("stopped"));
    EXPECT_EQ(OpcLink::ItemText(1), QStringLiteral(" "));
    EXPECT_EQ(form->panel(1)->text(),
              getmsg(QStringLiteral("The OPC server %1 has shut down%2: its items give no values until it sends again."), 22762)
                  .arg(kProg, QStringLiteral(" (stopped)")));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(OpcMainTest, TheClientWindowsLinkStartsTheRecordBuilder)
{
    store({kProg, kProg});
    form = std::make_unique<MainForm>();
    install();
    ASSERT_TRUE(form->MDIForm_Load());
    EXPECT_FALSE(form->Timer8->Enabled());
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuEditOPCServer"))->isEnabled());
    form->mnuEditOPCServer_Click();
    QPointer<frmMainOPC> w = frmMainOPC::instance();
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(gProtocol, ProtocolName::OpcServer);
    EXPECT_EQ(w->tvTreeView->topLevelItemCount(), 2) << "the stored configuration, read when the window opens";
    form->mnuEditOPCServer_Click();
    EXPECT_EQ(frmMainOPC::instance(), w.data()) << "one window";
    dialogs->answerMsgBox(Dialogs::vbOK); // the input is now the OPC server
    w->mnuFileExit_Click();
    ASSERT_TRUE(Wait::Until([&] { return w.isNull(); }, 5000));
    EXPECT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(form->Timer8->Enabled());
    EXPECT_EQ(OpcLink::ItemCount(), 2);
    EXPECT_EQ(net->liveConnections(), 2);
}

// The serial dialog choosing another protocol in place of the OPC server: the OPC link and its
// record builder go, so no OPC record reaches the readings of the new source.
TEST_F(OpcMainTest, AnotherProtocolInPlaceOfTheOpcServerClosesItsLink)
{
    store({kProg, kProg});
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::OpcServer);
    form = std::make_unique<MainForm>();
    install();
    ASSERT_TRUE(form->MDIForm_Load());
    ASSERT_EQ(net->liveConnections(), 2);
    ASSERT_TRUE(form->Timer8->Enabled());
    dialogs->allowAnyMsgBox(Dialogs::vbOK); // the ports found
    dialogs->answerModal([](QDialog &d) {
        auto &h = dynamic_cast<HardwareSettings &>(d);
        const int entry = h.Combo3->findText(ProtocolName::ViaDll);
        EXPECT_GE(entry, 0);
        h.Combo3->setCurrentIndex(entry);
        emit h.Combo3->activated(entry);
        h.Command1->click();
        return h.result();
    });
    form->mnuEditSerialPort_Click();
    EXPECT_EQ(gProtocol, ProtocolName::ViaDll);
    EXPECT_EQ(net->liveConnections(), 0);
    EXPECT_FALSE(form->Timer8->Enabled());
    EXPECT_FALSE(form->Timer7->Enabled());
}

// Connected to the OPC server, the client window rebuilds the link with another number of items:
// the acquisition connected for the old number stops and says why; the tables follow the link.
TEST_F(OpcMainTest, ALinkOfAnotherSizeStopsTheAcquisitionConnectedToTheOldOne)
{
    store({kProg, kProg});
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::OpcServer);
    form = std::make_unique<MainForm>();
    install();
    ASSERT_TRUE(form->MDIForm_Load());
    form->mnuAcquireConnect_Click();
    ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::ReadyToAcquire));
    ASSERT_EQ(gDisplayParameterCount, 2);

    // Same number: the acquisition stays connected.
    form->mnuEditOPCServer_Click();
    QPointer<frmMainOPC> w = frmMainOPC::instance();
    ASSERT_FALSE(w.isNull());
    w->mnuFileExit_Click();
    ASSERT_TRUE(Wait::Until([&] { return w.isNull(); }, 5000));
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::ReadyToAcquire));
    EXPECT_TRUE(dialogs->shown().empty());

    // A third item.
    form->mnuEditOPCServer_Click();
    w = frmMainOPC::instance();
    ASSERT_FALSE(w.isNull());
    QTreeWidgetItem *group = w->tvTreeView->topLevelItem(0)->child(0);
    w->tvTreeView->setCurrentItem(group);
    w->treeMouseUp(group, Qt::LeftButton);
    ASSERT_TRUE(w->AddOPCItemMain(QStringLiteral("I3"), 0, 1));
    dialogs->answerMsgBox(Dialogs::vbOK);
    w->mnuFileExit_Click();
    ASSERT_TRUE(Wait::Until([&] { return w.isNull(); }, 5000));
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
    EXPECT_EQ(gNumberOfParameters, 3);
    EXPECT_EQ(gDisplayParameterCount, 3);
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The OPC configuration now has %1 items, so the acquisition was stopped. Connect and start "
                                                "to acquire from it."),
                                 23301)
                              .arg(3)});
}

// The parameter table's "Tag" column names the items in link order: row k the source of device
// parameter k; rows past the last item stay empty, items past the last row are not shown.
TEST_F(OpcMainTest, TheTableTagColumnNamesTheItemsInLinkOrder)
{
    OpcClient::InstallTags();
    gProtocol = ProtocolName::OpcServer;
    const auto tags = [](int items, int rows) {
        gOPCSettings.ReDim(1, 2);
        int n = 0;
        for (int s = 1; s <= 2; ++s) {
            gOPCSettings[s].ServerName = QStringLiteral("S%1").arg(s);
            gOPCSettings[s].Groups.ReDim(1, 2);
            for (int g = 1; g <= 2; ++g) {
                OPCGroupSettings &group = gOPCSettings[s].Groups[g];
                group.GroupName = QStringLiteral("G%1").arg(g);
                const int here = std::clamp(items - n, 0, 2);
                group.ItemNames.ReDim(1, here);
                for (int i = 1; i <= here; ++i)
                    group.ItemNames[i] = QStringLiteral("I%1").arg(++n);
            }
        }
        gDisplayParameterCount = std::int16_t(rows);
        for (int i = 1; i <= rows; ++i)
            gDisplayParameters(i).name = QStringLiteral("P%1").arg(i);
        const ParameterTable::Cells cells = ParameterTable::Build(ParameterTable::Columns::Current());
        QStringList column;
        for (std::size_t r = 1; r < cells.size(); ++r)
            column << cells[r][0];
        return column;
    };
    EXPECT_EQ(tags(3, 5), (QStringList{QStringLiteral("S1\\G1\\I1"), QStringLiteral("S1\\G1\\I2"), QStringLiteral("S1\\G2\\I3"),
                                       QString(), QString()}));
    EXPECT_EQ(tags(7, 5), (QStringList{QStringLiteral("S1\\G1\\I1"), QStringLiteral("S1\\G1\\I2"), QStringLiteral("S1\\G2\\I3"),
                                       QStringLiteral("S1\\G2\\I4"), QStringLiteral("S2\\G1\\I5")}));
    EXPECT_EQ(tags(0, 2), (QStringList{QString(), QString()}));
}

} // namespace
