// The record parsers and the intermittent records against hostile input. For a number of
// seconds, records of every protocol go through the road the program gives them, with a set of
// parameters configured (gains, offsets, smoothing, formulas, alarms) and every reading recorded
// into a data file: the data link's records through the reading processor, and over a pty pair the
// formatted lines through the data link's reader, the polled protocols' lines and the intermittent
// lines through their serial road, each read on the reader thread and taken on this one. The records are random bytes, NULs, huge numbers, inf and nan texts, long lines, records
// cut short, separators only, too many or too few fields, edited good records, and good ones in
// between.
//
// The cases run one after another in a child process that the run watches: a case over 5 s, a
// resident memory (VmRSS) past 100 MB, or a crash fails; the child is replaced and the run goes on
// with the next case. The child fails a case itself when the data file holds NULL or a value beyond
// single precision, a reading or the smoothing history is not finite, a value drawn or its label
// is not finite, an error box shows an exception that is not one of the program's run-time errors,
// or a reading leaves the processor busy. Error boxes go through the dialog seam, answered Retry
// mostly and Cancel sometimes.
//
//   build/bench/hostile_records [seconds=180] [seed]
//   build/bench/hostile_records --case <seed> <n>     one case in this process, told record by record
// Exit status 0 when every case passed.

#include "acquisition/globals.h"
#include "acquisition/intermittentrecords.h"
#include "acquisition/polledcycle.h"
#include "acquisition/serialroad.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "acquisition/recordparsers.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/arrivals.h"
#include "platform/dialogs.h"
#include "platform/tdatacom.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "procstatus.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kCaseLimitMs = 5000;
constexpr long kMemoryLimitKiB = 100 * 1024;

using Rng = std::mt19937_64;

int pick(Rng &rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
bool chance(Rng &rng, double p) { return std::bernoulli_distribution(p)(rng); }
template <typename T, std::size_t N> const T &oneOf(Rng &rng, const T (&items)[N]) { return items[std::size_t(pick(rng, 0, int(N) - 1))]; }

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- roads and kinds

enum Road {
    LinkFormatted, LinkBoard, LinkNowPlc, LinkWeb, LinkAnySerial,
    PortFormatted, PortSSDas, PortDataTakerA, PortDataTakerB, PortIntermittent, kRoads
};
const char *const kRoadNames[kRoads] = {
    "link: formatted",  "link: boards",      "link: NOW PLC",     "link: web pages",   "link: any serial",
    "port: formatted",  "port: S&S DAS 104", "port: Data Taker a", "port: Data Taker b", "port: intermittent",
};
bool onPort(Road r) { return r >= PortFormatted; }

enum Kind {
    Valid, RandomBytes, Nuls, HugeNumbers, InfNanTexts, LongLine, Partial, SeparatorsOnly, TooManyFields,
    TooFewFields, Edited, kKinds
};
const char *const kKindNames[kKinds] = {"good records", "random bytes", "NULs", "huge numbers", "inf and nan texts",
                                        "long lines", "cut short", "separators only", "too many fields",
                                        "too few fields", "edited"};

// ---------------------------------------------------------------- what the run and a child share

struct BoxTally {
    char text[120];
    std::atomic<long long> count;
};

struct Shared {
    std::atomic<long long> current;   // the case running, -1 between cases
    std::atomic<long long> startedMs; // when it started
    std::atomic<int> stop;            // the run's time is up: end after this case
    std::atomic<long long> cases[kRoads][kKinds];
    std::atomic<long long> rows[kRoads];
    std::atomic<long long> maxCaseMs[kRoads];
    BoxTally boxes[64];
    std::atomic<int> boxKinds;
};
Shared *g_shared = nullptr;
int g_failFd = -1; // where the child writes its failures; -1 for stdout

void countBox(const QString &text)
{
    const std::string t = text.left(100).toStdString();
    const int n = g_shared->boxKinds.load();
    for (int i = 0; i < n; ++i)
        if (t == g_shared->boxes[i].text) {
            ++g_shared->boxes[i].count;
            return;
        }
    if (n < int(std::size(g_shared->boxes))) {
        std::snprintf(g_shared->boxes[n].text, sizeof g_shared->boxes[n].text, "%s", t.c_str());
        g_shared->boxes[n].count = 1;
        g_shared->boxKinds = n + 1;
    }
}

// ---------------------------------------------------------------- the case being run

struct CaseState {
    long long number = 0;
    Road road = LinkFormatted;
    Kind kind = Valid;
    std::vector<std::string> problems;
    bool verbose = false;
    Rng answers{0};
};
CaseState *g_case = nullptr;

void problem(const std::string &text)
{
    if (g_case->problems.size() < 5)
        g_case->problems.push_back(text);
}

// Boxes answered as a user would: Retry mostly, Cancel sometimes; a question is answered No.
class Answers : public Dialogs::Provider {
public:
    int msgBox(const QString &prompt, int buttons, const QString &title) override
    {
        countBox(prompt);
        if (g_case->verbose)
            std::printf("    box \"%s\": %s\n", qPrintable(title), qPrintable(prompt));
        // The box of an error trap is shown while the error is being handled.
        if (const std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const vb::VbError &) {
            } catch (const std::exception &err) {
                problem(std::string("a box shows a library error: ") + err.what() + " (" + title.toStdString() + ")");
            } catch (...) {
                problem("a box shows an unknown exception (" + title.toStdString() + ")");
            }
        }
        switch (buttons & 7) {
        case Dialogs::vbRetryCancel: return chance(g_case->answers, 0.85) ? Dialogs::vbRetry : Dialogs::vbCancel;
        case Dialogs::vbYesNo: return Dialogs::vbNo;
        case Dialogs::vbYesNoCancel: return Dialogs::vbCancel;
        case Dialogs::vbOKCancel: return Dialogs::vbCancel;
        default: return Dialogs::vbOK;
        }
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &) override { return 0; }
};

