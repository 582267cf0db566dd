/*
 * Runs the print preview of a graph: a scaled page carrying a logo and a header box, with a
 * toolbar and a panel of adjustments. Places are kept in page millimetres in s.page and turned
 * into pixels for the controls, so preview, printer and JPEG work from the same numbers. Form_Load
 * restores the remembered layout and draws the page's furniture; buttons and mouse then change the
 * state and draw again, with curves and comments laid over a fresh header. Form_Unload writes the
 * layout back to the globals. Work goes through ErrorTrap in steps, and the wait pointer is taken
 * back when a step throws.
 */
#include "frmprintgraph.h"

#include "frmimage.h"
#include "pagejpeg.h"
#include "printgraphpaper.h"

#include "graph/graphdialogs.h"
#include "graph/globals.h"
#include "graph/zoomview.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/hooks.h"
#include "platform/picturebox.h"
#include "platform/printerchoice.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/jobtexts.h"
#include "settings/translation.h"

#include <QRegularExpression>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QTime>
#include <QToolBar>

#include <cmath>
#include <utility>

namespace {
constexpr double kPageW = PrintGraph::kPageWidth;
// Where the header box stands until it is placed, page millimetres.
constexpr double kHeaderLeft = PrintGraph::kFrameLeft, kHeaderTop = 10;
constexpr double kPageH = PrintGraph::kPageHeight;
// Times are counted in days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;
const QString kDefaultFont = QStringLiteral("MS Sans Serif");

// Design sizes are in twips, 1440 to the inch, while Qt's geometry is in pixels.
QRect twipsRect(int left, int top, int width, int height)
{
    return {Twips::ToPx(left), Twips::ToPx(top), Twips::ToPx(width), Twips::ToPx(height)};
}

// A typed date with an optional time: the program's "dd-mmm-yyyy hh:mm:ss" (months named in
// English or the user's language),
// or "yyyy-mm-dd", "dd/mm/yyyy", "dd.mm.yyyy"; the time "h:mm" or "h:mm:ss".
std::optional<double> readMoment(const QString &text)
{
    // Runs of blanks are collapsed first, so two blanks before the time do no harm. A third part
    // is refused: "31-Mar-2024 10:15 PM" gives no result.
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return std::nullopt;
    const QLocale c = QLocale::c();
    // A month's name in English or the user's language, any letter case: "mAR" reads as "Mar".
    const QString day = parts[0];
    // Exactly three letters stand for the month and four digits for the year, so "31-March-2024"
    // or "31-Mar-24" does not match. The expression is static, so it is built once.
    static const QRegularExpression named(QStringLiteral("^(\\d{1,2})-(\\p{L}{3})-(\\d{4})$"));
    QDate d;
    if (const auto m = named.match(day); m.hasMatch())
        d = QDate(m.captured(3).toInt(), MonthOfName(m.captured(2)), m.captured(1).toInt());
    // The day stands before the month in the slashed and dotted forms: "5/3/2024" is 5 March. A
    // date already read from a month's name skips this loop, and an impossible one such as
    // 31-Feb-2024 fits none of these patterns and is refused below.
    for (const char *f : {"yyyy-M-d", "d/M/yyyy", "d.M.yyyy"}) {
        if (d.isValid())
            break;
        d = c.toDate(day, QString::fromLatin1(f));
        if (d.isValid())
            break;
    }
    if (!d.isValid())
        return std::nullopt;
    // The result is a day number with the time as its fraction, so 06:00 adds 0.25. Without a time
    // the moment is midnight.
    double when = vb::DateSerial(d.year(), d.month(), d.day());
    if (parts.size() == 2) {
        // The longer form is tried first, then hours and minutes alone. A second part that is no
        // time refuses the whole text, so a mistyped time is not quietly taken as midnight.
        QTime t = c.toTime(parts[1], QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = c.toTime(parts[1], QStringLiteral("H:mm"));
        if (!t.isValid())
            return std::nullopt;
        when += vb::TimeSerial(t.hour(), t.minute(), t.second());
    }
    return when;
}

// Four lines joined by CR LF, the separator that Picture4_Text splits at; another separator would
// print the header as a single line. An empty value leaves its label standing alone.
QString headerText(const QString &client, const QString &field, const QString &well, const QString &job)
{
    const QString crlf = QStringLiteral("\r\n");
    return getmsg(QStringLiteral(" Client : "), 568) + client + crlf + getmsg(QStringLiteral(" Field  : "), 569) + field + crlf +
           getmsg(QStringLiteral(" Well   : "), 570) + well + crlf + getmsg(QStringLiteral(" Job    : "), 571) + job;
}

// The toolbar's keys in their groups; an empty key is a separator.
struct Key {
    // The key becomes the action's name and data, selects the drawing in keyIcon and the branch in
    // Toolbar1_ButtonClick, and is what button() searches for, so renaming one means changing all
    // of these.
    const char *key;
    const char *tip;
};
constexpr Key kKeys[] = {
    {"InsertText", "Insert Header Information"}, {"Logo", "Insert Company Logo"}, {"", ""},
    {"Zoom", "Select time interval"}, {"FullView", "Back to Full View"}, {"", ""},
    {"DrawCurves", "Plot the actual data"}, {"Comments", "Place comments on graph"}, {"Print", "Print the graph"}, {"", ""},
    {"AutoScale", "Manual Scaling"},
};

// The outline of a control being dragged: a rectangle of its size that follows the pointer,
// black over a white line so that it shows on the page and on the curves alike.
class DragOutline : public QWidget {
public:
    explicit DragOutline(QWidget *parent) : QWidget(parent)
    {
        // The outline lies above the page during a drag, so it lets mouse events through. Without
        // a system background its middle stays clear and only the border is painted.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QRect &side : {QRect(r.left(), r.top(), r.width(), 2), QRect(r.left(), r.bottom() - 1, r.width(), 2),
                                  QRect(r.left(), r.top(), 2, r.height()), QRect(r.right() - 1, r.top(), 2, r.height())})
            p.drawRect(side);
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        // A drawn rectangle reaches one pixel beyond its width, hence the 3 on the far sides. In a
        // widget 50 pixels wide the black bands take 0 to 1 and 48 to 49, and the white line runs
        // at 2 and 47, right beside them.
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
};

// Draws the picture for a key on a transparent 20 by 20 pixmap. A key without a branch of its own
// gets the last drawing, a sheet with ticks at the left; of the toolbar's keys that is AutoScale.
QIcon keyIcon(const QString &key)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(Qt::white);
    if (key == QLatin1String("InsertText")) {
        p.drawRect(2, 3, 16, 12);
        p.drawLine(5, 7, 15, 7);
        p.drawLine(5, 11, 12, 11);
    } else if (key == QLatin1String("Logo")) {
        p.drawRect(2, 3, 16, 14);
        p.setBrush(QColor(0, 120, 200));
        p.drawEllipse(QPointF(10, 10), 4.5, 4.5);
    } else if (key == QLatin1String("Zoom")) {
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        p.setPen(QPen(QColor(40, 40, 40), 2.5));
        p.drawLine(12, 12, 18, 18);
    } else if (key == QLatin1String("FullView")) {
        p.drawRect(3, 2, 14, 16);
        p.drawLine(6, 6, 14, 6);
        p.drawLine(6, 14, 14, 14);
        p.drawLine(10, 6, 10, 14);
    } else if (key == QLatin1String("DrawCurves")) {
        p.drawRect(2, 2, 16, 16);
        p.setPen(QPen(QColor(200, 0, 0), 1.6));
        p.drawLine(4, 14, 8, 6);
        p.drawLine(8, 6, 12, 12);
        p.drawLine(12, 12, 16, 4);
    } else if (key == QLatin1String("Comments")) {
        p.setBrush(QColor(255, 250, 205));
        p.drawRoundedRect(2, 3, 16, 11, 3, 3);
        p.drawLine(6, 14, 5, 18);
    } else if (key == QLatin1String("Print")) {
        p.drawRect(6, 2, 8, 6);
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(2, 8, 16, 7);
        p.setBrush(Qt::white);
        p.drawRect(5, 13, 10, 5);
    } else {
        p.drawRect(3, 2, 14, 16);
        for (int y = 5; y <= 15; y += 5)
            p.drawLine(3, y, 8, y);
    }
    return ColourScheme::Icon(pm);
}
} // namespace

