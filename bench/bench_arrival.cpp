// From a record's arrival to its row while the window prints a month. The main window (offscreen,
// as the tests make it) records from an instrument on a socat pty pair at 1 and at 10 records a
// second, sampling every second, into a copy of pagefiles.h's month file (2,592,000 rows of 54
// parameters); in each round the window is first left idle, then its thread prints the graph of
// the month (10 curves, its range typed in the preview: the first to the last day of the month)
// to a PDF through the preview's Print key, again and again. The instrument is a thread of this
// process writing to the device end on the steady clock; for each record it keeps the moment its
// last byte was written. The reader's stamp of each record (the arrival it hands to the window)
// and the moment its row was committed to the data file (the broker's outlet, which the program
// calls right after the row's insert has committed, with the row's ID) are set against it: median
// and worst arrival → stamp and arrival → row, idle and busy, beside the print's own time alone
// (acquisition stopped) and while recording, wall and processor time of the whole process.
//
// A figure counts only when the work was done: the run exits 1 when a record at 1 a second has no
// row, an interval at 10 a second has none, a row holds values no record sent or bears a second
// other than that of its record's sending (or the next, when it was sent in a second's last
// milliseconds), or a PDF is missing, has no page, or is not the month's.
//
//   cmake --build build --target bench_arrival && (cd build && taskset -c 3-7 bench/bench_arrival)
//   options: --rounds N (5), --seconds S (each phase, 20), --rates 1,10
// The month's file is made once under KORA_BENCH_DATA (default bench-data) and copied.

#include "pagefiles.h"
#include "tooloutput.h"

#include "ptypair.h"
#include "recordingsetup.h"

#include "acquisition/readingoutlets.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/frmprinterselect.h"
#include "platform/printerchoice.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "printing/frmprintgraph.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kParams = pagefiles::kMeasured;
constexpr int kCurves = 10;

double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
double steadyMsNow() { return std::chrono::duration<double, std::milli>(Steady::now().time_since_epoch()).count(); }

// Value j of record k: record numbers are unique over the run, so a row names its record.
double sentValue(long long k, int j) { return j == 1 ? double(k) : double((k * 7 + j * 13) % 100); }

// Every question answered Yes or OK, every form accepted; "Select Printer" with OK pressed; the
// preview's range typed as the month.
class Answers : public Dialogs::Provider {
public:
    int msgBox(const QString &prompt, int buttons, const QString &) override
    {
        boxes.push_back(prompt);
        switch (buttons & 7) {
        case Dialogs::vbYesNo:
        case Dialogs::vbYesNoCancel:
            return Dialogs::vbYes;
        case Dialogs::vbRetryCancel:
            return Dialogs::vbCancel;
        default:
            return Dialogs::vbOK;
        }
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &defaultText) override
    {
        if (typed.empty())
            return defaultText;
        const QString a = typed.front();
        typed.erase(typed.begin());
        return a;
    }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &initial, const QString &) override { return initial; }
    std::optional<QFont> chooseFont(const QFont &initial) override { return initial; }
    int exec(QDialog &dialog) override
    {
        if (auto *select = dynamic_cast<frmPrinterSelect *>(&dialog))
            select->Command1_Click();
        dialog.accept();
        return QDialog::Accepted;
    }
    std::vector<QString> typed;
    std::vector<QString> boxes;
};

struct PdfPrinter : PrinterChoice::Source {
    QString file;
    QStringList printerNames() const override { return {QStringLiteral("PDF")}; }
    QString defaultPrinter() const override { return QStringLiteral("PDF"); }
    QString outputFile(const QString &) const override { return file; }
};

// One record sent: its number, when its last byte was written (steady ms, this process's
// steady_clock), and the wall clock then (days, local, as the program's clock gives it).
struct Sent {
    long long k = 0;
    double writtenMs = 0;
    double wall = 0;
};

