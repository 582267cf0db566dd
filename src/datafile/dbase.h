#pragma once
// The data file: one SQLite database per recording (named ".mdb" like the files of old) with the
// tables logData (one row per reading), GraphSettings (one row per parameter) and SummaryReport.
//
// Layout of a file made by CreateDataFile:
//   logData       "ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT 'YYYY-MM-DD',
//                 "Time" TEXT 'HH:MM:SS', one REAL column per device parameter (column names
//                 by ColumnName); index on (Date, Time)
//   GraphSettings "ParameterName", "units" TEXT(50), "Minimum", "Maximum" REAL,
//                 "NumberFormat" TEXT(50), "GraphNumber", "CurveColor" INTEGER; row k describes
//                 logData column k + 3
//   SummaryReport "Date", "Time" TEXT, REAL columns of the summarised parameters and of the
//                 additional fields, and last the comment column (TEXT)
// Recording uses the write-ahead journal and commits every row before AppendLogRow returns, unless
// another program keeps the file locked for writing or its disk is full: the row then waits in
// memory, in order, for the next.

#include "platform/database.h"
#include "settings/parameters.h"

#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace dbase {

// The open logData table of the current file: for recording an insert of one row per reading,
// for playback the rows of a query.
class LogTable {
public:
    // Prepares the insert; every device parameter is matched to its column by name. A named
    // parameter without a column of its own refuses the file.
    void openForAppend(std::shared_ptr<db::Connection> con);
    // Rows for playback (the playback command uses "SELECT * FROM logData").
    void openQuery(std::shared_ptr<db::Connection> con, const QString &sql);
    // The same with values bound (playback going on from a row of the file).
    void openQuery(std::shared_ptr<db::Connection> con, const QString &sql, const QVariantList &values);
    bool isOpen() const;
    bool isAppending() const { return m_insert.has_value(); }
    // Appending ends with the file left whole (CopyLogIntoFile), said when it cannot be unless
    // `tell` is false.
    void close(bool tell = true);

    // Writes one committed row; values are entries 1.. of gValues. At least once a minute (on
    // the program's clock) the rows reach the file itself, not only its write-ahead log. A file
    // that another program keeps locked for writing longer than a short wait, or whose disk is
    // full, keeps the row waiting in memory, in order, with its own time, and it goes in first
    // with the next one; any other failure (an I/O error, a file system turned read-only, leave
    // to write taken away) keeps it waiting all the same, and is said once (takeFailedNotice).
    // A file that is no longer the file at its path (renamed, removed, its folder removed or
    // renamed, its disk taken away: the device and inode are compared before every write) takes
    // no row: the rows wait, and they go into it again once it is back at its path; meanwhile its
    // write-ahead log and index go where it went (db::Connection::followFile). `utcOffset`: the
    // clock's offset east of UTC in seconds, kept with the file at the first row and at each
    // change (utcoffsets.h).
    void append(const QString &date, const QString &time, int utcOffset);
    // Why rows wait (Gone: the file is no longer at its path, with or without rows waiting).
    enum class Wait { None, Locked, DiskFull, Failed, Gone };
    Wait waitReason() const { return m_gone ? Wait::Gone : m_waiting.empty() ? Wait::None : m_wait; }
    // Looks whether the file is still the one at its path; false (and Gone) when it is not.
    bool lookAtPath();
    bool fileGone() const { return m_gone; }
    // True once each time the file is found gone, for the one notice of it.
    bool takeGoneNotice();
    // Rows wait because the file could not be written (Failed).
    bool writeFailed() const { return !m_waiting.empty() && m_wait == Wait::Failed; }
    // True once for the recording into this table, when its rows first wait for a failed write.
    bool takeFailedNotice();
    // Recording into the file has ended whole (Stop with every row in): what becomes of the file
    // from here on is no longer the recording's.
    void finish() { m_finished = true; }
    // Stop came while rows waited: once they are in, recording into the file ends as at Stop.
    void stopWhenWritten() { m_stopWhenWritten = true; }
    bool stoppingWhenWritten() const { return m_stopWhenWritten && !m_finished; }
    // The rows waiting in `from` (another table of the same parameters) wait here now, before any
    // of this table's own, each with its own time.
    void adoptWaiting(LogTable &from);

