#include "frmrtsumrep.h"

#include "editorlogic.h"
#include "globals.h"
#include "rowsmodel.h"

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>
#include <QTableView>

#include <algorithm>
#include <cmath>

using namespace Summary;

namespace {

const QString kRtSummaryCaption = QStringLiteral("Summary Report");
QPointer<frmRTSumRep> g_window;

} // namespace

frmRTSumRep::frmRTSumRep(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frmRTSumRep"));
    Help::InstallF1(this, 1420);
    setWindowTitle(kRtSummaryCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("windowEntry", kWindowEntry);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    setWidget(body);
    DataGrid1 = new QTableView(body);
    DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
    DataGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Summary::FitNumbersInCells(DataGrid1);
    DataGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DataGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DataGrid1->verticalHeader()->setDefaultSectionSize(DataGrid1->fontMetrics().height() + 4);
    // The data control of the grid, where it was designed. The model feeds the grid, so the
    // control has nothing to offer the user and stays out of sight.
    Adodc1 = new QLabel(QStringLiteral("Adodc1"), body);
    Adodc1->setObjectName(QStringLiteral("Adodc1"));
    Adodc1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Adodc1->setGeometry(0, Twips::ToPx(2760), Twips::ToPx(4575), Twips::ToPx(330));
    Adodc1->hide();
    m_model = new RowsModel(this);
    DataGrid1->setModel(m_model);
    DataGrid1->setGeometry(0, 0, Twips::ToPx(4680), Twips::ToPx(3480 - 600));
    resize(Twips::ToPx(4680), Twips::ToPx(3480));
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { RefreshGrid(); });
    g_window = this;
    Form_Load();
}

frmRTSumRep::~frmRTSumRep()
{
    DataGrid1->setModel(nullptr);
    if (g_window == this)
        g_window = nullptr;
}

frmRTSumRep *frmRTSumRep::instance() { return g_window.data(); }

void frmRTSumRep::ShowLive()
{
    if (frmRTSumRep *open = instance()) {
        open->showFramed();
        open->RefreshGrid();
        return;
    }
    auto *w = new frmRTSumRep();
    if (!MainWindowLink::ShowChildWindow(w))
        w->show();
    w->showFramed();
    w->sizeToScreen();
    // Showing activates it, which refreshes; a main window that activates it later refreshes again.
    w->RefreshGrid();
}

void frmRTSumRep::showFramed()
{
    show();
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
    if (isMaximized() || isMinimized())
        showNormal();
}

void frmRTSumRep::RefreshLive()
{
    // Called for every key typed into a graph window's comment box: a window shown here would
    // take the focus and the rest of the comment with it. Opening is left to the menu and the
    // recording switch.
    if (frmRTSumRep *open = instance())
        open->RefreshGrid();
}

void frmRTSumRep::sizeToScreen()
{
    // Two thirds of the screen's width and a fifth of its height, inside the document area.
    const QScreen *on = mdiArea() ? mdiArea()->screen() : screen();
    const QSize free = (on ? on : QGuiApplication::primaryScreen())->availableGeometry().size();
    QSize size(free.width() * 2 / 3, free.height() / 5);
    if (mdiArea())
        size = size.boundedTo(mdiArea()->viewport()->size());
    resize(size);
}

double frmRTSumRep::textWidth(const QString &text) const { return QFontMetricsF(font()).horizontalAdvance(text) * Twips::kPerPixel; }

void frmRTSumRep::openRows()
{
    m_file = gDataFileName;
    m_con = std::make_shared<db::Connection>();
    m_con->open(gDataFileName, db::OpenMode::ReadOnly);
    m_con->setBusyTimeout(5000);
    m_rows = std::make_unique<KeysetRows>(m_con, QStringLiteral("SummaryReport"), QStringLiteral("rowid"));
    m_rows->open(QString(), {}, OrderSql(SortOrder()));
}

void frmRTSumRep::releaseRows()
{
    m_model->setRows(nullptr);
    m_rows.reset();
    m_con.reset();
}

bool frmRTSumRep::onDataFile() const
{
    if (m_file.isEmpty() || gDataFileName.isEmpty())
        return m_file == gDataFileName;
    return QFileInfo(m_file).absoluteFilePath() == QFileInfo(gDataFileName).absoluteFilePath();
}

