/*
 * Lets the user type a well's survey stations into a grid and moves them between that grid and the
 * global station arrays, from which the profile is calculated and the survey file written. Loading
 * and opening fill the grid from the arrays; O.K. and Save check the grid first, then read it
 * back, and only then calculate or write. The first empty depth ends the survey. Cells filled from
 * a station also carry its unrounded value, which has to move with its row. The window command
 * keeps to one window at a time, which deletes itself on closing.
 */
#include "editsur.h"

#include "ctcalc.h"
#include "frontend.h"
#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/messages.h"
#include "settings/formtranslation.h"
#include "settings/mainwindowlink.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>

#include <algorithm>

namespace {

const QString kForm = QStringLiteral("EditSur");
// Row 0 holds the headings and row 1 the units, so station i stands in row i + 1. Several loops
// below write this offset out as + 1, + 2 or + 3 and must change together with this number.
constexpr int kFixedRows = 2;
constexpr int kStartRows = 40;
constexpr int kGridWidth = 7095;
// Behind a cell filled from a station: its value, and the text it was shown as.
constexpr int kValueRole = Qt::UserRole;
// Lets CellValue tell an untouched cell from one typed into: the stored value counts only while
// the cell still shows this text.
constexpr int kShownRole = Qt::UserRole + 1;

// The window deletes itself on closing, and a QPointer then turns null by itself; that is how
// InstallCommand knows to make a new one.
QPointer<EditSur> g_instance;

// Keeps the main window's pointer an hourglass for as long as it lives.
struct Hourglass {
    // Qt stacks override cursors, so each one set must be restored once. The destructor does it on
    // every way out, an exception included.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

// Makes one button of the strip along the top edge. `left` is in twips; the buttons are 1335 wide
// and stand edge to edge, so the third starts at 2 * 1335 = 2670.
QPushButton *StripButton(QWidget *parent, const char *name, const QString &text, int left)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(Twips::ToPx(left), 0, Twips::ToPx(1335), Twips::ToPx(735));
    b->setAutoDefault(false);
    ColourScheme::SetColour(b, QPalette::Button, QColor(0xFF, 0xFF, 0x80));
    return b;
}

} // namespace

namespace Frontend {
void MoveFormToOrigin(QWidget *form) { form->move(0, 0); }
} // namespace Frontend