    // The words of the failure that keeps rows waiting (Failed).
    const QString &waitError() const { return m_waitError; }
    // Whether the rows waiting take more memory than may be spared for them.
    bool beyondMemory();
    // The caller's transaction, in which append wrote its rows (a row with its alarms), has
    // committed: they are in the file.
    void rowsCommitted();
    // It was rolled back: its rows wait again and are tried on their own at once (a failure that
    // is not a wait raises there).
    void rowsRolledBack();
    // Recording gives up the rows still waiting: they are let go of. Their number, and the date
    // and time texts (as stored) of the first and the last.
    struct LetGo {
        std::size_t rows = 0;
        QString firstDate, firstTime, lastDate, lastTime;
    };
    LetGo letGoOfWaiting();
    // The same of the rows waiting, which go on waiting.
    LetGo waitingSpan() const;
    // The copy into the file itself when it is due; appended inside a transaction, the row's
    // copy waits for this call after the commit.
    void copyWhenDue();
    // The rows not written yet.
    std::size_t waitingRows() const { return m_waiting.size(); }
    // Writes the rows waiting, waiting up to `ms` for the file; the number still waiting.
    std::size_t writeWaiting(int ms);
    // Every row appended so far into the file itself now (CopyLogIntoFile, said unless `tell` is
    // false); true when whole.
    bool copyIntoFile(bool tell = true);
    // The rows of a query; after letGoOfRead, read again from the row it stood on.
    db::Recordset &rows();
    // A query walked by ID (playback) holds no read of the file until its rows are wanted again:
    // a read held would keep the recorder of the file (another copy) from copying its log into
    // the file. Its place (the row it stands on, or its end) is kept.
    void letGoOfRead();
    // The logData column that each device parameter is written to (empty for none), 1-based.
    const QStringList &targetColumns() const { return m_targets; }
    const std::shared_ptr<db::Connection> &connection() const { return m_con; }
    // The ID of the row written last by append, 0 before the first.
    qint64 writtenId() const { return m_hasWritten ? m_writtenId : 0; }

