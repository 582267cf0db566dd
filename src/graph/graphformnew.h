#pragma once
// The graph window: one child window per graph slot, showing its curves' label sets, the scale
// header and the page. All drawing is the page's, on the window's picture boxes and hidden
// canvases; the window builds, lays out and closes itself.

#include "graph/graphpage.h"
#include "graph/graphwindowcontrols.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;

namespace Graph {
class PlotGestures;
}

class GraphFormNew : public QMdiSubWindow, public Graph::PageHost, public Graph::GraphWindowControls {
public:
    explicit GraphFormNew(QWidget *parent = nullptr);
    ~GraphFormNew() override;

    // Installs the graph windows' hooks: the grouping creates and unloads windows through them
    // and the reading procedures draw into the page of a slot.
    static void InstallHooks();

    Graph::GraphPage &page() { return *m_page; }
    const Graph::GraphPage &page() const { return *m_page; }

    // The window's slot (the page's), set before Form_Load.
    int formIndex() const { return m_page->formIndex; }
    void setFormIndex(int slot) { m_page->formIndex = slot; }

    // Event handlers.
    void Form_Load();
    void Form_Activate();
    void Form_KeyUp(int keyCode, int shift);
    void Form_MouseMove();
    void Form_Unload();
    void Form_Resize() override;
    // Comments: F7 (key code 118) and the toolbar's AddComment open the comment box; Enter in
    // it stores and draws the comment, Esc drops it.
    void Form_KeyDown(int keyCode, int shift);
    void StartComment();
    void Text1_KeyPress(int KeyAscii);
    QString CommentText;
    // The scroll bar of minutes was moved by the user.
    void VScroll1_Change();
    // The caller's part of a rebuild in place: label sets 1.. and the Window-menu entry go, then
    // the load runs again on this window.
    void RebuildInPlace();

    bool Loaded() const { return m_loaded; }

    // Shows the curves' names and units as the records now hold them: the caption (the first
    // curve's name) and its Window-menu entry, the name and units labels, and the scale header.
    void ShowParameterTexts();

    // Editing a curve: left clicks on its labels edit the name, number format and units, a
    // right click opens the properties dialog; the header's rows edit the minimum, the maximum
    // and the colour (X, Y in twips). Label handlers get the label's index (curve - 1).
    void Label1_Click(int index);
    void Label2_Click(int index);
    void Label3_Click(int index);
    void Label1_MouseDown(int index, int button);
    void Label2_MouseDown(int index, int button);
    void Label3_MouseDown(int index, int button);
    void Label_MouseMove();
    void Picture1_MouseMove(double x, double y);
    void Picture1_Click();
    // The header zone and row the mouse last moved over.
    bool bEditMinimum = false, bEditMaximum = false, bEditColor = false;
    int HeaderRow = 0;

    // The graph toolbar, by button key.
    void Toolbar1_ButtonClick(const QString &key);
    void Toolbar1_MouseMove();
    // Takes curve n (2 .. number of curves) off this window into a window of its own.
    void RemoveParameter(int n);

    // Reading a curve's value back from the data file under the mouse (Y in the plot's units).
    void Pic2_MouseMove(double y);
    bool bReadValue = false;
    int ReadValueCurve = 0; // from 1

    // The comment box on the plot; the other controls are the shared ones.
    QLineEdit *Text1 = nullptr;

    // The value label of curve c (1-based): its background.
    std::int32_t ValueLabelBackColor(int curve) const;
    void SetValueLabelBackColor(int curve, std::int32_t color);

    // The window's outer size in twips.
    double WidthTwips() const;
    double HeightTwips() const;

    // PageHost
    QString Caption() const override;
    void DefaultPointer() override;
    void SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                        std::int32_t color) override;
    void SetValueLabel(int curve, const QString &text) override;
    void SetValueNumber(int curve, double value, const QString &format) override;
    void ApplyScroll(const Graph::ScrollBarState &state) override;
    void TimeColumnChanged() override;
    std::optional<std::vector<Graph::CurveRow>> CurveRows() const override;

    // Zoom, pan and the readout on the plot.
    Graph::PlotGestures *gestures() const { return m_gestures; }

    // The window's place as the user left it, kept in the settings once the window has been
    // placed (restored or tiled) after it was made.
    void rememberPlace();
    bool placed() const { return m_placed; }
    void setPlaced() { m_placed = true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void resized();
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keys are previewed: a release in any control reaches Form_KeyUp.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool m_placed = false;
    void LoadAnotherFrame(int n);
    void addLabelSet();
    // Shows a curve's name in its name label, cut with "…" where it would not fit, the whole
    // name then heading the label's tool tip.
    void showName(int k, const QString &name);
    QString m_nameHint;
    void keyReleased(const QKeyEvent *event, QWidget *receiver);
    // The comment keys and the scroll bar's moves reach their handlers.
    void connectCommentsAndScroll();
    void AddTheComment();
    // The error trap of the window's handlers: the pointer back to the default before the box.
    bool trap(const QString &procedure, std::vector<std::function<void()>> steps);
    // Mouse events of the labels, the header, the plot and the toolbar, for editing and read-back.
    void editingEvent(QObject *watched, QEvent *event);
    void connectToolbar();
    bool askScale(bool minimum, int parameter, double &value);
    // The list box with a caption, a prompt and the entries; the index chosen, -1 for none.
    int chooseFromList(const QString &caption, const QString &prompt, const QStringList &entries);
    void showProperties(const QString &procedure, int index, bool modal, bool pausing);

    std::unique_ptr<Graph::GraphPage> m_page;
    Graph::PlotGestures *m_gestures = nullptr; // a child object of the window
    std::vector<std::int32_t> m_valueBack;
    // The window's colour dialog keeps its last colour (0 until the first choice).
    std::int32_t m_dialogColor = 0;
    bool m_setupDone = false;
    bool m_loaded = false;
    // A resize lays the window out and draws its page (Form_Resize); one that comes while the
    // window is being shown draws it once the window is shown (see resized).
    void layOut();
    void drawPage();
    void drawPageAfterResize();
    bool m_drawQueued = false;
    bool m_drawing = false;
    bool m_resizedWhileDrawing = false;
    // The last key release handled, so that its way up through the parents is not handled again.
    struct {
        const QKeyEvent *event = nullptr;
        QPointer<QWidget> receiver;
    } m_lastKey;
};
