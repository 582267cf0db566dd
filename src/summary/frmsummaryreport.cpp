/*
 * Runs a modal editor with the log readings in an upper grid and the summary rows in a lower one,
 * both read over a single connection to the data file gDataFileName names. Loading opens both row
 * sets, takes the first and last moment of the log and applies them as the time window; later
 * window changes and heading clicks reopen the sets with m_window and a sort order. After a
 * reopening the model is reloaded, the columns are laid out and the current row is shown, in that
 * order. Deleting, adding and going to a moment work on the row set's own position, which follows
 * the row picked in the grid. The spike filter handles events while it runs, so the commands test
 * m_filtering and turn back until it ends.
 */
#include "frmsummaryreport.h"

#include "frmalarmlog.h"
#include "globals.h"
#include "rowsmodel.h"

#include "datafile/alarmtable.h"
#include "datafile/dbase.h"
#include "datafile/recordinghold.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/printerchoice.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/windowplace.h"
#include "printing/gridprinter.h"
#include "printing/printdatagrid.h"
#include "settings/formtranslation.h"
#include "settings/formwidgets.h"
#include "settings/translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Summary;

namespace {

// The window title, and also the title handed to ErrorTrap::Run in the methods below.
const QString kCaption = QStringLiteral("Summary Report Editing");

// Takes twips and gives pixels. The values are rounded to whole twips first, as ToPx is handed an
// int here; a plain cast would cut 99.9 to 99 instead of giving 100.
QRect place(double left, double top, double width, double height)
{
    return {Twips::ToPx(int(std::lround(left))), Twips::ToPx(int(std::lround(top))), Twips::ToPx(int(std::lround(width))),
            Twips::ToPx(int(std::lround(height)))};
}

// The bold face used by the controls that control() sets up. The size is in points, so fractional
// sizes such as 8.25 and 9.75 need setPointSizeF.
QFont arial(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    // The places are designed for Arial's widths, whose digits are 0.556 of the size; a face
    // that stands in for it and runs wider (DejaVu Sans, about a sixth) is asked for in a
    // narrower cut.
    static const bool wide = [] {
        // Measured once, on the first call, and kept for the run. The probe is sized in pixels so
        // that the result doesn't depend on the screen's resolution.
        QFont probe(QStringLiteral("Arial"));
        probe.setPixelSize(100);
        probe.setBold(true);
        // Ten digits of 0.556 at 100 pixels come to 556. The limit is 1.05 * 556 = 583.8, so a
        // small difference in rendering passes, while a face a sixth wider (about 649) is
        // condensed.
        return QFontMetricsF(probe).horizontalAdvance(QStringLiteral("0123456789")) > 1.05 * 556;
    }();
    if (wide)
        f.setStretch(QFont::Condensed);
    return f;
}

// Gives the pointer back with its own type, so that a widget can be created, placed and stored in
// its member in one expression. The rectangle is in pixels, as place() returns it.
template <class W> W *control(W *w, const QString &name, const QRect &at, double points = 8.25)
{
    w->setObjectName(name);
    w->setGeometry(at);
    w->setFont(arial(points));
    return w;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, const QRect &at)
{
    auto *b = control(new QPushButton(caption, parent), name, at);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
    // text boxes would then press one of them.
    b->setAutoDefault(false);
    return b;
}

// Both grids start out read-only with whole-row, single selection, which matches a row set with
// one current position. The constructor later opens the summary grid for editing.
QTableView *grid(QWidget *parent, const QString &name, const QRect &at)
{
    auto *v = new QTableView(parent);
    v->setObjectName(name);
    v->setGeometry(at);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height taken from the font, the text height plus 4 pixels, so it isn't
    // worked out from the cells' contents.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->horizontalHeader()->setSectionsClickable(true);
    v->horizontalHeader()->setHighlightSections(false);
    FitNumbersInCells(v);
    return v;
}

// Packs the modifier keys into bits: Shift 1, Ctrl 2, Alt 4. Ctrl and Shift together give 3.
std::int16_t shiftOf(Qt::KeyboardModifiers m)
{
    return std::int16_t(((m & Qt::ShiftModifier) ? 1 : 0) + ((m & Qt::ControlModifier) ? 2 : 0) + ((m & Qt::AltModifier) ? 4 : 0));
}

void invalidMoment() { Dialogs::MsgBox(getmsg(QStringLiteral("Invalid Date or Time"), 289), Dialogs::vbCritical | Dialogs::vbOKOnly); }

// The date is held as a whole number and the time as the fraction of a day, so their sum is one
// comparable moment. These globals are set in Form_Load and mark the ends of the log, not of the
// chosen time window.
double firstMoment() { return gLogFirstDate + gLogFirstTime; }
double lastMoment() { return gLogLastDate + gLogLastTime; }

} // namespace

