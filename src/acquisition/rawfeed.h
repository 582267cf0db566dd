#pragma once
// Readings of the input in use taken outside acquisition, for the two-point calibration: each
// record the input's road delivers goes to the calibration, unprocessed, and the calibration
// reads a parameter's raw value from it (the field before its gain and offset). The main window,
// which owns the roads, installs the hooks at start-up; until it does, nothing can be read.

#include "fieldvalues.h"

#include <QString>

#include <functional>
#include <optional>

namespace RawFeed {

namespace FieldValues = Acquisition::FieldValues;

struct Hooks {
    // Starts the roads of the input in use, so that each record they deliver, taken apart as the
    // reading processor takes it, goes to `record` and is not processed. Opens nothing the input
    // does not use. Empty when started, else why it cannot be (a sentence for the user).
    std::function<QString(std::function<void(const QString &record)> record)> start;
    // Ends that: what the start opened is closed again, what ran before goes on.
    std::function<void()> stop;
};

void Install(Hooks hooks);
void Reset();

QString Start(std::function<void(const QString &record)> record);
void Stop();

// The field of device parameter `entry` (0-based; below 0 the first) in a record taken apart as
// the reading processor takes it, and its raw reading (the number before gain and offset, or no
// value and why, read as the reading processor reads a field: an empty field of a source that
// tells "no value" so is no value without a fault). Nothing when the record is refused (no
// terminator, too few fields): it has no field for the parameter.
struct Field {
    QString text;
    FieldValues::Raw raw;
};
std::optional<Field> RawField(const QString &record, int entry);

} // namespace RawFeed
