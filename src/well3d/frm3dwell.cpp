/*
 * Shows the current survey as a 3D view in a child window that can be turned, moved, auto-scrolled
 * and printed. Scroll bars, arrow buttons, number boxes and the timer all lead to cmdRedraw_Click,
 * which reads the survey and the boxes afresh and runs them through view matrix, world points and
 * projection to the picture. The scroll bars act through the tilt and azimuth boxes, so the boxes
 * hold the view that gets drawn. Scroll modes, the redraw flag, casing settings and computed
 * points live in Well3D::frm3DWell() rather than in the window, and printing uses the points the
 * last redraw left there. A new window needs Form_Load for its texts, starting distance and timer,
 * and fitInto once it is shown.
 */
#include "frm3dwell.h"

#include "surveysource.h"

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/clock.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/picturebox.h"
#include "platform/printercanvas.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"
#include "survey/printsetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The one window that commands find again. As a QPointer it turns null by itself if the window is
// destroyed some other way than by closing.
QPointer<frm3DWell> g_open;

// Layout numbers in this file are twips; each is rounded to the nearest whole pixel on its own.
int px(double twips) { return int(std::lround(twips / Twips::kPerPixel)); }

// Asks for the whole of the controls' area, which it scrolls only where the window is made smaller.
class AreaScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Offering the minimum size as the hint lets the layout ask for the full controls' area
    // without forbidding a smaller window, which setting a minimum on the scroll area itself would
    // do.
    QSize sizeHint() const override { return widget() ? widget()->minimumSize() : QScrollArea::sizeHint(); }
};

} // namespace

// The timer starts switched off, because a tick would redraw before Form_Load has filled in the
// distance.
frm3DWell::frm3DWell(QWidget *parent) : QMdiSubWindow(parent), Timer1(this, false, 100)
{
    setObjectName(QStringLiteral("frm3DWell"));
    Help::InstallF1(this, 1450);
    // An accepted close also deletes the window, so no pointer to it may be kept beyond that
    // except a guarded one such as g_open.
    setAttribute(Qt::WA_DeleteOnClose);
    // Sizable, so the picture can be made as large as the screen allows.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    build();
    g_open = this;
}

frm3DWell::~frm3DWell()
{
    Timer1.setEnabled(false);
    // Deletion follows the close with a delay, and a new window may have taken over g_open by
    // then; the comparison keeps the old window from clearing the new one's entry.
    if (g_open == this)
        g_open = nullptr;
}

frm3DWell *frm3DWell::Instance() { return g_open; }

void frm3DWell::closeEvent(QCloseEvent *event)
{
    // The base class decides first whether the close goes through. When it is refused, the timer,
    // g_open and the window entry must stay as they are, since the window remains open.
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closed is unloaded: no more ticks, and the next showing loads a new window.
    Timer1.setEnabled(false);
    // Cleared here and not left to the destructor: the object lives on until Qt deletes it, and
    // Instance() must not hand out a closed window in the meantime.
    if (g_open == this)
        g_open = nullptr;
    MainWindowLink::RemoveWindowEntry(kWindowEntry);
}

// Keeps to one window: a second call activates the open one. The command holds the form by
// reference, so the form has to outlive it.
void frm3DWell::InstallCommand(MainForm &form)
{
    form.setCommand(WindowCommand::Well3D, [&form] {
        if (frm3DWell *w = Instance()) {
            form.mdiArea()->setActiveSubWindow(w);
            w->raise();
            return;
        }
        auto *w = new frm3DWell;
        // The MDI area becomes the parent and owner of the window, which was created without one.
        form.mdiArea()->addSubWindow(w);
        w->Form_Load();
        w->show();
        // Comes after show() because fitInto measures the frame and menu from the actual widget
        // sizes, which are settled only once the window is laid out.
        w->fitInto(form.mdiArea()->viewport()->rect());
    });
}

