#pragma once
// The state of the main window subsystem kept between calls.

namespace MainWindow {

// Back to process start: no main window, no state text, not closing, no data-communication
// control in use, no board channels, no window translator.
void resetGlobals();

} // namespace MainWindow
