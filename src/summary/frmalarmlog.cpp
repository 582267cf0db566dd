/*
 * Shows alarm rows in a grid inside an MDI child window and prints the same rows as a paged table.
 * Refresh picks the source, the open played file or else the live log, and hands the rows to the
 * model, which tells the view what changed. Three things lead to Refresh: showing the window,
 * activating it, and a one-second timer that compares the source path and log generation
 * remembered from the last read. Column widths are fitted after each read and whenever the grid's
 * viewport is resized. Printing takes its rows from the model, so paper and window show the same
 * list.
 */
#include "frmalarmlog.h"

#include "acquisition/alarmlog.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/printerchoice.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "printing/gridprinter.h"
#include "settings/formtranslation.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>

namespace Summary {

// A longer list is announced as an insertion at the end and the rows before it as changed, which
// leaves selection and scroll position alone. With 5 rows before and 7 after, rows 5 to 6 are
// inserted and rows 0 to 4 repainted. A shorter list cannot be described that way and resets the
// model, which drops the selection.
void AlarmLogModel::setRows(std::vector<AlarmTable::Row> rows)
{
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    if (after < before) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    if (after > before)
        beginInsertRows({}, before, after - 1);
    // The swap has to sit between the begin and end calls, because views read rowCount() again as
    // soon as the insertion ends.
    m_rows = std::move(rows);
    if (after > before)
        endInsertRows();
    // An empty list before means there is no old row to repaint, and row -1 would give an invalid
    // index.
    if (before > 0)
        emit dataChanged(index(0, 0), index(before - 1, ColumnCount - 1));
}

// A table has no child rows, so a valid parent gets 0; Qt expects this of table models.
int AlarmLogModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int AlarmLogModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AlarmLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    if (role == Qt::DisplayRole)
        return AlarmTable::Text(m_rows[std::size_t(index.row())], index.column());
    // The name whole where its column gave way to the others.
    if (role == Qt::ToolTipRole && index.column() == Parameter)
        return m_rows[std::size_t(index.row())].parameter;
    // Numbers line up at the right, as they do in the printed table.
    if (role == Qt::TextAlignmentRole && (index.column() == Limit || index.column() == Worst))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant AlarmLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return AlarmTable::Caption(section);
    // Row headings count from 1.
    return section + 1;
}