void frmRTSumRep::Form_Load()
{
    ErrorTrap::Run(kRtSummaryCaption, QStringLiteral("Form_Load"), {
        [&] { openRows(); },
        [&] { m_model->setRows(m_rows.get()); },
        [&] { layoutColumns(false); },
        [&] { sizeToScreen(); },
        [&] { ::TranslateForm(this); },
        [&] {
            // One window for the run: an entry left by a window that went without closing is
            // replaced.
            MainWindowLink::RemoveWindowEntry(kWindowEntry);
            MainWindowLink::AddWindowEntry(kWindowEntry, windowTitle());
        },
    });
}

void frmRTSumRep::layoutColumns(bool withRows)
{
    if (!m_rows)
        return;
    const double now = Clock::Now();
    std::optional<float> comment;
    if (withRows)
        comment = MinColWidth;
    const std::vector<double> widths = LiveColumnWidths(m_rows->fieldNames(), now, comment, [this](const QString &t) { return textWidth(t); });
    m_model->setFormat(0, QStringLiteral("dd-mmm-yyyy"));
    const int n = int(widths.size());
    const int newest = m_model->rowCount() - 1;
    for (int c = 0; c < n; ++c) {
        int px = Twips::ToPx(int(std::lround(widths[std::size_t(c)])));
        // A short heading ("тс") would leave its values cut: a parameter column also holds the
        // newest value and those in sight, measured in the grid's own font.
        if (c >= 2 && c <= n - 2) {
            px = std::max(px, static_cast<QAbstractItemView *>(DataGrid1)->sizeHintForColumn(c));
            if (newest >= 0)
                px = std::max(px, DataGrid1->sizeHintForIndex(m_model->index(newest, c)).width());
        }
        DataGrid1->setColumnWidth(c, px);
    }
}

void frmRTSumRep::RefreshGrid()
{
    if (m_closed)
        return;
    QString comment;
    bool stop = false;
    ErrorTrap::Run(kRtSummaryCaption, QStringLiteral("RefreshGrid"), {
        [&] {
            // Another data file since the rows were read (a new recording, a played file): the
            // rows are that file's; with no file there are none. A file that fails to open is
            // reported once, not at every refresh.
            if (onDataFile())
                return;
            releaseRows();
            m_file = gDataFileName;
            if (QFileInfo::exists(gDataFileName))
                openRows();
        },
        [&] {
            if (m_model->rows() != m_rows.get())
                m_model->setRows(m_rows.get());
            stop = !m_rows;
        },
        [&] {
            if (!stop)
                m_rows->requery();
        },
        [&] { m_model->reload(); },
        [&] { layoutColumns(false); },
        [&] { stop = stop || m_rows->count() == 0; },
        [&] {
            if (stop)
                return;
            m_rows->moveLast();
            ShowCurrentRow(*DataGrid1, *m_rows);
        },
        [&] {
            if (stop)
                return;
            const QVariant last = m_rows->value(m_rows->fieldCount() - 1);
            if (last.isNull())
                vb::Raise(94, getmsg(QStringLiteral("Invalid use of Null"), 21602));
            comment = last.toString();
        },
        [&] {
            if (stop)
                return;
            MinColWidth = GrowMinColWidth(MinColWidth, textWidth(comment));
            DataGrid1->setColumnWidth(m_rows->fieldCount() - 1, Twips::ToPx(int(std::lround(MinColWidth))));
        },
    });
}

void frmRTSumRep::closeEvent(QCloseEvent *event)
{
    // Closing releases the rows and the connection; the next opening loads the window afresh.
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (g_window == this)
        g_window = nullptr;
    m_closed = true;
    releaseRows();
    MainWindowLink::RemoveWindowEntry(kWindowEntry);
}

void frmRTSumRep::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    Form_Resize(Twips::FromPx(frameGeometry().height()));
}

void frmRTSumRep::Form_Resize(double H)
{
    ErrorTrap::Run(kRtSummaryCaption, QStringLiteral("Form_Resize"), [&] {
        const QWidget *body = widget();
        const int width = body ? body->width() : this->width();
        if (const auto h = LiveGridHeight(H)) {
            m_gridHeight = *h;
            DataGrid1->setGeometry(0, 0, width, Twips::ToPx(int(std::lround(*h))));
        }
        else
            DataGrid1->resize(width, DataGrid1->height());
    });
}
