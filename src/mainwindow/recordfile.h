#pragma once
// The names offered when the operator picks a recording file that already exists: a numbered
// new file beside it (stem#n.mdb, the first n not taken) and the existing .mdb file to append to.
// Only the file name is looked at; dots and "#" in folder names are part of the folder.

#include <QString>

// The stem of the numbered names: the picked name without extension and without its "#" part.
extern QString gRecordFileBase;

namespace RecordFile {

struct Offer {
    QString base;     // the folder and the stem up to its first "#"
    QString numbered; // the first free base#n.mdb
    QString chosen;   // the picked file's folder and stem with ".mdb": the file to append to
};

// The offer for a picked path that exists. Raises an error when no free numbered name is left.
Offer ForExisting(const QString &picked);

} // namespace RecordFile
