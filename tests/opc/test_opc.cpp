// The OPC client without windows: the stored configuration, the acquisition link on simulated
// servers with a fixed clock, and the wrappers with their error report.

#include "opc/koraopcmodule.h"
#include "opc/opcglobals.h"
#include "opc/opcsim.h"
#include "opc/opcwrappers.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QCoreApplication>

using namespace testing_kora;
using namespace OpcSim;

namespace {

// Application and section must match what KORAOPCModule writes under. With either changed,
// stored() would answer "<absent>" for keys that are there.
const QString kApp = QStringLiteral("KORA2");
const QString kSection = QStringLiteral("OPCdata");
const QString kProg = QStringLiteral("Test.Sim.1");

// The value goes into a, which the simulation reports as a constant. Access 3 passes a browser
// access filter of 3; Rig.Set is built with 1, which that filter drops and which makes writes to
// it fail.
ItemConfig constItem(const QString &id, int type, double value, int access = 3, int quality = OpcDa::QualityGood)
{
    ItemConfig it;
    it.id = id;
    it.type = qint16(type);
    it.a = value;
    it.access = access;
    it.quality = quality;
    return it;
}

OPCGroupSettings group(const QString &name, QStringList items, qint32 rate = 500, float deadBand = 0)
{
    OPCGroupSettings g;
    g.GroupName = name;
    g.GroupUpdateRate = rate;
    g.GroupDeadBand = deadBand;
    // Arrays in the settings count from 1. An empty list gives ReDim(1, 0), so UBound() is 0 and
    // loops from 1 to UBound() do nothing.
    g.ItemNames.ReDim(1, int(items.size()));
    for (int k = 1; k <= items.size(); ++k)
        g.ItemNames[k] = items[k - 1];
    return g;
}

// A node left out stays a null string, which the link must treat as no node at all.
OPCServerSettings server(const QString &name, QList<OPCGroupSettings> groups, const QString &node = QString())
{
    OPCServerSettings s;
    s.ServerName = name;
    s.ServerNode = node;
    s.Groups.ReDim(1, int(groups.size()));
    for (int j = 1; j <= groups.size(); ++j)
        s.Groups[j] = groups[j - 1];
    return s;
}

// Replaces only the global in memory. The store still holds the former configuration until
// SaveOPCSettings is called, so the link tests save before they connect.
void configure(QList<OPCServerSettings> servers)
{
    gOPCSettings.ReDim(1, int(servers.size()));
    for (int i = 1; i <= servers.size(); ++i)
        gOPCSettings[i] = servers[i - 1];
}

// The default tells a key that was never written from one stored as empty text: the latter comes
// back as an empty string, not as "<absent>".
QString stored(const QString &key) { return SettingsStore::GetSetting(kApp, kSection, key, QStringLiteral("<absent>")); }

// Holds the simulated network for the tests: kProg here, Test.Plain.1 here, and kProg again on
// node RIGPC, all with the same four items. Client code reaches it through the installed factory,
// tests through net.
class OpcTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Every expected record starts with 14:05:09 because the clock stands still here until a
        // test moves it.
        Clock::setNow(vb::DateSerial(2026, 12, 14) + vb::TimeSerial(14, 5, 9));
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        Config cfg;
        ServerConfig s;
        s.progId = kProg;
        s.items = {constItem(QStringLiteral("Rig.Depth"), OpcDa::VtR8, 12.5), constItem(QStringLiteral("Rig.Load"), OpcDa::VtI4, 300),
                   constItem(QStringLiteral("Rig.Flow"), OpcDa::VtR4, 0.75), constItem(QStringLiteral("Rig.Set"), OpcDa::VtR8, 1, 1)};
        cfg.servers << s;
        // Copying s keeps the four items, so Rig.Load or Rig.Flow can be linked from either
        // program ID. Organization 0 makes this the server that has no browser to give.
        ServerConfig plain = s;
        plain.progId = QStringLiteral("Test.Plain.1");
        plain.organization = 0;
        cfg.servers << plain;
        // Shares its program ID with the first server, so only the node tells the two apart.
        ServerConfig remote = s;
        remote.node = QStringLiteral("RIGPC");
        cfg.servers << remote;
        cfg.nodes << QStringLiteral("RIGPC");
        net = std::make_shared<SimNetwork>(cfg);
        // Changed values are looked for only when a test calls scanAll. First reports do not
        // depend on it: the wrapper tests get theirs by waiting with Wait::Until alone.
        net->setManualScan(true);
        // Has to come before any connection is made; WrapperTest therefore runs this SetUp before
        // its own connect.
        OpcDa::InstallFactory(net);
    }
    void TearDown() override
    {
        // The settings, the item forms and the link are globals that outlast a fixture, so they
        // are cleared after each test. The net member is still alive at this point, as it goes
        // only with the fixture itself.
        Opc::resetGlobals();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }
    // The record the main window builds from the link once a second.
    static QString record()
    {
        QString r = vb::TimeText(Clock::Now());
        // Each strOPCdata brings its own leading delimiter, so none is added here. An item without
        // a value adds the delimiter alone, which keeps later fields in their places.
        for (int k = 1; k <= gOPCItemForms.UBound(); ++k)
            r += gOPCItemForms[k]->strOPCdata;
        return r + gTerminator;
    }
    // Lets the servers' first reports arrive.
    void settle()
    {
        // One scan before the queued events and one after them, so that a report which becomes due
        // only once those events have run is taken as well.
        net->scanAll();
        QCoreApplication::processEvents();
        net->scanAll();
    }
    std::shared_ptr<SimNetwork> net;
};