// Builds the controls, then the models, then the connections, and calls Form_Load last because
// loading writes into all of them. The places are in twips; Form_Resize moves or resizes many of
// them once the window gets its size.
frmSummaryReport::frmSummaryReport(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("frmSummaryReport"));
    setWindowTitle(kCaption);
    setAutoFillBackground(true);
    ColourScheme::SetColour(this, QPalette::Window, Qt::white);

    Label2 = control(new QLabel(this), QStringLiteral("Label2"), place(0, 0, 4095, 360), 9.75);
    Label2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label2->setAlignment(Qt::AlignCenter);
    cmdALL = button(this, QStringLiteral("cmdALL"), QStringLiteral("ALL"), place(4080, 0, 975, 375));
    txtBeginTime = control(new QLineEdit(this), QStringLiteral("txtBeginTime"), place(5040, 0, 2055, 405));
    Label4 = control(new QLabel(QStringLiteral("<=>"), this), QStringLiteral("Label4"), place(7080, 0, 375, 375), 8.25);
    Label4->setAlignment(Qt::AlignCenter);
    txtEndTime = control(new QLineEdit(this), QStringLiteral("txtEndTime"), place(7560, 0, 2175, 405));
    cmdUpdate = button(this, QStringLiteral("cmdUpdate"), QStringLiteral("GO"), place(9720, 0, 975, 375));
    cmdClose = button(this, QStringLiteral("cmdClose"), QStringLiteral("Close"), place(0, 360, 1215, 375));
    cmdPrintLogData = button(this, QStringLiteral("cmdPrintLogData"), QStringLiteral("Print"), place(1200, 360, 1215, 375));
    Label3 = control(new QLabel(this), QStringLiteral("Label3"), place(2520, 480, 4935, 255), 9.75);
    FormLayout::FitLineHeight(Label3);
    Text1 = control(new QLineEdit(this), QStringLiteral("Text1"), place(7560, 480, 2175, 375));
    cmdGo = button(this, QStringLiteral("cmdGo"), QStringLiteral("GO"), place(9720, 480, 975, 375));
    logDataGrid = grid(this, QStringLiteral("logDataGrid"), place(0, 960, 10335, 2775));
    Label5 = control(new QLabel(QStringLiteral("Filter factor"), this), QStringLiteral("Label5"), place(10440, 960, 1575, 495));
    Label5->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label5->setWordWrap(true);
    // The starting filter factor; cmdFilter_Click reads whatever text stands here when a run
    // begins.
    Text2 = control(new QLineEdit(QStringLiteral("2"), this), QStringLiteral("Text2"), place(10440, 1440, 1575, 285));
    Combo1 = control(new QComboBox(this), QStringLiteral("Combo1"), place(10440, 1800, 1575, 330));
    cmdFilter = button(this, QStringLiteral("cmdFilter"), QStringLiteral("FILTER"), place(10440, 2160, 1575, 375));
    cmdDelete = button(this, QStringLiteral("cmdDelete"), QStringLiteral("DELETE"), place(10440, 2640, 1575, 375));
    Command1 = button(this, QStringLiteral("Command1"), QStringLiteral("STOP FILTER"), place(10440, 3120, 1575, 375));
    cmdAddRow = button(this, QStringLiteral("cmdAddRow"), QStringLiteral("Add Row to Summary Report"), place(0, 3840, 3135, 495));
    cmdPrintSummary = button(this, QStringLiteral("cmdPrintSummary"), QStringLiteral("Print"), place(4080, 3840, 1335, 375));
    cmdRemoveRow = button(this, QStringLiteral("cmdRemoveRow"), QStringLiteral("Remove Row from Summary Report"), place(6360, 3840, 3975, 495));
    Label1 = control(new QLabel(this), QStringLiteral("Label1"), place(0, 4320, 10335, 480));
    Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label1->setAlignment(Qt::AlignCenter);
    summaryGrid = grid(this, QStringLiteral("summaryGrid"), place(0, 4800, 10335, 2055));

    // The models are children of the form and hold no rows yet; Form_Load hands them pointers to
    // row sets that the form keeps owning.
    m_logModel = new RowsModel(this);
    m_summaryModel = new RowsModel(this);
    logDataGrid->setModel(m_logModel);
    summaryGrid->setModel(m_summaryModel);
    m_summaryModel->fetchFailed = [this](int number, const QString &description) { recsetSummary_Error(number, description); };
    // The additional fields for data entered by hand are typed into their cells.
    m_summaryModel->edit = [this](int row, int column, const QString &text) { return editManualField(row, column, text); };
    // Replaces the read-only setting made by grid(). Which columns take an edit is set separately,
    // through setEditable in AdjustSummaryGrid.
    summaryGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    for (QTableView *v : {logDataGrid, summaryGrid}) {
        // Mouse events of a view or header go to its viewport, so the filter has to sit there. It
        // sees the release before the header does, which means the modifier keys are already
        // stored when sectionClicked arrives.
        v->viewport()->installEventFilter(this);
        v->horizontalHeader()->viewport()->installEventFilter(this);
    }

    connect(cmdALL, &QPushButton::clicked, this, [this] { cmdALL_Click(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdPrintLogData, &QPushButton::clicked, this, [this] { cmdPrintLogData_Click(); });
    connect(cmdGo, &QPushButton::clicked, this, [this] { cmdGo_Click(); });
    connect(cmdFilter, &QPushButton::clicked, this, [this] { cmdFilter_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdAddRow, &QPushButton::clicked, this, [this] { cmdAddRow_Click(); });
    connect(cmdPrintSummary, &QPushButton::clicked, this, [this] { cmdPrintSummary_Click(); });
    connect(cmdRemoveRow, &QPushButton::clicked, this, [this] { cmdRemoveRow_Click(); });
    connect(logDataGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { logDataGrid_HeadClick(c); });
    connect(summaryGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { summaryGrid_HeadClick(c); });
    // Scrolling brings other comments into sight, and one of them may need a wider column.
    connect(summaryGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitCommentColumn(); });
    // The rows follow a row the user picks, except while the filter walks them.
    connect(logDataGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &now) {
        // An invalid index means the grid has no current row; its row() is -1, which is no
        // position. During a filter run the position belongs to the filter, and the row shown by
        // its callback must not be written back.
        if (!m_filtering && m_log && now.isValid())
            m_log->setPosition(now.row());
    });
    connect(summaryGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &now) {
        // The same rule for the summary rows, which also stay where they are during a filter run.
        if (!m_filtering && m_summary && now.isValid())
            m_summary->setPosition(now.row());
    });

    resize(Twips::ToPx(12150), Twips::ToPx(7140));
    // Needs the models and the connections made above, since it fills the grids and runs
    // cmdUpdate_Click.
    Form_Load();
}

