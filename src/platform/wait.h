#pragma once
// Waits that keep the window alive: they pump events and always end by a time limit.

#include <functional>

namespace Wait {

// Pumps events until done() is true or timeoutMs passed (real time); returns done().
bool Until(const std::function<bool()> &done, int timeoutMs);
// Pumps events for ms milliseconds.
void Ms(int ms);

} // namespace Wait
