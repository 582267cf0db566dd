#pragma once
// The data file's summary for views of long ranges: for every whole minute and every hour of the
// recorded rows, each display parameter's least, greatest, first and last value, as RowValues
// gives them with the formulas' running statistics taken from the file's first row on, and at the
// end of each minute those statistics themselves. A zoomed page whose pixel rows hold whole
// minutes reads these in place of its rows, so it costs its pixel rows, not its span; a page
// that reads rows starts the statistics from the minute before it, so a formula shows the same
// value at a moment whatever the zoom.
//
// The file being recorded keeps it in tables of its own beside the rows, brought up to the last
// whole minute while rows are recorded. Any other file (played back, opened read-only) is never
// written: its summary is made a little at a time into a file of the user's cache folder
// (summarycache.h), unless the file already holds one, up to date for the definitions, made while
// it was recorded. Rows recorded out of time order (a clock set back) end it there; what lies past
// its end is read from the rows.

#include "platform/database.h"
#include "rowvalues.h"

#include <QString>

#include <cmath>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dbase::ViewSummary {

inline constexpr int kMinute = 60;
inline constexpr int kTenMinutes = 600;
inline constexpr int kHour = 3600;
// The lengths of the buckets kept, shortest first.
inline constexpr int kLevels[] = {kMinute, kTenMinutes, kHour};

// A table for each length of bucket, keyed by its start (seconds): a bucket is read in place.
inline const QString kMinuteTable = QStringLiteral("logSummaryMinutes");
inline const QString kTenMinuteTable = QStringLiteral("logSummaryTenMinutes");
inline const QString kHourTable = QStringLiteral("logSummaryHours");
const QString &LevelTable(int level);
inline const QString kStateTable = QStringLiteral("logSummaryState");

enum CellFlags : std::uint8_t {
    kAny = 1,       // at least one value
    kGapBefore = 2, // a row without value before the first value (any such row when none)
    kGapAfter = 4,  // a row without value after the last value (any such row when none)
};

// One parameter over one minute or hour.
struct Cell {
    float least = 0, most = 0, first = 0, last = 0;
    std::uint16_t firstOffset = 0, lastOffset = 0; // seconds from the start of the minute or hour
    std::uint8_t flags = 0;
    bool any() const { return flags & kAny; }
    // One row's value (NaN for none), `offset` seconds into the bucket, rows in time order.
    void add(float v, std::uint16_t offset);
    // The cell of the next bucket, `shift` seconds after this one's start.
    void merge(const Cell &later, std::uint16_t shift);
};

// The cells of one stored bucket, each taken apart only when asked for.
class Cells {
public:
    Cells(const char *cells, int count) : m_cells(cells), m_count(count) {}
    int count() const { return m_count; }
    Cell operator[](int i) const;

private:
    const char *m_cells;
    int m_count;
};

// The row's second: its date-time in whole seconds.
inline long long SecondOf(double when) { return static_cast<long long>(std::llround(when * 86400.0)); }

// What the summary's values hold for: the parameters, their gains and offsets, and the formulas.
QString DefinitionsKey();

// What the open file held at a moment, without a query: what was read from it then may be used
// again while the mark is the same (no row or summary written by any connection since). Inside
// a transaction its changes are -1: nothing read then is used again.
struct FileMark {
    std::uint64_t open = 0; // the connection's open
    QString path;
    long long changes = -1; // this connection's own, committed or not
    long long version = -1; // every connection's commits
    bool operator==(const FileMark &) const = default;
};
FileMark MarkOf(db::Connection &con);
// Drops the reads kept for views.
void ForgetKeptReads();

// Brings the summary the open file holds up to its last whole minute, working at most about
// `budgetMs`: for the file being recorded. True when nothing is left to do now (also when the
// file cannot hold it: read-only, or something other than rows is being written).
bool Keep(db::Connection &con, double budgetMs);
// The same for the summary of the rows of `rows` kept in `summary`, another file (the cache's):
// `rows` is only read.
bool KeepApart(db::Connection &rows, db::Connection &summary, double budgetMs);

// The summary of the file open for recording or playback (State().m_MainCon): kept in the file
// while it is recorded, in the user's cache folder while it is played back. Called by the main
// window between readings and ticks; true when nothing is left to do now.
bool KeepOpenFile(double budgetMs);

// Whether `summary` holds the summary of the rows of `rows` for the definitions as they stand,
// taken whole up to the newest minute of the rows (or ended by a row out of time order).
bool UpToDate(db::Connection &rows, db::Connection &summary);
// The same for the summary a file holds of its own rows.
bool HeldUpToDate(db::Connection &con);

// A view's reads of the summary of the open file, for the definitions as they stand: the one the
// file holds, or for a file that is not being recorded, the one kept for it in the user's cache
// folder.
class Reader {
public:
    explicit Reader(db::Connection &con);
    // Reads the summary `con` itself holds, wherever the open file's is kept.
    struct Held {};
    Reader(db::Connection &con, Held);
    // A summary is there for these definitions.
    bool usable() const { return m_usable; }
    // Whole minutes are summarized below this second.
    long long through() const { return m_through; }
    // The buckets of `level` whose start lies in [from, to), in time order. A read is kept for
    // views of the same range while the file is unchanged, unless `keep` is false (the summary's
    // own reads as it is made).
    void Buckets(int level, long long from, long long to, const std::function<void(long long start, const Cells &cells)> &f,
                 bool keep = true);
    // The formulas' statistics as they stood at `minute` (a minute's start, at most through()):
    // after the last summarized minute before it; fresh when none is.
    std::vector<RowValues::Statistics> StatisticsAt(long long minute);

private:
    // Reads the summary `con` holds for the definitions of that key.
    Reader(db::Connection &con, const QString &definitions);
    void readHeld(const QString &definitions);
    db::Connection *m_con;
    bool m_usable = false;
    bool m_stopped = false; // ended by a row out of time order
    long long m_through = 0;
};

} // namespace dbase::ViewSummary