// The instrument: a thread writing formatted lines ("hh:mm:ss,v1,...,v54" CR LF) to the device
// end, one every `periodMs` on the steady clock while switched on.
class Instrument {
public:
    explicit Instrument(const QString &device) : m_fd(::open(QFile::encodeName(device).constData(), O_WRONLY | O_NOCTTY)) {}
    ~Instrument()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_end = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open() const { return m_fd >= 0; }
    // Sends from now on, every periodMs, numbering records from `firstK`.
    void start(double periodMs, long long firstK)
    {
        if (m_thread.joinable())
            stop();
        m_on = true;
        m_thread = std::thread([this, periodMs, firstK] { run(periodMs, firstK); });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_on = false;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<Sent> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sent> s;
        s.swap(m_sent);
        return s;
    }
    bool writeFailed() const { return m_failed; }

private:
    void run(double periodMs, long long firstK)
    {
        auto due = Steady::now();
        for (long long k = firstK;; ++k) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_wake.wait_until(lock, due, [this] { return !m_on || m_end; }))
                    return;
            }
            const double wall = Clock::Now();
            const long long second = std::llround(std::floor(wall * 86400 + 1e-6));
            char head[16];
            std::snprintf(head, sizeof head, "%02lld:%02lld:%02lld", second / 3600 % 24, second / 60 % 60, second % 60);
            std::string line = head;
            for (int j = 1; j <= kParams; ++j)
                line += "," + std::to_string(std::llround(sentValue(k, j)));
            line += "\r\n";
            std::size_t done = 0;
            while (done < line.size()) {
                const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
                if (n <= 0) {
                    m_failed = true;
                    return;
                }
                done += std::size_t(n);
            }
            const double written = steadyMsNow();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.push_back({k, written, wall});
            }
            due += std::chrono::microseconds(std::llround(periodMs * 1000));
        }
    }
    int m_fd;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_on = false, m_end = false;
    std::atomic<bool> m_failed{false};
    std::vector<Sent> m_sent;
};

// The program's steady count (Clock::TickMs) on this process's steady_clock: both are the
// monotonic clock from different origins; the offset read where the two are read closest.
double tickOffsetMs()
{
    double best = 1e18, offset = 0;
    for (int i = 0; i < 200; ++i) {
        const double a = steadyMsNow();
        const qint64 t = Clock::TickMs();
        const double b = steadyMsNow();
        if (b - a < best) {
            best = b - a;
            offset = (a + b) / 2 - double(t);
        }
    }
    return offset;
}

// Runs the window's event loop for `ms`, or until `done` holds (checked every 50 ms).
void runEvents(int ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer end, check;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    end.start(ms);
    if (done)
        check.start(50);
    loop.exec();
}

struct Took {
    double wall = 0, cpu = 0;
};

// The month's graph printed as the user prints it: the preview opened, manual scaling with the
// month typed as its range, Print with the PDF "printer" chosen.
Took printMonth(Answers &answers, PdfPrinter &printer, const QString &pdf)
{
    const QString format = QStringLiteral("dd-mmm-yyyy hh:mm:ss");
    answers.typed = {vb::FormatDate(pagefiles::start(), format), vb::FormatDate(pagefiles::rowTime(pagefiles::kMonth - 1), format)};
    printer.file = pdf;
    QFile::remove(pdf);
    const double cpu0 = processCpu(), wall0 = steadyMsNow();
    {
        frmPrintGraph form;
        gAutoTimeScale = true; // the click below switches to manual scaling and asks for the range
        form.Toolbar1_ButtonClick(QStringLiteral("AutoScale"));
        form.Toolbar1_ButtonClick(QStringLiteral("Print"));
    }
    return {(steadyMsNow() - wall0) / 1000, processCpu() - cpu0};
}

// A PDF's bytes without the moment it was made.
QByteArray pdfWithoutDate(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("/CreationDate");
    if (at >= 0)
        bytes.remove(at, bytes.indexOf('\n', at) - at);
    return bytes;
}

