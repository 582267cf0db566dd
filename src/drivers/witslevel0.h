#pragma once
// "WITS Level 0": how the records come in (the serial port of the port settings, or TCP as
// client or server), the null value, how long a missing item's last value is kept, the
// heartbeat record, and which item feeds each device parameter. O.K. checks every box and
// names the first one refused; only then are the settings changed. Cancel changes nothing.

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class WitsLevel0Settings : public QDialog {
    Q_OBJECT
public:
    explicit WitsLevel0Settings(QWidget *parent = nullptr);

    void Form_Load();
    void Command1_Click();

    std::array<QRadioButton *, 3> optTransport{};
    QLineEdit *txtHost = nullptr;
    QLineEdit *txtPort = nullptr;
    QLineEdit *txtNull = nullptr;
    QLineEdit *txtHold = nullptr;
    QLineEdit *txtReadingRecord = nullptr;
    QCheckBox *chkHeartbeat = nullptr;
    QLineEdit *txtHeartbeat = nullptr;
    QLineEdit *txtHeartbeatSeconds = nullptr;
    QTableWidget *grdItems = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

    // The combo box of device parameter i's item (row i - 1).
    QComboBox *itemBox(int i) const;

private:
    void showTransport();
    std::vector<QComboBox *> m_items;
};
