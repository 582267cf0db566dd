#pragma once
// The alarms of this acquisition, as a log: when each started and ended, the worst value it
// reached, the limit it crossed and when it was acknowledged. Fed by the reading processor's alarm
// test (live readings only) and by the supervision of links; kept in memory for the window and,
// while recording, in the data file's AlarmLog table. The file is written only when an alarm
// starts or ends (with the row of the reading that started or ended it), when it is acknowledged
// or a link changes, when recording moves to another file and at Stop: the worst value of a
// running alarm changes in memory only. A file that cannot take the alarms' rows when they are
// written (its disk full, an I/O error, a lock, the file gone) keeps them waiting in memory, as the
// readings' rows wait, to go with a later write (to the next file, when recording moves to one);
// only Stop, the last write, raises that failure.

#include "datafile/alarmtable.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace AlarmLog {

// Which limit a reading is past.
enum class Side { None, Low, High };

struct Entry {
    AlarmTable::Row row; // row.id: the row in the recording file it is written to, 0 for none
    int display = 0;     // display entry; 0 for a link
    bool open = false;   // still on
};

// The alarm test of display entry `display` for the reading at `time`: which limit `value` is past
// (None when within both or when it has no value). A new side ends the alarm on the other one.
void Reading(int display, Side side, float value, double time);

// A link's state: down starts a "Link" alarm named `source`, up ends it.
void LinkState(const QString &source, bool down, double time);

// Stamps every open alarm not yet acknowledged with `time`; the number stamped.
int Acknowledge(double time);

// The file the readings are recorded to, or nullptr while not recording; called before every
// reading's alarm tests. Leaving a file writes its open alarms as they stand; a new file gets the
// alarms that are on written to it as rows of its own.
void RecordTo(const std::shared_ptr<db::Connection> &con);

// Appends the reading's row through `appendRow` into `rowFile`, and the alarms this reading
// started or ended with it in one commit (a reading of a flapping alarm costs one commit, not
// two); the recording file's copy of its log into the file itself, when due, follows that commit
// (dbase::CopyLogWhenDue). Alarms changed by readings are written only here, at Stop and when the
// file changes.
void WriteWithRow(const std::function<void()> &appendRow, const std::shared_ptr<db::Connection> &rowFile);

// Acquisition stopped at `time`: every open alarm ends then and is written.
void Stop(double time);

// Back to no alarm (Connect).
void Reset();

// This acquisition's alarms, in the order they started.
const std::vector<Entry> &Entries();
// The open alarm of a display entry, or nullptr.
const Entry *OpenOf(int display);
// Changes whenever an alarm starts, ends or is acknowledged, or its worst value changes.
quint64 Generation();

} // namespace AlarmLog
