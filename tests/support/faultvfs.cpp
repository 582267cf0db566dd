#include "faultvfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_kora::FaultVfs {

namespace {

sqlite3_vfs *g_below = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

// Not recursive: a forwarded write comes back through the system call functions below, which take
// the lock again, so holding it across the forwarding would deadlock.
std::mutex g_lock;
Plan g_plan;
int g_writes = 0;
// Raised in write() for SQLite's codes and in countOne() for refused system calls.
int g_failures = 0;
bool g_healed = false;
// A system failure of the plan has begun (at its write); Removed and Renamed wait for a write to
// a data file in place, then are done.
bool g_armed = false;
bool g_moveDone = false;
QString g_moved;
std::function<void(const QString &)> g_beforeMove;

bool systemFailure(Failure f) { return f != Failure::Full && f != Failure::IoError; }

// SQLite allocates one block of szOsFile bytes per file: this struct, then the file object of the
// layer below right behind it. The base must stay the first member, since SQLite's sqlite3_file
// pointer is cast straight to File.
struct File {
    sqlite3_file base;
    unsigned kind; // Database, Log, Index (the index is the database file's shared memory)
    bool counted;  // in the plan's folder
    char name[1024]; // the file's name as SQLite gave it
    sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};
File *of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *innerOf(sqlite3_file *f) { return of(f)->inner(); }
const sqlite3_io_methods *in(sqlite3_file *f) { return innerOf(f)->pMethods; }

// The data file that a file of SQLite's belongs to (itself, or the file of its log).
QString dataFileOf(const char *name)
{
    // "run.mdb-wal" and "run.mdb-journal" both give "run.mdb"; a name without these suffixes comes
    // back unchanged.
    QString path = QString::fromUtf8(name);
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-journal")})
        if (path.endsWith(suffix))
            path.chop(suffix.size());
    return path;
}

// Removed or Renamed, at a write to a data file in place (called with the lock held).
void moveDataFile(const File &file)
{
    if (g_moveDone)
        return;
    const QString path = dataFileOf(file.name);
    // A write to a file of another name, or before the data file exists, leaves the move pending
    // for a later write.
    if (!path.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive) || !QFileInfo(path).isFile())
        return;
    // Set before the attempt, so the move is tried once even if the unlink or rename fails;
    // g_moved then stays empty.
    g_moveDone = true;
    // The callback runs with g_lock held, so it must not call SetPlan, Heal, Writes, Failures or
    // Moved, nor use SQLite through this layer.
    if (g_beforeMove)
        g_beforeMove(path);
    const QByteArray from = QFile::encodeName(path);
    if (g_plan.failure == Failure::Removed) {
        // Calls the system directly, not through SQLite's table, where unlinkCall would wait for
        // the lock already held here.
        if (::unlink(from.constData()) == 0)
            g_moved = path;
    } else {
        const QString to = RenamedName(path);
        if (::rename(from.constData(), QFile::encodeName(to).constData()) == 0)
            g_moved = to;
    }
}

// Counts one write of a file of `kind`; the code it fails with, or SQLITE_OK.
int write(const File &file, unsigned kind, int ioErrorCode)
{
    if (!file.counted)
        return SQLITE_OK;
    const std::lock_guard<std::mutex> hold(g_lock);
    if (!(g_plan.files & kind))
        return SQLITE_OK;
    // Counted before the healed check, so the count goes on after Heal; a plan with first at 0
    // stops at the next test and merely counts.
    const int n = ++g_writes;
    if (g_healed || g_plan.first <= 0 || n < g_plan.first)
        return SQLITE_OK;
    // The write that arms the failure returns SQLITE_OK here and is forwarded, so it can itself be
    // the first to meet the refusing system calls.
    if (systemFailure(g_plan.failure)) {
        g_armed = true;
        if (g_plan.failure == Failure::Removed || g_plan.failure == Failure::Renamed)
            moveDataFile(file);
        return SQLITE_OK;
    }
    // With first 3 and count 2, writes 3 and 4 fail, and write 5 (5 >= 3 + 2) goes through.
    if (g_plan.count >= 0 && n >= g_plan.first + g_plan.count)
        return SQLITE_OK;
    ++g_failures;
    return g_plan.failure == Failure::Full ? SQLITE_FULL : ioErrorCode;
}

bool inFolderLocked(const QString &name)
{
    if (g_plan.folder.isEmpty())
        return false;
    const QString path = QFileInfo(name).absoluteFilePath();
    // The closing slash keeps a sibling out: for the folder "/tmp/a", "/tmp/ab/run.mdb" does not
    // match but "/tmp/a/b/run.mdb" does.
    const QString folder = QDir(g_plan.folder).absolutePath() + QLatin1Char('/');
    return path.startsWith(folder);
}