// Builds the controls, connects them and loads last. Form_Load therefore fills the grid with its
// signals already connected, and mLoaded is what keeps Grid1_RowColChange from adding rows
// meanwhile.
EditSur::EditSur(QWidget *parent)
    : QMdiSubWindow(parent, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(kForm);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("EditSurBody"));
    ColourScheme::SetColour(body, QPalette::Window, Qt::white);
    body->setAutoFillBackground(true);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    body->setFont(font);
    setWidget(body);

    cmdNew = StripButton(body, "cmdNew", QStringLiteral("&New"), 0);
    cmdOpen = StripButton(body, "cmdOpen", QStringLiteral("&Open File"), 1335);
    cmdSave = StripButton(body, "cmdSave", QStringLiteral("&Save File"), 2 * 1335);
    cmdSaveAs = StripButton(body, "cmdSaveAs", QStringLiteral("Sa&ve File As.."), 3 * 1335);
    cmdOK = StripButton(body, "cmdOK", QStringLiteral("O.&K."), 4 * 1335);
    cmdCancel = StripButton(body, "cmdCancel", QStringLiteral("&Cancel"), 5 * 1335);

    FrameUnits = new QGroupBox(QStringLiteral("Units"), body);
    FrameUnits->setObjectName(QStringLiteral("FrameUnits"));
    FrameUnits->setGeometry(Twips::ToPx(120), Twips::ToPx(840), Twips::ToPx(7095), Twips::ToPx(615));
    optAPIEnglish = new QRadioButton(QStringLiteral("&API English"), FrameUnits);
    optAPIEnglish->setObjectName(QStringLiteral("optAPIEnglish"));
    optAPIEnglish->setGeometry(Twips::ToPx(240), Twips::ToPx(255), Twips::ToPx(2100), Twips::ToPx(285));
    optAPIMetric = new QRadioButton(QStringLiteral("&Metric"), FrameUnits);
    optAPIMetric->setObjectName(QStringLiteral("optAPIMetric"));
    optAPIMetric->setGeometry(Twips::ToPx(2520), Twips::ToPx(255), Twips::ToPx(2100), Twips::ToPx(285));
    optUserDefined = new QRadioButton(QStringLiteral("&User defined"), FrameUnits);
    optUserDefined->setObjectName(QStringLiteral("optUserDefined"));
    optUserDefined->setGeometry(Twips::ToPx(4800), Twips::ToPx(255), Twips::ToPx(2175), Twips::ToPx(285));
    optAPIEnglish->setChecked(true);

    Grid1 = new QTableWidget(kStartRows, 3, body);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setGeometry(Twips::ToPx(120), Twips::ToPx(1560), Twips::ToPx(kGridWidth), Twips::ToPx(4935));
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(Twips::ToPx(255));
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    TheGridEditor::SetFixedRows(Grid1, kFixedRows);

    cmdInsertRow = new QPushButton(QStringLiteral("&Insert Row"), body);
    cmdInsertRow->setObjectName(QStringLiteral("cmdInsertRow"));
    cmdInsertRow->setGeometry(Twips::ToPx(7335), Twips::ToPx(1560), Twips::ToPx(2055), Twips::ToPx(495));
    cmdDeleteRow = new QPushButton(QStringLiteral("&Delete Row"), body);
    cmdDeleteRow->setObjectName(QStringLiteral("cmdDeleteRow"));
    cmdDeleteRow->setGeometry(Twips::ToPx(7335), Twips::ToPx(2175), Twips::ToPx(2055), Twips::ToPx(495));
    for (QPushButton *b : {cmdInsertRow, cmdDeleteRow})
        b->setAutoDefault(false);

    grdText = new QLineEdit(body);
    grdText->setObjectName(QStringLiteral("grdText"));
    grdText->setFrame(false);
    // Keeps the cell editor out of the heading and unit rows, which the code alone fills.
    TheGridEditor::AttachCellEditor(Grid1, grdText, [](int row, int) { return row >= kFixedRows; });

    GridOptions = new QMenu(QStringLiteral("Grid Options"), this);
    GridOptions->setObjectName(QStringLiteral("GridOptions"));
    GridInsertRow = GridOptions->addAction(QStringLiteral("Insert Row"));
    GridInsertRow->setObjectName(QStringLiteral("GridInsertRow"));
    GridDeleteRow = GridOptions->addAction(QStringLiteral("Delete Row"));
    GridDeleteRow->setObjectName(QStringLiteral("GridDeleteRow"));

    CMDialog1.initialDir = QString();
    // As designed where the work area has room; in a lower one the window is lower and its grid
    // shorter (it scrolls), down to five rows, so that the buttons and the whole grid stay in sight.
    setFixedWidth(Twips::ToPx(9615));
    setMaximumHeight(Twips::ToPx(7425));
    // Without the grid the window needs 7425 - 4935 = 2490 twips; five rows of 255 add 1275, which
    // makes 3765. eventFilter repeats the 4935 and the 5 * 255, so both places must change
    // together.
    setMinimumHeight(Twips::ToPx(7425 - 4935 + 5 * 255));
    resize(Twips::ToPx(9615), Twips::ToPx(7425));
    body->installEventFilter(this);

    // Failures of commands without an error box of their own: reported, the window stays.
    const auto trap = [](const std::function<void()> &f) { ErrorTrap::RunTitled(Dialogs::appTitle(), {f}); };
    // Qt does not support an exception leaving a slot, so a handler that lets errors out is
    // wrapped in the trap. The ones connected bare deal with their errors themselves.
    connect(cmdNew, &QPushButton::clicked, this, [trap, this] { trap([this] { cmdNew_Click(); }); });
    connect(cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [trap, this] { trap([this] { cmdSave_Click(); }); });
    connect(cmdSaveAs, &QPushButton::clicked, this, [this] { cmdSaveAs_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // The signal is clicked, not toggled: setChecked in the code does not emit it, so code that
    // selects a button has to set the labels itself or go through selectUnits.
    connect(optAPIEnglish, &QRadioButton::clicked, this, [trap, this] { trap([this] { optUnits_Click(0); }); });
    connect(optAPIMetric, &QRadioButton::clicked, this, [trap, this] { trap([this] { optUnits_Click(1); }); });
    connect(optUserDefined, &QRadioButton::clicked, this, [trap, this] { trap([this] { optUnits_Click(2); }); });
    connect(cmdInsertRow, &QPushButton::clicked, this, [trap, this] { trap([this] { cmdInsertRow_Click(); }); });
    connect(cmdDeleteRow, &QPushButton::clicked, this, [trap, this] { trap([this] { cmdDeleteRow_Click(); }); });
    connect(GridInsertRow, &QAction::triggered, this, [trap, this] { trap([this] { insertRow(false); }); });
    connect(GridDeleteRow, &QAction::triggered, this, [trap, this] { trap([this] { deleteRow(false); }); });
    connect(Grid1, &QTableWidget::currentCellChanged, this, [trap, this] { trap([this] { Grid1_RowColChange(); }); });
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { Frontend::MoveFormToOrigin(this); });
    Grid1->viewport()->installEventFilter(this);
    // Escape is Cancel, also while a cell is being edited.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Goes through the button, so Escape does nothing while Cancel is disabled.
    connect(escape, &QShortcut::activated, this, [this] { cmdCancel->click(); });
    Help::InstallF1(this, 1450);

    Form_Load();
}