class Host : public Acquisition::ReadingHost {
public:
    bool SaveData() const override { return m_save; }
    void SetSaveData(bool on) override { m_save = on; }
    int RecordToDBPicture() const override { return Acquisition::kRecordingOnPicture; }
    void SetRecordToDBPicture(int) override {}
    void ShowAlarmIndicators(bool) override {}
    void Beep() override {}
    void SetStatusPanel(int, const QString &) override {}
    void SetSummaryReportEnabled(bool) override {}
    void RecordCommand() override {}

private:
    bool m_save = true;
};

// Graph windows that draw nothing but check what they are given, and show each value as the
// window's label does.
void installGraphWindows()
{
    GraphWindows::Hooks h;
    h.writeValuesToLabels = [](int, int parameter, double value) {
        if (!std::isfinite(value))
            problem("value label " + std::to_string(parameter) + " given " + std::to_string(value));
        try {
            const QString text = vb::Format(value, gDisplayParameters(parameter).format);
            if (text.contains(QLatin1String("inf")) || text.contains(QLatin1String("nan")))
                problem("value label " + std::to_string(parameter) + " shows " + text.toStdString());
        } catch (const vb::VbError &) {
        } catch (const std::exception &e) {
            problem(std::string("the value label's text fails: ") + e.what());
        }
    };
    h.plotValue = [](int, double, double, double oldValue, double newValue, double, double, std::int32_t, bool) {
        if (!std::isfinite(oldValue) || !std::isfinite(newValue))
            problem("a curve drawn to " + std::to_string(newValue) + " from " + std::to_string(oldValue));
    };
    h.valueLabelCaption = [](int, int) { return QStringLiteral("12.5"); };
    GraphWindows::Install(std::move(h));
}

// ---------------------------------------------------------------- records

std::string normalValue(Rng &rng)
{
    char buf[32];
    switch (pick(rng, 0, 4)) {
    case 0: std::snprintf(buf, sizeof buf, "%d", pick(rng, -1000, 1000)); break;
    case 1: std::snprintf(buf, sizeof buf, "%.3f", pick(rng, -100000, 100000) / 1000.0); break;
    case 2: std::snprintf(buf, sizeof buf, "%.1f", pick(rng, 0, 99999) / 10.0); break;
    case 3: std::snprintf(buf, sizeof buf, "%.2E", pick(rng, -9999, 9999) * 1e3); break;
    default: std::snprintf(buf, sizeof buf, "0"); break;
    }
    return buf;
}

std::string hugeValue(Rng &rng)
{
    static const char *const values[] = {"1e39",  "-1e39", "3e38",     "-3e38",      "3.4028236e38", "4e38",
                                         "1e308", "1.7e308", "1.8e308", "1e309",      "-1e400",       "1e-400",
                                         "2E+38", "&HFFFFFFFFFFFFFFFF", "1d39", "123456789012345678901234567890123456789012"};
    if (chance(rng, 0.1))
        return std::string(std::size_t(pick(rng, 39, 400)), '9');
    return oneOf(rng, values);
}

