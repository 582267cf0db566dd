#pragma once
// Some library routines on AVX-512 processors end with the upper halves of the vector registers
// still in use and never clear them; from then on every call between our SSE arithmetic and the
// maths library's AVX routines (sin, pow) is several times slower on Intel cores. Hot paths call
// this at their entry: one vzeroupper, only where the processor has AVX (the build itself runs on
// any x86-64).

namespace VectorState {

void clearUpperHalves();

} // namespace VectorState
