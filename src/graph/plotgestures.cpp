/*
 * Turns wheel, mouse and arrow-key events of a graph window into zooming, panning and a readout of
 * values at one time. eventFilter hands each event to the plot, header or key handler; a handler
 * changes m_zoom inside run(), then changed() brings the button, the header and the readout in
 * line. The readout time is shared by the graph windows: ReadoutAcross reads the values once, and
 * each loaded window draws them in its own overlay if the time lies in its range. Zooming, panning
 * and key steps need an open data file, which fileShown checks.
 */
#include "plotgestures.h"

#include "graphformnew.h"
#include "readout.h"

#include "datafile/dbase.h"
#include "platform/colourscheme.h"
#include "platform/errortrap.h"
#include "platform/imagecanvas.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace Graph {

namespace {

// One notch of the wheel zooms by this much.
constexpr double kNotchZoom = 1.25;
// Pixels a press must move before it is a drag.
constexpr int kDragStart = 4;

// One time for all graph windows, empty while no readout is wanted. It is set after a successful
// read and cleared when the pointer leaves a plot.
std::optional<double> gReadoutTime;

// Qt counts 120 units for one notch, so a fine wheel can give fractions: 60 is half a notch. The
// sideways angle stands in when there is no upright one, as some platforms turn the wheel sideways
// while a modifier key is held.
double notches(const QWheelEvent *e)
{
    const QPoint a = e->angleDelta();
    return double(a.y() != 0 ? a.y() : a.x()) / 120.0;
}

} // namespace

// The readout's line and values over a plot; it takes no mouse events. The values stand in a box
// of labels on the paper's colour (the plot's Base), each in its curve's colour as the scheme
// makes it readable.
class ReadoutOverlay : public QWidget {
public:
    explicit ReadoutOverlay(QWidget *plot) : QWidget(plot)
    {
        setObjectName(QStringLiteral("ReadoutOverlay"));
        // Moves, clicks and the wheel pass through to the plot below. Otherwise the overlay would
        // take them, and the plot would see the pointer leave as soon as the readout appears.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        m_box = new QFrame(this);
        m_box->setObjectName(QStringLiteral("ReadoutBox"));
        m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_box->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_box->setAutoFillBackground(true);
        m_box->setBackgroundRole(QPalette::Base);
        ColourScheme::SetColour(m_box, QPalette::Base, Qt::white);
        auto *lay = new QVBoxLayout(m_box);
        lay->setContentsMargins(5, 3, 5, 3);
        lay->setSpacing(0);
        hide();
    }
    // Takes pixels of the plot. Size, line and values are set before fillBox, which measures
    // against them. The geometry is taken anew each time, so the overlay follows a plot that was
    // resized, and raise() puts it above the plot's other children.
    void showAt(int y, int left, std::vector<ReadoutLine> lines, QString time)
    {
        m_left = left;
        setGeometry(parentWidget()->rect());
        m_y = y;
        m_lines = std::move(lines);
        m_time = std::move(time);
        fillBox();
        show();
        raise();
        update();
    }
    int lineY() const { return m_y; }
    const std::vector<ReadoutLine> &lines() const { return m_lines; }
    // Gives the values in the form fillBox shortened them to, which can differ from what was
    // passed to showAt.
    QString text() const
    {
        QStringList out{m_time};
        for (const ReadoutLine &l : m_lines)
            out << l.name + QStringLiteral(": ") + l.value + (l.noValue ? QString() : QLatin1Char(' ') + l.units);
        return out.join(QLatin1Char('\n'));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DashLine));
        p.drawLine(0, m_y, width(), m_y);
    }

