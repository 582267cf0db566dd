#pragma once
// "Summary Report Editing": the readings of the data file above its summary rows, a time window
// over both, go-to-time, sorting by a header click, the spike filter, adding and removing summary
// rows, and printing either grid. Modal; opened by the main window outside acquisition.

#include "editorlogic.h"
#include "keysetrows.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace Summary {
class RowsModel;
}

class frmSummaryReport : public QDialog {
    Q_OBJECT
public:
    explicit frmSummaryReport(QWidget *parent = nullptr);
    ~frmSummaryReport() override;

    // Builds the window and shows it modally.
    static void Show(QWidget *parent = nullptr);

    // Layout for an outer size in twips (the window's resize runs it with its own size).
    void Form_Resize(double W, double H);
    const Summary::EditorGeometry &geometryTwips() const { return m_geometry; }
    const Summary::ColumnWidths &logColumnWidths() const { return m_logWidths; }
    const Summary::ColumnWidths &summaryColumnWidths() const { return m_summaryWidths; }

    void SortlogDataData();
    void AdjustSummaryGrid();
    void SortSummaryData();
    void logDataGrid_HeadClick(int column);
    void summaryGrid_HeadClick(int column);
    void logDataGrid_MouseUp(int button, std::int16_t shift);
    void summaryGrid_MouseUp(int button, std::int16_t shift);
    // A summary row could not be fetched.
    void recsetSummary_Error(int number, const QString &description);

    void cmdUpdate_Click();
    void cmdALL_Click();
    void cmdGo_Click();
    void cmdClose_Click();
    void cmdFilter_Click();
    void Command1_Click();
    void cmdDelete_Click();
    void cmdAddRow_Click();
    void cmdRemoveRow_Click();
    void cmdPrintLogData_Click();
    void cmdPrintSummary_Click();

    // True while the spike filter lets events run.
    bool filtering() const { return m_filtering; }

    Summary::KeysetRows *recsetLogData() const { return m_log.get(); }
    Summary::KeysetRows *recsetSummary() const { return m_summary.get(); }
    // The order clauses of the grids.
    const Summary::SortOrder &logDataOrder() const { return mLogDataOrder; }
    const Summary::SortOrder &summaryOrder() const { return mSummaryOrder; }

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QPushButton *cmdALL = nullptr, *cmdUpdate = nullptr, *cmdClose = nullptr, *cmdPrintLogData = nullptr, *cmdGo = nullptr;
    QPushButton *cmdFilter = nullptr, *cmdDelete = nullptr, *Command1 = nullptr;
    QPushButton *cmdAddRow = nullptr, *cmdPrintSummary = nullptr, *cmdRemoveRow = nullptr;
    QLineEdit *txtBeginTime = nullptr, *txtEndTime = nullptr, *Text1 = nullptr, *Text2 = nullptr;
    QComboBox *Combo1 = nullptr;
    QTableView *logDataGrid = nullptr, *summaryGrid = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    // Stores a text typed into a cell of a manual-entry column of the summary grid; a text that
    // is no number is said and changes nothing.
    bool editManualField(int row, int column, const QString &text);
    void layoutColumns();
    // Widens the summary grid's comment column to its heading and the comments it shows.
    void fitCommentColumn();
    void showCurrent(QTableView *view, int column = -1);
    void setRunning(bool running);
    // withAlarms: the alarms of the time window follow the rows, on a page of their own.
    void printGrid(QTableView *view, Summary::RowsModel *model, const QString &title, std::int16_t skip, bool withAlarms = false);
    double boxMoment(QLineEdit *box) const;

    std::shared_ptr<db::Connection> m_con;
    std::unique_ptr<Summary::KeysetRows> m_log, m_summary;
    Summary::RowsModel *m_logModel = nullptr, *m_summaryModel = nullptr;

    Summary::RowFilter m_window;   // the time window of both grids (mLogDataSelect, mSummarySelect)
    double m_windowFrom = 0, m_windowTo = 0; // its ends; both 0 for the whole file
    Summary::SortOrder mLogDataOrder, mSummaryOrder;
    std::int16_t mLogDataShift = 0, mSummaryShift = 0;
    bool mStopFilter = false;
    bool m_filtering = false, m_closeAfterRun = false;
    std::vector<bool> m_enabledBeforeRun;

    Summary::EditorGeometry m_geometry;
    double m_outerWidth = 0; // twips, of the last layout
    Summary::ColumnWidths m_logWidths, m_summaryWidths;
};
