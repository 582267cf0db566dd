#include "graphformnew.h"

#include "curvecolors.h"

#include "datafile/dbase.h"
#include "graph/globals.h"
#include "graph/windowplaces.h"
#include "graph/plotgestures.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/imagecanvas.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Design size of the window and of its controls, in twips.
constexpr double kDesignWidth = 13020;
constexpr double kDesignHeight = 8145;

// The key code a key event carries, as the window's handlers count keys.
int keyCode(const QKeyEvent *e)
{
    const int k = e->key();
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 112 + (k - Qt::Key_F1);
    if (k >= 0x20 && k <= 0x7E)
        return QChar(k).toUpper().unicode();
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    default: return 0;
    }
}

// The font of the plot and its time column: Arial, at the largest size up to 8.25 points at
// which the widest date still starts inside the time column (the date is placed 1.05 of its
// width left of the column's right edge, and a wide substitute for Arial would push it out).
void fitPlotFont(std::initializer_list<Canvas *> pictures, double columnWidth)
{
    ImageCanvas measure(15, 15);
    measure.FontName = QStringLiteral("Arial");
    const auto widestDate = [&] {
        double w = 0;
        for (int month = 1; month <= 12; ++month)
            w = std::max(w, measure.TextWidth(ShownDate(vb::DateSerial(2024, month, 28))));
        return w;
    };
    for (measure.FontSize = 8.25; measure.FontSize > 6; measure.FontSize -= 0.25)
        if (1.05 * widestDate() <= columnWidth)
            break;
    for (Canvas *c : pictures) {
        c->FontName = measure.FontName;
        c->FontSize = measure.FontSize;
    }
}

// Height of a text wrapped at word boundaries in a label of the given width.
int wrappedHeight(const QFontMetrics &fm, const QString &text, int width)
{
    return fm.boundingRect(QRect(0, 0, width, 100000), Qt::AlignCenter | Qt::TextWordWrap, text).height();
}

// A step of a resize: an error is skipped without a box, so a window that cannot be laid out or
// drawn still shows.
void resizeStep(Graph::PageHost &host, const std::function<void()> &f)
{
    try {
        f();
    } catch (...) {
        host.DefaultPointer();
    }
}

int shiftState(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

} // namespace