frmSummaryReport::~frmSummaryReport()
{
    // Members are destroyed before the QDialog base deletes its child widgets and models. The
    // views are therefore taken off their models first, so that none of them asks a model for rows
    // whose set is already gone, and the callback into this form is dropped.
    m_summaryModel->fetchFailed = nullptr;
    logDataGrid->setModel(nullptr);
    summaryGrid->setModel(nullptr);
}

// The form lives on the stack for the length of this call; its row sets go with it when ShowModal
// returns.
void frmSummaryReport::Show(QWidget *parent)
{
    frmSummaryReport form(parent);
    Dialogs::ShowModal(form);
}

// The order of the steps matters: connection, both row sets, grids, then the log's end moments,
// which the time window is built from. Later steps test m_log and m_summary because either may
// still be null.
void frmSummaryReport::Form_Load()
{
    // Starts as true, so that the time window step does nothing unless the log has been found to
    // hold rows.
    bool empty = true;
    ErrorTrap::Run(kCaption, QStringLiteral("Form_Load"), {
        [&] {
            m_con = std::make_shared<db::Connection>();
            // A file another program records into is only read: its rows are shown, not changed.
            m_con->open(gDataFileName, dbase::HeldElsewhere(gDataFileName) ? db::OpenMode::ReadOnly : db::OpenMode::ReadWrite);
            m_con->setBusyTimeout(5000);
        },
        [&] {
            // The summary rows are identified by rowid, the log rows by their ID column.
            m_summary = std::make_unique<KeysetRows>(m_con, QStringLiteral("SummaryReport"), QStringLiteral("rowid"));
            mSummaryOrder = SortOrder();
            m_summary->open(QString(), {}, OrderSql(mSummaryOrder));
            m_summaryModel->setRows(m_summary.get());
        },
        [&] {
            m_log = std::make_unique<KeysetRows>(m_con, QStringLiteral("logData"), QStringLiteral("ID"));
            mLogDataOrder = SortOrder();
            m_log->open(QString(), {}, OrderSql(mLogDataOrder));
            m_logModel->setRows(m_log.get());
        },
        [&] { WindowPlace::CentreOnScreen(this); },
        [&] { AdjustSummaryGrid(); },
        [&] { SortlogDataData(); },
        [&] {
            // A log that could not be set up counts as empty too. Without a reading there is no
            // first or last moment, so the time boxes stay unfilled and no window is applied.
            empty = !m_log || m_log->count() == 0;
            if (empty)
                for (QPushButton *b : {cmdAddRow, cmdALL, cmdGo, cmdPrintLogData, cmdPrintSummary, cmdRemoveRow, cmdUpdate})
                    b->setEnabled(false);
        },
        [&] {
            if (empty)
                return;
            // The log was opened above without a time window and in its starting order, so its
            // first and last rows give the two end moments. This must happen before
            // cmdUpdate_Click reopens the rows.
            m_log->moveFirst();
            const double first = RowMoment(m_log->value(QStringLiteral("Date")), m_log->value(QStringLiteral("Time")));
            m_log->moveLast();
            const double last = RowMoment(m_log->value(QStringLiteral("Date")), m_log->value(QStringLiteral("Time")));
            // Splits a moment into day and time of day. A first moment of 45000.75 gives the date
            // 45000 and the time 0.75, and firstMoment() adds them up again.
            gLogFirstDate = std::floor(first);
            gLogFirstTime = first - gLogFirstDate;
            gLogLastDate = std::floor(last);
            gLogLastTime = last - gLogLastDate;
            txtBeginTime->setText(MomentText(firstMoment()));
            txtEndTime->setText(MomentText(lastMoment()));
            Text1->setText(txtBeginTime->text());
            // Applies the full range by the same path as the GO button, which also fills m_window,
            // m_windowFrom and m_windowTo. Heading clicks and the summary printout rely on these
            // later.
            cmdUpdate_Click();
        },
        [&] {
            // Entry 0 stands for all columns, and the value columns follow from log field 3 on, so
            // entry 1 is field 3 and entry 4 is field 6. cmdFilter_Click passes the entry's index
            // on as it is, so this order must be kept.
            Combo1->clear();
            Combo1->addItem(getmsg(QStringLiteral("All Columns"), 566));
            if (m_log)
                for (int c = 3; c < m_log->fieldCount(); ++c)
                    Combo1->addItem(m_log->fieldNames()[c]);
            Label5->setText(getmsg(QStringLiteral("Filter Factor"), 567));
            Combo1->setCurrentIndex(0);
        },
        [&] {
            ::TranslateForm(this);
            Help::InstallF1(this, 1420);
        },
    });
}

// ---------------------------------------------------------------- layout

void frmSummaryReport::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The layout is measured on the inner size: measured on the outer one, the right-hand panel
    // would end under the window's border.
    Form_Resize(Twips::FromPx(width()), Twips::FromPx(height()));
}

