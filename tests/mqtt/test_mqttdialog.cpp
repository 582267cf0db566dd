// The broker settings dialog: what it keeps and where, and its picture in both languages on the
// rig computer's 1280x800 screen.

#include "brokerfixture.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "mqtt/brokersecret.h"
#include "mqtt/mqttdialog.h"
#include "mqtt/publisher.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>

using namespace testing_kora;

namespace {

class BrokerDialogTest : public KoraTest, public ::testing::WithParamInterface<const char *> {};

// OK keeps the settings in the program's settings and the password nowhere when no secret store
// runs, and says so.
TEST_P(BrokerDialogTest, KeepsTheSettingsAndNoPasswordWithoutAStore)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    Mqtt::frmBroker dlg;
    dlg.resize(dlg.sizeHint());
    dlg.show();
    ASSERT_TRUE(WaitLaidOut(dlg));
    EXPECT_TRUE(KeepPicture(dlg, language, QStringLiteral("frmBroker")));
    // Every label and box inside the window.
    for (QWidget *w : dlg.findChildren<QWidget *>()) {
        if (w->isVisible()) {
            EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()))) << w->objectName().toStdString();
        }
    }

    dlg.chkEnabled->setChecked(true);
    dlg.txtHost->setText(QStringLiteral("broker.field.example"));
    dlg.spnPort->setValue(8883);
    dlg.chkTls->setChecked(true);
    dlg.txtCa->setText(QStringLiteral("/etc/kora/ca.pem"));
    dlg.txtUser->setText(QStringLiteral("rig7"));
    dlg.txtPassword->setText(QStringLiteral("s3cret-pw"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dlg.accept();
    ASSERT_TRUE(Wait::Until([&] { return dlg.result() == QDialog::Accepted; }, 10000));
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages().front().contains(language == QLatin1String("Russian") ? QStringLiteral("Хранилище секретов не запущено")
                                                                                          : QStringLiteral("No secret store is running")))
        << dialogs->messages().front().toStdString();
    EXPECT_TRUE(dialogs->messages().front().contains(language == QLatin1String("Russian") ? QStringLiteral("только до конца сеанса")
                                                                                          : QStringLiteral("for this session only")))
        << dialogs->messages().front().toStdString();
    const Mqtt::Settings s = Mqtt::LoadSettings();
    // Kept in this process for the session, nowhere else.
    EXPECT_EQ(Mqtt::SessionPassword(s), QStringLiteral("s3cret-pw"));
    Mqtt::SetSessionPassword(s, QString());
    EXPECT_TRUE(s.enabled && s.tls);
    EXPECT_EQ(s.broker(), QStringLiteral("broker.field.example:8883"));
    EXPECT_EQ(s.caFile, QStringLiteral("/etc/kora/ca.pem"));
    SettingsStore::Flush();
    QFile ini(config->fileOf(QStringLiteral("KORA2")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("s3cret-pw"));
}

INSTANTIATE_TEST_SUITE_P(Languages, BrokerDialogTest, ::testing::Values("English", "Russian"));

using BrokerPrefixTest = KoraTest;

// A topic prefix with a wildcard is refused at OK, saying why, and nothing is kept; a plain one is kept.
TEST_F(BrokerPrefixTest, AWildcardIsRefusedAtOk)
{
    struct Case {
        const char *prefix;
        bool refused;
    };
    for (const Case c : {Case{"kora/#", true}, Case{"kora/+/rig7", true}, Case{"kora#rig", true}, Case{"kora/rig7", false}}) {
        SCOPED_TRACE(c.prefix);
        Mqtt::SaveSettings(Mqtt::Settings{});
        Mqtt::frmBroker dlg;
        dlg.txtHost->setText(QStringLiteral("127.0.0.1"));
        dlg.txtPrefix->setText(QString::fromLatin1(c.prefix));
        if (c.refused)
            dialogs->answerMsgBox(Dialogs::vbOK);
        dlg.accept();
        if (c.refused) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_TRUE(dialogs->messages().front().contains(QStringLiteral("may not hold # or +"))) << dialogs->messages().front().toStdString();
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(Mqtt::LoadSettings().topicPrefix.isEmpty());
        } else {
            EXPECT_TRUE(dialogs->messages().empty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(Mqtt::LoadSettings().topicPrefix, QString::fromLatin1(c.prefix));
        }
        dialogs->clear();
    }
}

class BrokerStatusTest : public KoraTest, public ::testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        form.reset();
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    QTemporaryDir folder;
    QString oldCwd = QDir::currentPath();
    std::unique_ptr<MainForm> form;
};