GraphFormNew::GraphFormNew(QWidget *parent)
    : QMdiSubWindow(parent), GraphWindowControls({2415, 2055}, {1815, 2295}, {975, 1575})
{
    setObjectName(QStringLiteral("GraphFormNew"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Graph"));
    // Its key release opens its help (Form_KeyUp).
    Help::AnswersF1Itself(this);
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("GraphFormNewClient"));
    client->setMouseTracking(true);
    setWidget(client);
    resize(Graph::TwipsPx(kDesignWidth), Graph::TwipsPx(kDesignHeight));
    BuildControls(this, client, kDesignWidth, {9.75, 9.75, 9.75});
    m_valueBack.push_back(0xFFFFFF);
    Text1 = new QLineEdit(Pic2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(255);
    Graph::PlaceControl(Text1, {0, 720, 4815, 375});
    Text1->hide();
    m_page = std::make_unique<Graph::GraphPage>(
        Graph::PagePictures{&Picture1->canvas(), &Pic2->canvas(), &Picture3->canvas(), &Pic4, &Picture2, &Pic3_Hidden}, *this);
    ApplyScroll(m_page->VScroll1);

    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { Form_Activate(); });
    connectCommentsAndScroll();
    connectToolbar();
    setMouseTracking(true);
    for (QWidget *w : findChildren<QWidget *>())
        watch(w);
    m_gestures = new Graph::PlotGestures(*this);
}

GraphFormNew::~GraphFormNew()
{
    // A window deleted without its unload (its parent went first) leaves no slot marked loaded.
    if (m_loaded && gGraphFormLoaded.contains(formIndex()))
        gGraphFormLoaded[formIndex()] = 0;
}

double GraphFormNew::WidthTwips() const { return Twips::FromPx(width()); }
double GraphFormNew::HeightTwips() const { return Twips::FromPx(height()); }

bool GraphFormNew::trap(const QString &procedure, std::vector<std::function<void()>> steps)
{
    for (auto &step : steps) {
        step = [this, inner = std::move(step)] {
            try {
                inner();
            } catch (...) {
                DefaultPointer();
                throw;
            }
        };
    }
    return ErrorTrap::Run(Caption(), procedure, steps);
}

void GraphFormNew::showName(int k, const QString &name)
{
    QLabel *l = Label1[size_t(k)];
    const int width = l->contentsRect().width();
    const QFontMetrics fm(l->font());
    QString shown = name;
    while (shown.size() > 1 && wrappedHeight(fm, shown, width) > l->contentsRect().height())
        shown = shown.left(shown.size() - (shown.endsWith(QChar(0x2026)) ? 2 : 1)).trimmed() + QChar(0x2026);
    l->setText(shown);
    const QString hint = m_nameHint.isEmpty() ? l->toolTip() : m_nameHint;
    l->setToolTip(shown == name ? hint : name + QLatin1Char('\n') + hint);
}

// ---- Load ----------------------------------------------------------------------------------

void GraphFormNew::Form_Load()
{
    const int s = formIndex();
    const auto curveName = [s](int c) { return gDisplayParameters[gGraphParams(c, s)].name; };
    double textHeight = 0;
    trap(QStringLiteral("Form_Load"), {
        [&] {
            gGraphFormLoaded[s] = -1;
            m_loaded = true;
        },
        [&] { Graph::GiveDefaultCurveColors(s); },
        [&] { setWindowTitle(curveName(1)); },
        [&] {
            setProperty("windowEntry", s);
            MainWindowLink::AddWindowEntry(s, windowTitle());
        },
        [&] { useWindowFont(); },
        [&] { fitPlotToMaximumTime(); },
        [&] {
            const int n = gNumberOfCurves[s];
            for (int i = 1; i <= n; ++i) {
                const ParameterDefinition &p = gDisplayParameters[gGraphParams(i, s)];
                if (i > 1) {
                    LoadAnotherFrame(i);
                } else {
                    // Measured at 96 dots per inch, as the labels are placed in twips.
                    ImageCanvas measure(15, 15);
                    measure.FontName = QStringLiteral("Arial");
                    measure.FontSize = m_client->font().pointSizeF();
                    textHeight = measure.TextHeight(p.name);
                    const double textWidth = measure.TextWidth(p.name);
                    for (QLabel *l : {Label1[0], Label2[0], Label3[0]})
                        l->setFont(Graph::LabelFont(m_client->font().pointSizeF()));
                    double nameLines = 1.08 * textHeight;
                    if (textWidth > Label1Place[0].Width)
                        nameLines *= 2;
                    // The labels' own bold face decides what they need: a name label holds the
                    // longest name of the window's curves as it wraps, up to three lines (a
                    // longer one is cut, whole in its tool tip), and no label is lower than a
                    // line of its face.
                    const QFontMetrics fm(Label1[0]->font());
                    int nameHeight = fm.height();
                    for (int c = 1; c <= n; ++c)
                        nameHeight = std::max(nameHeight, wrappedHeight(fm, gDisplayParameters[gGraphParams(c, s)].name,
                                                                        Graph::TwipsPx(Label1Place[0].Width)));
                    const int threeLines = wrappedHeight(fm, QStringLiteral("X\nX\nX"), Graph::TwipsPx(Label1Place[0].Width));
                    stackFirstLabelSet(std::max(nameLines, double(Twips::FromPx(std::min(nameHeight, threeLines)))),
                                       std::max(1.15 * textHeight, double(Twips::FromPx(fm.height() + 2 * Label2[0]->frameWidth()))),
                                       std::max(1.08 * textHeight, double(Twips::FromPx(fm.height()))));
                }
                Label1[i - 1]->setText(p.name);
                Graph::ShowText(Label2[i - 1], vb::Format(0, p.format));
                Label3[i - 1]->setText(p.units);
                for (QLabel *l : {Label1[i - 1], Label2[i - 1], Label3[i - 1]})
                    Graph::SetLabelForeColor(l, p.color);
            }
        },
        [&] {
            const QList<QAction *> actions = Toolbar1->actions();
            const bool several = gNumberOfCurves[s] > 1;
            actions.at(4)->setEnabled(several);  // Remove
            actions.at(3)->setEnabled(!several); // Copy
        },
        [&] { m_page->InitialHeader(); },
        [&] { placeFrameBelowHeader(m_page->HeaderBottom); },
        [&] {
            if (m_setupDone)
                return;
            m_page->PlotTarget = &Pic2->canvas();
            m_page->TimeTarget = &Picture3->canvas();
            placeScrollBelowFrame(m_page->VScroll1);
            Pic4.Resize(Pic2->Width(), Pic2->Height());
            Pic3_Hidden.Resize(Picture3->Width(), Picture3->Height());
            fitPlotFont({&Pic2->canvas(), &Picture3->canvas(), &Picture2, &Pic3_Hidden}, Picture3->Width());
            m_setupDone = true;
            m_page->LiveView = true;
            // The page keeps what it plots; a window made while readings come keeps them from now.
            m_page->KeepPlotted = true;
            m_page->ForgetPlotted(MainWindowLink::Playing() ? gReadingTime : -std::numeric_limits<double>::infinity());
        },
        [&] {
            if (m_page->LiveView)
                return;
            // A zoomed page is drawn again on its range: the history page of the scroll bar is
            // not what it shows.
            if (m_gestures && m_gestures->zoom().active()) {
                m_gestures->zoom().Show(m_gestures->zoom().range());
                return;
            }
            // The history page shown is drawn again for the new curve set.
            const double from = m_page->HistoryFrom;
            const double seconds = vb::RoundHalfEven(2 * vb::Val(gPixelsLength) * gSampleSeconds);
            m_page->Picture2_Update2(from, from + seconds / 86400.0);
            m_page->PlotOldData(from, from + seconds / 86400.0);
        },
        [&] { TranslateForm(this); },
        [&] {
            if (m_nameHint.isEmpty())
                m_nameHint = Label1[0]->toolTip();
            for (int i = 1; i <= labelSets() && i <= gNumberOfCurves[s]; ++i)
                showName(i - 1, curveName(i));
        },
        [&] {
            m_page->VScroll1.Visible = MainWindowLink::SaveData();
            ApplyScroll(m_page->VScroll1);
        },
    });
}

void GraphFormNew::ShowParameterTexts()
{
    const int s = formIndex();
    trap(QStringLiteral("ShowParameterTexts"), {
        [&] { setWindowTitle(gDisplayParameters[gGraphParams(1, s)].name); },
        [&] { MainWindowLink::SetWindowEntryCaption(s, windowTitle()); },
        [&] {
            for (int c = 1; c <= labelSets() && c <= gNumberOfCurves[s]; ++c) {
                const ParameterDefinition &p = gDisplayParameters[gGraphParams(c, s)];
                showName(c - 1, p.name);
                Label3[std::size_t(c - 1)]->setText(p.units);
            }
        },
        [&] { m_page->InitialHeader(); },
    });
}

void GraphFormNew::addLabelSet()
{
    GraphWindowControls::addLabelSet();
    m_valueBack.push_back(m_valueBack[0]);
    Graph::SetLabelBackColor(Label2.back(), m_valueBack.back());
}

void GraphFormNew::LoadAnotherFrame(int n)
{
    trap(QStringLiteral("LoadAnotherFrame"), {
        [&] {
            while (labelSets() < n)
                addLabelSet();
        },
        [&] { placeBelowPrevious(n - 1); },
    });
}

void GraphFormNew::RebuildInPlace()
{
    while (labelSets() > 1) {
        dropLastLabelSet();
        m_valueBack.pop_back();
    }
    MainWindowLink::RemoveWindowEntry(formIndex());
    Form_Load();
}

// ---- Events --------------------------------------------------------------------------------

void GraphFormNew::Form_Activate()
{
    trap(QStringLiteral("Form_Activate"), {
        [&] {
            if (QAction *paste = button(QStringLiteral("Paste")))
                paste->setEnabled(gCopiedGraph != 0 && gCopiedGraph != formIndex());
        },
        [&] {
            if (QAction *read = button(QStringLiteral("ReadValue")))
                read->setEnabled(dbase::State().m_MainRecSet != nullptr);
        },
    });
}

void GraphFormNew::Form_KeyUp(int keyCode, int)
{
    // No box on a key release: it would take the focus from the comment being typed. A comment
    // committed without a data file says itself that it is not kept (AddTheComment).
    trap(QStringLiteral("Form_KeyUp"), {[&] {
             if (keyCode == 112)
                 Help::ShowContext(gHelpFile, 1500);
         }});
}

void GraphFormNew::Form_MouseMove()
{
    trap(QStringLiteral("Form_MouseMove"), {[&] { DefaultPointer(); }});
}

void GraphFormNew::Form_Unload()
{
    const int s = formIndex();
    trap(QStringLiteral("Form_Unload"), {
        [&] { m_page->UpdateParametersDefs(); },
        [&] {
            m_loaded = false;
            gGraphFormLoaded[s] = 0;
        },
        [&] { MainWindowLink::RemoveWindowEntry(s); },
    });
    m_loaded = false;
}

void GraphFormNew::Form_Resize()
{
    m_drawQueued = false;
    layOut();
    drawPage();
}

void GraphFormNew::layOut()
{
    const double W = WidthTwips(), H = HeightTwips();
    const auto step = [this](const std::function<void()> &f) { resizeStep(*this, f); };
    step([&] {
        if (W > 2900) {
            Picture1->SetWidth(W - 2800);
            Frame1Place.Width = W - 2900;
            placeFrame1();
            Pic2->SetWidth(W - 2900);
            VScroll1Place.Left = W - 500;
            placeVScroll1();
            Pic2->canvas().Refresh();
            // The header and labels are drawn for the new width; a value shown stays: no reading
            // came with the new size.
            std::vector<QString> values;
            for (const QLabel *l : Label2)
                values.push_back(l->text());
            m_page->RefreshForm();
            if (MainWindowLink::Playing())
                for (std::size_t k = 0; k < values.size() && k < Label2.size(); ++k)
                    Label2[k]->setText(values[k]);
        }
    });
    step([&] { fitPicture1Height(H); });
    step([&] { fitScrollHeight(); });
    step([&] { fitHiddenPictures(); });
}

void GraphFormNew::drawPage()
{
    // A zoomed view is drawn again over its range from the data file.
    if (m_gestures && m_gestures->zoom().active()) {
        resizeStep(*this, [&] { m_gestures->zoom().Show(m_gestures->zoom().range()); });
        return;
    }
    if (!MainWindowLink::Playing())
        return;
    // The replot lets events run: a resize meanwhile is taken once this page is drawn.
    m_drawing = true;
    resizeStep(*this, [&] { m_page->RedrawPage(); });
    m_drawing = false;
    if (std::exchange(m_resizedWhileDrawing, false) && m_loaded)
        resized();
}

void GraphFormNew::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    rememberPlace();
    fitToolbar();
    if (!m_loaded)
        return;
    if (m_drawing) {
        m_resizedWhileDrawing = true;
        return;
    }
    resized();
}

