#include "sqlitelocks.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The descriptor that holds SQLite's locks on one file, and how many of SQLite's own descriptors
// are open on it.
struct Keeper {
    int fd = -1;
    int users = 0;
};

struct Table {
    std::mutex lock;
    std::map<int, FileId> sqliteFds;
    std::map<FileId, Keeper> keepers;
};

Table &table()
{
    // Never destroyed: SQLite closes the files of connections held by globals after the
    // program's statics go.
    static auto *t = new Table;
    return *t;
}

using OpenCall = int (*)(const char *, int, int);
using CloseCall = int (*)(int);
using FcntlCall = int (*)(int, int, ...);

OpenCall g_open = nullptr;
CloseCall g_close = nullptr;
FcntlCall g_fcntl = nullptr;
// Cleared when the system refuses open file description locks: SQLite's own calls from then on.
std::atomic<bool> g_byOpenFile{true};

// One of SQLite's descriptors is no longer open on its file (called with the table locked).
void forget(Table &t, int fd)
{
    const auto found = t.sqliteFds.find(fd);
    if (found == t.sqliteFds.end())
        return;
    const auto keeper = t.keepers.find(found->second);
    t.sqliteFds.erase(found);
    if (keeper == t.keepers.end() || --keeper->second.users > 0)
        return;
    // SQLite closes its last descriptor of a file only once it holds no lock there.
    if (keeper->second.fd >= 0)
        ::close(keeper->second.fd);
    t.keepers.erase(keeper);
}

// The keeper of the file SQLite's descriptor `fd` is open on, made at the first lock; -1 when
// `fd` is not one of SQLite's (called with the table locked).
int keeperOf(Table &t, int fd)
{
    const auto found = t.sqliteFds.find(fd);
    if (found == t.sqliteFds.end())
        return -1;
    Keeper &k = t.keepers[found->second];
    if (k.fd >= 0)
        return k.fd;
    // Open for writing when the file may be written: a write lock needs it, whichever of the
    // connections (a reader, then a writer) locked first.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) {
        k.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } else {
        char link[48];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        k.fd = ::open(link, O_RDWR | O_CLOEXEC | O_NOCTTY);
        struct stat st{};
        if (k.fd >= 0 && (::fstat(k.fd, &st) != 0 || FileId(st.st_dev, st.st_ino) != found->second)) {
            ::close(k.fd);
            k.fd = -1;
        }
        if (k.fd < 0)
            k.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    return k.fd;
}

int openCall(const char *path, int flags, int mode)
{
    const int fd = g_open(path, flags, mode);
    if (fd < 0)
        return fd;
    const int saved = errno;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Table &t = table();
        const std::lock_guard<std::mutex> hold(t.lock);
        forget(t, fd); // a number closed behind SQLite's back
        t.sqliteFds[fd] = FileId(st.st_dev, st.st_ino);
        ++t.keepers[FileId(st.st_dev, st.st_ino)].users;
    }
    errno = saved;
    return fd;
}

int closeCall(int fd)
{
    Table &t = table();
    const std::lock_guard<std::mutex> hold(t.lock);
    const int rc = g_close(fd);
    const int saved = errno;
    forget(t, fd);
    errno = saved;
    return rc;
}

int fcntlCall(int fd, int cmd, ...)
{
    // SQLite passes a pointer (the lock), an int or nothing: the argument's register is read as
    // a pointer and handed on as it came.
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
    if ((cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK) && g_byOpenFile.load(std::memory_order_relaxed)) {
        int keeper = -1;
        {
            Table &t = table();
            const std::lock_guard<std::mutex> hold(t.lock);
            keeper = keeperOf(t, fd);
        }
        if (keeper >= 0) {
            auto *asked = static_cast<struct flock *>(arg);
            struct flock lock = *asked;
            lock.l_pid = 0;
            const int ofd = cmd == F_SETLK ? F_OFD_SETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
            const int rc = ::fcntl(keeper, ofd, &lock);
            if (rc == 0 && cmd == F_GETLK)
                *asked = lock;
            if (rc == 0 || errno != EINVAL)
                return rc;
            // No such locks here (a kernel before 3.15): SQLite's own from now on.
            g_byOpenFile = false;
        }
    }
    return g_fcntl(fd, cmd, arg);
}

} // namespace

bool KeepLocksByOpenFile()
{
    static const bool installed = [] {
        sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall || !vfs->xGetSystemCall)
            return false;
        g_open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        g_close = reinterpret_cast<CloseCall>(vfs->xGetSystemCall(vfs, "close"));
        g_fcntl = reinterpret_cast<FcntlCall>(vfs->xGetSystemCall(vfs, "fcntl"));
        if (!g_open || !g_close || !g_fcntl)
            return false;
        // The unix file layers share one table of calls: set once, for all of them.
        return vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openCall)) == SQLITE_OK &&
               vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&closeCall)) == SQLITE_OK &&
               vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&fcntlCall)) == SQLITE_OK;
    }();
    return installed;
}

namespace {
// Before any file of the program is opened.
[[maybe_unused]] const bool g_installedAtLoad = KeepLocksByOpenFile();
} // namespace

} // namespace db