std::string infNanValue(Rng &rng)
{
    static const char *const values[] = {"inf", "-inf", "nan", "-nan", "NaN", "INF", "Infinity", "1.#INF", "-1.#IND", "1.#QNAN", "nan(0x1)", "+inf"};
    return oneOf(rng, values);
}

std::string timeText(Rng &rng)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", pick(rng, 0, 23), pick(rng, 0, 59), pick(rng, 0, 59));
    return buf;
}

// The board and web-page records are taken only at the length of the one before: their values
// have one width, so a huge number or a text can take the place of a good value.
std::string fixedWidth(const std::string &value, std::size_t width)
{
    if (value.size() >= width)
        return value.substr(0, width);
    const bool negative = !value.empty() && value[0] == '-';
    const std::string body = negative ? value.substr(1) : value;
    return (negative ? "-" : "") + std::string(width - value.size(), '0') + body;
}

struct Config {
    QString delimiter;
    QString terminator;
    int parameters = 1;
};

// A value of the kind asked, or a good one.
std::string valueOf(Rng &rng, Kind kind)
{
    if (kind == HugeNumbers && chance(rng, 0.5))
        return hugeValue(rng);
    if (kind == InfNanTexts && chance(rng, 0.5))
        return infNanValue(rng);
    return normalValue(rng);
}

std::string joined(const std::vector<std::string> &fields, const std::string &delimiter)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? delimiter : "") + fields[i];
    return out;
}

// The text of one record before it is made hostile: its fields with the line end the road
// gives them.
std::string goodRecord(Rng &rng, Road road, const Config &c, Kind kind, int fields)
{
    const std::string d = c.delimiter.toStdString();
    const std::string t = c.terminator.toStdString();
    std::vector<std::string> values;
    for (int i = 0; i < fields; ++i) {
        std::string v = valueOf(rng, kind);
        if (road == LinkBoard || road == LinkWeb)
            v = fixedWidth(v, 10);
        values.push_back(v);
    }
    switch (road) {
    case LinkBoard:
    case LinkWeb: return timeText(rng) + " " + joined(values, " ") + "\r\n";
    case PortSSDas: return "\r" + timeText(rng) + d + joined(values, d) + "\r";
    case PortFormatted:
    case PortDataTakerA: return timeText(rng) + d + joined(values, d) + "\r\n";
    case PortDataTakerB: {
        // 17 characters of heading and 5 more before the time, then one line per value.
        std::string block = "Logger 0042 data Job1 " + timeText(rng) + "\r\n";
        for (int i = 0; i < fields; ++i)
            block += " " + std::to_string(i + 1) + "V" + d + values[std::size_t(i)] + "\r\n";
        return block + "\r\n";
    }
    case PortIntermittent: {
        static const char *const dates[] = {"13-Dec-2025 08:15:30", "13/12/2025 08:15:31", "2025-12-13 08:16:02",
                                            "29-Feb-2024 23:59", "13-Dec-2025 8:15:30"};
        return std::string(oneOf(rng, dates)) + d + joined(values, d) + t;
    }
    default: return timeText(rng) + d + joined(values, d) + t;
    }
}

std::string randomBytes(Rng &rng, std::size_t n, const Config &c)
{
    const std::string common = c.delimiter.toStdString() + c.terminator.toStdString() + "0123456789:.-eE \r\n";
    std::string out(n, '\0');
    for (char &ch : out)
        ch = chance(rng, 0.5) ? common[std::size_t(pick(rng, 0, int(common.size()) - 1))] : char(pick(rng, 0, 255));
    return out;
}

