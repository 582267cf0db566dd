/*
 * Keeps the places of a graph window's labels, lines, frame and scroll bar in twips and turns them
 * into pixels when a place method runs, so a place is changed first and then applied.
 * BuildControls comes before the other methods, because it makes the widgets and label set 0.
 * Further sets are cloned from set 0, moved below their predecessor and dropped from the end. The
 * label vectors and their place vectors grow and shrink together, index for index. A value label
 * keeps its number as a property, so that it can be fitted again when the label changes.
 */
#include "graph/graphwindowcontrols.h"

#include "graph/graphtoolbaricons.h"
#include "platform/colourscheme.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace Graph {

namespace {

constexpr double kToolbarHeight = 510;
constexpr double kLabelWidth = 2100;

} // namespace

// A half rounds upwards for negative lengths too: 2.5 pixels gives 3 and -2.5 gives -2.
int TwipsPx(double twips) { return int(std::floor(twips / Twips::kPerPixel + 0.5)); }

// The size is the distance between the two rounded edges, not the rounded size, so neighbours that
// share an edge in twips share it in pixels. A control at 10.4 pixels and 10.4 wide runs from 10
// to 21, and one starting at 20.8 begins at 21; rounding the width alone would leave a gap at 20.
// A negative size becomes 0.
void PlaceControl(QWidget *w, const ControlPlace &p)
{
    w->setGeometry(TwipsPx(p.Left), TwipsPx(p.Top), std::max(0, TwipsPx(p.Left + p.Width) - TwipsPx(p.Left)),
                   std::max(0, TwipsPx(p.Top + p.Height) - TwipsPx(p.Top)));
}

// The curve's colour stays as stored; the label shows it as the scheme makes it readable.
void SetLabelForeColor(QLabel *l, std::int32_t rgb) { ColourScheme::SetColour(l, QPalette::WindowText, ImageCanvas::ToColor(rgb)); }

void SetLabelBackColor(QLabel *l, std::int32_t rgb) { ColourScheme::SetColour(l, QPalette::Window, ImageCanvas::ToColor(rgb)); }

QFont LabelFont(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

namespace {

// The number a value label fits into its width, kept with the label.
constexpr char kNumber[] = "koraNumber";
constexpr char kNumberFormat[] = "koraNumberFormat";

// Works out the room as QLabel itself lays text out: a negative indent means none without a frame,
// and half the width of an x with one. The contents rectangle already leaves out the frame; margin
// and indent are taken off on both sides.
bool fitsInLabel(const QLabel *l, const QString &text)
{
    const QFontMetrics fm(l->font());
    const int indent = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? fm.horizontalAdvance(u'x') / 2 : 0);
    return fm.horizontalAdvance(text) <= l->contentsRect().width() - 2 * l->margin() - 2 * indent;
}

void fitNumber(QLabel *l)
{
    // ShowText clears the property, so a label showing plain text is left alone when it is
    // resized.
    const QVariant v = l->property(kNumber);
    if (!v.isValid())
        return;
    const double value = v.toDouble();
    const QString text = vb::FitNumber(value, vb::Format(value, l->property(kNumberFormat).toString()),
                                       [l](const QString &t) { return fitsInLabel(l, t); });
    // An unchanged text is not set again, which spares the label a new layout and repaint.
    if (l->text() != text)
        l->setText(text);
}

// Fits the label's number again when its width or face changes.
class NumberFitter : public QObject {
public:
    // The fitter is a child of the label it watches and is deleted with it.
    explicit NumberFitter(QLabel *l) : QObject(l) { l->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            fitNumber(static_cast<QLabel *>(watched));
        // The label still has to handle the event itself, so it is never swallowed.
        return false;
    }
};

} // namespace

void ShowNumber(QLabel *l, double value, const QString &format)
{
    if (std::isnan(value)) {
        ShowText(l, QString());
        return;
    }
    if (!l->findChild<NumberFitter *>(QString(), Qt::FindDirectChildrenOnly))
        new NumberFitter(l);
    // Number and format are stored before the fitting, because fitNumber reads both back from the
    // label.
    l->setProperty(kNumber, value);
    l->setProperty(kNumberFormat, format);
    fitNumber(l);
}

void ShowText(QLabel *l, const QString &text)
{
    // An invalid variant removes the property; if the number stayed, the next resize would write
    // it over this text.
    l->setProperty(kNumber, QVariant());
    l->setText(text);
}

GraphWindowControls::GraphWindowControls(Size picture2, Size pic4, Size pic3Hidden)
    : Picture2(picture2.Width, picture2.Height), Pic4(pic4.Width, pic4.Height),
      Pic3_Hidden(pic3Hidden.Width, pic3Hidden.Height)
{
}

GraphWindowControls::~GraphWindowControls() = default;