// --- stored configuration ---

TEST_F(OpcTest, ValueNamesCarryTheNumbersOfServerGroupAndItem)
{
    // Ten servers and twelve items bring two-digit numbers into the key names: item 12 of group 3
    // of server 10 must be found under "server10&Group3@ItemName12" with the text S10.I12. Groups
    // 1 and 2 stay empty to show what a group without items stores.
    QList<OPCServerSettings> servers;
    for (int i = 1; i <= 10; ++i) {
        QStringList items;
        for (int k = 1; k <= 12; ++k)
            items << QStringLiteral("S%1.I%2").arg(i).arg(k);
        servers << server(QStringLiteral("Server%1").arg(i), {group(QStringLiteral("G1"), {}), group(QStringLiteral("G2"), {}),
                                                              group(QStringLiteral("G3"), items, 500, 2.5f)});
    }
    configure(servers);
    KORAOPCModule::SaveOPCSettings();
    EXPECT_EQ(stored(QStringLiteral("ServersCount")), QStringLiteral("10"));
    EXPECT_EQ(stored(QStringLiteral("ServerName10")), QStringLiteral("Server10"));
    // The node key is written even when there is no node. An absent key would have given
    // "<absent>" here.
    EXPECT_EQ(stored(QStringLiteral("servernode10")), QString());
    EXPECT_EQ(stored(QStringLiteral("servergroupscount10")), QStringLiteral("3"));
    EXPECT_EQ(stored(QStringLiteral("server10&Group3@ItemName12")), QStringLiteral("S10.I12"));
    EXPECT_EQ(stored(QStringLiteral("server10&GroupDeadBand3")), QStringLiteral("2.5"));
    EXPECT_EQ(stored(QStringLiteral("server10&GroupUpdateRate3")), QStringLiteral("500"));
    EXPECT_EQ(stored(QStringLiteral("server10&GroupItemsCount1")), QStringLiteral("0"));
    // A count of 0 is stored for the empty group, but no item key.
    EXPECT_EQ(stored(QStringLiteral("server10&Group1@ItemName1")), QStringLiteral("<absent>"));

    // Emptied first, so that what is checked below can only come from the store and not from
    // configure().
    gOPCSettings = {};
    KORAOPCModule::LoadOPCSettings();
    // Fatal on purpose: the lines below index server 10, which must exist.
    ASSERT_EQ(gOPCSettings.UBound(), 10);
    EXPECT_FLOAT_EQ(gOPCSettings[10].Groups[3].GroupDeadBand, 2.5f);
    EXPECT_EQ(gOPCSettings[10].Groups[3].GroupUpdateRate, 500);
    EXPECT_EQ(gOPCSettings[10].Groups[3].ItemNames[12], QStringLiteral("S10.I12"));
    EXPECT_EQ(gOPCSettings[10].Groups[1].ItemNames.UBound(), 0);
    EXPECT_FALSE(gOPCSettings[10].Groups[3].ItemsRestored);
}

TEST_F(OpcTest, EmptyStoreLoadsNoServersAndSavesOnlyTheCount)
{
    // A store without any keys is a valid state: loading must not throw and leaves no servers.
    KORAOPCModule::LoadOPCSettings();
    EXPECT_FALSE(KORAOPCModule::HasOPCSettings());
    KORAOPCModule::SaveOPCSettings();
    EXPECT_EQ(stored(QStringLiteral("ServersCount")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("ServerName1")), QStringLiteral("<absent>"));
}

TEST_F(OpcTest, OneServerSavedOverTwoLeavesTheSecondsKeysAndLoadsOne)
{
    configure({server(QStringLiteral("A"), {group(QStringLiteral("G"), {QStringLiteral("x")})}),
               server(QStringLiteral("B"), {group(QStringLiteral("H"), {QStringLiteral("y")})})});
    KORAOPCModule::SaveOPCSettings();
    configure({server(QStringLiteral("A"), {group(QStringLiteral("G"), {QStringLiteral("x")})})});
    KORAOPCModule::SaveOPCSettings();
    EXPECT_EQ(stored(QStringLiteral("ServersCount")), QStringLiteral("1"));
    // Saving does not clear the section, so the keys of server 2 remain. They do no harm because
    // loading goes by ServersCount, which is now 1; a loader that probed for keys instead would
    // bring B back.
    EXPECT_EQ(stored(QStringLiteral("ServerName2")), QStringLiteral("B"));
    EXPECT_EQ(stored(QStringLiteral("server2&Group1@ItemName1")), QStringLiteral("y"));
    KORAOPCModule::LoadOPCSettings();
    EXPECT_EQ(gOPCSettings.UBound(), 1);
}

