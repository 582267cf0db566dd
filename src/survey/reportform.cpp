#include "reportform.h"

#include "frontend.h"
#include "printsetup.h"

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/printercanvas.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <cmath>

namespace {

QPointer<ReportForm> g_open;

int px(double twips) { return int(std::lround(twips / Twips::kPerPixel)); }

// Where the preview's first column starts, in pixels from the box's left edge.
constexpr qreal kPreviewIndent = 48;

// One foot in the unit of a system: 1 for API English, else its table's length entry.
double lengthFactorOf(int system)
{
    switch (system) {
    case ApiEnglish: return 1;
    case Metric: return gMetricFactor[kLengthQuantity];
    default: return gUserFactor[kLengthQuantity];
    }
}

class Hourglass {
public:
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

} // namespace

int ReportGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_grid.size()); }
int ReportGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : SurveyReport::kColumns; }

QVariant ReportGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_grid.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_grid[size_t(index.row())][size_t(index.column())];
    if (role == Qt::BackgroundRole && index.row() < SurveyReport::kFixedRows)
        return QApplication::palette().color(QPalette::Button);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void ReportGridModel::setGrid(SurveyReport::Grid grid)
{
    beginResetModel();
    m_grid = std::move(grid);
    endResetModel();
}

ReportForm::ReportForm(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("ReportForm"));
    Help::InstallF1(this, 1450);
    setAttribute(Qt::WA_DeleteOnClose);
    build();
    g_open = this;
}

ReportForm::~ReportForm()
{
    if (g_open == this)
        g_open = nullptr;
}

ReportForm *ReportForm::Instance() { return g_open; }

void ReportForm::InstallCommand(MainForm &form)
{
    form.setCommand(WindowCommand::WellProfileReport, [&form] {
        if (ReportForm *w = Instance()) {
            form.mdiArea()->setActiveSubWindow(w);
            w->raise();
            return;
        }
        auto *w = new ReportForm;
        form.mdiArea()->addSubWindow(w);
        if (!w->Form_Load())
            return;
        // As high as designed, its grid 5895 twips; a lower work area makes the grid lower (it
        // scrolls) so that the window lies whole inside.
        w->resize(w->width(), w->sizeHint().height() - w->Grid1->sizeHint().height() + px(5895));
        w->show();
    });
}

void ReportForm::build()
{
    auto *body = new QWidget;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    body->setFont(font);

    const auto button = [&](const char *name, const char *text) {
        auto *b = new QPushButton(QString::fromLatin1(text), body);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Command1 = button("Command1", "&Print");
    cmdPrintPreview = button("cmdPrintPreview", "Print Preview");
    Command3 = button("Command3", "Print to &File");
    Command2 = button("Command2", "E&xit");
    // Escape is Exit in every language: the button's own shortcut is its translated letter's.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, Command2, &QPushButton::click);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdPrintPreview, &QPushButton::clicked, this, [this] { cmdPrintPreview_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    Frame3D1 = new QGroupBox(QStringLiteral("Units"), body);
    Frame3D1->setObjectName(QStringLiteral("Frame3D1"));
    const auto option = [&](const char *name, const char *text) {
        auto *o = new QRadioButton(QString::fromLatin1(text), Frame3D1);
        o->setObjectName(QString::fromLatin1(name));
        return o;
    };
    Option1 = option("Option1", "API &English");
    Option2 = option("Option2", "&Metric");
    Option3 = option("Option3", "&User Defined");
    Option1->setChecked(true);
    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    connect(Option3, &QRadioButton::clicked, this, [this] { Option3_Click(); });
    lblUnitNote = new QLabel(Frame3D1);
    lblUnitNote->setObjectName(QStringLiteral("lblUnitNote"));
    ColourScheme::SetColour(lblUnitNote, QPalette::WindowText, Qt::red);
    lblUnitNote->hide();
    auto *units = new QHBoxLayout(Frame3D1);
    units->addWidget(Option1);
    units->addWidget(Option2);
    units->addWidget(Option3);
    units->addSpacing(px(240));
    units->addWidget(lblUnitNote);
    units->addStretch();

    Grid1 = new QTableView(body);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setModel(&m_model);
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
    Grid1->horizontalHeader()->setDefaultSectionSize(px(960));
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setWordWrap(true);
    Grid1->setTextElideMode(Qt::ElideNone);
    Grid1->setFixedWidth(px(9495));
    Grid1->setMinimumHeight(px(1500));
    Text1 = new QTextEdit(body);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setLineWrapMode(QTextEdit::NoWrap);
    Text1->setTabStopDistance(kPreviewIndent);
    Text1->hide();

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Command1, cmdPrintPreview, Command3, Command2})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *outer = new QVBoxLayout(body);
    outer->addLayout(buttons);
    outer->addWidget(Frame3D1);
    outer->addWidget(Grid1);
    setWidget(body);
    setWindowTitle(QStringLiteral("Report"));
}