std::string hostileRecord(Rng &rng, Road road, const Config &c, Kind kind)
{
    const int n = c.parameters;
    const std::string d = c.delimiter.toStdString();
    const std::string t = c.terminator.toStdString();
    switch (kind) {
    case RandomBytes: return randomBytes(rng, std::size_t(pick(rng, 0, chance(rng, 0.9) ? 200 : 20000)), c);
    case Nuls: {
        std::string r = goodRecord(rng, road, c, Valid, n);
        for (int k = pick(rng, 1, 20); k > 0; --k)
            r.insert(std::size_t(pick(rng, 0, int(r.size()))), 1, '\0');
        if (chance(rng, 0.1))
            r = std::string(std::size_t(pick(rng, 1, 5000)), '\0') + t;
        return r;
    }
    case LongLine: {
        std::string r = goodRecord(rng, road, c, Valid, n);
        const std::size_t length = std::size_t(pick(rng, 10 * 1024, onPort(road) ? 300 * 1024 : 2 << 20));
        std::string filler;
        switch (pick(rng, 0, 3)) {
        case 0: filler = std::string(length, '7'); break;
        case 1: while (filler.size() < length) filler += d + "12.5"; break;
        case 2: filler = std::string(length, ' '); break;
        default: filler = randomBytes(rng, length, c); break;
        }
        r.insert(std::size_t(pick(rng, 0, int(r.size()))), filler);
        return r;
    }
    case Partial: {
        std::string r = goodRecord(rng, road, c, Valid, n);
        r.resize(std::size_t(pick(rng, 0, int(r.size()) - 1)));
        return r;
    }
    case SeparatorsOnly: {
        std::string r;
        for (int k = pick(rng, 0, chance(rng, 0.9) ? 80 : 20000); k > 0; --k)
            r += chance(rng, 0.8) ? d : (chance(rng, 0.5) ? t : std::string(":"));
        return r + (chance(rng, 0.7) ? t : std::string());
    }
    case TooManyFields: return goodRecord(rng, road, c, Valid, n + pick(rng, 1, chance(rng, 0.9) ? 10 : 5000));
    case TooFewFields: return goodRecord(rng, road, c, Valid, pick(rng, 0, std::max(0, n - 1)));
    case Edited: {
        std::string r = goodRecord(rng, road, c, Valid, n);
        const std::string alphabet = d + t + std::string("\0:.-e9 \r\n\x80\xff", 12);
        for (int e = pick(rng, 1, 8); e > 0 && !r.empty(); --e) {
            const std::size_t at = std::size_t(pick(rng, 0, int(r.size()) - 1));
            const char ch = alphabet[std::size_t(pick(rng, 0, int(alphabet.size()) - 1))];
            switch (pick(rng, 0, 2)) {
            case 0: r[at] = ch; break;
            case 1: r.insert(r.begin() + long(at), ch); break;
            default: r.erase(at, std::size_t(pick(rng, 1, 4))); break;
            }
        }
        return r;
    }
    default: return goodRecord(rng, road, c, kind, n);
    }
}

// ---------------------------------------------------------------- the pty pair of the port roads