// Takes the size in twips. It places the controls first and then the columns, whose widths are
// worked out from m_outerWidth.
void frmSummaryReport::Form_Resize(double W, double H)
{
    ErrorTrap::Run(kCaption, QStringLiteral("Form_Resize"), {
        [&] {
            // A size a control would refuse leaves that control as it was.
            m_outerWidth = W;
            // The last geometry goes in and the new one is stored, so a size that is refused now
            // is still known at the next resize.
            m_geometry = EditorResize(W, H, m_geometry);
            const EditorGeometry &g = m_geometry;
            logDataGrid->setGeometry(place(g.logGridLeft, g.logGridTop, g.logGridWidth, g.logGridHeight));
            // The two row buttons and the print button are only moved; they keep the size the
            // constructor gave them.
            cmdAddRow->move(cmdAddRow->x(), Twips::ToPx(int(g.rowButtonsTop)));
            cmdRemoveRow->move(Twips::ToPx(int(g.removeRowLeft)), Twips::ToPx(int(g.rowButtonsTop)));
            cmdPrintSummary->move(Twips::ToPx(int(std::lround(g.printSummaryLeft))), Twips::ToPx(int(std::lround(g.printSummaryTop))));
            Label1->setGeometry(place(0, g.label1Top, g.label1Width, kLabel1Height));
            summaryGrid->setGeometry(place(g.summaryLeft, g.summaryTop, g.summaryWidth, g.summaryHeight));
            // The order here must match kPanelOffsets, which holds the distance of each control
            // from the top of the log grid.
            QWidget *panel[6] = {Label5, Text2, Combo1, cmdFilter, cmdDelete, Command1};
            for (int i = 0; i < 6; ++i)
                panel[i]->move(Twips::ToPx(int(g.panelLeft)), Twips::ToPx(int(g.logGridTop + kPanelOffsets[i])));
        },
        [&] { layoutColumns(); },
    });
}

namespace {
// A heading is read whole: no column is narrower than its heading needs (the grid scrolls
// sideways when they don't all fit).
void headingsWhole(QTableView *grid)
{
    // Widths only grow here, so this has to run after the calculated widths are set: a column of
    // 60 pixels whose heading needs 85 becomes 85, one of 120 stays. Hidden columns are left out.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            grid->setColumnWidth(c, std::max(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)));
}
} // namespace

// Sets the widths of both grids from the window's width. The log has a hidden column 0, then date,
// time and values from column 3; the summary has date, time, values from column 2 and the comment
// last. A grid whose model has no columns yet is passed over.
void frmSummaryReport::layoutColumns()
{
    const QFontMetricsF fm(font());
    // Text is measured in pixels and turned into twips, the unit W is in.
    const auto measure = [&fm](const QString &t) { return fm.horizontalAdvance(t) * Twips::kPerPixel; };
    // While Form_Resize has not yet supplied a width, the window's present width is used, so the
    // columns can be laid out during loading.
    const double W = m_outerWidth > 0 ? m_outerWidth : Twips::FromPx(width());
    if (m_log && m_logModel->columnCount() > 0) {
        int visible = 0;
        // Counts the value columns that will be shown, because the width shared out among them
        // depends on how many there are. Date and time are not in this count.
        for (int c = 3; c < m_log->fieldCount(); ++c)
            visible += LogColumnVisible(c) ? 1 : 0;
        m_logWidths = EditorColumnWidths(W, 2, visible, measure);
        logDataGrid->setColumnHidden(0, true);
        logDataGrid->setColumnWidth(1, Twips::ToPx(int(std::lround(m_logWidths.date))));
        logDataGrid->setColumnWidth(2, Twips::ToPx(int(std::lround(m_logWidths.time))));
        for (int c = 3; c < m_log->fieldCount(); ++c) {
            // Set for shown and hidden columns alike, so a column that was hidden earlier comes
            // back when LogColumnVisible allows it.
            logDataGrid->setColumnHidden(c, !LogColumnVisible(c));
            logDataGrid->setColumnWidth(c, Twips::ToPx(int(m_logWidths.other)));
        }
        headingsWhole(logDataGrid);
    }
    if (m_summary && m_summaryModel->columnCount() > 0) {
        const int n = m_summary->fieldCount();
        int visible = 0;
        // Stops before the last column: the comment is not a value column and isn't counted.
        for (int c = 2; c < n - 1; ++c)
            visible += SummaryColumnVisible(m_summary->fieldNames()[c]) ? 1 : 0;
        m_summaryWidths = EditorColumnWidths(W, 3, visible, measure);
        summaryGrid->setColumnWidth(0, Twips::ToPx(int(std::lround(m_summaryWidths.date))));
        summaryGrid->setColumnWidth(1, Twips::ToPx(int(std::lround(m_summaryWidths.time))));
        for (int c = 2; c < n; ++c) {
            // The test on n - 1 keeps the comment column in view whatever SummaryColumnVisible
            // says of its name.
            summaryGrid->setColumnHidden(c, c < n - 1 && !SummaryColumnVisible(m_summary->fieldNames()[c]));
            // This also puts the comment column back to the common width. fitCommentColumn can
            // only widen it, so without this step it would never get narrower again.
            summaryGrid->setColumnWidth(c, Twips::ToPx(int(m_summaryWidths.other)));
        }
        headingsWhole(summaryGrid);
        fitCommentColumn();
    }
}

