// The input switched to the OPC server while an instrument is acquired over a serial line, end to
// end: the program on one end of a pty pair with the line simulator on the other, the OPC client
// window driven with the mouse and the keyboard against the simulated rig server, then Connect,
// recording and Start from the toolbar. One source only from the switch on.

#include "acquisition/opclink.h"
#include "datafile/incparams.h"
#include "graph/globals.h"
#include "graph/graphdialogs.h"
#include "graph/graphformnew.h"
#include "graph/graphwindowcontrols.h"
#include "mainwindow/mainform.h"
#include "opc/frmmainopc.h"
#include "opc/opcdialogs.h"
#include "opc/opcglobals.h"
#include "opc/opcinstall.h"
#include "parameters/parameterstable.h"
#include "parameters/tablecells.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "menuclick.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

const QString kRigServer = QStringLiteral("KORA.RigSimulator.1");
const QString kItem = QStringLiteral("Rig.Pumps.Pump1.Pressure");

class SourceSwitchTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        oldCwd = QDir::currentPath();
        // No simulation file here: the program's own simulated servers.
        QDir::setCurrent(folder.path());
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        const QString protocol = QStringLiteral("Protocol");
        SettingsStore::SaveSetting(kSettingsApp, protocol, QStringLiteral("SerialData"), ProtocolName::Formatted);
        SettingsStore::SaveSetting(kSettingsApp, protocol, QStringLiteral("PortNumber"), QStringLiteral("1"));
        SettingsStore::SaveSetting(kSettingsApp, protocol, QStringLiteral("Delimiter"), QStringLiteral(","));
        SettingsStore::SaveSetting(kSettingsApp, protocol, QStringLiteral("Terminator"), QStringLiteral("\r\n"));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("SamplingRate"), vb::CStr(1.0 / 86400.0));
    }
    void TearDown() override
    {
        if (QWidget *w = frmMainOPC::instance())
            delete w;
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbOK);
            form.reset();
        }
        Opc::resetGlobals();
        pty.stop();
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }

    // The program as it starts, with the data link open on port 1, and four instrument
    // parameters, each in a graph window of its own.
    void startProgram()
    {
        form = std::make_unique<MainForm>();
        GraphFormNew::InstallHooks();
        OpcClient::Install(*form);
        ASSERT_TRUE(form->MDIForm_Load());
        dialogs->answerMsgBox(Dialogs::vbYes); // go on with the serial settings
        ASSERT_TRUE(form->StartReading());
        ASSERT_TRUE(form->TDataCom1->isOpen());
        dialogs->clear();
        form->show();
        gNumberOfParameters = 4;
        gNumberOfFormulae = 0;
        for (int i = 1; i <= 4; ++i) {
            ParameterDefinition &p = gParameters[i];
            p = ParameterDefinition();
            p.name = QStringLiteral("P%1").arg(i);
            p.max = 400;
            p.Gain = 1;
            p.FormIndex = std::int16_t(i);
            p.GraphVisible = true;
            p.loweralarm = p.upperalarm = QStringLiteral("None");
            gSmoothValue[i] = 1;
        }
        QObject::connect(form->Text1, &QPlainTextEdit::textChanged, form.get(), [this] { raw << form->Text1->Text(); });
    }

    void clickButton(const QString &key)
    {
        QWidget *w = form->Toolbar1->widgetForAction(form->button(key));
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Chooses an entry of a menu that has popped up.
    static void choose(QMenu *menu, QAction *entry)
    {
        ASSERT_TRUE(Wait::Until([&] { return menu->isVisible(); }, 5000)) << entry->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        ASSERT_TRUE(Wait::Until([&] { return !menu->isVisible(); }, 5000));
    }
    // A right click on the tree (on the node, or below the nodes), then an entry of its menu.
    void treeMenu(QTreeWidgetItem *node, QAction *entry)
    {
        QTreeWidget *tree = opc->tvTreeView;
        const QPoint at = node ? tree->visualItemRect(node).center() : QPoint(10, tree->viewport()->height() - 10);
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
        choose(opc->mnuTree, entry);
    }
    template <class D> D *dialog()
    {
        D *d = nullptr;
        Wait::Until([&] { return (d = opc->findChild<D *>()) && d->isVisible(); }, 5000);
        return d;
    }
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }

    // The OPC client as the operator uses it: the simulated rig server connected, a group
    // "Pumps" with one item, then File > Exit.
    // Edit Settings > OPC Server chosen from the main window's menu bar.
    void chooseOpcServer()
    {
        ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuEdit")), form->menuEntry(QStringLiteral("mnuEditOPCServer")));
    }
    // The question asked before the OPC client takes the input from an acquisition.
    QString takeOverQuestion() const
    {
        return getmsg(QStringLiteral("Opening the OPC client makes the OPC server the input. The acquisition from the serial instrument "
                                     "(%1) will stop and its graph windows close. Stop the acquisition and take the OPC server?"),
                      24308)
            .arg(ProtocolName::Shown(ProtocolName::Formatted));
    }
    // Connected to the instrument on the line and acquiring from it, without recording.
    void acquireFromTheLine()
    {
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                       QStringLiteral("--params"), QStringLiteral("4"), QStringLiteral("--run"),
                                                                       QStringLiteral("--period"), QStringLiteral("300")}));
        clickButton(QStringLiteral("Acquire"));
        ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
        clickButton(QStringLiteral("Pause"));
        ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
        ASSERT_TRUE(Wait::Until([&] { return raw.size() >= 3; }, 10000));
    }

    // The client opened from the menu (a running acquisition's question answered `answer`), the
    // simulated rig server connected, a group "Pumps" with one item (none when `items` is false),
    // then closed with File > Exit, or with the title bar's close box when `closeBox`.
    void configureOneItem(bool closeBox = false, bool items = true, std::optional<int> answer = std::nullopt)
    {
        configure(closeBox, items ? QStringList{kItem} : QStringList{}, answer);
    }
    // As above, with the items `items` in the group, added in this order.
    void configure(bool closeBox, const QStringList &items, std::optional<int> answer = std::nullopt)
    {
        ASSERT_NO_FATAL_FAILURE(openClient(answer));
        ASSERT_NO_FATAL_FAILURE(setUp(closeBox, items));
    }
    void openClient(std::optional<int> answer = std::nullopt)
    {
        if (answer)
            dialogs->answerMsgBox(*answer);
        ASSERT_NO_FATAL_FAILURE(chooseOpcServer());
        opc = frmMainOPC::instance();
        ASSERT_FALSE(opc.isNull());
        ASSERT_TRUE(WaitLaidOut(*opc));
    }
    // In the open client: the simulated rig server, its group "Pumps" with `items`, then closed.
    void setUp(bool closeBox, const QStringList &items)
    {
        treeMenu(nullptr, opc->mnuNewServer);
        auto *select = dialog<frmSelectOPCServer>();
        ASSERT_NE(select, nullptr);
        const QList<QListWidgetItem *> found = select->OPCServerList->findItems(kRigServer, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(select->OPCServerList->viewport(), Qt::LeftButton, {}, select->OPCServerList->visualItemRect(found[0]).center());
        ASSERT_EQ(select->SelectedOPCServer->text(), kRigServer);
        click(select->ConnectToOPCServer);
        ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->topLevelItemCount() == 1 && opc->tvTreeView->isEnabled(); }, 5000));

        treeMenu(opc->tvTreeView->topLevelItem(0), opc->mnuNewGroup);
        auto *group = dialog<frmAddGroup>();
        ASSERT_NE(group, nullptr);
        QTest::keyClicks(group->GroupName, QStringLiteral("Pumps"));
        click(group->AddGroup);
        ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->topLevelItem(0)->childCount() == 1 && opc->tvTreeView->isEnabled(); }, 5000));
        opc->tvTreeView->expandAll();

        if (!items.isEmpty()) {
            treeMenu(opc->tvTreeView->topLevelItem(0)->child(0), opc->mnuNewItemTree);
            auto *add = dialog<frmAddItem>();
            ASSERT_NE(add, nullptr);
            for (const QString &item : items) {
                add->ItemID->clear();
                QTest::keyClicks(add->ItemID, item);
                click(add->AddItem);
            }
            click(add->Abort);
            ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->isEnabled(); }, 5000));
            ASSERT_EQ(opc->lvListView->topLevelItemCount(), items.size());
        }

        if (closeBox) {
            if (!realBoxes)
                dialogs->answerMsgBox(Dialogs::vbOK); // what the program says once the link is built
            // A close from the window system, as the title bar's close box sends it.
            ASSERT_TRUE(opc->windowHandle()->close());
            ASSERT_TRUE(Wait::Until([&] { return opc.isNull(); }, 5000));
            return;
        }
        QMenuBar *bar = opc->menuBar;
        QAction *file = bar->actions().value(0);
        ASSERT_NE(file, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        dialogs->answerMsgBox(Dialogs::vbOK); // what the program says once the link is built
        choose(file->menu(), opc->mnuFileExit);
        ASSERT_TRUE(Wait::Until([&] { return opc.isNull(); }, 5000));
    }

    // The rows of the data file, and the names of its columns.
    std::vector<QVariantList> rows(const QString &path, QStringList *columns)
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        *columns = con.columnNames(QStringLiteral("logData"));
        std::vector<QVariantList> out;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
            QVariantList r;
            for (int c = 0; c < columns->size(); ++c)
                r << rs.value(c);
            out.push_back(r);
        }
        return out;
    }

    // Runs `action` with the program's message boxes shown for real; `look` gets each box as it
    // is shown, which is then closed with its default button.
    void withRealBoxes(const std::function<void()> &action, const std::function<void(QMessageBox &)> &look)
    {
        realBoxes = true;
        Dialogs::setProvider(nullptr);
        QPointer<QMessageBox> seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == seen)
                return;
            seen = box;
            if (WaitLaidOut(*box))
                look(*box);
            box->accept();
        });
        poll.start();
        action();
        poll.stop();
        Dialogs::setProvider(dialogs.get());
        realBoxes = false;
    }

    bool realBoxes = false;
    QTemporaryDir folder;
    QString oldCwd;
    PtyPair pty;
    std::unique_ptr<MainForm> form;
    QPointer<frmMainOPC> opc;
    QStringList raw; // every raw record the logo strip showed
};

} // namespace

