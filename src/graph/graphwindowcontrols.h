#pragma once
// The controls a graph window shows and their layout, shared by the graph window and the
// external-data graph window: toolbar, label sets, scale header, plot with its time column and
// the scroll bar of minutes, placed in twips. The windows add their own handlers and measures.

#include "graph/graphpage.h"
#include "platform/imagecanvas.h"
#include "platform/picturebox.h"

#include <cstdint>
#include <vector>

class QAction;
class QFont;
class QFrame;
class QLabel;
class QScrollBar;
class QToolBar;
class QWidget;

namespace Graph {

// The nearest pixel of a length in twips.
int TwipsPx(double twips);

struct ControlPlace {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};
void PlaceControl(QWidget *w, const ControlPlace &p);

void SetLabelForeColor(QLabel *l, std::int32_t rgb);
void SetLabelBackColor(QLabel *l, std::int32_t rgb);
// The labels' face: Arial bold.
QFont LabelFont(double points);

// A value label shows the number in its format as far as its width takes it (vb::FitNumber), and
// again whenever the label is resized or its face changes; nothing for no value (NaN).
void ShowNumber(QLabel *l, double value, const QString &format);
// The label shows a text of its own: no number is fitted into it any more.
void ShowText(QLabel *l, const QString &text);

class GraphWindowControls {
public:
    using Place = ControlPlace;
    struct LineEnds {
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    };
    // The first label set's faces in points: name, value, units.
    struct LabelFonts {
        double name, value, units;
    };

    struct Size {
        double Width, Height;
    };
    // The sizes of the hidden pictures the page draws on before it copies.
    GraphWindowControls(Size picture2, Size pic4, Size pic3Hidden);
    virtual ~GraphWindowControls();
    GraphWindowControls(const GraphWindowControls &) = delete;
    GraphWindowControls &operator=(const GraphWindowControls &) = delete;

    QToolBar *Toolbar1 = nullptr;
    QAction *button(const QString &key) const;
    int labelSets() const { return int(Label1.size()); }
    // Label sets are control arrays: element k shows curve k + 1.
    std::vector<QLabel *> Label1, Label2, Label3;
    std::vector<QFrame *> Line1;
    std::vector<Place> Label1Place, Label2Place, Label3Place;
    std::vector<LineEnds> Line1Ends;
    PictureBox *Picture1 = nullptr;
    QFrame *Frame1 = nullptr;
    Place Frame1Place;
    PictureBox *Pic2 = nullptr;
    PictureBox *Picture3 = nullptr;
    QScrollBar *VScroll1 = nullptr;
    Place VScroll1Place;
    ImageCanvas Picture2, Pic4, Pic3_Hidden;

protected:
    // Builds the controls on the window's client area at their design places; the window filters
    // the events of whatever it watches.
    void BuildControls(QWidget *window, QWidget *client, double designWidth, const LabelFonts &fonts);
    void watch(QWidget *w);
    // Which label of a set a widget is: 1 the name, 2 the value, 3 the units, 0 none.
    int labelPart(const QWidget *w) const;
    void placeLabelSet(int k);
    // The window's own font, which the label sets are measured with: Arial at the chosen size.
    void useWindowFont();
    // The plot as high as the minutes it shows, its scale a multiple of three.
    void fitPlotToMaximumTime();
    void placeFrame1();
    void placeVScroll1();
    // Label set 0 stacked from its top down, 30 twips apart, with the line below it.
    void stackFirstLabelSet(double nameHeight, double valueHeight, double unitsHeight);
    // A copy of label set 0 at its end, hidden.
    void addLabelSet();
    // Label set k placed one set's height (and a little) below set k - 1, and shown.
    void placeBelowPrevious(int k);
    void dropLastLabelSet();
    // The plot's frame below the scale header; the scroll bar from the frame down.
    void placeFrameBelowHeader(double headerBottom);
    void placeScrollBelowFrame(ScrollBarState &state);
    void showScroll(const ScrollBarState &state);
    // The parts that follow the window's size.
    void fitToolbar();
    void fitPicture1Height(double windowHeight);
    void fitScrollHeight();
    void fitHiddenPictures();
    void keepTimeColumnAtLeft();

    QWidget *m_client = nullptr;

private:
    QWidget *m_window = nullptr;
};

} // namespace Graph
