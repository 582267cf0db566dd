#pragma once
// The summary for zoomed views of a data file that is not being recorded (played back, opened
// read-only): never written into the file, it is made a little at a time into a file of its own in
// the user's cache folder ($XDG_CACHE_HOME/kora/summaries, default ~/.cache/kora/summaries), one
// for each file and set of definitions, and read from there.
//
// An entry holds the file's identity (fileidentity.h: the same for every copy of the file) and
// the file's state when the entry was made: the size and modification time, to the nanosecond, of
// the file and of its write-ahead log, and its last row (ID, Date and Time) as the connection
// reads it. Whatever changes the file changes one of them (SQLite's own counters are no help: its
// data version counts per connection, and the header's change counter is not kept in WAL mode),
// and reading the whole file to hash it would cost what the summary saves. An entry whose state
// is not the file's is not read, and is made again. Entries are written whole (made under a name
// of their own and renamed into place); the oldest are removed past kMaxEntries or kMaxBytes. A
// folder that cannot be written leaves the pages to read their rows.

#include "platform/database.h"

#include <QString>

namespace dbase::SummaryCache {

inline constexpr int kMaxEntries = 32;
inline constexpr qint64 kMaxBytes = qint64(1) << 30;

QString Folder();

// The file's state, as an entry keeps it.
QString FileState(db::Connection &file);

// The summary kept for the file open on `file` for the definitions as they stand, when there is
// one for the file as it is now; nullptr otherwise.
db::Connection *Current(db::Connection &file);
// The same for the definitions of that key (ViewSummary::DefinitionsKey), when the caller has it.
db::Connection *Current(db::Connection &file, const QString &definitions);

// Makes it, at most about `budgetMs` a call; true when nothing is left to do now (made, or it
// cannot be: the folder cannot be written, the file changed while it was made and was changed
// again too recently, the file holds an up-to-date one of its own).
bool Keep(db::Connection &file, double budgetMs);

// Lets go of every entry (at the end of a playback, and when the globals are reset).
void Forget();

} // namespace dbase::SummaryCache
