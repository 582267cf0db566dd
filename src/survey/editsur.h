#pragma once
// "Well Survey": the survey stations in a grid edited in place, read from and written to survey
// and well files, and handed to the profile calculation on O.K.

#include "surveyfiles.h"

#include <QMdiSubWindow>

class MainForm;
class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;

class EditSur : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit EditSur(QWidget *parent = nullptr);

    QPushButton *cmdNew = nullptr, *cmdOpen = nullptr, *cmdSave = nullptr, *cmdSaveAs = nullptr, *cmdOK = nullptr,
                *cmdCancel = nullptr;
    QGroupBox *FrameUnits = nullptr;
    QRadioButton *optAPIEnglish = nullptr, *optAPIMetric = nullptr, *optUserDefined = nullptr;
    QTableWidget *Grid1 = nullptr;
    QPushButton *cmdInsertRow = nullptr, *cmdDeleteRow = nullptr;
    QLineEdit *grdText = nullptr; // the in-place cell editor
    QMenu *GridOptions = nullptr;
    QAction *GridInsertRow = nullptr, *GridDeleteRow = nullptr;
    Frontend::CommonDialog CMDialog1;

    bool mLoaded = false;
    bool mRowEditing = false;

    void Form_Load();
    void FillGridFromStations();
    void ReadStationsFromGrid();
    void cmdNew_Click();
    void cmdOpen_Click();
    // False when nothing was written: no current file, a grid that cannot be saved, or the
    // question before no stations replace some answered No.
    bool cmdSave_Click();
    void cmdSaveAs_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void optUnits_Click(int system);
    void cmdInsertRow_Click();
    void cmdDeleteRow_Click();
    void Grid1_RowColChange();

    // The station rows as O.K. and Save take them: a cell that is not a number, an inclination
    // outside 0-180 or an azimuth outside 0-360 is told, naming its row, and selected; false then.
    bool CheckGrid();

    // The station rows: from row 2 down to the first empty depth.
    int GridStationRows() const;

    // The value a cell stands for: the value it was filled with while its text is unchanged,
    // else the leading number of its text.
    double CellValue(int row, int col) const;

    // Registers the editor with the main window: one instance, brought to the front when open.
    static void InstallCommand(MainForm &form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The fixed rows take the buttons' colour again when the scheme changes.
    void changeEvent(QEvent *event) override;

private:
    void colourFixedRows();
    void setCell(int row, int col, const QString &text);
    void setCellValue(int row, int col, double value, const QString &text);
    // "Well Survey: " and the file, with the lines its reading left out when there were any.
    void setCaption(const QString &file, std::int32_t linesLeftOut = 0);
    void selectUnits(int system);
    // Moves the values behind the cells with the rows a row operation moved.
    void shiftCellValues(int fromRow, int by);
    void insertRow(bool asButton);
    void deleteRow(bool asButton);
};

namespace Frontend {
// Moves a window to the top left corner of its parent's client area.
void MoveFormToOrigin(QWidget *form);
} // namespace Frontend