// Works in pixels and only ever widens the column, so it doesn't jump back and forth while the
// user scrolls. It is called after a layout, when the window is shown and on vertical scrolling.
void frmSummaryReport::fitCommentColumn()
{
    // The comments are read whole: their column is as wide as its heading and the comments in
    // sight need in the grid's own fonts, when that is more. Only rows the grid shows are
    // measured, as only they are read.
    if (!m_summary || m_summaryModel->columnCount() < 4)
        return;
    // The comment is the last column. The test above wants at least date, time, one value and the
    // comment.
    const int comment = m_summaryModel->columnCount() - 1;
    int need = summaryGrid->horizontalHeader()->sectionSizeHint(comment);
    // A hidden grid has no dependable rows in sight, so only the heading counts then; showEvent
    // repeats the measurement.
    if (summaryGrid->isVisible() && m_summaryModel->rowCount() > 0) {
        const int first = std::max(summaryGrid->rowAt(0), 0);
        // rowAt gives -1 where there is no row. With 3 rows in a grid that has room for 10, the
        // bottom edge lies below the last row, and last becomes 2.
        int last = summaryGrid->rowAt(summaryGrid->viewport()->height() - 1);
        if (last < 0)
            last = m_summaryModel->rowCount() - 1;
        // The grid draws a cell's text left of its grid line.
        const int gridLine = summaryGrid->showGrid() ? 1 : 0;
        for (int row = first; row <= last; ++row)
            need = std::max(need, summaryGrid->sizeHintForIndex(m_summaryModel->index(row, comment)).width() + gridLine);
    }
    if (need > summaryGrid->columnWidth(comment))
        summaryGrid->setColumnWidth(comment, need);
}

// The layout made during loading found the grid hidden and could not measure the comments, so they
// are measured here.
void frmSummaryReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitCommentColumn();
}

// Carries the row set's position to its grid, the opposite way to the currentRowChanged
// connections. Any view other than logDataGrid is taken to be the summary grid, and a missing row
// set is passed over.
void frmSummaryReport::showCurrent(QTableView *view, int column)
{
    KeysetRows *rows = view == logDataGrid ? m_log.get() : m_summary.get();
    if (rows)
        ShowCurrentRow(*view, *rows, column);
}

void frmSummaryReport::recsetSummary_Error(int number, const QString &description)
{
    // The error comes by value and the model tells a row once until the rows are read again:
    // nothing stays pending after the box.
    ErrorTrap::Run(kCaption, QStringLiteral("recsetSummary_Error"), [&] {
        Dialogs::MsgBox(getmsg(QStringLiteral("Database error, No "), 295) + vb::CStr(number) + getmsg(QStringLiteral(" Which is "), 296) + ErrorTrap::Shown(description),
                        Dialogs::vbOKOnly);
    });
}

// ---------------------------------------------------------------- grids

void frmSummaryReport::SortlogDataData()
{
    // Nothing is sorted here: the order comes from the open() before the call. This brings the
    // grid up to date with the rows. Qt stacks override cursors, so the one set here needs its own
    // restore at the end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ErrorTrap::Run(kCaption, QStringLiteral("SortlogDataData"), {
        [&] {
            m_logModel->setFormat(1, QStringLiteral("dd-mmm-yyyy"));
            m_logModel->setFormat(2, QStringLiteral("hh:mm:ss"));
            // Value columns begin at 3; date and time got their own formats above.
            if (m_log)
                for (int c = 3; c < m_log->fieldCount(); ++c)
                    m_logModel->setFormat(c, QStringLiteral("#,##0.000"));
            // Must come before the layout, which asks the model for its columns, and before the
            // current row is shown.
            m_logModel->reload();
        },
        [&] { layoutColumns(); },
        [&] { showCurrent(logDataGrid); },
    });
    QApplication::restoreOverrideCursor();
}

// The summary's counterpart of SortlogDataData without the wait cursor: formats, editable columns,
// reload, layout, current row.
void frmSummaryReport::AdjustSummaryGrid()
{
    ErrorTrap::Run(kCaption, QStringLiteral("AdjustSummaryGrid"), {
        [&] {
            m_summaryModel->setFormat(0, QStringLiteral("dd-mmm-yyyy"));
            m_summaryModel->setFormat(1, QStringLiteral("hh:mm:ss"));
            // Ends before the last column, since the comment is text and takes no number format.
            if (m_summary)
                for (int c = 2; c < m_summary->fieldCount() - 1; ++c)
                    m_summaryModel->setFormat(c, QStringLiteral("#,##0.000"));
            // Which fields are typed by hand is worked out from the field names of both tables,
            // which is why Form_Load opens the log before it calls this method.
            m_summaryModel->setEditable(m_summary ? ManualFieldColumns(m_summary->fieldNames(), m_log ? m_log->fieldNames() : QStringList())
                                                  : QSet<int>());
            m_summaryModel->reload();
        },
        [&] { layoutColumns(); },
        [&] { showCurrent(summaryGrid); },
    });
}

// Adds the wait cursor to AdjustSummaryGrid; as with the log, the order has already been set by
// open().
void frmSummaryReport::SortSummaryData()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ErrorTrap::Run(kCaption, QStringLiteral("SortSummaryData"), [&] { AdjustSummaryGrid(); });
    QApplication::restoreOverrideCursor();
}

// Notes the modifier keys of a mouse release over either grid or its heading and passes the event
// on, so selecting and sorting go on as usual.
bool frmSummaryReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const std::int16_t shift = shiftOf(me->modifiers());
        if (watched == logDataGrid->viewport() || watched == logDataGrid->horizontalHeader()->viewport())
            logDataGrid_MouseUp(int(me->button()), shift);
        else if (watched == summaryGrid->viewport() || watched == summaryGrid->horizontalHeader()->viewport())
            summaryGrid_MouseUp(int(me->button()), shift);
    }
    return QDialog::eventFilter(watched, event);
}

// The button doesn't matter. The modifier keys are kept until logDataGrid_HeadClick reads them, as
// sectionClicked carries only the column.
void frmSummaryReport::logDataGrid_MouseUp(int, std::int16_t shift) { mLogDataShift = shift; }
void frmSummaryReport::summaryGrid_MouseUp(int, std::int16_t shift) { mSummaryShift = shift; }

