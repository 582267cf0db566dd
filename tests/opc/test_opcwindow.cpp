// The OPC client window and its dialogs on simulated servers: keys, restoring stored items,
// the refresh tick, the splitter, the dialogs' numbers, the browser tree, and what File > Exit
// stores and rebuilds.

#include "opc/frmmainopc.h"
#include "opc/koraopcmodule.h"
#include "opc/opcdialogs.h"
#include "opc/opcglobals.h"
#include "opc/opcsim.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace testing_kora;
using namespace OpcSim;

namespace {

// SetUp registers a simulated server under each of these names: kProg has branched item names,
// kFlat sets organization 2, and kBad copies kProg's items but refuses the connection.
const QString kProg = QStringLiteral("Test.Sim.1");
const QString kFlat = QStringLiteral("Test.Flat.1");
const QString kBad = QStringLiteral("Test.Broken.1");

// The value goes into the config's field a, and the tests read it back as the item's first
// reading: P1, P2 and P3 are built with 1, 2 and 3, and the list shows "1", "2", "3" before a test
// sets anything.
ItemConfig item(const QString &id, double value, int type = OpcDa::VtR8)
{
    ItemConfig it;
    it.id = id;
    it.type = qint16(type);
    it.a = value;
    return it;
}

// Builds a group as the settings hold it. The settings arrays count from 1 and the Qt list from 0,
// hence items[k - 1]. An empty list gives ReDim(1, 0), so the loop does not run and the group has
// no items. The rate of 250 is checked again after File > Exit has stored the group.
OPCGroupSettings storedGroup(const QString &name, const QStringList &items)
{
    OPCGroupSettings g;
    g.GroupName = name;
    g.GroupUpdateRate = 250;
    g.GroupDeadBand = 0;
    g.ItemNames.ReDim(1, int(items.size()));
    for (int k = 1; k <= items.size(); ++k)
        g.ItemNames[k] = items[k - 1];
    return g;
}

OPCServerSettings storedServer(const QString &name, const QList<OPCGroupSettings> &groups)
{
    OPCServerSettings s;
    s.ServerName = name;
    s.Groups.ReDim(1, int(groups.size()));
    for (int j = 1; j <= groups.size(); ++j)
        s.Groups[j] = groups[j - 1];
    return s;
}

// Replaces the global settings and saves them at once. Because they are saved, a test can empty
// gOPCSettings afterwards and still have the window find the servers. Call it before open(), since
// the window restores its tree while it opens.
void store(const QList<OPCServerSettings> &servers)
{
    gOPCSettings.ReDim(1, int(servers.size()));
    for (int i = 1; i <= servers.size(); ++i)
        gOPCSettings[i] = servers[i - 1];
    KORAOPCModule::SaveOPCSettings();
}

// Each test gets a fresh simulated network and a fixed clock, and opens the window itself, so that
// it can store settings or change a server's state first. Most steps call the window's and
// dialogs' handlers directly; real mouse and key events are sent only where the event handling
// itself is under test.
class WindowTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // The server properties test expects this moment as the server's start time, "14-Dec-2026
        // 10:00:00", so the two must change together.
        Clock::setNow(vb::DateSerial(2026, 12, 14) + vb::TimeSerial(10, 0, 0));
        gDelimiter = QStringLiteral(" ");
        Config cfg;
        ServerConfig s;
        s.progId = kProg;
        // The dots make the tree the browser test walks: Rig holds the branches Pumps (three
        // leaves) and Hook (two) and the leaf Depth, while T is the one leaf at the root. Adding
        // or renaming an item here changes the counts expected there.
        s.items = {item(QStringLiteral("Rig.Pumps.P1"), 1), item(QStringLiteral("Rig.Pumps.P2"), 2), item(QStringLiteral("Rig.Pumps.P3"), 3),
                   item(QStringLiteral("Rig.Hook.Load"), 4), item(QStringLiteral("Rig.Hook.Height"), 5), item(QStringLiteral("Rig.Depth"), 6),
                   item(QStringLiteral("T"), 7)};
        cfg.servers << s;
        ServerConfig flat;
        flat.progId = kFlat;
        flat.organization = 2;
        flat.items = {item(QStringLiteral("Tank1.Level"), 1), item(QStringLiteral("Tank2.Level"), 2)};
        cfg.servers << flat;
        // Copied after the items are filled in, so the broken server differs from kProg in its
        // name and its connect error alone.
        ServerConfig bad = s;
        bad.progId = kBad;
        bad.connectError = OpcDa::E_FAIL;
        cfg.servers << bad;
        net = std::make_shared<SimNetwork>(cfg);
        // With manual scanning, values a test sets reach the groups when it calls scanAll(), which
        // keeps the moment of an update in the test's hands.
        net->setManualScan(true);
        OpcDa::InstallFactory(net);
        // The callback counts how often the acquisition link is rebuilt. It captures the fixture,
        // so TearDown has to clear it before the fixture goes away.
        frmMainOPC::setLinkBuilt([this] { ++linksBuilt; });
    }
    // The window goes first, while the globals and the callback it may use are still in place. A
    // test may already have closed it; the QPointer is then null and nothing is deleted twice.
    void TearDown() override
    {
        if (w)
            delete w.data();
        frmMainOPC::setLinkBuilt(nullptr);
        Opc::resetGlobals();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }
    frmMainOPC &open()
    {
        w = frmMainOPC::Show(nullptr);
        w->Timer1->stop(); // the tests tick by hand
        return *w;
    }
    // Gives the first group under a server, or null when the server node is missing or has no
    // groups, so a test can assert on it before using it.
    QTreeWidgetItem *groupNode(int serverIndex = 0)
    {
        QTreeWidgetItem *server = w->tvTreeView->topLevelItem(serverIndex);
        return server && server->childCount() ? server->child(0) : nullptr;
    }
    // Stands in for a left click without sending mouse events: the node becomes current as a press
    // would make it, then the release handler runs.
    void click(QTreeWidgetItem *n)
    {
        w->tvTreeView->setCurrentItem(n);
        w->treeMouseUp(n, Qt::LeftButton);
    }
    // Reads one column from top to bottom: 0 holds the item IDs, 1 the values and 2 the qualities.
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < w->lvListView->topLevelItemCount(); ++i)
            out << w->lvListView->topLevelItem(i)->text(c);
        return out;
    }
    // Finds a dialog by its type among the window's children. With two of the same type alive it
    // could return the older one, so a test that opens a dialog repeatedly deletes each one before
    // the next.
    template <class D> D *dialog() const { return w->findChild<D *>(); }

    std::shared_ptr<SimNetwork> net;
    // Turns null when Qt destroys the window, which is how the closing tests notice that it has
    // gone.
    QPointer<frmMainOPC> w;
    int linksBuilt = 0;
};

