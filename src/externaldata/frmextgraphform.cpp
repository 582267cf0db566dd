#include "frmextgraphform.h"

#include "frmproperties.h"

#include "graph/graphtoolbaricons.h"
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

constexpr double kDesignWidth = 7680;
constexpr double kDesignHeight = 6825;
constexpr double kToolbarHeight = 510;
constexpr int kHelpContext = 1500;

int px(double twips) { return int(std::floor(twips / Twips::kPerPixel + 0.5)); }

void place(QWidget *w, const frmExtGraphForm::Place &p)
{
    w->setGeometry(px(p.Left), px(p.Top), std::max(0, px(p.Left + p.Width) - px(p.Left)),
                   std::max(0, px(p.Top + p.Height) - px(p.Top)));
}

void setForeColor(QLabel *l, std::int32_t rgb)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ImageCanvas::ToColor(rgb));
    l->setPalette(pal);
}

QFont labelFont(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

} // namespace

frmExtGraphForm::frmExtGraphForm(clsImprtLiveData &settings, QWidget *parent)
    : QMdiSubWindow(parent), Picture2(4935, 1575), Pic4(4935, 1575), Pic3_Hidden(495, 1575)
{
    setObjectName(QStringLiteral("frmExtGraphForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("External Data Graph"));
    setProperty("windowEntry", ExternalData::kWindowEntry);
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("frmExtGraphFormClient"));
    setWidget(m_client);
    resize(px(kDesignWidth), px(kDesignHeight));

    Toolbar1 = new QToolBar(m_client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setGeometry(0, 0, px(kDesignWidth), px(kToolbarHeight));
    struct Button {
        const char *key;
        const char *tip;
    };
    const Button buttons[] = {{"AddComment", "Add Comment"}, {"Print", "Prepare to Print Graph"}, {nullptr, nullptr},
                              {"Copy", "Copy"}, {"Remove", "Remove Parameter from this Graph"},
                              {"Paste", "Paste"}, {nullptr, nullptr}, {"ReadValue", "Read curve value"}};
    for (const Button &b : buttons) {
        if (!b.key) {
            Toolbar1->addSeparator();
            continue;
        }
        QAction *a = Toolbar1->addAction(GraphToolbarIcon(QString::fromLatin1(b.key)), QString());
        a->setData(QString::fromLatin1(b.key));
        a->setToolTip(QString::fromLatin1(b.tip));
    }
    connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction *a) {
        const QString key = a->data().toString();
        QMetaObject::invokeMethod(this, [this, key] { m_graph->Toolbar1_ButtonClick(key); }, Qt::QueuedConnection);
    });

    auto *name = new QLabel(QStringLiteral("Parameter Name"), m_client);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setToolTip(QStringLiteral("Click me to change name, or right click for all properties"));
    name->setFont(labelFont(12));
    auto *value = new QLabel(QStringLiteral("123456.123"), m_client);
    value->setAlignment(Qt::AlignCenter);
    value->setFrameStyle(QFrame::Box | QFrame::Plain);
    value->setAutoFillBackground(true);
    QPalette wp = value->palette();
    wp.setColor(QPalette::Window, Qt::white);
    value->setPalette(wp);
    value->setToolTip(QStringLiteral("Click me to change number format, or right click for all properties"));
    value->setFont(labelFont(13.5));
    auto *units = new QLabel(QStringLiteral("Units"), m_client);
    units->setAlignment(Qt::AlignCenter);
    units->setToolTip(QStringLiteral("Click me to change units, or right click for all properties"));
    units->setFont(labelFont(8.25));
    auto *line = new QFrame(m_client);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Qt::black);
    line->setPalette(lp);
    name->setObjectName(QStringLiteral("Label1"));
    value->setObjectName(QStringLiteral("Label2"));
    units->setObjectName(QStringLiteral("Label3"));
    line->setObjectName(QStringLiteral("Line1"));
    Label1.push_back(name);
    Label2.push_back(value);
    Label3.push_back(units);
    Line1.push_back(line);
    Label1Place.push_back({0, 600, 2100, 285});
    Label2Place.push_back({120, 960, 1860, 495});
    Label3Place.push_back({0, 1560, 2100, 210});
    LineY.push_back(1800);
    for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(value), static_cast<QWidget *>(units)})
        w->setProperty("index", 0);
    placeLabelSet(0);

    Picture1 = new PictureBox(5295, 6015, m_client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->Move(2100, 600, 5295, 6015);
    Frame1 = new QFrame(Picture1);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAutoFillBackground(true);
    QPalette white = Frame1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Frame1->setPalette(white);
    Frame1Place = {0, 600, 5295, 5775};
    place(Frame1, Frame1Place);
    Pic2 = new PictureBox(4935, 1575, Frame1);
    Pic2->setObjectName(QStringLiteral("Pic2"));
    Pic2->Move(0, 240, 4935, 1575);
    Picture3 = new PictureBox(495, 1575, Pic2);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->Move(0, 0, 495, 1575);
    VScroll1 = new QScrollBar(Qt::Vertical, m_client);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1Place = {7395, 1320, 255, 5295};
    place(VScroll1, VScroll1Place);
    for (Canvas *c : {static_cast<Canvas *>(&Pic2->canvas()), static_cast<Canvas *>(&Picture3->canvas()),
                      static_cast<Canvas *>(&Picture2), static_cast<Canvas *>(&Pic3_Hidden)}) {
        c->FontName = QStringLiteral("Arial");
        c->FontSize = 7.5;
    }

    m_graph = std::make_unique<ExternalData::ExtGraph>(
        Graph::PagePictures{&Picture1->canvas(), &Pic2->canvas(), &Picture3->canvas(), &Pic4, &Picture2, &Pic3_Hidden}, *this,
        settings);
    ApplyScroll(m_graph->page.VScroll1);
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int v) {
        m_graph->page.VScroll1.Value = v;
        m_graph->VScroll1_Change();
    });
    setMouseTracking(true);
    for (QWidget *w : findChildren<QWidget *>())
        watch(w);
}