// Reopens the log in the order the clicked heading gives, keeping the time window. The order must
// be set before open() turns it into SQL. During a filter run this would replace the rows being
// walked, so it is refused.
void frmSummaryReport::logDataGrid_HeadClick(int column)
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("logDataGrid_HeadClick"), {
        [&] { mLogDataOrder = HeaderClickOrder(m_log->fieldNames().at(column), mLogDataShift); },
        [&] { m_log->open(m_window.where, m_window.values, OrderSql(mLogDataOrder)); },
        [&] { SortlogDataData(); },
    });
}

// The same for the summary rows, with their own order and modifier keys; sorting one grid leaves
// the other as it is.
void frmSummaryReport::summaryGrid_HeadClick(int column)
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("SummaryGrid_HeadClick"), {
        [&] { mSummaryOrder = HeaderClickOrder(m_summary->fieldNames().at(column), mSummaryShift); },
        [&] { m_summary->open(m_window.where, m_window.values, OrderSql(mSummaryOrder)); },
        [&] { SortSummaryData(); },
    });
}

// ---------------------------------------------------------------- time window and go-to

double frmSummaryReport::boxMoment(QLineEdit *box) const
{
    const auto m = ParseMoment(box->text());
    // Unreadable text is raised as an error to the caller's ErrorTrap step, so a moment is never
    // made up for it.
    if (!m)
        vb::Raise(vb::ErrTypeMismatch);
    return *m;
}

// Turns the two time boxes into the window both grids show. The boxes are corrected first:
// unreadable text, then moments outside the log, then reversed order. Only then is the filter
// built, so the comparisons work on readable text.
void frmSummaryReport::cmdUpdate_Click()
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdUpdate_Click"), {
        [&] {
            if (!ParseMoment(txtBeginTime->text())) {
                invalidMoment();
                txtBeginTime->setText(MomentText(firstMoment()));
            }
        },
        [&] {
            if (!ParseMoment(txtEndTime->text())) {
                invalidMoment();
                txtEndTime->setText(MomentText(lastMoment()));
            }
        },
        [&] {
            // A beginning before the log's first reading is moved up to it: with a log from 08:00,
            // 07:00 is reported and becomes 08:00.
            if (firstMoment() > boxMoment(txtBeginTime)) {
                invalidMoment();
                txtBeginTime->setText(MomentText(firstMoment()));
            }
        },
        [&] {
            // The same at the other end: with a last reading at 17:00, an end of 20:00 becomes
            // 17:00.
            if (lastMoment() < boxMoment(txtEndTime)) {
                invalidMoment();
                txtEndTime->setText(MomentText(lastMoment()));
            }
        },
        [&] {
            // Reversed boxes are exchanged without a message: 16:00 to 09:00 becomes 09:00 to
            // 16:00.
            if (boxMoment(txtBeginTime) > boxMoment(txtEndTime)) {
                const QString begin = txtBeginTime->text();
                txtBeginTime->setText(txtEndTime->text());
                txtEndTime->setText(begin);
            }
        },
        [&] { Text1->setText(txtBeginTime->text()); },
        [&] {
            // The two ends are kept beside the filter because printGrid reads the alarms by moment
            // and not through the filter.
            m_window = WindowFilter(boxMoment(txtBeginTime), boxMoment(txtEndTime));
            m_windowFrom = boxMoment(txtBeginTime);
            m_windowTo = boxMoment(txtEndTime);
        },
        [&] {
            // A new window drops the order chosen by heading clicks, and this must happen before
            // the two open() calls below use it.
            mSummaryOrder = SortOrder();
            mLogDataOrder = SortOrder();
        },
        [&] { m_log->open(m_window.where, m_window.values, OrderSql(mLogDataOrder)); },
        [&] { m_summary->open(m_window.where, m_window.values, OrderSql(mSummaryOrder)); },
        [&] {
            // Runs after both sets are reopened, so each grid is reloaded from the new rows.
            SortlogDataData();
            SortSummaryData();
        },
    });
}

// Puts the ends of the log back into the boxes and leaves the rest to cmdUpdate_Click, so the
// window is set in one place.
void frmSummaryReport::cmdALL_Click()
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdALL_Click"), {
        [&] { txtBeginTime->setText(MomentText(firstMoment())); },
        [&] { txtEndTime->setText(MomentText(lastMoment())); },
        [&] { cmdUpdate_Click(); },
    });
}

void frmSummaryReport::cmdGo_Click()
{
    if (m_filtering)
        return;
    // A return leaves just the one step, so this flag tells the later steps that the moment was
    // refused.
    bool stop = false;
    double target = 0;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdGo_Click"), {
        [&] {
            const auto t = ParseMoment(Text1->text());
            if (!t) {
                invalidMoment();
                Text1->setText(txtBeginTime->text());
                stop = true;
                return;
            }
            target = *t;
        },
        [&] {
            // A moment outside the window is refused and the nearer end is put in the box: in a
            // window from 08:00 to 12:00, going to 13:00 gives the message and leaves 12:00 to try
            // next. The current row doesn't move.
            if (!stop && boxMoment(txtBeginTime) > target) {
                invalidMoment();
                Text1->setText(txtBeginTime->text());
                stop = true;
            }
        },
        [&] {
            if (!stop && boxMoment(txtEndTime) < target) {
                invalidMoment();
                Text1->setText(txtEndTime->text());
                stop = true;
            }
        },
        [&] {
            if (stop)
                return;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The cursor is restored by a destructor, so it also comes back when GoToMoment
            // throws.
            struct Restore {
                ~Restore() { QApplication::restoreOverrideCursor(); }
            } restore;
            GoToMoment(*m_log, target);
        },
        [&] { showCurrent(logDataGrid); },
    });
}

