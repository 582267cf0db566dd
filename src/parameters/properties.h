#pragma once
// The properties of one entry of the display table, edited one by one; for the boards also the
// channel's alarms, counter start value and on-board calibration.

#include "drivers/dialogsupport.h"

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

class Properties : public QDialog {
public:
    explicit Properties(QWidget *parent = nullptr);
    ~Properties() override;

    // The edited entry of gDisplayParameters, 0..64; set before Form_Load.
    int ParameterIndex = 0;

    std::array<QLabel *, 10> Label1{}; // 9: "Reset Value"
    std::array<QLineEdit *, 8> Text1{};
    std::array<QRadioButton *, 2> optWrapping{};
    QLineEdit *Text2 = nullptr;     // readings averaged
    QScrollBar *UpDown1 = nullptr;  // steps Text2 by one
    QLabel *Label2 = nullptr;       // "Readings"
    QLabel *Label3 = nullptr;       // "Average Value over"
    QLineEdit *Text3 = nullptr;     // counter start value
    QPushButton *Command1 = nullptr; // O.K.
    QPushButton *Command2 = nullptr; // Cancel
    QPushButton *Command3 = nullptr; // Calibrate

    void Form_Load();
    void Text1_Click(int index);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // True while the link is paused by this dialog and not yet resumed.
    bool linkPaused() const { return m_linkPaused; }

    // The graph windows' Properties entry opens this dialog.
    static void InstallHooks();
    // Shows the dialog for `parameter`: modal returns when it has closed.
    static void Show(int parameter, bool modal);

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when a box holds what O.K. cannot store; the box has been named and has the cursor.
    bool refusedBox();
    void busy(bool on);
    void pauseLink();
    void resumeLink(const QString &procedure, bool runEvents);
    QString sample(const QString &format) const;

    bool m_alarmsChanged = false;
    bool m_resetChanged = false;
    bool m_loading = false;
    bool m_linkPaused = false;
    DialogSupport::BusyPointer m_pointer;
};
