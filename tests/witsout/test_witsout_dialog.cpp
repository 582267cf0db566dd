// The WITS Level 0 out dialog: what it shows, what O.K. writes, the boxes it refuses (naming the
// row or box, changing nothing), the settings' place in the settings file, and the Edit Settings
// entry that opens it and switches the link on without stopping anything.
#include "../mainwindow/folderformfixture.h"
#include "../mainwindow/languagewindowfixture.h"
#include "listenport.h"

#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/clearsettings.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/witsout.h"
#include "testsupport.h"
#include "witsout/install.h"
#include "witsout/witsoutlink.h"
#include "witsout/witsoutsettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/resource.h>

using namespace testing_kora;

namespace {

class WitsOutDialogTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gDisplayParameterCount = 3;
        for (int i = 1; i <= 3; ++i) {
            gDisplayParameters[i].name = QStringLiteral("P%1").arg(i);
            gDisplayParameters[i].units = QStringLiteral("m");
        }
        gWitsOutOn = false;
        gWitsOutSerialOn = false;
        gWitsOutPortNumber = 2;
        gWitsOutSerialSettings = QStringLiteral("9600,N,8,1");
        gWitsOutTcpOn = false;
        gWitsOutListenHost = QStringLiteral("127.0.0.1");
        gWitsOutListenPort = 5001;
        gWitsOutItems = QStringLiteral("1=0108");
    }
    int open(const std::function<void(WitsOutSettings &)> &act)
    {
        WitsOutSettings d(nullptr);
        d.Form_Load();
        dialogs->answerModal([&](QDialog &) {
            act(d);
            return d.result();
        });
        return Dialogs::ShowModal(d);
    }
};

} // namespace

