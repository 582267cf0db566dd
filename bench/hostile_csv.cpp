// The CSV reader against hostile files: for a number of seconds, generated and mutated CSV files
// (random bytes, huge fields, many commas, CR-only line ends, unbalanced quotes, NULs, bytes that
// are not UTF-8, long lines, a last line cut short, long files of short lines) each go through the
// header analysis, the grid pages, every row of every page and the conversion into a data file.
//
// Each case runs in a child process that the run watches: a case over 5 s, a resident memory
// over 100 MB, a crash, an exception that is not the program's own error, or a grid that breaks
// its own rules (a row with the wrong number of cells, file lines out of order, more rows written
// than read) fails; the file is kept in the run's folder. Errors the program raises for the file
// (a refusal, a cell it cannot read) are outcomes like any other.
//
//   build/bench/hostile_csv [seconds=180] [seed] [folder]
//   build/bench/hostile_csv --file <csv>        one file, in this process

#include "csvconvert/convertcsv.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Measured from just before the fork, so the child's start-up counts too; the report divides it by
// 1000, so it should stay a whole number of seconds.
constexpr qint64 kCaseLimitMs = 5000;
// 102400 KiB, applied twice: to the resident size the parent samples while the case runs, and to
// the peak the child reports at its end.
constexpr long kMemoryLimitKiB = 100 * 1024;

using Rng = std::mt19937_64;

// Both ends are included, and low must not exceed high, so a caller indexing a container passes
// size - 1 and must know that it is not empty.
int pick(Rng &rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
bool chance(Rng &rng, double p) { return std::bernoulli_distribution(p)(rng); }

// ---------------------------------------------------------------- files that convert

std::string dateText(Rng &rng, int day)
{
    // Months of 28 days keep each date valid: day 27 is 28 Jan, day 28 is 1 Feb, and day 336 is 1
    // Jan again.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int d = 1 + day % 28, m = 1 + (day / 28) % 12;
    char buf[32];
    // The form is drawn at each call, so one file mixes all four: day 60 comes out as 05-Mar-2024,
    // 2024-03-05, 05/03/2024 (day first) or 5 Mar 2024.
    switch (pick(rng, 0, 3)) {
    case 0: std::snprintf(buf, sizeof buf, "%02d-%s-2024", d, months[m - 1]); break;
    case 1: std::snprintf(buf, sizeof buf, "2024-%02d-%02d", m, d); break;
    case 2: std::snprintf(buf, sizeof buf, "%02d/%02d/2024", d, m); break;
    default: std::snprintf(buf, sizeof buf, "%d %s 2024", d, months[m - 1]); break;
    }
    return buf;
}

// Hours wrap at 24, so 3725 gives 01:02:05 and 86400 gives 00:00:00; the day carried over shows
// only in dateText.
std::string timeText(int second)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (second / 3600) % 24, (second / 60) % 60, second % 60);
    return buf;
}

