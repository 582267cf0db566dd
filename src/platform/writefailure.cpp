#include "writefailure.h"

#include "messages.h"

#include <QFileDevice>
#include <QFileInfo>
#include <sys/statvfs.h>
#include <unistd.h>

namespace WriteFailure {

namespace {
// Less room than this after a failed write is a full disk: a write that does not fit writes what
// fits first, so the disk is left with less than a block.
constexpr unsigned long long kNoRoom = 64u << 10;
} // namespace

bool DiskFull(const QString &path)
{
    const QFileInfo info(path);
    const QString where = info.exists() && info.isDir() ? path : info.absolutePath();
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(where).constData(), &fs) != 0)
        return false;
    // Root may write into the blocks kept back for it.
    const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return blocks * fs.f_frsize < kNoRoom;
}

bool ReadOnly(const QString &path)
{
    const QFileInfo info(path);
    const QString where = info.exists() && info.isDir() ? path : info.absolutePath();
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(where).constData(), &fs) != 0)
        return false;
    return (fs.f_flag & ST_RDONLY) != 0;
}

QString Reason(const QFileDevice &file)
{
    if (DiskFull(file.fileName()))
        return Messages::text(QStringLiteral("the disk is full"), 29900);
    return file.errorString();
}

} // namespace WriteFailure
