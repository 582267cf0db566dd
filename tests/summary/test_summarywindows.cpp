// The summary report editor, the live summary window and the printer choice, on real data files,
// with the printers a test installs printing to PDF files.

#include "summaryfile.h"
#include "testsupport.h"

#include "datafile/alarmtable.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/frmprinterselect.h"
#include "platform/hooks.h"
#include "platform/printerchoice.h"
#include "platform/twips.h"
#include "platform/wait.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "summary/frmrtsumrep.h"
#include "summary/frmsummaryreport.h"
#include "summary/globals.h"
#include "summary/rowsmodel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QProcess>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace testing_kora;
using namespace Summary;

namespace {

// Printers that print to PDF files in a folder.
class PdfPrinters : public PrinterChoice::Source {
public:
    QStringList names;
    QString defaultName;
    QString folder;
    QStringList printerNames() const override { return names; }
    QString defaultPrinter() const override { return defaultName; }
    QString outputFile(const QString &printer) const override { return folder + QLatin1Char('/') + printer + QStringLiteral(".pdf"); }
};

QString pdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class SummaryWindows : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(9, 0, 0));
        gNumberOfParameters = 2;
        gDisplayParameters[1].name = QStringLiteral("WOB");
        gDisplayParameters[1].GraphVisible = true;
        gDisplayParameters[2].name = QStringLiteral("Depth");
        gDisplayParameters[2].GraphVisible = true;
        printers.folder = pdfDir.path();
        printers.names = {QStringLiteral("Office"), QStringLiteral("Plotter")};
        printers.defaultName = QStringLiteral("Office");
        PrinterChoice::setSource(&printers);
    }
    void TearDown() override
    {
        PrinterChoice::setSource(nullptr);
        KoraTest::TearDown();
    }

    // The main window's document area, as the live window opens in it.
    static void showChildrenIn(QMdiArea &area)
    {
        area.resize(1200, 700);
        area.show();
        MainWindowLink::Hooks hooks;
        hooks.showChildWindow = [&area](QWidget *child) {
            area.addSubWindow(child);
            child->show();
        };
        MainWindowLink::Install(hooks);
    }

    // Readings WOB, Depth every 10 s from t0 (k = 0..n-1: WOB k + 1, Depth 100 + k).
    std::unique_ptr<SummaryFile> file(int n)
    {
        auto f = std::make_unique<SummaryFile>(QStringList{QStringLiteral("WOB"), QStringLiteral("Depth")},
                                               QStringList{QStringLiteral("WOB"), QStringLiteral("Depth")});
        for (int k = 0; k < n; ++k)
            f->reading(t0() + sec(10 * k), {double(k + 1), double(100 + k)});
        gDataFileName = f->path;
        return f;
    }

    double current(frmSummaryReport &w)
    {
        KeysetRows &r = *w.recsetLogData();
        return RowMoment(r.value(QStringLiteral("Date")), r.value(QStringLiteral("Time")));
    }

    // Answers the printer choice: click `printer` (empty: none), then OK or Cancel.
    void choosePrinter(const QString &printer, bool ok)
    {
        dialogs->answerModal([printer, ok](QDialog &d) {
            auto &form = static_cast<frmPrinterSelect &>(d);
            if (!printer.isEmpty()) {
                const auto items = form.List1->findItems(printer, Qt::MatchExactly);
                form.List1->setCurrentItem(items.value(0));
                form.List1_Click();
            }
            if (ok)
                form.Command1_Click();
            else
                form.Command2_Click();
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        if (!printer.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);
    }

    QTemporaryDir pdfDir;
    PdfPrinters printers;
};

const QString kInvalid = QStringLiteral("Invalid Date or Time");

} // namespace

TEST_F(SummaryWindows, EmptyReadingsLeaveTheCommandsOff)
{
    auto f = file(0);
    frmSummaryReport w;
    for (QPushButton *b : {w.cmdAddRow, w.cmdALL, w.cmdGo, w.cmdPrintLogData, w.cmdPrintSummary, w.cmdRemoveRow, w.cmdUpdate})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton *b : {w.cmdFilter, w.cmdDelete, w.Command1})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w.txtBeginTime->text().isEmpty());
    EXPECT_TRUE(w.txtEndTime->text().isEmpty());
    EXPECT_TRUE(w.Text1->text().isEmpty());
    QStringList combo;
    for (int i = 0; i < w.Combo1->count(); ++i)
        combo << w.Combo1->itemText(i);
    EXPECT_EQ(combo, (QStringList{QStringLiteral("All Columns"), QStringLiteral("WOB"), QStringLiteral("Depth")}));
    EXPECT_EQ(w.Label5->text(), QStringLiteral("Filter Factor"));
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

TEST_F(SummaryWindows, OpensOnTheWholeFileInDateTimeOrder)
{
    auto f = file(4);
    f->summary(t0() + sec(20), {3.0, 102.0}, QStringLiteral("later"));
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("first"));
    frmSummaryReport w;
    EXPECT_EQ(w.txtBeginTime->text(), QStringLiteral("01-Mar-2024 06:00:00"));
    EXPECT_EQ(w.txtEndTime->text(), QStringLiteral("01-Mar-2024 06:00:30"));
    EXPECT_EQ(w.Text1->text(), w.txtBeginTime->text());
    EXPECT_EQ(w.recsetLogData()->count(), 4);
    EXPECT_EQ(w.recsetSummary()->value(w.recsetSummary()->fieldCount() - 1).toString(), QStringLiteral("first"));
    // The grids show the stored texts in the window's formats; the ID column is hidden.
    EXPECT_TRUE(w.logDataGrid->isColumnHidden(0));
    EXPECT_EQ(w.logDataGrid->model()->index(0, 1).data().toString(), QStringLiteral("01-Mar-2024"));
    EXPECT_EQ(w.logDataGrid->model()->index(1, 4).data().toString(), QStringLiteral("101.000"));
}