class Pty {
public:
    bool open()
    {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        return true;
    }
    ~Pty()
    {
        stopWriting();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    QString path() const { return m_path; }
    // Writes the bytes at the device end from a thread of its own, whole or in small pieces;
    // gives up when the reader takes nothing for a while or when stopped.
    void write(std::string bytes, bool dribble, std::uint64_t seed)
    {
        stopWriting();
        m_stop = false;
        m_writing = true;
        m_writer = std::thread([this, bytes = std::move(bytes), dribble, seed] {
            Rng rng(seed);
            std::size_t at = 0;
            qint64 idleSince = steadyMs();
            while (at < bytes.size() && !m_stop) {
                const std::size_t piece = dribble ? std::size_t(pick(rng, 1, 64)) : bytes.size() - at;
                const ssize_t n = ::write(m_master, bytes.data() + at, std::min(piece, bytes.size() - at));
                if (n > 0) {
                    at += std::size_t(n);
                    idleSince = steadyMs();
                    if (dribble && chance(rng, 0.2))
                        std::this_thread::sleep_for(std::chrono::milliseconds(pick(rng, 1, 15)));
                    continue;
                }
                if (steadyMs() - idleSince > 500)
                    break;
                pollfd p{m_master, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
            m_writing = false;
        });
    }
    bool writing() const { return m_writing; }
    void stopWriting()
    {
        m_stop = true;
        if (m_writer.joinable())
            m_writer.join();
        m_writing = false;
    }
    // Bytes written at the device end that the program has not read yet.
    int pending() const
    {
        int n = 0;
        ioctl(m_slave, FIONREAD, &n);
        return n;
    }
    void flush()
    {
        tcflush(m_slave, TCIOFLUSH);
        char buf[4096];
        while (::read(m_master, buf, sizeof buf) > 0) {
        }
    }

private:
    int m_master = -1, m_slave = -1;
    QString m_path;
    std::thread m_writer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_writing{false};
};

// ---------------------------------------------------------------- one case

Road roadOf(Rng &rng) { return Road(pick(rng, 0, kRoads - 1)); }

QString protocolOf(Road road, Rng &rng)
{
    using namespace ProtocolName;
    switch (road) {
    case LinkFormatted:
    case PortFormatted: return Formatted;
    case LinkBoard: {
        const QString boards[] = {Brixa3, Brixa4, Brixa5, NuvoA, NuvoB};
        return oneOf(rng, boards);
    }
    case LinkNowPlc: return NationalOilWell;
    case LinkWeb: return chance(rng, 0.5) ? EzTrend : NuvoHmi;
    case LinkAnySerial: return AnySerial;
    case PortSSDas: return SSDas104;
    case PortDataTakerA: return DataTakerA;
    case PortDataTakerB: return DataTakerB;
    default: return Intermittent;
    }
}

// Parameters as a user may set them: any gain and offset, smoothing 1..10, formulas, alarms.
Config configure(Rng &rng, Road road, const QString &file)
{
    Acquisition::resetGlobals();
    dbase::resetGlobals();
    General::resetGlobals();
    installGraphWindows();
    Config c;
    c.parameters = chance(rng, 0.7) ? pick(rng, 1, 6) : pick(rng, 1, 64);
    static const char *const delimiters[] = {",", " ", ";", "\t", "|", ", "};
    static const char *const terminators[] = {"\r\n", "\r", "\n"};
    c.delimiter = QString::fromLatin1(oneOf(rng, delimiters));
    c.terminator = QString::fromLatin1(oneOf(rng, terminators));
    if (road == LinkBoard || road == LinkWeb) {
        // The data link's settings for the boards; the web readers build the same records.
        c.delimiter = QStringLiteral(" ");
        c.terminator = QStringLiteral("\r\n");
    }
    if (road == PortIntermittent)
        c.terminator = chance(rng, 0.5) ? QStringLiteral("\r") : QStringLiteral("\n");
    if (road == PortSSDas)
        c.terminator = QStringLiteral("\r");
    gProtocol = protocolOf(road, rng);
    gDelimiter = c.delimiter;
    gTerminator = c.terminator;
    // Port roads wait for their device at most gTimeOut sampling intervals a tick.
    gSamplingRate = (onPort(road) ? pick(rng, 5, 120) : pick(rng, 1, 2000)) / 86400000.0;
    gTimeOut = 1;
    gSensitivityCriterion = std::int16_t(pick(rng, 0, 100));
    gPixelsLength = QStringLiteral("120");
    gFormattedLineLength = std::int16_t(chance(rng, 0.5) ? 0 : pick(rng, 1, 200));
    gNumberOfParameters = std::int16_t(c.parameters);
    static const double gains[] = {1, 1, 1, 2, -1, 0, 0.001, 1e6, 1e30, -1e30, 3.4e38};
    static const double offsets[] = {0, 0, 0, 1, -100, 1e30, -3e38};
    static const char *const limits[] = {"None", "None", "", "50", "-1e30", "abc", "1e39", "none"};
    static const char *const formats[] = {"#0.00", "0.0E+00", "General Number", "0%", "", "#,##0.00", "0.000"};
    for (int i = 1; i <= c.parameters; ++i) {
        ParameterDefinition p;
        p.name = QStringLiteral("P%1").arg(i);
        p.min = chance(rng, 0.8) ? 0 : -pick(rng, 1, 1000);
        p.max = p.min + (chance(rng, 0.8) ? 100 : pick(rng, 1, 1000000));
        p.Gain = oneOf(rng, gains);
        p.Offset = oneOf(rng, offsets);
        p.FormIndex = 1;
        p.GraphVisible = chance(rng, 0.8);
        p.loweralarm = QString::fromLatin1(oneOf(rng, limits));
        p.upperalarm = QString::fromLatin1(oneOf(rng, limits));
        p.format = QString::fromLatin1(oneOf(rng, formats));
        gParameters[i] = p;
        gDisplayParameters[i] = p;
        gSmoothValue[i] = std::int16_t(chance(rng, 0.6) ? 1 : pick(rng, 1, 10));
    }
    static const char *const formulae[] = {"{p1}*2", "{p1}/{p2}", "{p1}*{p1}*{p1}*{p1}", "({p1}+{p2})/2",
                                           "Linked Parameter", "{p1}^{p2}", "{nosuch}+1", "{p1}-{p1}"};
    const int formulas = std::min(64 - c.parameters, chance(rng, 0.5) ? 0 : pick(rng, 1, 3));
    gNumberOfFormulae = std::int16_t(formulas);
    gFormulae.ReDim(0, formulas);
    gFormulaParameters.ReDim(0, formulas);
    for (int k = 1; k <= formulas; ++k) {
        gFormulae[k] = QString::fromLatin1(oneOf(rng, formulae));
        ParameterDefinition f = gDisplayParameters[1];
        f.name = QStringLiteral("F%1").arg(k);
        f.GraphVisible = true;
        gDisplayParameters[c.parameters + k] = f;
    }
    gDisplayParameterCount = std::int16_t(c.parameters + formulas);
    const double now = Clock::Now();
    gLastRecordTime = now - gSamplingRate;
    gNextScrollTime = now + gSamplingRate * 120;
    gGraphStartTime = gRecordGraphStartTime = now;
    gRecordFile = file;
    Acquisition::Guard().mFirstReading = chance(rng, 0.1);
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QString::fromLatin1(suffix));
    dbase::CreateDataFile(file);
    gDataFileName = file;
    dbase::OpenLogTable();
    return c;
}

void checkReadings(const std::string &where)
{
    for (int i = 1; i <= gNumberOfParameters; ++i) {
        // NaN is no value, as a field that holds no number gives; an infinity is never a reading.
        if (std::isinf(gValues[i]))
            problem(where + ": reading " + std::to_string(i) + " is " + std::to_string(gValues[i]));
        for (int k = 1; k <= 10; ++k)
            if (!std::isfinite(gSmoothBuffer(i, k)))
                problem(where + ": smoothing of " + std::to_string(i) + " holds " + std::to_string(gSmoothBuffer(i, k)));
    }
    if (!gTimedOut && Acquisition::Guard().mReadingBusy)
        problem(where + ": the processor is left busy");
}

long long checkFile(const QString &file)
{
    dbase::CloseLogTable();
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    long long bad = 0;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const QString col = db::quoteIdentifier(QStringLiteral("P%1").arg(j));
        // NULL is no value; a number is one a Single holds.
        bad += con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE %1 IS NOT NULL AND NOT (abs(%1) <= 3.5e38)").arg(col)).toLongLong();
    }
    if (bad)
        problem(std::to_string(bad) + " cells of the data file hold a value beyond single precision");
    return con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toLongLong();
}

std::string shown(const std::string &record)
{
    std::string out;
    for (char ch : record.substr(0, 90)) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126)
            out += "\\x" + QByteArray(1, ch).toHex().toStdString();
        else
            out += ch;
    }
    return record.size() > 90 ? out + "... (" + std::to_string(record.size()) + " bytes)" : out;
}

