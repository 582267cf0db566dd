#pragma once
// The CSV conversion wizard: choosing the file (ConvertDataFiles), the analysis of its first line
// (DataFileInfo), the file in grid pages (ViewData) with its rename dialog (RenameFields), and the
// dialog asked when the data file to write exists (FileOptions).
//
// Each step is a window of its own, shown beside the main window; moving on shows the next step
// and then closes the current one, so a step always starts afresh from the shared wizard state.

#include "convertcsv.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTabBar;
class QTableView;

namespace CsvWizard {
// Shows the first step (the main window's "Import CSV File(s)").
void Show();
} // namespace CsvWizard

class ConvertDataFiles : public QDialog {
    Q_OBJECT
public:
    explicit ConvertDataFiles(QWidget *parent = nullptr);
    ~ConvertDataFiles() override;
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Text1_LostFocus();

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr;
};

class DataFileInfo : public QDialog {
    Q_OBJECT
public:
    // With `analysed`, the analysis step 1 made of gCSVFileName is shown, not made again.
    explicit DataFileInfo(QWidget *parent = nullptr, std::optional<ConvertCSVtoMDB::HeaderAnalysis> analysed = std::nullopt);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    QLabel *Label1 = nullptr, *Label2 = nullptr;
    // What the data file will make of the columns, when that is not all of them drawn.
    QLabel *Label3 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr;

private:
    void Form_Load(std::optional<ConvertCSVtoMDB::HeaderAnalysis> analysed);
};

// One grid page of the file as a table model.
class CsvPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CsvPageModel(ConvertCSVtoMDB::CsvGrid &grid, QObject *parent = nullptr);
    void setPage(int page);
    int page() const { return m_page; }
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ConvertCSVtoMDB::CsvGrid &m_grid;
    int m_page = 0;
};

class ViewData : public QDialog {
    Q_OBJECT
public:
    explicit ViewData(QWidget *parent = nullptr);
    ~ViewData() override;
    // Reads the file into pages; false when the load was cancelled or abandoned.
    bool Form_Load();

    void Text1_Change();
    // The user's choice of the order of day and month.
    void cboDateOrder_Click();
    void cboNumberForm_Click();
    // The user's choice of the code page: the file is read again in it, its column names too.
    void cboCodePage_Click();
    void cmdBack_Click();
    void cmdRename_Click();
    // "Write to DataBase".
    void cmdCreate_Click();
    void cmdFinish_Click();
    // "Delete Record" on the current row of the shown page.
    void mnuDeleteRecord_Click();
    // Rewrites the header row of page 0 after a rename.
    void RefreshMe();
    void showPage(int page);

    ConvertCSVtoMDB::CsvGrid &grid() { return m_grid; }
    static ViewData *current();

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    // The order of day and month in dates written with numbers only: shown where it matters,
    // open to a choice where the file's dates cannot tell.
    QLabel *lblDateOrder = nullptr;
    QComboBox *cboDateOrder = nullptr;
    // The decimal mark the values are read with.
    QLabel *lblNumberForm = nullptr;
    QComboBox *cboNumberForm = nullptr;
    // The code page of a file that is not UTF-8: Windows-1251 or Windows-1252, as its bytes look
    // or as the user chooses. Hidden for UTF-8 and UTF-16 files, which say what they are.
    QLabel *lblCodePage = nullptr;
    QComboBox *cboCodePage = nullptr;
    // What the reading found that the user should know before writing.
    QLabel *lblNotes = nullptr;
    QTabBar *pages = nullptr;
    QTableView *MSFlexGrid1 = nullptr;
    CsvPageModel *model = nullptr;
    QPushButton *cmdBack = nullptr, *cmdRename = nullptr, *cmdCreate = nullptr, *cmdFinish = nullptr;
    QMenu *mnuGridOptions = nullptr;
    QAction *mnuDeleteRecord = nullptr;

private:
    // What one "Write to DataBase" came to.
    struct WriteOutcome {
        bool failed = false;    // an error was shown
        bool stopped = false;   // the writing ended before the last page
        bool cancelled = false; // by the progress box's Cancel, which has said what the file holds
        bool lost = false;      // the file made was not put in place; its box has said why
        ConvertCSVtoMDB::RowCounts rows;
    };
    void addPageTabs();
    // The job start date box, the order row and the notes, from the file as read.
    void showDates();
    void showNotes();
    // What the number rule changed in the value cells (cut to a leading number, stored as 0),
    // once for the whole file: said in the notes and in the closing box.
    QStringList changedCells() const;
    void writePages(bool create, WriteOutcome &out);
    // The closing box of a writing that met errors, with the rows written and passed over.
    void reportErrors(const WriteOutcome &out) const;

    ConvertCSVtoMDB::CsvGrid m_grid;
};

class RenameFields : public QDialog {
    Q_OBJECT
public:
    explicit RenameFields(QWidget *parent = nullptr);
    void Command1_Click();
    // The names read again (another code page): the boxes show them, in place of the names they
    // were opened with.
    void showNames();

    std::vector<QLineEdit *> Text1;
    QPushButton *Command1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};

class FileOptions : public QDialog {
    Q_OBJECT
public:
    explicit FileOptions(QWidget *parent = nullptr);
    // "OverWrite", "Append" or "Cancel"; empty while open.
    QString Response;

    QPushButton *cmdOverwrite = nullptr, *cmdAppend = nullptr, *cmdCancel = nullptr;
    QLabel *Label1[2] = {};

protected:
    void reject() override;
};
