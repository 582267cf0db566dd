/*
 * Gives the external-data graph its MDI window: it owns the pictures, labels, toolbar and scroll
 * bar, and hands them to an ExtGraph, which does the drawing and reading. Control runs both ways,
 * as user events are turned into calls on m_graph, and the graph calls back through the host
 * methods to set labels, captions, pointers and dialogs. Construction builds the controls and the
 * graph, Form_Load measures and starts it, and closing unloads it. m_loaded marks the time between
 * load and unload, and resizing and the window entry's caption depend on it. Label sets count from
 * 1 towards the graph but from 0 in the label arrays.
 */
#include "frmextgraphform.h"

#include "frmproperties.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/mainwindowlink.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>

#include <cmath>

namespace {

// In twips; at 15 twips a pixel this is 512 by 455 pixels.
constexpr double kDesignWidth = 7680;
constexpr double kDesignHeight = 6825;
constexpr int kExtGraphFormHelpContext = 1500;

} // namespace

frmExtGraphForm::frmExtGraphForm(clsImprtLiveData &settings, QWidget *parent)
    : QMdiSubWindow(parent), GraphWindowControls({4935, 1575}, {4935, 1575}, {495, 1575})
{
    setObjectName(QStringLiteral("frmExtGraphForm"));
    // Closing deletes the window, so it must be created with new, and a plain pointer to it is
    // dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("External Data Graph"));
    setProperty("windowEntry", ExternalData::kWindowEntry);
    // Its key release opens its help.
    Help::AnswersF1Itself(this);
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("frmExtGraphFormClient"));
    setWidget(client);
    resize(Graph::TwipsPx(kDesignWidth), Graph::TwipsPx(kDesignHeight));
    BuildControls(this, client, kDesignWidth, {12, 13.5, 8.25});
    connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction *a) {
        const QString key = a->data().toString();
        // Queued, so the button's work runs after the toolbar has finished its signal. The key is
        // copied, and the call is dropped if the window is destroyed first.
        QMetaObject::invokeMethod(this, [this, key] { m_graph->Toolbar1_ButtonClick(key); }, Qt::QueuedConnection);
    });
    for (Canvas *c : {static_cast<Canvas *>(&Pic2->canvas()), static_cast<Canvas *>(&Picture3->canvas()),
                      static_cast<Canvas *>(&Picture2), static_cast<Canvas *>(&Pic3_Hidden)}) {
        c->FontName = QStringLiteral("Arial");
        c->FontSize = 7.5;
    }

    // The graph receives pointers to this window's canvases and the window itself as host, so it
    // must not be used beyond the window's life.
    m_graph = std::make_unique<ExternalData::ExtGraph>(
        Graph::PagePictures{&Picture1->canvas(), &Pic2->canvas(), &Picture3->canvas(), &Pic4, &Picture2, &Pic3_Hidden}, *this,
        settings);
    // Applied before valueChanged is connected, so setting up the bar here does not reach
    // VScroll1_Change.
    ApplyScroll(m_graph->page.VScroll1);
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int v) {
        // The page model must hold the new position first, because VScroll1_Change works from it
        // and takes no argument.
        m_graph->page.VScroll1.Value = v;
        m_graph->VScroll1_Change();
    });
    setMouseTracking(true);
    // Finds only the children that exist at this moment.
    for (QWidget *w : findChildren<QWidget *>())
        watch(w);
}

frmExtGraphForm::~frmExtGraphForm() = default;