TEST_F(WindowTest, AFailedConnectionAddsNoNodeButUsesUpAKeyNumber)
{
    open();
    // Answers are queued before the step that raises the message box, because the box is shown and
    // answered inside that call.
    dialogs->answerMsgBox(Dialogs::vbOK);
    w->AddSelectedOPCServerMain(kBad, QString());
    EXPECT_EQ(w->tvTreeView->topLevelItemCount(), 0);
    // The number is E_FAIL, 0x80004005, read as a signed 32-bit value.
    EXPECT_TRUE(dialogs->messages().last().contains(QStringLiteral("'Connect' has returned an error of -2147467259")));
    w->AddSelectedOPCServerMain(kProg, QString());
    ASSERT_EQ(w->tvTreeView->topLevelItemCount(), 1);
    // The failed attempt has used up "Server 0", so the first node in the tree carries "Server 1".
    EXPECT_NE(w->node(QStringLiteral("Server 1")), nullptr);
    EXPECT_EQ(gProtocol, ProtocolName::OpcServer);
}

TEST_F(WindowTest, StoredItemsJoinTheirGroupOnceAndClicksAddNoMore)
{
    store({storedServer(kProg, {storedGroup(QStringLiteral("Pumps"), {QStringLiteral("Rig.Pumps.P1"), QStringLiteral("Rig.Pumps.P2")}),
                                storedGroup(QStringLiteral("Empty"), {})})});
    open();
    ASSERT_NE(groupNode(), nullptr);
    EXPECT_EQ(groupNode()->text(0), QStringLiteral("Pumps"));
    // The first group is chosen as it opens: its stored items are its own.
    EXPECT_EQ(w->tvTreeView->currentItem(), groupNode());
    ASSERT_TRUE(gSelectedGroup);
    // Taken by reference before the clicks, because gSelectedGroup changes with the selected node.
    // The later count is then of this same collection, and a restore that ran again on each click
    // would show as 4 or more.
    auto &items = gSelectedGroup->GetOPCGroupItemsCollection();
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(column(0), QStringList({"Rig.Pumps.P1", "Rig.Pumps.P2"}));
    click(w->tvTreeView->topLevelItem(0));
    click(groupNode());
    click(w->tvTreeView->topLevelItem(0));
    click(groupNode());
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(column(0), QStringList({"Rig.Pumps.P1", "Rig.Pumps.P2"}));
}

