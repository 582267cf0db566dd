#pragma once
// "Graph Print Preview": one graph laid out as a portrait A4 page, its time range chosen, curves
// and comments drawn on request, printed on the chosen printer or saved as a JPEG picture. The
// window is modal and made afresh at every opening; what it knows between openings (the page's
// range and the places of the logo and the header box) lives in State().

#include "previewstate.h"

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <functional>
#include <initializer_list>

#include <array>
#include <memory>

class PictureBox;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRubberBand;
class QToolBar;
class QWidget;

class frmPrintGraph : public QDialog {
public:
    using FormState = PrintPreview::FormState;
    static FormState &State() { return PrintPreview::State(); }
    // Opens the preview of slot gPrintFormIndex modally over `parent`.
    static void Show(QWidget *parent);
    // Installs the graph windows' hook that opens the preview.
    static void InstallHooks();

    explicit frmPrintGraph(QWidget *parent = nullptr);
    ~frmPrintGraph() override;

    void done(int r) override;

    // Handlers.
    void Toolbar1_ButtonClick(const QString &key);
    void Command1_Click(); // Change Font
    void Command2_Click(); // O.K. of the Adjustments panel
    void Command3_Click(); // Adjustments
    void Command4_Click(); // Save to File
    // Mouse on the page, positions in page millimetres.
    void Picture1_MouseDown(Qt::MouseButton button, double x, double y);
    void Picture1_MouseMove(Qt::MouseButtons buttons, double x, double y);
    void Picture1_MouseUp(Qt::MouseButton button, double x, double y);
    // The logo dropped at (x, y) on the page; `onPage` false when it was dropped elsewhere.
    void Picture1_DragDrop(double x, double y, bool onPage = true);
    void Image1_MouseDown(Qt::MouseButton button);

    // The time under a height of the preview page.
    double TimeAt(double y) const;

    QToolBar *Toolbar1 = nullptr;
    QAction *button(const QString &key) const;
    QPushButton *Command1 = nullptr, *Command3 = nullptr, *Command4 = nullptr;
    PictureBox *Picture1 = nullptr;
    PictureBox *Picture4 = nullptr;
    QLabel *Image1 = nullptr;
    QWidget *Picture3 = nullptr;
    std::array<QLabel *, 10> Label1{};
    std::array<QLineEdit *, 10> Text3{};
    QPushButton *Command2 = nullptr;
    QRubberBand *Band = nullptr;
    // The outline that follows the pointer while the logo is dragged.
    QWidget *LogoOutline = nullptr;

    // Page millimetres and the preview's pixels.
    double pageX(double px) const;
    double pageY(double px) const;
    int pixelX(double mm) const;
    int pixelY(double mm) const;

    // The logo's place on the page as the window shows it, in millimetres.
    void placeLogo(double left, double top, double width, double height);
    // The header box's place on the page, in millimetres.
    void placeHeader(double left, double top);
    double logoLeft() const;
    double logoTop() const;
    double logoWidth() const;
    double logoHeight() const;
    // The logo's picture as loaded.
    const QImage &logoPicture() const { return m_logoPicture; }
    void setLogoPicture(const QImage &picture);
    // What the preview shows beside the page furniture.
    bool curvesOnPreview() const { return m_curvesOnPreview; }
    bool commentsOnPreview() const { return m_commentsOnPreview; }
    // The logo stretches its picture to its box (else it takes the picture's own size when shown).
    void setLogoStretch(bool on) { m_logoStretch = on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    void FillPicture3Info();
    void Picture4_Text(const QString &text);
    void loadLogoPicture();
    void syncPage();
    void drawHeader();
    // The logo or the header box shown, hidden, moved or resized: the page again, with the curves
    // and comments the preview showed.
    void drawFurnitureAgain();
    void drawCurvesOnPreview();
    void drawCommentsOnPreview();
    QImage jpegPage();
    void hourglass(bool on);
    bool run(const char *procedure, std::initializer_list<std::function<void()>> steps);

    FormState &s;
    QImage m_logoPicture;
    bool m_logoStretch = false;
    int m_headerFontSize = 0;
    // The text the header box shows, empty while it shows none.
    QString m_headerShown;
    bool m_unloaded = false;
    bool m_dragging = false;
    QPoint m_dragFrom;
    // What the preview shows beside the furniture: DrawHeader clears both.
    bool m_curvesOnPreview = false;
    bool m_commentsOnPreview = false;
};
