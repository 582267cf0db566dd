// The alarm log window: this acquisition's alarms while live, the played file's during playback,
// printed as a table; and the alarms window beside it, in both languages.

#include "acquisition/alarmlog.h"
#include "acquisition/alarms.h"
#include "datafile/alarmtable.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/frmprinterselect.h"
#include "platform/printerchoice.h"
#include "platform/vb.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "summary/frmalarmlog.h"
#include "platform/wait.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace testing_kora;

namespace {

// Offers a single printer, Office, whose output goes to a PDF in the folder, so a test can read
// what was printed. The folder must be set before anything is printed; SetUp does that.
class PdfPrinters : public PrinterChoice::Source {
public:
    QString folder;
    QStringList printerNames() const override { return {QStringLiteral("Office")}; }
    QString defaultPrinter() const override { return QStringLiteral("Office"); }
    QString outputFile(const QString &printer) const override { return folder + QLatin1Char('/') + printer + QStringLiteral(".pdf"); }
};

// Runs pdftotext, which must be on the path. The final "-" sends the text to standard output, and
// -layout keeps the cells of a table row side by side. The result is empty if the program cannot
// start.
QString pdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The model's rows as text, cells joined by " | ".
QStringList shown(const Summary::AlarmLogModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c)
            cells << m.data(m.index(r, c), Qt::DisplayRole).toString();
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

// Used where the window has to pick up a change by itself: the condition gets up to five seconds
// by default, and the result tells whether it came true.
bool waitFor(const std::function<bool()> &done, int ms = 5000) { return Wait::Until(done, ms); }

} // namespace

// Sets up a fixed time, three parameters, an MDI area in place of the main window and a printer
// that writes PDF. Tests then fill the live log with liveAlarms or switch to a played file with
// playedFile, and compare the rows that the window's model gives.
class AlarmLogWindow : public KoraTest {
protected:
    const double day = vb::DateSerial(2024, 3, 5);
    // Times are day numbers, so a clock time is a fraction added to the day: at(12, 0, 0) is day +
    // 0.5.
    double at(int h, int m, int s) const { return day + vb::TimeSerial(h, m, s); }

    void SetUp() override
    {
        KoraTest::SetUp();
        // The clock stands at 10:00:00, later than every alarm in liveAlarms.
        Clock::setNow(at(10, 0, 0));
        gDisplayParameterCount = 3;
        // Parameters are counted from 1, so entry 0 of both lists is only a filler.
        const char *names[] = {"", "Standpipe pressure", "Hook load", "Mud flow in"};
        const char *units[] = {"", "psi", "klb", "gpm"};
        for (int i = 1; i <= 3; ++i) {
            gDisplayParameters[i].name = QString::fromLatin1(names[i]);
            gDisplayParameters[i].units = QString::fromLatin1(units[i]);
        }
        // Limits are text, as they appear in the Limit column. Parameter 3 gets none here; the
        // picture test sets its own.
        gDisplayParameters[1].upperalarm = QStringLiteral("3000");
        gDisplayParameters[2].loweralarm = QStringLiteral("20");
        gDisplayParameters[1].format = QStringLiteral("0");
        gDisplayParameters[2].format = QStringLiteral("0.0");
        area.resize(1280, 800);
        area.show();
        MainWindowLink::Hooks hooks;
        // The alarm log window asks this hook to show it, and so lands in the area as a subwindow.
        // The hook captures the fixture, so it must not be called once the test is over.
        hooks.showChildWindow = [this](QWidget *child) {
            area.addSubWindow(child);
            child->show();
        };
        MainWindowLink::Install(hooks);
        printers.folder = pdfDir.path();
        PrinterChoice::setSource(&printers);
    }
    void TearDown() override
    {
        // Deleting a subwindow deletes the window inside it, so no alarm log window is carried
        // over into the next test. This comes first, while the globals and the log that the window
        // reads are still in place.
        for (QMdiSubWindow *w : area.subWindowList())
            delete w;
        dbase::resetGlobals();
        // The source is a member of this fixture and is about to be destroyed, so the global
        // pointer to it has to be dropped.
        PrinterChoice::setSource(nullptr);
        KoraTest::TearDown();
    }

