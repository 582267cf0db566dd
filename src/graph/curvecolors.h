#pragma once
// The colours of curves whose colour was never chosen (stored as 0).

#include <cstdint>
#include <vector>

namespace Graph {

// The plain colours, as colour numbers, that the second and later curves of a window take.
const std::vector<std::int32_t> &DefaultCurveColors();

// Every curve of the slot's window from the second on whose colour is 0 takes the first of
// DefaultCurveColors that no other curve of the window has (after the last, they come round
// again). The first curve keeps black: a window of one curve looks as before.
void GiveDefaultCurveColors(int slot);

} // namespace Graph