private:
    // Used for measuring as well as for showing, so the width that was tested is the width that
    // appears.
    static QString lineText(const ReadoutLine &l)
    {
        return l.name + QStringLiteral(": ") + l.value + (l.noValue || l.units.isEmpty() ? QString() : QLatin1Char(' ') + l.units);
    }
    // The time and a label for each curve; beside the line at the plot's left, where a narrow or
    // covered window still shows it; below the line unless that leaves the plot.
    void fillBox()
    {
        // One label for the time and one per curve. Existing labels are reused, since this runs
        // for each pointer move over the plot.
        while (int(m_labels.size()) < int(m_lines.size()) + 1) {
            auto *l = new QLabel(m_box);
            l->setObjectName(QStringLiteral("ReadoutLine"));
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->setForegroundRole(QPalette::Text);
            l->setProperty("index", int(m_labels.size()));
            m_box->layout()->addWidget(l);
            m_labels.push_back(l);
        }
        while (int(m_labels.size()) > int(m_lines.size()) + 1) {
            // Deleting a label also takes it out of the box's layout.
            delete m_labels.back();
            m_labels.pop_back();
        }
        m_labels[0]->setText(m_time);
        // The box stands in the plot from beside its line: a value too wide for what is left
        // shows in a shorter form, never cut.
        const int room = width() - (m_left + 6) - m_box->layout()->contentsMargins().left() -
                         m_box->layout()->contentsMargins().right() - 2 * m_box->frameWidth();
        // With a plot 400 pixels wide, m_left at 50 and a frame of 1 pixel, the room is 400 - 56 -
        // 10 - 2 = 332. Each candidate is measured as a whole line, because name and units take
        // part of that room.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            ReadoutLine &l = m_lines[i];
            QLabel *label = m_labels[i + 1];
            if (!l.noValue) {
                const QFontMetrics fm(label->font());
                l.value = vb::FitNumber(l.number, l.value, [&](const QString &t) {
                    ReadoutLine tried = l;
                    tried.value = t;
                    return fm.horizontalAdvance(lineText(tried)) <= room;
                });
            }
            label->setText(lineText(l));
            ColourScheme::SetColour(label, QPalette::Text, l.noValue ? QColor(0x80, 0x80, 0x80) : ImageCanvas::ToColor(l.color));
        }
        // The height is needed for the choice below, so the box first takes the size of its new
        // texts.
        m_box->adjustSize();
        const int h = m_box->height();
        // In a plot 300 pixels high with the line at 250, a box of 60 would end at 314, so it
        // moves above the line to 186. It never starts above the plot's top edge.
        const int top = m_y + 4 + h <= height() ? m_y + 4 : std::max(0, m_y - 4 - h);
        m_box->move(m_left + 6, top);
    }

    int m_y = 0, m_left = 0;
    std::vector<ReadoutLine> m_lines;
    QString m_time;
    QFrame *m_box = nullptr;
    std::vector<QLabel *> m_labels;
};

