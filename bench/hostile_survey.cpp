// Hostile survey (.d15) and well (.dt5) files against the readers and the profile calculation.
// For N seconds (default 180) it generates mutated files (huge counts, negative, NaN and infinite
// numbers, CR-only lines, truncation, random bytes, NULs, long lines, many stations), reads each
// with Frontend::ReadSurveyFile or Frontend::ReadWellFile and runs CTCALC::CalculateWellProfile on
// what was read. Every case runs in a child process under a watchdog: a case over 5 s, resident
// memory (VmRSS) past 100 MB, an allocation refused, a station count above the arrays' size, or a
// crash is reported, the file kept, and the run fails. The readers' error boxes go through the
// dialog seam and are answered at random, Retry mostly, Cancel sometimes.
//   hostile_survey [seconds] [--seed N] [--keep folder]
//   hostile_survey --replay file [interval]    one kept file again (.dt5 is read as a well file)
// Exit status 0 when every case passed.

#include "platform/dialogs.h"
#include "survey/ctcalc.h"
#include "survey/frontend.h"
#include "survey/surveyfiles.h"
#include "procstatus.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kCaseSeconds = 5;
// In KiB, the unit of the VmRSS and VmHWM values it is compared with: 100 * 1024 = 102400.
constexpr long kMemoryLimitKb = 100 * 1024;
// A hard net under the watchdog, so one runaway allocation cannot take the machine's memory
// before the next poll: such an allocation is refused and reported as a failure of its own.
constexpr rlim_t kAddressSpaceLimit = rlim_t(4) << 30;

using Clock = std::chrono::steady_clock;
using Rng = std::mt19937_64;

// How a child ended, written to the pipe before it exits.
struct ChildReport {
    // The child reads its own high-water mark, so this also holds a peak that rose and fell
    // between two of the parent's polls.
    long peakKb = 0;
    int boxes = 0;
    std::int32_t stations = 0;
    std::int32_t results = 0;
    int problem = 0; // 0 none, see kProblems
};
// Indexed by ChildReport::problem. AllocationRefused sets 1 and RunChild sets 2 to 4, so a new
// entry goes at the end or those numbers move with it.
const char *const kProblems[] = {"", "allocation refused", "station count above the arrays",
                                 "result count above the arrays", "an exception left the reader"};


// Answers every box through the seam: Retry or Cancel where offered, else as a box closed.
class AutoAnswers : public Dialogs::Provider {
public:
    explicit AutoAnswers(std::uint64_t seed) : m_rng(seed) {}
    int boxes = 0;
    int msgBox(const QString &, int buttons, const QString &) override
    {
        ++boxes;
        // The mask keeps the button set and drops icon and default-button flags. One answer in
        // four is Cancel, so a reader that asks again after each Retry is let out sooner or later:
        // ten Retries in a row happen in about 6% of tries.
        if ((buttons & 7) == Dialogs::vbRetryCancel)
            return m_rng() % 4 == 0 ? Dialogs::vbCancel : Dialogs::vbRetry;
        return Dialogs::ClosedAnswer(buttons);
    }
    // The other prompts return at once with no choice made, so a child never waits for a person.
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &) override { return 0; }

private:
    Rng m_rng;
};

// A new handler takes no arguments, so the write end of the pipe has to reach AllocationRefused
// through a global. It stays -1 in the parent.
int g_reportFd = -1;

// Installed as the new handler, which operator new calls when it gets no memory. If it returned,
// operator new would try again, so it reports and ends the process here. Boxes, stations and
// results stay 0 in this report.
void AllocationRefused()
{
    ChildReport r;
    r.problem = 1;
    r.peakKb = ProcStatusKiB(0, "VmHWM");
    // A failed write cannot be reported from here; the parent then reads too few bytes and fails
    // the case for that.
    [[maybe_unused]] const auto w = ::write(g_reportFd, &r, sizeof r);
    _exit(0);
}

// ---------------------------------------------------------------- generating the files