// The roads of the port, as the program reads it: the data link's reader for formatted lines, the
// serial road for the polled protocols' lines and the intermittent lines.
struct PortRoads {
    TDataCom link;
    Acquisition::SerialRoad road;
    void open(Road r)
    {
        if (r == PortFormatted) {
            link.CommPort = 1;
            link.Terminator = gTerminator;
            link.Open();
        } else {
            // The port's settings as the program's defaults give them (a pty takes any).
            gPortNumber = 1;
            gBaudRate = 9600;
            gDataBits = 8;
            gParity = QStringLiteral("N");
            gStopBits = QStringLiteral("1");
            gHandshake = 0;
            road.Open(Acquisition::SerialRoad::OfSettings());
        }
    }
    void close()
    {
        link.Close();
        road.Close();
    }
};

void runCase(std::uint64_t seed, long long number, const QString &folder, Host &host, PortRoads &roads, Pty &pty, bool verbose)
{
    Rng rng(seed * 1000003 + std::uint64_t(number));
    CaseState state;
    state.number = number;
    state.verbose = verbose;
    state.answers.seed(rng());
    state.road = roadOf(rng);
    state.kind = Kind(pick(rng, 0, kKinds - 1));
    g_case = &state;
    const QString file = QDir(folder).filePath(QStringLiteral("case.mdb"));
    const qint64 started = steadyMs();
    try {
        const Config c = configure(rng, state.road, file);
        const int records = onPort(state.road) ? pick(rng, 1, 8) : pick(rng, 1, 16);
        if (verbose)
            std::printf("case %lld: %s, %s; %d parameters, %d formulas, delimiter \"%s\", terminator \"%s\"\n", number,
                        kRoadNames[state.road], kKindNames[state.kind], c.parameters, int(gNumberOfFormulae),
                        shown(c.delimiter.toStdString()).c_str(), shown(c.terminator.toStdString()).c_str());
        std::vector<std::string> texts;
        for (int r = 0; r < records; ++r) {
            // Good records between the hostile ones: the reading after a bad one must be sound.
            const bool hostile = state.kind != Valid && chance(rng, 0.7);
            texts.push_back(hostile ? hostileRecord(rng, state.road, c, state.kind)
                                    : goodRecord(rng, state.road, c, Valid, c.parameters));
            // A cut record only at the end of what a port delivers: its reader then waits.
            if (onPort(state.road) && state.kind == Partial && r + 1 < records && hostile)
                texts.back() += c.terminator.toStdString();
        }
        if (!onPort(state.road)) {
            for (const std::string &t : texts) {
                if (verbose)
                    std::printf("  record %s\n", shown(t).c_str());
                QString record = QString::fromLatin1(t.data(), qsizetype(t.size()));
                Acquisition::ProcessDataComRecord(record, host);
                checkReadings("after a record");
            }
        } else {
            std::string all;
            for (const std::string &t : texts) {
                if (verbose)
                    std::printf("  sent %s\n", shown(t).c_str());
                all += t;
            }
            pty.flush();
            gTimedOut = false;
            roads.open(state.road);
            // A slow device sends little: a long line comes at the pty's speed.
            const bool dribble = all.size() < 8192 && chance(rng, 0.3);
            pty.write(all, dribble, rng());
            // The reader frames and the records are taken here; done once nothing waits, nothing
            // is on its way and the device has finished.
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 100 && steadyMs() - started < kCaseLimitMs - 500) {
                Wait::ForEvents(10);
                if (pty.writing() || pty.pending() > 0 || Arrivals::InFlight() > 0)
                    quiet.restart();
            }
            roads.close();
            pty.stopWriting();
        }
        g_shared->rows[state.road] += checkFile(file);
    } catch (const std::exception &e) {
        problem(std::string("an exception left the road: ") + e.what());
    } catch (...) {
        problem("an unknown exception left the road");
    }
    ++g_shared->cases[state.road][state.kind];
    const qint64 ms = steadyMs() - started;
    long long best = g_shared->maxCaseMs[state.road].load();
    while (ms > best && !g_shared->maxCaseMs[state.road].compare_exchange_weak(best, ms)) {
    }
    for (const std::string &p : state.problems) {
        const std::string line = "FAIL case " + std::to_string(number) + " (" + kRoadNames[state.road] + ", " +
                                 kKindNames[state.kind] + "): " + p + "\n";
        if (g_failFd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(g_failFd, line.data(), line.size());
        } else {
            std::fputs(line.c_str(), stdout);
        }
    }
    g_case = nullptr;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The child: cases from `first` on until the run says stop.