void frmExtGraphForm::Form_Load()
{
    ErrorTrap::Run(Caption(), QStringLiteral("Form_Load"), {
        [&] { useWindowFont(); },
        [&] { fitPlotToMaximumTime(); },
        [&] {
            // Label set 1 measured with the first field's name.
            const auto &fields = m_graph->objImportData->m_Fields;
            const QString text = fields.isEmpty() ? QStringLiteral("Parameter Name") : fields.front()->DisplayName;
            ImageCanvas measure(15, 15);
            measure.FontName = QStringLiteral("Arial");
            measure.FontSize = m_client->font().pointSizeF();
            const double h = measure.TextHeight(text);
            Label1[0]->setFont(Graph::LabelFont(m_client->font().pointSizeF()));
            Label2[0]->setFont(Graph::LabelFont(m_client->font().pointSizeF()));
            // A name wider than the label gets two lines. With h = 200 twips, label 1 asks for 216
            // twips on one line or 432 on two, and label 2 for 240, unless the real font needs
            // more.
            const int lines = measure.TextWidth(text) > Label1Place[0].Width ? 2 : 1;
            // Never less than the labels' own faces need: one taller than Arial would clip them.
            const auto atLeast = [](double twips, const QLabel *l, int n) {
                return std::max(twips, double(Twips::FromPx(n * QFontMetrics(l->font()).height() + 2 * l->frameWidth())));
            };
            stackFirstLabelSet(atLeast(1.08 * h * lines, Label1[0], lines), atLeast(1.2 * h, Label2[0], 1),
                               atLeast(Label3Place[0].Height, Label3[0], 1));
        },
        [&] { fitHiddenPictures(); },
        [&] {
            // Set before the graph loads, so a caption it sets while loading also reaches the
            // window's entry, and Form_Unload will undo the load.
            m_loaded = true;
            m_graph->Form_Load();
        },
        [&] {
            const QList<QAction *> actions = Toolbar1->actions();
            // Picked by position, so adding or reordering toolbar actions changes which ones are
            // disabled, and there must be at least six.
            for (int i : {0, 3, 4, 5})
                actions.at(i)->setEnabled(false);
        },
        [&] { placeFrameBelowHeader(m_graph->page.HeaderBottom); },
        [&] {
            // The scroll bar is placed from the frame, which itself hangs from the header bottom,
            // so both steps have to follow the graph's load.
            placeScrollBelowFrame(m_graph->page.VScroll1);
            Pic3_Hidden.Resize(Picture3->Width(), Picture3->Height());
        },
        [&] { TranslateForm(this); },
    });
    Form_Resize();
}

void frmExtGraphForm::Form_Unload()
{
    if (!m_loaded)
        return;
    // Cleared before the graph unloads: a second call does nothing, and captions set during the
    // unload change only the title.
    m_loaded = false;
    m_graph->Form_Unload();
}

void frmExtGraphForm::Form_Resize()
{
    ErrorTrap::Run(Caption(), QStringLiteral("Form_Resize"), {
        [&] { fitPicture1Height(Twips::FromPx(height())); },
        [&] { fitScrollHeight(); },
        [&] { fitHiddenPictures(); },
    });
}

void frmExtGraphForm::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    // The toolbar is fitted even before the load; the rest of the layout waits for m_loaded.
    fitToolbar();
    if (m_loaded)
        Form_Resize();
}

void frmExtGraphForm::closeEvent(QCloseEvent *event)
{
    // The graph is stopped while its pictures and labels still exist, since an accepted close
    // leads to deletion.
    Form_Unload();
    QMdiSubWindow::closeEvent(event);
}

// Only observes: each event still goes on to the base class. Moves are handled at once, while
// presses and clicks are queued, so a dialog opened by a handler does not run inside the event's
// delivery.
bool frmExtGraphForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease))
        return QMdiSubWindow::eventFilter(watched, event);
    const auto *me = static_cast<QMouseEvent *>(event);
    const QPoint pos = me->position().toPoint();
    const auto later = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
    const int which = labelPart(w);
    if (which) {
        const int index = w->property("index").toInt();
        if (type == QEvent::MouseMove) {
            IBeamPointer();
        } else if (type == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
            later([this, index] { m_graph->Label_MouseDown(index, 2); });
        } else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && w->rect().contains(pos)) {
            // A click counts on release, and only if the mouse is still inside the label; dragging
            // off cancels it.
            later([this, index, which] {
                if (which == 1)
                    m_graph->Label1_Click(index);
                else if (which == 2)
                    m_graph->Label2_Click(index);
                else
                    m_graph->Label3_Click(index);
            });
        }
    } else if (w == Picture1) {
        if (type == QEvent::MouseMove)
            m_graph->Picture1_MouseMove(Twips::FromPx(pos.x()), Twips::FromPx(pos.y()));
        else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && w->rect().contains(pos))
            later([this] { m_graph->Picture1_Click(); });
    } else if (w == Pic2) {
        if (type == QEvent::MouseMove) {
            const ImageCanvas &c = Pic2->canvas();
            // Converts pixels to the canvas's own scale. At 15 twips a pixel, y = 50 is 750 twips;
            // with Height 3000 and ScaleHeight 100 that gives 25. A canvas without height gives 0
            // instead of dividing by zero.
            m_graph->Pic2_MouseMove(c.Height() > 0 ? Twips::FromPx(pos.y()) * c.ScaleHeight() / c.Height() : 0);
        }
    } else if (type == QEvent::MouseMove) {
        // Undoes the I-beam that moving over a label had set.
        DefaultPointer();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void frmExtGraphForm::keyPressEvent(QKeyEvent *event)
{
    // 118 is the VB key code of F7, which differs from Qt's value.
    if (event->key() == Qt::Key_F7)
        m_graph->Form_KeyDown(118);
    // Runs before the accept below, because the base handler ignores keys it does not use and
    // would undo it.
    QMdiSubWindow::keyPressEvent(event);
    // The window's own help key: the main window around it opens no page of its own.
    if (event->key() == Qt::Key_F1)
        event->accept();
}

void frmExtGraphForm::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        ErrorTrap::Run(Caption(), QStringLiteral("Form_KeyUp"), [&] { Help::ShowContext(gHelpFile, kExtGraphFormHelpContext); });
    QMdiSubWindow::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- host

QString frmExtGraphForm::Caption() const { return windowTitle(); }

void frmExtGraphForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    if (m_loaded)
        MainWindowLink::SetWindowEntryCaption(ExternalData::kWindowEntry, caption);
}