PlotGestures::PlotGestures(GraphFormNew &window) : QObject(&window), m_window(window), m_zoom(window.page())
{
    setObjectName(QStringLiteral("PlotGestures"));
    m_back = new QAction(window.style()->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    m_back->setData(QStringLiteral("ZoomBack"));
    m_back->setToolTip(getmsg(QStringLiteral("Back to the whole page and the newest readings (double-click)"), 28701));
    m_back->setEnabled(false);
    window.Toolbar1->addAction(m_back);
    connect(m_back, &QAction::triggered, this, [this] { Back(); });
    m_overlay = new ReadoutOverlay(window.Pic2);
    // The scroll bar of minutes takes the plot back to the page's own history window or the
    // live page: the zoom is over.
    connect(window.VScroll1, &QScrollBar::actionTriggered, this, [this] {
        if (!m_zoom.active())
            return;
        m_zoom.Forget();
        // The bar emits actionTriggered before its value changes. Waiting for the event loop lets
        // the scrolling finish before the header and the readout are brought up to date.
        QTimer::singleShot(0, this, [this] { changed(); });
    });
    // Covers the widgets that exist at this moment; a child made later is not watched. Qt asks the
    // filter installed last first, so an event swallowed here does not reach filters that were
    // installed earlier.
    for (QWidget *w : window.findChildren<QWidget *>())
        w->installEventFilter(this);
    window.installEventFilter(this);
}

PlotGestures::~PlotGestures() = default;

// The file counts as shown when readings are being saved or played back and its connection is
// open. Otherwise the handlers let the event pass.
bool PlotGestures::fileShown() const
{
    const dbase::DataFileState &f = dbase::State();
    return (MainWindowLink::SaveData() || f.bAtPlayBack) && f.m_MainCon && f.m_MainCon->isOpen();
}

// A gesture may stop halfway through an error, so callers that need its result set a flag as the
// last step and test it afterwards.
void PlotGestures::run(const QString &procedure, const std::function<void()> &gesture)
{
    ErrorTrap::Run(m_window.Caption(), procedure, gesture);
}

void PlotGestures::changed()
{
    m_back->setEnabled(m_zoom.active());
    // The header shows the scale ends the view draws with, and the parameters' own again after.
    const bool scaled = m_zoom.ScaleZoomed();
    // The header is drawn while a scale is zoomed and once more after that ends, to put the normal
    // ends back. Zooming only the time leaves it alone.
    if (scaled || m_headerScaled)
        run(QStringLiteral("InitialHeader"), [&] { m_window.page().InitialHeader(); });
    m_headerScaled = scaled;
    // The same time now lies at another height, or outside the view, so the readout is placed
    // again.
    if (gReadoutTime)
        ReadoutAcross(*gReadoutTime);
}

void PlotGestures::Back()
{
    run(QStringLiteral("ZoomBack"), [&] { m_zoom.Back(); });
    changed();
}

void PlotGestures::RestartPage()
{
    // Asked before Forget, which drops the zoom that this answer depends on.
    const bool header = m_zoom.ScaleZoomed();
    m_zoom.Forget();
    GraphPage &page = m_window.page();
    // The page draws on the visible plot and time column again. Its record of what was plotted is
    // dropped together with the pictures; if only one of the two went, the page and its record
    // would no longer agree.
    page.PlotTarget = &m_window.Pic2->canvas();
    page.TimeTarget = &m_window.Picture3->canvas();
    page.LiveView = true;
    page.FormUpdatedTime = 0;
    page.gridflg = false;
    page.ForgetPlotted();
    m_window.Pic2->canvas().Cls();
    m_window.Picture3->canvas().Cls();
    m_back->setEnabled(false);
    m_overlay->hide();
    m_headerScaled = false;
    if (header)
        run(QStringLiteral("RestartPage"), [&] { page.InitialHeader(); });
}

// No value means that the parameters' own scale ends apply. Curves count from 1, in the same order
// as the header's rows.
std::optional<std::vector<CurveRow>> PlotGestures::HeaderRows() const
{
    if (!m_zoom.active() || !m_zoom.ScaleZoomed())
        return std::nullopt;
    std::vector<CurveRow> rows;
    const int s = m_window.formIndex();
    for (int c = 1; c <= gNumberOfCurves(s); ++c) {
        const ParameterDefinition &d = gDisplayParameters[gGraphParams(c, s)];
        const auto [min, max] = m_zoom.CurveScale(c);
        rows.push_back({d.name, d.units, min, max, d.color});
    }
    return rows;
}

// Takes y in twips; 0 means outside the header. With rows 240 high, y = 300 gives ceil(1.25) = 2.
// The very top, or a row beyond the last curve, falls back to curve 1. The negated test also
// refuses a height that is not a number.
int PlotGestures::headerCurveAt(double y) const
{
    const GraphPage &page = m_window.page();
    if (!(page.HeaderRowHeight > 0) || y < 0 || y > page.HeaderBottom)
        return 0;
    const int row = int(std::ceil(y / page.HeaderRowHeight));
    return row >= 1 && row <= gNumberOfCurves(m_window.formIndex()) ? row : 1;
}

bool PlotGestures::eventFilter(QObject *watched, QEvent *event)
{
    // A true result stops the event here. This matters for keys, since one that a child leaves
    // unhandled goes on to its parents, which are watched too.
    if (watched == m_window.Pic2)
        return plotEvent(event);
    if (watched == m_window.Picture1)
        return headerEvent(event);
    // The comment box and the scroll bar keep their own keys.
    if (event->type() == QEvent::KeyPress && !qobject_cast<QLineEdit *>(watched) && !qobject_cast<QAbstractSlider *>(watched))
        return keyEvent(event);
    // A resize of the window draws the zoom again itself (GraphFormNew::drawPage).
    return false;
}

bool PlotGestures::plotEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *e = static_cast<QWheelEvent *>(event);
        const double n = notches(e);
        if (n == 0 || !fileShown())
            return false;
        const double x = Twips::FromPx(int(e->position().x())), y = Twips::FromPx(int(e->position().y()));
        if (e->modifiers() & Qt::ShiftModifier) {
            // With no zoom active, the range now shown first becomes one, so that the curve is
            // looked for in that view.
            run(QStringLiteral("ZoomScale"), [&] {
                if (!m_zoom.active())
                    m_zoom.Show(m_zoom.ShownRange());
                const int curve = m_zoom.CurveNear(x, y);
                // One notch up gives 1 / 1.25 = 0.8, which narrows the scale about x; two notches
                // down give 1.5625. Without a curve near the pointer, curve 1 is taken.
                m_zoom.ZoomCurveScale(curve ? curve : 1, x, std::pow(kNotchZoom, -n));
            });
        } else {
            run(QStringLiteral("ZoomTime"), [&] { m_zoom.ZoomAt(y, std::pow(kNotchZoom, -n)); });
        }
        changed();
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        // The press is only remembered and passed on, because it is not yet known whether it
        // becomes a click or a drag.
        if (e->button() == Qt::LeftButton) {
            m_press = e->position().toPoint();
            m_dragging = false;
            m_lastPan = 0;
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        const QPoint pos = e->position().toPoint();
        if (m_press && (e->buttons() & Qt::LeftButton) && fileShown()) {
            // The distance counts from the press, and each move pans by what is new. After a press
            // at 100, a move to 102 does nothing, 105 starts the drag with a step of 5, and 108
            // adds 3. The first step includes the threshold, so the rows do not lag behind the
            // pointer.
            const int dy = pos.y() - m_press->y();
            if (!m_dragging && std::abs(dy) >= kDragStart)
                m_dragging = true;
            if (m_dragging) {
                const double step = dy - m_lastPan;
                m_lastPan = dy;
                // The rows follow the pointer: pulling down brings earlier times in.
                run(QStringLiteral("Pan"), [&] { m_zoom.PanBy(-double(Twips::FromPx(int(step)))); });
                // While dragging, the readout keeps its time and moves with the rows instead of
                // following the pointer.
                changed();
                return true;
            }
        }
        // Reached when the pointer moves without dragging. The event is passed on afterwards.
        if (fileShown()) {
            double t = 0;
            bool known = false;
            run(QStringLiteral("Readout"), [&] {
                t = m_zoom.TimeAt(Twips::FromPx(pos.y()));
                known = true;
            });
            if (known)
                ReadoutAcross(t);
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // Kept before the reset: the release of a drag is swallowed, that of a plain click goes
        // on.
        const bool dragged = m_dragging;
        m_press.reset();
        m_dragging = false;
        return dragged;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_zoom.active()) {
            Back();
            return true;
        }
        return false;
    case QEvent::Leave:
        // Clears the shared time as well, so the next arrow key starts from the middle of the
        // plot.
        HideReadoutAcross();
        return false;
    default: return false;
    }
}