void PrintAlarmTable(PrintDataGrid::Printer &printer, const std::vector<AlarmTable::Row> &rows, const QString &title, bool turn)
{
    using PrintDataGrid::Printer;
    Canvas &c = printer.page();
    c.FontName = QStringLiteral("Arial");
    c.FontBold = false;
    std::vector<double> widths(AlarmLogModel::ColumnCount);
    double gap = 0;
    // Measures at the current font size and fills widths and gap as a side effect, so after the
    // search they belong to the last size tried. The total includes a gap after the last column
    // too.
    const auto measure = [&] {
        gap = c.TextWidth(QStringLiteral("   "));
        double total = 0;
        for (int k = 0; k < AlarmLogModel::ColumnCount; ++k) {
            // The titles are printed bold.
            c.FontBold = true;
            double w = c.TextWidth(AlarmTable::Caption(k));
            c.FontBold = false;
            for (const AlarmTable::Row &r : rows)
                w = std::max(w, c.TextWidth(AlarmTable::Text(r, k)));
            widths[std::size_t(k)] = w;
            total += w + gap;
        }
        return total;
    };
    bool fits = false;
    // With turn, portrait is tried at 9, 8, 7 and 6 points, then landscape at the same sizes.
    // Without it the printer's own orientation replaces the loop value and a single pass is made.
    // The font stays at the size that fitted, or at 6 when none did.
    for (Printer::Orientation o : {Printer::Orientation::Portrait, Printer::Orientation::Landscape}) {
        if (!turn)
            o = printer.orientation();
        else
            printer.setOrientation(o);
        for (int size = 9; size >= 6 && !fits; --size) {
            c.FontSize = size;
            fits = measure() <= printer.pageWidth();
        }
        if (fits || !turn)
            break;
    }
    if (!fits) {
        // The parameter column gives way.
        const double over = measure() - printer.pageWidth();
        // For example, a column 900 wide with the table 200 over becomes 700. It keeps at least
        // the width of six capitals, so that some of the name can still be read.
        widths[AlarmLogModel::Parameter] = std::max(c.TextWidth(QStringLiteral("XXXXXX")), widths[AlarmLogModel::Parameter] - over);
    }
    // Taken after the font size is settled, since every vertical step below is a multiple of it.
    const double line = c.TextHeight(QStringLiteral("Xg")) * 1.2;
    const QString printed = getmsg(QStringLiteral("Printed %1"), 28814).arg(ShownDate(Clock::Now()) + QLatin1Char(' ') + vb::TimeText(Clock::Now()));
    // Drops characters from the end until the text fits; a text that already fits comes back
    // unchanged.
    const auto cut = [&](QString text, double width) {
        while (!text.isEmpty() && c.TextWidth(text) > width)
            text.chop(1);
        return text;
    };
    // Draws the top of a page and returns where its first row goes. The title is at 0, the print
    // date at 1.5 lines, the column titles at 3, the rule at 4 and the first row at 4.3. The page
    // number is read here, so on later pages this must follow newPage().
    const auto head = [&] {
        const double size = c.FontSize;
        c.FontSize = size + 3;
        c.FontBold = true;
        c.PrintAt(0, 0, title);
        // Back to the table's size before anything else is measured; the column widths hold for
        // that size alone.
        c.FontSize = size;
        c.FontBold = false;
        const QString page = getmsg(QStringLiteral("Page %1"), 28815).arg(printer.pageNumber());
        c.PrintAt(printer.pageWidth() - c.TextWidth(page), 0, page);
        c.PrintAt(0, line * 1.5, printed);
        double x = 0;
        const double y = line * 3;
        c.FontBold = true;
        for (int k = 0; k < AlarmLogModel::ColumnCount; ++k) {
            c.PrintAt(x, y, cut(AlarmTable::Caption(k), widths[std::size_t(k)]));
            x += widths[std::size_t(k)] + gap;
        }
        c.FontBold = false;
        c.Line(0, y + line, std::min(x, printer.pageWidth()), y + line, 0);
        return y + line * 1.3;
    };
    double y = head();
    for (const AlarmTable::Row &r : rows) {
        // With a line of 20 and a page height of 800, rows start at 86; the one at 766 ends at 786
        // and still fits, while the next would end at 806 and opens a new page.
        if (y + line > printer.pageHeight()) {
            printer.newPage();
            y = head();
        }
        double x = 0;
        for (int k = 0; k < AlarmLogModel::ColumnCount; ++k) {
            const QString text = cut(AlarmTable::Text(r, k), widths[std::size_t(k)]);
            // Numbers to the right of their column.
            const double indent = (k == AlarmLogModel::Limit || k == AlarmLogModel::Worst) ? widths[std::size_t(k)] - c.TextWidth(text) : 0;
            c.PrintAt(x + indent, y, text);
            x += widths[std::size_t(k)] + gap;
        }
        y += line;
    }
    printer.endDoc();
}

namespace {

const QString kForm = QStringLiteral("frmAlarmLog");
// Set by the constructor; a QPointer turns null by itself when the window is destroyed.
QPointer<frmAlarmLog> g_alarmLog;

// The played file's connection, or nullptr while not playing back.
std::shared_ptr<db::Connection> playedFile()
{
    // Sharing ownership keeps the connection object alive while a caller reads from it.
    const dbase::DataFileState &file = dbase::State();
    if (!file.bAtPlayBack || !file.m_MainCon || !file.m_MainCon->isOpen())
        return nullptr;
    return file.m_MainCon;
}

} // namespace

} // namespace Summary

using Summary::AlarmLogModel;

frmAlarmLog::frmAlarmLog(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(Summary::kForm);
    setWindowTitle(QStringLiteral("Alarm Log"));
    Help::InstallF1(this, 1510);
    // Closing destroys the window, so the next Show() builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    setWidget(body);
    m_model = new AlarmLogModel(this);
    grdAlarms = new QTableView(body);
    grdAlarms->setObjectName(QStringLiteral("grdAlarms"));
    grdAlarms->setModel(m_model);
    grdAlarms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdAlarms->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdAlarms->setSelectionMode(QAbstractItemView::SingleSelection);
    grdAlarms->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdAlarms->verticalHeader()->setDefaultSectionSize(grdAlarms->fontMetrics().height() + 4);
    grdAlarms->horizontalHeader()->setStretchLastSection(true);
    // The viewport is watched rather than the window, because its width also changes when a scroll
    // bar comes or goes.
    grdAlarms->viewport()->installEventFilter(this);
    cmdPrint = new QPushButton(QStringLiteral("&Print"), body);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdPrint);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(grdAlarms, 1);
    layout->addLayout(buttons);
    // Follows the live log; reading it costs nothing while it has not changed.
    m_follow = new QTimer(this);
    m_follow->setInterval(1000);
    connect(m_follow, &QTimer::timeout, this, [this] { followLive(); });
    m_follow->start();
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { Refresh(); });
    resize(Twips::ToPx(11000), Twips::ToPx(4000));
    // Runs once the child widgets exist, so that they are there to be translated.
    TranslateForm(this);
    Summary::g_alarmLog = this;
}