frmExtGraphForm::~frmExtGraphForm() = default;

QAction *frmExtGraphForm::button(const QString &key) const
{
    for (QAction *a : Toolbar1->actions())
        if (a->data().toString() == key)
            return a;
    return nullptr;
}

void frmExtGraphForm::watch(QWidget *w)
{
    w->installEventFilter(this);
    w->setMouseTracking(true);
}

void frmExtGraphForm::placeLabelSet(int k)
{
    place(Label1[k], Label1Place[k]);
    place(Label2[k], Label2Place[k]);
    place(Label3[k], Label3Place[k]);
    Line1[k]->setGeometry(0, px(LineY[k]), px(2100), 1);
}

void frmExtGraphForm::Form_Load()
{
    ErrorTrap::Run(Caption(), QStringLiteral("Form_Load"), {
        [&] {
            QFont f(QStringLiteral("Arial"));
            f.setPointSizeF(gFontSize > 0 ? gFontSize : 10);
            m_client->setFont(f);
        },
        [&] {
            Pic2->SetHeight(vb::Val(gMaximumTime));
            Pic2->canvas().SetScaleHeight(3 * vb::RoundHalfEven(Pic2->canvas().ScaleHeight() / 3));
        },
        [&] {
            // Label set 1 measured with the first field's name.
            const auto &fields = m_graph->objImportData->m_Fields;
            const QString text = fields.isEmpty() ? QStringLiteral("Parameter Name") : fields.front()->DisplayName;
            ImageCanvas measure(15, 15);
            measure.FontName = QStringLiteral("Arial");
            measure.FontSize = m_client->font().pointSizeF();
            const double h = measure.TextHeight(text);
            Label1[0]->setFont(labelFont(m_client->font().pointSizeF()));
            Label2[0]->setFont(labelFont(m_client->font().pointSizeF()));
            const int lines = measure.TextWidth(text) > Label1Place[0].Width ? 2 : 1;
            // Never less than the labels' own faces need: one taller than Arial would clip them.
            const auto atLeast = [](double twips, const QLabel *l, int n) {
                return std::max(twips, double(Twips::FromPx(n * QFontMetrics(l->font()).height() + 2 * l->frameWidth())));
            };
            Label1Place[0].Height = atLeast(1.08 * h * lines, Label1[0], lines);
            Label2Place[0].Top = Label1Place[0].Top + Label1Place[0].Height + 30;
            Label2Place[0].Height = atLeast(1.2 * h, Label2[0], 1);
            Label3Place[0].Height = atLeast(Label3Place[0].Height, Label3[0], 1);
            Label3Place[0].Top = Label2Place[0].Top + Label2Place[0].Height + 30;
            LineY[0] = Label3Place[0].Top + Label3Place[0].Height + 30;
            placeLabelSet(0);
        },
        [&] {
            Pic4.Resize(Pic2->Width(), Pic2->Height());
            Picture2.Resize(Pic2->Width(), Pic2->Height());
        },
        [&] {
            m_loaded = true;
            m_graph->Form_Load();
        },
        [&] {
            const QList<QAction *> actions = Toolbar1->actions();
            for (int i : {0, 3, 4, 5})
                actions.at(i)->setEnabled(false);
        },
        [&] {
            Frame1Place.Top = m_graph->page.HeaderBottom + 100;
            Frame1Place.Height = Pic2->Height() + 100;
            place(Frame1, Frame1Place);
            Pic2->SetTop(0);
        },
        [&] {
            VScroll1Place.Top = Picture1->Top() + Frame1Place.Top;
            VScroll1Place.Height = Picture1->Height() - (VScroll1Place.Top - Picture1->Top());
            place(VScroll1, VScroll1Place);
            m_graph->page.VScroll1.Min = 0;
            m_graph->page.VScroll1.SmallChange = 1;
            m_graph->page.VScroll1.LargeChange = 4;
            ApplyScroll(m_graph->page.VScroll1);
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
    m_loaded = false;
    m_graph->Form_Unload();
}

void frmExtGraphForm::Form_Resize()
{
    ErrorTrap::Run(Caption(), QStringLiteral("Form_Resize"), {
        [&] {
            const double h = Twips::FromPx(height()) - 1185;
            if (h > 0)
                Picture1->SetHeight(h);
        },
        [&] {
            const double h = Picture1->Height() - (VScroll1Place.Top - Picture1->Top());
            if (h > 0) {
                VScroll1Place.Height = h;
                place(VScroll1, VScroll1Place);
            }
        },
        [&] {
            Pic4.Resize(Pic2->Width(), Pic2->Height());
            Picture2.Resize(Pic2->Width(), Pic2->Height());
        },
    });
}

void frmExtGraphForm::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    Toolbar1->setGeometry(0, 0, m_client->width(), px(kToolbarHeight));
    if (m_loaded)
        Form_Resize();
}

void frmExtGraphForm::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    QMdiSubWindow::closeEvent(event);
}

bool frmExtGraphForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease))
        return QMdiSubWindow::eventFilter(watched, event);
    const auto *me = static_cast<QMouseEvent *>(event);
    const QPoint pos = me->position().toPoint();
    const auto later = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
    const QString name = w->objectName();
    const bool label = w->parentWidget() == m_client &&
                       (name == QLatin1String("Label1") || name == QLatin1String("Label2") || name == QLatin1String("Label3"));
    if (label) {
        const int index = w->property("index").toInt();
        const int which = name.back().digitValue();
        if (type == QEvent::MouseMove) {
            IBeamPointer();
        } else if (type == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
            later([this, index] { m_graph->Label_MouseDown(index, 2); });
        } else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && w->rect().contains(pos)) {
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
            m_graph->Pic2_MouseMove(c.Height() > 0 ? Twips::FromPx(pos.y()) * c.ScaleHeight() / c.Height() : 0);
        }
    } else if (type == QEvent::MouseMove) {
        DefaultPointer();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void frmExtGraphForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F7)
        m_graph->Form_KeyDown(118);
    QMdiSubWindow::keyPressEvent(event);
}