std::string Pick(Rng &rng, std::initializer_list<const char *> items)
{
    // The list must not be empty, since a modulus by zero is undefined.
    const auto i = std::size_t(rng() % items.size());
    return *(items.begin() + std::ptrdiff_t(i));
}

double Uniform(Rng &rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

std::string Number(double v)
{
    char buf[64];
    // Ten significant digits: 12.25 stays "12.25", while 1e12 becomes "1e+12", so large values
    // reach the readers in exponent form.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// A field a reader should refuse or take with care.
std::string HostileNumber(Rng &rng)
{
    switch (rng() % 6) {
    case 0:
        return Pick(rng, {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "-Infinity", "1.#INF", "1.#QNAN"});
    case 1:
        return Pick(rng, {"1e308", "1e309", "-1e309", "1e-400", "-0", "1.7976931348623157e308", "4.9e-324",
                          "2147483648", "-2147483649", "32768", "-32769", "1e15", "9e18"});
    case 2:
        // "1,5" holds a separator: put into a line, it adds a field and shifts those after it.
        return Pick(rng, {"&H7FFFFFFF", "&HFFFFFFFFFFFFFFFFFFFF", "&O777", "&H", "1d5", "2.5.6", "1e", ".", "-", "+",
                          "1,5", "abc", "", " ", "0x10", "1e+", "--1", "١٢٣"});
    case 3:
        // From 309 nines on, the value no longer fits a double; shorter runs are merely large.
        return std::string(std::size_t(1 + rng() % 400), '9');
    case 4:
        return "-" + Number(Uniform(rng, 0, 1e6));
    default:
        return Number(Uniform(rng, -1e12, 1e12));
    }
}

// The last two columns are written for well files only.
struct Station {
    double depth, inc, azi, col4, col5;
};

// Depth starts at 0 and never decreases, each gap being between 0 and step, so n stations reach
// about (n - 1) * step / 2. Forty stations with a step of 10 end near 195.
std::vector<Station> ValidStations(Rng &rng, std::size_t n, double step)
{
    std::vector<Station> s(n);
    double depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = {depth, Uniform(rng, 0, 180), Uniform(rng, 0, 360), 12.25, 9.625};
        depth += Uniform(rng, 0, step);
    }
    return s;
}

std::string LineEnd(Rng &rng, int style)
{
    switch (style) {
    case 0: return "\r\n";
    case 1: return "\n";
    case 2: return "\r";
    // Style 3 draws again for each line, which mixes the three line ends within one file.
    default: return Pick(rng, {"\r\n", "\n", "\r"});
    }
}

std::string FileText(Rng &rng, bool well, const std::string &count, const std::vector<Station> &stations, int style,
                     bool unitLine)
{
    // Half of the well files have the first station on the count's own line, as in
    // "3,0,45,90,12.25,9.625". The count is passed as text and written as it stands, with no check
    // against the number of stations.
    std::string t = count + (well && rng() % 2 ? std::string(",") : LineEnd(rng, style));
    for (const Station &s : stations) {
        t += Number(s.depth) + "," + Number(s.inc) + "," + Number(s.azi);
        if (well)
            t += "," + Number(s.col4) + "," + Number(s.col5);
        t += LineEnd(rng, style);
    }
    if (unitLine)
        t += Number(double(rng() % 3)) + LineEnd(rng, style);
    return t;
}

// Field k of the text (split on commas and line ends) replaced by `with`.
void ReplaceField(std::string &t, std::size_t k, const std::string &with)
{
    // Fields are numbered from 0, the count being field 0, and a CR LF pair encloses an empty
    // field. In "2\r\n0,5" field 1 is empty and field 2 is "0". A k past the last field leaves the
    // text alone.
    std::size_t start = 0, field = 0;
    for (std::size_t i = 0; i <= t.size(); ++i) {
        // The end of the text counts as a separator too, otherwise the last field could not be
        // replaced.
        if (i == t.size() || t[i] == ',' || t[i] == '\r' || t[i] == '\n') {
            if (field == k) {
                // The replacement may change the length, so i and start are stale after it and the
                // walk has to stop.
                t.replace(start, i - start, with);
                return;
            }
            ++field;
            start = i + 1;
        }
    }
}

// Must split on the same characters as ReplaceField, because its result bounds the index given
// there. "2\r\n0,5" has three separators and so four fields.
std::size_t FieldCount(const std::string &t)
{
    return 1 + std::size_t(std::count_if(t.begin(), t.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }));
}