namespace {

// The texts the grid's cells are painted with, as the style is asked to paint them.
class CellTexts : public QProxyStyle {
public:
    QStringList texts;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem)
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                const_cast<CellTexts *>(this)->texts << item->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

// A number too wide for its cell shows a shorter form of the same number, never a part of its
// digits; one that fits shows in the column's format.
TEST_F(SummaryWindows, ANumberTooWideForItsCellShowsAShorterFormOfItself)
{
    auto f = file(0);
    f->reading(t0(), {double(3.4e38f), 101.0});
    f->reading(t0() + sec(10), {-double(3.4e38f), 102.0});
    frmSummaryReport w;
    w.show();
    w.logDataGrid->setColumnWidth(3, 90);
    auto *style = new CellTexts;
    style->setParent(w.logDataGrid);
    w.logDataGrid->viewport()->setStyle(style);
    w.logDataGrid->setStyle(style);
    w.logDataGrid->viewport()->grab();
    const QString wide = w.logDataGrid->model()->index(0, 3).data().toString();
    ASSERT_GT(QFontMetrics(w.logDataGrid->font()).horizontalAdvance(wide), 90) << wide.toStdString();
    int shorter = 0;
    for (const QString &t : style->texts) {
        EXPECT_FALSE(t.contains(QStringLiteral("000,000"))) << t.toStdString();
        if (t == QStringLiteral("3.4E+38") || t == QStringLiteral("-3.4E+38"))
            ++shorter;
    }
    EXPECT_EQ(shorter, 2) << style->texts.join(u'|').toStdString();
    EXPECT_TRUE(style->texts.contains(QStringLiteral("101.000"))) << style->texts.join(u'|').toStdString();
}

TEST_F(SummaryWindows, TheDesignedSizeLaysTheWindowOut)
{
    auto f = file(3);
    frmSummaryReport w;
    w.Form_Resize(12150, 7140);
    const EditorGeometry &g = w.geometryTwips();
    EXPECT_EQ(g.logGridWidth, 10275);
    EXPECT_EQ(g.logGridHeight, 2732.5);
    EXPECT_EQ(g.rowButtonsTop, 3792);
    EXPECT_EQ(g.label1Top, 4297);
    EXPECT_EQ(g.summaryTop, 4787);
    EXPECT_EQ(g.summaryHeight, 1753);
    EXPECT_EQ(g.panelLeft, 10525);
    EXPECT_EQ(w.cmdFilter->x(), Twips::ToPx(10525));
    // Too low for the summary grid: it keeps its height, and no message is shown.
    w.Form_Resize(12150, 3000);
    EXPECT_EQ(w.geometryTwips().summaryHeight, 1753);
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

TEST_F(SummaryWindows, TimeWindowBoxes)
{
    auto f = file(10); // 06:00:00 .. 06:01:30 every 10 s
    const struct {
        const char *begin, *end;
        int messages;
        const char *beginAfter, *endAfter;
        int rows;
    } cases[] = {
        {"abc", "01-Mar-2024 06:00:50", 1, "01-Mar-2024 06:00:00", "01-Mar-2024 06:00:50", 6},
        {"01-Mar-2024 06:01:10", "01-Mar-2024 06:00:20", 0, "01-Mar-2024 06:00:20", "01-Mar-2024 06:01:10", 6}, // swapped
        {"01-Mar-2024 05:59:59", "01-Mar-2024 06:00:10", 1, "01-Mar-2024 06:00:00", "01-Mar-2024 06:00:10", 2}, // a second early
        {"01-Mar-2024 06:00:00", "01-Mar-2024 06:01:30", 0, "01-Mar-2024 06:00:00", "01-Mar-2024 06:01:30", 10},
        {"01-Mar-2024 06:00:11", "01-Mar-2024 06:00:19", 0, "01-Mar-2024 06:00:11", "01-Mar-2024 06:00:19", 0}, // empty window
        {"2024-03-01 06:00:40", "01/03/2024 06:01:00", 0, "2024-03-01 06:00:40", "01/03/2024 06:01:00", 3},     // other forms
        {"01-Mar-2024 06:00:00", "x", 1, "01-Mar-2024 06:00:00", "01-Mar-2024 06:01:30", 10},
    };
    frmSummaryReport w;
    for (const auto &c : cases) {
        dialogs->clear();
        for (int m = 0; m < c.messages; ++m)
            dialogs->answerMsgBox(Dialogs::vbOK);
        w.txtBeginTime->setText(QString::fromUtf8(c.begin));
        w.txtEndTime->setText(QString::fromUtf8(c.end));
        w.cmdUpdate_Click();
        EXPECT_EQ(dialogs->messages().size(), c.messages) << c.begin << " " << c.end;
        if (c.messages) {
            EXPECT_EQ(dialogs->messages().front(), kInvalid);
        }
        EXPECT_EQ(w.txtBeginTime->text(), QString::fromUtf8(c.beginAfter)) << c.begin;
        EXPECT_EQ(w.txtEndTime->text(), QString::fromUtf8(c.endAfter)) << c.begin;
        EXPECT_EQ(w.Text1->text(), w.txtBeginTime->text());
        EXPECT_EQ(w.recsetLogData()->count(), c.rows) << c.begin << " " << c.end;
    }
    // ALL after a narrower window: the whole file.
    w.cmdALL_Click();
    EXPECT_EQ(w.txtBeginTime->text(), QStringLiteral("01-Mar-2024 06:00:00"));
    EXPECT_EQ(w.txtEndTime->text(), QStringLiteral("01-Mar-2024 06:01:30"));
    EXPECT_EQ(w.recsetLogData()->count(), 10);
}

TEST_F(SummaryWindows, GoToMovesTheReadingsGrid)
{
    auto f = file(10);
    const struct {
        int start;          // row current before
        const char *target; // Text1
        int end;            // row after; 5 = past the window's end
        bool message;
    } cases[] = {
        {1, "01-Mar-2024 06:00:10", 1, false},
        {0, "01-Mar-2024 06:00:15", 2, false},  // between, forward: the later
        {3, "01-Mar-2024 06:00:15", 1, false},  // between, backward: the earlier
        {0, "01-Mar-2024 06:00:43", 5, false},  // later than every row of the window, not than the end box
        {2, "01-Mar-2024 05:59:00", 2, true},   // before the begin box
        {0, "2024-03-01 06:00:15", 2, false},   // another accepted form
        {0, "1/3/2024 6:00:20", 2, false},
        {2, "tomorrow", 2, true},
    };
    frmSummaryReport w;
    for (const auto &c : cases) {
        dialogs->clear();
        w.txtBeginTime->setText(QStringLiteral("01-Mar-2024 06:00:00"));
        w.txtEndTime->setText(QStringLiteral("01-Mar-2024 06:00:45"));
        w.cmdUpdate_Click();
        ASSERT_EQ(w.recsetLogData()->count(), 5);
        w.recsetLogData()->setPosition(c.start);
        if (c.message)
            dialogs->answerMsgBox(Dialogs::vbOK);
        w.Text1->setText(QString::fromUtf8(c.target));
        w.cmdGo_Click();
        EXPECT_EQ(w.recsetLogData()->position(), c.end) << c.target;
        EXPECT_EQ(dialogs->messages().size(), c.message ? 1 : 0) << c.target;
        if (c.message) {
            EXPECT_EQ(w.Text1->text(), QStringLiteral("01-Mar-2024 06:00:00"));
        }
    }
    // Later than the end box: the end box's text.
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.Text1->setText(QStringLiteral("01-Mar-2024 06:00:46"));
    w.cmdGo_Click();
    EXPECT_EQ(w.Text1->text(), QStringLiteral("01-Mar-2024 06:00:45"));
}

TEST_F(SummaryWindows, HeaderClicksSortAndGoPutsDateTimeBack)
{
    auto f = file(5);
    frmSummaryReport w;
    w.logDataGrid_HeadClick(2); // Time, no modifier
    EXPECT_FALSE(w.logDataOrder().descending);
    EXPECT_NEAR(current(w), t0(), 1e-9);
    w.logDataGrid_MouseUp(1, 1); // Shift at the mouse-up
    w.logDataGrid_HeadClick(2);
    EXPECT_TRUE(w.logDataOrder().descending);
    EXPECT_NEAR(current(w), t0() + sec(40), 1e-9);
    w.logDataGrid_HeadClick(4); // Depth, plain again
    EXPECT_FALSE(w.logDataOrder().descending);
    EXPECT_EQ(w.logDataOrder().column, QStringLiteral("Depth"));
    // A real click with Ctrl held on the summary grid's header sorts descending.
    f->summary(t0(), {1.0, 1.0}, QStringLiteral("a"));
    f->summary(t0() + sec(10), {2.0, 2.0}, QStringLiteral("b"));
    w.cmdUpdate_Click();
    w.summaryGrid_MouseUp(1, 2);
    w.summaryGrid_HeadClick(1);
    EXPECT_EQ(w.recsetSummary()->value(4).toString(), QStringLiteral("b"));
    w.logDataGrid_MouseUp(1, 4);
    w.logDataGrid_HeadClick(2);
    // GO: both grids back in Date, Time order.
    w.cmdUpdate_Click();
    EXPECT_TRUE(w.logDataOrder().column.isEmpty());
    EXPECT_TRUE(w.summaryOrder().column.isEmpty());
    EXPECT_NEAR(current(w), t0(), 1e-9);
    EXPECT_EQ(w.recsetSummary()->value(4).toString(), QStringLiteral("a"));
}

TEST_F(SummaryWindows, FilterDeleteAndFilterAgain)
{
    auto f = std::make_unique<SummaryFile>(QStringList{QStringLiteral("WOB"), QStringLiteral("Depth")}, QStringList{});
    const double wob[] = {10, 12, 30, 12, 11, 40, 12};
    for (int k = 0; k < 7; ++k)
        f->reading(t0() + sec(k), {wob[k], 100.0});
    gDataFileName = f->path;
    frmSummaryReport w;
    w.Text2->setText(QStringLiteral("abc")); // factor 2
    w.cmdFilter_Click();
    EXPECT_EQ(w.recsetLogData()->position(), 2);
    const qint64 spike = w.recsetLogData()->value(0).toLongLong();
    w.cmdDelete_Click();
    EXPECT_EQ(f->con->scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE ID = ?"), {spike}).toInt(), 0);
    EXPECT_EQ(f->rows(QStringLiteral("logData")), 6);
    // From the row after the deleted one: 12, 11 prime, 40 is the next spike.
    w.cmdFilter_Click();
    EXPECT_NEAR(current(w), t0() + sec(5), 1e-9);
    // Again right after the stop: 40 and 12 prime; nothing left; then FILTER at the end does nothing.
    w.cmdFilter_Click();
    EXPECT_TRUE(w.recsetLogData()->eof());
    w.cmdFilter_Click();
    EXPECT_TRUE(dialogs->messages().isEmpty());
    // DELETE with no current row: the error box.
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w.cmdDelete_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->shown().back().title.endsWith(QStringLiteral(" - cmdDelete_Click")));
    // Started on the last row: the priming reads past the end.
    w.recsetLogData()->moveLast();
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w.cmdFilter_Click();
    EXPECT_TRUE(dialogs->shown().back().title.endsWith(QStringLiteral(" - cmdFilter_Click")));
}

TEST_F(SummaryWindows, CommandsAreInertWhileTheFilterRuns)
{
    auto f = std::make_unique<SummaryFile>(QStringList{QStringLiteral("WOB"), QStringLiteral("Depth")},
                                           QStringList{QStringLiteral("WOB"), QStringLiteral("Depth")});
    f->readings(t0(), 20000); // no spike: value k + 1 grows slowly
    f->summary(t0(), {1.0, 1.0}, QStringLiteral("keep"));
    gDataFileName = f->path;
    frmSummaryReport w;
    w.show();
    bool sawRun = false;
    QStringList enabled;
    int positionBefore = -1, positionAfter = -1;
    QTimer::singleShot(0, &w, [&] {
        sawRun = w.filtering();
        for (QPushButton *b : {w.cmdUpdate, w.cmdALL, w.cmdGo, w.cmdDelete, w.cmdFilter, w.cmdAddRow, w.cmdRemoveRow, w.cmdPrintLogData,
                               w.cmdPrintSummary})
            if (b->isEnabled())
                enabled << b->objectName();
        EXPECT_TRUE(w.Command1->isEnabled());
        positionBefore = w.recsetLogData()->position();
        // Every command reaching the rows is refused, however it is called.
        w.cmdUpdate_Click();
        w.cmdALL_Click();
        w.cmdGo_Click();
        w.cmdDelete_Click();
        w.cmdFilter_Click();
        w.cmdAddRow_Click();
        w.cmdRemoveRow_Click();
        w.cmdPrintLogData_Click();
        w.cmdPrintSummary_Click();
        w.logDataGrid_HeadClick(3);
        w.summaryGrid_HeadClick(3);
        positionAfter = w.recsetLogData()->position();
        w.Command1->click(); // STOP FILTER
    });
    w.cmdFilter_Click();
    EXPECT_TRUE(sawRun);
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(positionAfter, positionBefore);
    EXPECT_FALSE(w.recsetLogData()->eof()); // stopped before the end
    EXPECT_EQ(f->rows(QStringLiteral("logData")), 20000);
    EXPECT_EQ(f->rows(QStringLiteral("SummaryReport")), 1);
    EXPECT_TRUE(w.cmdUpdate->isEnabled());
    EXPECT_FALSE(w.filtering());
    EXPECT_TRUE(dialogs->shown().empty());

    // Closing during a run stops it first, then closes.
    QTimer::singleShot(0, &w, [&] { w.cmdClose->click(); });
    w.recsetLogData()->moveFirst();
    w.cmdFilter_Click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.recsetLogData()->eof());
}

TEST_F(SummaryWindows, AddRowTakesTheReadingsValuesByName)
{
    // The summary table holds a subset in another order and an extra field; no playback ran.
    auto f = std::make_unique<SummaryFile>(QStringList{QStringLiteral("WOB"), QStringLiteral("Depth"), QStringLiteral("Pump")},
                                           QStringList{QStringLiteral("Pump"), QStringLiteral("Casing"), QStringLiteral("WOB")});
    f->reading(t0(), {1.5, 200.0, 7.25});
    f->reading(t0() + sec(10), {2.5, 201.0, 8.25});
    gDataFileName = f->path;
    gFileParameterCount = 0;
    frmSummaryReport w;

    dialogs->answerInput(std::nullopt); // cancelled
    w.cmdAddRow_Click();
    dialogs->answerInput(QString());    // nothing typed
    w.cmdAddRow_Click();
    EXPECT_EQ(f->rows(QStringLiteral("SummaryReport")), 0);

    w.recsetLogData()->setPosition(1);
    dialogs->answerInput(QStringLiteral("bit change"));
    w.cmdAddRow_Click();
    ASSERT_EQ(dialogs->shown().back().prompt, QStringLiteral("Enter your comment, max. 255 characters"));
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Adding Comment"));
    db::Recordset r = f->con->query(QStringLiteral("SELECT * FROM SummaryReport"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(0).toString(), QStringLiteral("2024-03-01"));
    EXPECT_EQ(r.value(1).toString(), QStringLiteral("06:00:10"));
    EXPECT_EQ(r.value(2).toDouble(), 8.25);
    EXPECT_EQ(r.value(3).toDouble(), 0.0); // Casing: no such reading column
    EXPECT_EQ(r.value(4).toDouble(), 2.5);
    EXPECT_EQ(r.value(5).toString(), QStringLiteral("bit change"));
    EXPECT_EQ(w.recsetSummary()->count(), 1);
    EXPECT_EQ(w.recsetSummary()->position(), 0);
    // The extra field is shown; a summary column of a hidden parameter is not.
    gDisplayParameters[1].GraphVisible = false;
    w.AdjustSummaryGrid();
    EXPECT_FALSE(w.summaryGrid->isColumnHidden(3));
    EXPECT_TRUE(w.summaryGrid->isColumnHidden(4));
}

TEST_F(SummaryWindows, RemoveRowDeletesOrReportsWhyNot)
{
    auto f = file(3);
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("a"));
    f->summary(t0() + sec(10), {2.0, 101.0}, QStringLiteral("b"));
    f->summary(t0() + sec(20), {3.0, 102.0}, QStringLiteral("c"));
    frmSummaryReport w;
    KeysetRows &s = *w.recsetSummary();
    s.moveLast();
    w.cmdRemoveRow_Click();
    EXPECT_EQ(f->rows(QStringLiteral("SummaryReport")), 2);
    EXPECT_EQ(s.position(), 1);
    EXPECT_EQ(s.value(s.fieldCount() - 1).toString(), QStringLiteral("b"));

    // A delete the file refuses: reported, and the row stays.
    f->con->exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON SummaryReport BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w.cmdRemoveRow_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Summary Report Editing - cmdRemoveRow_Click"));
    EXPECT_EQ(f->rows(QStringLiteral("SummaryReport")), 2);
    f->con->exec(QStringLiteral("DROP TRIGGER keep"));

    // An empty summary grid: nothing happens, nothing is said.
    w.txtBeginTime->setText(QStringLiteral("01-Mar-2024 06:00:15"));
    w.txtEndTime->setText(QStringLiteral("01-Mar-2024 06:00:18"));
    w.cmdUpdate_Click();
    ASSERT_EQ(s.count(), 0);
    w.cmdRemoveRow_Click();
    EXPECT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(f->rows(QStringLiteral("SummaryReport")), 2);
}

TEST_F(SummaryWindows, PrintingAsksThePrinterThenTheSkip)
{
    auto f = file(10);
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("pump off at 3 bar"));
    frmSummaryReport w;