std::string quotedField(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        // An inner quote is doubled, the CSV escape: a "b" c becomes "a ""b"" c" with the outer
        // quotes.
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string comment(Rng &rng)
{
    static const char *const words[] = {"trip", "ream, then pull", "the \"new\" bit", "circ\r\nstop", "R\xC3\xBChrwerk", "",
                                        "  ", "ok"};
    // The upper bound is the last index of words and must move with the list.
    std::string c = words[pick(rng, 0, 7)];
    // Only a separator, a quote or a line end forces quotes; the empty, the blank and the
    // non-ASCII comments go in bare.
    if (c.find_first_of(",\"\r\n") != std::string::npos)
        return quotedField(c);
    return c;
}

// A file the conversion takes: a header with a date column, or lines of a time and values.
std::string validFile(Rng &rng, int rows, int columns)
{
    // A file without dates gets no header at all, so its first line is already data. Comments need
    // the dated form, which puts them in about 28% of files (0.7 x 0.4).
    const bool dated = chance(rng, 0.7);
    const bool withComment = dated && chance(rng, 0.4);
    // Comes to 80% CR LF, 10% LF and 10% CR, one kind for the whole file; a CR LF inside a quoted
    // comment stays as it is.
    const char *end = chance(rng, 0.8) ? "\r\n" : (chance(rng, 0.5) ? "\n" : "\r");
    std::string out;
    if (dated) {
        out += chance(rng, 0.5) ? "Date,Time" : "date,TIME";
        for (int c = 1; c <= columns; ++c)
            out += chance(rng, 0.1) ? ",\"P " + std::to_string(c) + ", bar\"" : ",P" + std::to_string(c);
        if (withComment)
            out += ",TheComment";
        out += end;
    }
    int second = pick(rng, 0, 86399);
    for (int r = 0; r < rows; ++r) {
        // Steps of 0 to 5 s let times repeat but not go back. Past midnight a dated file moves to
        // the next day (86399 + 5 is day 1, 00:00:04), while an undated one starts again from
        // 00:00:00.
        second += pick(rng, 0, 5);
        if (dated)
            out += dateText(rng, second / 86400) + ',';
        out += timeText(second);
        // Eighths are exact in binary, so the text carries no rounding: 37 / 8.0 is written as
        // 4.625000.
        for (int c = 1; c <= columns; ++c)
            out += ',' + std::to_string(pick(rng, -5000, 5000) / 8.0);
        if (withComment)
            out += ',' + comment(rng);
        out += end;
    }
    return out;
}

// ---------------------------------------------------------------- hostile files

std::string randomBytes(Rng &rng, std::size_t n)
{
    static const char common[] = ",,,\"\r\n0123456789:-. ";
    std::string out(n, '\0');
    // Half the bytes come from the CSV characters, so that noise still breaks into fields, quotes
    // and lines. The - 2 leaves out the literal's closing NUL, which can still come from the other
    // half.
    for (char &c : out)
        c = chance(rng, 0.5) ? common[pick(rng, 0, int(sizeof common) - 2)] : char(pick(rng, 0, 255));
    return out;
}

// Makes single-byte replacements and insertions and short deletions, each at a place drawn from
// the file's current length. It stops early once the file is empty, as there is no position left
// to draw; the alphabet must hold at least one byte.
void mutate(Rng &rng, std::string &file, int edits, const std::string &alphabet)
{
    for (int e = 0; e < edits && !file.empty(); ++e) {
        const std::size_t at = std::size_t(pick(rng, 0, int(file.size()) - 1));
        const char c = alphabet[std::size_t(pick(rng, 0, int(alphabet.size()) - 1))];
        switch (pick(rng, 0, 2)) {
        case 0: file[at] = c; break;
        case 1: file.insert(file.begin() + long(at), c); break;
        // Near the end of the file fewer bytes may go than drawn, since erase stops at the last
        // one.
        default: file.erase(at, std::size_t(pick(rng, 1, 8))); break;
        }
    }
}

// The name is also the key of the tally in main, so kinds sharing a name would share a row. make
// is a plain function pointer, so its lambda cannot capture.
struct Kind {
    const char *name;
    std::string (*make)(Rng &);
};

// main draws from the whole table by its size, so a new entry needs no other change, but it alters
// which file a given seed and case number produce.
const Kind kKinds[] = {
    {"random bytes", [](Rng &rng) { return randomBytes(rng, std::size_t(pick(rng, 0, 64 * 1024))); }},
    {"mutated", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 500), pick(rng, 1, 12));
         // The length is given because the alphabet holds a NUL, at which a string built from the
         // bare literal would end.
         mutate(rng, f, pick(rng, 1, 40), std::string(",\"\r\n\0\x80\xff:-a9", 11));
         return f;
     }},
    {"huge field", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 20), pick(rng, 1, 4));
         // Up to 3 MiB, a dozen of the reader's blocks: a field in a line costs about 11 bytes of
         // memory a byte on its way through the grid and the conversion, which keeps the largest
         // case near 50 MB, well inside the watchdog's limit (6 MiB came to 88-97 MB).
         const std::size_t size = std::size_t(pick(rng, 1, 3)) << 20;
         std::string field(size, 'x');
         // Three fields in ten are broken up by line ends and commas at most 4096 bytes apart.
         // With quotes around them they remain one field; without, they split into many fields and
         // lines.
         if (chance(rng, 0.3))
             for (std::size_t i = 0; i < size; i += std::size_t(pick(rng, 1, 4096)))
                 field[i] = chance(rng, 0.5) ? '\n' : ',';
         const bool quoted = chance(rng, 0.5);
         // The first field, a name in the header (or a value of a headerless first line), or a
         // field of a later line.
         const int where = pick(rng, 0, 2);
         // The second comma of the file: in a dated file it stands after Time, so the field lands
         // before the first value's name. Where a search finds nothing, npos + 1 wraps to 0 and
         // the field goes to the very start, as for a file with no LF.
         const std::size_t comma = f.find(',', f.find(',') + 1);
         const std::size_t at = where == 0 ? 0 : where == 1 ? comma + 1 : f.find('\n') + 1;
         // The added comma makes it a field of its own, which pushes the rest of that line one
         // column to the right.
         f.insert(at, quoted ? quotedField(field) + "," : field + ",");
         return f;
     }},
    {"many commas", [](Rng &rng) {
         const std::size_t commas = std::size_t(pick(rng, 1000, 2 << 20));
         std::string f = chance(rng, 0.5) ? "Date,Time" : "10:00:00";
         f += std::string(commas, ',');
         f += "\r\n";
         // The second line has about half the commas of the first, so the two disagree on the
         // number of fields.
         if (chance(rng, 0.5))
             f += "05-Mar-2024,10:00:00" + std::string(commas / 2, ',') + "1\r\n";
         return f;
     }},
    {"many columns", [](Rng &rng) {
         const int columns = pick(rng, 1900, 2100);
         std::string f = "Date,Time";
         for (int c = 1; c <= columns; ++c)
             f += ",C" + std::to_string(c);
         f += "\r\n";
         for (int r = 0; r < pick(rng, 1, 300); ++r) {
             f += "05-Mar-2024," + timeText(r);
             // Steps of 1 to 3 write about half as many values as the header has names; they are
             // packed to the left, so the row is short rather than full of gaps.
             for (int c = 1; c <= columns; c += pick(rng, 1, 3))
                 f += ",1.5";
             f += "\r\n";
         }
         return f;
     }},
    {"CR only", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 2000), pick(rng, 1, 12));
         std::string out;
         // A CR LF becomes one CR and a lone LF becomes a CR, inside quoted comments too. The look
         // back reads f, which is not changed, so a CR already written cannot mislead it.
         for (std::size_t i = 0; i < f.size(); ++i)
             if (!(f[i] == '\n' && i > 0 && f[i - 1] == '\r'))
                 out += f[i] == '\n' ? '\r' : f[i];
         return out;
     }},
    {"unbalanced quotes", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 2000), pick(rng, 1, 12));
         mutate(rng, f, pick(rng, 1, 6), "\"");
         return f;
     }},
    {"NULs", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 2000), pick(rng, 1, 12));
         // Built by count because the literal "\0" would convert to an empty string, which mutate
         // cannot draw from.
         mutate(rng, f, pick(rng, 1, 50), std::string(1, '\0'));
         return f;
     }},
    {"not UTF-8", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 2000), pick(rng, 1, 12));
         mutate(rng, f, pick(rng, 1, 30), "\x80\xB0\xC3\xE2\xF0\xFC\xFF\xED\xA0");
         return f;
     }},
    {"long lines", [](Rng &rng) {
         std::string f = "Date,Time,A,B\r\n";
         for (int r = 0; r < pick(rng, 1, 8); ++r) {
             std::string line = "05-Mar-2024," + timeText(r);
             const std::size_t length = std::size_t(pick(rng, 100 * 1024, 2 << 20));
             // Cells are added whole, so a line may pass the length by a few bytes. At 100 KiB it
             // already has some 20,000 cells under a header of four names.
             while (line.size() < length)
                 line += chance(rng, 0.9) ? ",12.5" : ",\"a,b\"";
             f += line + "\r\n";
         }
         return f;
     }},
    {"last line cut", [](Rng &rng) {
         std::string f = validFile(rng, pick(rng, 1, 2000), pick(rng, 1, 12));
         // The cut can fall anywhere: inside a quoted comment, between CR and LF, at 0 for an
         // empty file, or at the full size for no cut.
         f.resize(std::size_t(pick(rng, 0, int(f.size()))));
         return f;
     }},
    {"long file of short lines", [](Rng &rng) {
         const int lines = pick(rng, 10000, 40000);
         std::string f;
         // A line such as 00:00:00,1 takes 11 bytes with its LF; the twelfth leaves room for the
         // occasional blank line.
         f.reserve(std::size_t(lines) * 12);
         for (int r = 0; r < lines; ++r) {
             f += timeText(r) + ",1";
             // About one line in fifty is followed by a blank one.
             f += chance(rng, 0.02) ? "\n\n" : "\n";
         }
         if (chance(rng, 0.5))
             f.append(std::size_t(pick(rng, 1000, 500000)), '\n');
         return f;
     }},
};