TEST_F(OpcTest, AGroupWithoutDeadBandOrRateOrWithABadCountFailsTheLoad)
{
    // Each case spoils one key of an otherwise valid configuration. Keys ending in 2 belong to
    // group H, which has no items, so the rate and dead band are required even of an empty group.
    struct Case {
        const char *key;
        const char *value; // nullptr: removed
    } cases[] = {
        {"server1&GroupDeadBand2", nullptr},
        {"server1&GroupUpdateRate2", nullptr},
        {"server1&GroupUpdateRate2", "fast"},
        {"servergroupscount1", "-1"},
        {"server1&GroupItemsCount1", "many"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        configure({server(QStringLiteral("A"), {group(QStringLiteral("G"), {QStringLiteral("x")}), group(QStringLiteral("H"), {})})});
        // Saving again in each round writes back the key that the previous case removed or
        // changed, so exactly one key is wrong at a time.
        KORAOPCModule::SaveOPCSettings();
        if (c.value)
            SettingsStore::SaveSetting(kApp, kSection, QLatin1String(c.key), QLatin1String(c.value));
        else
            SettingsStore::DeleteSetting(kApp, kSection, QLatin1String(c.key));
        EXPECT_THROW(KORAOPCModule::LoadOPCSettings(), vb::VbError);
    }
}

// --- acquisition link ---

TEST_F(OpcTest, RecordJoinsTheTimeAndEveryItemsLatestValue)
{
    // Two delimiters show that the separator comes from gDelimiter and is not fixed in the link.
    for (const QString &delimiter : {QStringLiteral(" "), QStringLiteral(",")}) {
        SCOPED_TRACE(delimiter.toStdString());
        gDelimiter = delimiter;
        configure({server(kProg, {group(QStringLiteral("G1"), {QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Load")}),
                                  group(QStringLiteral("G2"), {QStringLiteral("Rig.Flow")})})});
        KORAOPCModule::SaveOPCSettings();
        KORAOPCModule::ConnectOPCAcquisition();
        // Parameters are counted over all groups: two items in G1 and one in G2 make 3. Their
        // order in the record is the same, group by group.
        EXPECT_EQ(gNumberOfParameters, 3);
        settle();
        const QString d = delimiter;
        EXPECT_EQ(record(), QStringLiteral("14:05:09") + d + "12.5" + d + "300" + d + "0.75\r");
        EXPECT_EQ(gOPCItemForms[1]->strOPCdata, d + QStringLiteral("12.5"));
        // Closes the link before the next round sets another delimiter and configures anew.
        KORAOPCModule::CloseOPCAcquisition();
    }
}

TEST_F(OpcTest, AnItemThatNeverReportsKeepsAnEmptyFieldInItsPlace)
{
    // The unknown item stands in the middle, so a link that skipped it would move Rig.Flow into
    // its field. Connecting must also go on past it without an error.
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth"), QStringLiteral("No.Such.Item"), QStringLiteral("Rig.Flow")})})});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    settle();
    // Two blanks in a row: one is all that the silent item gives, the other belongs to " 0.75".
    EXPECT_EQ(record(), QStringLiteral("14:05:09 12.5  0.75\r"));
    // The reader's fields: the time, then one per item in order.
    EXPECT_EQ(record().chopped(1).split(QLatin1Char(' ')), QStringList({"14:05:09", "12.5", "", "0.75"}));
}

TEST_F(OpcTest, ABadQualityValueStillReplacesTheText)
{
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth")})})});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    settle();
    // Quality and value are both changed before the one scan, so they arrive together. The text
    // has no room for the quality, so a reader of the record cannot see that 7.25 is bad.
    net->setQuality(kProg, QStringLiteral("Rig.Depth"), OpcDa::QualityBad);
    net->setValue(kProg, QStringLiteral("Rig.Depth"), 7.25);
    net->scanAll();
    EXPECT_EQ(gOPCItemForms[1]->strOPCdata, QStringLiteral(" 7.25"));
}

// A server that shuts down leaves its items' fields empty, as items that have not reported,
// instead of repeating their last values as if live; the link says so once for the server, and
// once when it sends again. Another server's item goes on.
TEST_F(OpcTest, AServerThatShutsDownEmptiesItsFieldsUntilItSendsAgain)
{
    QStringList said;
    // Installed before connecting, so no notice can be lost. The callback keeps a reference to
    // said, a local of this test.
    KORAOPCModule::Install({[&](const QString &text) { said << text; }});
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Load")})}),
               server(QStringLiteral("Test.Plain.1"), {group(QStringLiteral("G"), {QStringLiteral("Rig.Flow")})})});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    settle();
    ASSERT_EQ(record(), QStringLiteral("14:05:09 12.5 300 0.75\r"));
    // Fetched through getmsg with the same text and number as the link is expected to use. %1
    // takes the server; %2 takes the reason with its own blank and brackets, or nothing, so that
    // the sentence reads well either way.
    const QString down = getmsg(QStringLiteral("The OPC server %1 has shut down%2: its items give no values until it sends again."), 22762);
    const QString again = getmsg(QStringLiteral("The OPC server %1 sends values again."), 22763);

    // Each item has a connection of its own, so the notice comes twice; it is said once.
    net->shutdown(kProg, QStringLiteral("maintenance"));
    QCoreApplication::processEvents();
    // Scanning after the shutdown must not bring the old values back. The three blanks expected
    // next are two bare delimiters and the one in front of 0.75.
    settle();
    EXPECT_EQ(record(), QStringLiteral("14:05:09   0.75\r"));
    EXPECT_EQ(said, QStringList{down.arg(kProg, QStringLiteral(" (maintenance)"))});

    // No new call of ConnectOPCAcquisition follows: the existing item connections have to pick up
    // the values again by themselves.
    net->restart(kProg);
    settle();
    EXPECT_EQ(record(), QStringLiteral("14:05:09 12.5 300 0.75\r"));
    EXPECT_EQ(said, (QStringList{down.arg(kProg, QStringLiteral(" (maintenance)")), again.arg(kProg)}));

    // A second shutdown is news again.
    net->shutdown(kProg, QString());
    // No settle here: the queued events alone must empty the fields and give the notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(record(), QStringLiteral("14:05:09   0.75\r"));
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(said.last(), down.arg(kProg, QString()));
}

TEST_F(OpcTest, ConnectionsPassTheNodeOnlyWhenOneIsStoredAndOnePerItem)
{
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Load")})}),
               server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Flow")})}, QStringLiteral("RIGPC"))});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    ASSERT_EQ(net->connects().size(), 3);
    // The node must be left out of the call, not passed as an empty string, so the test asks
    // has_value() and does not compare text.
    EXPECT_FALSE(net->connects()[0].node.has_value());
    EXPECT_FALSE(net->connects()[1].node.has_value());
    EXPECT_EQ(net->connects()[2].node, std::optional<QString>(QStringLiteral("RIGPC")));
    // Two items of one group: two connections, each with a group of the configured name.
    EXPECT_EQ(net->liveConnections(), 3);
    EXPECT_EQ(net->liveGroups(), 3);
    KORAOPCModule::CloseOPCAcquisition();
    // Closing must let go of each connection; the network counts those still held.
    EXPECT_EQ(net->liveConnections(), 0);
}

TEST_F(OpcTest, NoItemsMakeNoParametersAndNoItemWindows)
{
    // A count left over from an earlier input, which the link has to bring down to 0 and not leave
    // standing.
    gNumberOfParameters = 12;
    configure({server(kProg, {group(QStringLiteral("G"), {})})});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    EXPECT_EQ(gNumberOfParameters, 0);
    EXPECT_EQ(gOPCItemForms.UBound(), 0);
    // Having no items is not a failure: the link counts as active and the record holds only the
    // time.
    EXPECT_TRUE(gOPCLinkActive);
    EXPECT_EQ(record(), QStringLiteral("14:05:09\r"));
}

TEST_F(OpcTest, AFailedConnectionEndsTheLinkThereAndLeavesLaterItemsEmpty)
{
    // The failing server stands second of three, so the test sees an item before the failure, the
    // failing one and an item after it.
    net->server(QStringLiteral("Test.Plain.1")).connectError = OpcDa::E_FAIL;
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth")})}),
               server(QStringLiteral("Test.Plain.1"), {group(QStringLiteral("G"), {QStringLiteral("Rig.Load")})}),
               server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Flow")})})});
    KORAOPCModule::SaveOPCSettings();
    try {
        KORAOPCModule::ConnectOPCAcquisition();
        ADD_FAILURE() << "the failed connection did not reach the caller";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), OpcDa::E_FAIL);
    }
    // The count covers all three configured items although connecting stopped at the second, so
    // the record keeps its full number of fields.
    EXPECT_EQ(gNumberOfParameters, 3);
    settle();
    // The first item still reports. Items 2 and 3 give one bare delimiter each, hence the two
    // blanks before the terminator.
    EXPECT_EQ(record(), QStringLiteral("14:05:09 12.5  \r"));
    // The third form exists, so loops over gOPCItemForms can use it, but its connection was never
    // tried.
    EXPECT_FALSE(gOPCItemForms[3]->isConnected());
}

