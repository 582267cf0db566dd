#pragma once
// A file system under SQLite that fails writes on purpose, as SQLite's own tests do: installed as
// SQLite's default file layer (over the one before it), it counts the writes to the files of one
// folder (a database, its write-ahead log and its index; a write is a write or a truncation of the
// file, or the growth of the index's shared memory) and fails those a plan names, with the code
// of a full disk or of an I/O error. With no plan it only counts.

#include <QString>

namespace testing_kora::FaultVfs {

enum class Failure { Full, IoError };

// Which files count, by their kind.
enum Files : unsigned { Database = 1, Log = 2, Index = 4, AllFiles = 7 };

struct Plan {
    QString folder;          // files in this folder (and below) count; empty: none
    unsigned files = AllFiles;
    Failure failure = Failure::Full;
    // Writes from the first-th (counted from 1 after the plan is set) fail, `count` of them; a
    // count below 0 fails every write from there on (a disk that stays full).
    int first = 0;
    int count = 1;
};

// Installs the layer once; later calls do nothing.
void Install();
// Sets the plan, and the count of writes starts again from 0.
void SetPlan(const Plan &plan);
// No write fails any more (the count goes on).
void Heal();
// Writes counted, and failed, since the plan was set.
int Writes();
int Failures();

} // namespace testing_kora::FaultVfs
