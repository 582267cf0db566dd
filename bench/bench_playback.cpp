// A whole playback on the real timer: a generated data file of 64 parameters (one curve in each
// of 64 graph windows) and, by default, 10,000 rows one second apart, opened with the PlayBack
// command and played at 100:1 from Start to the "End of playback" message. At 100:1 the ideal is
// one row every 10 ms, so 10,000 rows take 100 s; the tool reports the wall time, the CPU time of
// the process and the rows per second. The run fails unless the 64 windows are loaded with their
// curves before it starts, every row is played once in order, and at the end each window shows a
// value and has its curve's pixels where the page's rows put them.
//
//   bench_playback [rows] [speed]

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "platform/twips.h"
#include "platform/vbtimer.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kParameters = 64;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Answers the program's dialogs: the file to play, the parameter choice closed as it opens, and
// the end of the playback, which ends the run.
class Answers : public Dialogs::Provider {
public:
    QString file;
    QStringList messages;
    int msgBox(const QString &prompt, int, const QString &) override
    {
        messages << prompt;
        if (prompt == QLatin1String("End of playback"))
            QCoreApplication::exit(0);
        return Dialogs::vbOK;
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return file; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &dialog) override
    {
        // Shown as the program shows it: its activation ticks the boxes that its closing writes
        // back, so every parameter keeps its curve.
        dialog.show();
        if (auto *choice = dynamic_cast<dbase::frmIncParams *>(&dialog))
            choice->cmdClose->click();
        dialog.hide();
        return QDialog::Accepted;
    }
};

double fileStart() { return vb::DateSerial(2024, 1, 15) + vb::TimeSerial(6, 0, 0); }
// Parameter p's value in row r (from 0), on a scale of 0..100.
double rowValue(int r, int p) { return 50 + 45 * std::sin(double(r) / 60 + p); }