    // Cancelled: no skip question, nothing printed.
    choosePrinter(QString(), false);
    w.cmdPrintLogData_Click();
    EXPECT_FALSE(QFile::exists(pdfDir.filePath(QStringLiteral("Office.pdf"))));

    // Plotter chosen, skip 2.7: every third reading from the first.
    choosePrinter(QStringLiteral("Plotter"), true);
    dialogs->answerInput(QStringLiteral("2.7"));
    w.cmdPrintLogData_Click();
    const ShownDialog &skip = dialogs->shown().back();
    EXPECT_EQ(skip.prompt, QStringLiteral("Skip every ... lines"));
    EXPECT_EQ(skip.title, QStringLiteral("Skip Lines"));
    const QString text = pdfText(pdfDir.filePath(QStringLiteral("Plotter.pdf"))).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("From [ 01-Mar-2024 06:00:00] to [01-Mar-2024 06:01:30] Page 1"))) << text.toStdString();
    for (const char *shown : {"06:00:00", "06:00:30", "06:01:00", "06:01:30"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown;
    for (const char *left : {"06:00:10", "06:00:20", "06:01:20"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(left))) << left;
    EXPECT_TRUE(w.recsetLogData()->eof()); // the print leaves the rows past the end
    // ... and the grid in the last column printed, which a row shown later takes.
    int lastShown = w.logDataGrid->model()->columnCount() - 1;
    while (lastShown > 0 && w.logDataGrid->isColumnHidden(lastShown))
        --lastShown;
    ASSERT_GT(lastShown, 1);
    EXPECT_FALSE(w.logDataGrid->currentIndex().isValid());
    EXPECT_EQ(CurrentColumn(*w.logDataGrid), lastShown);
    w.cmdALL_Click();
    EXPECT_EQ(w.logDataGrid->currentIndex().row(), 0);
    EXPECT_EQ(w.logDataGrid->currentIndex().column(), lastShown);

    // The summary prints on the printer chosen before, with no skip question.
    choosePrinter(QString(), true);
    w.cmdPrintSummary_Click();
    const QString summary = pdfText(pdfDir.filePath(QStringLiteral("Plotter.pdf")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Summary Data"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("at 3 bar"))) << summary.toStdString();
    EXPECT_TRUE(summary.simplified().contains(QStringLiteral("[01-Mar-2024 06:00:00] Page 1"))) << summary.toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
}

// The printed summary goes on with the alarms of its time window, on a page of their own; a file
// without the alarm log prints the summary alone (the tests above).
TEST_F(SummaryWindows, ThePrintedSummaryListsTheAlarmsOfItsTimeWindow)
{
    auto f = file(10);
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("pump off at 3 bar"));
    const auto alarm = [&](const QString &name, double start, double end) {
        AlarmTable::Row r;
        r.parameter = name;
        r.kind = QStringLiteral("Low");
        r.limit = QStringLiteral("5");
        r.start = start;
        r.end = end;
        r.extreme = 2.5;
        r.hasExtreme = true;
        AlarmTable::Write(*f->con, r);
    };
    alarm(QStringLiteral("Earlier"), t0() - sec(3600), t0() - sec(3000));
    alarm(QStringLiteral("WOB"), t0() + sec(20), t0() + sec(40));
    alarm(QStringLiteral("Later"), t0() + sec(120), 0);
    frmSummaryReport w;
    w.cmdALL_Click(); // 06:00:00 to 06:01:30
    choosePrinter(QStringLiteral("Plotter"), true);
    w.cmdPrintSummary_Click();
    const QString text = pdfText(pdfDir.filePath(QStringLiteral("Plotter.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("at 3 bar"))) << text.toStdString();
    const qsizetype log = text.indexOf(QStringLiteral("Alarm Log"));
    ASSERT_GT(log, text.indexOf(QStringLiteral("at 3 bar"))) << text.toStdString();
    EXPECT_TRUE(text.mid(log).contains(QStringLiteral("WOB")));
    EXPECT_TRUE(text.mid(log).contains(QStringLiteral("01-Mar-2024 06:00:20")));
    EXPECT_FALSE(text.contains(QStringLiteral("Earlier")));
    EXPECT_FALSE(text.contains(QStringLiteral("Later")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2"))) << "a page of its own\n" << text.toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(SummaryWindows, ASummaryRowThatCannotBeFetchedIsReportedOnce)
{
    // Another connection changes the file after the window has read the summary's keys.
    const struct {
        QString change;
        QString said; // the box's text after "Database error, No "
    } cases[] = {
        {QStringLiteral("DELETE FROM SummaryReport WHERE Comments = 'c'"),
         QStringLiteral("3021 Which is Either BOF or EOF is True, or the current record has been deleted.")},
        {QStringLiteral("DROP TABLE SummaryReport"), QStringLiteral("no such table: SummaryReport")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change.toStdString());
        dialogs->clear();
        auto f = file(3);
        f->summary(t0(), {1.0, 100.0}, QStringLiteral("a"));
        f->summary(t0() + sec(10), {2.0, 101.0}, QStringLiteral("b"));
        f->summary(t0() + sec(20), {3.0, 102.0}, QStringLiteral("c"));
        frmSummaryReport w;
        ASSERT_EQ(w.recsetSummary()->count(), 3);
        f->con->exec(c.change);

        dialogs->answerMsgBox(Dialogs::vbOK);
        (void)w.summaryGrid->grab(); // the grid paints the row it cannot fetch
        ASSERT_TRUE(Wait::Until([&] { return !dialogs->shown().empty(); }, 5000));
        const ShownDialog &box = dialogs->shown().front();
        EXPECT_EQ(box.title, QStringLiteral("KORA"));
        EXPECT_EQ(box.buttons & 0xF, int(Dialogs::vbOKOnly));
        EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("Database error, No "))) << box.prompt.toStdString();
        EXPECT_TRUE(box.prompt.contains(c.said)) << box.prompt.toStdString();
        const QModelIndex cell = w.summaryGrid->model()->index(2, 0);
        EXPECT_FALSE(w.summaryGrid->model()->data(cell, Qt::DisplayRole).isValid());

        // Painted again: the row stays empty and is not reported again.
        (void)w.summaryGrid->grab();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs->shown().size(), 1u);
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

TEST_F(SummaryWindows, APrintThatCannotStartIsReported)
{
    auto f = file(3);
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("x"));
    frmSummaryReport w;

    // No printer: a PDF file named where none can be written.
    printers.names.clear();
    printers.defaultName.clear();
    choosePrinter(QString(), true);
    dialogs->answerSave(QStringLiteral("/nonexistent/folder/report.pdf"));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w.cmdPrintSummary_Click();
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Summary Report Editing - cmdPrintSummary_Click"));

    // A printer whose output cannot be written: the device refuses at the first page.
    printers.names = {QStringLiteral("Office")};
    printers.defaultName = QStringLiteral("Office");
    printers.folder = QStringLiteral("/nonexistent/folder");
    choosePrinter(QString(), true);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    w.cmdPrintSummary_Click();
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Summary Report Editing - cmdPrintSummary_Click"));
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(SummaryWindows, ThePrinterChoice)
{
    // The current printer clicked: reported as selected, nothing else changes.
    choosePrinter(QStringLiteral("Office"), true);
    EXPECT_TRUE(PrinterChoice::Choose());
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Office has been selected"));
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("Office"));
    // Cancel after a click keeps the printer clicked.
    choosePrinter(QStringLiteral("Plotter"), false);
    EXPECT_FALSE(PrinterChoice::Choose());
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("Plotter"));
    // OK in one opening, Cancel in the next.
    choosePrinter(QString(), true);
    EXPECT_TRUE(PrinterChoice::Choose());
    choosePrinter(QString(), false);
    EXPECT_FALSE(PrinterChoice::Choose());
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("Plotter"));
    // A name no printer has fails and changes nothing.
    EXPECT_FALSE(PrinterChoice::SetPrinterAsDefault(QStringLiteral("Gone")));
    EXPECT_FALSE(PrinterChoice::SetPrinterAsDefault(QString()));
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("Plotter"));
    // Nothing selected when the list is clicked.
    dialogs->answerModal([](QDialog &d) {
        static_cast<frmPrinterSelect &>(d).List1_Click();
        return int(QDialog::Rejected);
    });
    dialogs->answerMsgBox(Dialogs::vbOK);
    PrinterChoice::Choose();
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Please select a printer from the list."));

    // The PDF file after the printers: clicked, it is the printer; a printer clicked after it
    // takes its place again.
    choosePrinter(QStringLiteral("PDF file"), false);
    EXPECT_FALSE(PrinterChoice::Choose());
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("PDF file has been selected"));
    EXPECT_TRUE(PrinterChoice::PdfChosen());
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("PDF file"));
    choosePrinter(QStringLiteral("Office"), false);
    EXPECT_FALSE(PrinterChoice::Choose());
    EXPECT_FALSE(PrinterChoice::PdfChosen());
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("Office"));

    // No printers: the list says so and offers the PDF file, which is the printer then.
    printers.names.clear();
    printers.defaultName.clear();
    PrinterChoice::resetGlobals();
    PrinterChoice::setSource(&printers);
    QStringList listed;
    dialogs->answerModal([&](QDialog &d) {
        auto &form = static_cast<frmPrinterSelect &>(d);
        for (int i = 0; i < form.List1->count(); ++i)
            listed << form.List1->item(i)->text();
        form.Command2_Click();
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(PrinterChoice::Choose());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("No printer is installed."), QStringLiteral("PDF file")}));
    EXPECT_EQ(PrinterChoice::CurrentPrinter(), QStringLiteral("PDF file"));
}