void GraphFormNew::resized()
{
    if (isVisible()) {
        Form_Resize();
        return;
    }
    // Maximised or restored, the window is hidden, given its size and shown again, and its resize
    // comes while it is being shown: a page drawn then (the replot lets events run) never reaches
    // a desktop's screen. Laid out now, its page is drawn once it is shown.
    layOut();
    if (m_drawQueued)
        return;
    m_drawQueued = true;
    QMetaObject::invokeMethod(this, [this] { drawPageAfterResize(); }, Qt::QueuedConnection);
}

void GraphFormNew::drawPageAfterResize()
{
    // Drawn already by a resize since.
    if (!m_drawQueued)
        return;
    m_drawQueued = false;
    if (m_loaded)
        drawPage();
}

void GraphFormNew::moveEvent(QMoveEvent *event)
{
    QMdiSubWindow::moveEvent(event);
    rememberPlace();
}

void GraphFormNew::changeEvent(QEvent *event)
{
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        rememberPlace();
}

void GraphFormNew::rememberPlace()
{
    if (!m_placed || !m_loaded || !mdiArea())
        return;
    Graph::WindowPlaces places = Graph::ParseWindowPlaces(gGraphWindowPlaces);
    Graph::WindowPlace &p = places[formIndex()];
    // A maximised or minimised window keeps the place it goes back to.
    if (isMaximized())
        p.state = 'x';
    else if (isMinimized())
        p.state = 'i';
    else
        p = {geometry(), 'n'};
    if (p.rect.isEmpty())
        p.rect = geometry();
    gGraphWindowPlaces = Graph::FormatWindowPlaces(places);
}