// ---------------------------------------------------------------- one case


// What a case came to, as the child tells it.
struct Outcome {
    std::string kind; // "converted", "refused", "error <n>", or a failure
    // Set for broken rules and foreign exceptions, not for a refusal or a numbered error; it
    // decides whether the file is kept and whether the run's status is 1.
    bool failed = false;
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The whole path of a file through the reader and the writer.
Outcome runCase(const QString &csv, const QString &mdb)
{
    using namespace ConvertCSVtoMDB;
    // The empty suffix is the data file itself, the others are SQLite's side files. A case killed
    // halfway can leave them behind, and they must not be taken up with the next case's file.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(mdb + QString::fromLatin1(suffix));
    // The conversion takes its input through these globals, so they are set before the first call.
    // runCase runs only in the forked child, so the parent's copies do not change.
    gCSVFileName = csv;
    gMDBFileName = mdb;
    gJobStartDate = QStringLiteral("05-Mar-2024");
    try {
        AnalyseHeader();
        CsvGrid grid;
        grid.load();
        // Kept across pages, not reset for each. Starting from 0 also demands that the first row's
        // line is at least 1; gaps are allowed, a repeated or smaller number is not.
        qint64 previousLine = 0;
        for (int p = 0; p < grid.pageCount(); ++p)
            for (int r = 0; r < grid.rowCount(p); ++r) {
                if (grid.row(p, r).size() != grid.columnCount())
                    return {"a row with " + std::to_string(grid.row(p, r).size()) + " cells in a grid of " +
                                std::to_string(grid.columnCount()),
                            true};
                const qint64 line = grid.fileLine(p, r);
                if (line <= previousLine)
                    return {"file line " + std::to_string(line) + " after " + std::to_string(previousLine), true};
                previousLine = line;
            }
        (void)FirstDataField();
        (void)CreateMDBSchema();
        WriteDefaultGraphSettings();
        for (int p = 0; p < grid.pageCount(); ++p) {
            (void)WriteLogDataFromGrid(grid, p);
            WriteSummaryFromComments(grid, p);
        }
        // Must come before the count below, which opens the finished file anew, read-only, through
        // a connection of its own.
        FinishDataFile();
        // The rows written are the rows read, or fewer when a row could not be written.
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        const qint64 written = con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong();
        if (written > grid.totalRows())
            return {std::to_string(written) + " rows written of " + std::to_string(grid.totalRows()) + " read", true};
        return {"converted", false};
    } catch (const vb::VbError &e) {
        // Any VbError, from whichever step above, is an accepted outcome; the refusal is only
        // named apart so that the table counts it separately.
        if (e.number() == kErrCsvRefused)
            return {"refused", false};
        return {"error " + std::to_string(e.number()), false};
    } catch (const std::exception &e) {
        return {std::string("exception: ") + e.what(), true};
    } catch (...) {
        // Without this, an exception of some other type would end the child by abort and be told
        // as a crash.
        return {"unknown exception", true};
    }
}

struct Result {
    Outcome outcome;
    qint64 ms = 0;
    // The greater of the parent's samples and the child's own figure; for a child that was killed
    // or crashed, the samples alone.
    long peakKiB = 0;
};

// Runs the case in a child process under the watchdog.
Result watched(const QString &csv, const QString &mdb)
{
    int fds[2];
    // Status 3 sets this apart from 1 for failed cases and 2 for a folder or case file that could
    // not be written.
    if (pipe(fds) != 0)
        std::exit(3);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The peak counts from here, not from what the run held before the fork.
        if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
            // On Linux, writing 5 here resets the peak resident size, which VmHWM shows, to the
            // current size.
            std::fputs("5", f);
            std::fclose(f);
        }
        int argc = 1;
        char name[] = "hostile_csv";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        qInstallMessageHandler(quiet);
        const Outcome o = runCase(csv, mdb);
        // One letter, the peak in KiB, a blank, then the outcome, for example "K20480 converted";
        // the parent takes it apart by these positions.
        const std::string report = (o.failed ? "F" : "K") + std::to_string(ProcStatusKiB(0, "VmHWM")) + " " + o.kind;
        // The parent reads only after the child has ended, so the report must fit in the pipe's
        // buffer or the child would wait here until the time limit.
        [[maybe_unused]] const ssize_t n = write(fds[1], report.data(), report.size());
        close(fds[1]);
        // Leaves without exit handlers and without flushing the stdio buffers copied at the fork,
        // so the parent's pending output is not printed twice.
        _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // pipe.
    close(fds[1]);
    Result result;
    long rssPeak = 0;
    int status = 0;
    bool over = false;
    for (;;) {
        // Does not wait, so that the limits can be checked between looks at the child.
        const pid_t done = waitpid(child, &status, WNOHANG);
        result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (done == child)
            break;
        // A sample about every 5 ms stops a case that keeps growing, but can miss a short spike;
        // the child's own peak covers that further down.
        rssPeak = std::max(rssPeak, ProcStatusKiB(child, "VmRSS"));
        if (result.ms > kCaseLimitMs || rssPeak > kMemoryLimitKiB) {
            over = true;
            kill(child, SIGKILL);
            // Waits for the killed child to be gone, so no zombie is left and it no longer holds
            // the data file when the next case removes it.
            waitpid(child, &status, 0);
            break;
        }
        pollfd none{};
        // With no descriptors to watch, poll is simply a pause of 5 ms.
        poll(&none, 0, 5);
    }
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, std::size_t(n));
    close(fds[0]);
    result.peakKiB = rssPeak;
    // Tested first because the watchdog's own SIGKILL would otherwise read as a crash. When both
    // limits are passed, the time is the one named.
    if (over) {
        result.outcome = {result.ms > kCaseLimitMs ? "over " + std::to_string(kCaseLimitMs / 1000) + " s"
                                                   : "over " + std::to_string(kMemoryLimitKiB / 1024) + " MB resident",
                          true};
    } else if (WIFSIGNALED(status)) {
        result.outcome = {std::string("crashed: ") + strsignal(WTERMSIG(status)), true};
    } else if (report.empty()) {
        result.outcome = {"ended without a report, exit " + std::to_string(WEXITSTATUS(status)), true};
    } else {
        const std::size_t blank = report.find(' ');
        // atol skips the letter and stops at the blank: "K20480 converted" gives 20480. Only the
        // first blank splits, so an outcome may contain blanks itself.
        result.peakKiB = std::max(rssPeak, std::atol(report.c_str() + 1));
        result.outcome = {report.substr(blank + 1), report[0] == 'F'};
        // Overrides whatever the child reported, so even a converted file fails when its peak was
        // too high.
        if (result.peakKiB > kMemoryLimitKiB)
            result.outcome = {"peak " + std::to_string(result.peakKiB / 1024) + " MB resident", true};
    }
    return result;
}

