#pragma once
// Why writing a file failed, in words the user can act on. Qt gives "Unknown error" when a write
// stops part way, as it does on a full disk, so the disk is looked at while the file still holds
// its room.

#include <QString>

class QFileDevice;

namespace WriteFailure {

// The reason for a failed write to `file` (asked before the file is given up): that the disk is
// full when its file system has no room left, otherwise the file's own error text.
QString Reason(const QFileDevice &file);
// Whether the file system holding `path` (a file, or the folder a new file goes into) has no room
// left for the user the program runs as.
bool DiskFull(const QString &path);
// Whether the file system holding `path` is mounted read-only, as one is after a disk error
// (errors=remount-ro): writes into files open before may still seem to succeed, kept in memory
// only and lost, so the mount is asked.
bool ReadOnly(const QString &path);

} // namespace WriteFailure