bool ReportForm::Form_Load()
{
    const bool loaded = ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] { TranslateForm(this); },
        [&] { CMDialog1.initialDir = gLastDir; },
        // The report opens in the survey's own unit system.
        [&] {
            if (gD15UnitSystem == Metric)
                Option2->setChecked(true);
            else if (gD15UnitSystem == UserDefined)
                Option3->setChecked(true);
            else
                Option1->setChecked(true);
        },
        [&] { Report(); },
    });
    if (!loaded)
        close();
    return loaded;
}

void ReportForm::Report()
{
    if (Option1->isChecked()) {
        Frontend::SetApiEnglishLabels();
        gUnitFactor[kLengthQuantity] = 1;
    } else if (Option2->isChecked()) {
        Frontend::SetMetricLabels();
        gUnitFactor[kLengthQuantity] = gMetricFactor[kLengthQuantity];
    } else {
        Frontend::SetUserLabels();
        gUnitFactor[kLengthQuantity] = gUserFactor[kLengthQuantity];
    }
    // The results are in the stations' unit: convert from that system, not from feet.
    const double stations = lengthFactorOf(gD15UnitSystem);
    const double factor = stations == 0 ? gUnitFactor[kLengthQuantity] : gUnitFactor[kLengthQuantity] / stations;
    std::vector<SurveyReport::ResultPoint> points(static_cast<size_t>(std::max(0, gResultCount)));
    for (int i = 1; i <= gResultCount; ++i) {
        SurveyReport::ResultPoint &p = points[size_t(i - 1)];
        p.depth = gResDepth[i];
        p.tvd = gResTVD[i];
        p.north = gResNorth[i];
        p.east = gResEast[i];
        p.inc = gResInc[i];
        p.azi = gResAzi[i];
        p.dogLeg = gResDogLeg[i];
    }
    m_model.setGrid(SurveyReport::FillGrid(points, factor, gDepthUnitLabel, gAngleUnitLabel));
    const QString note = SurveyReport::UnitNote(gD15UnitSystem, chosenSystem());
    lblUnitNote->setText(note);
    lblUnitNote->setVisible(!note.isEmpty());
    // Each column is at least as wide as its longest word of the names and units rows and its
    // widest value in the grid's bold face: a name wraps at its spaces, never inside a word (in
    // Russian "Интенсивность искривления" needs more than the design width). The grid grows
    // with its columns.
    const int width = px(std::round((9495.0 - 200) / 6.5));
    const QFontMetrics fm(Grid1->font());
    constexpr int cellMargin = 12;
    const SurveyReport::Grid &rows = grid();
    int total = 0;
    for (int c = 0; c < SurveyReport::kColumns; ++c) {
        int w = c <= 4 ? width : Grid1->horizontalHeader()->defaultSectionSize();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QString &text = rows[r][size_t(c)];
            // A name wraps at its spaces; a unit ("deg/100 ft") stands on its one line whole.
            if (int(r) == 0)
                for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    w = std::max(w, fm.horizontalAdvance(word) + cellMargin);
            else
                w = std::max(w, fm.horizontalAdvance(text) + cellMargin);
        }
        Grid1->setColumnWidth(c, w);
        total += w;
    }
    const int frame = 2 * Grid1->frameWidth() + Grid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid1);
    Grid1->setFixedWidth(std::max(px(9495), total + frame));
    // The window grows with the grid.
    widget()->adjustSize();
    if (this->width() < sizeHint().width()) {
        resize(sizeHint().width(), this->height());
        if (const QWidget *area = parentWidget())
            move(std::max(0, std::min(x(), area->width() - this->width())), y());
    }
    // The names row is tall enough for a name of three words.
    Grid1->setRowHeight(0, 3 * fm.height() + 6);
}

int ReportForm::chosenSystem() const
{
    if (Option1->isChecked())
        return ApiEnglish;
    return Option2->isChecked() ? Metric : UserDefined;
}

SurveyReport::PageTexts ReportForm::pageTexts() const { return SurveyReport::ReportPageTexts(lblUnitNote->text()); }

// An error of a refill (a result table shorter than its count) is reported, not let out of the
// click.
void ReportForm::Option1_Click() { ErrorTrap::RunTitled(Dialogs::appTitle(), {[this] { Report(); }}); }
void ReportForm::Option2_Click() { ErrorTrap::RunTitled(Dialogs::appTitle(), {[this] { Report(); }}); }
void ReportForm::Option3_Click() { ErrorTrap::RunTitled(Dialogs::appTitle(), {[this] { Report(); }}); }

