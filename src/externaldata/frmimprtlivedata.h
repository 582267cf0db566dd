#pragma once
// The dialog that configures the external live source: on or off, the database file and table,
// the date and time columns and the columns drawn, in curve order.

#include "importdata.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class frmImprtLiveData : public QDialog {
public:
    // What the dialog does with the external-data graph window after OK.
    struct WindowLink {
        std::function<bool()> held;           // a window is held
        std::function<bool()> reading;        // the held window is polling
        std::function<void(bool start)> open; // a new window, loaded, started when asked
        std::function<void()> unload;         // the held window unloaded and forgotten
    };

    frmImprtLiveData(clsImprtLiveData &settings, WindowLink link, QWidget *parent = nullptr);
    ~frmImprtLiveData() override;

    void Form_Load();
    void cmdGetFileName_Click();
    void cmbAvilableTables_Click();
    void cmdDate_Click();
    void cmdTime_Click();
    void lblDate_DblClick();
    void lblTime_DblClick();
    void cmdSelect_Click();
    void cmdRemove_Click();
    void lstSelected_MouseUp();
    void cmdOK1_Click();
    void cmdExit_Click();

    QGroupBox *Frame3 = nullptr;
    QRadioButton *optOn = nullptr;
    QRadioButton *optOff = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLineEdit *txtDatabaseName = nullptr;
    QPushButton *cmdGetFileName = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cmbAvilableTables = nullptr;
    QGroupBox *Frame2_0 = nullptr;
    QListWidget *lstAvailableFields = nullptr;
    QPushButton *cmdDate = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblDate = nullptr;
    QPushButton *cmdTime = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lblTime = nullptr;
    QPushButton *cmdSelect = nullptr;
    QPushButton *cmdRemove = nullptr;
    QGroupBox *Frame2_1 = nullptr;
    QListWidget *lstSelected = nullptr;
    QPushButton *cmdOK1 = nullptr;
    QPushButton *cmdExit = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void fillAvailable();
    void takeColumn(QLabel *label);
    void giveBack(QLabel *label);
    bool run(const QString &procedure, std::initializer_list<std::function<void()>> steps);

    clsImprtLiveData &m_settings;
    WindowLink m_link;
    std::unique_ptr<clsReadImportData> mTableReader;
};
