#pragma once
// A data file made whole under ".<name>.creating" beside its name and renamed into place when
// whole, so that a refusal, a failure or a kill part-way never leaves at the name a file that
// passes for a data file. The file being made is held (FileHold) from before SQLite opens it until
// the creation ends, or until its recording holds it; a file of that form that no one holds is
// what a creation killed part-way left, and the next creation in its folder removes it. Held
// beyond its rename, the file is never free to a cleanup of another program that opened it under
// its making name just before: that cleanup's lock would pass for a recording of the new file.

#include "platform/filehold.h"

#include <QString>

namespace dbase {

class Creation {
public:
    Creation() = default;
    Creation(const Creation &) = delete;
    Creation &operator=(const Creation &) = delete;
    // Removes what was made unless it is in place.
    ~Creation() { abandon(); }

    // Clears the folder's leftovers and makes the empty file to be made for `target`. Raises "The
    // data file could not be created" with why: another program is making that data file, a file
    // in the way that no creation left, or the folder's own error.
    void start(const QString &target);
    bool isActive() const { return !m_path.isEmpty(); }
    // The data file's name, and the file being made for it.
    const QString &target() const { return m_target; }
    const QString &path() const { return m_path; }
    // Renames the whole file into place, once every connection to it is closed; it stays held.
    // False, with the file made removed, when a file came to the target's name meanwhile; raises
    // when the rename fails otherwise (the file made is removed then too).
    bool putInPlace();
    // The hold of the file put in place at `target`, given to the caller (-1: none).
    int handOver(const QString &target);
    // Removes the file made and its journal.
    void abandon();

private:
    FileHold m_hold;
    QString m_target;
    QString m_path;
};

// A database file with the journal files SQLite may keep beside it; the file itself last, so that
// a kill part-way never leaves a journal without its file.
void RemoveDatabaseFiles(const QString &path);

} // namespace dbase