// The brush put on an item is a copy of the palette's colour at that moment, which is why
// changeEvent calls this again after a palette change. Cells without an item are passed over.
void EditSur::colourFixedRows()
{
    for (int r = 0; r < kFixedRows && r < Grid1->rowCount(); ++r)
        for (int c = 0; c < Grid1->columnCount(); ++c)
            if (QTableWidgetItem *item = Grid1->item(r, c))
                item->setBackground(palette().button());
}

void EditSur::changeEvent(QEvent *event)
{
    QMdiSubWindow::changeEvent(event);
    // The base class can receive a palette change while the constructor is still at work, before
    // there is a grid to colour.
    if (event->type() == QEvent::PaletteChange && Grid1)
        colourFixedRows();
}

bool EditSur::eventFilter(QObject *watched, QEvent *event)
{
    // The grid is as much lower than designed as the window is.
    if (watched == widget() && event->type() == QEvent::Resize && Grid1) {
        QRect g = Grid1->geometry();
        // maximumHeight() is the designed height, so the difference is what the window lacks. A
        // window 1000 twips lower gets a grid of about 3935 instead of 4935, and the grid stops
        // shrinking at 1275.
        g.setHeight(std::max(Twips::ToPx(5 * 255), Twips::ToPx(4935) - (maximumHeight() - height())));
        Grid1->setGeometry(g);
    }
    if (Grid1 && watched == Grid1->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        // The press is swallowed, so it does not move the current cell: the menu's commands work
        // on the current row, not on the row under the pointer.
        GridOptions->popup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

// Writes plain text and drops any station value kept behind the cell. Without that, a cell cleared
// and later given the same text again would bring the old value back.
void EditSur::setCell(int row, int col, const QString &text)
{
    TheGridEditor::SetTextMatrix(Grid1, row, col, text);
    if (QTableWidgetItem *item = Grid1->item(row, col)) {
        item->setData(kValueRole, QVariant());
        item->setData(kShownRole, QVariant());
    }
}

// Shows `text` but keeps the full value behind it. A depth of 1234.56 is shown as 1235 and still
// reads back as 1234.56, so loading and saving a survey does not round it. setCell must come
// first, since it clears both roles.
void EditSur::setCellValue(int row, int col, double value, const QString &text)
{
    setCell(row, col, text);
    QTableWidgetItem *item = Grid1->item(row, col);
    item->setData(kValueRole, value);
    item->setData(kShownRole, text);
}

// Returns the kept value while the cell shows the text it was filled with, and otherwise the
// number in the text. If 1235 stands for 1234.56 and the user types 1240, the texts differ and
// 1240 is returned.
double EditSur::CellValue(int row, int col) const
{
    const QString text = TheGridEditor::TextMatrix(Grid1, row, col);
    if (const QTableWidgetItem *item = Grid1->item(row, col);
        item && item->data(kValueRole).isValid() && item->data(kShownRole).toString() == text)
        return item->data(kValueRole).toDouble();
    return vb::Val(text);
}

// Checks the stations' rows from the top and stops at the first fault, with the cell made current
// and a message shown. It changes no station, so callers run it before ReadStationsFromGrid. The
// order of the depths is not tested here: CalculateWellProfile refuses stations out of order when
// O.K. is pressed.
bool EditSur::CheckGrid()
{
    const QString names[] = {getmsg(QStringLiteral("Depth"), 585), getmsg(QStringLiteral("Inclination"), 586),
                             getmsg(QStringLiteral("Azimuth"), 587)};
    // The stations' rows end at the first empty depth, as ReadStationsFromGrid counts them.
    for (int r = kFixedRows; r < Grid1->rowCount() && !TheGridEditor::TextMatrix(Grid1, r, 0).isEmpty(); ++r) {
        const QString row = QString::number(r - kFixedRows + 1);
        for (int c = 0; c < 3; ++c) {
            const QString text = TheGridEditor::TextMatrix(Grid1, r, c);
            if (c > 0 && text.isEmpty())
                continue; // repeats the angle above
            QString problem;
            // The whole text must be a number: "2,5" is refused, not cut to 2.
            bool number = true;
            try {
                vb::CDbl(text);
            } catch (const vb::VbError &) {
                number = false;
            }
            if (!number) {
                // The typed text goes in last, so that a "%1" or "%2" typed into the cell is shown
                // as it stands and not replaced.
                problem = getmsg(QStringLiteral("Row %1, %2: \"%3\" is not a number (decimals are typed with a point)."),
                                 22402)
                              .replace(QStringLiteral("%1"), row)
                              .replace(QStringLiteral("%2"), names[c])
                              .replace(QStringLiteral("%3"), text);
            } else if (const double v = CellValue(r, c); c == 1 && (v < 0 || v > 180)) {
                problem = getmsg(QStringLiteral("Row %1: the inclination %2 lies outside 0 to 180 degrees."), 22403)
                              .replace(QStringLiteral("%1"), row)
                              .replace(QStringLiteral("%2"), text.trimmed());
            } else if (c == 2 && (v < 0 || v > 360)) {
                problem = getmsg(QStringLiteral("Row %1: the azimuth %2 lies outside 0 to 360 degrees."), 22404)
                              .replace(QStringLiteral("%1"), row)
                              .replace(QStringLiteral("%2"), text.trimmed());
            }
            if (!problem.isEmpty()) {
                Grid1->setCurrentCell(r, c);
                Dialogs::MsgBox(problem, Dialogs::vbExclamation);
                return false;
            }
        }
    }
    return true;
}

// Moves the values kept behind the cells, not the texts, one row down from fromRow when `by` is
// positive and one row up otherwise. They have to follow the texts that the grid's row commands
// move: a value beside a different text is ignored by CellValue, which then reads the rounded
// text.
void EditSur::shiftCellValues(int fromRow, int by)
{
    const auto take = [&](int r, int c) -> std::pair<QVariant, QVariant> {
        if (QTableWidgetItem *it = Grid1->item(r, c))
            return {it->data(kValueRole), it->data(kShownRole)};
        return {};
    };
    const auto put = [&](int r, int c, const std::pair<QVariant, QVariant> &v) {
        if (!Grid1->item(r, c))
            Grid1->setItem(r, c, new QTableWidgetItem());
        Grid1->item(r, c)->setData(kValueRole, v.first);
        Grid1->item(r, c)->setData(kShownRole, v.second);
    };
    const int last = Grid1->rowCount() - 1;
    if (by > 0) {
        // Bottom up, so that each row is copied before it is overwritten. Top down, the values of
        // fromRow would be repeated in every row below it.
        for (int r = last; r > fromRow; --r)
            for (int c = 0; c < 3; ++c)
                put(r, c, take(r - 1, c));
        for (int c = 0; c < 3; ++c)
            put(fromRow, c, {});
    } else {
        // Top down, for the same reason in the other direction. At the last row, take finds no
        // item below and returns invalid values, which clears that row.
        for (int r = fromRow; r <= last; ++r)
            for (int c = 0; c < 3; ++c)
                put(r, c, take(r + 1, c));
    }
}

void EditSur::setCaption(const QString &file, std::int32_t linesLeftOut)
{
    // The path as it is: on a file system that tells case apart, an upper-cased one names no file.
    QString caption = getmsg(QStringLiteral("Well Survey: "), 610) + file;
    // What the reader left out stays in sight after its box has gone.
    if (linesLeftOut > 0)
        caption += QLatin1Char(' ') + getmsg(QStringLiteral("(lines left out: %1)"), 24204)
                                          .replace(QStringLiteral("%1"), QString::number(linesLeftOut));
    setWindowTitle(caption);
}

// Selects a unit system from code as if its button had been clicked. A number outside 0 to 2
// changes nothing, so the earlier choice stays.
void EditSur::selectUnits(int system)
{
    QRadioButton *opts[] = {optAPIEnglish, optAPIMetric, optUserDefined};
    if (system < 0 || system > 2)
        return;
    opts[system]->setChecked(true);
    optUnits_Click(system);
}

// Changes the unit system, its labels and the unit row; the stations' cells keep their numbers.
// gD15UnitSystem follows only in ReadStationsFromGrid, so a choice that is cancelled is undone by
// Form_Load when the window is next opened.
void EditSur::optUnits_Click(int system)
{
    gUnitSystem = std::int16_t(system);
    if (system == ApiEnglish)
        Frontend::SetApiEnglishLabels();
    else if (system == Metric)
        Frontend::SetMetricLabels();
    else
        Frontend::SetUserLabels();
    setCell(1, 0, gDepthUnitLabel);
}

// Fills the new window from the globals in steps whose order matters: the labels are set before
// the unit row shows them, and the station count is cut to the arrays before the rows are filled
// from it.
void EditSur::Form_Load()
{
    Hourglass wait;
    TranslateForm(this);
    mLoaded = false;
    const std::vector<ErrorTrap::Step> steps{
        [&] {
            const int units = gD15UnitSystem;
            QRadioButton *opts[] = {optAPIEnglish, optAPIMetric, optUserDefined};
            if (units == ApiEnglish)
                Frontend::SetApiEnglishLabels();
            else if (units == Metric)
                Frontend::SetMetricLabels();
            else if (units == UserDefined)
                Frontend::SetUserLabels();
            if (units >= 0 && units <= 2)
                opts[units]->setChecked(true);
        },
        [&] {
            setCell(0, 0, getmsg(QStringLiteral("Depth"), 585));
            setCell(0, 1, getmsg(QStringLiteral("Inclination"), 586));
            setCell(0, 2, getmsg(QStringLiteral("Azimuth"), 587));
            setCell(1, 0, gDepthUnitLabel);
            setCell(1, 1, gAngleUnitLabel);
            setCell(1, 2, gAngleUnitLabel);
            for (int r = 0; r < kFixedRows; ++r)
                for (int c = 0; c < 3; ++c)
                    Grid1->item(r, c)->setTextAlignment(Qt::AlignCenter);
            colourFixedRows();
        },
        [&] {
            // As many stations as the grid last showed, as far as the arrays still hold them
            // (the live survey may have cut them since).
            if (gGridStationCount != 0)
                gStationCount = std::min(gGridStationCount, gStationDepth.UBound());
        },
        [&] {
            // Two fixed rows, the stations and one empty row at the end: 50 stations need 53 rows,
            // with the stations in rows 2 to 51. The empty row ends the survey for
            // GridStationRows.
            if (Grid1->rowCount() < gStationCount + 3)
                Grid1->setRowCount(gStationCount + 3);
            for (int i = 1; i <= gStationCount; ++i) {
                setCellValue(i + 1, 0, gStationDepth[i], vb::Format(gStationDepth[i], QStringLiteral("#####0")));
                setCellValue(i + 1, 1, gStationInc[i], vb::Format(gStationInc[i], QStringLiteral("###0.00")));
                setCellValue(i + 1, 2, gStationAzi[i], vb::Format(gStationAzi[i], QStringLiteral("###0.00")));
            }
            for (int r = gStationCount + 2; r < Grid1->rowCount(); ++r)
                for (int c = 0; c < 3; ++c)
                    setCell(r, c, QString());
        },
        [&] { gUnitSystem = gD15UnitSystem; },
        [&] {
            // (7095 - 345) / 3 gives each column 2250 twips and leaves 345 of the grid's width
            // free.
            const int width = Twips::ToPx((kGridWidth - 345) / 3);
            for (int c = 0; c < 3; ++c)
                Grid1->setColumnWidth(c, width);
        },
        [&] { setCaption(gSurveyFileName); },
    };
    ErrorTrap::RunTitled(Dialogs::appTitle(), steps);
    // Comes before mLoaded is set, so that this move cannot count as the user reaching the last
    // row.
    Grid1->setCurrentCell(kFixedRows, 0);
    mLoaded = true;
}

// Shows the station arrays again after a file was read or a surface station was added. Rows below
// the last station are emptied, since a depth left over from a longer survey would be counted as a
// station.
void EditSur::FillGridFromStations()
{
    ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] {
            if (Grid1->rowCount() < gStationCount + 3)
                Grid1->setRowCount(gStationCount + 3);
        },
        [&] {
            for (int i = 1; i <= gStationCount; ++i) {
                setCellValue(i + 1, 0, gStationDepth[i], vb::Format(gStationDepth[i], QStringLiteral("#####0")));
                setCellValue(i + 1, 1, gStationInc[i], vb::Format(gStationInc[i], QStringLiteral("###0.00")));
                setCellValue(i + 1, 2, gStationAzi[i], vb::Format(gStationAzi[i], QStringLiteral("###0.00")));
            }
        },
        [&] {
            for (int r = gStationCount + 2; r < Grid1->rowCount(); ++r)
                for (int c = 0; c < 3; ++c)
                    setCell(r, c, QString());
        },
        [&] { selectUnits(gD15UnitSystem); },
        [&] { gGridStationCount = gStationCount; },
    });
}

