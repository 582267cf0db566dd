#pragma once
// The state the drivers keep between calls.

namespace Drivers {

// Back to process start: no board driver, no saved dialog values, no data link hooks. The
// driver is not deleted (the main window that made it deletes it, tests point it at their own);
// an open board settings window clears its own pointer.
void resetGlobals();

} // namespace Drivers