    // The current row: after append the row just written, for a query the row it stands on.
    // A caller finds its columns once with columnOf; reading a value then runs no query.
    bool hasCurrentRow() const;
    // The row's column named exactly name, or -1.
    int columnOf(const QString &name) const;
    // The names of the row's columns, in order.
    QStringList columnNames() const { return m_insert ? m_columns : m_rows.fieldNames(); }
    // Raises "Subscript out of range" for a column the row does not have, and "Object variable
    // not set" when there is no current row.
    QVariant currentValue(int column) const;
    // Changes at every open and close, across all tables, so column numbers found for one
    // opening are known to be stale after another.
    quint64 generation() const { return m_generation; }

private:
    void renew();
    // Why the rows could not go in: they wait, and the kind of wait is kept.
    void noteFailure(const db::DbError &e);
    static db::DbError readOnlyError();
    std::shared_ptr<db::Connection> m_con;
    std::optional<db::Statement> m_insert;
    std::vector<int> m_parameterOfValue; // parameter j for each bound value after Date and Time
    QStringList m_targets;
    db::Recordset m_rows;
    void readAgain();
    bool m_letGo = false;     // the query's read was let go of at its row m_letGoId, or at its end
    bool m_letGoAtEnd = false;
    qint64 m_letGoId = 0;
    // Appending: the logData columns and the values of the row written last.
    QStringList m_columns;
    std::vector<int> m_columnOfValue; // column of each bound value after Date and Time
    std::array<int, 3> m_keyColumns{-1, -1, -1}; // ID, Date, Time
    // The row written last, kept as written; a reader of the current row gets its QVariants.
    enum Source { kNone = -4, kId = -3, kDate = -2, kTime = -1 }; // or the index of a bound value
    std::vector<int> m_sourceOfColumn;
    qint64 m_writtenId = 0;
    QString m_writtenDate, m_writtenTime;
    std::vector<double> m_writtenValues;
    bool m_hasWritten = false;
    quint64 m_generation = 0;
    qint64 m_checkpointTick = 0; // Clock::TickMs of the last copy into the file
    struct WaitingRow {
        QString date, time;
        std::vector<double> values; // one for each bound value after Date and Time
        int utcOffset = 0;
    };
    // The offset the file keeps for its last row, as far as this recording knows; none at its
    // start and after a write was rolled back (an offset written again is harmless).
    std::optional<int> m_offsetKept;
    bool needsOffset(const WaitingRow &row) const { return m_offsetKept != row.utcOffset; }
    std::deque<WaitingRow> m_waiting;
    void writeRows();
    void insertRow(const WaitingRow &row);
    // The first n rows waiting are in the file, the last of them as `id`.
    void wrote(std::size_t n, qint64 id);
    std::size_t rowBytes() const;
    Wait m_wait = Wait::None;    // of the last write that failed
    QString m_waitError;
    bool m_failedNoticeDue = false; // a failed write is to be said
    bool m_failureNoticed = false;  // and was, for this table
    std::size_t m_inFlight = 0;  // rows written in the caller's transaction, not yet committed
    std::size_t m_memoryLimit = 0; // for the rows waiting, looked at again from time to time
    qint64 m_memoryTick = 0;
    qint64 m_wholeTick = 0;      // and of the last one that was whole
    bool m_copyBehind = false;   // the last copy was not whole
    bool m_gone = false;         // the last look found the file no longer at its path
    bool m_goneNoticeDue = false; // and that is still to be said
    bool m_finished = false;
    bool m_stopWhenWritten = false;
};

// The main window's data-file members. The main window owns them once it exists (it installs its
// own with SetState); until then a process-wide one serves.
struct DataFileState {
    std::shared_ptr<db::Connection> m_MainCon; // current data file, recording or playback
    std::unique_ptr<LogTable> m_MainRecSet;    // its open logData table
    bool bAtPlayBack = false;                  // set by the playback command, cleared by Stop
};
DataFileState &State();
void SetState(DataFileState *state); // nullptr restores the process-wide one

// What the data file asks of the windows above it. The main window installs them at start-up;
// until it does, nothing is asked (the flags stay as they are) and no graph window is rebuilt.
struct Hooks {
    // frmIncParams: the user picks which of file parameters 1..count are drawn (GraphVisible).
    std::function<void(std::int16_t count)> ShowIncParams;
    // frmIncParamInSum: the user picks which of device parameters 1..count go into the summary
    // report (InSummary) and names the additional fields (gSummaryExtraFields).
    std::function<void(std::int16_t count)> ShowIncParamInSum;
    // General::GroupGraphParameters of the graph windows: regroups display entries 1..count into
    // graph slots. Without it the slots are regrouped with no window.
    std::function<void(std::int16_t count)> GroupGraphParameters;
    // Unloads the graph window of a slot and loads a new one for it (GraphFormNew with its
    // formIndex set), shown when `show`: a renamed parameter's window then shows the new name.
    std::function<void(std::int16_t slot, bool show)> RebuildGraphWindow;
};
// Members left empty do nothing.
void Install(Hooks hooks);
void Reset();

// The 37 characters taken out of parameter names to make column names, in their order.
const QStringList &gFieldNameBadChars();

// The name without the characters of gFieldNameBadChars.
QString CleanFieldName(const QString &text);
// The column of device parameter j: the cleaned name, or "BLANK" & j when that is "BLANK" or empty.
QString ColumnName(int j, const QString &name);