TEST_F(SummaryWindows, WithNoPrinterTheSummaryPrintsToANamedPdfFile)
{
    auto f = file(3);
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("pump off at 3 bar"));
    printers.names.clear();
    printers.defaultName.clear();
    frmSummaryReport w;
    w.show();
    ASSERT_TRUE(WaitLaidOut(w));
    const QString named = pdfDir.filePath(QStringLiteral("shift report")); // typed without ".pdf"
    const QString written = named + QStringLiteral(".pdf");

    // The list as the user finds it; the file's name asked at OK, first cancelled (the window
    // stays for another choice), then given.
    struct Case {
        QString answer;
        bool printed;
    } cases[] = {{QString(), false}, {named, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        bool stayed = false;
        dialogs->answerModal([&](QDialog &d) {
            auto &select = static_cast<frmPrinterSelect &>(d);
            EXPECT_TRUE(WaitLaidOut(select));
            EXPECT_EQ(select.List1->count(), 2);
            EXPECT_EQ(select.List1->item(0)->text(), QStringLiteral("No printer is installed."));
            EXPECT_FALSE(select.List1->item(0)->flags() & Qt::ItemIsSelectable);
            EXPECT_EQ(select.List1->item(1)->text(), QStringLiteral("PDF file"));
            EXPECT_TRUE(select.List1->item(1)->isSelected());
            dialogs->answerSave(c.answer);
            QTest::mouseClick(select.Command1, Qt::LeftButton);
            if (!c.printed) {
                stayed = select.isVisible() && !select.OKToPrint;
                QTest::mouseClick(select.Command2, Qt::LeftButton);
            }
            return select.result();
        });
        QTest::mouseClick(w.cmdPrintSummary, Qt::LeftButton);
        EXPECT_EQ(stayed, !c.printed);
        const ShownDialog &asked = *std::find_if(dialogs->shown().rbegin(), dialogs->shown().rend(),
                                                 [](const ShownDialog &s) { return s.kind == QLatin1String("save"); });
        EXPECT_EQ(asked.prompt, QStringLiteral("PDF files (*.pdf)|*.pdf"));
        EXPECT_EQ(QFile::exists(written), c.printed);
    }
    const QString text = pdfText(written);
    EXPECT_TRUE(text.contains(QStringLiteral("Summary Data"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("at 3 bar"))) << text.toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(SummaryWindows, LiveWindowFollowsTheRecording)
{
    auto f = file(2);
    QMdiArea area;
    showChildrenIn(area);

    // A comment key press while the window is not open leaves it closed; the menu opens it.
    f->summary(t0(), {1.0, 100.0}, QStringLiteral("a fairly long first comment"));
    frmRTSumRep::RefreshLive();
    EXPECT_EQ(frmRTSumRep::instance(), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
    frmRTSumRep::ShowLive();
    frmRTSumRep *w = frmRTSumRep::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(area.subWindowList().contains(w));
    EXPECT_EQ(w->rows()->count(), 1);
    const float wide = MinColWidth;
    EXPECT_GT(wide, 0.0f);

    // Rows the recorder writes show at the next refresh, the newest current; a shorter comment
    // leaves the comment column as wide as it was.
    f->summary(t0() + sec(10), {2.0, 101.0}, QStringLiteral("short"));
    f->summary(t0() + sec(5), {2.0, 101.0}, QStringLiteral("middle"));
    frmRTSumRep::RefreshLive();
    EXPECT_EQ(w->rows()->count(), 3);
    EXPECT_EQ(w->rows()->position(), 2);
    EXPECT_EQ(w->DataGrid1->currentIndex().row(), 2);
    EXPECT_EQ(w->rows()->value(w->rows()->fieldCount() - 1).toString(), QStringLiteral("short"));
    EXPECT_EQ(MinColWidth, wide);
    EXPECT_EQ(w->DataGrid1->columnWidth(4), Twips::ToPx(int(std::lround(wide))));

    // Height: 700 twips leaves the grid, 701 makes it 101 high.
    const double before = w->gridHeightTwips();
    w->Form_Resize(700);
    EXPECT_EQ(w->gridHeightTwips(), before);
    w->Form_Resize(701);
    EXPECT_EQ(w->gridHeightTwips(), 101);

    // Closed and opened again: the widest comment width stays.
    w->close();
    ASSERT_TRUE(Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000));
    frmRTSumRep::ShowLive();
    w = frmRTSumRep::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MinColWidth, wide);
    EXPECT_EQ(w->DataGrid1->columnWidth(4), Twips::ToPx(int(std::lround(wide))));
    w->close();
    Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000);
}