void frmSummaryReport::cmdClose_Click()
{
    // Qt ignores a restore when no override cursor is set. During a filter run close() doesn't
    // close at once, as closeEvent puts it off.
    QApplication::restoreOverrideCursor();
    close();
}

// ---------------------------------------------------------------- spike filter

void frmSummaryReport::setRunning(bool running)
{
    // The places in this list match those in m_enabledBeforeRun, which is filled in one call and
    // read in a later one. STOP FILTER and Close are left out so that the user can end a run.
    QWidget *const commands[] = {cmdUpdate, cmdALL, cmdGo, cmdDelete, cmdFilter, cmdAddRow, cmdRemoveRow, cmdPrintLogData, cmdPrintSummary};
    if (running) {
        m_enabledBeforeRun.clear();
        for (QWidget *w : commands) {
            // The state is remembered because Form_Load may have disabled some buttons for an
            // empty log; they must not come back enabled after a run.
            m_enabledBeforeRun.push_back(w->isEnabled());
            w->setEnabled(false);
        }
    } else {
        for (std::size_t i = 0; i < m_enabledBeforeRun.size(); ++i)
            commands[i]->setEnabled(m_enabledBeforeRun[i]);
    }
    logDataGrid->horizontalHeader()->setSectionsClickable(!running);
    summaryGrid->horizontalHeader()->setSectionsClickable(!running);
    m_filtering = running;
}

// Walks the log with RunSpikeFilter on the interface thread. The factor is read first, before any
// control is switched off.
void frmSummaryReport::cmdFilter_Click()
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdFilter_Click"), [&] {
        const double factor = FilterFactor(Text2->text());
        // Cleared before the run, or a stop left over from the last one would end this one at its
        // first look.
        mStopFilter = false;
        // With nothing chosen the index is -1, which is taken as 0, all columns.
        const int column = std::max(Combo1->currentIndex(), 0);
        setRunning(true);
        // Ends the run in its destructor, so the buttons come back and the current row is shown
        // also when the filter throws. This happens before the check for a delayed close further
        // down, and close() then finds m_filtering false.
        struct End {
            frmSummaryReport *f;
            ~End()
            {
                f->setRunning(false);
                f->showCurrent(f->logDataGrid);
            }
        } end{this};
        // The callback shows the row the filter has reached and lets waiting events through, which
        // is how a click on STOP FILTER gets in. Other clicks get in as well, hence the
        // m_filtering tests in the handlers.
        RunSpikeFilter(*m_log, column, factor, [this] {
            ShowCurrentRow(*logDataGrid, *m_log);
            QCoreApplication::processEvents();
            return mStopFilter;
        });
    });
    // A close asked for during the run is carried out here, once the filter has left the call
    // stack.
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        close();
    }
}

void frmSummaryReport::Command1_Click()
{
    // Only sets the flag; the filter's callback returns it after handling events, so the run ends
    // at that point and not at once.
    ErrorTrap::Run(kCaption, QStringLiteral("Command1_Click"), [&] { mStopFilter = true; });
}

void frmSummaryReport::cmdDelete_Click()
{
    if (m_filtering)
        return;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdDelete_Click"), {
        [&] {
            // The position is noted before the delete, which may change it; the model needs the
            // row that went.
            const int at = m_log->position();
            m_log->deleteCurrent();
            m_logModel->removed(at);
        },
        [&] { showCurrent(logDataGrid); },
    });
}

// ---------------------------------------------------------------- summary rows and printing

bool frmSummaryReport::editManualField(int row, int column, const QString &text)
{
    // Stays false when the text is refused or when update() throws, since it is set only after the
    // update. The model's edit callback gets this answer.
    bool stored = false;
    ErrorTrap::Run(kCaption, QStringLiteral("summaryGrid_Edit"), [&] {
        if (!m_summary)
            return;
        // Two cases are kept apart here: no result means the text is not a number, while a result
        // may still be an empty value.
        const std::optional<QVariant> value = ManualFieldValue(text);
        if (!value) {
            // Rows are counted from 0 in the code and from 1 in the message. Column name and typed
            // text go into one arg() call, so a "%3" inside the column name is not taken for a
            // place to fill.
            Dialogs::MsgBox(getmsg(QStringLiteral("Summary row %1, column \"%2\": \"%3\" is not a number. Type it with a point as the "
                                                  "decimal mark (for example 1.25), or nothing for no value."),
                                   28600)
                                .arg(row + 1)
                                .arg(m_summary->fieldNames().value(column), text.trimmed()),
                            Dialogs::vbExclamation | Dialogs::vbOKOnly);
            return;
        }
        m_summary->update(row, column, *value);
        stored = true;
    });
    return stored;
}

// Copies the log's current row with a comment into the summary table. The rows are read again
// after the insert and the grid is reloaded after that, so that it shows the new row.
void frmSummaryReport::cmdAddRow_Click()
{
    if (m_filtering)
        return;
    QString comment;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdAddRow_Click"), {
        [&] {
            // Cancelling and leaving the box empty both give an empty comment, and the steps below
            // then add nothing.
            comment = Dialogs::InputBox(getmsg(QStringLiteral("Enter your comment, max. 255 characters"), 287),
                                        getmsg(QStringLiteral("Adding Comment"), 288), QString())
                          .value_or(QString());
        },
        [&] {
            if (comment.isEmpty())
                return;
            // The reading comes from the row set's position, which is the row picked in the log
            // grid or the one that Go or the filter stopped at.
            const QVariantList reading = m_log->row(m_log->position());
            m_summary->insert(SummaryRowFrom(m_summary->fieldNames(), m_log->fieldNames(), reading, comment));
        },
        [&] {
            if (!comment.isEmpty())
                m_summary->requery();
        },
        [&] {
            if (!comment.isEmpty())
                AdjustSummaryGrid();
        },
    });
}