// Every widget gets a Qt parent that deletes it, and the vectors only point to them. Picture1
// holds Frame1, which holds Pic2, which holds Picture3, and each place is relative to its direct
// parent. No event filter is installed here, not even for label set 0.
void GraphWindowControls::BuildControls(QWidget *window, QWidget *client, double designWidth, const LabelFonts &fonts)
{
    m_window = window;
    m_client = client;

    Toolbar1 = new QToolBar(client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setGeometry(0, 0, TwipsPx(designWidth), TwipsPx(kToolbarHeight));
    struct Button {
        const char *key;
        const char *tip;
    };
    // The buttons in their order; a null key is a separator.
    const Button buttons[] = {{"AddComment", "Add Comment"}, {"Print", "Prepare to Print Graph"}, {nullptr, nullptr},
                              {"Copy", "Copy"},  {"Remove", "Remove Parameter from this Graph"},
                              {"Paste", "Paste"}, {nullptr, nullptr}, {"ReadValue", "Read curve value"}};
    // The key picks the picture and is also stored as the action's data, which is where button()
    // looks for it.
    for (const Button &b : buttons) {
        if (!b.key) {
            Toolbar1->addSeparator();
            continue;
        }
        QAction *a = Toolbar1->addAction(GraphToolbarIcon(QString::fromLatin1(b.key)), QString());
        a->setData(QString::fromLatin1(b.key));
        a->setToolTip(QString::fromLatin1(b.tip));
    }

    // Label set 0; the other sets are copies of it.
    auto *name = new QLabel(QStringLiteral("Parameter Name"), client);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setToolTip(QStringLiteral("Click me to change name, or right click for all properties"));
    name->setFont(LabelFont(fonts.name));
    auto *value = new QLabel(QStringLiteral("123456.123"), client);
    value->setAlignment(Qt::AlignCenter);
    value->setFrameStyle(QFrame::Box | QFrame::Plain);
    value->setAutoFillBackground(true);
    SetLabelBackColor(value, 0xFFFFFF);
    value->setToolTip(QStringLiteral("Click me to change number format, or right click for all properties"));
    value->setFont(LabelFont(fonts.value));
    auto *units = new QLabel(QStringLiteral("Units"), client);
    units->setAlignment(Qt::AlignCenter);
    units->setToolTip(QStringLiteral("Click me to change units, or right click for all properties"));
    units->setFont(LabelFont(fonts.units));
    auto *line = new QFrame(client);
    line->setAutoFillBackground(true);
    // Black, or light under the night scheme.
    line->setBackgroundRole(QPalette::WindowText);
    Label1.push_back(name);
    Label2.push_back(value);
    Label3.push_back(units);
    Line1.push_back(line);
    // The label column is 2100 twips wide and ends where Picture1 begins. Picture1 in turn ends at
    // 2100 + 5295 = 7395, the left edge of the scroll bar, and both reach down to 6615.
    Label1Place.push_back({0, 600, kLabelWidth, 285});
    Label2Place.push_back({120, 960, 1860, 495});
    Label3Place.push_back({0, 1560, kLabelWidth, 210});
    Line1Ends.push_back({0, 1800, kLabelWidth, 1800});
    name->setObjectName(QStringLiteral("Label1"));
    value->setObjectName(QStringLiteral("Label2"));
    units->setObjectName(QStringLiteral("Label3"));
    line->setObjectName(QStringLiteral("Line1"));
    for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(value), static_cast<QWidget *>(units), static_cast<QWidget *>(line)})
        w->setProperty("index", 0);
    // All vectors must have their first element by now, as placeLabelSet indexes each of them.
    placeLabelSet(0);

    Picture1 = new PictureBox(5295, 6015, client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->Move(2100, 600, 5295, 6015);
    Frame1 = new QFrame(Picture1);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAutoFillBackground(true);
    // The paper's colour: white, or dark under the night scheme.
    Frame1->setBackgroundRole(QPalette::Base);
    Frame1Place = {0, 600, 5295, 5775};
    placeFrame1();
    Pic2 = new PictureBox(4935, 1575, Frame1);
    Pic2->setObjectName(QStringLiteral("Pic2"));
    Pic2->Move(0, 240, 4935, 1575);
    Picture3 = new PictureBox(495, 1575, Pic2);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->Move(0, 0, 495, 1575);
    VScroll1 = new QScrollBar(Qt::Vertical, client);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1Place = {7395, 1320, 255, 5295};
    placeVScroll1();
}

// Returns null for an unknown key. A separator has no data and so reads as an empty key.
QAction *GraphWindowControls::button(const QString &key) const
{
    for (QAction *a : Toolbar1->actions())
        if (a->data().toString() == key)
            return a;
    return nullptr;
}

