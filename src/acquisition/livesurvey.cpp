/*
 * Passes each live survey call on to the installed hook, or does nothing where that hook is empty.
 */
#include "livesurvey.h"

#include "platform/hooks.h"

namespace CTCALC {

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void RecordLiveSurveyStation()
{
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.recordLiveSurveyStation)
        h.recordLiveSurveyStation();
}

void LoadSurveyAndCalculate()
{
    // Tested first because calling an empty std::function throws.
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.loadSurveyAndCalculate)
        h.loadSurveyAndCalculate();
}

} // namespace CTCALC