// Takes the full height of the work area and chooses the width that makes the picture square, but
// no less than the controls' area needs and no more than the work area offers.
void frm3DWell::fitInto(const QRect &workArea)
{
    // What the frame, title and menu bar take around the controls' area.
    const int aroundW = width() - m_scroll->width(), aroundH = height() - m_scroll->height();
    const int height = workArea.height();
    const QSize least = m_area->minimumSize();
    // Lower than the controls' column, the area scrolls down, its bar beside it.
    const int bar = height - aroundH < least.height() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    // The side of the square picture is the height left under the frame and menu, less the 255
    // twips of the horizontal scroll bar.
    const int side = height - aroundH - px(255);
    // With 9000 twips of height for the controls' area the side is 8745, and 3360 + 8745 + 60 =
    // 12165 exceeds the least width of 10155, so the square picture sets the width. In a low
    // window the least width wins, plus room for the vertical bar.
    const int width = std::max(aroundW + px(3360) + side + px(60), aroundW + least.width() + bar);
    setGeometry(workArea.x(), workArea.y(), std::min(width, workArea.width()), height);
}

void frm3DWell::placePicture()
{
    // The picture takes all the room right of the controls and above its scroll bar, so a
    // widened or taller window shows a larger view (drawn square within it, Well3D::ViewCorners).
    const double W = m_area->width() * Twips::kPerPixel, H = m_area->height() * Twips::kPerPixel;
    // At the least area of 10155 by 7080 twips this gives a picture of 6735 by 6825. The floor of
    // 255 keeps the sizes positive however small the area becomes.
    const double width = std::max(255.0, W - 3360 - 60), height = std::max(255.0, H - 255);
    VScroll1->setGeometry(px(3120), 0, px(255), px(height));
    HScroll1->setGeometry(px(3360), px(height), px(width), px(255));
    Picture1->Move(3360, 0, width, height);
}