// Copies the grid into the station arrays and takes over the chosen units. Callers run CheckGrid
// first, because CellValue reads whatever it can from a text and reports nothing. With an empty
// grid the count is 0, but the arrays keep room for station 1, which the next step writes in any
// case.
void EditSur::ReadStationsFromGrid()
{
    std::int32_t n = 0;
    ErrorTrap::RunTitled(Dialogs::appTitle(), {
        // Every row with a depth counts, whatever the unit row holds.
        [&] { n = GridStationRows(); },
        [&] {
            gStationCount = n;
            Frontend::ResizeStationArrays(std::max(n, 1));
        },
        [&] {
            gStationDepth[1] = CellValue(2, 0);
            gStationInc[1] = CellValue(2, 1);
            gStationAzi[1] = CellValue(2, 2);
        },
        [&] {
            // Station 1 was read above; with n = 3, rows 3 and 4 give stations 2 and 3. Going down
            // matters: an empty angle copies the station before it, so several empty ones in a row
            // all take the last angle typed.
            for (int r = 3; r <= n + 1; ++r) {
                const int i = r - 1;
                gStationDepth[i] = CellValue(r, 0);
                // An empty angle repeats the one above.
                gStationInc[i] = TheGridEditor::TextMatrix(Grid1, r, 1).isEmpty() ? gStationInc[i - 1] : CellValue(r, 1);
                gStationAzi[i] = TheGridEditor::TextMatrix(Grid1, r, 2).isEmpty() ? gStationAzi[i - 1] : CellValue(r, 2);
            }
        },
        [&] { gD15UnitSystem = gUnitSystem; },
        [&] { gGridStationCount = n; },
        [&] {
            // Leaves this step only: a survey that starts at depth 0 needs no station added. One
            // that starts at 500 gets a station at depth 0 with both angles 0 above it, and its
            // own stations move down by one.
            if (gStationDepth[1] == 0)
                return;
            // Tied in at the surface.
            gStationCount = n + 1;
            Frontend::ResizeStationArrays(n + 1);
            // From the end upwards, so that no station is overwritten before it is copied. The
            // resize before it has to keep the stations already read.
            for (int i = n + 1; i >= 2; --i) {
                gStationDepth[i] = gStationDepth[i - 1];
                gStationInc[i] = gStationInc[i - 1];
                gStationAzi[i] = gStationAzi[i - 1];
            }
            gStationDepth[1] = 0;
            gStationInc[1] = 0;
            gStationAzi[1] = 0;
            // Shows the added station and sets gGridStationCount to the new count. The units were
            // taken over in an earlier step; otherwise this call would put the old ones back.
            FillGridFromStations();
        },
    });
}

