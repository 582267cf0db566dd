#pragma once
// "TERVO's Hardware Settings": the board's channel table (offset, gain, number-format note and
// the two alarm limits per channel) shown from gHardwareSettingsTable and written back to the
// board through gAdc12nCom; the board's factory reset and clock; template files of the table;
// and a hidden tool that sends one raw command. Around its talk with the board the window
// pauses and resumes the main window's data link through DataLink.

#include "drivers/dialogsupport.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TervoSettings : public QDialog {
    Q_OBJECT
public:
    explicit TervoSettings(QWidget *parent = nullptr);
    ~TervoSettings() override;

    void Form_Load();
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
    void Command3_Click(); // RESET
    void Command4_Click(); // RESET SYSTEM TIME
    void Command5_Click(); // Open Template
    void Command6_Click(); // Save Template
    void Command7_Click(); // Save Template As
    void Command8_Click(); // SEND

    // The window's template file: the path chosen last by Open Template or Save Template As.
    QString templateFile() const { return m_templateFile; }

    // Esc anywhere is Cancel.
    void reject() override;

    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    QTableWidget *Grid1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text3 = nullptr;
    QPushButton *Command8 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command2 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text2[2] = {nullptr, nullptr};
    QLabel *Label1 = nullptr;
    QPushButton *Command4 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool offsetsAndGainsAreNumbers();
    void busy(bool on);
    void fitToTexts();
    // While the window talks to the board its buttons are off and Esc does nothing, so no
    // second command can start inside the driver's waits.
    class Talk;
    void writeTemplate();

    QString m_templateFile;
    QString m_lastDir;
    DialogSupport::BusyPointer m_pointer;
    bool m_talking = false;
};

// The one instance the main window shows; null while it is not loaded.
extern TervoSettings *gTervoSettingsForm;
