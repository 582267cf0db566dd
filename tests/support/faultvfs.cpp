#include "faultvfs.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <mutex>

namespace testing_kora::FaultVfs {

namespace {

sqlite3_vfs *g_below = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

std::mutex g_lock;
Plan g_plan;
int g_writes = 0;
int g_failures = 0;
bool g_healed = false;

struct File {
    sqlite3_file base;
    unsigned kind; // Database, Log, Index (the index is the database file's shared memory)
    bool counted;  // in the plan's folder
    sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};
File *of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *innerOf(sqlite3_file *f) { return of(f)->inner(); }
const sqlite3_io_methods *in(sqlite3_file *f) { return innerOf(f)->pMethods; }

// Counts one write of a file of `kind`; the code it fails with, or SQLITE_OK.
int write(const File &file, unsigned kind, int ioErrorCode)
{
    if (!file.counted)
        return SQLITE_OK;
    const std::lock_guard<std::mutex> hold(g_lock);
    if (!(g_plan.files & kind))
        return SQLITE_OK;
    const int n = ++g_writes;
    if (g_healed || g_plan.first <= 0 || n < g_plan.first || (g_plan.count >= 0 && n >= g_plan.first + g_plan.count))
        return SQLITE_OK;
    ++g_failures;
    return g_plan.failure == Failure::Full ? SQLITE_FULL : ioErrorCode;
}

bool inFolder(const char *name)
{
    if (!name)
        return false;
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_plan.folder.isEmpty())
        return false;
    const QString path = QFileInfo(QString::fromUtf8(name)).absoluteFilePath();
    const QString folder = QDir(g_plan.folder).absolutePath() + QLatin1Char('/');
    return path.startsWith(folder);
}

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = of(f);
    file->base.pMethods = nullptr;
    file->kind = (flags & SQLITE_OPEN_WAL) ? Log : Database;
    file->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) && inFolder(name);
    const int rc = g_below->xOpen(g_below, name, file->inner(), flags, outFlags);
    if (file->inner()->pMethods)
        file->base.pMethods = &g_methods;
    return rc;
}

} // namespace

void Install()
{
    static const bool installed = [] {
        g_below = sqlite3_vfs_find(nullptr);
        g_vfs = *g_below;
        g_vfs.zName = "kora-test-faults";
        g_vfs.szOsFile = int(sizeof(File)) + g_below->szOsFile;
        g_vfs.xOpen = openFile;
        g_methods.iVersion = 3;
        g_methods.xClose = [](sqlite3_file *f) { return in(f)->xClose(innerOf(f)); };
        g_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return in(f)->xRead(innerOf(f), b, n, o); };
        g_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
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
        return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
    }();
    (void)installed;
}

void SetPlan(const Plan &plan)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    g_plan = plan;
    g_writes = 0;
    g_failures = 0;
    g_healed = false;
}

void Heal()
{
    const std::lock_guard<std::mutex> hold(g_lock);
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
    return g_failures;
}

} // namespace testing_kora::FaultVfs
