/*
 * Routes each text through the installed translation and falls back to the English one without it.
 * counted builds on text and language to choose among three forms by the number.
 */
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

QString language()
{
    const Hooks &h = installed();
    return h.language ? h.language() : QString();
}

QString counted(qint64 n, const Numbered &one, const Numbered &few, const Numbered &many)
{
    const qint64 a = n < 0 ? -n : n;
    // A language without a translation of these texts shows them in English, by the English rule.
    const QString oneText = text(one.english, one.number);
    const bool russian = language() == QLatin1String("Russian") && oneText != one.english;
    if (!russian)
        return a == 1 ? oneText : text(many.english, many.number);
    // For 22 the last digit 2 gives `few`; 112 ends in 2 as well, but its lastTwo is 12, so it
    // takes `many`. The sign is already gone, so -1 agrees like 1.
    const qint64 last = a % 10, lastTwo = a % 100;
    if (last == 1 && lastTwo != 11)
        return oneText;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return text(few.english, few.number);
    return text(many.english, many.number);
}

} // namespace Messages