// Items restored from the settings show their values and states as the window opens, refreshed
// by the window's own timer, without a click on their group.
TEST_F(WindowTest, StoredItemsShowTheirValuesWithoutAClickOnTheirGroup)
{
    store({storedServer(kProg, {storedGroup(QStringLiteral("Pumps"), {QStringLiteral("Rig.Pumps.P1"), QStringLiteral("Rig.Pumps.P2")})})});
    // Does not use open(), which stops the timer: here the window's own timer has to bring the
    // values into the list.
    w = frmMainOPC::Show(nullptr);
    ASSERT_TRUE(WaitLaidOut(*w));
    net->setValue(kProg, QStringLiteral("Rig.Pumps.P1"), 10.5);
    net->setValue(kProg, QStringLiteral("Rig.Pumps.P2"), 20.5);
    net->scanAll();
    // Waits up to five seconds for timer ticks, and prints the column as it stands if the values
    // never arrive.
    EXPECT_TRUE(Wait::Until([&] { return column(1) == QStringList({"10.5", "20.5"}); }, 5000)) << column(1).join(u' ').toStdString();
    EXPECT_EQ(column(2), QStringList({"Good", "Good"}));
}

TEST_F(WindowTest, RefreshTickTouchesTheVisibleRowsAndNamesTheQuality)
{
    store({storedServer(kProg, {storedGroup(QStringLiteral("G"), {QStringLiteral("Rig.Pumps.P1"), QStringLiteral("Rig.Pumps.P2"),
                                                                   QStringLiteral("Rig.Pumps.P3")})})});
    open();
    ASSERT_TRUE(WaitLaidOut(*w));
    click(groupNode());
    // Set after the group was selected and without a scan. Moving to the server node and back
    // makes the window read the items again, which brings the new quality into the list.
    net->setQuality(kProg, QStringLiteral("Rig.Pumps.P3"), 4);
    click(w->tvTreeView->topLevelItem(0));
    click(groupNode());
    // Read from the items on selection: two blanks before a quality that is not good.
    EXPECT_EQ(column(2), QStringList({"Good", "Good", "Bad  4"}));
    EXPECT_EQ(column(1), QStringList({"1", "2", "3"}));

    // A list two rows high (428 twips) refreshes two rows from the first visible one.
    w->lvListView->setFixedHeight(29);
    // The refresh starts from the first visible row, so there must be a row at the top of the list
    // for the next checks to mean anything.
    ASSERT_TRUE(w->lvListView->itemAt(1, 1) != nullptr);
    net->setValue(kProg, QStringLiteral("Rig.Pumps.P1"), 10.5);
    net->setValue(kProg, QStringLiteral("Rig.Pumps.P2"), 20.5);
    net->setValue(kProg, QStringLiteral("Rig.Pumps.P3"), 30.5);
    net->setQuality(kProg, QStringLiteral("Rig.Pumps.P2"), 64);
    net->scanAll();
    // All three values have been delivered by the scan, but the tick writes only the two rows that
    // fit: the third keeps "3" and the text from the selection. P2, now at quality 64, still reads
    // "Good".
    w->Timer1_Timer();
    EXPECT_EQ(column(1), QStringList({"10.5", "20.5", "3"}));
    EXPECT_EQ(column(2), QStringList({"Good", "Good", "Bad  4"}));
    w->lvListView->setFixedHeight(300);
    // The taller list covers all three rows, so this tick writes the 30.5 delivered earlier
    // without another scan. It also replaces the quality text: a tick puts one blank before the
    // number, a selection two.
    w->Timer1_Timer();
    EXPECT_EQ(column(1), QStringList({"10.5", "20.5", "30.5"}));
    EXPECT_EQ(column(2), QStringList({"Good", "Good", "Bad 4"}));
}

TEST_F(WindowTest, SplitterStaysInsideItsBounds)
{
    open();
    // resize() takes the size without the frame, so the frame's width is subtracted to make the
    // outer width 500 pixels, which is 7500 twips at 15 twips a pixel.
    w->resize(500 - (w->frameGeometry().width() - w->width()), 433); // 7500 twips outside
    ASSERT_EQ(w->widthTwips(), 7500);
    // Each pair is the position asked for and the one placed. Below 3500 the splitter jumps to
    // 2500, so 3499 gives 2500 while 3500 stays; beyond 5000 it stops at 5000; positions between
    // are kept.
    const std::pair<double, double> cases[] = {{3000, 2500}, {3499, 2500}, {3500, 3500}, {5200, 5000}, {4000, 4000}};
    for (auto [asked, placed] : cases) {
        double x = asked;
        // SizeControls writes the position it settled on back into its argument, so it needs a
        // variable of its own. The tree's width follows in whole pixels: 2500 / 15 = 166.7 becomes
        // 167.
        w->SizeControls(x);
        EXPECT_EQ(x, placed) << asked;
        EXPECT_EQ(w->tvTreeView->width(), int(std::lround(placed / 15)));
    }
}

