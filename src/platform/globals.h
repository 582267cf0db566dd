#pragma once
// The state the platform layers keep between calls.

namespace Platform {

// Back to process start: the wall clock, no open settings files, the user's own decimal
// separator, no help paths, no message translation. The dialog seam's provider is left to
// whoever set it.
void resetGlobals();

} // namespace Platform
