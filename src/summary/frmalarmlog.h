#pragma once
// "Alarm Log": every alarm with its start, end, worst value, limit and acknowledgement, in a child
// window of the main window. While acquiring it lists the alarms of this acquisition and follows
// them; during playback it lists the played file's alarm log. Print prints the list as a table on
// the program's printer. One window at a time for the whole run.

#include "datafile/alarmtable.h"
#include "printing/printdatagrid.h"

#include <QAbstractTableModel>
#include <QMdiSubWindow>

#include <vector>

class QPushButton;
class QTableView;
class QTimer;

namespace Summary {

// The alarms as rows of text, one column per column of the window.
class AlarmLogModel : public QAbstractTableModel {
public:
    enum Column {
        Parameter = AlarmTable::Parameter,
        Kind = AlarmTable::Kind,
        Limit = AlarmTable::Limit,
        Start = AlarmTable::Start,
        End = AlarmTable::End,
        Worst = AlarmTable::Worst,
        Acknowledged = AlarmTable::Acknowledged,
        ColumnCount = AlarmTable::ColumnCount
    };
    explicit AlarmLogModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The rows shown; rows only added at the end keep the view where it is.
    void setRows(std::vector<AlarmTable::Row> rows);
    const std::vector<AlarmTable::Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<AlarmTable::Row> m_rows;
};

// The alarms printed as a table: a header line with the title, the date printed and the page, the
// column titles, one line per alarm. Each column as wide as its widest text; the font goes down
// from 9 to 6 points (portrait, then landscape when `turn`) until the table fits across the
// page, and a text still too wide is cut at its column. Ends the document.
void PrintAlarmTable(PrintDataGrid::Printer &printer, const std::vector<AlarmTable::Row> &rows, const QString &title, bool turn);

} // namespace Summary

class frmAlarmLog : public QMdiSubWindow {
public:
    explicit frmAlarmLog(QWidget *parent = nullptr);
    ~frmAlarmLog() override;

    // The open window, or nullptr.
    static frmAlarmLog *instance();
    // Shows the window among the main window's children (made first when not open) and reads the
    // alarms again.
    static void Show();

    // Reads the alarms again: the played file's during playback, else this acquisition's.
    void Refresh();
    // Prints the list on the program's printer after the printer choice.
    void cmdPrint_Click();
    // Prints the list on `printer`'s pages (no choice asked); false when there is nothing to print.
    bool PrintTo(class QPrinter &printer);

    QTableView *grdAlarms = nullptr;
    QPushButton *cmdPrint = nullptr;
    Summary::AlarmLogModel *model() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followLive();
    // The columns as wide as their texts; when they do not all fit the grid, the parameter
    // column gives way (its name whole in its tool tip), so the times and the acknowledgement
    // stay whole in sight.
    void fitColumns();
    // The width of the grid's viewport that shows a usual alarm whole: a parameter name of 20
    // characters, a worst value with its unit of 14, and the widest date of the language.
    int usualWidth() const;
    // Wide enough for usualWidth(), within the main window's work area.
    void widenToUsual();
    Summary::AlarmLogModel *m_model = nullptr;
    QTimer *m_follow = nullptr;
    quint64 m_seenGeneration = ~quint64(0);
    QString m_seenSource; // the played file, or empty for the live log
};
