#pragma once
// The 3D well window: the perspective view of the well path with its reference surfaces, turned
// by scroll bars, boxes and arrows or by its timer, and printed on one page.

#include "platform/vbtimer.h"
#include "view3d.h"

#include <QMdiSubWindow>

#include <array>

class MainForm;
class PictureBox;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QToolButton;

class frm3DWell : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit frm3DWell(QWidget *parent = nullptr);
    ~frm3DWell() override;

    // Registers the window's command with the main window: shows it, or brings the open one to
    // the front.
    static void InstallCommand(MainForm &form);
    // The open window, or null.
    static frm3DWell *Instance();
    // Its element of the main window's Window list.
    static constexpr int kWindowEntry = 67;

    void Form_Load();
    void cmdRedraw_Click();
    void cmdScroll_Click(int index);
    void Timer1_Timer();
    void VScroll1_Change();
    void HScroll1_Change();
    void Text1_LostFocus(int index);
    void UpDown1_UpClick();
    void UpDown1_DownClick();
    void mnuRedraw_Click();
    void mnuRedrawFalse_Click();
    void mnuRedrawTrue_Click();
    void Picture1_MouseMove();
    void mnuExit_Click();
    void mnuPrint_Click();

    // Controls, by their names.
    QLabel *Label2 = nullptr;
    QCheckBox *Check2 = nullptr;
    QPushButton *cmdRedraw = nullptr;
    QCheckBox *chkDrawCasing = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *cmbCasingSize = nullptr;
    std::array<QPushButton *, 3> cmdScroll{};
    std::array<QLabel *, 12> Label1{};
    std::array<QLineEdit *, 9> Text1{};
    QToolButton *UpDown1Up = nullptr;
    QToolButton *UpDown1Down = nullptr;
    std::array<QCheckBox *, 3> Check1{};
    QScrollBar *VScroll1 = nullptr;
    QScrollBar *HScroll1 = nullptr;
    PictureBox *Picture1 = nullptr;
    VbTimer Timer1;
    QAction *mnuPrint = nullptr;
    QMenu *mnuRedraw = nullptr;
    QAction *mnuRedrawFalse = nullptr;
    QAction *mnuRedrawTrue = nullptr;
    QAction *mnuExit = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    Well3D::HideFlags hideFlags() const;
    Well3D::ViewInputs inputs() const;
    static void stepScroll(QScrollBar *bar);
    // The square picture and its scroll bars as large as the window leaves beside the controls.
    void placePicture();
    // Opens the window as tall as the main window's work area, inside it.
    void fitInto(const QRect &workArea);

    QWidget *m_area = nullptr;
    // Holds the area: a work area lower or narrower than the area's least size scrolls it.
    QScrollArea *m_scroll = nullptr;

    bool m_inRedraw = false; // a redraw, with its error box, is running
};