void frm3DWell::build()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    body->setFont(font);
    body->setAutoFillBackground(true);
    ColourScheme::SetColour(body, QPalette::Window, Qt::white);

    auto *menuBar = new QMenuBar(body);
    mnuPrint = menuBar->addAction(QStringLiteral("&Print        "));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    // Printing needs projected points, so this stays disabled until a redraw has run through to
    // its last step.
    mnuPrint->setEnabled(false);
    mnuRedraw = menuBar->addMenu(QStringLiteral("&Auto Redraw      "));
    mnuRedraw->setObjectName(QStringLiteral("mnuRedraw"));
    mnuRedrawFalse = mnuRedraw->addAction(QStringLiteral("&False"));
    mnuRedrawFalse->setObjectName(QStringLiteral("mnuRedrawFalse"));
    mnuRedrawFalse->setCheckable(true);
    mnuRedrawTrue = mnuRedraw->addAction(QStringLiteral("&True"));
    mnuRedrawTrue->setObjectName(QStringLiteral("mnuRedrawTrue"));
    mnuRedrawTrue->setCheckable(true);
    mnuExit = menuBar->addAction(QStringLiteral("E&xit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuPrint, &QAction::triggered, this, [this] { mnuPrint_Click(); });
    connect(mnuRedraw, &QMenu::aboutToShow, this, [this] { mnuRedraw_Click(); });
    connect(mnuRedrawFalse, &QAction::triggered, this, [this] { mnuRedrawFalse_Click(); });
    connect(mnuRedrawTrue, &QAction::triggered, this, [this] { mnuRedrawTrue_Click(); });
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(); });

    auto *area = new QWidget(body);
    area->setObjectName(QStringLiteral("area"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setMenuBar(menuBar);
    // The controls' column whole and a picture of at least its height beside it; in a work area
    // too small for that, the window stays inside it and its area scrolls.
    area->setMinimumSize(px(3360 + 6735 + 60), px(7080));
    area->setAutoFillBackground(true);
    ColourScheme::SetColour(area, QPalette::Window, Qt::white);
    m_scroll = new AreaScroll(body);
    m_scroll->setObjectName(QStringLiteral("areaScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(area);
    outer->addWidget(m_scroll);
    // Resizes of the area arrive in eventFilter, which then places the picture and its two scroll
    // bars again.
    area->installEventFilter(this);
    m_area = area;

    const auto place = [&](QWidget *w, double l, double t, double wd, double h) { w->setGeometry(px(l), px(t), px(wd), px(h)); };
    const auto label = [&](const char *name, const char *text, double l, double t, double wd, double h, bool right = false) {
        auto *lb = new QLabel(QString::fromUtf8(text), area);
        lb->setObjectName(QString::fromLatin1(name));
        place(lb, l, t, wd, h);
        if (right)
            lb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return lb;
    };
    // The unit label takes the whole first row: with a translated text it needs more than its half.
    Label2 = label("Label2", "Depth units are ", 120, 0, 2895, 255);
    Check2 = new QCheckBox(QStringLiteral("Hide"), area);
    Check2->setObjectName(QStringLiteral("Check2"));
    place(Check2, 1890, 600, 1125, 255);
    cmdRedraw = new QPushButton(QStringLiteral("&Redraw"), area);
    cmdRedraw->setObjectName(QStringLiteral("cmdRedraw"));
    cmdRedraw->setDefault(true);
    place(cmdRedraw, 120, 240, 2895, 375);
    connect(cmdRedraw, &QPushButton::clicked, this, [this] { cmdRedraw_Click(); });
    chkDrawCasing = new QCheckBox(QStringLiteral("Draw Casing"), area);
    chkDrawCasing->setObjectName(QStringLiteral("chkDrawCasing"));
    place(chkDrawCasing, 120, 600, 1740, 255);
    Label3 = label("Label3", "Adjust casing size", 120, 960, 2055, 375);
    cmbCasingSize = new QComboBox(area);
    cmbCasingSize->setObjectName(QStringLiteral("cmbCasingSize"));
    cmbCasingSize->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    place(cmbCasingSize, 2280, 960, 735, 330);
    const char *scrollTexts[] = {"AutoScroll Horizontally", "AutoScroll Vertically", "AutoScroll Both"};
    for (int i = 0; i < 3; ++i) {
        cmdScroll[size_t(i)] = new QPushButton(QString::fromLatin1(scrollTexts[i]), area);
        cmdScroll[size_t(i)]->setObjectName(QStringLiteral("cmdScroll"));
        cmdScroll[size_t(i)]->setProperty("index", i);
        place(cmdScroll[size_t(i)], 120, 1440 + 360 * i, 2895, 375);
        connect(cmdScroll[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdScroll_Click(i); });
    }
    // The labels share one object name and are told apart by the index property; the same holds
    // for the Text1 boxes and the other indexed controls.
    const auto label1 = [&](int i, const char *text, double l, double t, double wd, double h, bool right) {
        QLabel *lb = label("Label1", text, l, t, wd, h, right);
        lb->setProperty("index", i);
        Label1[size_t(i)] = lb;
    };
    // The index is the contract with inputs(): 0 tilt, 1 azimuth, 2 distance, 3 to 5 the focal
    // point, 6 to 8 the surface offsets. A box with a changed index would feed another value of
    // the view.
    const auto text1 = [&](int i, double l, double t) {
        auto *e = new QLineEdit(area);
        e->setObjectName(QStringLiteral("Text1"));
        e->setProperty("index", i);
        place(e, l, t, 975, 360);
        e->installEventFilter(this);
        connect(e, &QLineEdit::returnPressed, this, [this] { cmdRedraw_Click(); });
        Text1[size_t(i)] = e;
    };
    label1(11, "Move view point to:", 120, 2520, 2895, 255, false);
    label1(2, "Distance", 0, 2880, 1740, 360, true);
    text1(2, 1800, 2880);
    UpDown1Up = new QToolButton(area);
    UpDown1Up->setObjectName(QStringLiteral("UpDown1Up"));
    UpDown1Up->setArrowType(Qt::UpArrow);
    place(UpDown1Up, 2760, 2880, 240, 188);
    UpDown1Down = new QToolButton(area);
    UpDown1Down->setObjectName(QStringLiteral("UpDown1Down"));
    UpDown1Down->setArrowType(Qt::DownArrow);
    place(UpDown1Down, 2760, 3068, 240, 187);
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { UpDown1_UpClick(); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { UpDown1_DownClick(); });
    label1(0, "Tilt", 0, 3240, 1740, 360, true);
    text1(0, 1800, 3240);
    label1(1, "Azimuth", 0, 3600, 1740, 360, true);
    text1(1, 1800, 3600);
    label1(7, "Move surfaces by:      Or hide", 120, 4080, 2895, 255, false);
    // Label and box numbers run in opposite directions here (10, 9, 8 against 6, 7, 8), so each
    // row names both. The row number k is the index of the hide box, which hideFlags() reads in
    // the same order.
    const struct {
        int label, box;
        const char *text;
        double labelLeft, top;
    } surfaces[] = {{10, 6, "North-East", 120, 4440}, {9, 7, "VD-North", 0, 4800}, {8, 8, "VD-East", 120, 5160}};
    for (int k = 0; k < 3; ++k) {
        const auto &s = surfaces[k];
        label1(s.label, s.text, s.labelLeft, s.top, 1620 - s.labelLeft, 360, true);
        text1(s.box, 1680, s.top);
        Check1[size_t(k)] = new QCheckBox(area);
        Check1[size_t(k)]->setObjectName(QStringLiteral("Check1"));
        Check1[size_t(k)]->setProperty("index", k);
        // The partly checked state hides the surface too, since hideFlags() asks only whether the
        // box is unchecked.
        Check1[size_t(k)]->setTristate(true);
        place(Check1[size_t(k)], 2760, s.top, 255, 360);
    }
    label1(6, "Move focal point to:", 0, 5520, 3015, 375, false);
    label1(3, "VD", 0, 6000, 1620, 360, true);
    text1(3, 1680, 6000);
    label1(4, "North", 0, 6360, 1620, 360, true);
    text1(4, 1680, 6360);
    label1(5, "East", 0, 6720, 1620, 360, true);
    text1(5, 1680, 6720);

    VScroll1 = new QScrollBar(Qt::Vertical, area);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    // Bar value and tilt are the same number, unlike the horizontal bar, whose value is the
    // azimuth plus 180.
    VScroll1->setRange(-180, 180);
    VScroll1->setPageStep(10);
    VScroll1->setSingleStep(1);
    VScroll1->setValue(0);
    VScroll1->setTracking(false); // a change is reported when the thumb is let go
    place(VScroll1, 3120, 0, 255, 6735);
    HScroll1 = new QScrollBar(Qt::Horizontal, area);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setRange(0, 360);
    HScroll1->setPageStep(10);
    HScroll1->setSingleStep(1);
    // The middle of the range stands for azimuth 0. Both bars get their starting values before
    // their signals are connected, so building the window causes no redraw.
    HScroll1->setValue(180);
    HScroll1->setTracking(false);
    place(HScroll1, 3360, 6735, 6735, 255); // directly below the picture
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });

    Picture1 = new PictureBox(6735, 6735, area);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->Move(3360, 0, 6735, 6735);
    // Without tracking, Qt reports mouse moves only while a button is held, and passing over the
    // picture would not reach Picture1_MouseMove.
    Picture1->setMouseTracking(true);
    Picture1->installEventFilter(this);
    ImageCanvas &c = Picture1->canvas();
    // Black on white, as every picture is drawn; the screen turns it under the dark scheme.
    c.BackColor = 0xFFFFFF;
    c.ForeColor = 0;
    c.FontName = QStringLiteral("Arial");
    c.FontSize = 7.5;
    c.FontBold = true;

    connect(&Timer1, &VbTimer::Timer, this, [this] { Timer1_Timer(); });
    setWidget(body);
    setWindowTitle(QStringLiteral("3D Well Profile"));
}

// Observes only: the events still go on to the base class, whose answer is returned, so boxes,
// picture and area handle them as usual.
bool frm3DWell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // A menu or another program taking the keyboard is not leaving the box.
        const Qt::FocusReason why = static_cast<QFocusEvent *>(event)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason)
            return QMdiSubWindow::eventFilter(watched, event);
        // Focus changes of the other watched widgets match no box and fall through.
        for (int i = 0; i < 9; ++i)
            if (watched == Text1[size_t(i)])
                Text1_LostFocus(i);
    } else if (event->type() == QEvent::MouseMove && watched == Picture1) {
        Picture1_MouseMove();
    } else if (event->type() == QEvent::Resize && watched == m_area) {
        placePicture(); // drawn again at the timer's next tick
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void frm3DWell::Form_Load()
{
    // Translation comes before the unit label and title are set, so it cannot replace the texts
    // that carry the survey's own unit and file name.
    TranslateForm(this);
    const Well3D::SurveySource s = Well3D::CurrentSurvey();
    Label2->setText(getmsg(QStringLiteral("Depth units are "), 588) + QLatin1Char(' ') + s.depthUnitLabel);
    setWindowTitle(getmsg(QStringLiteral("3D Well Profile: "), 589) + s.surveyFileName);
    setProperty("windowEntry", kWindowEntry);
    // An entry already listed under this key is taken out first, so that the one added carries the
    // present title.
    MainWindowLink::RemoveWindowEntry(kWindowEntry);
    MainWindowLink::AddWindowEntry(kWindowEntry, windowTitle());
    Picture1->canvas().Cls();
    cmbCasingSize->setCurrentIndex(0);
    Text1[2]->setText(vb::Format(Well3D::DefaultDistance(s.maxTvd), QStringLiteral("0")));
    // Nothing is drawn here; the first tick brings up the first picture, by which time the
    // distance box is filled.
    Timer1.setEnabled(true);
}

// Raises an overflow error for a number that is not finite, so it must run inside an error trap,
// as it does as a step of the redraw.
Well3D::ViewInputs frm3DWell::inputs() const
{
    Well3D::ViewInputs in;
    const auto val = [this](int i) {
        const double v = vb::Val(Text1[size_t(i)]->text());
        if (!std::isfinite(v))
            vb::Raise(vb::ErrOverflow);
        return v;
    };
    in.tilt = val(0);
    in.azimuth = val(1);
    in.distance = val(2);
    in.vd = val(3);
    in.north = val(4);
    in.east = val(5);
    in.offsetNorthEast = val(6);
    in.offsetVDNorth = val(7);
    in.offsetVDEast = val(8);
    return in;
}

Well3D::HideFlags frm3DWell::hideFlags() const
{
    Well3D::HideFlags h;
    h.northEast = Check1[0]->checkState() != Qt::Unchecked;
    h.vdNorth = Check1[1]->checkState() != Qt::Unchecked;
    h.vdEast = Check1[2]->checkState() != Qt::Unchecked;
    h.labels = Check2->checkState() != Qt::Unchecked;
    return h;
}

// Each step relies on the ones before it: the tables are sized for the survey's point count, then
// filled with world points, which are transformed by the matrix ComposeView set, projected and
// drawn. The survey and inputs are declared outside the steps because later steps use them.
void frm3DWell::cmdRedraw_Click()
{
    // An error box lets events through while it waits, so a tick or click could come in here a
    // second time and change the tables under the unfinished run.
    if (m_inRedraw)
        return;
    m_inRedraw = true;
    Well3D::Members &m = Well3D::frm3DWell();
    Well3D::SurveySource s;
    Well3D::ViewInputs in;
    // The step that switches the timer on comes early, so a redraw by hand also revives a timer
    // that a failed redraw had stopped.
    const bool done = ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] { s = Well3D::CurrentSurvey(); },
        [&] { Well3D::SizeTables(m, s.path.n); },
        [&] { Timer1.setEnabled(true); },
        [&] {
            m.mDrawCasing = chkDrawCasing->isChecked();
            // Choices 1 to 5 give factors from 0.015 to 0.075; choice 3 has index 2 and gives
            // 0.045.
            m.mCasingFactor = (cmbCasingSize->currentIndex() + 1) * 0.015;
        },
        [&] { in = inputs(); },
        [&] { Well3D::ComposeView(m, in); },
        [&] { Well3D::BuildWorldPoints(m, s.path); },
        [&] { Well3D::TransformPoints(m, m.mViewMatrix); },
        [&] { Well3D::ProjectPoints(m); },
        [&] { Well3D::DrawProfile(Picture1->canvas(), m, s.path.n, hideFlags()); },
        [&] { mnuPrint->setEnabled(true); },
    });
    // Otherwise the same error would come up again at every tick. The next successful redraw
    // starts the timer again.
    if (!done)
        Timer1.setEnabled(false);
    m_inRedraw = false;
}