// The index is Case::kind and matches the case labels in MakeCase: 0 to 6 are single mutations, 7
// and 8 are built differently.
const char *const kKinds[] = {"huge count", "bad numbers", "CR-only", "truncated", "random bytes",
                              "NULs",       "long lines",  "many stations", "mixed"};
constexpr int kKindCount = int(std::size(kKinds));

struct Case {
    int kind = 0;
    bool well = false;
    std::int32_t interval = 0;
    std::string text;
};

std::string HugeCount(Rng &rng)
{
    return Pick(rng, {"1000000", "3000000", "50000000", "2000000000", "2e9", "2147483647", "2147483648", "32767",
                      "32768", "65536", "1e15", "1e308", "1e400", "-1", "-2147483648", "&H7FFFFFFF", "9999999999999",
                      "nan", "inf", "4.5e6", " 1 000 000"});
}

// Everything random comes from rng, so one seed gives the same run of cases in the same build. An
// added, removed or reordered draw changes all the cases after it.
Case MakeCase(Rng &rng)
{
    Case c;
    c.kind = int(rng() % kKindCount);
    c.well = rng() % 2;
    c.interval = std::array<std::int32_t, 6>{0, 1, 5, 10, 100, 1000}[rng() % 6];
    const int style = int(rng() % 4);
    const std::size_t n = 1 + rng() % 40;
    // The starting text is well formed: the count agrees with the stations, and three files in
    // four end with a unit line.
    const auto base = [&](std::size_t count, double step) {
        return FileText(rng, c.well, std::to_string(count), ValidStations(rng, count, step), style, rng() % 4 != 0);
    };
    // Edits t in place. Several mutations can be stacked and a cut can leave t empty, so each
    // branch has to cope with an empty text.
    const auto mutate = [&](int kind, std::string &t) {
        switch (kind) {
        case 0: { // huge count over a few stations
            const std::string count = HugeCount(rng);
            // Only the count is replaced. In a well file it may end at a comma, so "3,0,45"
            // becomes "50000000,0,45" and the station stays; a text with no separator is replaced
            // whole.
            const std::size_t end = t.find_first_of(c.well ? ",\r\n" : "\r\n");
            t.replace(0, end == std::string::npos ? t.size() : end, count);
            break;
        }
        case 1: // fields that are no numbers, or numbers beyond the range
            // The index starts at 1 to spare the count, which kind 0 covers. With a single field
            // the max keeps the modulus from being zero, and ReplaceField then finds no field 1
            // and changes nothing.
            for (std::size_t k = 0, m = 1 + rng() % 4; k < m; ++k)
                ReplaceField(t, 1 + rng() % std::max<std::size_t>(1, FieldCount(t) - 1), HostileNumber(rng));
            break;
        case 2: // every line end a CR alone
            for (char &ch : t)
                if (ch == '\n')
                    ch = '\r';
            // Turning LF into CR makes "\r\n" into "\r\r"; each run of CRs is folded into one,
            // which also removes blank lines.
            t.erase(std::unique(t.begin(), t.end(), [](char a, char b) { return a == '\r' && b == '\r'; }), t.end());
            break;
        case 3: // cut anywhere
            // The + 1 allows every length from empty to uncut.
            t.resize(std::size_t(rng() % (t.size() + 1)));
            break;
        case 4: { // random bytes over a slice, or the whole file
            if (rng() % 3 == 0) {
                t.assign(std::size_t(rng() % 65536), '\0');
                for (char &ch : t)
                    ch = char(rng());
            } else {
                // The slice is 1 to 64 bytes, clipped at the end of the text. An empty text gives
                // a length of 0 and skips a modulus by zero.
                const std::size_t at = t.empty() ? 0 : std::size_t(rng() % t.size());
                const std::size_t len = std::min<std::size_t>(t.size() - at, 1 + rng() % 64);
                for (std::size_t i = at; i < at + len; ++i)
                    t[i] = char(rng());
            }
            break;
        }
        case 5: // NULs anywhere, the count's line included
            for (std::size_t k = 0, m = 1 + rng() % 8; k < m; ++k)
                t.insert(std::size_t(rng() % (t.size() + 1)), 1 + rng() % 3, '\0');
            break;
        case 6: { // a long run of one character
            // From 1000 to 2000999 characters. A run of CR or LF gives that many empty lines
            // rather than one long line.
            const std::size_t len = std::size_t(1000 + rng() % 2000000);
            const char ch = Pick(rng, {"9", " ", ",", "\r", "\n", "0", ".", "\t", "x"})[0];
            t.insert(std::size_t(rng() % (t.size() + 1)), len, ch);
            break;
        }
        default:
            break;
        }
    };
    switch (c.kind) {
    case 7: { // many valid stations, deep or shallow
        const std::size_t count = std::size_t(10000 + rng() % 190000);
        // One file in four is shallow: 10000 stations at a step of 1 end near 5000. At the other
        // end, 199999 stations at a step near 200 reach about 20 million.
        c.text = base(count, rng() % 4 == 0 ? 1.0 : Uniform(rng, 0.5, 200));
        if (rng() % 3 == 0)
            mutate(int(rng() % 7), c.text);
        break;
    }
    case 8: // several mutations of a small file
        c.text = base(n, Uniform(rng, 1, 1e4));
        for (int k = 0, m = 2 + int(rng() % 3); k < m; ++k)
            mutate(int(rng() % 7), c.text);
        break;
    default:
        // One file in eight may have gaps of up to 1e8, so 40 stations can reach 3.9e9, past the
        // range of a signed 32-bit integer.
        c.text = base(n, Uniform(rng, 1, rng() % 8 == 0 ? 1e8 : 1e4));
        mutate(c.kind, c.text);
        break;
    }
    return c;
}

