// The input switched to the OPC server while an instrument is acquired over a serial line, end to
// end: the program on one end of a pty pair with the line simulator on the other, the OPC client
// window driven with the mouse and the keyboard against the simulated rig server, then Connect,
// recording and Start from the toolbar. One source only from the switch on.

#include "acquisition/opclink.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "opc/frmmainopc.h"
#include "opc/opcdialogs.h"
#include "opc/opcglobals.h"
#include "opc/opcinstall.h"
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
        if (answer)
            dialogs->answerMsgBox(*answer);
        ASSERT_NO_FATAL_FAILURE(chooseOpcServer());
        opc = frmMainOPC::instance();
        ASSERT_FALSE(opc.isNull());
        ASSERT_TRUE(WaitLaidOut(*opc));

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

        if (items) {
            treeMenu(opc->tvTreeView->topLevelItem(0)->child(0), opc->mnuNewItemTree);
            auto *add = dialog<frmAddItem>();
            ASSERT_NE(add, nullptr);
            QTest::keyClicks(add->ItemID, kItem);
            click(add->AddItem);
            click(add->Abort);
            ASSERT_TRUE(Wait::Until([&] { return opc->tvTreeView->isEnabled(); }, 5000));
            ASSERT_EQ(opc->lvListView->topLevelItemCount(), 1);
        }

        if (closeBox) {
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
    EXPECT_EQ(columns, (QStringList{QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("P1")}));
    for (const QVariantList &r : rows(file, &columns)) {
        // The pump pressure of the rig server, never a reading of the line (1.1, 2.1, ...).
        EXPECT_GT(r.value(3).toDouble(), 100) << r.value(2).toString().toStdString();
    }

    clickButton(QStringLiteral("Stop"));
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    // No box at all since the switch: no "Subscript out of range" while acquiring, none on Stop.
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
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