void frmExtGraphForm::DefaultPointer() { unsetCursor(); }
void frmExtGraphForm::IBeamPointer() { setCursor(Qt::IBeamCursor); }

void frmExtGraphForm::SetCurveLabels(int set, const QString &name, const QString &value, const QString &units,
                                     std::int32_t color)
{
    if (set < 1 || set > labelSets())
        vb::Raise(vb::ErrSubscript);
    Label1[set - 1]->setText(name);
    Graph::ShowText(Label2[set - 1], value);
    Label3[set - 1]->setText(units);
    for (QLabel *l : {Label1[set - 1], Label2[set - 1], Label3[set - 1]})
        Graph::SetLabelForeColor(l, color);
}

void frmExtGraphForm::SetValueLabel(int set, const QString &text)
{
    if (set < 1 || set > labelSets())
        vb::Raise(vb::ErrSubscript);
    Graph::ShowText(Label2[set - 1], text);
}

void frmExtGraphForm::SetValueNumber(int set, double value, const QString &format)
{
    if (set < 1 || set > labelSets())
        vb::Raise(vb::ErrSubscript);
    Graph::ShowNumber(Label2[set - 1], value, format);
}

// With three sets, n = 4 appends, n = 5 raises, and n = 3 drops and rebuilds the last. n = 2 drops
// sets 3 and 2 and adds back only set 2.
void frmExtGraphForm::LoadAnotherFrame(int n)
{
    if (n < 2 || n - 1 > labelSets())
        vb::Raise(vb::ErrSubscript);
    if (n <= labelSets()) // made again
        UnloadFrame(n);
    addLabelSet();
    placeBelowPrevious(n - 1);
}

void frmExtGraphForm::UnloadFrame(int n)
{
    // Set 1 is never removed here.
    if (n < 2)
        return;
    // Sets go from the last: a set in the middle takes those below it along.
    while (labelSets() >= n)
        dropLastLabelSet();
}

void frmExtGraphForm::ApplyScroll(const Graph::ScrollBarState &state) { showScroll(state); }

void frmExtGraphForm::TimeColumnChanged() { keepTimeColumnAtLeft(); }

void frmExtGraphForm::SetPlotToolTip(const QString &text) { Pic2->setToolTip(text); }
void frmExtGraphForm::SetHeaderToolTip(const QString &text) { Picture1->setToolTip(text); }

int frmExtGraphForm::ChooseFromList(const QString &caption, const QString &prompt, const QStringList &items)
{
    ListInputBox box(this);
    box.setWindowTitle(caption);
    box.Label1->setText(prompt);
    box.ShowNameBox(false);
    box.List1->clear();
    box.List1->addItems(items);
    Dialogs::ShowModal(box);
    return box.TheListIndex;
}

std::optional<std::int32_t> frmExtGraphForm::ChooseColour(const QString &title, std::int32_t initial)
{
    const auto c = Dialogs::ChooseColor(ImageCanvas::ToColor(initial), title);
    if (!c)
        return std::nullopt;
    // Packs red lowest, the reverse of Qt's order: red 255, green 128, blue 0 gives 255 + 128 *
    // 256 = 33023.
    return c->red() | (c->green() << 8) | (c->blue() << 16);
}

void frmExtGraphForm::ShowFieldProperties(const std::shared_ptr<clsField> &field)
{
    frmProperties dialog(this);
    // The field is handed over before Form_Load runs, so the dialog has it while loading.
    dialog.SetData(field);
    dialog.Form_Load();
    Dialogs::ShowModal(dialog);
}

// Only schedules a paint; several calls before the next event pass merge into one.
void frmExtGraphForm::Repaint() { update(); }