    // A morning's alarms in the live log: one ended and acknowledged, one on, a link down.
    void liveAlarms()
    {
        // The first reading opens the alarm and the second, being higher, becomes its worst value,
        // so the row shows 3480 and not 3120. The reading with Side::None ends it at 09:14:00.
        AlarmLog::Reading(1, AlarmLog::Side::High, 3120, at(9, 12, 5));
        AlarmLog::Reading(1, AlarmLog::Side::High, 3480, at(9, 12, 9));
        // Acknowledged before the other two alarms begin, so only the first row gets an
        // acknowledgement time.
        AlarmLog::Acknowledge(at(9, 12, 30));
        AlarmLog::Reading(1, AlarmLog::Side::None, 2900, at(9, 14, 0));
        AlarmLog::Reading(2, AlarmLog::Side::Low, 18.5f, at(9, 40, 0));
        AlarmLog::LinkState(QStringLiteral("WITS 10.0.0.7:7001"), true, at(9, 55, 12));
        // The current state is set by hand, apart from the log: the log keeps 18.5 as the worst
        // value although the parameter now reads 17.25.
        gAlarmOn[2] = true;
        gValues[2] = 17.25f;
    }

    // A data file as an earlier recording left it: logData only, or with its alarm log.
    QString playedFile(bool withLog)
    {
        const QString path = fileDir.filePath(withLog ? QStringLiteral("with.mdb") : QStringLiteral("before.mdb"));
        {
            // The inner block ends the life of the writing connection before the file is opened
            // again read-only.
            db::Connection con;
            con.open(path, db::OpenMode::Create);
            con.exec(QStringLiteral("CREATE TABLE logData (ID INTEGER PRIMARY KEY, \"Date\" TEXT, \"Time\" TEXT, P1 REAL)"));
            if (withLog) {
                AlarmTable::Row r;
                r.parameter = QStringLiteral("Torque");
                r.units = QStringLiteral("kft.lb");
                r.kind = QStringLiteral("High");
                r.limit = QStringLiteral("25");
                // The alarm runs over midnight and a month's end, from 29 February 23:50:00 to 1
                // March 00:05:10, so both cells need their own date. No acknowledgement is set,
                // which leaves the last cell blank.
                r.start = vb::DateSerial(2024, 2, 29) + vb::TimeSerial(23, 50, 0);
                r.end = vb::DateSerial(2024, 3, 1) + vb::TimeSerial(0, 5, 10);
                r.extreme = 31.5;
                r.hasExtreme = true;
                AlarmTable::Write(con, r);
            }
        }
        auto con = std::make_shared<db::Connection>();
        con->open(path, db::OpenMode::ReadOnly);
        dbase::State().m_MainCon = con;
        dbase::State().bAtPlayBack = true;
        return path;
    }

    QMdiArea area;
    QTemporaryDir pdfDir, fileDir;
    PdfPrinters printers;
};