// The open window shows the rows of the data file the program is on: another recording or a
// played file brings its own rows at the next showing or refresh, and with no file there are none.
TEST_F(SummaryWindows, LiveWindowFollowsTheDataFile)
{
    QMdiArea area;
    showChildrenIn(area);
    auto first = file(1);
    first->summary(t0(), {1.0, 100.0}, QStringLiteral("first file"));
    auto second = file(2);
    second->summary(t0() + sec(10), {2.0, 101.0}, QStringLiteral("second file, first row"));
    second->summary(t0() + sec(20), {2.0, 101.0}, QStringLiteral("second file, last row"));

    const auto shown = [](frmRTSumRep &w) {
        QStringList comments;
        const QAbstractItemModel *m = w.DataGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            comments << m->index(r, m->columnCount() - 1).data().toString();
        return comments;
    };
    gDataFileName = first->path;
    frmRTSumRep::ShowLive();
    frmRTSumRep *w = frmRTSumRep::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shown(*w), QStringList{QStringLiteral("first file")});

    const struct {
        const char *how;
        std::function<void()> refresh;
    } ways[] = {{"shown again", [] { frmRTSumRep::ShowLive(); }}, {"refreshed", [] { frmRTSumRep::RefreshLive(); }}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        gDataFileName = second->path;
        way.refresh();
        ASSERT_EQ(frmRTSumRep::instance(), w);
        EXPECT_EQ(shown(*w), (QStringList{QStringLiteral("second file, first row"), QStringLiteral("second file, last row")}));
        EXPECT_EQ(w->DataGrid1->currentIndex().row(), 1) << "the newest row is current";
        gDataFileName.clear();
        way.refresh();
        EXPECT_EQ(shown(*w), QStringList());
        gDataFileName = first->path;
        way.refresh();
        EXPECT_EQ(shown(*w), QStringList{QStringLiteral("first file")});
    }
    EXPECT_TRUE(dialogs->shown().empty());
    w->close();
    Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000);
}

