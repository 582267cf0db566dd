#include "mainwindowlink.h"

namespace MainWindowLink {

namespace {
Hooks &installed()
{
    static Hooks hooks;
    return hooks;
}
} // namespace

void Install(Hooks hooks) { installed() = std::move(hooks); }
void Reset() { installed() = Hooks(); }

void ExitProgram()
{
    if (installed().exitProgram)
        installed().exitProgram();
}

} // namespace MainWindowLink