TEST_F(AlarmLogWindow, LiveItListsThisAcquisitionsAlarmsAndFollowsThem)
{
    liveAlarms();
    frmAlarmLog::Show();
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    // Blank cells carry meaning: an alarm still on has no end, one not acknowledged has no time
    // for that, and a link that is down has neither limit nor worst value.
    EXPECT_EQ(shown(*w->model()),
              (QStringList{
                  QStringLiteral("Standpipe pressure | High | 3000 | 05-Mar-2024 09:12:05 | 05-Mar-2024 09:14:00 | 3480 psi | "
                                 "05-Mar-2024 09:12:30"),
                  QStringLiteral("Hook load | Low | 20 | 05-Mar-2024 09:40:00 |  | 18.5 klb | "),
                  QStringLiteral("WITS 10.0.0.7:7001 | Link down |  | 05-Mar-2024 09:55:12 |  |  | "),
              }));
    const QString model = w->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(model, QStringLiteral("Parameter"));

    // A new alarm and a worse value show without asking; the row the user looks at stays current.
    w->grdAlarms->selectRow(1);
    // For a low alarm the smaller value is the worse one, so 12 replaces 18.5 in the existing row
    // and adds no new one.
    AlarmLog::Reading(2, AlarmLog::Side::Low, 12, at(10, 0, 1));
    AlarmLog::Reading(3, AlarmLog::Side::High, 900, at(10, 0, 2));
    // Waits for the later of the two changes, the new fourth row; the worse value was logged
    // before it and is checked next.
    EXPECT_TRUE(waitFor([&] { return w->model()->rowCount() == 4; }));
    EXPECT_TRUE(shown(*w->model())[1].contains(QStringLiteral("| 12 klb |")));
    EXPECT_EQ(w->grdAlarms->currentIndex().row(), 1);

    // Show again: the one window.
    frmAlarmLog::Show();
    // A second subwindow here would mean that Show had built a new window instead of using the one
    // already open.
    EXPECT_EQ(area.subWindowList().size(), 1);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(AlarmLogWindow, DuringPlaybackItListsThePlayedFilesLogAndAnOlderFileHasNone)
{
    // Fills the live log first, so that its three rows would be seen if the window mixed them with
    // the file's single row.
    liveAlarms();
    playedFile(true);
    frmAlarmLog::Show();
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shown(*w->model()), QStringList{QStringLiteral("Torque | High | 25 | 29-Feb-2024 23:50:00 | 01-Mar-2024 00:05:10 | "
                                                             "31.5 kft.lb | ")});
    // Another file played: its own log, here none at all.
    playedFile(false);
    // Nothing refreshes the window here; it has to notice by itself that the main connection is
    // another one.
    EXPECT_TRUE(waitFor([&] { return w->model()->rowCount() == 0; }));
    EXPECT_TRUE(dialogs->shown().empty()) << "a file without the table is no error";
    // Playback over: the live log again.
    dbase::State().bAtPlayBack = false;
    // Only the flag has changed and the main connection is still the played file's, so the flag
    // alone decides which log is listed. The three rows are those of liveAlarms.
    EXPECT_TRUE(waitFor([&] { return w->model()->rowCount() == 3; }));
}

