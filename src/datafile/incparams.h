#pragma once
// The two check-box dialogs shown while a data file is opened or made: which parameters of a
// played-back file are drawn (frmIncParams) and which go into a new file's summary report
// (frmIncParamInSum). dbase::ReadDataFileDefinitions and dbase::ChooseSummaryParameters open
// them through dbase's hooks; their openers here create the check boxes and place the controls
// before showing them.

#include "dbase.h"

#include <QDialog>
#include <cstdint>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dbase {

class IncludeDialogBase : public QDialog {
    Q_OBJECT
public:
    // The box of index i (0-based): box 0 exists from the start.
    QCheckBox *chk(int index) const;
    int chkCount() const { return int(m_chk.size()); }
    // Creates box `index` as a copy of box 0 (hidden until the opener shows it).
    QCheckBox *loadChk(int index);

    QFrame *Picture1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *cmdClose = nullptr;

    // A box counts as ticked in any state but unticked.
    static bool ticked(const QCheckBox *box);
    // Names that begin with "BLANK" in any case.
    static bool countsAsBlank(const QString &name);

protected:
    IncludeDialogBase(const QString &formName, QWidget *parent);
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    virtual void Form_Activate() = 0;
    virtual void cmdClose_Click() = 0;
    virtual void Form_Unload() = 0;
    // The box count the dialog works on.
    virtual int entryCount() const = 0;

private:
    std::vector<QCheckBox *> m_chk;
    bool m_activated = false;
};

// "Include Parameters": boxes for file parameters 1..gFileParameterCount of gDisplayParameters,
// read from and written to their GraphVisible.
class frmIncParams : public IncludeDialogBase {
    Q_OBJECT
public:
    explicit frmIncParams(QWidget *parent = nullptr);

protected:
    void Form_Activate() override;
    void cmdClose_Click() override;
    void Form_Unload() override;
    int entryCount() const override;
};

// "Include In Summary Report": boxes for device parameters 1..gNumberOfParameters written to
// their InSummary, and four names of additional manual-entry columns.
class frmIncParamInSum : public IncludeDialogBase {
    Q_OBJECT
public:
    explicit frmIncParamInSum(QWidget *parent = nullptr);
    QLabel *lblAddFields = nullptr;
    QLineEdit *Text1[4] = {};

protected:
    void Form_Activate() override;
    void cmdClose_Click() override;
    void Form_Unload() override;
    int entryCount() const override;
};

// The openers: the dialog laid out for `count` parameters, shown modal.
void ShowIncParams(std::int16_t count);
void ShowIncParamInSum(std::int16_t count);
// dbase's hooks with these two dialogs in place; the main window installs them at start-up.
Hooks DialogHooks();

} // namespace dbase
