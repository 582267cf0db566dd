#pragma once
// A checkpoint of a write-ahead log copies the whole log into the database file, or nothing.
//
// SQLite copies into the file, for each page, only the page's newest version in the log; while a
// reader (of this program or another) still reads an older state, the pages written since are
// left out, and the file alone then holds pages of two moments: a copy of it without its log is
// "malformed". Installed, SQLite's file layer is wrapped so that a checkpoint that finds such a
// reader copies nothing at all and is tried again later: the file alone always holds the state of
// the last whole checkpoint, a readable database that lacks at most the newest rows. A checkpoint
// that would make the file grow takes the room first (the file grows by whole pages, allocated),
// and copies nothing when the disk has none; so does the copy SQLite makes when a connection
// closes.

namespace db {

// Installs the wrapper as SQLite's default file layer, once, before any file is opened. Runs at
// load of the program; calling it again is harmless. False when it could not be installed.
bool CheckpointWholeOrNothing();

} // namespace db