TEST_F(WindowTest, RefreshIntervalIsTheLeadingNumberRoundedAndBounded)
{
    open();
    // The limits are 50 and 10000 ms. Text without a number counts as too small and gives 50.
    // Halves round to the even neighbour, so 75.5 and 76.5 both give 76.
    const std::pair<const char *, int> cases[] = {{"1e4", 10000}, {"-5", 50}, {"abc", 50}, {"", 50}, {"99999", 10000},
                                                  {"75.5", 76}, {"76.5", 76}, {"300", 300}};
    for (auto [text, ms] : cases) {
        w->mnuUpdateInterval_Click();
        auto *d = dialog<frmItemUpdateInterval>();
        ASSERT_NE(d, nullptr);
        d->Interval->setText(QLatin1String(text));
        d->Ok_Click();
        EXPECT_EQ(w->Timer1->interval(), ms) << text;
        // open() stopped the timer, so this shows that accepting the dialog starts it again.
        EXPECT_TRUE(w->Timer1->isActive());
        delete d;
    }
}

TEST_F(WindowTest, AddItemBrowserReadsBranchesLazilyAndListsLeaves)
{
    open();
    w->AddSelectedOPCServerMain(kProg, QString());
    w->AddOPCGroupMain(QStringLiteral("G"), 100, 0, true);
    click(groupNode());
    w->mnuNewItem_Click();
    auto *d = dialog<frmAddItem>();
    ASSERT_NE(d, nullptr);
    // The window's tree is locked while the dialog is open, so the selected group can't change
    // under it; Abort_Click unlocks it at the end.
    EXPECT_FALSE(w->tvTreeView->isEnabled());
    QTreeWidgetItem *root = d->tvBranchView->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1);
    // A node not read yet holds one placeholder child, which lets it be expanded before its
    // branches are known. The node's key is kept in Qt::UserRole.
    EXPECT_EQ(root->child(0)->data(0, Qt::UserRole).toString(), QStringLiteral("DummyNode 1"));

    // A placeholder leads nowhere and says nothing.
    d->tvBranchView_Click(root->child(0));
    EXPECT_EQ(d->lvItemView->topLevelItemCount(), 0);

    // Clicking the server node lists the leaves at the root.
    d->tvBranchView_Click(root);
    EXPECT_EQ(d->lvItemView->topLevelItemCount(), 1);
    EXPECT_EQ(d->lvItemView->topLevelItem(0)->text(0), QStringLiteral("T"));

    // Expanding reads the branches and puts them in the placeholder's place, so the count stays 1
    // but the child is now Rig.
    root->setExpanded(true);
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem *rig = root->child(0);
    EXPECT_EQ(rig->text(0), QStringLiteral("Rig"));
    const QString firstPlaceholder = rig->child(0)->data(0, Qt::UserRole).toString();
    rig->setExpanded(true);
    // Only the branches Pumps and Hook become nodes; Rig.Depth is a leaf and belongs in the item
    // list.
    ASSERT_EQ(rig->childCount(), 2);
    QTreeWidgetItem *pumps = rig->child(0), *hook = rig->child(1);
    // A branch's key is its whole path from the server's key down, joined by character 2, so
    // branches of the same name under different parents keep different keys.
    EXPECT_EQ(pumps->data(0, Qt::UserRole).toString(), QStringLiteral("Server 0") + QChar(2) + "Rig" + QChar(2) + "Pumps");
    // A branch without sub-branches loses its placeholder.
    pumps->setExpanded(true);
    EXPECT_EQ(pumps->childCount(), 0);

    // Collapse and expand again: the branches are read anew with new placeholder keys.
    rig->setExpanded(false);
    // Collapsing throws the two branches away and leaves a single new placeholder.
    ASSERT_EQ(rig->childCount(), 1);
    const QString collapsedPlaceholder = rig->child(0)->data(0, Qt::UserRole).toString();
    EXPECT_NE(collapsedPlaceholder, firstPlaceholder);
    rig->setExpanded(true);
    ASSERT_EQ(rig->childCount(), 2);
    EXPECT_NE(rig->child(0)->child(0)->data(0, Qt::UserRole).toString(), collapsedPlaceholder);
    // Both pointers must be fetched again, because the nodes they pointed to were removed by the
    // collapse.
    pumps = rig->child(0);
    hook = rig->child(1);

    // A filter change lists the leaves where the browser was moved last.
    d->tvBranchView_Click(pumps);
    EXPECT_EQ(d->lvItemView->topLevelItemCount(), 3);
    // Expanding Hook moves the browser there although Pumps was the last node clicked. The filter
    // "L*" then finds Load; had the browser stayed at Pumps, no leaf would match.
    hook->setExpanded(true);
    d->ItemNameFilter->setText(QStringLiteral("*"));
    d->ItemNameFilter->setText(QStringLiteral("L*"));
    ASSERT_EQ(d->lvItemView->topLevelItemCount(), 1);
    EXPECT_EQ(d->lvItemView->topLevelItem(0)->text(0), QStringLiteral("Load"));

    // Picking a leaf, validating and adding it.
    d->lvItemView->setCurrentItem(d->lvItemView->topLevelItem(0));
    d->Report->setText(QStringLiteral("old"));
    // A double click takes the current leaf, writes its full item ID rather than the short name in
    // the list, and clears the old report.
    d->lvItemView_DblClick();
    EXPECT_EQ(d->ItemID->text(), QStringLiteral("Rig.Hook.Load"));
    EXPECT_TRUE(d->Report->text().isEmpty());
    // Validation is split over the mouse button: the press announces the test, the release runs it
    // and reports. A release of the right button leaves the report as it is.
    d->Validate_MouseDown(Qt::LeftButton);
    EXPECT_EQ(d->Report->text(), QStringLiteral("Testing Item"));
    d->Validate_MouseUp(Qt::LeftButton);
    EXPECT_EQ(d->Report->text(), QStringLiteral("ItemID and Datatype Accepted"));
    d->Validate_MouseUp(Qt::RightButton);
    EXPECT_EQ(d->Report->text(), QStringLiteral("ItemID and Datatype Accepted"));
    d->AddItem_Click();
    EXPECT_EQ(column(0), QStringList({"Rig.Hook.Load"}));
    d->ItemID->setText(QStringLiteral("Nowhere"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    d->AddItem_Click();
    EXPECT_TRUE(dialogs->messages().last().startsWith(QStringLiteral("The OPC Server has rejected the item")));
    d->ItemID->clear();
    // No answer is queued here, since an empty ID must end quietly instead of reaching the
    // server's rejection.
    d->AddItem_Click(); // nothing, no message
    d->Abort_Click();
    EXPECT_TRUE(w->tvTreeView->isEnabled());
}

TEST_F(WindowTest, FlatServerShowsItsRootAndEveryLeafAtOnce)
{
    open();
    w->AddSelectedOPCServerMain(kFlat, QString());
    w->mnuNewItem_Click();
    auto *d = dialog<frmAddItem>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->tvBranchView->topLevelItemCount(), 1);
    // With no branches to read, the root gets no placeholder, and the leaves are listed without a
    // click, under their full names.
    EXPECT_EQ(d->tvBranchView->topLevelItem(0)->childCount(), 0);
    ASSERT_EQ(d->lvItemView->topLevelItemCount(), 2);
    EXPECT_EQ(d->lvItemView->topLevelItem(1)->text(0), QStringLiteral("Tank2.Level"));
    EXPECT_EQ(d->mDummyCounter, 2);
}

