// The WITS Level 0 out dialog: what it shows, what O.K. writes, the boxes it refuses (naming the
// row or box, changing nothing), the settings' place in the settings file, and the Edit Settings
// entry that opens it and switches the link on without stopping anything.
#include "../mainwindow/folderformfixture.h"
#include "../mainwindow/languagewindowfixture.h"

#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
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
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>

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
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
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
    EXPECT_TRUE(status->text().contains(QStringLiteral("listening on ") + address)) << status->text().toStdString();
}

class WitsOutWindowTest : public LanguageWindowTest<KoraTest> {};

TEST_P(WitsOutWindowTest, TheStatusBarSaysWhereTheLinkListensInTheWindowsLanguage)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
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
    const QString want = language() == QLatin1String("Russian")
                             ? QStringLiteral("Выдача WITS: приём на %1; клиентов: 0; отброшено: 0").arg(where)
                             : QStringLiteral("WITS out: listening on %1; 0 clients; 0 dropped").arg(where);
    EXPECT_EQ(status->text(), want);
    form->resize(1280, 800);
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    EXPECT_TRUE(status->isVisible());
    EXPECT_GE(status->width(), status->sizeHint().width());
    EXPECT_TRUE(KeepPicture(*form, language(), QStringLiteral("MainForm-WitsOut")));
}

INSTANTIATE_TEST_SUITE_P(Languages, WitsOutWindowTest, ::testing::Values("English", "Russian"));