TEST_F(AlarmLogWindow, PrintsTheListOnTheChosenPrinter)
{
    liveAlarms();
    frmAlarmLog::Show();
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    // The answer is set before the click because the print button opens a modal dialog and would
    // otherwise wait in it. The cast relies on the printer selection being the dialog that opens;
    // its Command1 is pressed and the dialog counts as accepted.
    dialogs->answerModal([](QDialog &d) {
        auto &form = static_cast<frmPrinterSelect &>(d);
        form.Command1_Click();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(w->cmdPrint, Qt::LeftButton);
    // Read straight after the click, so printing has to be finished by the time the click returns.
    // The file is named after the printer.
    const QString text = pdfText(pdfDir.filePath(QStringLiteral("Office.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Alarm Log"))) << text.toStdString();
    for (const char *expected : {"Standpipe pressure", "Hook load", "WITS 10.0.0.7:7001", "Link down", "09:12:05", "09:14:00",
                                 "3480 psi", "18.5 klb", "Limit", "Worst value", "Acknowledged"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
    // Kept beside the window pictures for a look.
    const QString kept = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/English/AlarmLog.pdf");
    QDir().mkpath(QFileInfo(kept).path());
    // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
    QFile::remove(kept);
    QFile::copy(pdfDir.filePath(QStringLiteral("Office.pdf")), kept);

    // An empty log prints nothing.
    AlarmLog::Reset();
    // Reads the emptied log at once instead of waiting for the window to follow.
    w->Refresh();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(pdfDir.filePath(QStringLiteral("empty.pdf")));
    // PrintTo has to turn back before it starts on the printer, as the next check expects that not
    // even an empty PDF is left behind.
    EXPECT_FALSE(w->PrintTo(printer));
    EXPECT_FALSE(QFile::exists(pdfDir.filePath(QStringLiteral("empty.pdf"))));
}

// A parameter name longer than the window has room for gives way to the other columns, at the
// window's first size and when the user makes it narrower: the times and the acknowledgement
// stay whole in sight, and the name is whole in its tool tip.
TEST_F(AlarmLogWindow, ALongNameGivesWayToTheTimesAndTheAcknowledgement)
{
    // Set before liveAlarms, so that the alarm is logged under the long name.
    gDisplayParameters[1].name = QStringLiteral("Standpipe pressure measured at the manifold upstream of the choke, gauge 2");
    liveAlarms();
    frmAlarmLog::Show();
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    // Column widths mean something only once the window has its final size, so the layout is
    // waited for here and again after the resize.
    ASSERT_TRUE(WaitLaidOut(area));
    QTableView *grid = w->grdAlarms;
    const int last = Summary::AlarmLogModel::Acknowledged;
    // True when three things hold: every column ends inside the viewport, so nothing has to be
    // scrolled; each cell from Kind up to the one before Acknowledged fits its column; and
    // Acknowledged has room for a full date and time, even where its cells are blank. Parameter is
    // left out of the text check, as it is the column meant to give way.
    const auto inSight = [&] {
        const int room = grid->viewport()->width();
        for (int c = 0; c < w->model()->columnCount(); ++c)
            if (grid->columnViewportPosition(c) + grid->columnWidth(c) > room)
                return false;
        for (int c = Summary::AlarmLogModel::Kind; c < last; ++c)
            for (int r = 0; r < w->model()->rowCount(); ++r)
                if (grid->fontMetrics().horizontalAdvance(w->model()->data(w->model()->index(r, c), Qt::DisplayRole).toString()) >
                    grid->columnWidth(c))
                    return false;
        return grid->fontMetrics().horizontalAdvance(QStringLiteral("05-Mar-2024 09:12:30")) <= grid->columnWidth(last);
    };
    EXPECT_TRUE(inSight()) << "first size " << w->width();
    // Makes sure the case is a real one: the name must in fact be wider than its column, otherwise
    // the checks above would prove little.
    EXPECT_LT(grid->columnWidth(Summary::AlarmLogModel::Parameter), grid->fontMetrics().horizontalAdvance(gDisplayParameters[1].name));
    EXPECT_EQ(w->model()->data(w->model()->index(0, Summary::AlarmLogModel::Parameter), Qt::ToolTipRole).toString(),
              gDisplayParameters[1].name);
    w->resize(w->width() - 60, w->height());
    ASSERT_TRUE(WaitLaidOut(area));
    EXPECT_TRUE(inSight()) << "made narrower " << w->width();
}

// Runs the tests of this class once per language, with the fixture of the alarm log window beneath
// them.
class AlarmWindowsPictures : public AlarmLogWindow, public ::testing::WithParamInterface<const char *> {
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(AlarmWindowsPictures, BothWindowsAt1280x800)
{
    // Made ahead of both windows, whose captions are compared with the language's texts below, and
    // kept until the test ends.
    const BuiltTexts texts(language());
    liveAlarms();
    // One on since the night before: the alarms window names its day.
    gDisplayParameters[3].upperalarm = QStringLiteral("900");
    gDisplayParameters[3].format = QStringLiteral("0");
    // Half a day before 09:00 on 5 March is 21:00 on 4 March, the start time looked for below in
    // both windows.
    AlarmLog::Reading(3, AlarmLog::Side::High, 950, at(9, 0, 0) - 0.5);
    gAlarmOn[3] = true;
    gValues[3] = 950;
    gAlarmOn[1] = true;
    gValues[1] = 3310;
    // The first alarm of this parameter ended at 09:14:00, so this reading opens another row
    // instead of changing the worst value of the old one.
    AlarmLog::Reading(1, AlarmLog::Side::High, 3310, at(9, 58, 40));
    frmAlarmLog::Show();
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    w->resize(1100, 300);
    ASSERT_TRUE(WaitLaidOut(area));
    const bool russian = language() == QLatin1String("Russian");
    EXPECT_EQ(w->windowTitle(), russian ? QStringLiteral("Журнал тревог") : QStringLiteral("Alarm Log"));
    EXPECT_EQ(w->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              russian ? QStringLiteral("Параметр") : QStringLiteral("Parameter"));
    // Every caption fits its column.
    for (int c = 0; c < w->model()->columnCount(); ++c)
        EXPECT_GE(w->grdAlarms->columnWidth(c),
                  w->grdAlarms->fontMetrics().horizontalAdvance(w->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()))
            << c;
    EXPECT_TRUE(KeepPicture(area, language(), QStringLiteral("frmAlarmLog")));
    // Dates with the month named in the language, in the window and on paper; the file keeps its form.
    const QString march = russian ? QStringLiteral("мар") : QStringLiteral("Mar");
    const auto cell = [&](int row, int column) { return w->model()->data(w->model()->index(row, column), Qt::DisplayRole).toString(); };
    EXPECT_EQ(cell(0, Summary::AlarmLogModel::Start), QStringLiteral("05-%1-2024 09:12:05").arg(march));
    EXPECT_EQ(cell(0, Summary::AlarmLogModel::End), QStringLiteral("05-%1-2024 09:14:00").arg(march));
    EXPECT_EQ(cell(0, Summary::AlarmLogModel::Acknowledged), QStringLiteral("05-%1-2024 09:12:30").arg(march));
    // Rows stand in the order they were logged and not by start time: liveAlarms fills rows 0 to
    // 2, so the alarm from the night before is row 3 although it began first.
    EXPECT_EQ(cell(3, Summary::AlarmLogModel::Start), QStringLiteral("04-%1-2024 21:00:00").arg(march));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(pdfDir.filePath(QStringLiteral("shown.pdf")));
    ASSERT_TRUE(w->PrintTo(printer));
    const QString paper = pdfText(pdfDir.filePath(QStringLiteral("shown.pdf")));
    // No alarm here has the time 10:00:00; it is the time SetUp gave the clock, so the paper has
    // to carry the current time besides those of the alarms.
    for (const QString &printedText : {QStringLiteral("05-%1-2024 09:12:05").arg(march), QStringLiteral("05-%1-2024 10:00:00").arg(march)})
        EXPECT_TRUE(paper.contains(printedText)) << printedText.toStdString() << "\n" << paper.toStdString();
    if (russian) {
        // Searches the whole page, so a single date left with the English month is enough to fail.
        EXPECT_FALSE(paper.contains(QStringLiteral("Mar"))) << paper.toStdString();
    }

    Alarms banner;
    banner.show();
    ASSERT_TRUE(WaitLaidOut(banner));
    EXPECT_EQ(banner.cmdAcknowledge->text(), russian ? QStringLiteral("&Подтвердить") : QStringLiteral("&Acknowledge"));
    // A label cuts off text wider than itself, so the text is measured against the width the
    // layout gave it.
    for (QLabel *l : banner.lblSince)
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    // Any of the labels may hold it, so the check does not depend on the order in which the window
    // lists its alarms.
    EXPECT_TRUE(std::any_of(banner.lblSince.begin(), banner.lblSince.end(),
                            [&](QLabel *l) { return l->text().contains(QStringLiteral("04-%1-2024 21:00:00").arg(march)); }));
    EXPECT_TRUE(KeepPicture(banner, language(), QStringLiteral("Alarms")));
    banner.Command1->click();
}

// The strings reach language() unchanged and are compared with "Russian" there, so the spelling
// matters; any other value is checked against the English texts.
INSTANTIATE_TEST_SUITE_P(Languages, AlarmWindowsPictures, ::testing::Values("English", "Russian"));