// The main window's status bar names the broker and the link's state in the user's language, and
// the Edit Settings menu opens the dialog.
TEST_P(BrokerStatusTest, TheStatusBarShowsTheLink)
{
    const QString language = QString::fromLatin1(GetParam());
    QDir::setCurrent(folder.path());
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language));
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    Mqtt::Settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    Mqtt::SaveSettings(s);
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                               QStringLiteral("sent when requested"));
    form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    Mqtt::Install(*form);
    auto *panel = form->findChild<QLabel *>(QStringLiteral("BrokerPanel"));
    ASSERT_TRUE(panel);
    const QString connected = language == QLatin1String("Russian") ? QStringLiteral("подключено") : QStringLiteral("connected");
    EXPECT_TRUE(Wait::Until([&] { return panel->text().contains(connected); }, 10000)) << panel->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(panel).contains(broker.address())) << StatusPanels::ToolTipOf(panel).toStdString();
    form->resize(1280, 800);
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    EXPECT_TRUE(KeepPicture(*form, language, QStringLiteral("MainForm-broker")));
    // Stopped: the panel says the link is down, its tool tip naming the broker.
    broker.kill();
    EXPECT_TRUE(Wait::Until([&] { return panel->isVisible() && !panel->text().contains(connected); }, 10000)) << panel->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(panel).contains(broker.address())) << StatusPanels::ToolTipOf(panel).toStdString();

    QAction *entry = form->findChild<QAction *>(QStringLiteral("mnuEditBroker"));
    ASSERT_TRUE(entry);
    bool opened = false;
    dialogs->answerModal([&](QDialog &d) {
        opened = dynamic_cast<Mqtt::frmBroker *>(&d) != nullptr;
        return int(QDialog::Rejected);
    });
    entry->trigger();
    EXPECT_TRUE(opened);
}

// A row the broker refused: the panel says which and why (not "connected"), its tool tip naming the
// broker, and that the broker speaks MQTT 3.1.1 only when it does; in the user's language.
TEST_P(BrokerStatusTest, TheStatusBarSaysWhichRowTheBrokerRefusedAndWhy)
{
    const QString language = QString::fromLatin1(GetParam());
    const bool russian = language == QLatin1String("Russian");
    QDir::setCurrent(folder.path());
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language));
    form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    auto *panel = new QLabel(form.get());
    form->StatusBar1->addPermanentWidget(panel);
    Mqtt::Status s;
    s.publishing = true;
    s.broker = QStringLiteral("10.0.0.5:1883");
    s.connected = true;
    s.failure = Mqtt::Failure::RowRefused;
    s.row = 22;
    s.detail = Mqtt::ReasonText(0x95);
    s.waiting = 39;
    Mqtt::ShowStatus(panel, s);
    EXPECT_EQ(panel->text().toStdString(), russian ? "Брокер: строка 22 отклонена: пакет слишком велик, в очереди: 39"
                                                   : "Broker: refused row 22: packet too large, 39 waiting");
    const QString whole = russian ? QStringLiteral("Брокер 10.0.0.5:1883 отклонил строку 22 файла данных: пакет слишком велик, ожидают отправки: 39")
                                  : QStringLiteral("Broker 10.0.0.5:1883 refused row 22 of the data file: packet too large, 39 waiting");
    EXPECT_TRUE(StatusPanels::ToolTipOf(panel).endsWith(whole)) << StatusPanels::ToolTipOf(panel).toStdString();
    form->resize(1280, 800);
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    EXPECT_TRUE(KeepPicture(*form, language, QStringLiteral("MainForm-broker-refused")));
    EXPECT_EQ(panel->width() >= panel->sizeHint().width(), true) << panel->width() << " < " << panel->sizeHint().width();

    s.failure = Mqtt::Failure::None;
    s.waiting = 0;
    s.protocolNote = QStringLiteral("Broker 10.0.0.5:1883 speaks MQTT 3.1.1 only: a message it refuses cannot be told from one it took");
    Mqtt::ShowStatus(panel, s);
    EXPECT_EQ(panel->text().toStdString(), russian ? "Брокер: подключено" : "Broker: connected");
    EXPECT_TRUE(StatusPanels::ToolTipOf(panel).endsWith(s.protocolNote)) << StatusPanels::ToolTipOf(panel).toStdString();
}

// The program makes the entry before the window loads its language: the window's translation names
// it in the user's language all the same.
TEST_P(BrokerStatusTest, TheMenuEntryIsInTheWindowsLanguage)
{
    const QString language = QString::fromLatin1(GetParam());
    QDir::setCurrent(folder.path());
    ASSERT_TRUE(UseBuiltLanguage(folder.path(), language));
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                               QStringLiteral("sent when requested"));
    form = std::make_unique<MainForm>();
    Mqtt::Install(*form);
    ASSERT_TRUE(form->MDIForm_Load());
    QAction *entry = form->findChild<QAction *>(QStringLiteral("mnuEditBroker"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), language == QLatin1String("Russian") ? QStringLiteral("&Брокер...") : QStringLiteral("&Broker..."));
}

INSTANTIATE_TEST_SUITE_P(Languages, BrokerStatusTest, ::testing::Values("English", "Russian"));

} // namespace
