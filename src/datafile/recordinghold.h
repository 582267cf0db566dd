#pragma once
// A data file belongs to the program recording into it. From its opening for recording until
// recording into it ends, the program holds the file (HeldFiles: an exclusive flock, apart from
// SQLite's own locks, so SQLite shares the file as before); any other program, another copy of
// KORA among them, may read it and play it back, but never records into it, appends to it or
// replaces it, and says which program holds it.

#include <QString>

#include "platform/filehold.h"

#include <optional>

namespace dbase {

// Held for recording while it lives; let go at its end unless kept.
class RecordingHold {
public:
    // Raises "The data file … is being recorded by …" when another program holds the file. A file
    // that cannot be opened here is not held: its opening for recording says why.
    explicit RecordingHold(const QString &path);
    // The file just made at `path`, held on from its making without a moment free.
    RecordingHold(const QString &path, class Creation &made);
    ~RecordingHold();
    RecordingHold(const RecordingHold &) = delete;
    RecordingHold &operator=(const RecordingHold &) = delete;
    // The file is the one recorded into from now on: the file held before is let go.
    void keep();

private:
    // Holds the file, or raises the refusal when another program holds it.
    void take();
    std::optional<HeldFiles::Id> m_id;
    QString m_path;
    bool m_taken = false;
    bool m_kept = false;
};

// Recording into the file held ends.
void LetGoOfRecording();
// The file a recording of this program was going on into when the program ended without letting
// go of it (killed, a power loss), taken from the settings once; empty when there is none or
// another copy of the program records into it now.
QString RecordingLeftOpen();

// Whether another program holds the file for recording.
bool HeldElsewhere(const QString &path);
// The holder, as the refusals name it ("another copy of KORA (process 1234, user ann)"); empty
// when no other program holds the file.
QString HolderElsewhere(const QString &path);
// Raises the refusal when another program records into the file.
void RefuseIfHeldElsewhere(const QString &path);
// The same, and also when this program records into it: for what would write rows of its own into
// the file or replace it (an import, an export's output).
void RefuseIfRecorded(const QString &path);

} // namespace dbase