void frmExtGraphForm::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        ErrorTrap::Run(Caption(), QStringLiteral("Form_KeyUp"), [&] { Help::ShowContext(gHelpFile, kHelpContext); });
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
    Label2[set - 1]->setText(value);
    Label3[set - 1]->setText(units);
    for (QLabel *l : {Label1[set - 1], Label2[set - 1], Label3[set - 1]})
        setForeColor(l, color);
}

void frmExtGraphForm::SetValueLabel(int set, const QString &text)
{
    if (set < 1 || set > labelSets())
        vb::Raise(vb::ErrSubscript);
    Label2[set - 1]->setText(text);
}

void frmExtGraphForm::LoadAnotherFrame(int n)
{
    if (n < 2 || n - 1 > labelSets())
        vb::Raise(vb::ErrSubscript);
    if (n <= labelSets()) // made again
        UnloadFrame(n);
    const int k = n - 1, prev = n - 2;
    auto copyLabel = [&](QLabel *from) {
        auto *l = new QLabel(from->text(), m_client);
        l->setObjectName(from->objectName());
        l->setProperty("index", k);
        l->setAlignment(from->alignment());
        l->setWordWrap(from->wordWrap());
        l->setFrameStyle(from->frameStyle());
        l->setAutoFillBackground(from->autoFillBackground());
        l->setFont(from->font());
        l->setPalette(from->palette());
        l->setToolTip(from->toolTip());
        watch(l);
        return l;
    };
    Label1.push_back(copyLabel(Label1[0]));
    Label2.push_back(copyLabel(Label2[0]));
    Label3.push_back(copyLabel(Label3[0]));
    auto *line = new QFrame(m_client);
    line->setObjectName(QStringLiteral("Line1"));
    line->setAutoFillBackground(true);
    line->setPalette(Line1[0]->palette());
    Line1.push_back(line);
    const double d = 1.05 * (LineY[size_t(prev)] - Label1Place[size_t(prev)].Top);
    Label1Place.push_back(Label1Place[size_t(prev)]);
    Label2Place.push_back(Label2Place[size_t(prev)]);
    Label3Place.push_back(Label3Place[size_t(prev)]);
    Label1Place.back().Top += d;
    Label2Place.back().Top += d;
    Label3Place.back().Top += d;
    LineY.push_back(LineY[size_t(prev)] + d);
    placeLabelSet(k);
    for (QWidget *w : {static_cast<QWidget *>(Label1[k]), static_cast<QWidget *>(Label2[k]),
                       static_cast<QWidget *>(Label3[k]), static_cast<QWidget *>(line)})
        w->show();
}

void frmExtGraphForm::UnloadFrame(int n)
{
    if (n < 2)
        return;
    // Sets go from the last: a set in the middle takes those below it along.
    while (labelSets() >= n) {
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
        LineY.pop_back();
    }
}

void frmExtGraphForm::ApplyScroll(const Graph::ScrollBarState &state)
{
    const QSignalBlocker quiet(VScroll1);
    VScroll1->setRange(state.Min, state.Max);
    VScroll1->setValue(state.Value);
    VScroll1->setSingleStep(state.SmallChange);
    VScroll1->setPageStep(state.LargeChange);
    VScroll1->setVisible(state.Visible);
}

void frmExtGraphForm::TimeColumnChanged()
{
    Picture3->SetLeft(0);
    Picture3->SetTop(0);
}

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
    return c->red() | (c->green() << 8) | (c->blue() << 16);
}

void frmExtGraphForm::ShowFieldProperties(const std::shared_ptr<clsField> &field)
{
    frmProperties dialog(this);
    dialog.SetData(field);
    dialog.Form_Load();
    Dialogs::ShowModal(dialog);
}

void frmExtGraphForm::Repaint() { update(); }
