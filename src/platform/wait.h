#pragma once
// Waits that keep the window alive: they pump events and always end by a time limit. Between
// events they sleep in the event dispatcher (a timer wakes them), so a wait costs no processor time.
// Once the program ends for the system (ending.h) they return at once, pumping nothing.

#include <functional>

namespace Wait {

// Pumps events until done() is true or timeoutMs passed (real time); returns done(). done() is
// looked at after each event and at least every kLookMs, for what changes without an event.
bool Until(const std::function<bool()> &done, int timeoutMs);
// Pumps events for ms milliseconds.
void Ms(int ms);
// Sleeps until an event comes and handles what is pending, or until ms pass, whichever is first.
// (QCoreApplication::processEvents with a time limit returns at once when nothing is pending.)
void ForEvents(int ms);

constexpr int kLookMs = 10;

} // namespace Wait