// Data file operations.
void OpenDataFile(const QString &path);
// Appending to the file of the open connection; a log table open before is closed first. Rows it
// kept waiting for its file that still cannot go there (its disk full) wait on in this one, each
// with its own time. When the file of that table is no longer at its path, its rows waiting go on
// into this one when it was made as its copy (OpenOrCreateDataFile), else it is saved beside it
// (SaveLostRecording).
void OpenLogTable();
// Recording into the file ends: its rows still waiting go in (waiting a little longer for the
// file), the table closes with the file left whole (CopyLogIntoFile), and the file is let go.
// Raises, naming how many, when rows were lost. A file no longer at its path is saved to the data
// folder (SaveLostRecording), and the rows waiting for a file that cannot be written are saved
// apart (SaveWaitingApart), and said.
void CloseLogTable();
// Stop: the rows still waiting go in, the file is left whole while it stays open
// (CopyLogIntoFile), and it is let go; while rows wait (its disk full, a lock) it stays held and a
// box says how many: they go on waiting (RetryWaitingRows) until the file takes them or Connect.
// A file no longer at its path is saved elsewhere (SaveLostRecording), and the rows waiting for a
// file that cannot be written are saved apart (SaveWaitingApart), and said.
void FinishRecording();
// The rows waiting for a recording file that cannot be written (Failed: an I/O error, a file
// system turned read-only, leave to write taken away) saved to a new file in `folder`
// (General::DefaultDataFolder() when empty, else the home folder) named as that file (numbered:
// it is there), each with its own time; the file keeps what it holds, and recording into it ends.
// What was saved and what could not be (counted, with when), to be said once; empty when no rows
// wait for such a failure.
QString SaveWaitingApart(const QString &folder = QString());