void GraphFormNew::closeEvent(QCloseEvent *event)
{
    // The close is never refused.
    if (m_loaded)
        Form_Unload();
    QMdiSubWindow::closeEvent(event);
    event->accept();
}

bool GraphFormNew::eventFilter(QObject *watched, QEvent *event)
{
    editingEvent(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        m_lastKey = {};
        break;
    case QEvent::KeyRelease:
        keyReleased(static_cast<QKeyEvent *>(event), qobject_cast<QWidget *>(watched));
        break;
    case QEvent::MouseMove:
        if (watched == m_client || watched == this)
            Form_MouseMove();
        break;
    default: break;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void GraphFormNew::keyReleased(const QKeyEvent *ke, QWidget *receiver)
{
    if (ke->isAutoRepeat())
        return;
    // A release travels up from the control it reached first; the window handles it once.
    if (m_lastKey.event == ke && m_lastKey.receiver && receiver && receiver->isAncestorOf(m_lastKey.receiver))
        return;
    m_lastKey = {ke, receiver};
    Form_KeyUp(keyCode(ke), shiftState(ke->modifiers()));
}

void GraphFormNew::keyPressEvent(QKeyEvent *event)
{
    m_lastKey = {};
    QMdiSubWindow::keyPressEvent(event);
    // The window's own help key: the main window around it opens no page of its own.
    if (event->key() == Qt::Key_F1)
        event->accept();
}

void GraphFormNew::keyReleaseEvent(QKeyEvent *event)
{
    keyReleased(event, this);
    event->accept();
}

// ---- Page host ------------------------------------------------------------------------------

QString GraphFormNew::Caption() const { return windowTitle(); }

void GraphFormNew::DefaultPointer() { unsetCursor(); }

void GraphFormNew::SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                                  std::int32_t color)
{
    if (curve < 1 || curve > labelSets())
        vb::Raise(vb::ErrSubscript);
    const int k = curve - 1;
    showName(k, name);
    Graph::ShowText(Label2[k], value);
    Label3[k]->setText(units);
    for (QLabel *l : {Label1[k], Label2[k], Label3[k]})
        Graph::SetLabelForeColor(l, color);
}

void GraphFormNew::SetValueLabel(int curve, const QString &text)
{
    if (curve < 1 || curve > labelSets())
        vb::Raise(vb::ErrSubscript);
    Graph::ShowText(Label2[curve - 1], text);
}

void GraphFormNew::SetValueNumber(int curve, double value, const QString &format)
{
    if (curve < 1 || curve > labelSets())
        vb::Raise(vb::ErrSubscript);
    Graph::ShowNumber(Label2[curve - 1], value, format);
}

std::int32_t GraphFormNew::ValueLabelBackColor(int curve) const
{
    if (curve < 1 || curve > labelSets())
        vb::Raise(vb::ErrSubscript);
    return m_valueBack[curve - 1];
}

void GraphFormNew::SetValueLabelBackColor(int curve, std::int32_t color)
{
    if (curve < 1 || curve > labelSets())
        vb::Raise(vb::ErrSubscript);
    m_valueBack[curve - 1] = color;
    Graph::SetLabelBackColor(Label2[curve - 1], color);
}

void GraphFormNew::ApplyScroll(const Graph::ScrollBarState &state) { showScroll(state); }

void GraphFormNew::TimeColumnChanged() { keepTimeColumnAtLeft(); }

std::optional<std::vector<Graph::CurveRow>> GraphFormNew::CurveRows() const
{
    return m_gestures ? m_gestures->HeaderRows() : std::nullopt;
}

// ---- The set of windows --------------------------------------------------------------------

namespace {

void arrangeGraphWindows()
{
    // Windows go where the user left them when every shown window has a kept place; otherwise
    // (nothing kept, or a window the kept layout does not know) side by side across the work
    // area, in rows when they don't fit in one, so none lies hidden behind another.
    QList<GraphFormNew *> shown;
    for (int s = 1; s <= gGraphForms.UBound(); ++s)
        if (GraphFormNew *w = gGraphForms[s]; w && w->isVisible() && w->mdiArea())
            shown << w;
    if (shown.isEmpty())
        return;
    const QRect area = shown.front()->mdiArea()->viewport()->rect();
    const Graph::WindowPlaces kept = Graph::ParseWindowPlaces(gGraphWindowPlaces);
    const bool allKept =
        std::all_of(shown.begin(), shown.end(), [&](const GraphFormNew *w) { return kept.count(w->formIndex()) != 0; });
    if (allKept) {
        for (GraphFormNew *w : shown) {
            if (w->placed())
                continue;
            const Graph::WindowPlace &p = kept.at(w->formIndex());
            w->setGeometry(Graph::FitIntoArea(p.rect, area));
            if (p.state == 'x')
                w->showMaximized();
            else if (p.state == 'i')
                w->showMinimized();
            w->setPlaced();
        }
        return;
    }
    QList<GraphFormNew *> tiled;
    for (GraphFormNew *w : shown)
        if (!w->isMaximized() && !w->isMinimized())
            tiled << w;
    if (tiled.size() >= 2) {
        const int least = Graph::TwipsPx(6000);
        const int n = int(tiled.size());
        const int columns = std::clamp(area.width() / least, 1, n);
        const int rows = (n + columns - 1) / columns;
        for (int k = 0; k < n; ++k) {
            const int c = k % columns, r = k / columns;
            const int left = area.width() * c / columns, top = area.height() * r / rows;
            tiled[k]->setGeometry(left, top, area.width() * (c + 1) / columns - left, area.height() * (r + 1) / rows - top);
        }
    }
    for (GraphFormNew *w : shown) {
        w->setPlaced();
        w->rememberPlace();
    }
}

} // namespace

void GraphFormNew::InstallHooks()
{
    GraphWindows::Hooks h;
    h.unloadWindow = [](int slot) {
        GraphFormNew *w = gGraphForms[slot];
        if (!w) {
            gGraphFormLoaded[slot] = 0;
            return;
        }
        if (w->Loaded())
            w->Form_Unload();
        delete w;
    };
    h.createWindow = [](int slot) {
        auto *w = new GraphFormNew;
        gGraphForms[slot] = w;
        w->setFormIndex(slot);
        w->Form_Load();
        if (!MainWindowLink::ShowChildWindow(w))
            w->show();
        arrangeGraphWindows();
    };
    const auto page = [](int slot) -> Graph::GraphPage & { return gGraphForms[slot]->page(); };
    h.pictureUpdate = [page](int slot, double from, double to) { page(slot).Picture2_Update(from, to); };
    h.updateScroll = [page](int slot, double t) { page(slot).UpdateScroll(t); };
    h.writeDate = [page](int slot, double t1, double t2) { page(slot).WriteDate(t1, t2); };
    h.writeValuesToLabels = [page](int slot, int parameter, double value) { page(slot).WriteValuesToLabels(parameter, value); };
    h.plotValue = [page](int slot, double oldTime, double newTime, double oldValue, double newValue, double minValue,
                         double maxValue, std::int32_t color, bool wrapping) {
        page(slot).PlotValue(oldTime, newTime, oldValue, newValue, minValue, maxValue, color, wrapping);
    };
    h.formUpdatedTime = [page](int slot) { return page(slot).FormUpdatedTime; };
    h.setFormUpdatedTime = [page](int slot, double t) { page(slot).FormUpdatedTime = t; };
    h.valueLabelBackColor = [](int slot, int curve) { return gGraphForms[slot]->ValueLabelBackColor(curve); };
    h.setValueLabelBackColor = [](int slot, int curve, std::int32_t color) {
        gGraphForms[slot]->SetValueLabelBackColor(curve, color);
    };
    h.showParameterTexts = [](int slot) { gGraphForms[slot]->ShowParameterTexts(); };
    h.restartPage = [](int slot) {
        if (Graph::PlotGestures *g = gGraphForms[slot]->gestures())
            g->RestartPage();
    };
    h.valueLabelCaption = [](int slot, int curve) {
        const GraphFormNew *w = gGraphForms[slot];
        if (curve < 1 || curve > w->labelSets())
            vb::Raise(vb::ErrSubscript);
        return w->Label2[std::size_t(curve - 1)]->text();
    };
    GraphWindows::Install(std::move(h));
}