TEST_F(SummaryWindows, LiveWindowOnAnEmptyTable)
{
    auto f = file(1);
    frmRTSumRep w;
    w.RefreshGrid();
    EXPECT_EQ(w.rows()->count(), 0);
    EXPECT_EQ(MinColWidth, 0.0f);
    const double heading = QFontMetricsF(w.font()).horizontalAdvance(QStringLiteral("Comments")) * Twips::kPerPixel;
    EXPECT_EQ(w.DataGrid1->columnWidth(4), Twips::ToPx(int(std::lround(2.3 * heading))));
}

// Texts in a failed expectation, as they read.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class SummaryPrintLanguages : public SummaryWindows, public ::testing::WithParamInterface<const char *> {};

// Words of a PDF with their page, line (top) and left and right edges, from pdftotext.
struct PdfWord {
    QString text;
    int page = 0;
    double left = 0, right = 0, top = 0;
};
std::vector<PdfWord> pdfWords(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    std::vector<PdfWord> words;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QStringLiteral("<page "));
    for (int page = 1; page < pages.size(); ++page)
        for (auto m = word.globalMatch(pages[page]); m.hasNext();) {
            const auto w = m.next();
            words.push_back({w.captured(4), page, w.captured(1).toDouble(), w.captured(3).toDouble(), w.captured(2).toDouble()});
        }
    return words;
}

} // namespace