int child(std::uint64_t seed, long long first, const QString &folder, bool verbose, long long only)
{
    int argc = 1;
    char name[] = "hostile_records";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!verbose)
        qInstallMessageHandler(quiet);
    Answers answers;
    Dialogs::setProvider(&answers);
    Pty pty;
    if (!pty.open()) {
        std::fprintf(stderr, "no pty pair\n");
        return 2;
    }
    SettingsStore::Reset();
    SerialPaths::SetDevicePath(1, pty.path());
    Host host;
    PortRoads roads;
    // Taken in turn, as the program's window takes them: the processor lets events run, and a
    // record handed over meanwhile waits for the one in hand.
    std::deque<std::function<void()>> inbox;
    bool takingIn = false;
    const auto inTurn = [&](std::function<void()> take) {
        inbox.push_back(std::move(take));
        if (std::exchange(takingIn, true))
            return;
        const auto done = qScopeGuard([&] { takingIn = false; });
        while (!inbox.empty()) {
            const std::function<void()> next = std::move(inbox.front());
            inbox.pop_front();
            next();
        }
    };
    QObject::connect(&roads.link, &TDataCom::DataReady, [&](const QString &record, const Clock::Arrival &arrival) {
        inTurn([&, record, arrival] {
            QString r = record;
            Acquisition::ProcessDataComRecord(r, host, arrival);
            checkReadings("after a record");
        });
    });
    QObject::connect(&roads.road, &Acquisition::SerialRoad::RecordReady, [&](const QString &record, const Clock::Arrival &arrival) {
        inTurn([&, record, arrival] {
            Acquisition::ProcessPolledRecord(record, host, arrival);
            checkReadings("after a record");
        });
    });
    QObject::connect(&roads.road, &Acquisition::SerialRoad::LinesReady, [&](const std::vector<Acquisition::SerialRoad::Line> &lines) {
        inTurn([&, lines] {
            Acquisition::IntermittentLines(lines, host);
            checkReadings("after a batch");
        });
    });
    for (long long n = first; only >= 0 || !g_shared->stop.load(); ++n) {
        g_shared->startedMs = steadyMs();
        g_shared->current = n;
        runCase(seed, n, folder, host, roads, pty, verbose);
        g_shared->current = -1;
        if (only >= 0)
            break;
    }
    return 0;
}


} // namespace