// The file recording goes into is no longer at its path. Its rows so far and the readings waiting
// are never dropped: the next file recording opens takes them (a new one is made as a copy of the
// lost file, with SQLite's backup of the connection still open on it), or, when recording ends
// without another file (Stop, the switch turned off, Connect, Exit, memory running short), they are
// saved to a new file in `folder` (General::DefaultDataFolder() when empty, else the home folder)
// named as the lost file (numbered when that name is taken). The lost file is let go. What was
// saved and what could not be, to be said once; empty when recording is not into a lost file.
QString SaveLostRecording(const QString &folder = QString());
// Whether the recording file is no longer at its path (looked at now).
bool RecordingFileGone();
// The same, or rows wait because it cannot be written: another file is worth choosing.
bool RecordingFileFails();
// Said once, when the loss of the file or a failed write is first noticed: which file, what went
// wrong, how many readings it holds and where they go, with the offer of another file. Empty when
// nothing new is to be said.
QString TakeRecordingFileNotice();
// The rows waiting go in when the file takes them now (no wait; nothing when a transaction is
// open), and the file's place is looked at: for a timer while no reading comes (after Stop too).
void RetryWaitingRows();
// Before the exit question: what becomes of the readings that wait for the recording file, or of
// a recording whose file is gone; empty when none wait.
QString ExitNotice();
// The program ends: recording ends as at Stop, with a last try (two seconds) for the rows
// waiting; what is lost is counted (which readings, from when to when), and a file whose newest
// rows stay only in its write-ahead log (its disk full) is said and copied whole at the next start.
// The file is let go. The text to say once, or empty.
QString EndRecordingAtExit();
// A text the program could not say before it ended (no window to show it in), said at the next
// start; and taken there, with the copy owed to a file left with rows in its write-ahead log.
void SayAtNextStart(const QString &text);
QString TakeSaidAtNextStart();
// The file was let go with rows only in its write-ahead log: the next start copies them in.
void OweCopyOfLog(const QString &path);
// Every reader of the file in this program lets go (db::LetGoOfReads), and the whole write-ahead
// log is copied into the file, so that the file alone holds every committed row; tried briefly
// again while another program's reader holds older rows, and, when `tell`, said to the operator
// when that still keeps it from being whole. True when whole.
bool CopyLogIntoFile(db::Connection &con, bool tell);
// Start-up: a recording that ended without Stop (the program killed while recording) has its
// write-ahead log copied into its file, which is its recorder's own. The text that says so once
// (which file, how many readings it holds and the time of the last), or empty when there is none.
QString TakeInRecordingLeftOpen();
// Checks every name first, then makes the whole file beside `path` and renames it into place:
// a refusal or a kill part-way leaves nothing at `path`.
void CreateDataFile(const QString &path);
// Recording goes on into the file when it is there and makes it when not; when the file recorded
// into is no longer at its path and `path` is not there, `path` is made as a copy of it.
void OpenOrCreateDataFile(const QString &path);
void AppendLogRow();
// The same for a reading taken at `readingTime`: the row carries that time, whenever it goes in.
void AppendLogRow(double readingTime);
// `steadyMs`: the reading's moment on the steady count, whose wall clock step its UtcOffset takes (-1: now's).
void AppendLogRow(double readingTime, qint64 steadyMs);
// The caller's transaction with the row of AppendLogRow committed, or was rolled back (the row
// then waits and is tried on its own: a failure that is not a wait raises).
void LogRowsCommitted();
void LogRowsRolledBack();
// Whether a failure only makes rows wait: any failure to write the recording file (the rows then
// wait for it, and are said), as against a failure of what else was written with them.
bool RowsWaitOut(const std::exception_ptr &failure);
// What waits for the recording file: for the status bar, a short line and the whole text (both
// empty when nothing waits); `beyondMemory` when the rows would take more memory than may be
// spared for them.
struct WaitingRows {
    QString line, detail;
    bool beyondMemory = false;
    bool fileGone = false; // the file is no longer at its path
    bool fileFails = false; // or it cannot be written: another file is offered
};
WaitingRows RowsWaiting();
// Recording stops because the rows waiting would take more memory than may be spared: a last try
// at writing them, the rest let go of, and the file closed whole and let go. What was kept and what
// was not, to be said once; empty when the last try wrote them all (recording goes on).
QString GiveUpWaitingRows();
// The recording file's rows reach the file itself when that is due (LogTable::copyWhenDue): after
// the commit of a row appended inside a transaction.
void CopyLogWhenDue();
bool DataFileMatches(const QString &path);
// Raises "The file is not a KORA data file" with the reason, in the user's language, unless the
// file is one (a SQLite database with a logData table of Date and Time); opens it read-only.
void CheckDataFile(const QString &path);
void SaveCurrentFileInfo();

// Playback definitions and graph settings.
bool GraphSettingsExist();
void ReadDataFileDefinitions();
// Rewriting while recording matches rows to logData columns by name; during playback row k is
// entry k.
void WriteGraphSettings(bool rewrite);

// Summary report table.
std::int16_t SummaryTableReady();
void AddSummaryTable();
void ChooseSummaryParameters();
void ReadSummaryFlags();
void WriteSummaryRow(const QString &comment);

// The registry record of the file being recorded, written only.
inline const QString kCurrentKoraApp = QStringLiteral("CurrentKora");

// Globals of this subsystem back to their start state (closes the connection).
void resetGlobals();

} // namespace dbase

// Full path of the data file open for recording or playback.
extern QString gDataFileName;
// The recording file name from which numbered follow-on files are made (kept by the Record command).
extern QString gRecordFile;
// Additional manual-entry columns of a new file's summary table, entries 1..gSummaryExtraCount.
extern vb::VbArray<QString> gSummaryExtraFields;
extern std::int16_t gSummaryExtraCount;

namespace General {
// Writes one summary row unless the comment is empty.
void WriteSummaryReportGuarded(const QString &comment);
} // namespace General