bool PlotGestures::headerEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *e = static_cast<QWheelEvent *>(event);
        const double n = notches(e);
        // Zero means the pointer is outside the header's rows, and the wheel event is passed on.
        const int curve = headerCurveAt(Twips::FromPx(int(e->position().y())));
        if (n == 0 || !curve || !fileShown())
            return false;
        const double x = Twips::FromPx(int(e->position().x())) - (m_window.Pic2->Left() - m_window.Picture1->Left());
        run(QStringLiteral("ZoomScale"), [&] { m_zoom.ZoomCurveScale(curve, x, std::pow(kNotchZoom, -n)); });
        changed();
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_headerPress = e->position().toPoint();
            // The curve is fixed at the press, so the drag stays with it even if the pointer
            // strays into another row.
            m_pressCurve = headerCurveAt(Twips::FromPx(m_headerPress->y()));
            m_headerDragging = false;
            m_headerLastDrag = 0;
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (!m_headerPress || !(e->buttons() & Qt::LeftButton) || !m_pressCurve || !fileShown())
            return false;
        const int dx = int(e->position().x()) - m_headerPress->x();
        if (!m_headerDragging && std::abs(dx) >= kDragStart)
            m_headerDragging = true;
        if (!m_headerDragging)
            return false;
        const double step = dx - m_headerLastDrag;
        m_headerLastDrag = dx;
        // Dragging right narrows the scale about the point pressed; left widens it.
        const double x = Twips::FromPx(m_headerPress->x()) - (m_window.Pic2->Left() - m_window.Picture1->Left());
        // A hundred pixels to the right halve the scale. The factors of the steps multiply, so
        // moves of 30 and 70 pixels give the same as one of 100, and dragging back undoes the
        // change.
        run(QStringLiteral("ZoomScale"), [&] { m_zoom.ZoomCurveScale(m_pressCurve, x, std::pow(2.0, -step / 100.0)); });
        changed();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const bool dragged = m_headerDragging;
        m_headerPress.reset();
        m_headerDragging = false;
        return dragged; // a drag is no click: the scale's own box stays shut
    }
    default: return false;
    }
}

