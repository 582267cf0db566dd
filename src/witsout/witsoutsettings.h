#pragma once
// "WITS Level 0 out": on or off, the serial port and the TCP address and port it sends on, and
// the item code each displayed parameter goes out under. O.K. checks every box and names the
// first one refused; only then are the settings changed. Cancel changes nothing. While open it
// shows what the link is doing.

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace WitsOut {
class Link;
}

class WitsOutSettings : public QDialog {
    Q_OBJECT
public:
    explicit WitsOutSettings(const WitsOut::Link *link, QWidget *parent = nullptr);

    void Form_Load();
    void Command1_Click();
    // The status lines from the link as it is now.
    void showStatus();

    QCheckBox *chkOn = nullptr;
    QCheckBox *chkSerial = nullptr;
    QLineEdit *txtSerialPort = nullptr;
    QLineEdit *txtSerialSettings = nullptr;
    QCheckBox *chkTcp = nullptr;
    QLineEdit *txtListenHost = nullptr;
    QLineEdit *txtListenPort = nullptr;
    QLabel *lblListening = nullptr;
    QLabel *lblCounts = nullptr;
    // Shown when the open-files limit lowered the caps on clients.
    QLabel *lblLimit = nullptr;
    QTableWidget *grdItems = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

    // The combo box of display entry i's item (row i - 1).
    QComboBox *itemBox(int i) const;

private:
    void showEnabled();
    const WitsOut::Link *m_link;
    std::vector<QComboBox *> m_items;
};
