#pragma once
// SQLite's locks on a file, kept by the file's open and not by the process.
//
// SQLite locks a database, its write-ahead log index and its journal with POSIX record locks
// (fcntl F_SETLK). Those belong to the process: closing ANY descriptor of the file in the process
// (a QFile that reads it, a file dialog that looks at its contents, a hash, a second copy of the
// SQLite library) drops every one of them at once, and another program may then delete the
// write-ahead log that is still being written. Installed, the locks SQLite takes go instead to one
// descriptor per file that only SQLite's own closing ends (open file description locks, F_OFD_*),
// which the system keeps whatever else in the process opens and closes the file. Between the
// connections of this process they behave as before (one owner per file); towards other programs
// they conflict as POSIX locks do.

namespace db {

// Installs the locks of SQLite's unix file layer, once, before any file is opened. Runs at load
// of the program; calling it again is harmless. False when the system has no such locks (SQLite
// then keeps its own).
bool KeepLocksByOpenFile();

} // namespace db
