#pragma once
// The state the parameter dialogs keep between calls.

namespace Parameters {

// Back to process start.
void resetGlobals();

} // namespace Parameters
