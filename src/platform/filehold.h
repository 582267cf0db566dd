#pragma once
// A program's hold on a file it is still making or using: an advisory lock (flock) on it, which
// the program's end, however it ends, releases. So a file whose lock can be taken is used by no
// one, and a cleanup can tell what a killed program left from what a running one uses. flock's
// locks are apart from SQLite's own (POSIX) ones.

#include <QString>
#include <functional>
#include <optional>

class QDir;
class QRegularExpression;

class FileHold {
public:
    FileHold() = default;
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;
    ~FileHold() { release(); }

    // Opens `path` as it is (a regular file only, never through a link, never waiting on a pipe).
    bool open(const QString &path);
    // Makes `path` anew, empty, and holds it. False with errno (EEXIST: a file is there).
    bool make(const QString &path);
    // Takes the lock, waiting for it or not.
    bool lock(bool wait);
    // Whether the held file is still the one named `path`.
    bool isAt(const QString &path) const;
    // Closes the file. A file SQLite has open is let go only once SQLite has closed it too: a close
    // drops the process's POSIX locks on it.
    void release();
    // Gives the descriptor, with its lock, to the caller; -1 when none is open.
    int detach();

    // Locks a file the caller has open (`fd`) and made at `path` a moment before, waiting for a
    // cleanup that holds it; false when the file is no longer the one named `path` (a cleanup
    // took it for a leftover in the instant before the lock): the caller makes another.
    static bool lockMade(int fd, const QString &path);

private:
    int m_fd = -1;
};

// Removes the files of `folder` named as `glob` says and matching `name` that no program holds, each looked
// at (`isLeftover`) and removed (`remove`, by default the file alone) under its own lock, taken
// without waiting, and only while it is still the file of that name. Housekeeping: what cannot be
// removed stays.
void RemoveUnheldFiles(const QDir &folder, const QString &glob, const QRegularExpression &name, const std::function<bool(const QString &)> &isLeftover = {},
                       const std::function<void(const QString &)> &remove = {});

// A process holding a lock (flock) on a file, as the system's lock table (/proc/locks) names it.
struct FileLocker {
    qint64 pid = 0;  // 0: the table does not say
    QString user;    // its user's login name, or the user id; empty when not known
    QString program; // its program's name (/proc/<pid>/comm); empty when not known
};

// Holds on files that SQLite has open as well (a data file being recorded): an exclusive flock
// from this process, taken without waiting. A file is known by its device and inode, so another
// path to it is the same file. Letting go unlocks at once; the descriptor is closed only once no
// other descriptor of this process is open on the file, since closing it would drop this process's
// POSIX locks there, SQLite's own among them.
namespace HeldFiles {

struct Id {
    quint64 device = 0, inode = 0;
    bool operator==(const Id &) const = default;
};
enum class Holder { None, ThisProcess, Another };

// The file's identity; nothing when it is not there.
std::optional<Id> IdOf(const QString &path);
// Holds the file; a file this process holds already stays held. False, with errno (EWOULDBLOCK:
// another process holds it), otherwise.
bool Take(const QString &path);
// Holds the file that `fd`, locked exclusively already (FileHold), is open on, and keeps `fd`: the
// file is never free between the two holds. False (and `fd` closed) when it cannot be looked at.
bool Adopt(int fd);
void LetGo(const Id &id);
// Who holds the file exclusively, looked at without disturbing the holder; `locker` names
// another holder as far as the system tells.
Holder HolderOf(const QString &path, FileLocker *locker = nullptr);

} // namespace HeldFiles