// The printed summary in each language: the header's date is today's as the program writes dates
// in that language (the system's own locale here is C), and column headings that share a line
// keep apart, their words measured in the font they are printed in.
TEST_P(SummaryPrintLanguages, TheHeaderDateFollowsTheLanguageAndHeadingsKeepApart)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    const QStringList names{QStringLiteral("Параметр 1"), QStringLiteral("Параметр 2"), QStringLiteral("Параметр 3")};
    gNumberOfParameters = 3;
    for (int j = 1; j <= 3; ++j) {
        gDisplayParameters[j].name = names[j - 1];
        gDisplayParameters[j].GraphVisible = true;
    }
    SummaryFile f(names, names);
    gDataFileName = f.path;
    f.readings(t0(), 80 * 30);
    // Enough rows for a second page, whose title row is printed again.
    for (int k = 0; k < 80; ++k)
        f.summary(t0() + sec(30 * k), {1.5 + k, 212.25 + k, 3150.5 + k}, k % 2 ? QStringLiteral("бурение") : QStringLiteral("промывка"));
    frmSummaryReport w;
    choosePrinter(QStringLiteral("Plotter"), true);
    w.cmdPrintSummary_Click();
    const QString pdf = pdfDir.filePath(QStringLiteral("Plotter.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess png;
    png.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-f"),
                                           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                                           qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language +
                                               QStringLiteral("/SummaryReport-printed")});
    png.waitForFinished(30000);
    const QString kept = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language + QStringLiteral("/SummaryReport-printed.pdf");
    QFile::remove(kept);
    QFile::copy(pdf, kept);

    const bool russian = language == QLatin1String("Russian");
    const QString header = pdfText(pdf).simplified();
    EXPECT_TRUE(header.contains(russian ? QStringLiteral("Сводные данные от 05-мар-2024 С [ 01-мар-2024 06:00:00]")
                                        : QStringLiteral("Summary Data On 05-Mar-2024 From [ 01-Mar-2024 06:00:00]")))
        << header.toStdString();

    // Words on one line of a page do not run into each other, on the first page or the next.
    const std::vector<PdfWord> words = pdfWords(pdf);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().page, 2);
    // ... nor run together into one word ("1Параметр", "3Комментарии").
    const QString comments = russian ? QStringLiteral("Комментарии") : QStringLiteral("Comments");
    int headings = 0;
    for (const PdfWord &w : words)
        for (const QString &heading : {QStringLiteral("Параметр"), comments})
            if (w.text.contains(heading)) {
                EXPECT_EQ(w.text, heading) << "page " << w.page;
                ++headings;
            }
    EXPECT_EQ(headings, 8); // three parameters and the comments, on each page
    for (std::size_t a = 0; a < words.size(); ++a)
        for (std::size_t b = a + 1; b < words.size(); ++b) {
            const PdfWord &x = words[a], &y = words[b];
            if (x.page != y.page || std::fabs(x.top - y.top) > 1 || x.right <= y.left || y.right <= x.left)
                continue;
            ADD_FAILURE() << "page " << x.page << ": " << x.text.toStdString() << " [" << x.left << ", " << x.right << "] overlaps " << y.text.toStdString() << " ["
                          << y.left << ", " << y.right << "]";
        }
}

// The decimal mark is "." in both languages. In Russian a comma beside it reads as a decimal
// comma, and a space as half of the Russian form "1 569,000": there the digits stand ungrouped
// ("1569.000"); in English a comma parts the thousands ("1,569.000"). On paper and in the editor's
// grids alike.
TEST_P(SummaryPrintLanguages, ThousandsAreShownAsTheLanguageReadsThem)
{
    const QString language = QString::fromLatin1(GetParam());
    const bool russian = language == QLatin1String("Russian");
    BuiltTexts texts(language);
    SummaryFile f({QStringLiteral("WOB"), QStringLiteral("Depth")}, {QStringLiteral("WOB"), QStringLiteral("Depth")});
    gDataFileName = f.path;
    f.reading(t0(), {12.5, 1569.0});
    f.reading(t0() + sec(10), {3.25, 123456.7});
    f.summary(t0(), {12.5, 1569.0}, QStringLiteral("casing point"));
    f.summary(t0() + sec(10), {3.25, 123456.7}, QStringLiteral("drilling"));
    frmSummaryReport w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(WaitLaidOut(w));
    EXPECT_TRUE(KeepPicture(w, language, QStringLiteral("frmSummaryReport-thousands")));
    const QString gap = russian ? QString() : QStringLiteral(",");
    EXPECT_EQ(w.summaryGrid->model()->index(0, 3).data().toString(), QStringLiteral("1") + gap + QStringLiteral("569.000"));
    EXPECT_EQ(w.summaryGrid->model()->index(1, 3).data().toString(), QStringLiteral("123") + gap + QStringLiteral("456.700"));
    EXPECT_EQ(w.logDataGrid->model()->index(0, 4).data().toString(), QStringLiteral("1") + gap + QStringLiteral("569.000"));

    choosePrinter(QStringLiteral("Plotter"), true);
    w.cmdPrintSummary_Click();
    const QString pdf = pdfDir.filePath(QStringLiteral("Plotter.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess png;
    png.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-singlefile"), pdf,
                                           qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language +
                                               QStringLiteral("/SummaryReport-printed-thousands")});
    png.waitForFinished(30000);
    const QString printed = pdfText(pdf);
    // The Part's patterns stay: whole thousands above 1000, one decimal up to it.
    for (const char *number : {"1,569", "123,457"}) {
        const QString english = QString::fromLatin1(number);
        const QString shown = russian ? QString(english).remove(QLatin1Char(',')) : english;
        EXPECT_TRUE(printed.contains(shown)) << shown.toStdString() << " in " << printed.toStdString();
        if (russian) {
            EXPECT_FALSE(printed.contains(english)) << english.toStdString();
            EXPECT_FALSE(printed.contains(QChar(0x00A0))) << printed.toStdString();
        }
    }
    EXPECT_TRUE(printed.contains(QStringLiteral("12.50")));
}

// The question before the data log is printed speaks the user's language.
TEST_P(SummaryPrintLanguages, TheSkipQuestionIsInTheLanguage)
{
    const QString language = QString::fromLatin1(GetParam());
    const bool russian = language == QLatin1String("Russian");
    BuiltTexts texts(language);
    auto f = file(3);
    frmSummaryReport w;
    choosePrinter(QStringLiteral("Plotter"), true);
    dialogs->answerInput(QStringLiteral("0"));
    w.cmdPrintLogData_Click();
    const ShownDialog &skip = dialogs->shown().back();
    EXPECT_EQ(skip.prompt, russian ? QStringLiteral("Пропускать по ... строк") : QStringLiteral("Skip every ... lines"));
    EXPECT_EQ(skip.title, russian ? QStringLiteral("Пропуск строк") : QStringLiteral("Skip Lines"));
}

INSTANTIATE_TEST_SUITE_P(Languages, SummaryPrintLanguages, ::testing::Values("English", "Russian"));

namespace {

class LiveWindowLanguages : public SummaryWindows, public ::testing::WithParamInterface<const char *> {};

} // namespace

// A parameter with a short heading ("тс") and long values: its column is as wide as the value
// shown needs, so the value is not cut to "…"; a long heading keeps the width it gives.
TEST_P(LiveWindowLanguages, AShortHeadingStillShowsItsValueWhole)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    SummaryFile f({QStringLiteral("тс"), QStringLiteral("Давление на манифольде")},
                  {QStringLiteral("тс"), QStringLiteral("Давление на манифольде")});
    gDataFileName = f.path;
    f.reading(t0(), {1.0, 2.0});
    f.summary(t0(), {1234567.891, 2.5}, QStringLiteral("промывка"));
    f.summary(t0() + sec(10), {7654321.125, 3.5}, QStringLiteral("бурение"));
    QMdiArea area;
    showChildrenIn(area);
    frmRTSumRep::ShowLive();
    frmRTSumRep *w = frmRTSumRep::instance();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitLaidOut(area));
    EXPECT_TRUE(KeepPicture(area, language, QStringLiteral("frmRTSumRep-short-heading")));

    QTableView &grid = *w->DataGrid1;
    const int margin = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    for (int row = 0; row < 2; ++row)
        for (int column : {2, 3}) {
            const QString shown = grid.model()->index(row, column).data().toString();
            SCOPED_TRACE(shown.toStdString());
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_LE(grid.fontMetrics().horizontalAdvance(shown) + margin, grid.columnWidth(column));
        }
    // The long heading's column keeps 1.5 times its heading.
    const double heading = QFontMetricsF(w->font()).horizontalAdvance(QStringLiteral("Давление на манифольде")) * Twips::kPerPixel;
    EXPECT_EQ(grid.columnWidth(3), Twips::ToPx(int(std::lround(1.5 * heading))));
    w->close();
    Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000);
}

