#pragma once
// "Match Fields for Live Survey Data": the data file's fields put into the live survey's slots,
// with the speed filter and the calculation interval; OK starts the live survey.

#include <QDialog>
#include <QList>
#include <functional>

class MainForm;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class frmImportSurvey : public QDialog {
    Q_OBJECT
public:
    // startReload switches on the main window's five-second reload of the survey.
    explicit frmImportSurvey(QWidget *parent, std::function<void()> startReload);

    QGroupBox *Frame2 = nullptr;
    QList<QRadioButton *> optSpeed; // 0 running in, 1 pulling out, 2 all
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QList<QLabel *> Label5; // 0 "Available fields", 1 "Assign to"
    QListWidget *List1 = nullptr;
    QList<QGroupBox *> Frame1;      // slots 1..7 as 0..6
    QList<QLabel *> lblSurveyData;  // the field in each slot
    QList<QPushButton *> cmdAssign; // ">"
    QPushButton *cmdOK = nullptr, *Command1 = nullptr, *cmdCancel = nullptr;
    bool mLoadCancelled = false;

    // False when the user cancelled its error box.
    bool Form_Load();
    void cmdAssign_Click(int index);
    void optSpeed_Click(int index);
    void cmdOK_Click();
    void Command1_Click();
    void cmdCancel_Click();

    // Registers the dialog with the main window, shown modeless.
    static void InstallCommand(MainForm &form);

private:
    std::function<void()> m_startReload;
};
