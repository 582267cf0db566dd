#pragma once
// The dialog shown when the chosen recording file already exists: record into a new numbered
// file, or append to the existing one (offered only when it fits the current parameters).

#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;

// Set by the Record command before the dialog loads.
extern QString gNumberedRecordFile; // the new numbered file "Create New File" records into
extern QString gChosenRecordFile;   // the existing file, or the text saying it does not fit
// The button pressed: 0 = "Create New File", 1 = "Append to Existing File".
extern std::int16_t gFileExistChoice;

namespace dbase {

class frmFileExist : public QDialog {
    Q_OBJECT
public:
    // appendEnabled: the existing file fits the parameters (dbase::DataFileMatches).
    explicit frmFileExist(bool appendEnabled, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *Command1[2] = {};
    QLabel *Label2[2] = {};

    // The lower label's text for an existing file that does not fit.
    static QString NotCompatibleText(const QString &fileName);

private:
    void Form_Load();
    void fitTexts();
    void Command1_Click(int index);
};

} // namespace dbase
