#pragma once
// "Summary Report": the summary rows of the file being recorded, newest current, in a child
// window of the main window. It re-reads the table when it is activated and, while open, when a
// graph window's comment box takes a key. One window at a time for the whole run.

#include "keysetrows.h"

#include <QMdiSubWindow>

#include <memory>

class QLabel;
class QTableView;

namespace Summary {
class RowsModel;
}

class frmRTSumRep : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit frmRTSumRep(QWidget *parent = nullptr);
    ~frmRTSumRep() override;

    // Its element of the main window's Window menu, after the graph slots (1..64) and the
    // external-data graph (65).
    static constexpr int kWindowEntry = 66;

    // The open window, or nullptr.
    static frmRTSumRep *instance();
    // Shows the window among the main window's children, loading it first when it is not open;
    // an open window is only activated (and so refreshed).
    static void ShowLive();
    // RefreshGrid of the open window; a closed window stays closed.
    static void RefreshLive();

    void RefreshGrid();
    // Layout for an outer height in twips.
    void Form_Resize(double H);

    Summary::KeysetRows *rows() const { return m_rows.get(); }
    // The grid's height as last set, twips.
    double gridHeightTwips() const { return m_gridHeight; }
    QTableView *DataGrid1 = nullptr;
    QLabel *Adodc1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    // The summary rows of the data file gDataFileName names.
    void openRows();
    void releaseRows();
    // The rows shown are those of the file gDataFileName names.
    bool onDataFile() const;
    void sizeToScreen();
    // Shown in the document area at its own size with its frame, also when the child that was
    // active is maximised (the area would maximise it too), and active.
    void showFramed();
    void layoutColumns(bool withRows);
    double textWidth(const QString &text) const;

    std::shared_ptr<db::Connection> m_con;
    std::unique_ptr<Summary::KeysetRows> m_rows;
    Summary::RowsModel *m_model = nullptr;
    double m_gridHeight = 3480 - 600;
    bool m_closed = false;
    // The data file the rows were read from (or tried).
    QString m_file;
};