bool inFolder(const char *name)
{
    // SQLite passes a null name for temporary files, which belong to no folder.
    if (!name)
        return false;
    const std::lock_guard<std::mutex> hold(g_lock);
    return inFolderLocked(QString::fromUtf8(name));
}

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = of(f);
    // SQLite calls xClose after a failed open if pMethods is set, so it must be null until the
    // layer below has set its own.
    file->base.pMethods = nullptr;
    file->kind = (flags & SQLITE_OPEN_WAL) ? Log : Database;
    // Settled once, with the folder of the plan in force at the open: a later SetPlan does not
    // change it for a file already open. Rollback journals and temporary files have neither flag
    // and are not counted, though their kind reads Database.
    file->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) && inFolder(name);
    file->name[0] = '\0';
    if (name)
        qstrncpy(file->name, name, sizeof file->name);
    const int rc = g_below->xOpen(g_below, name, file->inner(), flags, outFlags);
    // Follows the pMethods of the layer below and not rc, so that a file it wants closed after a
    // failed open does get its xClose.
    if (file->inner()->pMethods)
        file->base.pMethods = &g_methods;
    return rc;
}

// ---------------------------------------------------------------- the system calls

using OpenCall = int (*)(const char *, int, int);
using CloseCall = int (*)(int);
using WriteCall = ssize_t (*)(int, const void *, size_t);
using PwriteCall = ssize_t (*)(int, const void *, size_t, off_t);
using TruncateCall = int (*)(int, off_t);
using AllocateCall = int (*)(int, off_t, off_t);
using UnlinkCall = int (*)(const char *);
using FcntlCall = int (*)(int, int, ...);

OpenCall g_open = nullptr;
CloseCall g_close = nullptr;
WriteCall g_write = nullptr;
PwriteCall g_pwrite = nullptr;
PwriteCall g_pwrite64 = nullptr;
TruncateCall g_ftruncate = nullptr;
AllocateCall g_fallocate = nullptr;
UnlinkCall g_unlink = nullptr;
FcntlCall g_fcntl = nullptr;

// SQLite's descriptors, with the names of their files.
std::map<int, QString> &openFds()
{
    // Never deleted, so the map is still there for descriptors closed while the program's static
    // objects are being destroyed.
    static auto *fds = new std::map<int, QString>;
    return *fds;
}

// The system failure in force now for a call on a file of the folder, or none (with the lock).
bool failing(Failure f) { return g_armed && !g_healed && g_plan.failure == f; }

// One call refused: whether it is, by the plan's count for NoRoom and LockHeld (the failures that
// stay are not counted out).
bool countOne()
{
    const bool counted = g_plan.failure == Failure::NoRoom || g_plan.failure == Failure::LockHeld;
    // With a count of 2, calls pass this test at g_failures 0 and 1 and are refused; the third
    // goes through. Callers test this last, so a call that would not have failed anyway uses up
    // none of the count.
    if (counted && g_plan.count >= 0 && g_failures >= g_plan.count)
        return false;
    ++g_failures;
    return true;
}

// A descriptor of SQLite's on a file of the plan's folder.
bool ours(int fd)
{
    const auto found = openFds().find(fd);
    return found != openFds().end() && inFolderLocked(found->second);
}

bool wouldGrow(int fd, off_t end)
{
    struct stat st {};
    // A file of 4096 bytes written up to 4096 does not grow, so a full disk still lets it be
    // overwritten; a write ending at 8192 does. If fstat fails, the call is let through.
    return ::fstat(fd, &st) == 0 && end > st.st_size;
}

// The errno a write to `fd` ending at `end` fails with, or 0.
int writeFails(int fd, off_t end)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    if (!ours(fd))
        return 0;
    if (failing(Failure::ReadOnly) && countOne())
        return EIO;
    if (failing(Failure::NoRoom) && wouldGrow(fd, end) && countOne())
        return ENOSPC;
    return 0;
}

int openCall(const char *path, int flags, int mode)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        // O_RDONLY has none of these bits, so opens for reading pass under both failures.
        const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
        if (writes && path && inFolderLocked(QString::fromUtf8(path))) {
            if (failing(Failure::ReadOnly) && countOne()) {
                errno = EROFS;
                return -1;
            }
            if (failing(Failure::NoPermission) && countOne()) {
                errno = EACCES;
                return -1;
            }
        }
    }
    const int fd = g_open(path, flags, mode);
    if (fd >= 0) {
        // Recording the descriptor may change errno, so the value left by the open is put back.
        const int saved = errno;
        const std::lock_guard<std::mutex> hold(g_lock);
        openFds()[fd] = path ? QString::fromUtf8(path) : QString();
        errno = saved;
    }
    return fd;
}