void frmPrintGraph::Show(QWidget *parent)
{
    // The dialog lives on the stack for as long as it is shown; leaving this function destroys it,
    // and the destructor unloads it if done() has not.
    frmPrintGraph form(parent);
    Dialogs::ShowModal(form);
}

void frmPrintGraph::InstallHooks()
{
    // The hooks already installed are fetched, one is replaced and the whole set is put back;
    // installing a fresh set here would drop the others.
    GraphDialogs::Hooks hooks = HookPoint::Installed<GraphDialogs::Hooks>();
    hooks.showPrintGraph = [] { frmPrintGraph::Show(QApplication::activeWindow()); };
    GraphDialogs::Install(std::move(hooks));
}

// Builds the controls with their design sizes and texts, then translates them and loads. Form_Load
// comes last because it uses nearly everything made here: the page box, the header box, the logo,
// the toolbar's actions and the panel's fields.
frmPrintGraph::frmPrintGraph(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), s(State())
{
    setObjectName(QStringLiteral("frmPrintGraph"));
    setWindowTitle(QStringLiteral("Graph Print Preview"));
    setModal(true);

    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(8.25);
    bold.setBold(true);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setGeometry(0, 0, 0, Twips::ToPx(420));
    for (const Key &k : kKeys) {
        // An empty key is a string whose first character is the terminator, so this test finds the
        // separators.
        if (!*k.key) {
            Toolbar1->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(k.key);
        QAction *a = Toolbar1->addAction(keyIcon(key), QString());
        a->setObjectName(key);
        a->setData(key);
        a->setToolTip(QString::fromLatin1(k.tip));
        // The key is captured by value, since the loop's own string is gone by the time the button
        // is pressed.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
    }
    const auto toolButton = [&](const char *name, const char *text, int width) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(bold);
        // Push buttons in a dialog become automatic defaults unless told otherwise, and Enter
        // could then press one of these; Enter is meant for O.K. on the panel.
        b->setAutoDefault(false);
        b->setFixedSize(Twips::ToPx(width), Twips::ToPx(375));
        Toolbar1->addWidget(b);
        return b;
    };
    Command1 = toolButton("Command1", "Change Font", 1575);
    Command1->setToolTip(QStringLiteral("Change Font"));
    Command3 = toolButton("Command3", "Adjustments", 1935);
    Command4 = toolButton("Command4", "Save to File", 1695);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

    Picture1 = new PictureBox(2100, 2970, this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // The page as it will print: black on white whatever the screen's scheme.
    Picture1->setProperty("paper", true);
    // Without tracking, move events come only while a button is held, and the tool tip with the
    // time under the pointer would not follow it.
    Picture1->setMouseTracking(true);
    // The page's mouse events reach the Picture1_ handlers through eventFilter, which first turns
    // pixels into page millimetres.
    Picture1->installEventFilter(this);
    // The header box and the logo are children of the page box, so the pixels that pixelX and
    // pixelY give can be used as their positions directly.
    Picture4 = new PictureBox(2535, 1095, Picture1);
    Picture4->setObjectName(QStringLiteral("Picture4"));
    Picture4->setProperty("paper", true);
    Picture4->hide();
    Image1 = new QLabel(Picture1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setToolTip(QStringLiteral("Right click to resize"));
    Image1->resize(Twips::ToPx(855), Twips::ToPx(495));
    Image1->installEventFilter(this);
    Image1->hide();
    Band = new QRubberBand(QRubberBand::Rectangle, Picture1);
    Band->hide();
    // The outline belongs to the dialog and not to the page, so a drag can be followed beyond the
    // page's edge. Its positions are therefore dialog coordinates, unlike the logo's.
    LogoOutline = new DragOutline(this);
    LogoOutline->setObjectName(QStringLiteral("LogoOutline"));

    // The Adjustments panel: blue with light yellow texts.
    Picture3 = new QWidget(this);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setAutoFillBackground(true);
    ColourScheme::SetColour(Picture3, QPalette::Window, QColor(0, 0, 255));
    ColourScheme::SetColour(Picture3, QPalette::WindowText, QColor(255, 255, 128));
    ColourScheme::SetColour(Picture3, QPalette::Base, QColor(0, 0, 255));
    ColourScheme::SetColour(Picture3, QPalette::Text, QColor(255, 255, 128));
    Picture3->resize(Twips::ToPx(6975), Twips::ToPx(4215));
    // The order is shared: rows 0 to 3 are the header's texts, and rows 4 to 9 are the numbers
    // that FillPicture3Info writes and Command2_Click reads back in this same sequence. Moving a
    // row means changing all three places.
    static const char *const labels[] = {"Client", "Field", "Well", "Job", "Logo Top", "Logo Left", "Logo Height", "Logo Width", "HeaderTop", "Header Left"};
    for (int i = 0; i < 10; ++i) {
        const bool wide = i < 4;
        // Rows are 360 twips apart: row 0 stands at 120 and row 9 at 3360, which leaves the next
        // place, 3720, for the O.K. button.
        const int y = 120 + 360 * i;
        auto *l = new QLabel(QString::fromLatin1(labels[i]), Picture3);
        l->setObjectName(QStringLiteral("Label1"));
        // Labels and fields share one object name across the rows, so the index property is what
        // tells them apart.
        l->setProperty("index", i);
        l->setFont(bold);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(twipsRect(120, y, wide ? 2055 : 3015, 285));
        auto *t = new QLineEdit(Picture3);
        t->setObjectName(QStringLiteral("Text3"));
        t->setProperty("index", i);
        t->setFont(bold);
        t->setAlignment(wide ? Qt::AlignLeft : Qt::AlignHCenter);
        t->setGeometry(twipsRect(wide ? 2280 : 3240, y, wide ? 3015 : 1575, 315));
        Label1[std::size_t(i)] = l;
        Text3[std::size_t(i)] = t;
    }
    Command2 = new QPushButton(QStringLiteral("O.K."), Picture3);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(bold);
    Command2->setGeometry(twipsRect(3240, 3720, 1575, 375));
    Command2->setDefault(true);
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    Picture3->hide();

    Help::InstallF1(this, 1600);
    s.page.Caption = windowTitle();
    s.page.DefaultPointer = [this] { hourglass(false); };
    // The design texts in the user's language first, so the tool tips the load sets stand.
    ::TranslateForm(this);
    Form_Load();
}

frmPrintGraph::~frmPrintGraph()
{
    // Covers a dialog destroyed without having been closed, so that its layout is still remembered
    // and its source closed.
    if (!m_unloaded)
        Form_Unload();
    // The callback holds this dialog's address, so it is taken away before the dialog is gone.
    s.page.DefaultPointer = nullptr;
}

void frmPrintGraph::done(int r)
{
    // Accepting, rejecting and closing a QDialog all end in done(), so the unload stands here. The
    // flag keeps a second call, or the destructor after it, from unloading twice.
    if (!m_unloaded)
        Form_Unload();
    QDialog::done(r);
}

// Gives null for a key that no action carries. The callers use the result unchecked, so the keys
// they name must stay in kKeys.
QAction *frmPrintGraph::button(const QString &key) const
{
    for (QAction *a : Toolbar1->actions())
        if (a->data().toString() == key)
            return a;
    return nullptr;
}

// Runs the steps under ErrorTrap with the dialog's title and the procedure's name. Each step is
// wrapped so that an error first restores the pointer and then travels on to the trap. A step that
// merely returns early gets no such help and has to switch the pointer back itself, as the
// cancelled print does.
bool frmPrintGraph::run(const char *procedure, std::initializer_list<std::function<void()>> steps)
{
    std::vector<ErrorTrap::Step> list;
    for (const auto &st : steps)
        list.push_back([this, st] {
            try {
                st();
            } catch (...) {
                hourglass(false);
                throw;
            }
        });
    return ErrorTrap::Run(windowTitle(), QString::fromLatin1(procedure), list);
}

// The calls do not nest: a single "off" ends the waiting pointer, however many "on" calls came
// before it.
void frmPrintGraph::hourglass(bool on)
{
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// ---------------------------------------------------------------- page coordinates

double frmPrintGraph::pageX(double px) const { return px * kPageW / Picture1->width(); }
double frmPrintGraph::pageY(double px) const { return px * kPageH / Picture1->height(); }
// Rounds to the nearest pixel, so going to pixels and back is not exact. On a page of 210 mm shown
// 420 pixels wide, 10.3 mm becomes pixel 21, which reads back as 10.5 mm. That is why places are
// stored in millimetres and not read from the controls.
int frmPrintGraph::pixelX(double mm) const { return int(std::lround(mm * Picture1->width() / kPageW)); }
int frmPrintGraph::pixelY(double mm) const { return int(std::lround(mm * Picture1->height() / kPageH)); }

// Sets the logo's place in the page and on the screen together; moving the label alone would leave
// the printed logo where it was.
void frmPrintGraph::placeLogo(double left, double top, double width, double height)
{
    s.page.Image1.Left = float(left);
    s.page.Image1.Top = float(top);
    s.page.Image1.Width = float(width);
    s.page.Image1.Height = float(height);
    // A size below zero, which can be typed in the panel, is shown as zero, while the page keeps
    // the number as given.
    Image1->setGeometry(pixelX(left), pixelY(top), std::max(pixelX(width), 0), std::max(pixelY(height), 0));
}
void frmPrintGraph::placeHeader(double left, double top)
{
    // The place is kept in millimetres; the box shows it to the nearest pixel.
    s.page.Picture4.Left = float(left);
    s.page.Picture4.Top = float(top);
    Picture4->move(pixelX(left), pixelY(top));
}

// These read the page's millimetres and not the label's pixels, so scaling the logo several times
// does not add up pixel rounding.
double frmPrintGraph::logoLeft() const { return s.page.Image1.Left; }
double frmPrintGraph::logoTop() const { return s.page.Image1.Top; }
double frmPrintGraph::logoWidth() const { return s.page.Image1.Width; }
double frmPrintGraph::logoHeight() const { return s.page.Image1.Height; }

void frmPrintGraph::setLogoPicture(const QImage &picture)
{
    // The picture goes to three places: the full image kept here for its pixel size and for the
    // JPEG, the label's pixmap for the screen, and the page's shared copy for drawing. An empty
    // image leaves the page's pointer null.
    m_logoPicture = picture;
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap::fromImage(picture));
    s.page.Image1.Picture = picture.isNull() ? nullptr : std::make_shared<const QImage>(picture);
}

// Loads gCompanyLogoFile; a file that is no picture raises, leaving the logo empty.
void frmPrintGraph::loadLogoPicture()
{
    // Emptied before the load is tried, so that a failure does not leave the former logo standing.
    setLogoPicture(QImage());
    QImage picture;
    if (gCompanyLogoFile.isEmpty() || !picture.load(gCompanyLogoFile))
        vb::Raise(53, getmsg(QStringLiteral("File not found: "), 22202) + gCompanyLogoFile);
    setLogoPicture(picture);
}

// What the drawing needs from the controls on the page.
void frmPrintGraph::syncPage()
{
    // isHidden tells whether the control itself was hidden. isVisible would also be false while
    // the dialog is not yet on the screen, and Form_Load draws the page at just that time, from
    // the constructor.
    s.page.Image1.Visible = !Image1->isHidden();
    s.page.Picture4.Visible = !Picture4->isHidden();
    // The box's height is known only in pixels, so it is converted here, before the page is drawn
    // or printed.
    s.page.Picture4.Height = float(pageY(Picture4->height()));
}

void frmPrintGraph::drawHeader()
{
    syncPage();
    // A header drawing starts the page anew, so both flags fall. A caller that wants curves or
    // comments to stay has to draw them again afterwards.
    m_curvesOnPreview = m_commentsOnPreview = false;
    s.page.DrawHeader(Picture1->canvas());
}

void frmPrintGraph::drawFurnitureAgain()
{
    // The flags are copied first because drawHeader clears them; read after it, they would both be
    // false and nothing would be laid back on the page.
    const bool curves = m_curvesOnPreview;
    const bool comments = m_commentsOnPreview;
    drawHeader();
    if (!curves && !comments)
        return;
    hourglass(true);
    if (curves) {
        drawCurvesOnPreview();
        Picture4_Text(gHeaderText);
    }
    if (comments)
        drawCommentsOnPreview();
    hourglass(false);
}

void frmPrintGraph::drawCurvesOnPreview()
{
    s.page.mDestination = PrintGraph::kPicture1;
    // Set before the drawing, so curves that stop part way through on an error still count as
    // being on the preview.
    m_curvesOnPreview = true;
    s.page.DrawCurves(Picture1->canvas());
}

void frmPrintGraph::drawCommentsOnPreview()
{
    s.page.mDestination = PrintGraph::kPicture1;
    m_commentsOnPreview = true;
    s.page.InsertReportComments(Picture1->canvas());
}

double frmPrintGraph::TimeAt(double y) const
{
    // The height of the plot stands for four time divisions. Half way down, f is 0.5 and the
    // result is the start plus two divisions, two hours later when a division is one hour. The
    // value is not clamped: below the plot f passes 1 and the time runs on.
    const float f = float((y - double(s.page.mPlotTop)) / (PrintGraph::kPreviewBottom - double(s.page.mPlotTop)));
    return s.page.PrintStartTime + 4 * s.page.TimeDivision * double(f);
}

// ---------------------------------------------------------------- load and unload

void frmPrintGraph::Form_Load()
{
    PrintGraph::PrintGraphPage &page = s.page;
    // The order of the steps matters. The page box gets its size before anything is placed on it,
    // since pixelX and pixelY divide up that size; the remembered places are taken over before
    // FillPicture3Info shows them; and the times are found before the header is drawn.
    run("Form_Load", {
        [&] {
            page.mRecordsetOpen = false;
            page.mSelectingTime = false;
        },
        [&] {
            const QRect area = screen() ? screen()->geometry() : QRect(0, 0, 1280, 800);
            // The window is a square of nine tenths of the screen's height, centred. On a screen
            // of 1920 by 1080 it measures 972 pixels and stands at 474, 54. Without a screen, 1280
            // by 800 is assumed.
            const int h = int(0.9 * area.height());
            setFixedSize(h, h);
            move(area.x() + (area.width() - h) / 2, area.y() + (area.height() - h) / 2);
        },
        [&] {
            s.mCurvesShown = false;
            s.mCommentsShown = false;
        },
        [&] {
            if (gCurrentFont.trimmed().isEmpty())
                gCurrentFont = kDefaultFont;
        },
        [&] { page.Zoom = 50; },
        [&] {
            // The page takes 85 % of the window's height, and its width follows the paper's
            // proportions: in a window of 972 pixels it is 826 high, and for A4 584 wide.
            const int h = int(0.85 * height());
            const int w = int(std::lround(h * kPageW / kPageH));
            Picture1->Move(Twips::FromPx((width() - w) / 2), 720, Twips::FromPx(w), Twips::FromPx(h));
            Toolbar1->setGeometry(0, 0, width(), Twips::ToPx(420) + 8);
            // The header box at its designed size, inside the page's margins: level with the
            // frame's left edge, as far below the top as the frame lies below it.
            Picture4->Move(120, 120, 2535, 1095);
            placeHeader(kHeaderLeft, kHeaderTop);
        },
        [&] {
            QAction *logo = button(QStringLiteral("Logo"));
            logo->setEnabled(!gCompanyLogoFile.isEmpty());
            // A button that cannot be pressed says where its file is chosen.
            if (gCompanyLogoFile.isEmpty())
                logo->setToolTip(getmsg(QStringLiteral("Insert Company Logo: first choose the logo file by clicking the company logo at the "
                                                       "right of the main window, under the toolbar (View, Company Logo shows it)."),
                                        31500));
        },
        [&] {
            if (!gLogoInserted)
                return;
            // The remembered size has to stand. Without this flag, hiding the logo and inserting
            // it again would set it back to its picture's own size.
            m_logoStretch = true;
            placeLogo(gPrintGraphImageX, gPrintGraphImageY, gPrintGraphImageW, gPrintGraphImageH);
            s.mLogoHeight = gPrintGraphImageH;
            s.mLogoWidth = gPrintGraphImageW;
            s.mLogoLeft = gPrintGraphImageX;
            s.mLogoTop = gPrintGraphImageY;
            Image1->show();
            button(QStringLiteral("Logo"))->setToolTip(getmsg(QStringLiteral("Remove Company Logo"), 256));
            // Loading comes last in the step because it raises when the file cannot be read; the
            // place, the size and the tool tip are set by then.
            loadLogoPicture();
        },
        [&] { Picture4->setVisible(gTextInserted); },
        [&] {
            // A left place above zero marks a header that was placed in an earlier preview.
            if (gPrintGraphText1X > 0) {
                placeHeader(gPrintGraphText1X, gPrintGraphText1Y);
                s.mHeaderLeft = gPrintGraphText1X;
                s.mHeaderTop = gPrintGraphText1Y;
                Picture4_Text(gHeaderText);
                button(QStringLiteral("InsertText"))->setToolTip(getmsg(QStringLiteral("Remove Header Information"), 257));
            } else if (s.mHeaderLeft == 0 && s.mHeaderTop == 0) {
                // Never placed: the panel shows the place the box has, so its O.K. keeps it there.
                s.mHeaderLeft = float(kHeaderLeft);
                s.mHeaderTop = float(kHeaderTop);
            }
        },
        [&] { FillPicture3Info(); },
        [&] { page.FilesAndTime(); },
        [&] { drawHeader(); },
    });
}

void frmPrintGraph::Form_Unload()
{
    // Set before the steps run, so that an unload that meets an error is not started again by the
    // destructor.
    m_unloaded = true;
    run("Form_Unload", {
        [&] {
            gLogoInserted = !Image1->isHidden();
            gTextInserted = !Picture4->isHidden();
        },
        [&] {
            // A logo hidden at closing leaves its remembered place and size as they were; the
            // header box below is treated alike.
            if (Image1->isHidden())
                return;
            gPrintGraphImageH = s.page.Image1.Height;
            gPrintGraphImageW = s.page.Image1.Width;
            gPrintGraphImageX = s.page.Image1.Left;
            gPrintGraphImageY = s.page.Image1.Top;
        },
        [&] {
            if (Picture4->isHidden())
                return;
            gPrintGraphText1X = s.page.Picture4.Left;
            gPrintGraphText1Y = s.page.Picture4.Top;
        },
        [&] { s.page.CloseSource(); },
    });
}

void frmPrintGraph::FillPicture3Info()
{
    run("FillPicture3Info", {[&] {
        // In the order of the panel's rows: the logo's top goes to field 4 and the header's left
        // to field 9. One decimal is shown, so 12.34 mm appears as 12.3, and that is the number
        // O.K. takes.
        const float values[] = {s.mLogoTop, s.mLogoLeft, s.mLogoHeight, s.mLogoWidth, s.mHeaderTop, s.mHeaderLeft};
        for (int i = 0; i < 6; ++i)
            Text3[std::size_t(4 + i)]->setText(vb::Format(double(values[i]), QStringLiteral("#0.0")));
        // The labels alone, only where the box shows no header yet: printed over one they would
        // stand twice at the same place.
        if (m_headerShown.isEmpty())
            Picture4_Text(headerText(Text3[0]->text(), Text3[1]->text(), Text3[2]->text(), Text3[3]->text()));
    }});
}

void frmPrintGraph::Picture4_Text(const QString &text)
{
    run("Picture4_Text", {[&] {
        ImageCanvas &c = Picture4->canvas();
        // The box shows one header: printed again over itself, the text would grow bolder.
        c.Cls();
        // Remembered so that FillPicture3Info can tell whether the box already carries a header.
        m_headerShown = text;
        c.SetScaleMode(Canvas::Scale::Twips);
        c.FontName = Picture4->font().family();
        // Zero means that no size has been chosen, and the canvas keeps its own.
        if (m_headerFontSize > 0)
            c.FontSize = m_headerFontSize;
        c.ForeColor = 0;
        // The height is set once and Print moves it down line by line; the left edge is set again
        // for each line.
        c.CurrentY = 5;
        for (const QString &line : text.split(QStringLiteral("\r\n"))) {
            c.CurrentX = 5;
            c.Print(line);
        }
        c.Refresh();
    }});
}

// ---------------------------------------------------------------- toolbar

void frmPrintGraph::Toolbar1_ButtonClick(const QString &key)
{
    PrintGraph::PrintGraphPage &page = s.page;
    const char *proc = "Toolbar1_ButtonClick";
    if (key == QLatin1String("Print")) {
        // Stands outside the steps because one step sets it and the next one reads it.
        bool ok = false;
        run(proc, {
            [&] { hourglass(true); },
            [&] { ok = PrinterChoice::Choose(this); },
            [&] {
                if (!ok) {
                    hourglass(false);
                    return;
                }
                // The page is told which controls are hidden, and how high the header box is,
                // before it goes to the printer.
                syncPage();
                QPrinter printer(QPrinter::HighResolution);
                PrinterChoice::Aim(printer);
                if (!PrintGraph::PrintPage(page, printer))
                    vb::Raise(vb::ErrUserBase + 2, getmsg(QStringLiteral("The page could not be printed."), 22203));
                hourglass(false);
            },
        });
    } else if (key == QLatin1String("Logo")) {
        run(proc, {
            [&] {
                // The button is a switch: a hidden logo is shown and a shown one hidden. The test
                // below sees the new state.
                Image1->setVisible(Image1->isHidden());
                if (Image1->isHidden()) {
                    button(key)->setToolTip(getmsg(QStringLiteral("Insert Company Logo"), 260));
                    // Leaves this step only. The page is still drawn again in the next one,
                    // without the logo.
                    return;
                }
                button(key)->setToolTip(getmsg(QStringLiteral("Remove Company Logo"), 256));
                loadLogoPicture();
                if (!m_logoStretch) {
                    // A logo that does not stretch takes its picture's own size.
                    placeLogo(s.page.Image1.Left, s.page.Image1.Top, pageX(m_logoPicture.width()), pageY(m_logoPicture.height()));
                }
            },
            [&] { drawFurnitureAgain(); },
        });
    } else if (key == QLatin1String("InsertText")) {
        run(proc, {
            [&] {
                // The same switch as for the logo. The tool tip names what the next press will do.
                Picture4->setVisible(Picture4->isHidden());
                button(key)->setToolTip(Picture4->isHidden() ? getmsg(QStringLiteral("Insert Header Information"), 262)
                                                             : getmsg(QStringLiteral("Remove Header Information"), 257));
            },
            [&] { drawFurnitureAgain(); },
        });
    } else if (key == QLatin1String("Zoom")) {
        // Only arms the selection; the range itself is drawn with the mouse on the plot, from
        // Picture1_MouseDown to Picture1_MouseUp.
        page.mSelectingTime = true;
    } else if (key == QLatin1String("FullView")) {
        // The source again from its first row to its last; the live times stay untouched.
        run(proc, {
            [&] {
                gAutoTimeScale = false;
                // Cleared before FilesAndTime is called, whereas manual scaling sets it before the
                // same call, so the flag has to go first in both.
                page.mSelectingTime = false;
                page.FilesAndTime();
            },
            [&] { drawHeader(); },
        });
    } else if (key == QLatin1String("DrawCurves")) {
        run(proc, {
            [&] { hourglass(true); },
            [&] { drawCurvesOnPreview(); },
            [&] { Picture4_Text(gHeaderText); },
            [&] {
                // Not the same as m_curvesOnPreview. This one says that curves have been asked
                // for, and makes O.K. on the panel draw them again; the other says that they are
                // on the page now, and falls with each new header. After Full View the page has no
                // curves, yet the next O.K. brings them back.
                s.mCurvesShown = true;
                hourglass(false);
            },
        });
    } else if (key == QLatin1String("Comments")) {
        run(proc, {
            [&] { drawCommentsOnPreview(); },
            [&] { s.mCommentsShown = true; },
        });
    } else if (key == QLatin1String("AutoScale")) {
        run(proc, {
            [&] { gAutoTimeScale = !gAutoTimeScale; },
            [&] {
                if (gAutoTimeScale) {
                    button(key)->setToolTip(getmsg(QStringLiteral("Auto Scaling"), 268));
                    // Only the questions are skipped; the steps after this one read the source and
                    // draw the page in either mode.
                    return;
                }
                button(key)->setToolTip(getmsg(QStringLiteral("Manual Scaling"), 269));
                const QString title = getmsg(QStringLiteral("Start date and time"), 271);
                const QString format = QStringLiteral("dd-mmm-yyyy hh:mm:ss");
                // A graph window zoomed to a range offers that range.
                if (const auto zoomed = Graph::ZoomedRange(gPrintFormIndex); zoomed && !gPrintImportedData) {
                    page.PrintStartTime = zoomed->from;
                    page.PrintEndTime = zoomed->to;
                }
                // The present start is offered as the answer. A cancelled box, or a text that
                // readMoment refuses, leaves that time as it was; the end time below works the
                // same way.
                if (const auto a = Dialogs::InputBox(getmsg(QStringLiteral("Enter start date and time"), 270), title,
                                                     ShownFormat(page.PrintStartTime, format)))
                    if (const auto t = readMoment(*a))
                        page.PrintStartTime = *t;
                if (const auto a = Dialogs::InputBox(getmsg(QStringLiteral("Enter end date and time"), 272), title,
                                                     ShownFormat(page.PrintEndTime, format)))
                    if (const auto t = readMoment(*a))
                        page.PrintEndTime = *t;
                // Typed the wrong way round, the two times are taken in order, as a mouse selection is.
                if (page.PrintEndTime < page.PrintStartTime)
                    std::swap(page.PrintStartTime, page.PrintEndTime);
            },
            [&] {
                page.mSelectingTime = true;
                page.FilesAndTime();
            },
            [&] { drawHeader(); },
        });
    }
}

// ---------------------------------------------------------------- panel and font

void frmPrintGraph::Command3_Click()
{
    run("Command3_Click", {[&] {
        // The panel is a sibling of the page box in the dialog, so it is centred in the window and
        // raised to lie over the page.
        Picture3->move((width() - Picture3->width()) / 2, (height() - Picture3->height()) / 2);
        Picture3->show();
        Picture3->raise();
    }});
}

void frmPrintGraph::Command2_Click()
{
    // Takes over the panel in order: clear the box, read the six numbers, place the header and the
    // logo, write the header's text, then draw the page again and save the settings. The list is
    // built while running, one step for each number, so run() with its fixed list does not serve.
    std::vector<ErrorTrap::Step> steps;
    steps.push_back([&] {
        Picture4->canvas().Cls();
        Picture4->canvas().Refresh();
        // An empty record goes with the emptied box; otherwise it would claim a header that is no
        // longer there.
        m_headerShown.clear();
    });
    // The sequence of panel rows 4 to 9; target i belongs to field 4 + i.
    float *const targets[] = {&s.mLogoTop, &s.mLogoLeft, &s.mLogoHeight, &s.mLogoWidth, &s.mHeaderTop, &s.mHeaderLeft};
    for (int i = 0; i < 6; ++i)
        steps.push_back([this, i, targets] {
            QLineEdit *t = Text3[std::size_t(4 + i)];
            bool ok = false;
            // Only a decimal point is read, whatever the user's language: "12.5" is taken and
            // "12,5" raises. The target is written after the test, so a refused field keeps its
            // former value.
            const float v = t->text().trimmed().toFloat(&ok);
            if (!ok)
                vb::Raise(vb::ErrTypeMismatch, getmsg(QStringLiteral("Type mismatch"), 22204));
            *targets[i] = v;
        });
    steps.push_back([&] {
        placeHeader(s.mHeaderLeft, s.mHeaderTop);
        placeLogo(s.mLogoLeft, s.mLogoTop, s.mLogoWidth, s.mLogoHeight);
    });
    steps.push_back([&] {
        gHeaderText = headerText(Text3[0]->text(), Text3[1]->text(), Text3[2]->text(), Text3[3]->text());
        gJobTexts = {Text3[0]->text(), Text3[1]->text(), Text3[2]->text(), Text3[3]->text()};
        Picture4_Text(gHeaderText);
    });
    steps.push_back([&] {
        Picture3->hide();
        hourglass(true);
    });
    steps.push_back([&] {
        drawHeader();
        // drawHeader has just cleared what was on the page, so the curves and comments asked for
        // earlier are laid on again.
        if (s.mCurvesShown)
            drawCurvesOnPreview();
        if (s.mCommentsShown)
            drawCommentsOnPreview();
    });
    steps.push_back([] { General::SaveSettings(); });
    steps.push_back([&] { hourglass(false); });
    for (auto &st : steps) {
        // The step is copied before it is replaced. Capturing st itself by reference would make
        // the wrapper call itself without end.
        auto inner = st;
        st = [this, inner] {
            try {
                inner();
            } catch (...) {
                hourglass(false);
                throw;
            }
        };
    }
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command2_Click"), steps);
}

void frmPrintGraph::Command1_Click()
{
    run("Command1_Click", {[&] {
        const std::optional<QFont> f = Dialogs::ChooseFont(QFont());
        if (!f)
            return; // a cancel changes nothing
        gCurrentFont = f->family().trimmed().isEmpty() ? kDefaultFont : f->family();
        QFont box = Picture4->font();
        box.setFamily(gCurrentFont);
        Picture4->setFont(box);
        // The size is kept in whole points: 8.25 becomes 8. A font measured in pixels reports -1,
        // which Picture4_Text treats as no size chosen. The box shows the new font when its text
        // is next printed.
        m_headerFontSize = int(std::lround(f->pointSizeF()));
        drawHeader();
    }});
}

// ---------------------------------------------------------------- save to file

void frmPrintGraph::Command4_Click()
{
    const QString chosen = Dialogs::GetSaveFileName(
        {QString(), QString(), QString(), getmsg(QStringLiteral("JPEG Files (*.jpg) |*.jpg"), 22200), true});
    // An empty name is a cancelled dialog, so nothing is drawn or written.
    if (chosen.isEmpty())
        return;
    const QString path = PageJpeg::JpegPath(chosen);
    run("Command4_Click", {[&] {
        hourglass(true);
        Picture3->hide();
        // This image's size decides where the logo and the header box land, since PixelOf turns
        // their millimetres into pixels of the image and not of the preview.
        const QImage pageImage = jpegPage();
        std::vector<PageJpeg::Paste> pastes;
        // The logo at its picture's own pixel size, the header box whole; on a copy of the page.
        if (!Image1->isHidden())
            pastes.push_back({m_logoPicture, PageJpeg::PixelOf(logoLeft(), logoTop(), kPageW, kPageH, pageImage.size())});
        if (!Picture4->isHidden())
            pastes.push_back({Picture4->canvas().image(),
                              PageJpeg::PixelOf(s.page.Picture4.Left, s.page.Picture4.Top, kPageW, kPageH, pageImage.size())});
        const QImage out = PageJpeg::Compose(pageImage, pastes);
        QString why;
        if (PageJpeg::Write(out, path, &why)) {
            setWindowTitle(path); // as it is: an upper-cased path names no file where case counts
        } else {
            // The waiting pointer is taken back before the message opens, or it would stay for as
            // long as the user reads it.
            hourglass(false);
            Dialogs::MsgBox(getmsg(QStringLiteral("The page could not be saved as "), 22201) + path + QStringLiteral("\n") + why,
                            Dialogs::vbExclamation, windowTitle());
        }
        hourglass(false);
    }});
}

// The page the picture is made of: the preview's own image when it is at least as large as the
// page at 100 % (A4 at its real size on a screen of 96 dots an inch, 794 × 1123 pixels), else
// the page drawn afresh at that size with the text of the 100 % view, showing what the preview
// shows: the furniture, and the curves and comments when they are on it.
QImage frmPrintGraph::jpegPage()
{
    const QImage &shown = Picture1->canvas().image();
    // The canvas is sized in twips: 25.4 mm make an inch of 1440. A width of 210 mm gives about
    // 11906 twips, which is 794 pixels at 96 dots an inch.
    ImageCanvas full(kPageW * 1440 / 25.4, kPageH * 1440 / 25.4);
    if (full.image().width() <= shown.width())
        return shown;
    PrintGraph::PrintGraphPage &page = s.page;
    // Zoom and destination belong to the page that the preview draws with too, so they are kept
    // here and put back after the larger drawing.
    const float zoom = page.Zoom;
    const QString destination = page.mDestination;
    page.Zoom = 100;
    page.mDestination = PrintGraph::kPicture1;
    syncPage();
    page.DrawHeader(full);
    // Header, curves, comments: the order in which the preview itself is built, so that the layers
    // lie alike.
    if (m_curvesOnPreview)
        page.DrawCurves(full);
    if (m_commentsOnPreview)
        page.InsertReportComments(full);
    page.Zoom = zoom;
    page.mDestination = destination;
    return full.image();
}

// ---------------------------------------------------------------- mouse

void frmPrintGraph::Picture1_MouseDown(Qt::MouseButton, double x, double y)
{
    run("Picture1_MouseDown", {[&] {
        // A press outside the plot, or without the selection armed, must not leave an earlier
        // press in force for the next release.
        s.mSelectionPressed = false;
        if (!s.page.mSelectingTime || !(s.page.mPlotTop < y && y < PrintGraph::kPreviewBottom))
            return;
        Picture1->setCursor(Qt::CrossCursor);
        s.mBandStartX = s.mBandEndX = float(x);
        s.mBandStartY = s.mBandEndY = float(y);
        // The time is taken at the press, while the page still has the scale the user sees; the
        // release supplies the other end.
        s.mSelectionStart = TimeAt(y);
        s.mSelectionPressed = true;
        Band->setGeometry(QRect(QPoint(pixelX(x), pixelY(y)), QSize()));
        Band->show();
    }});
}

void frmPrintGraph::Picture1_MouseMove(Qt::MouseButtons buttons, double x, double y)
{
    run("Picture1_MouseMove", {[&] {
        // Above the plot there is no time to show, so the tool tip keeps its last text.
        if (y <= s.page.mPlotTop)
            return;
        if ((buttons & Qt::LeftButton) && s.page.mSelectingTime) {
            s.mBandEndX = float(x);
            s.mBandEndY = float(y);
            // A band pulled upwards or to the left has a negative size; normalized turns its
            // corners round so that it is drawn.
            Band->setGeometry(QRect(QPoint(pixelX(s.mBandStartX), pixelY(s.mBandStartY)), QPoint(pixelX(x), pixelY(y))).normalized());
        }
        Picture1->setToolTip(vb::FormatDate(TimeAt(y), QStringLiteral("dd/mm/yy hh:mm:ss")));
    }});
}

void frmPrintGraph::Picture1_MouseUp(Qt::MouseButton, double x, double y)
{
    Q_UNUSED(x);
    run("Picture1_MouseUp", {
        [&] {
            // A release ends only the selection its own press began in the plot.
            const bool pressed = std::exchange(s.mSelectionPressed, false);
            if (!pressed || !s.page.mSelectingTime || !(s.page.mPlotTop < y && y < PrintGraph::kPreviewBottom))
                return;
            Band->hide();
            // The earlier time starts the range, whichever way the band was drawn.
            const double end = TimeAt(y);
            // A band drawn from 14:00 up to 12:00 gives the range 12:00 to 14:00.
            s.page.PrintStartTime = std::min(s.mSelectionStart, end);
            s.page.PrintEndTime = std::max(s.mSelectionStart, end);
            // Called after both ends are set, and before drawHeader, which draws the page for the
            // new range.
            s.page.FilesAndTime();
            // A range of no length gets the one-second division.
            if (s.page.PrintEndTime == s.page.PrintStartTime)
                s.page.TimeDivision = kSecond;
            drawHeader();
            Picture1->unsetCursor();
        },
    });
}

void frmPrintGraph::Picture1_DragDrop(double x, double y, bool onPage)
{
    // A logo let go outside the page stays where it was.
    if (!onPage)
        return;
    run("Picture1_DragDrop", {
        [&] { placeLogo(x, y, s.page.Image1.Width, s.page.Image1.Height); },
        [&] {
            s.mLogoLeft = s.page.Image1.Left;
            s.mLogoTop = s.page.Image1.Top;
            s.mLogoHeight = s.page.Image1.Height;
            s.mLogoWidth = s.page.Image1.Width;
        },
        [&] { drawFurnitureAgain(); },
    });
}

void frmPrintGraph::Image1_MouseDown(Qt::MouseButton button)
{
    // The left button drags the logo, which eventFilter handles; the other buttons open the resize
    // dialog.
    if (button == Qt::LeftButton)
        return;
    run("Image1_MouseDown", {
        [&] {
            frmImage dialog(this);
            Dialogs::ShowModal(dialog);
            // Applied once the modal dialog has returned, however it was closed. If the size was
            // not changed both factors are 1, and the logo keeps its measures.
            dialog.ApplyTo(*this);
        },
        [&] { drawFurnitureAgain(); },
    });
}

bool frmPrintGraph::eventFilter(QObject *watched, QEvent *event)
{
    QPoint &dragFrom = m_dragFrom;
    bool &dragging = m_dragging;
    if (watched == Picture1) {
        auto *m = dynamic_cast<QMouseEvent *>(event);
        // The cast gives null for events that are not mouse events; those pass on to the base
        // class.
        if (m) {
            const double x = pageX(m->position().x()), y = pageY(m->position().y());
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                Picture1_MouseDown(m->button(), x, y);
                return true;
            case QEvent::MouseMove:
                Picture1_MouseMove(m->buttons(), x, y);
                // Moves are passed on while presses and releases end here, so the page box still
                // sees the pointer travel.
                return false;
            case QEvent::MouseButtonRelease:
                Picture1_MouseUp(m->button(), x, y);
                return true;
            default:
                break;
            }
        }
    } else if (watched == Image1) {
        auto *m = dynamic_cast<QMouseEvent *>(event);
        if (m && event->type() == QEvent::MouseButtonPress) {
            if (m->button() == Qt::LeftButton) {
                dragging = true;
                // Kept in the label's own pixels, as the distance from its corner to the pointer.
                // Both the outline and the drop subtract it, so the logo does not jump to the
                // pointer.
                dragFrom = m->position().toPoint();
                LogoOutline->resize(Image1->size());
            } else {
                Image1_MouseDown(m->button());
            }
            return true;
        }
        if (m && event->type() == QEvent::MouseMove && dragging) {
            // The outline's corner keeps its distance from the pointer that the press had.
            LogoOutline->move(mapFromGlobal(m->globalPosition().toPoint()) - dragFrom);
            LogoOutline->show();
            LogoOutline->raise();
            return true;
        }
        // Only the left button ends a drag; releasing another one during it changes nothing.
        if (m && event->type() == QEvent::MouseButtonRelease && dragging && m->button() == Qt::LeftButton) {
            dragging = false;
            LogoOutline->hide();
            // The drop point is where the logo's top left corner lands.
            const QPoint at = Picture1->mapFromGlobal(m->globalPosition().toPoint()) - dragFrom;
            // The pointer decides whether the drop counts, not the logo's corner. Gripped 20
            // pixels in and let go 5 pixels inside the page's left edge, the corner lands at -15
            // and the drop still holds.
            const bool onPage = Picture1->rect().contains(Picture1->mapFromGlobal(m->globalPosition().toPoint()));
            Picture1_DragDrop(pageX(at.x()), pageY(at.y()), onPage);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
