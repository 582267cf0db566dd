#pragma once
// "Edit Parameters": the display parameters as a grid edited in place, written back when the
// window closes (its close box or O.K.); Cancel or Esc leaves them as they were.

#include "tablecells.h"

#include "settings/thegrideditor.h"

#include <QDialog>

class QLineEdit;
class QMenu;
class QPushButton;
class QAction;
class QTableWidget;
class MainForm;

class ParametersTable : public QDialog {
public:
    explicit ParametersTable(QWidget *parent = nullptr);

    QTableWidget *Grid1 = nullptr;
    QLineEdit *Text1 = nullptr; // the floating cell editor
    QMenu *mnuGridCopyPaste = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuPaste = nullptr;
    QPushButton *Command1 = nullptr; // O.K.
    QPushButton *Command2 = nullptr; // Cancel

    void Form_Load();
    void Grid1_Click();
    // A double click on the header row sizes the column to its texts.
    void SizeColumn(int col);
    void mnuCopy_Click();
    void mnuPaste_Click();
    // False when a row's scale is wrong: the window stays open.
    bool Form_QueryUnload();
    void Form_Unload();
    // O.K.: closes as the close box does, through the scale check and the write-back.
    void Command1_Click();
    // Cancel: closes with no check and no write-back; every edit is dropped.
    void Command2_Click();
    // The window was left by Cancel.
    bool Cancelled() const { return m_cancelled; }

    // The cells as the grid holds them now.
    ParameterTable::Cells cells() const;
    const ParameterTable::Columns &columns() const { return m_cols; }

    // Registers "ParametersTable.Show" with the main window.
    static void InstallCommand(MainForm &form);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void colourCell();
    void formatCell();
    // Tells the user why a paste wrote nothing.
    void tellPasteStop(const TheGridEditor::PasteStop &stop);
    // The grid above the row of buttons, both filling the window.
    void layOut();
    ParameterTable::Columns m_cols;
    bool m_listShowing = false;
    bool m_unloaded = false;
    bool m_cancelled = false;
};
