#pragma once
// A file system under SQLite that fails writes on purpose, as SQLite's own tests do: installed as
// SQLite's default file layer (over the one before it), it counts the writes to the files of one
// folder (a database, its write-ahead log and its index; a write is a write or a truncation of the
// file, or the growth of the index's shared memory) and fails those a plan names. With no plan it
// only counts.
//
// Two kinds of failure. SQLite's codes (Full, IoError) are given by the file layer for the write
// itself. The system's failures (from NoRoom on) begin at the write the plan names and are given
// by the system calls under SQLite's unix file layer, as the system gives them (ENOSPC, EIO, EROFS,
// EACCES, a lock refused), for whatever SQLite asks of the folder's files from then on; SQLite
// turns them into its codes itself.

#include <QString>

#include <functional>

namespace testing_kora::FaultVfs {

enum class Failure {
    // SQLite's codes, at the counted writes themselves.
    Full,    // a full disk (SQLITE_FULL)
    IoError, // an I/O error (SQLITE_IOERR_WRITE, _TRUNCATE, _SHMSIZE)
    // The system's failures, from the counted write on.
    NoRoom,       // the disk fills: what would take room (a write past a file's end, its growth) fails
    ReadOnly,     // the file system turns read-only after an error: writes fail (EIO), and opens for
                  // writing, truncations, removals (EROFS)
    NoPermission, // leave to write taken away: opens for writing and removals fail (EACCES); files
                  // open already are written as before
    LockHeld,     // another program holds the files locked for writing: every write lock is refused
    // The data file (a name ending in ".mdb") that the write is for, at that write: removed, or
    // renamed to "<name>-renamed.mdb"; the write then goes on as asked.
    Removed,
    Renamed,
};

// Which files count, by their kind.
enum Files : unsigned { Database = 1, Log = 2, Index = 4, AllFiles = 7 };

struct Plan {
    QString folder;          // files in this folder (and below) count; empty: none
    unsigned files = AllFiles;
    Failure failure = Failure::Full;
    // Writes from the first-th (counted from 1 after the plan is set) fail, `count` of them; a
    // count below 0 fails every write from there on (a disk that stays full). For NoRoom and
    // LockHeld the count is of the calls refused (writes that need room, locks); ReadOnly and
    // NoPermission stay; Removed and Renamed happen once.
    int first = 0;
    int count = 1;
};

// Installs the layer once; later calls do nothing.
void Install();
// Sets the plan, and the count of writes starts again from 0; `beforeMove` is called with the
// data file's path just before a Removed or Renamed plan moves it.
void SetPlan(const Plan &plan, std::function<void(const QString &)> beforeMove = {});
// No write fails any more (the count goes on): the disk has room again, the file system is
// mended, the leave given back, the lock let go.
void Heal();
// Writes counted, and failed, since the plan was set.
int Writes();
int Failures();
// The file a Renamed plan renamed (its new name), or that a Removed plan removed; empty before.
QString Moved();

// The name a Renamed plan gives the data file `path`.
QString RenamedName(const QString &path);

} // namespace testing_kora::FaultVfs
