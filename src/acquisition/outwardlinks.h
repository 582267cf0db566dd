#pragma once
// The links that carry readings out of the program (a message broker, ...): the reading processor
// tells them of every reading taken without knowing who listens. A listener installed at start-up
// only takes note and returns; it never waits on its peer.

#include <QtGlobal>
#include <functional>

namespace OutwardLinks {

struct Hooks {
    // A reading was taken: its values are in gValues, its time in gReadingTime; rowId is the
    // data-file row it was recorded as, 0 when it was not recorded.
    std::function<void(qint64 rowId)> readingTaken;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

// Calls the listener; whatever it raises stays with it, so a reading is never lost to a link.
void ReadingTaken(qint64 rowId);

} // namespace OutwardLinks