// Each button toggles its own mode and switches the other two off, so at most one is on. With
// horizontal running, Vertical changes over to vertical, and Vertical once more stops the
// scrolling.
void frm3DWell::cmdScroll_Click(int index)
{
    Well3D::Members &m = Well3D::frm3DWell();
    const bool h = index == 0 ? !m.mAutoScrollH : false;
    const bool v = index == 1 ? !m.mAutoScrollV : false;
    const bool both = index == 2 ? !m.mAutoScrollBoth : false;
    m.mAutoScrollH = h;
    m.mAutoScrollV = v;
    m.mAutoScrollBoth = both;
}

void frm3DWell::stepScroll(QScrollBar *bar)
{
    // Wraps one step before the maximum: the horizontal bar goes from 358 to 359 and then to 0.
    // The two ends of the range lie 360 apart, so stopping at both would show the same angle
    // twice.
    bar->setValue(bar->value() + 1 < bar->maximum() ? bar->value() + 1 : bar->minimum());
}

void frm3DWell::Timer1_Timer()
{
    // While a redraw waits in its error box the view stands still.
    if (m_inRedraw)
        return;
    const Well3D::Members &m = Well3D::frm3DWell();
    if (m.mAutoScrollH) {
        // Setting the bar runs its change handler, which writes the new angle into the box; the
        // redraw below picks it up from there.
        stepScroll(HScroll1);
    } else if (m.mAutoScrollV) {
        stepScroll(VScroll1);
    } else if (m.mAutoScrollBoth) {
        stepScroll(HScroll1);
        stepScroll(VScroll1);
    }
    // Runs on every tick, scrolling or not, which is how a resized picture or a newly typed number
    // comes into view.
    cmdRedraw_Click();
}

