#pragma once
// The well profile report window: the result points as a seven-column table in the unit system
// chosen in the window, printed on A4 pages, previewed as padded text, or written to a file.

#include "profilereport.h"
#include "surveyfiles.h"

#include <QAbstractTableModel>
#include <QMdiSubWindow>

class MainForm;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class QTextEdit;

// The grid's rows as the view shows them; the first two are the fixed heading rows.
class ReportGridModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void setGrid(SurveyReport::Grid grid);
    const SurveyReport::Grid &grid() const { return m_grid; }

private:
    SurveyReport::Grid m_grid;
};

class ReportForm : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit ReportForm(QWidget *parent = nullptr);
    ~ReportForm() override;

    // Registers the window's command: shows it (loading and filling it) when it is not open,
    // else brings it to the front unchanged.
    static void InstallCommand(MainForm &form);
    static ReportForm *Instance();

    // Returns false when the user cancelled an error while loading (the window is then closed).
    bool Form_Load();
    void Report();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Command1_Click();
    void cmdPrintPreview_Click();
    void Command3_Click();
    void Command2_Click();

    const SurveyReport::Grid &grid() const { return m_model.grid(); }
    // True while a print run is going on.
    bool printing() const { return m_printing; }

    QPushButton *Command1 = nullptr;
    QPushButton *cmdPrintPreview = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command2 = nullptr;
    QGroupBox *Frame3D1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    // Says when the report is in another unit than the survey; hidden when they agree.
    QLabel *lblUnitNote = nullptr;
    QTableView *Grid1 = nullptr;
    QTextEdit *Text1 = nullptr;
    Frontend::CommonDialog CMDialog1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    // The unit system of the selected option.
    int chosenSystem() const;
    // The page texts of the printed report and the preview, with the unit note as heading.
    SurveyReport::PageTexts pageTexts() const;
    void setControlsEnabled(bool on);

    ReportGridModel m_model;
    bool m_printing = false;
    int m_widthBeforePreview = 0; // before the preview widened the window; 0 when it did not
};
