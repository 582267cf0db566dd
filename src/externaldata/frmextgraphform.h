/*
 * Ties an MDI subwindow to the one ExtGraph it owns, with traffic in both directions. Calls such
 * as StartReading go straight down to the graph, while the ExtGraphHost overrides are the way
 * back, through which captions, labels, pointers, tooltips and scroll state reach the window. The
 * protected event overrides are where Qt's resize, close and key events enter.
 */
#pragma once
// The external-data graph window: label sets, scale header, plot and history scroll bar on
// picture boxes. Everything it draws and decides is ExtGraph's; the window lays itself out and
// forwards its events.

#include "extgraph.h"

#include "graph/graphwindowcontrols.h"

#include <QMdiSubWindow>

#include <memory>

class frmExtGraphForm : public QMdiSubWindow, public ExternalData::ExtGraphHost, public Graph::GraphWindowControls {
public:
    explicit frmExtGraphForm(clsImprtLiveData &settings, QWidget *parent = nullptr);
    ~frmExtGraphForm() override;

    // Dereferences m_graph without a test, as StartReading and StopReading do, so the graph has to
    // exist first. The reference is good only while the window lives.
    ExternalData::ExtGraph &graph() { return *m_graph; }

    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    void StartReading() { m_graph->StartReading(); }
    void StopReading() { m_graph->StopReading(); }
    bool Loaded() const { return m_loaded; }

    // ExtGraphHost
    QString Caption() const override;
    void SetCaption(const QString &caption) override;
    void DefaultPointer() override;
    void IBeamPointer() override;
    void SetCurveLabels(int set, const QString &name, const QString &value, const QString &units,
                        std::int32_t color) override;
    void SetValueLabel(int set, const QString &text) override;
    void SetValueNumber(int set, double value, const QString &format) override;
    void LoadAnotherFrame(int set) override;
    void UnloadFrame(int set) override;
    void ApplyScroll(const Graph::ScrollBarState &state) override;
    void TimeColumnChanged() override;
    void SetPlotToolTip(const QString &text) override;
    void SetHeaderToolTip(const QString &text) override;
    int ChooseFromList(const QString &caption, const QString &prompt, const QStringList &items) override;
    // The optional leaves room for no colour at all, so 0 remains usable as a real colour.
    std::optional<std::int32_t> ChooseColour(const QString &title, std::int32_t initial) override;
    void ShowFieldProperties(const std::shared_ptr<clsField> &field) override;
    void Repaint() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // Sole owner: the graph is destroyed with the window.
    std::unique_ptr<ExternalData::ExtGraph> m_graph;
    bool m_loaded = false;
};