void frm3DWell::VScroll1_Change()
{
    Text1[0]->setText(QString::number(VScroll1->value()));
    if (!Well3D::frm3DWell().mNoAutoRedraw)
        cmdRedraw_Click();
}

void frm3DWell::HScroll1_Change()
{
    // Turns the bar's 0 to 360 into an azimuth of -180 to 180; a value of 270 becomes 90.
    Text1[1]->setText(QString::number(HScroll1->value() - 180));
    if (!Well3D::frm3DWell().mNoAutoRedraw)
        cmdRedraw_Click();
}

// Brings a typed tilt or azimuth to its scroll bar. If the bar's value changes, its handler writes
// the bar's whole number back into the box.
void frm3DWell::Text1_LostFocus(int index)
{
    try {
        if (index == 0 || index == 1) {
            // Azimuth is shifted by 180 to match its bar, the reverse of HScroll1_Change: a typed
            // 90 sets the bar to 270.
            const int value = Well3D::ScrollValueFor(vb::Val(Text1[size_t(index)]->text()) + (index == 1 ? 180 : 0),
                                                     index == 0 ? VScroll1->minimum() : HScroll1->minimum(),
                                                     index == 0 ? VScroll1->maximum() : HScroll1->maximum());
            (index == 0 ? VScroll1 : HScroll1)->setValue(value);
        }
    } catch (const std::exception &) {
        // Out of the scroll bar's range: the bar stays, the box keeps the typed text.
    }
    // Needed for the boxes without a scroll bar, and when the bar did not move or refused the
    // value.
    cmdRedraw_Click();
}