// Needs m_window from BuildControls. Mouse tracking makes moves arrive without a pressed button.
void GraphWindowControls::watch(QWidget *w)
{
    w->installEventFilter(m_window);
    w->setMouseTracking(true);
}

// The parent is checked first, so a widget of the same name deeper in the window does not count.
// The part is the name's last digit: Label2 gives 2, while Line1 gives 0.
int GraphWindowControls::labelPart(const QWidget *w) const
{
    if (w->parentWidget() != m_client)
        return 0;
    const QString name = w->objectName();
    if (name == QLatin1String("Label1") || name == QLatin1String("Label2") || name == QLatin1String("Label3"))
        return name.back().digitValue();
    return 0;
}

void GraphWindowControls::placeLabelSet(int k)
{
    PlaceControl(Label1[k], Label1Place[k]);
    PlaceControl(Label2[k], Label2Place[k]);
    PlaceControl(Label3[k], Label3Place[k]);
    const LineEnds &e = Line1Ends[k];
    // The ends may stand in either order: X1 = 2100 with X2 = 0 gives the same line as 0 to 2100.
    // The line is one pixel high at Y1, and Y2 is not read here. Ends that coincide still leave
    // one pixel.
    Line1[k]->setGeometry(TwipsPx(std::min(e.X1, e.X2)), TwipsPx(e.Y1), std::max(1, TwipsPx(std::abs(e.X2 - e.X1))), 1);
}

void GraphWindowControls::useWindowFont()
{
    QFont f(QStringLiteral("Arial"));
    // A size of zero or less falls back to 10 points. Child widgets with a font of their own, such
    // as the labels, keep it.
    f.setPointSizeF(gFontSize > 0 ? gFontSize : 10);
    m_client->setFont(f);
}

void GraphWindowControls::fitPlotToMaximumTime()
{
    Pic2->SetHeight(vb::Val(gMaximumTime));
    // The scale height is read after the new height is set, then rounded to the nearest multiple
    // of three: 1574 / 3 is 524.67, which rounds to 525 and gives 1575.
    Pic2->canvas().SetScaleHeight(3 * vb::RoundHalfEven(Pic2->canvas().ScaleHeight() / 3));
}

void GraphWindowControls::placeFrame1() { PlaceControl(Frame1, Frame1Place); }
void GraphWindowControls::placeVScroll1() { PlaceControl(VScroll1, VScroll1Place); }

// The order matters, since each top is built on the top and height above it. From a top of 600
// with heights 285, 495 and 210, the value stands at 915, the units at 1440 and the line at 1680.
// Sets already placed below do not move along; placeBelowPrevious has to run again for them.
void GraphWindowControls::stackFirstLabelSet(double nameHeight, double valueHeight, double unitsHeight)
{
    Label1Place[0].Height = nameHeight;
    Label2Place[0].Top = Label1Place[0].Top + Label1Place[0].Height + 30;
    Label2Place[0].Height = valueHeight;
    Label3Place[0].Height = unitsHeight;
    Label3Place[0].Top = Label2Place[0].Top + Label2Place[0].Height + 30;
    Line1Ends[0].Y1 = Line1Ends[0].Y2 = Label3Place[0].Top + Label3Place[0].Height + 30;
    placeLabelSet(0);
}

void GraphWindowControls::addLabelSet()
{
    // The count before the push is the new set's index; it has to be taken here, because
    // labelSets() grows with the first push below.
    const int k = labelSets();
    auto copyLabel = [&](QLabel *from) {
        auto *l = new QLabel(from->text(), m_client);
        l->setObjectName(from->objectName());
        l->setProperty("index", k);
        l->setAlignment(from->alignment());
        l->setWordWrap(from->wordWrap());
        l->setFrameStyle(from->frameStyle());
        l->setAutoFillBackground(from->autoFillBackground());
        l->setFont(from->font());
        ColourScheme::CopyColours(from, l);
        l->setToolTip(from->toolTip());
        // The copy still has the place of set 0 and would cover it, so it stays hidden until
        // placeBelowPrevious moves it. It takes over the shown text but not the number behind it,
        // so it is refitted only after a ShowNumber of its own.
        l->hide();
        watch(l);
        return l;
    };
    Label1.push_back(copyLabel(Label1[0]));
    Label2.push_back(copyLabel(Label2[0]));
    Label3.push_back(copyLabel(Label3[0]));
    auto *line = new QFrame(m_client);
    line->setObjectName(QStringLiteral("Line1"));
    line->setProperty("index", k);
    line->setAutoFillBackground(true);
    line->setPalette(Line1[0]->palette());
    line->hide();
    watch(line);
    Line1.push_back(line);
    Label1Place.push_back(Label1Place[0]);
    Label2Place.push_back(Label2Place[0]);
    Label3Place.push_back(Label3Place[0]);
    Line1Ends.push_back(Line1Ends[0]);
}

