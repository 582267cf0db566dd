/*
 * Lets the user edit the broker settings in a modal form and ties the broker link to the main
 * window. The form is filled from the stored settings; accept() checks host and topic prefix,
 * saves the settings and hands a typed password to a store that answers through a callback, so the
 * form may close only later. Its saved signal restarts the link, which reads settings and password
 * anew, so both have to be dealt with before it is emitted. Install starts the link last, once its
 * status panel and menu entry are in place.
 */
#include "mqttdialog.h"

#include "brokersecret.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "mqttlink.h"
#include "platform/dialogs.h"
#include "platform/help.h"
#include "settings/translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

namespace Mqtt {
namespace {

QString tr2(const char *english, int number) { return getmsg(QString::fromUtf8(english), number); }

// The layout makes the row the edit's parent. The constructor counts on this: it disables
// edit->parentWidget(), which takes the Browse button along with the field.
QWidget *withBrowse(QLineEdit *edit, QWidget *parent, const QString &title)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    auto *b = new QPushButton(tr2("Browse...", 27131), row);
    h->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, edit, [edit, title] {
        Dialogs::FileRequest req;
        req.title = title;
        req.fileName = edit->text();
        req.filter = getmsg(QStringLiteral("Certificates and keys (*.pem *.crt *.key)|*.pem;*.crt;*.key|All files (*.*)|*.*"), 27132);
        const QString f = Dialogs::GetOpenFileName(req);
        if (!f.isEmpty())
            edit->setText(f);
    });
    return row;
}

} // namespace

frmBroker::frmBroker(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBroker"));
    Help::InstallF1(this, 1460);
    setWindowTitle(tr2("Publish to a Broker", 27120));
    auto *form = new QFormLayout(this);
    chkEnabled = new QCheckBox(tr2("Publish every reading to the broker", 27121), this);
    form->addRow(chkEnabled);
    txtHost = new QLineEdit(this);
    form->addRow(tr2("Broker host", 27122), txtHost);
    spnPort = new QSpinBox(this);
    spnPort->setRange(1, 65535);
    form->addRow(tr2("Port", 27123), spnPort);
    chkTls = new QCheckBox(tr2("Use TLS", 27124), this);
    form->addRow(chkTls);
    txtCa = new QLineEdit(this);
    form->addRow(tr2("CA certificate file", 27125), withBrowse(txtCa, this, tr2("CA certificate file", 27125)));
    txtCert = new QLineEdit(this);
    form->addRow(tr2("Client certificate (optional)", 27126), withBrowse(txtCert, this, tr2("Client certificate (optional)", 27126)));
    txtKey = new QLineEdit(this);
    form->addRow(tr2("Client key (optional)", 27127), withBrowse(txtKey, this, tr2("Client key (optional)", 27127)));
    txtUser = new QLineEdit(this);
    form->addRow(tr2("User name", 27128), txtUser);
    txtPassword = new QLineEdit(this);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setPlaceholderText(tr2("kept in the desktop's secret store", 27133));
    // The hint is read whole in either language.
    txtPassword->setMinimumWidth(txtPassword->fontMetrics().horizontalAdvance(txtPassword->placeholderText()) + 24);
    form->addRow(tr2("Password", 27129), txtPassword);
    txtClientId = new QLineEdit(this);
    form->addRow(tr2("Client id", 27130), txtClientId);
    txtPrefix = new QLineEdit(this);
    // Shows what an empty field stands for: Settings::prefix() falls back to the same text.
    txtPrefix->setPlaceholderText(DefaultTopicPrefix());
    form->addRow(tr2("Topic prefix", 27134), txtPrefix);
    lblNote = new QLabel(tr2("Messages are sent with QoS 1: a reading may arrive twice; its file and row number tell the repeats.", 27135), this);
    lblNote->setWordWrap(true);
    form->addRow(lblNote);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr2("OK", 27136));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr2("Cancel", 27137));
    connect(buttons, &QDialogButtonBox::accepted, this, &frmBroker::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // Only the enabled state follows the TLS box. The three paths stay in their fields and
    // settings() still reads them, so saving with TLS off keeps them.
    const auto tlsChanged = [this] {
        for (QLineEdit *e : {txtCa, txtCert, txtKey})
            e->parentWidget()->setEnabled(chkTls->isChecked());
    };
    connect(chkTls, &QCheckBox::toggled, this, tlsChanged);
    load(LoadSettings());
    // setChecked() emits toggled only on a change. With TLS stored as off the box already has that
    // state, so load() sets off no signal and the rows would stay enabled without this call.
    tlsChanged();
}