TEST_F(WindowTest, GroupPropertiesWriteEveryChangeToTheLiveGroup)
{
    open();
    w->AddSelectedOPCServerMain(kProg, QString());
    w->AddOPCGroupMain(QStringLiteral("G"), 500, 2.5f, false);
    click(groupNode());
    w->mnuProperties_Click();
    auto *d = dialog<frmOPCGroupProperties>();
    ASSERT_NE(d, nullptr);
    // The leading blank is part of the text the dialog shows, here and in the dead band.
    EXPECT_EQ(d->UpdateRate->text(), QStringLiteral(" 500"));
    EXPECT_EQ(d->DeadBand->text(), QStringLiteral(" 2.5"));
    EXPECT_FALSE(d->ActiveState->isChecked());
    // Starts at the opposite of the expected value, so that a call which succeeds without writing
    // its result fails the test. The dead band checks start from -1 for the same reason.
    bool active = true;
    ASSERT_TRUE(gSelectedGroup->GetGroupActiveState(active));
    EXPECT_FALSE(active) << "the opening's writes leave the group inactive";
    EXPECT_EQ(net->rateRequests().last(), 500);

    // The requests made so far are counted so that mid(before) leaves just those caused by the
    // typing.
    const int before = int(net->rateRequests().size());
    d->UpdateRate->clear();
    QTest::keyClicks(d->UpdateRate, QStringLiteral("1500"));
    // Every change of the text is written to the group at once, without waiting for Ok: clearing
    // the field sends 0, then each key sends the number as it stands, 1, 15, 150 and 1500.
    EXPECT_EQ(net->rateRequests().mid(before), QList<qint32>({0, 1, 15, 150, 1500}));
    d->DeadBand->setText(QStringLiteral("abc"));
    float db = -1;
    ASSERT_TRUE(gSelectedGroup->GetGroupDeadBand(db));
    EXPECT_EQ(db, 0.0f);
    d->OkButton_Click();
    EXPECT_TRUE(w->tvTreeView->isEnabled());
}