// Needs k of at least 1 and set k - 1 already placed, so sets are placed in rising order. With the
// design places the step is 1.05 * (1800 - 600) = 1260, which puts the name of set 1 at 1860 and
// its line at 3060. Widths and heights are not touched; they stay as copied from set 0.
void GraphWindowControls::placeBelowPrevious(int k)
{
    const int prev = k - 1;
    const double d = 1.05 * (Line1Ends[prev].Y1 - Label1Place[prev].Top);
    for (auto *places : {&Label1Place, &Label2Place, &Label3Place}) {
        (*places)[k].Left = (*places)[prev].Left;
        (*places)[k].Top = (*places)[prev].Top + d;
    }
    Line1Ends[k].X1 = Line1Ends[prev].X1;
    Line1Ends[k].X2 = Line1Ends[prev].X2;
    Line1Ends[k].Y1 = Line1Ends[k].Y2 = Line1Ends[prev].Y1 + d;
    placeLabelSet(k);
    for (QWidget *w : {static_cast<QWidget *>(Label1[k]), static_cast<QWidget *>(Label2[k]),
                       static_cast<QWidget *>(Label3[k]), static_cast<QWidget *>(Line1[k])})
        w->show();
}

// Needs at least one set. Set 0 is the pattern for addLabelSet, so no set can be added once it is
// gone. Deleting a label also takes it out of its parent.
void GraphWindowControls::dropLastLabelSet()
{
    delete Label1.back();
    delete Label2.back();
    delete Label3.back();
    delete Line1.back();
    Label1.pop_back();
    Label2.pop_back();
    Label3.pop_back();
    Line1.pop_back();
    Label1Place.pop_back();
    Label2Place.pop_back();
    Label3Place.pop_back();
    Line1Ends.pop_back();
}

// Pic2 must have its final height before this. A header ending at 500 and a plot 1575 high give a
// frame from 600 that is 1675 high.
void GraphWindowControls::placeFrameBelowHeader(double headerBottom)
{
    Frame1Place.Top = headerBottom + 100;
    Frame1Place.Height = Pic2->Height() + 100;
    placeFrame1();
    Pic2->SetTop(0);
}

// Frame1 is placed inside Picture1 but the scroll bar on the client area, so Picture1's top is
// added. With Picture1 at 600, 6015 high, and the frame at 720, the bar starts at 1320 and is 5295
// high, ending level with Picture1. Max, Value and Visible are taken as the caller left them in
// the state.
void GraphWindowControls::placeScrollBelowFrame(ScrollBarState &state)
{
    VScroll1Place.Top = Picture1->Top() + Frame1Place.Top;
    VScroll1Place.Height = Picture1->Height() - (VScroll1Place.Top - Picture1->Top());
    placeVScroll1();
    state.Min = 0;
    state.SmallChange = 1;
    state.LargeChange = 4;
    showScroll(state);
}

void GraphWindowControls::showScroll(const ScrollBarState &state)
{
    // Signals are held back so that setting the bar is not taken for scrolling by the user. The
    // range goes first, because the bar clamps its value to the range it has at that moment.
    const QSignalBlocker quiet(VScroll1);
    VScroll1->setRange(state.Min, state.Max);
    VScroll1->setValue(state.Value);
    VScroll1->setSingleStep(state.SmallChange);
    VScroll1->setPageStep(state.LargeChange);
    VScroll1->setVisible(state.Visible);
}

void GraphWindowControls::fitToolbar() { Toolbar1->setGeometry(0, 0, m_client->width(), TwipsPx(kToolbarHeight)); }

// A window 7200 high gives the design height of 6015. One of 1185 or less leaves the old height
// standing.
void GraphWindowControls::fitPicture1Height(double windowHeight)
{
    if (windowHeight - 1185 > 0)
        Picture1->SetHeight(windowHeight - 1185);
}

// Reads Picture1's height, so it belongs after fitPicture1Height. The top stays, and the old
// height is kept when no room is left.
void GraphWindowControls::fitScrollHeight()
{
    const double h = Picture1->Height() - (VScroll1Place.Top - Picture1->Top());
    if (h > 0) {
        VScroll1Place.Height = h;
        placeVScroll1();
    }
}

// Follows Pic2, so the plot's size must be settled first. Pic3_Hidden keeps its size here.
void GraphWindowControls::fitHiddenPictures()
{
    Pic4.Resize(Pic2->Width(), Pic2->Height());
    Picture2.Resize(Pic2->Width(), Pic2->Height());
}

void GraphWindowControls::keepTimeColumnAtLeft()
{
    // The column's size follows its canvas; it stays at the left edge of the plot.
    Picture3->SetLeft(0);
    Picture3->SetTop(0);
}

} // namespace Graph