// ---------------------------------------------------------------- one case in a child process

[[noreturn]] void RunChild(const QString &file, const Case &c, std::uint64_t answerSeed, int fd)
{
    // Set before the handler is installed, because any allocation after that may need it.
    g_reportFd = fd;
    // Applied after the fork, so it binds the child alone. It limits address space, not the
    // resident memory that the watchdog measures.
    rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
    std::set_new_handler(AllocationRefused);
    // Stays alive until _exit, so the pointer given to Dialogs::setProvider remains valid
    // throughout.
    AutoAnswers answers(answerSeed);
    Dialogs::setProvider(&answers);
    ChildReport r;
    try {
        // A survey there before, as the editor leaves one.
        gStationCount = 2;
        Frontend::ResizeStationArrays(2);
        gStationDepth[2] = 100;
        gGridStationCount = 2;
        if (c.well) {
            gWellFileName = file;
            Frontend::ReadWellFile();
        } else {
            gSurveyFileName = file;
            Frontend::ReadSurveyFile();
        }
        // UBound is the last valid index, so a count equal to it passes: with arrays up to 2, a
        // count of 2 is fine and 3 is problem 2. This is checked before the calculation, so that
        // its own changes cannot hide what the reader left.
        if (gStationCount < 0 || gStationCount > gStationDepth.UBound() || gStationCount > gStationInc.UBound() ||
            gStationCount > gStationAzi.UBound())
            r.problem = 2;
        CTCALC::gCalcInterval = c.interval;
        // A VbError is an accepted answer from the calculation only. From a reader it goes to the
        // outer handler and becomes problem 4, as does any other exception from either.
        try {
            CTCALC::CalculateWellProfile();
        } catch (const vb::VbError &) {
            // A survey the calculation refuses.
        }
        // An earlier problem is kept, as it came first.
        if (r.problem == 0 && (gResultCount < 0 || gResultCount > gResDepth.UBound()))
            r.problem = 3;
    } catch (...) {
        r.problem = 4;
    }
    r.boxes = answers.boxes;
    r.stations = gStationCount;
    r.results = gResultCount;
    r.peakKb = ProcStatusKiB(0, "VmHWM");
    [[maybe_unused]] const auto w = ::write(fd, &r, sizeof r);
    // _exit skips the static destructors and exit handlers the fork copied from the parent.
    _exit(0);
}