void frm3DWell::UpDown1_UpClick()
{
    // Moves the distance by 1000 and writes it as a whole number, so 2500 becomes 3500.
    Text1[2]->setText(vb::Format(vb::Val(Text1[2]->text()) + 1000, QStringLiteral("#####0")));
    if (!Well3D::frm3DWell().mNoAutoRedraw)
        cmdRedraw_Click();
}

void frm3DWell::UpDown1_DownClick()
{
    Text1[2]->setText(vb::Format(vb::Val(Text1[2]->text()) - 1000, QStringLiteral("#####0")));
    if (!Well3D::frm3DWell().mNoAutoRedraw)
        cmdRedraw_Click();
}

// Runs each time the menu is about to open. A click toggles only the clicked item's own tick, so
// both are set again from the flag, whose sense is the reverse of the menu's.
void frm3DWell::mnuRedraw_Click()
{
    const bool on = !Well3D::frm3DWell().mNoAutoRedraw;
    mnuRedrawTrue->setChecked(on);
    mnuRedrawFalse->setChecked(!on);
}

// The flag holds back the redraws made by the scroll bar and arrow button handlers; the timer and
// leaving a box redraw without asking it.
void frm3DWell::mnuRedrawFalse_Click() { Well3D::frm3DWell().mNoAutoRedraw = true; }
void frm3DWell::mnuRedrawTrue_Click() { Well3D::frm3DWell().mNoAutoRedraw = false; }

