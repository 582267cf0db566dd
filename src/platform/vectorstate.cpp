#include "vectorstate.h"

namespace VectorState {
namespace {

#if defined(__x86_64__) || defined(__i386__)
bool processorHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
const bool kVectorStateAvx = processorHasAvx();
#endif

} // namespace

void clearUpperHalves()
{
#if defined(__x86_64__) || defined(__i386__)
    // Only the bits above 128 are cleared; the compiler keeps nothing there in this build.
    if (kVectorStateAvx)
        __asm__ volatile("vzeroupper");
#endif
}

} // namespace VectorState
