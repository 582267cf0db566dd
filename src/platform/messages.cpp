#include "messages.h"

namespace Messages {

namespace {
Hooks &installed()
{
    static Hooks hooks;
    return hooks;
}
} // namespace

void Install(Hooks hooks) { installed() = std::move(hooks); }
void Reset() { installed() = Hooks(); }

QString text(const QString &english, int number)
{
    const Hooks &h = installed();
    return h.translate ? h.translate(english, number) : english;
}

} // namespace Messages