// Empties the grid, the stations and the file name without asking. The labels are set by hand here
// because checking a button from code does not run optUnits_Click.
void EditSur::cmdNew_Click()
{
    for (int r = kFixedRows; r < Grid1->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            setCell(r, c, QString());
    for (auto *a : {&gStationDepth, &gStationInc, &gStationAzi})
        a->ReDim(1, 0);
    QRadioButton *opts[] = {optAPIEnglish, optAPIMetric, optUserDefined};
    if (gDT5UnitSystem >= 0 && gDT5UnitSystem <= 2) {
        opts[gDT5UnitSystem]->setChecked(true);
        if (gDT5UnitSystem == ApiEnglish)
            Frontend::SetApiEnglishLabels();
        else if (gDT5UnitSystem == Metric)
            Frontend::SetMetricLabels();
        else
            Frontend::SetUserLabels();
    }
    setCell(1, 0, gDepthUnitLabel);
    gStationCount = 0;
    gGridStationCount = 0;
    // With no name, cmdSave_Click returns without writing until Save File As gives one.
    gSurveyFileName.clear();
    setWindowTitle(getmsg(QStringLiteral("Well Survey"), 610));
    Grid1->setCurrentCell(kFixedRows, 0);
}

void EditSur::cmdOpen_Click()
{
    // Its steps fail without a word; what they did stays.
    try {
        CMDialog1.filter =
            getmsg(QStringLiteral("Survey Files (*.d15) |*.d15|Well Files (*.dt5) |*.dt5|All Files (*.*) |*.*"), 608);
        if (!Frontend::ShowFileDialog(CMDialog1, QStringLiteral("d15"), QStringLiteral("dt5"), QStringLiteral("*"),
                                      Frontend::FileDialogKind::Open))
            return;
        const QString name = CMDialog1.fileName;
        // Goes by the last three letters in either case, so "A.Dt5" is read as a well file and any
        // other name as a survey file.
        const bool well = name.right(3).toUpper() == QLatin1String("DT5");
        QString &current = well ? gWellFileName : gSurveyFileName;
        const QString before = current;
        // The readers take no argument, so the name has to be in its global before they are
        // called.
        current = name;
        // A file left unread is not the survey's file: Save must not write the grid into it.
        const Frontend::FileReading read = well ? Frontend::ReadWellFile() : Frontend::ReadSurveyFile();
        if (!read) {
            current = before;
            return;
        }
        FillGridFromStations();
        setCaption(name, read.linesLeftOut);
    } catch (...) {
    }
}

// Counts from the first station row to the first empty depth. With depths in rows 2, 3, 4 and 6
// the result is 3: the gap in row 5 ends the survey. The row limit is tested first, so a full grid
// ends the count too.
int EditSur::GridStationRows() const
{
    int n = 0;
    while (kFixedRows + n < Grid1->rowCount() && !TheGridEditor::TextMatrix(Grid1, kFixedRows + n, 0).isEmpty())
        ++n;
    return n;
}

// Returns true once the grid has been read and written, and false when nothing was written: no
// file name, a cell that CheckGrid refuses, or the question answered with anything but Yes.
// cmdSaveAs_Click needs the difference to restore the name. No is the default button, so Enter
// keeps the file.
bool EditSur::cmdSave_Click()
{
    if (gSurveyFileName.isEmpty())
        return false;
    if (!CheckGrid())
        return false;
    // An empty grid never replaces a file's stations unasked.
    const Messages::Numbered kHeld{QStringLiteral("%1 holds %2 stations and the grid none. Save the empty survey over them?"), 23205};
    if (GridStationRows() == 0) {
        if (const std::int32_t held = Frontend::StationsInSurveyFile(gSurveyFileName);
            held > 0 && Dialogs::MsgBox(Messages::counted(held,
                                                          {QStringLiteral("%1 holds %2 station and the grid none. Save the empty "
                                                                          "survey over it?"),
                                                           25208},
                                                          kHeld, kHeld)
                                            .replace(QStringLiteral("%1"), gSurveyFileName)
                                            .replace(QStringLiteral("%2"), QString::number(held)),
                                        Dialogs::vbYesNo | Dialogs::vbQuestion | Dialogs::vbDefaultButton2) != Dialogs::vbYes)
            return false;
    }
    // The write takes no argument, so the grid has to be in the station arrays before it.
    ReadStationsFromGrid();
    Frontend::WriteSurveyFile();
    return true;
}

void EditSur::cmdSaveAs_Click()
{
    // A grid that cannot be saved is told before a name is asked for.
    if (!CheckGrid())
        return;
    try {
        CMDialog1.filter = getmsg(QStringLiteral("Survey Files (*.d15) |*.d15"), 609);
        if (!Frontend::ShowFileDialog(CMDialog1, QStringLiteral("d15"), QString(), QString(),
                                      Frontend::FileDialogKind::Save))
            return;
        const QString before = gSurveyFileName;
        // Set before the save because cmdSave_Click checks and writes under this global name.
        gSurveyFileName = CMDialog1.fileName;
        // A failed write is reported; the name stays. A save declined leaves the survey's file.
        bool saved = true;
        // If the save throws, the assignment never happens and `saved` stays true, so the new name
        // is kept; only a returned false brings the old name back.
        ErrorTrap::RunTitled(Dialogs::appTitle(), {[&] { saved = cmdSave_Click(); }});
        if (!saved) {
            gSurveyFileName = before;
            return;
        }
        setCaption(gSurveyFileName);
    } catch (...) {
    }
}

// Reads the grid, calculates the profile and closes. `done` is set after the calculation, so an
// error raised there, such as for stations out of depth order, leaves it false.
void EditSur::cmdOK_Click()
{
    if (!CheckGrid())
        return;
    bool done = false;
    ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] { ReadStationsFromGrid(); },
        [&] {
            CTCALC::CalculateWellProfile();
            done = true;
        },
    });
    // A survey the calculation refuses keeps the window open for mending.
    if (done)
        close();
}

