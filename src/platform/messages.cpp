#include "messages.h"

#include "hooks.h"

namespace Messages {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

QString text(const QString &english, int number)
{
    const Hooks &h = installed();
    return h.translate ? h.translate(english, number) : english;
}

} // namespace Messages
