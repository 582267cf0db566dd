#pragma once
// The broker settings dialog, reached from the Edit Settings menu, and what the program installs
// of the broker link at start-up (the link, the menu entry, a status-bar panel).

#include "mqttsettings.h"

#include <QDialog>

class MainForm;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace Mqtt {

class Link;
struct Status;

class frmBroker : public QDialog {
    Q_OBJECT
public:
    explicit frmBroker(QWidget *parent = nullptr);
    // Fills the controls; the password box stays empty (a stored one is kept unless one is typed).
    void load(const Settings &s);
    Settings settings() const;
    QString typedPassword() const;
    // Saves the settings and, when one was typed, the password in the secret store; says so when
    // no store runs. Calls done when the store has answered.
    void accept() override;

    QCheckBox *chkEnabled, *chkTls;
    QLineEdit *txtHost, *txtCa, *txtCert, *txtKey, *txtUser, *txtPassword, *txtClientId, *txtPrefix;
    QSpinBox *spnPort;
    QLabel *lblNote;

signals:
    void saved();
};

// Shows the link's state on its status-bar panel: the short text, the whole one in its tool tip;
// hidden when there is nothing to say.
void ShowStatus(QLabel *panel, const Status &status);

// The link, the "Broker..." entry of the Edit Settings menu and the status-bar panel.
void Install(MainForm &form);

} // namespace Mqtt