void frmSummaryReport::cmdRemoveRow_Click()
{
    if (m_filtering || !m_summary || m_summary->bof() || m_summary->eof())
        return; // no current summary row: nothing to remove
    ErrorTrap::Run(kCaption, QStringLiteral("cmdRemoveRow_Click"), {
        [&] {
            // Taken before the delete for the same reason as in cmdDelete_Click.
            const int at = m_summary->position();
            m_summary->deleteCurrent();
            m_summaryModel->removed(at);
        },
        [&] {
            // When the removed row was the last one, the position can be past the end. With 5 rows
            // and position 4 removed, this makes position 3 current, so the next click has a row
            // to remove.
            if (m_summary->eof())
                m_summary->moveLast();
        },
        [&] { showCurrent(summaryGrid); },
    });
}

namespace {

// The pages of a printer whose document goes on after the table that ends it.
class HeldPages : public PrintDataGrid::Printer {
public:
    // Keeps a reference, so the printer behind it must outlive this object; in printGrid both are
    // locals, and pages is declared first.
    explicit HeldPages(PrintDataGrid::PagePrinter &pages) : m_pages(pages) {}
    Canvas &page() override { return m_pages.page(); }
    void setOrientation(Orientation o) override { m_pages.setOrientation(o); }
    Orientation orientation() const override { return m_pages.orientation(); }
    double pageWidth() const override { return m_pages.pageWidth(); }
    double pageHeight() const override { return m_pages.pageHeight(); }
    int pageNumber() const override { return m_pages.pageNumber(); }
    void newPage() override { m_pages.newPage(); }
    // Left empty on purpose: an end of the document asked for by PrintGrid would leave no room for
    // the alarm table. printGrid calls endDoc itself when no alarms follow.
    void endDoc() override {}

private:
    PrintDataGrid::PagePrinter &m_pages;
};

} // namespace

// Prints a grid on A4 and, when asked, the alarms of the time window after it in the same
// document. Afterwards the grid shows its current row again, in the column where the printing
// ended.
void frmSummaryReport::printGrid(QTableView *view, RowsModel *model, const QString &title, std::int16_t skip, bool withAlarms)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    PrinterChoice::Aim(printer);
    PrintDataGrid::PagePrinter pages(printer);
    GridPrintSource source(*view, *model);
    if (withAlarms) {
        // The alarms of the report's time window (a file without the alarm log has none).
        const std::vector<AlarmTable::Row> alarms = AlarmTable::Read(*m_con, m_windowFrom, m_windowTo);
        HeldPages held(pages);
        PrintDataGrid::PrintGrid(source, held, title, skip);
        // Alarms after a printed grid start on a new page; without grid pages they open the
        // document, which the last argument tells PrintAlarmTable. With no alarms the document is
        // ended here, but only if a page was started.
        if (!alarms.empty()) {
            if (pages.started())
                pages.newPage();
            Summary::PrintAlarmTable(pages, alarms, getmsg(QStringLiteral("Alarm Log"), 28813), !pages.started());
        } else if (pages.started()) {
            pages.endDoc();
        }
        showCurrent(view, source.currentColumn());
        return;
    }
    PrintDataGrid::PrintGrid(source, pages, title, skip);
    // Past the last row, in the last column printed.
    showCurrent(view, source.currentColumn());
}

void frmSummaryReport::cmdPrintLogData_Click()
{
    if (m_filtering)
        return;
    // Stays false when the printer choice is cancelled, and the steps after it then do nothing.
    bool ok = false;
    std::int16_t skip = 0;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdPrintLogData_Click"), {
        [&] { ok = PrinterChoice::Choose(this); },
        [&] {
            // A cancelled box is handed to SkipCount as it is, as an empty optional; the box
            // offers 0 to begin with.
            if (ok)
                skip = SkipCount(Dialogs::InputBox(getmsg(QStringLiteral("Skip every ... lines"), 29350),
                                                   getmsg(QStringLiteral("Skip Lines"), 29351), QStringLiteral("0")));
        },
        [&] {
            if (ok)
                printGrid(logDataGrid, m_logModel, getmsg(QStringLiteral("Data Log"), 240), skip);
        },
    });
}

void frmSummaryReport::cmdPrintSummary_Click()
{
    if (m_filtering)
        return;
    bool ok = false;
    ErrorTrap::Run(kCaption, QStringLiteral("cmdPrintSummary_Click"), {
        [&] { ok = PrinterChoice::Choose(this); },
        [&] {
            // No lines are skipped in the summary, and true asks for the alarm table after it.
            if (ok)
                printGrid(summaryGrid, m_summaryModel, getmsg(QStringLiteral("Summary Data"), 290), 0, true);
        },
    });
}

// ---------------------------------------------------------------- closing

void frmSummaryReport::closeEvent(QCloseEvent *event)
{
    if (m_filtering) {
        // The run ends at its next look at STOP; the window closes after it.
        mStopFilter = true;
        // The event arrives inside the filter's callback, with the filter still on the call stack.
        // cmdFilter_Click looks at this flag after the run and closes the window then.
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    QApplication::restoreOverrideCursor();
    QDialog::closeEvent(event);
}

// Escape calls reject() directly, so a running filter has to be checked here as well; otherwise
// the dialog would end in the middle of a run.
void frmSummaryReport::reject()
{
    if (m_filtering) {
        mStopFilter = true;
        m_closeAfterRun = true;
        return;
    }
    QDialog::reject();
}
