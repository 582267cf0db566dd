#pragma once
// The mouse and keys on a graph window's plot beside the window's own handlers: the wheel zooms
// the time axis about the pointer, a drag pans, Shift+wheel (or the wheel or a drag on a scale
// row of the header) zooms a curve's scale, a double-click or the toolbar's button goes back; the
// readout's line follows the pointer (or the Up and Down keys) across every graph window.

#include "graph/graphpage.h"
#include "graph/zoomview.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class GraphFormNew;
class QAction;
class QWidget;

namespace Graph {

class ReadoutOverlay;

class PlotGestures : public QObject {
public:
    explicit PlotGestures(GraphFormNew &window);
    ~PlotGestures() override;

    ZoomView &zoom() { return m_zoom; }
    const ZoomView &zoom() const { return m_zoom; }
    // The toolbar's button that goes back from a zoom.
    QAction *backButton() const { return m_back; }
    // Back to what the page showed before the zoom: while live, the live page at its newest
    // readings.
    void Back();
    // Playback went to another time: no zoom, the live page empty and shown again.
    void RestartPage();
    // The header's rows while a curve's scale is zoomed: the scale ends the view draws with.
    std::optional<std::vector<CurveRow>> HeaderRows() const;

    // The readout's line at time t in this window (hidden when t is outside what it shows).
    void ShowReadoutAt(double t, class Readout &values);
    void HideReadout();
    // The readout across every graph window at time t (nothing without a data file).
    static void ReadoutAcross(double t);
    static void HideReadoutAcross();
    // The time the readout stands at, if shown.
    static std::optional<double> ReadoutTime();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool plotEvent(QEvent *event);
    bool headerEvent(QEvent *event);
    bool keyEvent(QEvent *event);
    // A zoom or pan runs only over a data file being recorded or played.
    bool fileShown() const;
    // Runs a gesture under the window's error trap.
    void run(const QString &procedure, const std::function<void()> &gesture);
    void changed();
    int headerCurveAt(double y) const;

    GraphFormNew &m_window;
    ZoomView m_zoom;
    QAction *m_back = nullptr;
    ReadoutOverlay *m_overlay = nullptr;
    std::optional<QPoint> m_press;
    bool m_dragging = false;
    // A press on the header's scale rows, apart from the plot's: a press on the plot that the plot
    // leaves reaches the header, its parent, too.
    std::optional<QPoint> m_headerPress;
    bool m_headerDragging = false;
    double m_headerLastDrag = 0;
    int m_pressCurve = 0;
    bool m_headerScaled = false; // the header shows a view's scale
    double m_lastPan = 0; // pixels of the drag already panned
};

} // namespace Graph