TEST_F(WindowTest, ServerPropertiesShowStateTextsAndFailureTexts)
{
    net->server(kProg).state = 3;
    // Reading this one member fails. The user gets one message, and the dialog still opens with a
    // substitute text in that field and the others filled in.
    net->server(kProg).failMembers << QStringLiteral("VendorInfo");
    open();
    w->AddSelectedOPCServerMain(kProg, QString());
    click(w->tvTreeView->topLevelItem(0));
    dialogs->answerMsgBox(Dialogs::vbOK);
    w->mnuProperties_Click();
    auto *d = dialog<frmOPCServerProperties>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ServerState->text(), QStringLiteral("Server No Configuraition"));
    EXPECT_EQ(d->Vendor->text(), QStringLiteral("No Vendor"));
    EXPECT_EQ(d->ProgID->text(), kProg);
    EXPECT_EQ(d->StartTime->text(), QStringLiteral("14-Dec-2026 10:00:00"));
    // A state number with no text of its own gives an empty string.
    EXPECT_EQ(OPCServerStateText(7), QString());
}

TEST_F(WindowTest, ServerAndGroupDialogsConnectAddAndRefuse)
{
    open();
    // The local list can't be read: the dialog opens empty after the wrapper's report.
    OpcDa::ResetFactory();
    dialogs->answerMsgBox(Dialogs::vbOK);
    w->mnuNewServer_Click();
    auto *sel = dialog<frmSelectOPCServer>();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->OPCServerList->count(), 0);
    // Deleted so that the next dialog<frmSelectOPCServer>() can't return this empty one.
    delete sel;
    OpcDa::InstallFactory(net);

    w->mnuNewServer_Click();
    sel = dialog<frmSelectOPCServer>();
    ASSERT_EQ(sel->OPCServerList->count(), 3);
    dialogs->answerMsgBox(Dialogs::vbOK);
    // Nothing is selected or typed yet, so connecting is refused with a message and the dialog
    // stays usable for the next attempt.
    sel->ConnectToOPCServer_Click();
    EXPECT_EQ(dialogs->messages().last(), QStringLiteral("Please select an OPC Server from the list or enter a Prog ID."));
    sel->OPCServerList->setCurrentRow(0);
    sel->OPCServerList_Click();
    sel->ConnectToOPCServer_Click();
    ASSERT_EQ(w->tvTreeView->topLevelItemCount(), 1);
    EXPECT_TRUE(w->tvTreeView->isEnabled());

    click(w->tvTreeView->topLevelItem(0));
    // The update rate must be a number that fits: "abc" is none, and 99999999999 is beyond a
    // 32-bit integer, so both are refused. The dead band is more lenient, and "abc" there counts
    // as 0.
    const std::tuple<const char *, const char *, bool> cases[] = {{"abc", "0", false}, {"99999999999", "0", false}, {"500", "abc", true}};
    for (auto [rate, deadBand, added] : cases) {
        SCOPED_TRACE(rate);
        w->mnuNewGroup_Click();
        auto *g = dialog<frmAddGroup>();
        ASSERT_NE(g, nullptr);
        g->UpdateRate->setText(QLatin1String(rate));
        g->DeadBand->setText(QLatin1String(deadBand));
        const int before = w->tvTreeView->topLevelItem(0)->childCount();
        if (!added)
            dialogs->answerMsgBox(Dialogs::vbOK);
        g->AddGroup_Click();
        EXPECT_EQ(w->tvTreeView->topLevelItem(0)->childCount(), before + (added ? 1 : 0));
        if (added) {
            EXPECT_FALSE(groupNode()->text(0).isEmpty()) << "the server names a group left unnamed";
            float db = -1;
            // The collection counts from 1, and the two refused attempts added nothing, so the
            // accepted group is the first.
            auto grp = gSelectedServer->GetOPCServerGroupCollection().Item(1);
            ASSERT_TRUE(grp->GetGroupDeadBand(db));
            EXPECT_EQ(db, 0.0f);
        } else {
            // A refused entry leaves its dialog open; it has to go before the next round looks one
            // up by type.
            delete g;
        }
    }
}