bool writeFile(const QString &path, const std::string &bytes)
{
    // Opening with WriteOnly truncates, so nothing of a longer previous case remains after the new
    // bytes.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--file") == 0) {
        const QString csv = QString::fromLocal8Bit(argv[2]);
        // The process id in the name keeps runs at the same time from sharing a data file.
        const Result r = watched(csv, QDir::temp().filePath(QStringLiteral("hostile_csv_%1.mdb").arg(getpid())));
        std::printf("%s: %s, %lld ms, %ld MB peak\n", argv[2], r.outcome.kind.c_str(), qlonglong(r.ms), r.peakKiB / 1024);
        return r.outcome.failed ? 1 : 0;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::uint64_t(std::time(nullptr));
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                    : QDir::temp().filePath(QStringLiteral("hostile_csv-%1").arg(seed));
    if (!QDir().mkpath(folder))
        return 2;
    std::printf("seed %llu, %d s, cases in %s\n", static_cast<unsigned long long>(seed), seconds, qPrintable(folder));
    std::fflush(stdout);

    struct Tally {
        int cases = 0;
        int failures = 0;
        qint64 maxMs = 0;
        long maxKiB = 0;
        std::map<std::string, int> outcomes;
    };
    std::map<std::string, Tally> tallies;
    const QString csv = QDir(folder).filePath(QStringLiteral("case.csv"));
    const QString mdb = QDir(folder).filePath(QStringLiteral("case.mdb"));
    int failures = 0;
    QElapsedTimer run;
    run.start();
    // The clock is read only between cases, so the last case may run past the end.
    for (std::uint64_t n = 0; run.elapsed() < qint64(seconds) * 1000; ++n) {
        // Each case has a generator of its own, so case n does not depend on the cases before it
        // or on how many a machine gets through: seed 7, case 3 starts from 7000024.
        Rng rng(seed * 1000003 + n);
        const Kind &kind = kKinds[std::size_t(pick(rng, 0, int(std::size(kKinds)) - 1))];
        const std::string bytes = kind.make(rng);
        if (!writeFile(csv, bytes))
            return 2;
        const Result r = watched(csv, mdb);
        Tally &t = tallies[kind.name];
        ++t.cases;
        t.maxMs = std::max(t.maxMs, r.ms);
        t.maxKiB = std::max(t.maxKiB, r.peakKiB);
        // Failure texts carry line numbers and sizes that would each make an entry of their own,
        // so the table counts them together as "failed"; the full text is on the FAIL line.
        const std::string shown = r.outcome.kind.rfind("error ", 0) == 0 || !r.outcome.failed ? r.outcome.kind : "failed";
        ++t.outcomes[shown];
        if (r.outcome.failed) {
            ++t.failures;
            ++failures;
            const QString kept = QDir(folder).filePath(QStringLiteral("failure-%1.csv").arg(n));
            // QFile::copy does not overwrite, so a file kept by an earlier run in the same folder
            // has to go first.
            QFile::remove(kept);
            QFile::copy(csv, kept);
            std::printf("FAIL case %llu (%s, %zu bytes): %s, %lld ms, %ld MB; kept as %s\n", static_cast<unsigned long long>(n),
                        kind.name, bytes.size(), r.outcome.kind.c_str(), qlonglong(r.ms), r.peakKiB / 1024, qPrintable(kept));
            std::fflush(stdout);
        }
    }
    std::printf("\n%-26s %6s %6s %8s %8s  outcomes\n", "kind", "cases", "fails", "max ms", "max MB");
    // Rows come in order of name, and a kind that was never drawn has none.
    for (const auto &[name, t] : tallies) {
        std::string outcomes;
        for (const auto &[o, count] : t.outcomes)
            outcomes += (outcomes.empty() ? "" : ", ") + o + " " + std::to_string(count);
        std::printf("%-26s %6d %6d %8lld %8ld  %s\n", name.c_str(), t.cases, t.failures, qlonglong(t.maxMs), t.maxKiB / 1024,
                    outcomes.c_str());
    }
    std::printf("%d failure(s)\n", failures);
    // Only the scratch files go; the kept failure files stay in the folder.
    QFile::remove(csv);
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(mdb + QString::fromLatin1(suffix));
    return failures ? 1 : 0;
}