TEST_F(SourceSwitchTest, TheOpcServerTakesOverFromTheSerialLineWithoutMixingTheTwo)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--params"), QStringLiteral("4"), QStringLiteral("--run"),
                                                                   QStringLiteral("--period"), QStringLiteral("300")}));
    // Acquiring from the instrument, without recording.
    ASSERT_NO_FATAL_FAILURE(acquireFromTheLine());
    for (int s = 1; s <= 4; ++s)
        ASSERT_NE(gGraphFormLoaded[s], 0) << s;

    // Opening the client, once the user has said Yes, makes the OPC server the input: the line
    // closes as Disconnect closes it, and the acquisition of the instrument ends with its graphs.
    ASSERT_NO_FATAL_FAILURE(configureOneItem(false, true, Dialogs::vbYes));
    EXPECT_EQ(gProtocol, ProtocolName::OpcServer);
    EXPECT_FALSE(form->TDataCom1->isOpen());
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 17);
    EXPECT_EQ(form->buttonPicture(QStringLiteral("disconnect")), 18);
    EXPECT_FALSE(form->Timer2->Enabled()) << "a watchdog left on would open the line again";
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        EXPECT_EQ(gGraphFormLoaded[s], 0) << s;
    // Asked first; told once, when the link has been built; the tables follow its one item.
    ASSERT_EQ(dialogs->messages().size(), 2) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs->messages()[0], takeOverQuestion());
    EXPECT_EQ(dialogs->messages()[1],
              QStringLiteral("The input is now the OPC server, with 1 configured item as its parameter. The data link of the "
                             "previous protocol is closed; connect and start to acquire from the OPC server."));
    dialogs->clear();
    EXPECT_EQ(gNumberOfParameters, 1);
    EXPECT_EQ(gDisplayParameterCount, 1);
    const ParameterTable::Cells cells = ParameterTable::Build(ParameterTable::Columns::Current());
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1][0], kRigServer + QStringLiteral("\\Pumps\\") + kItem);
    EXPECT_TRUE(form->Timer8->Enabled());

    // Connect, then recording switched on: a new file, and the acquisition starts.
    clickButton(QStringLiteral("Acquire"));
    ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    EXPECT_EQ(gGraphFormLoaded[1], -1);
    for (int s = 2; s <= kMaxGraphSlots; ++s)
        EXPECT_EQ(gGraphFormLoaded[s], 0) << s;
    const QString file = folder.filePath(QStringLiteral("opc.mdb"));
    dialogs->answerSave(folder.filePath(QStringLiteral("opc")));
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    clickButton(QStringLiteral("RecordToDB"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_EQ(gDataFileName, file);
    raw.clear();
    QStringList columns;
    ASSERT_TRUE(Wait::Until([&] { return rows(file, &columns).size() >= 3; }, 15000));

    // Only OPC records came: the time and the item's one value; the line's records (four values)
    // never again.
    const QRegularExpression opcRecord(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d,[-0-9.E+]+\\r\\n$"));
    ASSERT_FALSE(raw.isEmpty());
    for (const QString &r : raw)
        EXPECT_TRUE(opcRecord.match(r).hasMatch()) << r.toStdString();
    // The item's parameter is named after the item, not after the line's first parameter.
    EXPECT_EQ(columns, (QStringList{QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Pressure")}));
    for (const QVariantList &r : rows(file, &columns)) {
        // The pump pressure of the rig server, never a reading of the line (1.1, 2.1, ...).
        EXPECT_GT(r.value(3).toDouble(), 100) << r.value(2).toString().toStdString();
    }

    clickButton(QStringLiteral("Stop"));
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    // No box at all since the switch: no "Subscript out of range" while acquiring, none on Stop.
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// Connected to the OPC server, its items changed in the client: the graphs and tables built for
// the old items would show the new ones' readings under the old names, or write a formula's
// entry back over a new item's parameter, so the acquisition stops before the link changes and
// the tables take the new items with their names, the formula keeping its own.
TEST_F(SourceSwitchTest, ChangingTheItemsOfAConnectedAcquisitionStopsItAndNamesTheNewItems)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(configureOneItem(true));
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("2*3");
    gFormulaParameters.ReDim(0, 1);
    ParameterDefinition &f = gFormulaParameters[1];
    f.name = QStringLiteral("Flow rate");
    f.max = 10;
    f.Gain = 1;
    f.FormIndex = 2;
    f.GraphVisible = true;
    f.loweralarm = f.upperalarm = QStringLiteral("None");
    const auto names = [] {
        QStringList out;
        for (int k = 1; k <= gDisplayParameterCount; ++k)
            out << gDisplayParameters[k].name;
        return out.join(QLatin1Char('|')).toStdString();
    };
    const auto connect = [&] {
        clickButton(QStringLiteral("Acquire"));
        ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    };
    const QString stopped = getmsg(QStringLiteral("The OPC configuration now has %1 items, so the acquisition was stopped. Connect and "
                                                  "start to acquire from it."),
                                   23301);
    const QString stoppedOne = getmsg(QStringLiteral("The OPC configuration now has %1 item, so the acquisition was stopped. Connect "
                                                     "and start to acquire from it."),
                                      25210);
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(names(), "Pressure|Flow rate");

    // The item replaced by another.
    dialogs->clear();
    ASSERT_NO_FATAL_FAILURE(openClient());
    opc->tvTreeView->expandAll();
    treeMenu(opc->tvTreeView->topLevelItem(0), opc->mnuTreeDelete);
    ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->topLevelItemCount() == 0; }, 5000));
    ASSERT_NO_FATAL_FAILURE(setUp(true, {QStringLiteral("Rig.Drawworks.Depth")}));
    EXPECT_EQ(dialogs->messages(), QStringList{QString(stoppedOne).arg(1)});
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    EXPECT_EQ(names(), "Depth|Flow rate");
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Depth"));

    // A second item added.
    ASSERT_NO_FATAL_FAILURE(connect());
    dialogs->clear();
    ASSERT_NO_FATAL_FAILURE(openClient());
    QTreeWidgetItem *group = opc->tvTreeView->topLevelItem(0)->child(0);
    opc->tvTreeView->setCurrentItem(group);
    opc->treeMouseUp(group, Qt::LeftButton);
    ASSERT_TRUE(opc->AddOPCItemMain(QStringLiteral("Rig.Drawworks.HookLoad"), 0, 1));
    dialogs->answerMsgBox(Dialogs::vbOK);
    ASSERT_TRUE(opc->windowHandle()->close());
    ASSERT_TRUE(Wait::Until([&] { return opc.isNull(); }, 5000));
    EXPECT_EQ(dialogs->messages(), QStringList{QString(stopped).arg(2)});
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    EXPECT_EQ(names(), "Depth|HookLoad|Flow rate");
    EXPECT_EQ(gParameters[2].name, QStringLiteral("HookLoad"));
    EXPECT_EQ(gFormulaParameters[1].name, QStringLiteral("Flow rate"));
    EXPECT_EQ(gParameters[2].max, 100) << "the formula's entry was written over the new item's";
}

// Edit Settings > OPC Server while the instrument is acquired asks first; No leaves the
// acquisition running on the line, its graphs open and the settings as they were.
TEST_F(SourceSwitchTest, OpeningTheOpcClientAsksFirstAndNoLeavesTheAcquisitionRunning)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(acquireFromTheLine());
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbNo);
    ASSERT_NO_FATAL_FAILURE(chooseOpcServer());
    EXPECT_EQ(dialogs->messages(), QStringList{takeOverQuestion()});
    EXPECT_EQ(dialogs->shown()[0].buttons & 0x7, Dialogs::vbYesNo);
    EXPECT_EQ(frmMainOPC::instance(), nullptr);
    EXPECT_EQ(gProtocol, ProtocolName::Formatted);
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_TRUE(form->TDataCom1->isOpen());
    for (int s = 1; s <= 4; ++s)
        EXPECT_NE(gGraphFormLoaded[s], 0) << s;
    // The readings of the line go on.
    const qsizetype seen = raw.size();
    EXPECT_TRUE(Wait::Until([&] { return raw.size() >= seen + 2; }, 10000));
    EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), QString()),
              ProtocolName::Formatted);
    clickButton(QStringLiteral("Stop"));
}

