#include "wholecheckpoint.h"

#include <sqlite3.h>

#include <cstdint>

namespace db {

namespace {

// The locks of SQLite's write-ahead log index, by their number: the checkpointer's, and the five
// readers' slots from the fourth on (the first of them is taken by a reader of the file alone).
constexpr int kCheckpointerLock = 1;
constexpr int kFirstReaderLock = 3;
constexpr int kReaderLocks = 5;

sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

// The database file grows by this much at a time, its room taken (fallocate) before a checkpoint
// writes into it: SQLite's page size.
constexpr int kChunkBytes = 4096;

struct File {
    sqlite3_file base;
    // This connection holds the checkpointer's lock, and the reader slots it found taken by a
    // reader of an older state of the file (one bit a slot).
    bool checkpointing;
    std::uint32_t readersInTheWay;
    // A checkpoint copies the log into this file (between SQLite's word that it starts and that it
    // is done; the copy at the close of a connection takes no lock of the index, so this is how
    // it is known there too), and the room it needs could not be taken (a full disk): it writes
    // nothing.
    bool copying;
    bool noRoom;
    sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};
File *of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *innerOf(sqlite3_file *f) { return of(f)->inner(); }
const sqlite3_io_methods *in(sqlite3_file *f) { return innerOf(f)->pMethods; }

// A checkpoint takes the checkpointer's lock, then each reader slot whose reader may be on an
// older state than the log's end: a slot still taken (busy) lowers what it copies to that
// reader's state. Then it takes the first reader slot to copy. Refused there while any reader was
// in the way, the checkpoint copies nothing and says so (fewer frames copied than the log holds).
int shmLock(sqlite3_file *f, int offset, int n, int flags)
{
    File *file = of(f);
    const bool takeExclusive = flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
    if (file->checkpointing && takeExclusive && n == 1 && offset == kFirstReaderLock && file->readersInTheWay != 0)
        return SQLITE_BUSY;
    const int rc = in(f)->xShmLock(innerOf(f), offset, n, flags);
    if (n != 1)
        return rc;
    if (offset == kCheckpointerLock && (flags & SQLITE_SHM_EXCLUSIVE)) {
        if ((flags & SQLITE_SHM_LOCK) && rc == SQLITE_OK) {
            file->checkpointing = true;
            file->readersInTheWay = 0;
        } else if (flags & SQLITE_SHM_UNLOCK) {
            file->checkpointing = false;
        }
    } else if (file->checkpointing && takeExclusive && offset > kFirstReaderLock && offset < kFirstReaderLock + kReaderLocks) {
        // Tried again while a busy handler waits: the last answer counts.
        const std::uint32_t bit = std::uint32_t(1) << offset;
        if ((rc & 0xff) == SQLITE_BUSY)
            file->readersInTheWay |= bit;
        else if (rc == SQLITE_OK)
            file->readersInTheWay &= ~bit;
    }
    return rc;
}

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = of(f);
    file->base.pMethods = nullptr;
    file->checkpointing = false;
    file->readersInTheWay = 0;
    file->copying = false;
    file->noRoom = false;
    const int rc = g_real->xOpen(g_real, name, file->inner(), flags, outFlags);
    // SQLite closes only a file whose methods are set.
    if (file->inner()->pMethods)
        file->base.pMethods = &g_methods;
    // A database file takes its room before a checkpoint copies pages into it, so a disk too full
    // for them stops the copy before its first page, not half-way.
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && file->inner()->pMethods) {
        int chunk = kChunkBytes;
        file->inner()->pMethods->xFileControl(file->inner(), SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    }
    return rc;
}

} // namespace

bool CheckpointWholeOrNothing()
{
    static const bool installed = [] {
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real || g_real->iVersion < 1)
            return false;
        g_vfs = *g_real;
        g_vfs.zName = "kora-whole-checkpoint";
        g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
        g_vfs.xOpen = openFile;
        // The file layer's own files are all of version 3; what an older one lacks is refused.
        g_methods.iVersion = 3;
        g_methods.xClose = [](sqlite3_file *f) { return in(f)->xClose(innerOf(f)); };
        g_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return in(f)->xRead(innerOf(f), b, n, o); };
        g_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
            return of(f)->noRoom && of(f)->copying ? SQLITE_FULL : in(f)->xWrite(innerOf(f), b, n, o);
        };
        g_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return in(f)->xTruncate(innerOf(f), n); };
        g_methods.xSync = [](sqlite3_file *f, int flags) { return in(f)->xSync(innerOf(f), flags); };
        g_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return in(f)->xFileSize(innerOf(f), n); };
        g_methods.xLock = [](sqlite3_file *f, int l) { return in(f)->xLock(innerOf(f), l); };
        g_methods.xUnlock = [](sqlite3_file *f, int l) { return in(f)->xUnlock(innerOf(f), l); };
        g_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) { return in(f)->xCheckReservedLock(innerOf(f), r); };
        g_methods.xFileControl = [](sqlite3_file *f, int op, void *a) {
            File *file = of(f);
            if (op == SQLITE_FCNTL_CKPT_START || op == SQLITE_FCNTL_CKPT_DONE) {
                file->copying = op == SQLITE_FCNTL_CKPT_START;
                file->noRoom = false;
            }
            const int rc = in(f)->xFileControl(innerOf(f), op, a);
            // The room a checkpoint's pages need (SQLite itself does not look at the answer).
            if (op == SQLITE_FCNTL_SIZE_HINT && file->copying && rc != SQLITE_OK)
                file->noRoom = true;
            return rc;
        };
        g_methods.xSectorSize = [](sqlite3_file *f) { return in(f)->xSectorSize(innerOf(f)); };
        g_methods.xDeviceCharacteristics = [](sqlite3_file *f) { return in(f)->xDeviceCharacteristics(innerOf(f)); };
        g_methods.xShmMap = [](sqlite3_file *f, int p, int s, int e, void volatile **m) {
            return in(f)->iVersion >= 2 && in(f)->xShmMap ? in(f)->xShmMap(innerOf(f), p, s, e, m) : SQLITE_IOERR_SHMMAP;
        };
        g_methods.xShmLock = [](sqlite3_file *f, int o, int n, int fl) {
            return in(f)->iVersion >= 2 && in(f)->xShmLock ? shmLock(f, o, n, fl) : SQLITE_IOERR_SHMLOCK;
        };
        g_methods.xShmBarrier = [](sqlite3_file *f) {
            if (in(f)->iVersion >= 2 && in(f)->xShmBarrier)
                in(f)->xShmBarrier(innerOf(f));
        };
        g_methods.xShmUnmap = [](sqlite3_file *f, int d) {
            return in(f)->iVersion >= 2 && in(f)->xShmUnmap ? in(f)->xShmUnmap(innerOf(f), d) : SQLITE_OK;
        };
        g_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
            if (in(f)->iVersion >= 3 && in(f)->xFetch)
                return in(f)->xFetch(innerOf(f), o, n, p);
            *p = nullptr;
            return SQLITE_OK;
        };
        g_methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) {
            return in(f)->iVersion >= 3 && in(f)->xUnfetch ? in(f)->xUnfetch(innerOf(f), o, p) : SQLITE_OK;
        };
        return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
    }();
    return installed;
}

namespace {
// Before any file of the program is opened.
[[maybe_unused]] const bool g_wholeCheckpointAtLoad = CheckpointWholeOrNothing();
} // namespace

} // namespace db
