#pragma once
// The protocol and serial settings dialog: the input protocol, the serial port and its line
// settings, the number of device parameters, the sampling interval, the sensitivity criterion
// and the time-out. Line settings, port and protocol go into the settings globals as they are
// chosen; the numbers are taken on O.K.; Cancel writes back what was there when it opened.
// Opening runs the main window's port check (DataLink); without one the stored port validity
// is used.

#include <QDialog>
#include <QHash>
#include <QString>
#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

class HardwareSettings : public QDialog {
    Q_OBJECT
public:
    // Builds the window and runs its opening (port check, lists, current settings, saved values).
    explicit HardwareSettings(QWidget *parent = nullptr);

    // Opens and closes ports 1 to 16 in turn; the first that fails, or 16 when all open.
    static int ProbeComPorts();

    void reject() override;

    // Controls, named as the form translation and the tests know them.
    QLineEdit *Text1 = nullptr;
    QToolButton *UpDown1Up = nullptr;
    QToolButton *UpDown1Down = nullptr;
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QComboBox *Combo3 = nullptr;
    std::array<QGroupBox *, 6> Frame2 {};
    QComboBox *cmbComPort = nullptr;
    // The computer's serial devices; the one chosen becomes the port's device on O.K.
    QWidget *DeviceBox = nullptr;
    QListWidget *lstDevices = nullptr;
    QLabel *lblDeviceNote = nullptr;
    QLabel *lblTimeOutNote = nullptr;
    // A device the computer does not list (a pty, a link of one's own), typed by its path; "Use",
    // Enter in the box or O.K. takes it as the port's device once it is checked.
    QLineEdit *txtDevicePath = nullptr;
    QPushButton *cmdDevicePath = nullptr;
    std::array<QRadioButton *, 9> Option2 {};
    std::array<QRadioButton *, 5> Option3 {};
    std::array<QRadioButton *, 4> Option4 {}; // 5 to 8 data bits
    std::array<QRadioButton *, 3> Option5 {};
    std::array<QRadioButton *, 3> Option6 {};
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void Form_Load();
    void UpdateDisplay();
    void Combo3_Click();
    void cmbComPort_Click();
    void Option2_Click(int index);
    void Option3_Click(int index);
    void Option4_Click(int index);
    void Option5_Click(int index);
    void Option6_Click(int index);
    void Text1_Change();
    void Text2_Change();
    void Command1_Click();
    void Command2_Click();
    void UpDown1_Step(int by);

    void chooseEntry(QComboBox *list, int index, void (HardwareSettings::*handler)());
    void showSerialFrames();
    void fillDevices();
    void lstDevices_Click();
    // Takes the typed device as the port's (true), or says why it cannot be one and keeps the box
    // for a correction (false); an empty box takes nothing and is no fault.
    bool cmdDevicePath_Click();

    // The devices chosen per port number, written on O.K.
    QHash<int, QString> mDeviceChoice;
    bool mFillingDevices = false;
};