frmAlarmLog::~frmAlarmLog()
{
    // The comparison leaves the pointer alone if a newer window has taken it over.
    if (Summary::g_alarmLog == this)
        Summary::g_alarmLog = nullptr;
}

frmAlarmLog *frmAlarmLog::instance() { return Summary::g_alarmLog.data(); }

void frmAlarmLog::Show()
{
    frmAlarmLog *w = instance();
    // Remembered before the window is made, because a new window alone gets its usual width; one
    // already open keeps the size the user gave it.
    const bool made = !w;
    if (!w) {
        w = new frmAlarmLog();
        if (!MainWindowLink::ShowChildWindow(w))
            w->show();
    }
    w->show();
    if (QMdiArea *area = w->mdiArea())
        area->setActiveSubWindow(w);
    if (w->isMinimized())
        w->showNormal();
    // Read before widening, so that the scroll bar of a long log is already taken into account.
    w->Refresh();
    if (made)
        w->widenToUsual();
}

void frmAlarmLog::Refresh()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Refresh"), [this] {
        if (const std::shared_ptr<db::Connection> con = Summary::playedFile()) {
            // Source and generation are noted before the rows are read. If the read throws,
            // followLive() finds nothing new and does not repeat the failure every second.
            m_seenSource = con->path();
            m_seenGeneration = ~quint64(0);
            m_model->setRows(AlarmTable::Read(*con));
            return;
        }
        m_seenSource.clear();
        // Taken before the entries are copied, so a later change to the log shows up as a
        // different generation at the next tick.
        m_seenGeneration = AlarmLog::Generation();
        std::vector<AlarmTable::Row> rows;
        rows.reserve(AlarmLog::Entries().size());
        for (const AlarmLog::Entry &e : AlarmLog::Entries())
            rows.push_back(e.row);
        m_model->setRows(std::move(rows));
    });
    fitColumns();
}

bool frmAlarmLog::eventFilter(QObject *watched, QEvent *event)
{
    // The grid's own size, once the window's layout has given it.
    if (grdAlarms && watched == grdAlarms->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The base class filters events of its inner widget itself, so they must be passed on.
    return QMdiSubWindow::eventFilter(watched, event);
}

void frmAlarmLog::fitColumns()
{
    QHeaderView *header = grdAlarms->horizontalHeader();
    std::vector<int> widths(AlarmLogModel::ColumnCount);
    int total = 0;
    for (int c = 0; c < AlarmLogModel::ColumnCount; ++c) {
        // As resizeColumnsToContents measures them.
        widths[std::size_t(c)] = std::max(static_cast<const QAbstractItemView *>(grdAlarms)->sizeHintForColumn(c), header->sectionSizeHint(c));
        total += widths[std::size_t(c)];
    }
    const int over = total - grdAlarms->viewport()->width();
    int &parameter = widths[AlarmLogModel::Parameter];
    // With an average character of 7 the floor is 56: a column of 180 that is 50 over becomes 130,
    // and 150 over becomes 56. A column already narrower than the floor keeps its width, since the
    // smaller of the two is used.
    if (over > 0)
        parameter = std::max(std::min(parameter, grdAlarms->fontMetrics().averageCharWidth() * 8), parameter - over);
    // The last column fills what is left.
    for (int c = 0; c + 1 < AlarmLogModel::ColumnCount; ++c)
        grdAlarms->setColumnWidth(c, widths[std::size_t(c)]);
}

// Works from sample texts instead of the rows present, so the result does not depend on what the
// log holds. No column comes out narrower than its heading.
int frmAlarmLog::usualWidth() const
{
    const QFontMetrics fm = grdAlarms->fontMetrics();
    // A cell's text and its margins, as the grid sizes a column to its contents.
    const int margins = 2 * (grdAlarms->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grdAlarms) + 1) + 1;
    const auto widest = [&](int column, const std::vector<AlarmTable::Row> &rows) {
        int w = 0;
        for (const AlarmTable::Row &r : rows)
            w = std::max(w, fm.horizontalAdvance(AlarmTable::Text(r, column)));
        return w + margins;
    };
    std::vector<AlarmTable::Row> kinds(3), months(12);
    kinds[0].kind = QStringLiteral("Low");
    kinds[1].kind = QStringLiteral("High");
    kinds[2].kind = QStringLiteral("Link");
    // One date per month, because the widest month name depends on the language and font; a
    // two-digit day and hour keep the sample long.
    for (int m = 0; m < 12; ++m)
        months[std::size_t(m)].start = months[std::size_t(m)].end = months[std::size_t(m)].acknowledged =
            vb::DateSerial(2000, m + 1, 28) + vb::TimeSerial(20, 8, 8);
    int total = 0;
    for (int c = 0; c < AlarmLogModel::ColumnCount; ++c) {
        int w = grdAlarms->horizontalHeader()->sectionSizeHint(c);
        switch (c) {
        case AlarmLogModel::Parameter:
            w = std::max(w, fm.averageCharWidth() * 20 + margins);
            break;
        case AlarmLogModel::Kind:
            w = std::max(w, widest(c, kinds));
            break;
        case AlarmLogModel::Limit:
            w = std::max(w, fm.horizontalAdvance(QStringLiteral("-0000.00")) + margins);
            break;
        case AlarmLogModel::Worst:
            w = std::max(w, fm.averageCharWidth() * 14 + margins);
            break;
        default:
            w = std::max(w, widest(c, months));
        }
        total += w;
    }
    return total;
}