// 64 parameters, parameter p on graph slot p, rows one second apart with slow waves.
void makeFile(const QString &path, int rows)
{
    db::Connection con;
    con.open(path, db::OpenMode::Create);
    QStringList cols = {QStringLiteral("\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("\"Date\" TEXT"),
                        QStringLiteral("\"Time\" TEXT")};
    QStringList names = {QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")};
    QStringList marks = {QStringLiteral("?"), QStringLiteral("?")};
    for (int p = 1; p <= kParameters; ++p) {
        cols << QStringLiteral("\"P%1\" REAL").arg(p);
        names << QStringLiteral("\"P%1\"").arg(p);
        marks << QStringLiteral("?");
    }
    con.exec(QStringLiteral("CREATE TABLE logData (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')'));
    con.exec(QStringLiteral("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                            "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)"));
    con.exec(QStringLiteral("CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT)"));
    db::Transaction tr(con);
    for (int p = 1; p <= kParameters; ++p)
        con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES (?, 'm', 0, 100, '#0.00', ?, 255)"),
                    {QStringLiteral("P%1").arg(p), p});
    db::Statement insert = con.prepare(QStringLiteral("INSERT INTO logData (") + names.join(QStringLiteral(", ")) +
                                       QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
    for (int r = 0; r < rows; ++r) {
        const double t = fileStart() + double(r) / 86400.0;
        insert.bind(1, vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")));
        insert.bind(2, vb::TimeText(t));
        for (int p = 1; p <= kParameters; ++p)
            insert.bind(2 + p, rowValue(r, p));
        insert.execute();
    }
    tr.commit();
}

// The curve's pixels on the live page of window p after `rows` rows were played: red (colour
// 255) within two pixels of where twenty of the page's rows, spread from its top time to the last
// row, put the curve: the row's value across the plot, its time down the page. Empty when so.
QString curveFault(const GraphFormNew &w, int p, int rows)
{
    const Graph::GraphPage &page = w.page();
    const QImage &plot = w.Pic2->canvas().image();
    const double width = w.Pic2->canvas().Width() - page.PlotLeft;
    const double unit = page.Style.timeUnitDays > 0 ? page.Style.timeUnitDays : gSampleDays;
    const long long top = std::llround((page.FormUpdatedTime - fileStart()) * 86400);
    if (top < 0 || top >= rows)
        return QStringLiteral("the page's top is row %1").arg(top);
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    int shown = 0;
    for (int k = 0; k < 20; ++k) {
        const int r = int(top + (rows - 1 - top) * k / 19);
        const double t = fileStart() + r / 86400.0;
        const double x = (page.PlotLeft + rowValue(r, p) * width / 100) / Twips::kPerPixel;
        const double y = vb::CDbl(gPixelDivide) * (t - page.FormUpdatedTime) / unit / Twips::kPerPixel;
        if (!plot.rect().contains(int(x), int(y)))
            continue;
        ++shown;
        bool found = false;
        for (int j = int(y) - 2; j <= int(y) + 2 && !found; ++j)
            for (int i = int(x) - 2; i <= int(x) + 2 && !found; ++i)
                found = plot.rect().contains(i, j) && red(plot.pixel(i, j));
        if (!found)
            return QStringLiteral("no curve at row %1 (%2 at pixel %3, %4)").arg(r + 1).arg(rowValue(r, p)).arg(x).arg(y);
    }
    return shown >= 10 ? QString() : QStringLiteral("only %1 of 20 rows of the page lie on the plot").arg(shown);
}

// The graph windows of the slots: loaded, one curve each, named after its parameter; when
// `played` (the number of rows), each also shows a value and has its curve drawn where the rows
// put it.
QStringList windowFaults(int played)
{
    QStringList faults;
    for (int p = 1; p <= kParameters; ++p) {
        GraphFormNew *w = gGraphForms.contains(p) ? gGraphForms[p].data() : nullptr;
        if (!w || !w->Loaded() || !gDisplayParameters[p].GraphVisible) {
            faults << QStringLiteral("slot %1 has no window").arg(p);
            continue;
        }
        if (w->labelSets() != 1 || w->Label1[0]->text() != QStringLiteral("P%1").arg(p))
            faults << QStringLiteral("slot %1 does not show its curve").arg(p);
        if (!played)
            continue;
        if (w->Label2[0]->text() == QStringLiteral("123456.123"))
            faults << QStringLiteral("slot %1 shows no value").arg(p);
        if (const QString fault = curveFault(*w, p, played); !fault.isEmpty())
            faults << QStringLiteral("slot %1: %2").arg(p).arg(fault);
    }
    return faults;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The program's settings go to a store of the run's own.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(2, atoi(argv[1])) : 10000;
    const int speed = argc > 2 ? std::clamp(atoi(argv[2]), 1, 100) : 100;
    QDir::setCurrent(dir.path());

    Answers answers;
    answers.file = dir.filePath(QStringLiteral("generated.mdb"));
    makeFile(answers.file, rows);
    Dialogs::setProvider(&answers);

    MainForm form;
    if (!form.MDIForm_Load()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    GraphFormNew::InstallHooks();
    form.resize(1280, 800);
    form.show();
    gPlaybackSpeed = std::int16_t(speed);
    form.Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
    QCoreApplication::processEvents();
    if (gCurrentStatus != MainWindowState::Text(MainWindowState::ReadyToPlayback)) {
        std::fprintf(stderr, "the file did not open: %s\n", qPrintable(answers.messages.join(QStringLiteral(" | "))));
        return 1;
    }

    if (const QStringList faults = windowFaults(0); !faults.isEmpty()) {
        std::fprintf(stderr, "the graph windows are not all there: %s\n", qPrintable(faults.join(QStringLiteral("; "))));
        return 1;
    }

    // The row of each tick, by its second from the first row: every row once, in order, and the
    // last again for the tick that finds the end of the file.
    std::vector<long long> played;
    played.reserve(std::size_t(rows) + 1);
    QObject::connect(form.Timer3, &VbTimer::Timer, &form,
                     [&] { played.push_back(std::llround((gReadingTime - gFileStartTime) * 86400.0)); });

    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    form.mnuAcquireStart_Click();
    app.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;

    const double ideal = double(rows) * double(form.Timer3->Interval()) / 1000.0;
    std::printf("rows %d at %d:1 (period %lld ms), %d curves in %d windows\n", rows, speed, qlonglong(form.Timer3->Interval()),
                kParameters, kParameters);
    std::printf("wall %.1f s (ideal %.1f s, %.1f%% of ideal), %.1f rows/s\n", seconds, ideal, 100.0 * seconds / ideal,
                double(rows) / seconds);
    std::printf("cpu  %.1f s (%.0f%% of one core), %.2f ms per row\n", cpu, 100.0 * cpu / seconds, 1000.0 * cpu / rows);
    QStringList faults = windowFaults(rows);
    for (std::size_t k = 0; k < played.size() && faults.size() < 5; ++k) {
        const long long expected = std::min<long long>(qsizetype(k), rows - 1);
        if (played[k] != expected)
            faults << QStringLiteral("tick %1 drew row %2, not row %3").arg(k + 1).arg(played[k] + 1).arg(expected + 1);
    }
    if (played.size() != std::size_t(rows) + 1)
        faults << QStringLiteral("%1 ticks for %2 rows").arg(played.size()).arg(rows);
    else
        std::printf("rows drawn in order, none skipped or repeated\n");
    if (!faults.isEmpty())
        std::fprintf(stderr, "not everything was drawn: %s\n", qPrintable(faults.join(QStringLiteral("; "))));
    form.mnuAcquireStop_Click();
    Dialogs::setProvider(nullptr);
    return faults.isEmpty() ? 0 : 1;
}
