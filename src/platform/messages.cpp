#include "messages.h"

namespace Messages {

namespace {
Translator &current()
{
    static Translator t;
    return t;
}
} // namespace

void setTranslator(Translator t) { current() = std::move(t); }

QString text(const QString &english, int number)
{
    const Translator &t = current();
    return t ? t(english, number) : english;
}

} // namespace Messages