int main(int argc, char **argv)
{
    const bool one = argc > 3 && std::strcmp(argv[1], "--case") == 0;
    const int seconds = !one && argc > 1 ? std::atoi(argv[1]) : 180;
    const std::uint64_t seed = one ? std::strtoull(argv[2], nullptr, 10)
                                   : argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::uint64_t(std::time(nullptr));
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("hostile_records-XXXXXX")));
    if (!folder.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return 2;
    g_shared = new (mem) Shared();
    if (one)
        return child(seed, std::atoll(argv[3]), folder.path(), true, std::atoll(argv[3]));

    std::printf("seed %llu, %d s\n", static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);
    int failures = 0;
    long peakKiB = 0;
    long long next = 0;
    const qint64 end = steadyMs() + qint64(seconds) * 1000;
    bool stopping = false;
    while (!stopping) {
        int fds[2];
        if (pipe(fds) != 0)
            return 2;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        g_shared->current = -1;
        g_shared->stop = 0;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            g_failFd = fds[1];
            _exit(child(seed, next, folder.path(), false, -1));
        }
        close(fds[1]);
        std::string pending;
        const auto drain = [&] {
            char buf[4096];
            for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
                pending.append(buf, std::size_t(n));
            for (std::size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1)) {
                std::printf("%s\n", pending.substr(0, at).c_str());
                ++failures;
            }
            std::fflush(stdout);
        };
        int status = 0;
        std::string killed;
        for (;;) {
            drain();
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            const long rss = ProcStatusKiB(pid, "VmRSS");
            peakKiB = std::max(peakKiB, rss);
            const long long current = g_shared->current.load();
            const qint64 took = steadyMs() - g_shared->startedMs.load();
            if (current >= 0 && (took > kCaseLimitMs || rss > kMemoryLimitKiB)) {
                killed = took > kCaseLimitMs ? "over 5 s" : "over 100 MB resident (" + std::to_string(rss / 1024) + " MB)";
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            if (steadyMs() > end && !g_shared->stop.load())
                g_shared->stop = 1;
            pollfd none{};
            poll(&none, 0, 10);
        }
        drain();
        close(fds[0]);
        const long long current = g_shared->current.load();
        if (!killed.empty() || WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
            const std::string why = !killed.empty()          ? killed
                                    : WIFSIGNALED(status)    ? std::string("crashed: ") + strsignal(WTERMSIG(status))
                                                             : "the child ended with status " + std::to_string(WEXITSTATUS(status));
            std::printf("FAIL case %lld: %s; again with: hostile_records --case %llu %lld\n", current, why.c_str(),
                        static_cast<unsigned long long>(seed), current);
            ++failures;
            next = current + 1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
                return 2;
        } else {
            stopping = true;
        }
        if (steadyMs() > end)
            stopping = true;
    }

    std::printf("\n%-20s", "road \\ kind");
    for (int k = 0; k < kKinds; ++k)
        std::printf(" %7.7s", kKindNames[k]);
    std::printf(" %8s %7s\n", "rows", "max ms");
    long long total = 0;
    for (int r = 0; r < kRoads; ++r) {
        std::printf("%-20s", kRoadNames[r]);
        for (int k = 0; k < kKinds; ++k) {
            std::printf(" %7lld", g_shared->cases[r][k].load());
            total += g_shared->cases[r][k].load();
        }
        std::printf(" %8lld %7lld\n", g_shared->rows[r].load(), g_shared->maxCaseMs[r].load());
    }
    std::printf("\n%lld cases, peak resident memory %ld MB\nerror boxes:\n", total, peakKiB / 1024);
    for (int i = 0; i < g_shared->boxKinds.load(); ++i)
        std::printf("  %8lld  %s\n", g_shared->boxes[i].count.load(), g_shared->boxes[i].text);
    std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