// Closes without reading the grid, so typed changes are dropped. Stations that Open or Save
// already put into the globals stay there.
void EditSur::cmdCancel_Click() { close(); }

void EditSur::insertRow(bool asButton)
{
    const int before = Grid1->rowCount();
    // Taken before the insertion, which may move the current cell. The kept values are shifted
    // only if the row count shows that a row was really added.
    const int current = Grid1->currentRow();
    TheGridEditor::GridInsertRow(Grid1);
    if (Grid1->rowCount() != before)
        shiftCellValues(current, 1);
    if (asButton) {
        // Puts the ninth row from the end at the top: with 41 rows that is row 32. In a short grid
        // it is the first station row, which also serves when the wanted cell has no item to
        // scroll to.
        const int top = std::max(kFixedRows, Grid1->rowCount() - 9);
        Grid1->scrollToItem(Grid1->item(top, 0) ? Grid1->item(top, 0) : Grid1->item(kFixedRows, 0),
                            QAbstractItemView::PositionAtTop);
    }
}

void EditSur::deleteRow(bool)
{
    const int before = Grid1->rowCount();
    const int current = Grid1->currentRow();
    // Here the kept values move before the row goes, while insertion moves them afterwards. They
    // stay put when the current row is a fixed one or only one row is left below the fixed rows.
    if (current >= kFixedRows && before > kFixedRows + 1)
        shiftCellValues(current, -1);
    General::GridDeleteRow(Grid1);
}

void EditSur::cmdInsertRow_Click()
{
    Hourglass wait;
    // Changing rows can move the current cell and so call Grid1_RowColChange, which would insert
    // another row from inside this one.
    mRowEditing = true;
    insertRow(true);
    mRowEditing = false;
}

void EditSur::cmdDeleteRow_Click()
{
    Hourglass wait;
    mRowEditing = true;
    deleteRow(true);
    mRowEditing = false;
}

// Keeps the grid growing as the user works down it: reaching the last row inserts a row, so typing
// does not run out of room.
void EditSur::Grid1_RowColChange()
{
    if (mLoaded && !mRowEditing && Grid1->currentRow() == Grid1->rowCount() - 1)
        cmdInsertRow_Click();
}

// Registers the command that opens the editor, or brings the open one to the front with its typed
// cells untouched. The command keeps a reference to the form, which must live as long as the
// command can be run.
void EditSur::InstallCommand(MainForm &form)
{
    form.setCommand(WindowCommand::SurveyEditor, [&form] {
        if (g_instance) {
            form.mdiArea()->setActiveSubWindow(g_instance);
            g_instance->raise();
            return;
        }
        g_instance = new EditSur;
        MainWindowLink::ShowChildWindow(g_instance);
    });
}
