#pragma once
// "Export": writes the readings of a data file to CSV or XML, or its summary report to CSV, by
// gExportMode.

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace db {
class Connection;
}

class frmExport : public QDialog {
    Q_OBJECT
public:
    explicit frmExport(QWidget *parent = nullptr);
    ~frmExport() override;

    void Command1_Click(); // >
    void Command2_Click(); // >>
    void Command3_Click(); // <
    void Command4_Click(); // <<
    void Command5_Click(); // choose the data file
    void Command6_Click(); // choose the output file
    void cmdOK_Click();
    void cmdCancel_Click();
    // Writes the XML file of the open data file.
    bool WriteXML();
    // Writes the chosen fields as a LAS log, by time or by the chosen depth parameter and step.
    bool WriteLAS();

    const QString &dataFile() const;
    const QString &outputFile() const;

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    QListWidget *List1 = nullptr, *List2 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr;
    QPushButton *Command5 = nullptr, *Command6 = nullptr, *cmdOK = nullptr, *cmdCancel = nullptr;
    // The LAS mode's index: "by time" or a parameter, and the depth step.
    QLabel *lblDepth = nullptr, *lblStep = nullptr;
    // The added parameters this export leaves out, which the data file does not hold.
    QLabel *lblNotRecorded = nullptr;
    QComboBox *cboDepth = nullptr;
    QLineEdit *txtStep = nullptr;

protected:
    void changeEvent(QEvent *event) override;

private:
    void Form_Load();
    void OpenDataFile();
    bool xmlMode() const;
    bool lasMode() const;
    bool WriteCSV();
    // Asks before an existing output file is replaced; false when it is kept.
    bool MayOverwrite();
    void closeData();

    std::unique_ptr<db::Connection> m_con;
    // The last OK wrote the output file, and how many rows.
    bool m_wrote = false;
    qint64 m_written = 0;
    QStringList m_notes; // what the log says of readings set aside or spaced
};