// The client closed with the title bar's close box keeps what was set up, as File > Exit does:
// the link is built from it, and Connect and Start acquire from the OPC server. Set up with no
// item, Start says that no source is set up and acquires nothing.
TEST_F(SourceSwitchTest, TheCloseBoxKeepsTheSetupAndStartWithoutASourceSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(configureOneItem(true));
    EXPECT_EQ(gProtocol, ProtocolName::OpcServer);
    ASSERT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gNumberOfParameters, 1);
    EXPECT_EQ(OpcLink::ItemCount(), 1);
    ASSERT_EQ(gOPCSettings.UBound(), 1);
    ASSERT_EQ(gOPCSettings[1].Groups.UBound(), 1);
    EXPECT_EQ(gOPCSettings[1].Groups[1].GroupName, QStringLiteral("Pumps"));
    ASSERT_EQ(gOPCSettings[1].Groups[1].ItemNames.UBound(), 1);
    EXPECT_EQ(gOPCSettings[1].Groups[1].ItemNames[1], kItem);

    dialogs->clear();
    clickButton(QStringLiteral("Acquire"));
    ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    raw.clear();
    clickButton(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return raw.size() >= 2; }, 10000));
    const QRegularExpression opcRecord(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d,[-0-9.E+]+\\r\\n$"));
    for (const QString &r : raw)
        EXPECT_TRUE(opcRecord.match(r).hasMatch()) << r.toStdString();
    clickButton(QStringLiteral("Stop"));
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    // The item taken away again in the client, closed with the close box: no source.
    dialogs->clear();
    ASSERT_NO_FATAL_FAILURE(chooseOpcServer());
    opc = frmMainOPC::instance();
    ASSERT_FALSE(opc.isNull());
    ASSERT_TRUE(WaitLaidOut(*opc));
    opc->tvTreeView->expandAll();
    QTreeWidgetItem *server = opc->tvTreeView->topLevelItem(0);
    ASSERT_NE(server, nullptr);
    treeMenu(server, opc->mnuTreeDelete);
    ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->topLevelItemCount() == 0; }, 5000));
    ASSERT_TRUE(opc->windowHandle()->close());
    ASSERT_TRUE(Wait::Until([&] { return opc.isNull(); }, 5000));
    EXPECT_EQ(OpcLink::ItemCount(), 0);
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    clickButton(QStringLiteral("Acquire"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    clickButton(QStringLiteral("Pause"));
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("No source is set up: the input is the OPC server, and no OPC item is connected. Add its "
                                                "server, groups and items in Edit Settings, OPC Server, and close that window to keep "
                                                "them; then connect and start."),
                                 24307)});
    EXPECT_EQ(gCurrentStatus, Text(ReadyToAcquire)) << "nothing is acquired";
}

