#pragma once
// "TERVO Hardware Tools": sends single commands to a board that is listening in command mode,
// straight over the main window's serial-port control (not through the board driver). Close
// returns the board to run mode.

#include <QDialog>
#include <QString>
#include <cstdint>

class MSComm;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TERVOHardware : public QDialog {
    Q_OBJECT
public:
    explicit TERVOHardware(MSComm *comm, QWidget *parent = nullptr);

    // How long to wait for the output to drain and for a calibration reading, in milliseconds.
    int drainLimitMs = 3000;
    int readingLimitMs = 2000;

    void Form_Load();
    void Combo1_Click();
    void ShowTextBox(bool show);
    void Text1_Change();
    void Command2_Click();
    void Command3_Click();
    void Command1_Click();

    QString commandLetter() const { return m_letter; }
    std::int16_t channel() const { return m_channel; }
    bool cancelRequested() const { return m_cancel; }

    QLabel *Label1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QToolButton *UpDown1Up = nullptr;
    QToolButton *UpDown1Down = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command1 = nullptr;

private:
    MSComm &port() const;
    void sendTwice(const QString &line);
    void drain();
    QString readAnswer();
    void calibrate();
    void stepChannel(int by);

    MSComm *m_comm;
    QString m_letter;
    std::int16_t m_channel = -1;
    bool m_cancel = false;
};