// Takes only the up and down arrows. An arrow key is swallowed even when its readout fails.
bool PlotGestures::keyEvent(QEvent *event)
{
    const auto *e = static_cast<QKeyEvent *>(event);
    if ((e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) || !fileShown())
        return false;
    // One pixel row of this window's plot a press, ten with Shift.
    double t = 0;
    bool known = false;
    run(QStringLiteral("Readout"), [&] {
        const double h = m_window.Pic2->Height();
        // The time one pixel row covers. A plot 300 pixels high that shows 60 minutes moves 12
        // seconds a press, or two minutes with Shift.
        const double row = m_zoom.ShownRange().span() * Twips::kPerPixel / (h > 0 ? h : 1);
        // Steps go on from the shared readout, which may have been set in another window; without
        // one they start at the middle of this plot.
        const double from = gReadoutTime.value_or(m_zoom.TimeAt(h / 2));
        t = from + (e->key() == Qt::Key_Down ? 1 : -1) * row * (e->modifiers() & Qt::ShiftModifier ? 10 : 1);
        known = true;
    });
    if (known)
        ReadoutAcross(t);
    return true;
}

// Windows can show different ranges, so a time outside this one hides the readout here only.
void PlotGestures::ShowReadoutAt(double t, Readout &values)
{
    const double y = m_zoom.YOf(t);
    if (y < 0 || y > m_window.Pic2->Height()) {
        m_overlay->hide();
        return;
    }
    std::vector<ReadoutLine> lines = values.Lines(m_window.formIndex());
    m_overlay->showAt(Twips::ToPx(int(std::lround(y))), Twips::ToPx(int(std::lround(m_window.page().PlotLeft))), std::move(lines), ShownDate(t) + QLatin1Char(' ') + vb::TimeText(t));
}

void PlotGestures::HideReadout() { m_overlay->hide(); }

void PlotGestures::ReadoutAcross(double t)
{
    const dbase::DataFileState &f = dbase::State();
    if (!f.m_MainCon || !f.m_MainCon->isOpen())
        return;
    Readout values;
    bool read = false;
    // A failed read gives no message; the last readout and its time stay as they were.
    try {
        values.Read(*f.m_MainCon, t, 15);
        read = true;
    } catch (...) {
    }
    if (!read)
        return;
    gReadoutTime = t;
    // Slots count from 1 and may be empty. Windows that are not loaded or have no gestures are
    // passed over.
    for (int s = 1; s <= gGraphForms.UBound(); ++s)
        if (GraphFormNew *w = gGraphForms[s]; w && w->Loaded() && w->gestures())
            w->gestures()->ShowReadoutAt(t, values);
}

void PlotGestures::HideReadoutAcross()
{
    // Cleared first, so that a later changed() in any window does not bring the readout back.
    gReadoutTime.reset();
    for (int s = 1; s <= gGraphForms.UBound(); ++s)
        if (GraphFormNew *w = gGraphForms[s]; w && w->gestures())
            w->gestures()->HideReadout();
}

std::optional<double> PlotGestures::ReadoutTime() { return gReadoutTime; }

} // namespace Graph