// A row added in the editor copies the reading, a Single that recording widened into the file's
// Double column: the live window shows it as the reading was read (1506.6, not
// 1506.59997558594), as it shows a row the program wrote rounded to three decimals, and a value
// no Single holds with all the digits of a Double.
TEST_P(LiveWindowLanguages, ARowAddedInTheEditorShowsTheReadingAsItWasRead)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    SummaryFile f({QStringLiteral("WOB"), QStringLiteral("Depth")}, {QStringLiteral("WOB"), QStringLiteral("Depth")});
    gDataFileName = f.path;
    f.reading(t0(), {double(12.3f), double(1506.6f)});
    f.summary(t0() - sec(60), {12.3, 1506.6}, QStringLiteral("from a graph"));
    {
        frmSummaryReport editor;
        editor.recsetLogData()->setPosition(0);
        dialogs->answerInput(QStringLiteral("casing point"));
        editor.cmdAddRow_Click();
    }
    f.summary(t0() + sec(60), {0.1, 2.0 / 3.0}, QStringLiteral("typed in"));
    QMdiArea area;
    showChildrenIn(area);
    frmRTSumRep::ShowLive();
    frmRTSumRep *w = frmRTSumRep::instance();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitLaidOut(area));
    EXPECT_TRUE(KeepPicture(area, language, QStringLiteral("frmRTSumRep-added-row")));
    const QAbstractItemModel &m = *w->DataGrid1->model();
    ASSERT_EQ(m.rowCount(), 3);
    const struct {
        int row, column;
        const char *shown;
    } cells[] = {{0, 2, "12.3"}, {0, 3, "1506.6"}, {1, 2, "12.3"}, {1, 3, "1506.6"}, {2, 2, "0.1"}, {2, 3, "0.666666666666667"}};
    for (const auto &c : cells)
        EXPECT_EQ(m.index(c.row, c.column).data().toString(), QString::fromLatin1(c.shown)) << c.row << ", " << c.column;
    EXPECT_EQ(m.index(1, 4).data().toString(), QStringLiteral("casing point"));
    w->close();
    Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000);
}

INSTANTIATE_TEST_SUITE_P(Languages, LiveWindowLanguages, ::testing::Values("English", "Russian"));

namespace {

class EditorLanguages : public SummaryWindows, public ::testing::WithParamInterface<const char *> {};

} // namespace

// The additional summary fields are filled in by hand in the editor's summary grid: a number
// typed into a cell is stored in the file and shown there and in the live window; a text that is
// no number is said, naming the row and the column, and changes nothing; an empty cell stores no
// value. The columns the readings fill are not typed into.
TEST_P(EditorLanguages, TheManualFieldsAreTypedIntoTheSummaryGrid)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    const QString driller = QStringLiteral("Driller"), mud = QStringLiteral("Mud Weight");
    SummaryFile f({QStringLiteral("WOB"), QStringLiteral("Depth")}, {QStringLiteral("WOB"), QStringLiteral("Depth"), driller, mud});
    gDataFileName = f.path;
    f.reading(t0(), {12.5, 1569.0});
    f.reading(t0() + sec(10), {13.5, 1570.0});
    f.summary(t0(), {12.5, 1569.0, 0.0, 0.0}, QStringLiteral("casing point"));
    f.summary(t0() + sec(10), {13.5, 1570.0, 0.0, 0.0}, QStringLiteral("trip out"));
    frmSummaryReport w;
    w.resize(1280, 800);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(WaitLaidOut(w));
    QAbstractItemModel &m = *w.summaryGrid->model();
    for (int c = 0; c < m.columnCount(); ++c) {
        EXPECT_EQ(bool(m.flags(m.index(0, c)) & Qt::ItemIsEditable), c == 4 || c == 5) << c;
        // Their headings say how.
        EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty(), !(c == 4 || c == 5)) << c;
    }

    // Typed into the cell as a user types: the key opens the cell, Enter stores it.
    const auto type = [&](int row, int column, const QString &text) {
        const QModelIndex at = m.index(row, column);
        w.summaryGrid->setFocus();
        w.summaryGrid->setCurrentIndex(at);
        w.summaryGrid->edit(at);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != w.summaryGrid) << "no cell editor";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        if (!text.isEmpty())
            QTest::keyClicks(editor, text);
        else
            QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    const auto stored = [&](int row, const QString &column) {
        return f.con->scalar(QStringLiteral("SELECT %1 FROM SummaryReport WHERE rowid = %2").arg(db::quoteIdentifier(column)).arg(row + 1));
    };
    const struct {
        const char *what;
        int row, column;
        const char *typed;
        std::optional<double> kept; // none: no value
        const char *shown;
        bool refused;
    } cases[] = {
        {"mud weight", 0, 5, "1.25", 1.25, "1.250", false},
        {"driller's number", 1, 4, "  7 ", 7.0, "7.000", false},
        {"a decimal comma is no number", 0, 5, "1,5", 1.25, "1.250", true},
        {"words are no number", 1, 4, "Ivanov", 7.0, "7.000", true},
        {"an empty cell has no value", 1, 5, "", std::nullopt, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        if (c.refused)
            dialogs->answerMsgBox(Dialogs::vbOK);
        type(c.row, c.column, QString::fromUtf8(c.typed));
        const QString name = c.column == 4 ? driller : mud;
        const QVariant v = stored(c.row, name);
        EXPECT_EQ(v.isNull(), !c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(v.toDouble(), *c.kept);
        }
        EXPECT_EQ(m.index(c.row, c.column).data().toString(), QString::fromUtf8(c.shown));
        if (c.refused) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            const QString said = dialogs->messages()[0];
            EXPECT_TRUE(said.contains(QString::number(c.row + 1)) && said.contains(name) && said.contains(QString::fromUtf8(c.typed)))
                << said.toStdString();
        } else {
            EXPECT_TRUE(dialogs->messages().isEmpty());
        }
    }
    EXPECT_EQ(stored(0, QStringLiteral("Depth")).toDouble(), 1569.0) << "the reading columns are left as they were";
    EXPECT_TRUE(KeepPicture(w, language, QStringLiteral("frmSummaryReport-manual-fields")));
    w.close();

    // The live window shows what was typed.
    QMdiArea area;
    showChildrenIn(area);
    frmRTSumRep::ShowLive();
    frmRTSumRep *live = frmRTSumRep::instance();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(WaitLaidOut(area));
    EXPECT_EQ(live->DataGrid1->model()->index(0, 5).data().toString(), QStringLiteral("1.25"));
    EXPECT_EQ(live->DataGrid1->model()->index(1, 4).data().toString(), QStringLiteral("7"));
    EXPECT_TRUE(KeepPicture(area, language, QStringLiteral("frmRTSumRep-manual-fields")));
    live->close();
    Wait::Until([] { return frmRTSumRep::instance() == nullptr; }, 5000);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorLanguages, ::testing::Values("English", "Russian"));