namespace {

class SourceSwitchLanguageTest : public SourceSwitchTest, public ::testing::WithParamInterface<const char *> {
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
};

} // namespace

// A serial set-up of three parameters and a formula, then two items set up in the OPC client and
// the client closed with its close box, Connect, Edit Parameters: each parameter fed by an item
// is named after its item, no name of the serial set-up is left, and the formula keeps its own
// name once. Started, each parameter reads its own item.
TEST_P(SourceSwitchLanguageTest, ParametersFedByOpcItemsAreNamedAfterTheirItems)
{
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language()));
    const QString parameters = QStringLiteral("Parameters");
    SettingsStore::SaveSetting(kSettingsApp, parameters, QStringLiteral("NumberOfParameters"), QStringLiteral("3"));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae"), QStringLiteral("1"));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Formula1"), QStringLiteral("Formula"), QStringLiteral("2*3"));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Formula1"), QStringLiteral("FormIndex"), QStringLiteral("4"));
    form = std::make_unique<MainForm>();
    GraphFormNew::InstallHooks();
    OpcClient::Install(*form);
    ParametersTable::InstallCommand(*form);
    ASSERT_TRUE(form->MDIForm_Load());
    dialogs->answerMsgBox(Dialogs::vbYes); // go on with the serial settings
    ASSERT_TRUE(form->StartReading());
    dialogs->clear();
    form->resize(1280, 800);
    form->show();
    QObject::connect(form->Text1, &QPlainTextEdit::textChanged, form.get(), [this] { raw << form->Text1->Text(); });
    ASSERT_EQ(gNumberOfParameters, 3);
    ASSERT_EQ(gNumberOfFormulae, 1);
    const QString formula = gFormulaParameters[1].name;
    const QStringList serialNames = {gParameters[1].name, gParameters[2].name, gParameters[3].name, formula};
    EXPECT_EQ(formula, getmsg(QStringLiteral("Additional Parameter "), 214) + QStringLiteral("1"));

    const QString hookLoad = QStringLiteral("Rig.Drawworks.HookLoad"), depth = QStringLiteral("Rig.Drawworks.Depth");
    ASSERT_NO_FATAL_FAILURE(configure(true, {hookLoad, depth}));
    ASSERT_EQ(gNumberOfParameters, 2);
    ASSERT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    dialogs->clear();
    clickButton(QStringLiteral("Acquire"));
    ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));

    ParameterTable::Cells cells;
    dialogs->answerModal([&](QDialog &d) {
        EXPECT_TRUE(WaitLaidOut(d));
        cells = static_cast<ParametersTable &>(d).cells();
        EXPECT_TRUE(KeepPicture(d, language(), QStringLiteral("ParametersTable-opc-items")));
        d.close();
        return int(QDialog::Rejected);
    });
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuEdit")), form->menuEntry(QStringLiteral("mnuEditTable")));
    ASSERT_TRUE(dialogs->allAnswered());
    ASSERT_EQ(cells.size(), 4u);
    const QString tag = kRigServer + QStringLiteral("\\Pumps\\");
    EXPECT_EQ(cells[1][0], tag + hookLoad);
    EXPECT_EQ(cells[2][0], tag + depth);
    EXPECT_EQ(cells[3][0], QString());
    const QStringList names = {cells[1][1], cells[2][1], cells[3][1]};
    EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(), (QStringList{QStringLiteral("HookLoad"), QStringLiteral("Depth"), formula})
                                                               .join(QLatin1Char('|'))
                                                               .toStdString());
    for (int k = 1; k <= 2; ++k) {
        EXPECT_FALSE(serialNames.contains(gParameters[k].name)) << gParameters[k].name.toStdString();
        EXPECT_EQ(gDisplayParameters[k].name, names[k - 1]);
    }

    // Started: the hook load swings around 80, the depth runs from 1500 by 0.01 a second of the
    // day (1500 to 2364, whatever the time the test runs at), the formula gives 6.
    raw.clear();
    clickButton(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return raw.size() >= 3; }, 10000));
    EXPECT_GE(gValues[1], 45);
    EXPECT_LE(gValues[1], 115);
    EXPECT_GE(gValues[2], 1500);
    EXPECT_LE(gValues[2], 1500 + 0.01 * 86400);
    EXPECT_FLOAT_EQ(gValues[3], 6);
    clickButton(QStringLiteral("Stop"));
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// The client opened over a serial set-up and closed with its close box before any item was set
// up: the program says that there is nothing to acquire yet and what to set up first, not to
// connect and start.
TEST_P(SourceSwitchLanguageTest, AnEmptyClientClosedWithItsCloseBoxSaysToAddItemsFirst)
{
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language()));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    form->resize(1280, 800);
    QStringList texts;
    withRealBoxes([&] { ASSERT_NO_FATAL_FAILURE(configure(true, {})); },
                  [&](QMessageBox &box) {
                      texts << box.text();
                      EXPECT_TRUE(KeepPicture(box, language(), QStringLiteral("OpcInputWithoutItems")));
                  });
    EXPECT_EQ(gProtocol, ProtocolName::OpcServer);
    EXPECT_EQ(gNumberOfParameters, 0);
    EXPECT_EQ(texts, QStringList{getmsg(QStringLiteral("The input is now the OPC server, and no OPC item is set up, so there is "
                                                       "nothing to acquire yet. Add its server, groups and items in Edit Settings, "
                                                       "OPC Server, and close that window to keep them; then connect and start."),
                                        25250)});
}

