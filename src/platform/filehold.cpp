#include "filehold.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