TEST_F(WitsOutDialogTest, ShowsTheStoredSettingsAndWritesThemAtOk)
{
    const int result = open([](WitsOutSettings &d) {
        EXPECT_FALSE(d.chkOn->isChecked());
        EXPECT_FALSE(d.txtListenHost->isEnabled());
        EXPECT_EQ(d.txtListenHost->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(d.lblListening->text(), QStringLiteral("Not sending."));
        EXPECT_EQ(d.grdItems->rowCount(), 3);
        EXPECT_EQ(d.grdItems->item(0, 0)->text(), QStringLiteral("1. P1 (m)"));
        EXPECT_EQ(d.itemBox(1)->currentText(), QStringLiteral("0108  Depth Bit (meas)"));
        EXPECT_EQ(d.itemBox(2)->currentText(), QString());
        d.chkOn->setChecked(true);
        d.chkTcp->setChecked(true);
        EXPECT_TRUE(d.txtListenHost->isEnabled());
        d.txtListenHost->setText(QStringLiteral("0.0.0.0"));
        d.txtListenPort->setText(QStringLiteral("10002"));
        d.chkSerial->setChecked(true);
        d.txtSerialPort->setText(QStringLiteral("4"));
        d.txtSerialSettings->setText(QStringLiteral("19200,E,7,1"));
        d.itemBox(1)->setCurrentIndex(0);
        d.itemBox(2)->setCurrentIndex(21);
        d.itemBox(3)->setEditText(QStringLiteral("0801"));
        d.Command1->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(gWitsOutOn);
    EXPECT_TRUE(gWitsOutTcpOn);
    EXPECT_EQ(gWitsOutListenHost, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(gWitsOutListenPort, 10002);
    EXPECT_TRUE(gWitsOutSerialOn);
    EXPECT_EQ(gWitsOutPortNumber, 4);
    EXPECT_EQ(gWitsOutSerialSettings, QStringLiteral("19200,E,7,1"));
    EXPECT_EQ(gWitsOutItems, QStringLiteral("2=0121;3=0801"));
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(WitsOutDialogTest, RefusedBoxesAreNamedAndNothingChanges)
{
    const auto on = [](WitsOutSettings &d) {
        d.chkOn->setChecked(true);
        d.chkTcp->setChecked(true);
        d.chkSerial->setChecked(true);
    };
    const struct {
        const char *name;
        std::function<void(WitsOutSettings &)> edit;
        const char *message;
    } cases[] = {
        {"a serial port out of range", [](WitsOutSettings &d) { d.txtSerialPort->setText(QStringLiteral("17")); },
         "The serial port number must be a whole number from 1 to 16, not \"17\"."},
        {"a line setting that is none", [](WitsOutSettings &d) { d.txtSerialSettings->setText(QStringLiteral("fast")); },
         "\"fast\" is not a line setting such as 9600,N,8,1."},
        {"a host name to listen on", [](WitsOutSettings &d) { d.txtListenHost->setText(QStringLiteral("rig7")); },
         "Receivers connect to an IP address of this computer, not \"rig7\"."},
        {"a port out of range", [](WitsOutSettings &d) { d.txtListenPort->setText(QStringLiteral("70000")); },
         "The port must be a whole number from 1 to 65535, not \"70000\"."},
        {"a code of three digits", [](WitsOutSettings &d) { d.itemBox(2)->setEditText(QStringLiteral("108")); },
         "Row 2 (P2): \"108\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."},
        {"one item for two parameters", [](WitsOutSettings &d) { d.itemBox(3)->setEditText(QStringLiteral("0108")); },
         "Row 3 (P3): item 0108 is already sent for row 1."},
        {"the time as an item", [](WitsOutSettings &d) { d.itemBox(2)->setEditText(QStringLiteral("0106")); },
         "Row 2 (P2): item 0106 is the date or time every record begins with."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        const int result = open([&](WitsOutSettings &d) {
            on(d);
            c.edit(d);
            dialogs->answerMsgBox(Dialogs::vbOK);
            d.Command1->click();
            EXPECT_NE(d.result(), QDialog::Accepted);
            d.Command2->click();
        });
        EXPECT_EQ(result, QDialog::Rejected);
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(dialogs->messages()[0], QString::fromUtf8(c.message));
        EXPECT_FALSE(gWitsOutOn);
        EXPECT_FALSE(gWitsOutTcpOn);
        EXPECT_FALSE(gWitsOutSerialOn);
        EXPECT_EQ(gWitsOutPortNumber, 2);
        EXPECT_EQ(gWitsOutListenPort, 5001);
        EXPECT_EQ(gWitsOutItems, QStringLiteral("1=0108"));
    }
}

TEST_F(WitsOutDialogTest, TheSettingsLiveInTheSettingsFileBesideTheProtocolSettings)
{
    gWitsOutOn = true;
    gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("10.0.0.7");
    gWitsOutListenPort = 6002;
    gWitsOutSerialOn = true;
    gWitsOutPortNumber = 3;
    gWitsOutItems = QStringLiteral("2=0121;1=0108");
    General::SaveSettings();
    const auto stored = [](const char *key) {
        return SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), QString::fromLatin1(key));
    };
    EXPECT_EQ(stored("WitsOutListenHost"), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(stored("WitsOutItems"), QStringLiteral("2=0121;1=0108"));
    General::resetGlobals();
    EXPECT_FALSE(gWitsOutOn);
    General::LoadSettings();
    EXPECT_TRUE(gWitsOutOn);
    EXPECT_TRUE(gWitsOutTcpOn);
    EXPECT_EQ(gWitsOutListenHost, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(gWitsOutListenPort, 6002);
    EXPECT_TRUE(gWitsOutSerialOn);
    EXPECT_EQ(gWitsOutPortNumber, 3);
    EXPECT_EQ(gWitsOutItems, QStringLiteral("2=0121;1=0108"));
    // The caps on clients: sound defaults, and what the file says.
    for (const char *key : {"WitsOutMaxClients", "WitsOutMaxClientsPerAddress"})
        SettingsStore::DeleteSetting(kSettingsApp, QStringLiteral("Protocol"), QString::fromLatin1(key));
    General::LoadSettings();
    EXPECT_EQ(gWitsOutMaxClients, 32);
    EXPECT_EQ(gWitsOutMaxClientsPerAddress, 16);
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsOutMaxClients"), QStringLiteral("64"));
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsOutMaxClientsPerAddress"), QStringLiteral("4"));
    General::LoadSettings();
    EXPECT_EQ(gWitsOutMaxClients, 64);
    EXPECT_EQ(gWitsOutMaxClientsPerAddress, 4);
}

TEST_F(WitsOutDialogTest, ListeningIsOffUntilSwitchedOnAndThenOnTheLocalAddress)
{
    General::resetGlobals();
    General::LoadSettings();
    EXPECT_FALSE(gWitsOutOn);
    EXPECT_FALSE(gWitsOutTcpOn);
    EXPECT_EQ(gWitsOutListenHost, QStringLiteral("127.0.0.1"));
    WitsOut::Link link;
    EXPECT_TRUE(link.apply().isEmpty());
    EXPECT_FALSE(link.listening());
    EXPECT_EQ(link.statusText(), QString());
}

// Caps raised past what the open-files limit leaves are lowered, and the dialog says so beside what
// the link is doing; caps within the limit are not mentioned.
TEST_F(WitsOutDialogTest, ACapLoweredForTheOpenFilesLimitIsSaid)
{
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    ASSERT_GE(was.rlim_max, rlim_t(1024));
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &was); });
    rlimit low = was;
    low.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    gWitsOutOn = gWitsOutTcpOn = true;
    gWitsOutListenPort = 0;
    const struct {
        int all, perAddress;
        bool said;
    } cases[] = {{2000, 2000, true}, {32, 2000, true}, {32, 16, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.all);
        SCOPED_TRACE(c.perAddress);
        gWitsOutMaxClients = c.all;
        gWitsOutMaxClientsPerAddress = c.perAddress;
        WitsOut::Link link;
        ASSERT_TRUE(link.apply().isEmpty());
        WitsOutSettings d(&link);
        d.Form_Load();
        EXPECT_EQ(d.lblLimit->isVisibleTo(&d), c.said);
        if (c.said) {
            const WitsOut::Caps &caps = link.caps();
            EXPECT_EQ(d.lblLimit->text(), QStringLiteral("The open-files limit of 1024 leaves room for at most %1 clients (%2 from one "
                                                         "address) beside the files the program needs; the settings ask for %3 (%4 "
                                                         "from one address).")
                                              .arg(caps.clients)
                                              .arg(caps.perAddress)
                                              .arg(c.all)
                                              .arg(c.perAddress));
            EXPECT_LT(caps.clients, 1024 - WitsOut::Caps::kReservedFiles);
        }
    }
}

class WitsOutMenuTest : public FolderFormTest {};

TEST_F(WitsOutMenuTest, TheEditSettingsEntrySwitchesTheLinkOnWhileTheWindowRuns)
{
    form = std::make_unique<MainForm>();
    WitsOut::Link &link = WitsOut::Install(*form);
    ASSERT_TRUE(form->MDIForm_Load());
    // The link opens with the loaded settings once events run: off, as by default.
    QCoreApplication::processEvents();
    EXPECT_FALSE(link.listening());
    QAction *entry = form->menuEntry(QStringLiteral("mnuEditWitsOut"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    // A port free on this machine now.
    const quint16 port = FreeListenPort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    dialogs->answerModal([this, port](QDialog &d) {
        auto &w = dynamic_cast<WitsOutSettings &>(d);
        w.chkOn->setChecked(true);
        w.chkTcp->setChecked(true);
        // Port 0 (any) is not a port a receiver can be told.
        w.txtListenPort->setText(QStringLiteral("0"));
        dialogs->answerMsgBox(Dialogs::vbOK);
        w.Command1->click();
        EXPECT_NE(w.result(), QDialog::Accepted);
        w.txtListenPort->setText(QString::number(port));
        w.Command1->click();
        return w.result();
    });
    entry->trigger();
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(link.listening());
    EXPECT_EQ(link.listenAddress(), address);
    auto *status = form->findChild<QLabel *>(QStringLiteral("lblWitsOut"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(StatusPanels::ToolTipOf(status).contains(QStringLiteral("listening on ") + address))
        << StatusPanels::ToolTipOf(status).toStdString();
}

// A second copy whose WITS-out port the first copy listens on already (any listener holds a port
// alike): the status bar says the port is taken, naming it, from its start on and after every
// refresh, never "nowhere to send"; its whole text names the address too.
TEST_F(WitsOutMenuTest, APortTakenByAnotherCopyIsSaidOnTheStatusBar)
{
    QTcpServer first;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    form = std::make_unique<MainForm>();
    WitsOut::Link &link = WitsOut::Install(*form);
    ASSERT_TRUE(form->MDIForm_Load());
    gWitsOutOn = gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("127.0.0.1");
    gWitsOutListenPort = first.serverPort();
    auto *status = form->findChild<QLabel *>(QStringLiteral("lblWitsOut"));
    ASSERT_TRUE(status);
    const QString taken = QStringLiteral("WITS out: port %1 taken").arg(first.serverPort());
    // Said at the start with what could not be opened; the panel shown again once a second
    // keeps saying it.
    EXPECT_TRUE(Wait::Until([&] { return status->text() == taken; }, 10000)) << status->text().toStdString();
    EXPECT_FALSE(link.listening());
    EXPECT_TRUE(StatusPanels::ToolTipOf(status).contains(
        QStringLiteral("port %1 on 127.0.0.1 is taken by another program").arg(first.serverPort())))
        << StatusPanels::ToolTipOf(status).toStdString();
    EXPECT_FALSE(StatusPanels::ToolTipOf(status).contains(QStringLiteral("nowhere")));
}

// The window with the link installed and listening on a port free now, the settings saved with a
// template "Rig 5" that holds them as they are, and one receiver connected.
class WitsOutRereadTest : public FolderFormTest {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        form = std::make_unique<MainForm>();
        link = &WitsOut::Install(*form);
        ASSERT_TRUE(form->MDIForm_Load());
        QCoreApplication::processEvents();
        gWitsOutOn = gWitsOutTcpOn = true;
        gWitsOutListenHost = QStringLiteral("127.0.0.1");
        gWitsOutListenPort = FreeListenPort();
        gWitsOutItems = QStringLiteral("1=0108");
        ASSERT_TRUE(link->apply().isEmpty());
        answerList(-1, QStringLiteral("Rig 5"));
        form->mnuEditSaveTemplate_Click();
        ASSERT_EQ(gNumberOfTemplates, 1);
        ASSERT_TRUE(connectReceiver(gWitsOutListenPort));
    }
    void TearDown() override
    {
        receiver.abort();
        FolderFormTest::TearDown();
    }
    bool connectReceiver(quint16 port)
    {
        receiver.abort();
        receiver.connectToHost(QHostAddress::LocalHost, port);
        return Wait::Until([&] { return receiver.state() == QAbstractSocket::ConnectedState && link->clientCount() == 1; }, 10000);
    }
    // Answers the next list box: entry `row` (or none) with the typed name, then O.K.
    void answerList(int row, const QString &name = QString())
    {
        dialogs->answerModal([=](QDialog &d) {
            auto &box = dynamic_cast<ListInputBox &>(d);
            if (row >= 0)
                box.List1->setCurrentRow(row);
            if (!name.isEmpty())
                box.txtName->setText(name);
            box.Command1_Click();
            return box.result();
        });
    }
    // A reading goes out; true when the receiver gets its record.
    bool recordArrives()
    {
        m_got.clear();
        link->publish(Clock::Now());
        return Wait::Until(
            [&] {
                m_got += receiver.readAll();
                return m_got.startsWith("&&\r\n0105240305\r\n0106102030\r\n") && m_got.endsWith("!!\r\n");
            },
            10000);
    }
    QString statusText() const { return form->findChild<QLabel *>(QStringLiteral("lblWitsOut"))->text(); }

    WitsOut::Link *link = nullptr;
    QTcpSocket receiver;

private:
    QByteArray m_got;
};

// A template holds none of the link's settings: loading one leaves the link as it runs, its
// receiver connected on the same port.
TEST_F(WitsOutRereadTest, LoadingATemplateLeavesTheLinkAndItsReceiversAsTheyAre)
{
    const quint16 port = link->listenPort();
    bool dropped = false;
    // Held to this body: TearDown's abort would otherwise write to it after the body has ended.
    QObject scope;
    QObject::connect(&receiver, &QTcpSocket::disconnected, &scope, [&] { dropped = true; });
    answerList(0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_TRUE(dialogs->allAnswered());
    ASSERT_TRUE(recordArrives());
    EXPECT_FALSE(dropped);
    EXPECT_EQ(link->listenPort(), port);
    EXPECT_EQ(link->clientCount(), 1);
}

// O.K. in the link's dialog with nothing changed keeps its receivers; a change that needs it
// starts the link again.
TEST_F(WitsOutRereadTest, OkWithNothingChangedKeepsTheReceivers)
{
    const quint16 port = link->listenPort();
    bool dropped = false;
    // Held to this body: TearDown's abort would otherwise write to it after the body has ended.
    QObject scope;
    QObject::connect(&receiver, &QTcpSocket::disconnected, &scope, [&] { dropped = true; });
    QAction *entry = form->menuEntry(QStringLiteral("mnuEditWitsOut"));
    ASSERT_TRUE(entry);
    dialogs->answerModal([](QDialog &d) {
        auto &w = dynamic_cast<WitsOutSettings &>(d);
        w.Command1->click();
        return w.result();
    });
    entry->trigger();
    EXPECT_TRUE(dialogs->allAnswered());
    ASSERT_TRUE(recordArrives());
    EXPECT_FALSE(dropped);
    EXPECT_EQ(link->listenPort(), port);
    EXPECT_EQ(link->clientCount(), 1);
    // Another port: the link listens there, and the receiver of the old one is let go.
    const quint16 other = FreeListenPort();
    dialogs->answerModal([other](QDialog &d) {
        auto &w = dynamic_cast<WitsOutSettings &>(d);
        w.txtListenPort->setText(QString::number(other));
        w.Command1->click();
        return w.result();
    });
    entry->trigger();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(link->listenPort(), other);
    EXPECT_TRUE(Wait::Until([&] { return dropped; }, 10000));
}

// The commands that read the settings again from the store: what they change of the link's
// settings takes effect at once, as the link's own dialog does, and what they leave alone keeps
// its receivers.
TEST_F(WitsOutRereadTest, SettingsReadAgainFromTheStoreTakeEffectAtOnce)
{
    const quint16 stored = link->listenPort();
    // Switched off in the window since the last save: deleting the template reads the stored
    // settings again, which listen on the stored port.
    gWitsOutOn = false;
    ASSERT_TRUE(link->apply().isEmpty());
    ASSERT_TRUE(Wait::Until([&] { return receiver.state() == QAbstractSocket::UnconnectedState; }, 10000));
    answerList(0);
    dialogs->answerMsgBox(Dialogs::vbYes); // deleting is asked first
    form->mnuEditDeleteTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 0);
    EXPECT_TRUE(gWitsOutOn);
    ASSERT_TRUE(link->listening());
    EXPECT_EQ(link->listenPort(), stored);
    ASSERT_TRUE(connectReceiver(stored));
    ASSERT_TRUE(recordArrives());

    // Cleared settings of the other sections leave the link and its receiver alone.
    bool dropped = false;
    // Held to this body: TearDown's abort would otherwise write to it after the body has ended.
    QObject scope;
    QObject::connect(&receiver, &QTcpSocket::disconnected, &scope, [&] { dropped = true; });
    const auto clear = [&](int box) {
        dialogs->answerModal([box](QDialog &d) {
            auto &dlg = dynamic_cast<ClearSettings &>(d);
            dlg.Check1[std::size_t(box)]->setChecked(true);
            dlg.Command1_Click();
            return dlg.result();
        });
        form->mnuEditClear_Click();
    };
    clear(2);
    ASSERT_TRUE(recordArrives());
    EXPECT_FALSE(dropped);

    // Cleared protocol settings switch it off, as by default: the receiver is let go and the
    // port is free.
    clear(1);
    EXPECT_FALSE(gWitsOutOn);
    EXPECT_FALSE(link->listening());
    EXPECT_TRUE(Wait::Until([&] { return dropped; }, 10000));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, stored));
    EXPECT_EQ(statusText(), QString());
    EXPECT_TRUE(dialogs->allAnswered());
}

class WitsOutWindowTest : public LanguageWindowTest<KoraTest> {};

TEST_P(WitsOutWindowTest, TheStatusBarSaysWhereTheLinkListensInTheWindowsLanguage)
{
    const quint16 port = FreeListenPort();
    ASSERT_NE(port, 0);
    // Switched on as the settings file would have it when the window opens.
    gWitsOutOn = gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("127.0.0.1");
    gWitsOutListenPort = port;
    gWitsOutItems = QStringLiteral("1=0108");
    WitsOut::Link &link = WitsOut::Install(*form);
    ASSERT_TRUE(Wait::Until([&] { return link.listening(); }, 5000));
    auto *status = form->statusBar()->findChild<QLabel *>(QStringLiteral("lblWitsOut"));
    ASSERT_TRUE(status);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
    // The panel gives the clients; its tool tip where it listens and what it dropped.
    const bool russian = language() == QLatin1String("Russian");
    EXPECT_EQ(status->text(), russian ? QStringLiteral("Выдача WITS: 0 клиентов") : QStringLiteral("WITS out: 0 clients"));
    const QString whole = russian ? QStringLiteral("Выдача WITS: приём на %1; 0 клиентов; отброшено: 0").arg(where)
                                  : QStringLiteral("WITS out: listening on %1; 0 clients; 0 dropped").arg(where);
    EXPECT_TRUE(StatusPanels::ToolTipOf(status).contains(whole)) << StatusPanels::ToolTipOf(status).toStdString();
    form->resize(1280, 800);
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    EXPECT_TRUE(status->isVisible());
    EXPECT_GE(status->width(), status->sizeHint().width());
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("MainForm-WitsOut")));
}

// Every count of clients and of records sent is said in the form that agrees with it.
TEST_P(WitsOutWindowTest, EveryCountIsSaidInItsForm)
{
    const bool russian = language() == QLatin1String("Russian");
    const struct {
        int n;
        const char *english, *russian;
    } clients[] = {
        {0, "0 clients", "0 клиентов"},   {1, "1 client", "1 клиент"},     {2, "2 clients", "2 клиента"},
        {4, "4 clients", "4 клиента"},    {5, "5 clients", "5 клиентов"},  {11, "11 clients", "11 клиентов"},
        {12, "12 clients", "12 клиентов"}, {21, "21 clients", "21 клиент"}, {22, "22 clients", "22 клиента"},
        {111, "111 clients", "111 клиентов"},
    };
    for (const auto &c : clients) {
        SCOPED_TRACE(c.n);
        WitsOut::Status st;
        st.on = true;
        st.listening = QStringLiteral("127.0.0.1:5001");
        st.clients = c.n;
        st.sent = c.n;
        const QString count = QString::fromUtf8(russian ? c.russian : c.english);
        EXPECT_EQ(st.shown(), (russian ? QStringLiteral("Выдача WITS: ") : QStringLiteral("WITS out: ")) + count);
        EXPECT_EQ(st.whole(), russian ? QStringLiteral("Выдача WITS: приём на 127.0.0.1:5001; %1; отброшено: 0").arg(count)
                                      : QStringLiteral("WITS out: listening on 127.0.0.1:5001; %1; 0 dropped").arg(count));
    }
    const struct {
        int clients;
        std::int64_t sent;
        const char *english, *russian;
    } sentences[] = {
        {1, 1, "1 client connected; 1 record sent, 0 dropped.", "Подключён 1 клиент; отправлена 1 запись, отброшено: 0."},
        {2, 3, "2 clients connected; 3 records sent, 0 dropped.", "Подключены 2 клиента; отправлены 3 записи, отброшено: 0."},
        {5, 11, "5 clients connected; 11 records sent, 0 dropped.", "Подключено 5 клиентов; отправлено 11 записей, отброшено: 0."},
        {0, 21, "0 clients connected; 21 records sent, 0 dropped.", "Подключено 0 клиентов; отправлена 21 запись, отброшено: 0."},
    };
    for (const auto &c : sentences) {
        WitsOut::Status st;
        st.on = true;
        st.clients = c.clients;
        st.sent = c.sent;
        EXPECT_EQ(st.counts(), QString::fromUtf8(russian ? c.russian : c.english));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WitsOutWindowTest, ::testing::Values("English", "Russian"));