// Print on a live graph while acquiring without recording: the box names what switches recording
// on in that state, the main toolbar's Record button (File, Record Data To... is off while
// acquiring); with it pressed, the graph prints.
TEST_P(SourceSwitchLanguageTest, PrintOnALiveGraphNamesWhatSwitchesRecordingOnWhileAcquiring)
{
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language()));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    form->resize(1280, 800);
    ASSERT_NO_FATAL_FAILURE(configureOneItem(true));
    int previews = 0;
    GraphDialogs::Hooks preview;
    preview.showPrintGraph = [&] { ++previews; };
    GraphDialogs::Install(preview);
    dialogs->clear();
    clickButton(QStringLiteral("Acquire"));
    clickButton(QStringLiteral("Pause"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    ASSERT_TRUE(Wait::Until([&] { return raw.size() >= 2; }, 10000));
    GraphFormNew *graph = gGraphForms[1];
    ASSERT_NE(graph, nullptr);
    QWidget *print = nullptr;
    for (QAction *a : graph->Toolbar1->actions())
        if (a->data().toString() == QLatin1String("Print"))
            print = graph->Toolbar1->widgetForAction(a);
    ASSERT_NE(print, nullptr);

    QStringList texts;
    withRealBoxes([&] { QTest::mouseClick(print, Qt::LeftButton); },
                  [&](QMessageBox &box) {
                      texts << box.text();
                      EXPECT_TRUE(KeepPicture(box, language(), QStringLiteral("PrintLiveGraphNotRecorded")));
                  });
    EXPECT_EQ(previews, 0);
    ASSERT_EQ(texts, QStringList{getmsg(QStringLiteral("A live graph is printed from the data file it is being recorded to, and "
                                                       "nothing is being recorded now. To print it, switch recording on with the "
                                                       "Record button of the main toolbar (the one before Stop) and print once the "
                                                       "readings are in the file."),
                                        25251)});
    // What it names is there and on, under the names it gives; the menu entry is off.
    QAction *record = form->button(QStringLiteral("RecordToDB"));
    EXPECT_TRUE(record->isVisible() && record->isEnabled());
    EXPECT_TRUE(texts[0].contains(record->toolTip())) << record->toolTip().toStdString();
    EXPECT_TRUE(texts[0].contains(form->button(QStringLiteral("Stop"))->toolTip()));
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuFileRecord"))->isEnabled());

    // Pressed, the readings go into a file, and the graph prints.
    dialogs->answerSave(folder.filePath(QStringLiteral("live")));
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    clickButton(QStringLiteral("RecordToDB"));
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    raw.clear();
    ASSERT_TRUE(Wait::Until([&] { return raw.size() >= 2; }, 10000));
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(gPrintFormIndex, 1);
    clickButton(QStringLiteral("Stop"));
    GraphDialogs::Reset();
    EXPECT_TRUE(dialogs->allAnswered());
}

INSTANTIATE_TEST_SUITE_P(Languages, SourceSwitchLanguageTest, ::testing::Values("English", "Russian"));
