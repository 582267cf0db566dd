#pragma once
// The reader thread: the one thread, beside the window's, on which the reading roads' ports and
// sockets are read. Nothing the window does (drawing, printing, an export, a menu, a modal box)
// holds it up, so a record's moment is taken when its last byte arrives. Readers live here and
// touch no global and no widget; what they hand the window's thread is a value, by a queued signal.
//
// The thread starts at the first use and ends with the application.

#include <functional>

class QThread;

namespace ReaderThread {

// The thread, started if it is not yet running (a QCoreApplication must exist).
QThread *Thread();
// Whether the caller runs on it.
bool OnIt();
// Runs `work` on the reader thread and waits for it to end; an exception it throws is thrown
// again to the caller. From the reader thread itself, runs it at once.
void Run(const std::function<void()> &work);
// Runs `work` on the reader thread later, without waiting.
void Post(std::function<void()> work);

} // namespace ReaderThread