TEST_F(WindowTest, MenusFollowTheNodeUnderTheMouseAndTheKeyboard)
{
    open();
    w->AddSelectedOPCServerMain(kProg, QString());
    w->AddOPCGroupMain(QStringLiteral("A"), 100, 0, true);
    // A second connection to the same program gets a node and key of its own, "Server 1", and the
    // group B added next goes under it, since the latest server is the selected one.
    w->AddSelectedOPCServerMain(kProg, QString());
    w->AddOPCGroupMain(QStringLiteral("B"), 100, 0, true);
    ASSERT_TRUE(WaitLaidOut(*w));
    w->tvTreeView->expandAll();
    QTreeWidgetItem *a = groupNode(0);
    // Puts the selection elsewhere, so the press below has something to change.
    w->tvTreeView->setCurrentItem(w->tvTreeView->topLevelItem(1));
    // A right press on another node makes it the one the menu acts on.
    const QRect r = w->tvTreeView->visualItemRect(a);
    // A real press through the viewport, because the selection on a right press is what is tested.
    // It needs the tree laid out and expanded, or the row would have no rectangle to aim at.
    QTest::mousePress(w->tvTreeView->viewport(), Qt::RightButton, {}, r.center());
    EXPECT_EQ(w->tvTreeView->currentItem(), a);
    w->treeMouseUp(a, Qt::RightButton);
    EXPECT_EQ(gSelectedGroup->GetGroupName(), QStringLiteral("A"));
    EXPECT_TRUE(w->mnuTreeDelete->isVisible());

    // Keyboard selection moves the globals with it.
    w->tvTreeView->setFocus();
    QTest::keyClick(w->tvTreeView, Qt::Key_Down); // to the second server
    EXPECT_EQ(gSelectedServer->GetOPCServerKey(), QStringLiteral("Server 1"));
    // Selecting a server node clears the selected group, so no command can act on a group that is
    // no longer highlighted.
    EXPECT_EQ(gSelectedGroup, nullptr);
    QTest::keyClick(w->tvTreeView, Qt::Key_Down); // to its group
    ASSERT_NE(gSelectedGroup, nullptr);
    EXPECT_EQ(gSelectedGroup->GetGroupName(), QStringLiteral("B"));
    w->mnuTreeDelete_Click();
    // Deleting removes B, the group the keyboard reached, and leaves A, the one the mouse chose
    // earlier.
    EXPECT_EQ(w->tvTreeView->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(w->tvTreeView->topLevelItem(0)->childCount(), 1);
}

TEST_F(WindowTest, ExitKeepsStoredEntriesThatAreNotInTheTree)
{
    // The broken server stands first on purpose: if its failure shifted the positions, its group
    // or the next server's would end up under the wrong entry.
    store({storedServer(kBad, {storedGroup(QStringLiteral("Lost"), {QStringLiteral("Rig.Depth")})}),
           storedServer(kProg, {storedGroup(QStringLiteral("Never"), {QStringLiteral("Rig.Pumps.P1"), QStringLiteral("Rig.Pumps.P2")}),
                                storedGroup(QStringLiteral("Seen"), {QStringLiteral("Rig.Depth")})})});
    gOPCSettings = {}; // the program started with another protocol: nothing loaded yet
    dialogs->answerMsgBox(Dialogs::vbOK); // the broken server's connection
    open();
    // The broken server's group went nowhere else.
    ASSERT_EQ(w->tvTreeView->topLevelItemCount(), 1);
    EXPECT_EQ(w->tvTreeView->topLevelItem(0)->childCount(), 2);
    QTreeWidgetItem *seen = w->tvTreeView->topLevelItem(0)->child(1);
    click(seen);
    QString key;
    // Adds T to the live group only. It must turn up in the stored settings after the exit, next
    // to the restored Rig.Depth.
    ASSERT_TRUE(gSelectedGroup->AddOPCItem(QStringLiteral("T"), 0, 1, key, QString()));
    // The kept broken server fails the link's rebuild; Retry goes on and the record builder
    // still starts.
    dialogs->answerMsgBox(Dialogs::vbRetry);
    w->mnuFileExit_Click();
    EXPECT_TRUE(dialogs->shown().back().title.endsWith(QStringLiteral("Form_Unload")));
    EXPECT_EQ(linksBuilt, 1);

    // Loads the settings again, so the checks below see what was written to the store and not what
    // was left in memory.
    KORAOPCModule::LoadOPCSettings();
    ASSERT_EQ(gOPCSettings.UBound(), 2);
    // The server that never connected keeps its place and its group, though the tree had no node
    // for it.
    EXPECT_EQ(gOPCSettings[1].ServerName, kBad);
    EXPECT_EQ(gOPCSettings[1].Groups[1].ItemNames[1], QStringLiteral("Rig.Depth"));
    EXPECT_EQ(gOPCSettings[2].ServerName, kProg);
    ASSERT_EQ(gOPCSettings[2].Groups.UBound(), 2);
    EXPECT_EQ(gOPCSettings[2].Groups[1].ItemNames.UBound(), 2);
    EXPECT_EQ(gOPCSettings[2].Groups[1].ItemNames[2], QStringLiteral("Rig.Pumps.P2"));
    // Two items now: the stored Rig.Depth and the added T, which comes last.
    EXPECT_EQ(gOPCSettings[2].Groups[2].ItemNames.UBound(), 2);
    EXPECT_EQ(gOPCSettings[2].Groups[2].ItemNames[2], QStringLiteral("T"));
    EXPECT_EQ(gOPCSettings[2].Groups[2].GroupUpdateRate, 250);
}

TEST_F(WindowTest, OpeningAndClosingTwiceLeavesOneSetOfLinks)
{
    store({storedServer(kProg, {storedGroup(QStringLiteral("G"), {QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Pumps.P1")})})});
    KORAOPCModule::ConnectOPCAcquisition();
    // The link for the two stored items holds two connections. Opening the window must release
    // them, and File > Exit must build the same two again, not add to them.
    EXPECT_EQ(net->liveConnections(), 2);
    for (int round = 1; round <= 2; ++round) {
        open();
        EXPECT_EQ(net->liveConnections(), 1) << "only the window's own connection";
        w->mnuFileExit_Click();
        // The window is deleted some time after the exit, so the test runs the event loop until
        // the pointer turns null; the next round's open() needs the old one gone.
        ASSERT_TRUE(Wait::Until([&] { return w.isNull(); }, 5000));
        EXPECT_EQ(net->liveConnections(), 2);
        EXPECT_EQ(gOPCItemForms.UBound(), 2);
        EXPECT_EQ(linksBuilt, round);
    }
    // Still one parameter for each stored item after two rounds; a rebuild that added to the old
    // set would give more.
    EXPECT_EQ(gNumberOfParameters, 2);
}

TEST_F(WindowTest, NoStoredConfigurationOpensEmptyAndExitStoresNoServers)
{
    open();
    EXPECT_EQ(w->tvTreeView->topLevelItemCount(), 0);
    EXPECT_EQ(w->lvListView->topLevelItemCount(), 0);
    EXPECT_EQ(w->lvListView->headerItem()->text(0), QStringLiteral("ItemID"));
    w->mnuFileExit_Click();
    // An empty tree is stored as a count of "0", so a later start reads an explicit empty list.
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("OPCdata"), QStringLiteral("ServersCount")), QStringLiteral("0"));
}

} // namespace

namespace {

TEST_F(WindowTest, ClosingWithTheProgramReleasesConnectionsWithoutRebuildingTheLink)
{
    store({storedServer(kProg, {storedGroup(QStringLiteral("G"), {QStringLiteral("Rig.Depth")})})});
    open();
    EXPECT_EQ(net->liveConnections(), 1);
    // close() takes the path of a program that is ending, unlike mnuFileExit_Click(): the window's
    // connection is released, but the link is not rebuilt and the callback does not run.
    w->close();
    ASSERT_TRUE(Wait::Until([&] { return w.isNull(); }, 5000));
    EXPECT_EQ(net->liveConnections(), 0);
    EXPECT_EQ(linksBuilt, 0);
    // An upper bound of -1 means the array holds no elements, so no item forms were created on the
    // way out.
    EXPECT_EQ(gOPCItemForms.UBound(), -1);
}

} // namespace
