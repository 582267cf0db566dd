#pragma once
// A lower layer calls a higher one through a struct of named hooks that the higher layer installs
// at start-up; until it does, the members are empty and the calls do nothing. One table per struct.

#include <utility>

namespace HookPoint {

template <class H> H &Installed()
{
    static H hooks;
    return hooks;
}
template <class H> void Install(H hooks) { Installed<H>() = std::move(hooks); }
template <class H> void Reset() { Installed<H>() = H(); }

} // namespace HookPoint