TEST_F(OpcTest, MoreThanSixtyFourItemsLinkTheFirstSixtyFourAndSaySoOnce)
{
    QStringList items;
    // The same name 70 times is enough, since duplicates are not merged: each gets a form and a
    // connection.
    for (int k = 1; k <= 70; ++k)
        items << QStringLiteral("Rig.Depth");
    configure({server(kProg, {group(QStringLiteral("G"), items)})});
    KORAOPCModule::SaveOPCSettings();
    // The answer has to be waiting before the link is built, because the message comes up during
    // that call.
    dialogs->answerMsgBox(Dialogs::vbOK);
    KORAOPCModule::ConnectOPCAcquisition();
    EXPECT_EQ(gNumberOfParameters, 64);
    EXPECT_EQ(gOPCItemForms.UBound(), 64);
    EXPECT_EQ(net->liveConnections(), 64);
    ASSERT_EQ(dialogs->messages().size(), 1);
    // The message names the configured total of 70, so the user can tell that items were left out.
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("70")));
}

TEST_F(OpcTest, BuildingTheLinkAgainClosesTheOldOne)
{
    configure({server(kProg, {group(QStringLiteral("G"), {QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Load")})})});
    KORAOPCModule::SaveOPCSettings();
    KORAOPCModule::ConnectOPCAcquisition();
    KORAOPCModule::ConnectOPCAcquisition();
    // Two connections and not four: the second call has to release those of the first.
    EXPECT_EQ(net->liveConnections(), 2);
}

// A parameter that an item feeds anew is named after the item, with nothing of what fed it
// before; one its item fed already goes along with the item, with what the user named it.
TEST_F(OpcTest, ParametersFollowTheirItemsAndTakeTheirNames)
{
    const auto names = [](int n) {
        QStringList out;
        for (int k = 1; k <= n; ++k)
            out << gParameters[k].name;
        return out.join(QLatin1Char('|')).toStdString();
    };
    // Links without closing first, so each call after the first rebuilds a running link, as a
    // change of the configuration would.
    const auto link = [](const QStringList &items) {
        configure({server(kProg, {group(QStringLiteral("G"), items)})});
        KORAOPCModule::SaveOPCSettings();
        KORAOPCModule::ConnectOPCAcquisition();
    };
    // At start-up the stored parameters are the items' own.
    gParameters[1].name = QStringLiteral("Bit depth");
    link({QStringLiteral("Rig.Depth")});
    EXPECT_EQ(names(1), "Bit depth");

    // The input has become the OPC server over a serial set-up and a formula named "Flow".
    KORAOPCModule::ForgetLinkedItems();
    // Each field gets a value other than the one expected after linking, so a field that the link
    // forgot to reset shows up.
    for (int k = 1; k <= 4; ++k) {
        gParameters[k].name = QStringLiteral("Parameter %1").arg(k);
        gParameters[k].units = QStringLiteral("psi");
        gParameters[k].Gain = 0.1;
        gParameters[k].FormIndex = 1;
        gSmoothValue[k] = 5;
    }
    // A formula's name counts as taken too. With "Flow" in use, the item Rig.Flow cannot shorten
    // its name to the last part.
    gNumberOfFormulae = 1;
    gFormulaParameters.ReDim(0, 1);
    gFormulaParameters[1].name = QStringLiteral("Flow");
    link({QStringLiteral("Rig.Pumps.Pump1.Pressure"), QStringLiteral("Rig.Pumps.Pump2.Pressure"), QStringLiteral("Rig.Flow"),
          QStringLiteral("Rig.Depth")});
    ASSERT_EQ(gNumberOfParameters, 4);
    // Names use the last part of the item ID and take in more parts only on a clash. Pump1 gets
    // "Pressure"; for Pump2 that is taken, so it becomes "Pump2.Pressure"; "Flow" belongs to the
    // formula, so "Rig.Flow" stays whole; "Depth" is free.
    EXPECT_EQ(names(4), "Pressure|Pump2.Pressure|Rig.Flow|Depth");
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(gParameters[k].units, QStringLiteral("Units"));
        EXPECT_EQ(gParameters[k].Gain, 1);
        EXPECT_EQ(gParameters[k].FormIndex, k);
        EXPECT_EQ(gSmoothValue[k], 1);
    }

    // The user names one; then an item goes in front and another goes: each parameter left goes
    // with its item.
    gParameters[4].name = QStringLiteral("Bit depth");
    gParameters[4].max = 5000;
    // Rig.Depth moves from place 4 to 2 and the Pump1 pressure from 1 to 3, while Rig.Load is new
    // in front. Settings matched by place would end up on the wrong items.
    link({QStringLiteral("Rig.Load"), QStringLiteral("Rig.Depth"), QStringLiteral("Rig.Pumps.Pump1.Pressure")});
    EXPECT_EQ(names(3), "Load|Bit depth|Pressure");
    EXPECT_EQ(gParameters[2].max, 5000);
    // FormIndex moves along like the other settings: it stays 4 although the parameter now stands
    // second. Only a newly fed parameter gets its own place as FormIndex.
    EXPECT_EQ(gParameters[2].FormIndex, 4);
}

// --- wrappers ---

TEST_F(OpcTest, ErrorReportGivesTheCodeAsNumberTextAndHex)
{
    // A code that is not negative has a blank where the minus sign would be, hence two blanks
    // before 91 and 0. Hex shows the 32 bits unsigned, so -2147467259 reads 80004005.
    struct Case {
        const char *function;
        qint32 code;
        const char *text;
    } cases[] = {
        {"Connect", -2147467259, "The OPC function 'Connect' has returned an error of -2147467259 or Hex 0x80004005"},
        {"Add Group", 91, "The OPC function 'Add Group' has returned an error of  91 or Hex 0x5B"},
        {"MoveDown", 0, "The OPC function 'MoveDown' has returned an error of  0 or Hex 0x0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpcWrappers::ErrorReportText(QLatin1String(c.function), c.code), QLatin1String(c.text));
    dialogs->answerMsgBox(Dialogs::vbOK);
    OpcWrappers::DisplayOPC_COM_ErrorValue(QStringLiteral("Connect"), -2147467259);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("OPC Function error"));
    EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbOKOnly);
}

// Adds one wrapper already connected to kProg. Its server index is 0, which is the last number in
// group keys such as "Group 1 0".
class WrapperTest : public OpcTest {
protected:
    void SetUp() override
    {
        OpcTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // connected srv.
        ASSERT_TRUE(srv.ConnectOPCServer(kProg, QStringLiteral("Server 0"), 0, QString()));
    }
    // AddOPCGroup writes to both name and key, so name is taken by value to have something it may
    // change. The group is then looked up by the key, not by its name.
    std::shared_ptr<OPCGroupClass> addGroup(QString name = QStringLiteral("G"))
    {
        QString key;
        EXPECT_TRUE(srv.AddOPCGroup(name, 100, 0, true, key));
        return srv.GetOPCServerGroupCollection().Item(key);
    }
    OPCServerClass srv;
};

TEST_F(WrapperTest, GroupKeysAndItemHandlesTakeTheSmallestFreeNumber)
{
    QStringList keys;
    for (const char *n : {"A", "B", "C"}) {
        QString name = QLatin1String(n), key;
        ASSERT_TRUE(srv.AddOPCGroup(name, 100, 0, true, key));
        keys << key;
    }
    EXPECT_EQ(keys, QStringList({"Group 1 0", "Group 2 0", "Group 3 0"}));
    // Leaves a gap between groups 1 and 3. The next group must fill it with number 2 and not go on
    // to 4.
    ASSERT_TRUE(srv.RemoveOPCGroup(QStringLiteral("Group 2 0")));
    QString name, key;
    ASSERT_TRUE(srv.AddOPCGroup(name, 100, 0, true, key));
    EXPECT_EQ(key, QStringLiteral("Group 2 0"));
    EXPECT_FALSE(name.isEmpty()) << "an empty name takes the server's";

    auto g = srv.GetOPCServerGroupCollection().Item(QStringLiteral("Group 1 0"));
    QString k1, k2, k3;
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Depth"), 0, 1, k1, QString()));
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Load"), 0, 1, k2, QString()));
    EXPECT_EQ(k1, QStringLiteral("Item 1"));
    // Callers get "Item 1", but the collection is keyed by the part after the word, " 1" with its
    // blank. RemoveOPCItem depends on that blank to find the number.
    EXPECT_EQ(g->GetOPCGroupItemsCollection().Item(QStringLiteral(" 1"))->GetItemIndex(), 1);
    qint32 err = 0;
    ASSERT_TRUE(g->RemoveOPCItem(k1, err));
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Flow"), 0, 1, k3, QString()));
    EXPECT_EQ(k3, QStringLiteral("Item 1"));
    // A freed handle is given out again, so " 1" now means Rig.Flow. A key kept after its item was
    // removed may therefore point at another item.
    EXPECT_EQ(g->GetOPCGroupItemsCollection().Item(QStringLiteral(" 1"))->GetItemID(), QStringLiteral("Rig.Flow"));
}

TEST_F(WrapperTest, ChangeNotificationUpdatesOnlyItemsWithWrappers)
{
    auto g = addGroup();
    QString k1, k2;
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Depth"), 0, 1, k1, QString()));
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Load"), 0, 1, k2, QString()));
    auto &items = g->GetOPCGroupItemsCollection();
    // With 2 as argument the wrapper gives what it last took from a change notification: before
    // any, an invalid value and quality 0. No events have run since the items were added, so
    // nothing can have arrived.
    EXPECT_FALSE(items.Item(1)->GetItemValue(2).isValid()) << "no value before the first change";
    EXPECT_EQ(items.Item(1)->GetItemQuality(2).toInt(), 0);
    vb::VbArray<qint32> handles(1, 3), qualities(1, 3);
    vb::VbArray<QVariant> values(1, 3);
    vb::VbArray<double> times(1, 3);
    // Handle 7 has no wrapper and sits in the middle, so the handler must pass over it and still
    // reach the third entry.
    handles[1] = 1, handles[2] = 7, handles[3] = 2;
    values[1] = 1.5, values[2] = 7.5, values[3] = 2.5;
    qualities[1] = 192, qualities[2] = 192, qualities[3] = 4;
    times[1] = times[2] = times[3] = 3.0;
    // Called directly in place of a server report, which fixes the values, qualities and order
    // exactly.
    g->OPCGroupObj_DataChange(0, 3, handles, values, qualities, times);
    EXPECT_EQ(items.Item(QStringLiteral(" 1"))->GetItemValue(2).toDouble(), 1.5);
    // Entries are matched by handle and not by position: item 2 takes the third entry, 2.5 with
    // quality 4.
    EXPECT_EQ(items.Item(QStringLiteral(" 2"))->GetItemValue(2).toDouble(), 2.5);
    EXPECT_EQ(items.Item(QStringLiteral(" 2"))->GetItemQuality(2).toInt(), 4);
    EXPECT_EQ(items.Count(), 2);
}

TEST_F(WrapperTest, AFailedWriteMarksTheCachedQualityBadOnly)
{
    auto g = addGroup();
    QString key;
    ASSERT_TRUE(g->AddOPCItem(QStringLiteral("Rig.Set"), 0, 1, key, QString())); // read only
    auto item = g->GetOPCGroupItemsCollection().Item(1);
    // Waiting for the good quality first is essential. The kept quality starts at 0, so the wait
    // for 0 below would otherwise be met before the write had failed.
    ASSERT_TRUE(Wait::Until([&] { return item->GetItemQuality(2).toInt() == 192; }, 5000));
    // True means only that the write was handed over. The refusal comes later, through events, and
    // shows in the kept quality, while quality 1 still reads 192.
    ASSERT_TRUE(g->AsyncWriteOPCItem(*item, 5.0));
    ASSERT_TRUE(Wait::Until([&] { return item->GetItemQuality(2).toInt() == 0; }, 5000));
    EXPECT_EQ(item->GetItemQuality(1).toInt(), 192);
}

TEST_F(WrapperTest, RefusalsReportOrStaySilentAsEachMemberShould)
{
    auto g = addGroup();
    // A key without a blank.
    dialogs->answerMsgBox(Dialogs::vbOK);
    qint32 err = 0;
    EXPECT_FALSE(g->RemoveOPCItem(QStringLiteral("Item5"), err));
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("The OPC function 'Remove Item'")));

    // A refused item ID: the code comes back, nothing is shown.
    err = 0;
    EXPECT_FALSE(g->ValidateOPCItem(QStringLiteral("No.Such.Item"), 0, 1, err));
    EXPECT_EQ(err, OpcDa::OPC_E_UNKNOWNITEMID);
    EXPECT_TRUE(g->ValidateOPCItem(QStringLiteral("Rig.Depth"), OpcDa::VtR4, 1, err));
    QString key;
    EXPECT_FALSE(g->AddOPCItem(QStringLiteral("No.Such.Item"), 0, 1, key, QString()));
    EXPECT_TRUE(key.isEmpty());
    // Still the one message from RemoveOPCItem: refused item IDs are told by the result alone, and
    // the caller must decide whether to show them.
    EXPECT_EQ(dialogs->messages().size(), 1);

    // A server without a browser.
    OPCServerClass plain;
    ASSERT_TRUE(plain.ConnectOPCServer(QStringLiteral("Test.Plain.1"), QStringLiteral("Server 1"), 1, QString()));
    // Starts as a real object, so the null pointer below proves that the call cleared it. The call
    // returns true even so, which means callers must test the pointer and not just the result.
    auto browser = std::make_shared<OPCBrowserClass>();
    EXPECT_TRUE(plain.GetServerBrowseObject(browser));
    EXPECT_EQ(browser, nullptr);
}

TEST_F(WrapperTest, UnconnectedServerAndFailedCountReportAndGiveTheFailureResult)
{
    // Never connected, so the call must report code 91 and return false rather than crash.
    OPCServerClass never;
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_FALSE(never.SetDefaultGroupUpdateRate(500));
    EXPECT_TRUE(dialogs->messages().last().endsWith(QStringLiteral("'SetDefaultGroupUpdateRate' has returned an error of  91 or Hex 0x5B")));

    OPCServerClass bad;
    net->server(QStringLiteral("Test.Plain.1")).connectError = OpcDa::E_FAIL;
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_FALSE(bad.ConnectOPCServer(QStringLiteral("Test.Plain.1"), QStringLiteral("Server 3"), 3, QString()));
    QString name;
    // The name is kept even though connecting failed, so it can still be used to tell the user
    // which server it was.
    EXPECT_TRUE(bad.GetServerName(name));
    EXPECT_EQ(name, QStringLiteral("Test.Plain.1"));

    std::shared_ptr<OPCBrowserClass> browser;
    ASSERT_TRUE(srv.GetServerBrowseObject(browser));
    ASSERT_NE(browser, nullptr);
    // With true, leaves are listed across branches: all four are found although the browser has
    // not moved down into Rig.
    ASSERT_TRUE(browser->ShowLeafs(true));
    EXPECT_EQ(browser->GetItemCount(), 4);
    net->server(kProg).failMembers << QStringLiteral("Count");
    dialogs->answerMsgBox(Dialogs::vbOK);
    // Failure gives 0, the same as an empty list; only the message tells the two apart.
    EXPECT_EQ(browser->GetItemCount(), 0);
    EXPECT_TRUE(dialogs->messages().last().contains(QStringLiteral("'GetItemCount'")));
}

TEST_F(WrapperTest, BrowserWalksBranchesAndListsLeavesWithFilters)
{
    std::shared_ptr<OPCBrowserClass> b;
    ASSERT_TRUE(srv.GetServerBrowseObject(b));
    qint32 org = 0;
    ASSERT_TRUE(b->GetBrowserOrganization(org));
    EXPECT_EQ(org, 1);
    // Names are numbered from 1. The count is asked for again on each round, so it must stay the
    // same while the list is read.
    auto list = [&] {
        QStringList out;
        for (int i = 1; i <= b->GetItemCount(); ++i) {
            QString n;
            EXPECT_TRUE(b->GetItemName(n, i));
            out << n;
        }
        return out;
    };
    ASSERT_TRUE(b->MoveToRoot());
    ASSERT_TRUE(b->SetFilter(QString()));
    ASSERT_TRUE(b->ShowBranches());
    EXPECT_EQ(list(), QStringList({"Rig"}));
    // Without an argument ShowLeafs lists the current branch only, so the browser has to stand in
    // Rig before the cases run.
    ASSERT_TRUE(b->MoveDown(QStringLiteral("Rig")));
    struct Case {
        const char *filter;
        qint16 type;
        qint32 access;
        QStringList leaves;
    } cases[] = {
        {"*", 0, 0, {"Depth", "Load", "Flow", "Set"}},
        {"D*", 0, 0, {"Depth"}},
        {"*", 0, 3, {"Depth", "Load", "Flow"}},
        {"*", OpcDa::VtBstr, 1, {"Depth", "Load", "Flow", "Set"}},
    };
    for (const Case &c : cases) {
        // All three filters are set in each round so none is left over from the case before, and
        // before ShowLeafs, which makes the list from them.
        ASSERT_TRUE(b->SetFilter(QLatin1String(c.filter)));
        ASSERT_TRUE(b->SetDataTypeFilter(c.type));
        ASSERT_TRUE(b->SetAccessFilter(c.access));
        ASSERT_TRUE(b->ShowLeafs());
        EXPECT_EQ(list(), c.leaves) << c.filter << " " << c.access;
    }
    // The leaf name is resolved at the current position: "Load" within Rig becomes the full ID
    // that AddOPCItem needs.
    EXPECT_EQ(b->GetItemID(QStringLiteral("Load")), QStringLiteral("Rig.Load"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_EQ(b->GetItemID(QStringLiteral("Nothing")), QString());
    EXPECT_TRUE(dialogs->messages().last().contains(QStringLiteral("'GetItemID'")));
}

TEST_F(OpcTest, GroupHonoursRateDeadBandAndActiveState)
{
    Config cfg;
    ServerConfig s;
    s.progId = QStringLiteral("Ramp.1");
    ItemConfig ramp = constItem(QStringLiteral("R"), OpcDa::VtR8, 0);
    ramp.generator = QStringLiteral("ramp");
    ramp.b = 1; // one unit a second
    ramp.low = 0;
    ramp.high = 100000;
    s.items << ramp;
    s.refuseRateBelow = 50;
    cfg.servers << s;
    auto sim = std::make_shared<SimNetwork>(cfg);
    sim->setManualScan(true);
    // Takes the place of the fixture's network, so it must come before the server object connects.
    OpcDa::InstallFactory(sim);
    OpcDa::OPCServer server;
    server.Connect(QStringLiteral("Ramp.1"));
    auto g = server.groups().Add(QStringLiteral("G"));
    // 10 lies below the limit of 50 set above, and the refusal reaches the caller as an error.
    EXPECT_THROW(g->setUpdateRate(10), vb::VbError);
    // The dead band is a percentage of the item's range: 0.01 / 100 * (100000 - 0) = 10.
    g->setDeadBand(0.01f); // 10 units of the 100000 range
    g->setIsSubscribed(true);
    int changes = 0;
    // Connected before the item is added, so the initial report is counted. It adds n, so changes
    // counts values and not notifications.
    QObject::connect(g.get(), &OpcDa::OPCGroup::DataChange, [&](qint32, qint32 n, auto &, auto &, auto &, auto &) { changes += n; });
    ASSERT_NE(g->items().AddItem(QStringLiteral("R"), 1), nullptr);
    ASSERT_TRUE(Wait::Until([&] { return changes == 1; }, 5000)) << "the initial report";
    Clock::advanceMs(5000);
    sim->scanAll();
    EXPECT_EQ(changes, 1) << "5 units stay inside the dead band";
    // The ramp is now 11 units past the last reported value, more than 10. Had the silent scan
    // moved the reference, only 6 would count and nothing would be sent.
    Clock::advanceMs(6000);
    sim->scanAll();
    EXPECT_EQ(changes, 2);
    g->setIsActive(false);
    // 60 more units would be well outside the dead band, so only the inactive state can hold the
    // report back.
    Clock::advanceMs(60000);
    sim->scanAll();
    EXPECT_EQ(changes, 2) << "an inactive group reports nothing";
    g->setIsActive(true);
    ASSERT_TRUE(Wait::Until([&] { return changes == 3; }, 5000)) << "activation reports again";
    int shutdowns = 0;
    QObject::connect(&server, &OpcDa::OPCServer::ServerShutDown, [&](const QString &) { ++shutdowns; });
    sim->shutdown(QStringLiteral("Ramp.1"), QStringLiteral("maintenance"));
    // The signal must have come by the time shutdown() returns, as no events are processed in
    // between.
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(server.ServerState(), 6);
}

TEST_F(OpcTest, UnreachableNodeAndUnknownProgIdRaiseTheirCodes)
{
    OpcDa::OPCServer s;
    try {
        s.GetOPCServers(QStringLiteral("NOWHERE"));
        // Reached only when nothing was thrown; without it a call that wrongly succeeds would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), OpcDa::RPC_S_SERVER_UNAVAILABLE);
    }
    // Without a node only the two local servers are listed; the third, on RIGPC, is found by
    // naming its node.
    EXPECT_EQ(s.GetOPCServers().UBound(), 2);
    EXPECT_EQ(s.GetOPCServers(QStringLiteral("RIGPC"))[1], kProg);
    try {
        s.Connect(QStringLiteral("Not.There.1"));
        ADD_FAILURE();
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), OpcDa::REGDB_E_CLASSNOTREG);
    }
}

// A plain TEST, because parsing needs neither the clock nor an installed network.
TEST(OpcSimConfig, ReadsServersFromJson)
{
    const Config cfg = ParseConfig(R"({"nodes":["PC2"],"servers":[{"progId":"A.1","organization":"flat","refuseRateBelow":20,
        "items":[{"id":"T1","type":"R4[]","access":"r","generator":"sine","a":1,"b":2,"c":30}]}]})");
    ASSERT_EQ(cfg.servers.size(), 1);
    EXPECT_EQ(cfg.servers[0].organization, 2);
    EXPECT_EQ(cfg.servers[0].refuseRateBelow, 20);
    // The brackets after the type name add the array flag to the element type.
    EXPECT_EQ(cfg.servers[0].items[0].type, OpcDa::VtR4 | OpcDa::VtArray);
    EXPECT_EQ(cfg.servers[0].items[0].access, 1);
    EXPECT_EQ(cfg.nodes, QStringList({"PC2"}));
    // A server entry without a progId is refused with the same kind of error as text that is not
    // JSON.
    EXPECT_THROW(ParseConfig("{\"servers\":[{\"items\":[]}]}"), vb::VbError);
    EXPECT_THROW(ParseConfig("not json"), vb::VbError);
}

} // namespace