// What is wrong with a printed PDF: empty when it is the month's page. The first one is read back
// (the text of its page: the month's first and last dates, the ten curves' captions; pdftotext
// takes most of a minute over the page's 100,000 comments); every other one must be the same file
// but for its date.
std::string pdfFault(const QString &pdf)
{
    static QByteArray reference;
    if (!QFileInfo::exists(pdf) || QFileInfo(pdf).size() == 0)
        return "the PDF " + pdf.toStdString() + " is missing or empty";
    const QString info = ToolOutput(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    if (!pages.hasMatch() || pages.captured(1).toInt() != 1)
        return "the PDF " + pdf.toStdString() + " is not one page";
    const QByteArray bytes = pdfWithoutDate(pdf);
    if (!reference.isEmpty())
        return bytes == reference ? std::string() : "the PDF " + pdf.toStdString() + " differs from the month's page printed before";
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "pdftotext could not read the PDF " + pdf.toStdString();
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QString first = vb::FormatDate(pagefiles::start(), QStringLiteral("dd-mmm-yy"));
    const QString last = vb::FormatDate(pagefiles::rowTime(pagefiles::kMonth - 1), QStringLiteral("dd-mmm-yy"));
    if (!text.contains(first) || !text.contains(last))
        return "the PDF " + pdf.toStdString() + " is not the month's page (" + first.toStdString() + " to " + last.toStdString() + ")";
    for (int c = 1; c <= kCurves; ++c)
        if (!text.contains(QStringLiteral("P%1 (m)").arg(c)))
            return "the PDF " + pdf.toStdString() + " has no curve P" + std::to_string(c);
    reference = bytes;
    return {};
}

struct Figures {
    std::vector<double> stampIdle, stampBusy, rowIdle, rowBusy;
    std::vector<Took> printsAlone, printsBusy;
    double idleWall = 0, idleCpu = 0, busyWall = 0, busyCpu = 0;
    int secondsOff = 0, secondsWithout = 0, rows = 0, records = 0, waited = 0;
};

double median(std::vector<double> v) { return rounds::median(std::move(v)); }
double worst(const std::vector<double> &v) { return rounds::most(v); }

// One row of the data file recorded in the run.
struct Row {
    qint64 id = 0;
    double time = 0;
    std::vector<double> values;
};

std::vector<Row> rowsAfter(const QString &path, qint64 afterId)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    QString sql = QStringLiteral("SELECT \"ID\", \"Date\", \"Time\"");
    for (int j = 1; j <= kParams; ++j)
        sql += QStringLiteral(", \"P%1\"").arg(j);
    sql += QStringLiteral(" FROM \"logData\" WHERE \"ID\" > ? ORDER BY \"ID\"");
    db::Recordset r = con.query(sql, QVariantList{afterId});
    std::vector<Row> rows;
    while (r.next()) {
        Row row;
        row.id = r.value(0).toLongLong();
        row.time = dbase::RowDateTime(r.value(1).toString(), r.value(2).toString());
        for (int j = 1; j <= kParams; ++j)
            row.values.push_back(r.value(2 + j).isNull() ? std::nan("") : r.value(2 + j).toDouble());
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Options {
    int rounds = 5;
    int seconds = 20;
    std::vector<int> rates = {1, 10};
};

Options options(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--seconds")
            o.seconds = std::max(3, std::atoi(argv[i + 1]));
        else if (a == "--rates") {
            o.rates.clear();
            for (const QString &r : QString::fromLocal8Bit(argv[i + 1]).split(u','))
                if (r.toInt() > 0)
                    o.rates.push_back(r.toInt());
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return o;
}

void line(const char *what, const std::vector<double> &perRound, const char *unit)
{
    std::printf("  %-44s %9.1f %9.1f %9.1f %s\n", what, rounds::least(perRound), rounds::median(perRound), rounds::most(perRound), unit);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QApplication app(argc, argv);
    const Options opt = options(argc, argv);

    const QString month = pagefiles::file(pagefiles::kMonth);
    dbase::resetGlobals();
    QTemporaryDir work(QFileInfo(month).absolutePath() + QStringLiteral("/arrival-XXXXXX"));
    work.setAutoRemove(qEnvironmentVariableIsEmpty("KORA_BENCH_KEEP")); // the PDFs and the file kept to look at
    const QString recording = work.filePath(QStringLiteral("month.mdb"));
    if (!QFile::copy(month, recording))
        return checked::Fail("the month's file could not be copied to " + recording.toStdString());

    testing_kora::PtyPair pty;
    if (!pty.start())
        return checked::Fail("socat did not make the pty pair");
    pty.mapPort(1);
    testing_kora::SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));

    Answers answers;
    Dialogs::installProvider(&answers);
    PdfPrinter printer;
    PrinterChoice::setSource(&printer);

    std::map<long long, double> stampOf;  // record → the reader's stamp (steady ms, this process's clock)
    std::map<long long, bool> waitedOf;
    std::vector<QString> odd; // records that are not one line of the instrument's
    int fragments = 0, overlong = 0, lost = 0, reopened = 0;
    std::vector<std::pair<qint64, double>> committed; // row ID → when its commit was done
    double offset = 0;

    MainForm form;
    if (!form.MDIForm_Load() || !form.StartReading())
        return checked::Fail("the main window did not load and open its port");
    gNumberOfParameters = kParams;
    gNumberOfFormulae = 0;
    for (int i = 1; i <= kParams; ++i) {
        ParameterDefinition &p = gParameters[i];
        p = ParameterDefinition();
        p.name = QStringLiteral("P%1").arg(i);
        p.units = QStringLiteral("m");
        p.min = 0;
        p.max = 100;
        p.Gain = 1;
        p.color = (i * 0x2F1B37) & 0xFFFFFF;
        p.GraphVisible = false;
        gSmoothValue[i] = 1;
    }
    QObject::connect(form.TDataCom1, &TDataCom::DataReady, &form, [&](const QString &record, const Clock::Arrival &arrival) {
        bool ok = false;
        const long long k = record.section(u',', 1, 1).toLongLong(&ok);
        if (!ok || record.count(u',') != kParams) {
            odd.push_back(record);
            if (!ok)
                return;
        }
        stampOf[k] = double(arrival.at.steadyMs) + offset;
        waitedOf[k] = arrival.waited;
    });
    QObject::connect(form.TDataCom1, &TDataCom::FragmentDropped, &form, [&] { ++fragments; });
    QObject::connect(form.TDataCom1, &TDataCom::RecordDropped, &form, [&] { ++overlong; });
    QObject::connect(form.TDataCom1, &TDataCom::Lost, &form, [&](const QString &) { ++lost; });
    // The watchdog's reopening of the link (what the port held, and the records on their way, go
    // with the port it closes).
    QObject::connect(&form, &MainForm::linkReopened, &form, [&] { ++reopened; });
    ReadingOutlets::Hooks hooks;
    hooks.broker = [&](qint64 rowId) {
        if (rowId > 0)
            committed.emplace_back(rowId, steadyMsNow());
    };
    ReadingOutlets::Install(std::move(hooks));
    // Connect, recording switched on and Start, into the month's file; the month's graph is the
    // print page's (graph slot 1, ten curves).
    const auto connectAndRecord = [&] {
        form.mnuAcquireConnect_Click();
        gPrintFormIndex = 1;
        gNumberOfCurves[1] = kCurves;
        for (int c = 1; c <= kCurves; ++c)
            gGraphParams(c, 1) = std::int16_t(c);
        testing_kora::RecordAndStart(form, recording);
    };

    Instrument instrument(pty.deviceEnd());
    if (!instrument.open())
        return checked::Fail("the pty's device end could not be opened");

    qint64 lastMonthId = 0;
    {
        db::Connection con;
        con.open(recording, db::OpenMode::ReadOnly);
        lastMonthId = con.scalar(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\"")).toLongLong();
    }
    std::vector<std::string> faults;
    long long nextK = 1;
    int pdfNumber = 0;
    std::printf("bench_arrival: %d round(s), phases of %d s, the month's file %s (%lld rows)\n", opt.rounds, opt.seconds,
                qPrintable(month), static_cast<long long>(lastMonthId));
    std::fflush(stdout);

    for (const int rate : opt.rates) {
        std::vector<Figures> perRound;
        for (int round = 1; round <= opt.rounds; ++round) {
            Figures f;
            stampOf.clear();
            waitedOf.clear();
            committed.clear();
            connectAndRecord();
            if (gDataFileName != recording || !form.SaveData) {
                return checked::Fail("recording did not start into " + recording.toStdString() + " (it records into " +
                                     gDataFileName.toStdString() + ")");
            }
            offset = tickOffsetMs();
            const qint64 firstId = [&] {
                db::Connection con;
                con.open(recording, db::OpenMode::ReadOnly);
                return con.scalar(QStringLiteral("SELECT MAX(\"ID\") FROM \"logData\"")).toLongLong();
            }();
            const double idleFrom = steadyMsNow();
            instrument.start(1000.0 / rate, nextK);
            // Idle: the window runs its event loop.
            const double cpuIdle0 = processCpu();
            runEvents(opt.seconds * 1000);
            const double busyFrom = steadyMsNow();
            f.idleWall = (busyFrom - idleFrom) / 1000;
            f.idleCpu = processCpu() - cpuIdle0;
            // Busy: the month printed again and again, the events let run between two prints.
            const double cpuBusy0 = processCpu();
            std::vector<QString> pdfs;
            while (steadyMsNow() - busyFrom < opt.seconds * 1000.0) {
                pdfs.push_back(work.filePath(QStringLiteral("busy-%1.pdf").arg(++pdfNumber)));
                f.printsBusy.push_back(printMonth(answers, printer, pdfs.back()));
                QCoreApplication::processEvents();
            }
            const double busyTo = steadyMsNow();
            f.busyWall = (busyTo - busyFrom) / 1000;
            f.busyCpu = processCpu() - cpuBusy0;
            // A tail of idle seconds, its records checked but not timed; then the instrument stops
            // and what it sent is taken in before Stop.
            runEvents(3000);
            instrument.stop();
            std::vector<Sent> sent = instrument.take();
            if (instrument.writeFailed())
                return checked::Fail("the instrument could not write to the pty");
            const long long lastK = sent.empty() ? nextK - 1 : sent.back().k;
            runEvents(5000, [&] { return stampOf.count(lastK) > 0; });
            runEvents(1500);
            const int unreadAtCheck = pty.programQueued();
            form.mnuAcquireStop_Click();
            QCoreApplication::processEvents();
            // The print alone: acquisition stopped, nothing arriving, the same file.
            if (gDataFileName != recording)
                return checked::Fail("after Stop the data file is " + gDataFileName.toStdString() + ", not " + recording.toStdString());
            for (int i = 0; i < 2; ++i) {
                const QString pdf = work.filePath(QStringLiteral("alone-%1.pdf").arg(++pdfNumber));
                f.printsAlone.push_back(printMonth(answers, printer, pdf));
                if (std::string fault = pdfFault(pdf); !fault.empty())
                    faults.push_back(fault);
                else if (work.autoRemove())
                    QFile::remove(pdf);
            }
            nextK = lastK + 1000;
            for (const QString &pdf : pdfs) {
                if (std::string fault = pdfFault(pdf); !fault.empty())
                    faults.push_back(fault);
                else if (work.autoRemove())
                    QFile::remove(pdf);
            }

            // The rows against the records.
            const std::vector<Row> rows = rowsAfter(recording, firstId);
            std::map<long long, const Sent *> sentOf;
            for (const Sent &s : sent)
                sentOf[s.k] = &s;
            std::map<qint64, double> commitOf(committed.begin(), committed.end());
            const std::string where = "rate " + std::to_string(rate) + "/s, round " + std::to_string(round) + ": ";
            long long previousK = -1;
            double previousSent = 0;
            std::set<long long> withRow;
            long long previousRowSecond = -1;
            for (const Row &row : rows) {
                const long long k = std::llround(row.values[0]);
                const auto s = sentOf.find(k);
                if (std::isnan(row.values[0]) || s == sentOf.end()) {
                    faults.push_back(where + "row " + std::to_string(row.id) + " holds P1 = " + std::to_string(row.values[0]) +
                                     ", which no record sent");
                    continue;
                }
                for (int j = 1; j <= kParams; ++j)
                    if (row.values[std::size_t(j - 1)] != sentValue(k, j)) {
                        faults.push_back(where + "row " + std::to_string(row.id) + " (record " + std::to_string(k) + ") holds P" +
                                         std::to_string(j) + " = " + std::to_string(row.values[std::size_t(j - 1)]) + ", sent " +
                                         std::to_string(sentValue(k, j)));
                        break;
                    }
                if (k <= previousK)
                    faults.push_back(where + "row " + std::to_string(row.id) + " (record " + std::to_string(k) + ") after record " +
                                     std::to_string(previousK));
                // No interval skipped while records came: the intervals' ends move by at most half
                // an interval between readings, so two rows' records lie at most an interval and a
                // half apart (and the instrument's own jitter).
                if (previousK >= 0 && s->second->writtenMs - previousSent > 1550)
                    faults.push_back(where + "no row between records " + std::to_string(previousK) + " and " + std::to_string(k) +
                                     ", sent " + std::to_string(std::llround(s->second->writtenMs - previousSent)) + " ms apart");
                previousK = k;
                previousSent = s->second->writtenMs;
                withRow.insert(k);
                const long long rowSecond = std::llround(row.time * 86400);
                const long long sentSecond = std::llround(std::floor(s->second->wall * 86400 + 1e-6));
                // The record arrives a few ms after its sending: in the next second only when sent in
                // a second's last tenth.
                const double intoSecond = s->second->wall * 86400 - double(sentSecond);
                if (rowSecond != sentSecond && !(rowSecond == sentSecond + 1 && intoSecond > 0.9)) {
                    faults.push_back(where + "row " + std::to_string(row.id) + " (record " + std::to_string(k) + ") bears " +
                                     qPrintable(vb::FormatDate(row.time, QStringLiteral("hh:mm:ss"))) + ", sent at " +
                                     qPrintable(vb::FormatDate(s->second->wall, QStringLiteral("hh:mm:ss.000"))));
                }
                f.secondsOff += rowSecond != sentSecond;
                if (previousRowSecond >= 0 && rowSecond > previousRowSecond + 1)
                    f.secondsWithout += int(rowSecond - previousRowSecond - 1);
                previousRowSecond = rowSecond;
                const auto c = commitOf.find(row.id);
                const double at = s->second->writtenMs;
                const bool busy = at >= busyFrom && at < busyTo, idle = at >= idleFrom && at < busyFrom;
                if (c != commitOf.end() && (busy || idle))
                    (busy ? f.rowBusy : f.rowIdle).push_back(c->second - at);
            }
            for (const Sent &s : sent) {
                const auto st = stampOf.find(s.k);
                if (st == stampOf.end()) {
                    const auto near = [&](long long k) {
                        const auto n = stampOf.find(k);
                        return n == stampOf.end() ? std::string("none") : std::to_string(std::llround(n->second - s.writtenMs)) + " ms";
                    };
                    faults.push_back(where + "record " + std::to_string(s.k) + (s.k == lastK ? " (the last sent)" : "") +
                                     " never reached the window; " + std::to_string(std::llround(steadyMsNow() - s.writtenMs)) +
                                     " ms after it was sent, " + std::to_string(unreadAtCheck) +
                                     " byte(s) unread at the program's end; the records before and after it stamped at " +
                                     near(s.k - 1) + " and " + near(s.k + 1) + " from its sending");
                    continue;
                }
                f.waited += waitedOf[s.k];
                const bool busy = s.writtenMs >= busyFrom && s.writtenMs < busyTo, idle = s.writtenMs >= idleFrom && s.writtenMs < busyFrom;
                if (busy || idle)
                    (busy ? f.stampBusy : f.stampIdle).push_back(st->second - s.writtenMs);
                if (rate == 1 && !withRow.count(s.k))
                    faults.push_back(where + "record " + std::to_string(s.k) + " has no row");
            }
            for (const QString &o : odd)
                faults.push_back(where + "the window was handed \"" + o.left(80).toStdString() + "\", no line the instrument sent");
            if (fragments || overlong || lost || reopened)
                faults.push_back(where + std::to_string(fragments) + " line(s) dropped as broken off, " + std::to_string(overlong) +
                                 " as overlong; the port lost " + std::to_string(lost) + " time(s), reopened by the watchdog " +
                                 std::to_string(reopened) + " time(s)");
            odd.clear();
            fragments = overlong = lost = reopened = 0;
            if (f.rowBusy.empty() || f.rowIdle.empty())
                faults.push_back(where + "no row's commit was seen in a phase");
            f.rows = int(rows.size());
            f.records = int(sent.size());
            std::printf("rate %d/s round %d: %d records, %d rows; arrival->stamp idle %.1f / %.1f ms, busy %.1f / %.1f ms; "
                        "arrival->row idle %.1f / %.1f ms, busy %.1f / %.1f ms (median / worst); %zu prints, alone %.2f s, "
                        "recording %.2f s (median wall)\n",
                        rate, round, f.records, f.rows, median(f.stampIdle), worst(f.stampIdle), median(f.stampBusy), worst(f.stampBusy),
                        median(f.rowIdle), worst(f.rowIdle), median(f.rowBusy), worst(f.rowBusy), f.printsBusy.size(),
                        median([&] { std::vector<double> v; for (const Took &t : f.printsAlone) v.push_back(t.wall); return v; }()),
                        median([&] { std::vector<double> v; for (const Took &t : f.printsBusy) v.push_back(t.wall); return v; }()));
            std::fflush(stdout);
            perRound.push_back(std::move(f));
        }

        // Over the rounds: least, median and most of each round's figure.
        const auto each = [&](auto figure) {
            std::vector<double> v;
            for (const Figures &f : perRound)
                v.push_back(figure(f));
            return v;
        };
        const auto walls = [](const std::vector<Took> &t) { std::vector<double> v; for (const Took &x : t) v.push_back(x.wall); return v; };
        const auto cpus = [](const std::vector<Took> &t) { std::vector<double> v; for (const Took &x : t) v.push_back(x.cpu); return v; };
        std::printf("\n%d record(s) a second, sampling 1 s, %zu round(s) (least / median / most of the rounds):\n", rate, perRound.size());
        std::printf("  %-44s %9s %9s %9s\n", "", "least", "median", "most");
        line("arrival -> stamp, idle, median", each([](const Figures &f) { return median(f.stampIdle); }), "ms");
        line("arrival -> stamp, idle, worst", each([](const Figures &f) { return worst(f.stampIdle); }), "ms");
        line("arrival -> stamp, printing, median", each([](const Figures &f) { return median(f.stampBusy); }), "ms");
        line("arrival -> stamp, printing, worst", each([](const Figures &f) { return worst(f.stampBusy); }), "ms");
        line("arrival -> row committed, idle, median", each([](const Figures &f) { return median(f.rowIdle); }), "ms");
        line("arrival -> row committed, idle, worst", each([](const Figures &f) { return worst(f.rowIdle); }), "ms");
        line("arrival -> row committed, printing, median", each([](const Figures &f) { return median(f.rowBusy); }), "ms");
        line("arrival -> row committed, printing, worst", each([&](const Figures &f) { return worst(f.rowBusy); }), "ms");
        line("print alone, wall (median of the round)", each([&](const Figures &f) { return median(walls(f.printsAlone)) * 1000; }), "ms");
        line("print alone, CPU of the process", each([&](const Figures &f) { return median(cpus(f.printsAlone)) * 1000; }), "ms");
        line("print while recording, wall", each([&](const Figures &f) { return median(walls(f.printsBusy)) * 1000; }), "ms");
        line("print while recording, CPU of the process", each([&](const Figures &f) { return median(cpus(f.printsBusy)) * 1000; }), "ms");
        line("idle phase: CPU / wall", each([](const Figures &f) { return 100 * f.idleCpu / f.idleWall; }), "%");
        line("printing phase: CPU / wall", each([](const Figures &f) { return 100 * f.busyCpu / f.busyWall; }), "%");
        line("records sent", each([](const Figures &f) { return double(f.records); }), "");
        line("rows", each([](const Figures &f) { return double(f.rows); }), "");
        line("seconds without a row between two rows", each([](const Figures &f) { return double(f.secondsWithout); }), "");
        line("rows in the second after their sending", each([](const Figures &f) { return double(f.secondsOff); }), "");
        line("records stamped as waited through a stall", each([](const Figures &f) { return double(f.waited); }), "");
        std::fflush(stdout);
    }
    instrument.stop();
    ReadingOutlets::Reset();
    PrinterChoice::setSource(nullptr);
    for (const QString &b : answers.boxes)
        std::fprintf(stderr, "box: %s\n", qPrintable(b));
    if (!faults.empty()) {
        std::string all;
        for (std::size_t i = 0; i < faults.size() && i < 40; ++i)
            all += (i ? "\n  " : "") + faults[i];
        if (faults.size() > 40)
            all += "\n  ... and " + std::to_string(faults.size() - 40) + " more";
        return checked::Fail(all);
    }
    return 0;
}