void frmAlarmLog::widenToUsual()
{
    // A window just made may not have been laid out yet, and the viewport width read below would
    // then be wrong.
    if (QLayout *l = widget()->layout())
        l->activate();
    // Room for a vertical scroll bar too: a long log shows one.
    const int scrollBar = grdAlarms->verticalScrollBar()->isVisible()
                              ? 0
                              : grdAlarms->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdAlarms);
    // With a usual width of 800, a scroll bar of 16 and a viewport of 700, the window grows by
    // 116. Nothing happens when there is room enough.
    const int grow = usualWidth() + scrollBar - grdAlarms->viewport()->width();
    if (grow <= 0)
        return;
    const QRect room = mdiArea() ? mdiArea()->viewport()->rect() : screen()->availableGeometry();
    const int width = std::min(this->width() + grow, room.width());
    // Moves the window left just as far as its new width needs: at x 300 with width 846 in a room
    // of 1000 it goes to 154. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp requires.
    const int left = std::clamp(x(), room.left(), std::max(room.left(), room.left() + room.width() - width));
    setGeometry(left, y(), width, height());
    fitColumns();
}

void frmAlarmLog::followLive()
{
    // No connection gives an empty source, which stands for the live log, so starting or ending
    // playback shows up as a changed source.
    const std::shared_ptr<db::Connection> con = Summary::playedFile();
    const QString source = con ? con->path() : QString();
    // The played file is read once; the live log again when it changed.
    if (source != m_seenSource || (source.isEmpty() && AlarmLog::Generation() != m_seenGeneration))
        Refresh();
}

bool frmAlarmLog::PrintTo(QPrinter &printer)
{
    // Checked before the page printer is set up, so an empty list starts no document.
    if (m_model->rows().empty())
        return false;
    PrintDataGrid::PagePrinter pages(printer);
    QString title = getmsg(QStringLiteral("Alarm Log"), 28813);
    // Uses the source noted at the last read, so the title names the file the printed rows came
    // from even if playback has moved on.
    if (!m_seenSource.isEmpty())
        title += QStringLiteral(" - ") + QFileInfo(m_seenSource).fileName();
    Summary::PrintAlarmTable(pages, m_model->rows(), title, true);
    return true;
}

void frmAlarmLog::cmdPrint_Click()
{
    // Stays false when the choice is declined or raises an error, and the second step then prints
    // nothing.
    bool ok = false;
    ErrorTrap::Run(windowTitle(), QStringLiteral("cmdPrint_Click"), {
        [&] { ok = PrinterChoice::Choose(this); },
        [&] {
            if (!ok)
                return;
            QPrinter printer(QPrinter::HighResolution);
            printer.setPageSize(QPageSize(QPageSize::A4));
            PrinterChoice::Aim(printer);
            PrintTo(printer);
        },
    });
}