struct Outcome {
    bool failed = false;
    std::string why;
    double seconds = 0;
    long peakKb = 0;
    ChildReport report;
};

// Forks one child for the case, polls it until it ends or breaks a limit, then judges it by exit
// status and report. The file has to be complete and closed before the call.
Outcome RunCase(const QString &file, const Case &c, std::uint64_t answerSeed)
{
    int fds[2];
    if (pipe(fds) != 0) {
        // Status 2 means the bench itself could not run; 1 is for failed cases.
        std::perror("pipe");
        std::exit(2);
    }
    // Pending output would be copied into the child and could be printed twice.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(file, c, answerSeed, fds[1]);
    }
    // The parent has to drop its write end, otherwise the read below would block for ever after a
    // child that died without reporting.
    close(fds[1]);
    Outcome o;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (done == pid)
            break;
        const long rss = ProcStatusKiB(pid, "VmRSS");
        o.peakKb = std::max(o.peakKb, rss);
        // When both limits are passed, memory is the reason given. The report is not read on this
        // path, so its counts stay 0.
        if (rss > kMemoryLimitKb || o.seconds > kCaseSeconds) {
            o.failed = true;
            o.why = rss > kMemoryLimitKb ? "resident memory " + std::to_string(rss / 1024) + " MB"
                                         : "over " + std::to_string(int(kCaseSeconds)) + " s";
            kill(pid, SIGKILL);
            // Waits until the killed child is gone, so that no zombie is left for each such case.
            waitpid(pid, &status, 0);
            close(fds[0]);
            return o;
        }
        usleep(2000);
    }
    // Reading after the child's end works because the report is small enough for the pipe's
    // buffer, so the child's write does not wait for a reader. A child that wrote nothing gives 0
    // bytes here.
    const ssize_t got = read(fds[0], &o.report, sizeof o.report);
    close(fds[0]);
    o.peakKb = std::max(o.peakKb, o.report.peakKb);
    // The order sets the reason shown: a crash outranks a missing report, which outranks a
    // reported problem, then memory, then time.
    if (WIFSIGNALED(status)) {
        o.failed = true;
        o.why = std::string("crashed: ") + strsignal(WTERMSIG(status));
    } else if (got != ssize_t(sizeof o.report)) {
        o.failed = true;
        o.why = "ended without a report, status " + std::to_string(WEXITSTATUS(status));
    } else if (o.report.problem != 0) {
        o.failed = true;
        o.why = kProblems[o.report.problem];
    } else if (o.peakKb > kMemoryLimitKb) {
        o.failed = true;
        // The loop ends as soon as the child has, before its limit test, so a case that finished
        // just past the limit is caught here.
        o.why = "peak resident memory " + std::to_string(o.peakKb / 1024) + " MB";
    } else if (o.seconds > kCaseSeconds) {
        o.failed = true;
        o.why = "took " + std::to_string(o.seconds) + " s";
    }
    return o;
}