int closeCall(int fd)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        // Erased before the close: once closed, the number can be given at once to another
        // thread's open, whose new entry a later erase would remove.
        openFds().erase(fd);
    }
    return g_close(fd);
}

ssize_t writeCall(int fd, const void *buffer, size_t n)
{
    // write() carries no offset, so the end is the current position plus n; a seek of 0 from there
    // reads the position without moving it.
    if (const int e = writeFails(fd, ::lseek(fd, 0, SEEK_CUR) + off_t(n))) {
        errno = e;
        return -1;
    }
    return g_write(fd, buffer, n);
}

ssize_t pwriteCall(int fd, const void *buffer, size_t n, off_t at)
{
    if (const int e = writeFails(fd, at + off_t(n))) {
        errno = e;
        return -1;
    }
    return g_pwrite(fd, buffer, n, at);
}

ssize_t pwrite64Call(int fd, const void *buffer, size_t n, off_t at)
{
    if (const int e = writeFails(fd, at + off_t(n))) {
        errno = e;
        return -1;
    }
    return g_pwrite64(fd, buffer, n, at);
}

int ftruncateCall(int fd, off_t length)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (ours(fd)) {
            if (failing(Failure::ReadOnly) && countOne()) {
                errno = EROFS;
                return -1;
            }
            // A truncation that shortens the file, or keeps its length, needs no room and passes.
            if (failing(Failure::NoRoom) && wouldGrow(fd, length) && countOne()) {
                errno = ENOSPC;
                return -1;
            }
        }
    }
    return g_ftruncate(fd, length);
}

// posix_fallocate's form: the error number is returned.
int fallocateCall(int fd, off_t offset, off_t length)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (ours(fd)) {
            if (failing(Failure::ReadOnly) && countOne())
                return EROFS;
            // The end of the range decides, not its length: a range wholly inside the file passes.
            if (failing(Failure::NoRoom) && wouldGrow(fd, offset + length) && countOne())
                return ENOSPC;
        }
    }
    return g_fallocate(fd, offset, length);
}

int unlinkCall(const char *path)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        // Matched by path, as there is no descriptor for a removal.
        if (path && inFolderLocked(QString::fromUtf8(path))) {
            if (failing(Failure::ReadOnly) && countOne()) {
                errno = EROFS;
                return -1;
            }
            if (failing(Failure::NoPermission) && countOne()) {
                errno = EACCES;
                return -1;
            }
        }
    }
    return g_unlink(path);
}

int fcntlCall(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (cmd == F_SETLK || cmd == F_SETLKW) {
        const auto *lock = static_cast<const struct flock *>(arg);
        const std::lock_guard<std::mutex> hold(g_lock);
        // Read locks, unlocks and lock queries pass, so a lock held already can still be let go.
        // SQLite takes EAGAIN for a lock held elsewhere and reports the database as busy.
        if (lock && lock->l_type == F_WRLCK && ours(fd) && failing(Failure::LockHeld) && countOne()) {
            errno = EAGAIN;
            return -1;
        }
    }
    return g_fcntl(fd, cmd, arg);
}

// One of the unix file layer's calls through its fault, when SQLite has a call of that name.
template <typename Call>
void through(sqlite3_vfs *unix, const char *name, Call &below, Call mine)
{
    // The old call is saved before ours goes into the table, as ours forwards to it from its first
    // use.
    below = reinterpret_cast<Call>(unix->xGetSystemCall(unix, name));
    if (below)
        unix->xSetSystemCall(unix, name, reinterpret_cast<sqlite3_syscall_ptr>(mine));
}

void installSystemCalls()
{
    sqlite3_vfs *unix = sqlite3_vfs_find("unix");
    // The system call methods came with version 3 of the VFS structure. Without them the system's
    // failures are armed but refuse nothing; Full and IoError, and the moves, need only the file
    // layer.
    if (!unix || unix->iVersion < 3 || !unix->xSetSystemCall || !unix->xGetSystemCall)
        return;
    through(unix, "open", g_open, &openCall);
    through(unix, "close", g_close, &closeCall);
    through(unix, "write", g_write, &writeCall);
    through(unix, "pwrite", g_pwrite, &pwriteCall);
    through(unix, "pwrite64", g_pwrite64, &pwrite64Call);
    through(unix, "ftruncate", g_ftruncate, &ftruncateCall);
    through(unix, "fallocate", g_fallocate, &fallocateCall);
    through(unix, "unlink", g_unlink, &unlinkCall);
    through(unix, "fcntl", g_fcntl, &fcntlCall);
}

} // namespace

QString RenamedName(const QString &path)
{
    QString stem = path;
    // The path must end in a four-character suffix, which moveDataFile has checked in any case of
    // letters: "run.MDB" gives "run-renamed.mdb".
    stem.chop(4); // ".mdb"
    return stem + QStringLiteral("-renamed.mdb");
}