void ReportForm::setControlsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{Command1, cmdPrintPreview, Command3, Command2, Frame3D1})
        w->setEnabled(on);
}

void ReportForm::closeEvent(QCloseEvent *event)
{
    // A print run waiting between pages still reads the window.
    if (m_printing) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    // Closed is unloaded: the next showing loads a new window, even before this one is deleted.
    if (event->isAccepted() && g_open == this)
        g_open = nullptr;
}

void ReportForm::Command1_Click()
{
    if (m_printing)
        return;
    QPrinter &printer = Frontend::SurveyPrinter();
    PrinterCanvas page(printer);
    bool cancelled = false;
    Frontend::ShowPrinterSetup(printer, page, cancelled);
    if (cancelled)
        return;
    m_printing = true;
    setControlsEnabled(false);
    SurveyReport::PrintTable table;
    const bool ready = ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] { page.FontName = Frontend::ChooseFont(page.FontName); },
        [&] { gCurrentFont = page.FontName; },
        [&] { table = SurveyReport::BuildPrintTable(grid()); },
    });
    if (ready) {
        const auto steps = SurveyReport::PrintSteps(
            page, table, pageTexts(), [&] { Frontend::SetPrinterPageMillimetres(printer, page); },
            [] { QCoreApplication::processEvents(); });
        ErrorTrap::RunTitled(Dialogs::appTitle(), steps);
    }
    page.EndDoc();
    setControlsEnabled(true);
    m_printing = false;
}

void ReportForm::cmdPrintPreview_Click()
{
    const QString preview = getmsg(QStringLiteral("Print Preview"), 604);
    if (cmdPrintPreview->text() != preview) {
        Text1->hide();
        cmdPrintPreview->setText(preview);
        // Back to the width the grid wanted.
        if (m_widthBeforePreview > 0)
            resize(m_widthBeforePreview, height());
        m_widthBeforePreview = 0;
        return;
    }
    Hourglass wait;
    // Measured in the font the box shows; each column's TAB stop lies one column and two blanks
    // after the one before, so a TAB after any padded cell lands on it, line after line.
    const QFontMetricsF fm(Text1->font());
    const auto measure = [&fm](const QString &t) { return fm.horizontalAdvance(t); };
    const double pitch = std::ceil(SurveyReport::PreviewColumnWidth(grid(), measure) + 2 * measure(QStringLiteral(" ")));
    QList<QTextOption::Tab> stops;
    for (int k = 0; k <= SurveyReport::kColumns; ++k)
        stops << QTextOption::Tab(kPreviewIndent + k * pitch, QTextOption::LeftTab);

    // The box covers the grid, and is as wide as its columns where the window has room.
    QRect box = Grid1->geometry();
    const int wanted = int(std::ceil(stops.back().position)) + 2 * Text1->frameWidth() +
                       Text1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Text1) + int(pitch) / 4;
    if (wanted > box.width()) {
        // Within the main window's area (or the screen), moved left as far as it must.
        const QRect room = parentWidget() ? parentWidget()->rect() : (screen() ? screen()->availableGeometry() : geometry());
        const int grow = std::min(wanted - box.width(), std::max(0, room.width() - width()));
        if (grow > 0) {
            m_widthBeforePreview = width();
            resize(width() + grow, height());
            move(std::max(room.left(), std::min(x(), room.left() + room.width() - width())), y());
            box.setWidth(box.width() + grow);
        }
    }
    Text1->setGeometry(box);
    Text1->show();
    Text1->raise();
    cmdPrintPreview->setText(getmsg(QStringLiteral("Close"), 605));
    Text1->setPlainText(SurveyReport::PreviewText(grid(), pageTexts(), measure));
    // The stops go on every line (a line's own stops are what the layout takes).
    QTextCursor all(Text1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat stopsFormat;
    stopsFormat.setTabPositions(stops);
    all.mergeBlockFormat(stopsFormat);
}

void ReportForm::Command3_Click()
{
    CMDialog1.filter = getmsg(QStringLiteral("Output Files (*.out) |*.out"), 611);
    if (!Frontend::ShowFileDialog(CMDialog1, QStringLiteral("out"), QString(), QString(), Frontend::FileDialogKind::Save))
        return;
    const QString path = CMDialog1.fileName;
    ErrorTrap::RunTitled(Dialogs::appTitle(), {[&] { SurveyReport::WriteOutFile(path, grid()); }});
}

void ReportForm::Command2_Click()
{
    close();
    QCoreApplication::processEvents();
}