void frmBroker::load(const Settings &s)
{
    chkEnabled->setChecked(s.enabled);
    txtHost->setText(s.host);
    spnPort->setValue(s.port);
    chkTls->setChecked(s.tls);
    txtCa->setText(s.caFile);
    txtCert->setText(s.certFile);
    txtKey->setText(s.keyFile);
    txtUser->setText(s.user);
    txtClientId->setText(s.clientId);
    txtPrefix->setText(s.topicPrefix);
}

Settings frmBroker::settings() const
{
    Settings s;
    s.enabled = chkEnabled->isChecked();
    s.host = txtHost->text().trimmed();
    s.port = spnPort->value();
    s.tls = chkTls->isChecked();
    s.caFile = txtCa->text().trimmed();
    s.certFile = txtCert->text().trimmed();
    s.keyFile = txtKey->text().trimmed();
    s.user = txtUser->text().trimmed();
    s.clientId = txtClientId->text().trimmed();
    // Stored as typed, without the completion done by prefix(): an empty field stays empty and
    // goes on following the well name in the print header.
    s.topicPrefix = txtPrefix->text().trimmed();
    return s;
}

// Unlike the fields in settings(), not trimmed: a space can be part of a password.
QString frmBroker::typedPassword() const { return txtPassword->text(); }

void frmBroker::accept()
{
    const Settings s = settings();
    if (s.host.isEmpty()) {
        Dialogs::MsgBox(tr2("Type the broker's host name.", 27138), Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    // The prefix in use is tested, not the raw field, so an empty field is judged by its default.
    if (const QString problem = TopicPrefixProblem(s.prefix()); !problem.isEmpty()) {
        Dialogs::MsgBox(problem, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        txtPrefix->setFocus();
        return;
    }
    // Comes before the password is written, so the settings are kept even when the secret store
    // refuses.
    SaveSettings(s);
    const QString password = typedPassword();
    // No password is written without a user name, and Link::restart() asks for none in that case
    // either.
    if (password.isEmpty() || s.user.isEmpty()) {
        emit saved();
        QDialog::accept();
        return;
    }
    // Keeps OK from being pressed again while the store has yet to answer. The callback uses this
    // form, which therefore has to exist until then; it holds its own copies of settings and
    // password because accept() may have returned.
    setEnabled(false);
    WritePassword(s, password, [this, s, password](SecretResult r, const QString &error) {
        setEnabled(true);
        txtPassword->clear();
        if (r == SecretResult::NoStore) {
            // Kept in this process for the session, and said so.
            SetSessionPassword(s, password);
            Dialogs::MsgBox(SessionOnlyText(), Dialogs::vbOKOnly | Dialogs::vbExclamation);
        }
        else if (r != SecretResult::Done)
            Dialogs::MsgBox(tr2("The secret store did not keep the password: ", 27139) + error, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        // Comes after SetSessionPassword(): the restart it sets off asks for the password again
        // and, with no store, finds the session's one.
        emit saved();
        QDialog::accept();
    });
}

void ShowStatus(QLabel *panel, const Status &status)
{
    const QString text = status.shown();
    StatusPanels::setDetail(panel, status.whole());
    if (panel->text() != text)
        panel->setText(text);
    panel->setVisible(!text.isEmpty());
}

void Install(MainForm &form)
{
    auto *link = new Link();
    // The constructor takes no parent, so the form becomes the owner here and deletes the link
    // with its other children.
    link->setParent(&form);
    auto *panel = new QLabel(&form);
    panel->setObjectName(QStringLiteral("BrokerPanel"));
    if (form.StatusBar1)
        form.StatusBar1->addPermanentWidget(panel);
    // The panel follows the link twice a second, not with every message.
    auto *refresh = new QTimer(panel);
    refresh->setInterval(500);
    QObject::connect(refresh, &QTimer::timeout, panel, [panel, link] { ShowStatus(panel, link->status()); });
    refresh->start();
    if (QMenu *edit = form.menu(QStringLiteral("mnuEdit"))) {
        QAction *a = edit->addAction(tr2("&Broker...", 27140));
        a->setObjectName(QStringLiteral("mnuEditBroker"));
        QObject::connect(a, &QAction::triggered, &form, [&form, link] {
            frmBroker dlg(&form);
            QObject::connect(&dlg, &frmBroker::saved, link, &Link::restart);
            Dialogs::ShowModal(dlg);
        });
    }
    link->restart();
}

} // namespace Mqtt