// One for each pair of kind and file type; a killed case adds no boxes.
struct KindTally {
    int cases = 0, failures = 0;
    double slowest = 0;
    long peakKb = 0;
    long boxes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 180;
    std::uint64_t seed = std::uint64_t(Clock::now().time_since_epoch().count());
    QString keep = QDir::current().filePath(QStringLiteral("hostile_survey_failures"));
    const QStringList args = app.arguments();
    // Without a file name, --replay falls through to the option loop and ends in the usage text.
    if (args.size() >= 3 && args[1] == QLatin1String("--replay")) {
        Case c;
        // Tested without the dot, so that kept files, named like "case12-dt5", are read as well
        // files too.
        c.well = args[2].endsWith(QLatin1String("dt5"), Qt::CaseInsensitive);
        c.interval = args.size() > 3 ? args[3].toInt() : 0;
        // RunCase works from the file's name, so the empty text and kind of this Case do not
        // matter.
        const Outcome o = RunCase(args[2], c, seed);
        std::printf("%s: %.0f ms, peak %.1f MB, %d boxes, %d stations, %d result points%s%s\n", qPrintable(args[2]),
                    o.seconds * 1000, double(o.peakKb) / 1024, o.report.boxes, o.report.stations, o.report.results,
                    o.failed ? ": FAIL " : "", o.why.c_str());
        return o.failed ? 1 : 0;
    }
    // An option missing its value, or a time of zero or less, ends in the usage text.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toULongLong();
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else if (bool ok = false; args[i].toDouble(&ok) > 0 && ok)
            seconds = args[i].toDouble();
        else {
            std::fprintf(stderr, "usage: hostile_survey [seconds] [--seed N] [--keep folder]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    // A seed taken from the clock is shown here, so that --seed can repeat the run.
    std::printf("hostile_survey: %.0f s, seed %llu, watchdog %.0f s and %ld MB a case\n", seconds,
                static_cast<unsigned long long>(seed), kCaseSeconds, kMemoryLimitKb / 1024);
    Rng rng(seed);
    // Keyed by kind, which sorts the final table; index 0 holds survey files and 1 well files.
    std::map<int, std::array<KindTally, 2>> tally;
    int failures = 0, cases = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The time is checked between cases only, so the last one may run past the end.
    while (Clock::now() < end) {
        Case c = MakeCase(rng);
        // Drawn from the same generator, so the run's seed fixes the box answers as well.
        const std::uint64_t answerSeed = rng();
        const QString file = dir.filePath(c.well ? QStringLiteral("case.dt5") : QStringLiteral("case.d15"));
        {
            // The inner scope closes the file, which flushes it to disk before the child reads it.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(c.text.data(), qint64(c.text.size())) != qint64(c.text.size())) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 2;
            }
        }
        const std::size_t size = c.text.size();
        // The child should not inherit the text: it would count in its memory.
        std::string().swap(c.text);
        const Outcome o = RunCase(file, c, answerSeed);
        ++cases;
        KindTally &t = tally[c.kind][c.well ? 1 : 0];
        ++t.cases;
        t.slowest = std::max(t.slowest, o.seconds);
        t.peakKb = std::max(t.peakKb, o.peakKb);
        t.boxes += o.report.boxes;
        if (o.failed) {
            ++t.failures;
            ++failures;
            // Made at a failure only, so a run without one leaves no folder behind.
            QDir().mkpath(keep);
            const QString kept = QDir(keep).filePath(QStringLiteral("case%1-%2").arg(cases).arg(c.well ? "dt5" : "d15"));
            // QFile::copy does not overwrite, so a file of the same name from an earlier run has
            // to go first.
            QFile::remove(kept);
            QFile::copy(file, kept);
            // The interval is printed because --replay takes it as an argument; the file does not
            // hold it.
            std::printf("FAIL case %d (%s, %s file, %zu bytes, interval %d, answers %llu): %s; kept as %s\n", cases,
                        kKinds[c.kind], c.well ? "well" : "survey", size, c.interval,
                        static_cast<unsigned long long>(answerSeed), o.why.c_str(), qPrintable(kept));
            std::fflush(stdout);
        }
        QFile::remove(file);
    }
    std::printf("\n%-14s %-6s %7s %8s %10s %9s %9s\n", "kind", "file", "cases", "failed", "slowest", "peak MB",
                "boxes");
    for (const auto &[kind, both] : tally) {
        for (int w = 0; w < 2; ++w) {
            const KindTally &t = both[std::size_t(w)];
            // An entry is made for both file types at once, so one of them may have had no case.
            if (t.cases == 0)
                continue;
            std::printf("%-14s %-6s %7d %8d %8.0f ms %9.1f %9ld\n", kKinds[kind], w ? "well" : "survey", t.cases,
                        t.failures, t.slowest * 1000, double(t.peakKb) / 1024, t.boxes);
        }
    }
    std::printf("\n%d cases, %d failed\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