void Install()
{
    // A static's initialiser runs once, even with several threads calling.
    static const bool installed = [] {
        // Must come before the registration below, after which the default would be this layer
        // itself and each call would forward to itself.
        g_below = sqlite3_vfs_find(nullptr);
        // The copy keeps the lower layer's other methods, such as delete and access, and its
        // private data; just the name, the size and xOpen are replaced.
        g_vfs = *g_below;
        g_vfs.zName = "kora-test-faults";
        // Room for both file objects, as File::inner() expects.
        g_vfs.szOsFile = int(sizeof(File)) + g_below->szOsFile;
        g_vfs.xOpen = openFile;
        // Version 3 promises SQLite the shared memory and fetch methods; they forward without a
        // check, so the files below must have them too.
        g_methods.iVersion = 3;
        g_methods.xClose = [](sqlite3_file *f) { return in(f)->xClose(innerOf(f)); };
        g_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return in(f)->xRead(innerOf(f), b, n, o); };
        g_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
            // Asked before forwarding, so a write failed with a SQLite code leaves the file as it
            // was.
            const int failed = write(*of(f), of(f)->kind, SQLITE_IOERR_WRITE);
            return failed != SQLITE_OK ? failed : in(f)->xWrite(innerOf(f), b, n, o);
        };
        g_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) {
            const int failed = write(*of(f), of(f)->kind, SQLITE_IOERR_TRUNCATE);
            return failed != SQLITE_OK ? failed : in(f)->xTruncate(innerOf(f), n);
        };
        g_methods.xSync = [](sqlite3_file *f, int flags) { return in(f)->xSync(innerOf(f), flags); };
        g_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return in(f)->xFileSize(innerOf(f), n); };
        g_methods.xLock = [](sqlite3_file *f, int l) { return in(f)->xLock(innerOf(f), l); };
        g_methods.xUnlock = [](sqlite3_file *f, int l) { return in(f)->xUnlock(innerOf(f), l); };
        g_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) { return in(f)->xCheckReservedLock(innerOf(f), r); };
        g_methods.xFileControl = [](sqlite3_file *f, int op, void *a) { return in(f)->xFileControl(innerOf(f), op, a); };
        g_methods.xSectorSize = [](sqlite3_file *f) { return in(f)->xSectorSize(innerOf(f)); };
        g_methods.xDeviceCharacteristics = [](sqlite3_file *f) { return in(f)->xDeviceCharacteristics(innerOf(f)); };
        g_methods.xShmMap = [](sqlite3_file *f, int page, int size, int extend, void volatile **m) {
            // The index grows (a page of it made) only when asked to extend it.
            if (extend) {
                // Index is passed and not the file's own kind: SQLite maps the index through the
                // database file, whose kind is Database.
                const int failed = write(*of(f), Index, SQLITE_IOERR_SHMSIZE);
                if (failed != SQLITE_OK)
                    return failed;
            }
            return in(f)->xShmMap(innerOf(f), page, size, extend, m);
        };
        g_methods.xShmLock = [](sqlite3_file *f, int o, int n, int fl) { return in(f)->xShmLock(innerOf(f), o, n, fl); };
        g_methods.xShmBarrier = [](sqlite3_file *f) { in(f)->xShmBarrier(innerOf(f)); };
        g_methods.xShmUnmap = [](sqlite3_file *f, int d) { return in(f)->xShmUnmap(innerOf(f), d); };
        g_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return in(f)->xFetch(innerOf(f), o, n, p); };
        g_methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) { return in(f)->xUnfetch(innerOf(f), o, p); };
        installSystemCalls();
        // The 1 makes this the default for connections opened from now on without naming a layer;
        // those already open keep theirs.
        return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
    }();
    (void)installed;
}

void SetPlan(const Plan &plan, std::function<void(const QString &)> beforeMove)
{
    // All state changes under one lock, so no write is judged by the new plan with the old counts.
    const std::lock_guard<std::mutex> hold(g_lock);
    g_plan = plan;
    g_beforeMove = std::move(beforeMove);
    g_writes = 0;
    g_failures = 0;
    g_healed = false;
    g_armed = false;
    g_moveDone = false;
    g_moved.clear();
}

void Heal()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    // g_armed stays set, but failing() and write() both look at g_healed first; a file already
    // removed or renamed is not put back.
    g_healed = true;
}

int Writes()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_writes;
}

int Failures()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    // One SQLite write can add several here if more than one of its system calls is refused; a
    // removal or renaming adds none.
    return g_failures;
}

QString Moved()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_moved;
}

} // namespace testing_kora::FaultVfs