void frm3DWell::Picture1_MouseMove()
{
    // Taking the focus makes a box being edited lose it, so its number is applied, and the arrow
    // keys then tilt the view.
    if (VScroll1->isVisible())
        VScroll1->setFocus();
}

void frm3DWell::mnuExit_Click() { close(); }

// Prints the view as last drawn, without computing it again; the hide boxes are read now.
// Cancelling the setup ends it before anything is printed.
void frm3DWell::mnuPrint_Click()
{
    QPrinter &printer = Frontend::SurveyPrinter();
    PrinterCanvas page(printer);
    bool cancelled = false;
    Frontend::ShowPrinterSetup(printer, page, cancelled);
    if (cancelled)
        return;
    Well3D::Members &m = Well3D::frm3DWell();
    const Well3D::SurveySource s = Well3D::CurrentSurvey();
    std::vector<ErrorTrap::Step> steps = {
        [&] { page.FontName = Frontend::ChooseFont(page.FontName); },
    };
    // The count comes from the point table, which is 54 longer than the path: an upper bound of 74
    // means 20. It therefore fits the drawn points even if the survey has changed since, and is 0
    // for an empty table.
    const int n = m.mScreenPoints.isEmpty() ? 0 : m.mScreenPoints.UBound1() - 54;
    const auto pageSteps = Well3D::PrintPageSteps(page, m, n, hideFlags(), s.depthUnitLabel, vb::DateText(Clock::Now()),
                                                  [&] { Frontend::SetPrinterPageMillimetres(printer, page); });
    // The font step stays in front, so the page steps find the chosen font already set.
    steps.insert(steps.end(), pageSteps.begin(), pageSteps.end());
    ErrorTrap::RunTitled(Dialogs::appTitle(), steps);
}
