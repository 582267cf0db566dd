#pragma once
// The state the acquisition engine keeps between calls.

namespace Acquisition {

// Back to process start.
void resetGlobals();

} // namespace Acquisition
