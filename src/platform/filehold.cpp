#include "filehold.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

bool flockOf(int fd, bool wait)
{
    int r;
    do
        r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool sameFile(int fd, const QString &path)
{
    struct stat held{}, named{};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

bool FileHold::open(const QString &path)
{
    release();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)))
        release();
    return m_fd >= 0;
}

bool FileHold::make(const QString &path)
{
    // A cleanup in another program may take the new empty file for a leftover in the instant
    // before the lock is taken: the file is then gone and is made again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        release();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return false;
        if (lockMade(m_fd, path))
            return true;
    }
    release();
    errno = EBUSY;
    return false;
}

bool FileHold::lock(bool wait) { return flockOf(m_fd, wait); }

bool FileHold::isAt(const QString &path) const { return sameFile(m_fd, path); }

void FileHold::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int FileHold::detach()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileHold::lockMade(int fd, const QString &path) { return flockOf(fd, true) && sameFile(fd, path); }

void RemoveUnheldFiles(const QDir &folder, const QString &glob, const QRegularExpression &name, const std::function<bool(const QString &)> &isLeftover,
                       const std::function<void(const QString &)> &remove)
{
    const QStringList names = folder.entryList({glob}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        if (!name.match(entry).hasMatch())
            continue;
        const QString path = folder.filePath(entry);
        FileHold hold;
        if (hold.open(path) && hold.lock(false) && hold.isAt(path) && (!isLeftover || isLeftover(path))) {
            if (remove)
                remove(path);
            else
                QFile::remove(path);
        }
    }
}

namespace HeldFiles {

namespace {

struct Entry {
    Id id;
    int fd = -1;
    bool locked = false;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

Entry *entryOf(const Id &id)
{
    for (Entry &e : entries())
        if (e.id == id)
            return &e;
    return nullptr;
}

Id idOf(const struct stat &st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

// Whether a descriptor of this process other than those kept here is open on the file.
bool openElsewhereHere(const Id &id)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return true; // not known: kept open
    bool found = false;
    const int own = ::dirfd(dir);
    while (const dirent *d = ::readdir(dir)) {
        bool number = d->d_name[0] != '\0';
        for (const char *c = d->d_name; *c; ++c)
            number = number && *c >= '0' && *c <= '9';
        if (!number)
            continue;
        const int fd = std::atoi(d->d_name);
        struct stat st{};
        const bool kept = std::any_of(entries().begin(), entries().end(), [fd](const Entry &e) { return e.fd == fd; });
        if (fd != own && !kept && ::fstat(fd, &st) == 0 && idOf(st) == id) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Closes the descriptors let go of whose files no other descriptor of this process has open.
void closeUnused()
{
    const int saved = errno;
    auto &list = entries();
    for (auto it = list.begin(); it != list.end();) {
        const Id id = it->id;
        const bool held = std::any_of(list.begin(), list.end(), [&id](const Entry &e) { return e.id == id && e.locked; });
        if (!held && !openElsewhereHere(id)) {
            ::close(it->fd);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    errno = saved;
}

// The entry of the file at `path`, opened and kept when there is none yet.
Entry *openEntry(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    if (Entry *e = entryOf(idOf(st)))
        return e;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The name may lead to another file by now: that one is kept, under its own identity.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd); // just opened: no other descriptor's locks were taken through it
        errno = error;
        return nullptr;
    }
    const bool known = entryOf(idOf(st)) != nullptr;
    entries().push_back({idOf(st), fd, false}); // a second one of a known file is closed with it
    return known ? entryOf(idOf(st)) : &entries().back();
}

// An exclusive flock in the system's table.
struct LockLine {
    qint64 pid = 0;
    quint64 major = 0, minor = 0, inode = 0;
};

// The exclusive flocks of the system's lock table; nothing when it cannot be read.
std::optional<std::vector<LockLine>> exclusiveFlocks()
{
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<LockLine> out;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131073 0 EOF"; a waiter's line has "->" after the number.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] != "FLOCK" || f[3] != "WRITE")
            continue;
        const QList<QByteArray> where = f[5].split(':');
        if (where.size() != 3)
            continue;
        LockLine l;
        bool ok[4] = {};
        l.pid = f[4].toLongLong(&ok[0]);
        l.major = where[0].toULongLong(&ok[1], 16);
        l.minor = where[1].toULongLong(&ok[2], 16);
        l.inode = where[2].toULongLong(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3])
            out.push_back(l);
    }
    return out;
}

QByteArray procFile(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FileLocker lockerOf(qint64 pid)
{
    FileLocker l;
    if (pid <= 0)
        return l;
    l.pid = pid;
    l.program = QString::fromLocal8Bit(procFile(pid, "comm").trimmed());
    for (const QByteArray &line : procFile(pid, "status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const uid_t uid = uid_t(line.mid(4).simplified().split(' ').value(0).toULong(&ok));
        if (!ok)
            break;
        passwd pw{};
        passwd *found = nullptr;
        char buffer[4096];
        l.user = ::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found ? QString::fromLocal8Bit(found->pw_name)
                                                                                    : QString::number(uid);
        break;
    }
    return l;
}

// Asks the lock itself, without holding it: a shared lock taken and given back at once.
bool lockedElsewhere(const QString &path)
{
    Entry *e = openEntry(path);
    if (!e)
        return false;
    bool blocked = ::flock(e->fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!blocked)
        ::flock(e->fd, LOCK_UN);
    closeUnused();
    return blocked;
}

} // namespace

std::optional<Id> IdOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return idOf(st);
}

bool Take(const QString &path)
{
    Entry *e = openEntry(path);
    if (!e)
        return false;
    if (e->locked)
        return true;
    e->locked = flockOf(e->fd, false);
    const bool taken = e->locked;
    closeUnused();
    return taken;
}

bool Adopt(int fd)
{
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // First, so that it is the entry its identity finds.
    entries().insert(entries().begin(), {idOf(st), fd, true});
    return true;
}

void LetGo(const Id &id)
{
    if (Entry *e = entryOf(id); e && e->locked) {
        ::flock(e->fd, LOCK_UN);
        e->locked = false;
    }
    closeUnused();
}

Holder HolderOf(const QString &path, FileLocker *locker)
{
    const std::optional<Id> id = IdOf(path);
    if (!id)
        return Holder::None;
    if (const Entry *e = entryOf(*id); e && e->locked)
        return Holder::ThisProcess;
    const auto set = [&](qint64 pid) {
        if (locker)
            *locker = lockerOf(pid);
    };
    const std::optional<std::vector<LockLine>> table = exclusiveFlocks();
    if (table) {
        // A file system may number its devices apart from the table (btrfs subvolumes): a line of
        // the same inode on another device is asked of the lock itself.
        std::optional<qint64> sameInode;
        for (const LockLine &l : *table) {
            if (l.inode != id->inode)
                continue;
            if (::makedev(unsigned(l.major), unsigned(l.minor)) == dev_t(id->device)) {
                set(l.pid);
                return l.pid == ::getpid() ? Holder::ThisProcess : Holder::Another;
            }
            sameInode = l.pid;
        }
        if (!sameInode)
            return Holder::None;
        if (!lockedElsewhere(path))
            return Holder::None;
        set(*sameInode);
        return Holder::Another;
    }
    if (!lockedElsewhere(path))
        return Holder::None;
    set(0);
    return Holder::Another;
}

} // namespace HeldFiles
