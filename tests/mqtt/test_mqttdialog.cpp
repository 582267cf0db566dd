// The broker settings dialog: what it keeps and where, and its picture in both languages on the
// rig computer's 1280x800 screen.

#include "mqtt/mqttdialog.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>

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
    const Mqtt::Settings s = Mqtt::LoadSettings();
    EXPECT_TRUE(s.enabled && s.tls);
    EXPECT_EQ(s.broker(), QStringLiteral("broker.field.example:8883"));
    EXPECT_EQ(s.caFile, QStringLiteral("/etc/kora/ca.pem"));
    SettingsStore::Flush();
    QFile ini(config->fileOf(QStringLiteral("KORA2")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("s3cret-pw"));
}

INSTANTIATE_TEST_SUITE_P(Languages, BrokerDialogTest, ::testing::Values("English", "Russian"));

} // namespace
