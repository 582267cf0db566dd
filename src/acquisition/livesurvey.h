#pragma once
// The live survey as the reading procedures reach it: the survey subsystem installs these at
// start-up; until it does, nothing is recorded.

#include <functional>

// The live survey is on: played rows are handed to it as they are drawn. Its dialog switches it.
inline bool gLiveSurveyOn = false;

namespace CTCALC {

struct Hooks {
    // Reads the current row of the open log table and appends a survey station when the depth has
    // moved far enough. Errors go to the caller.
    std::function<void()> recordLiveSurveyStation;
    // Reads the survey table back into the stations and recalculates the profile (the main
    // window's five-second timer). Ends silently on any error.
    std::function<void()> loadSurveyAndCalculate;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void RecordLiveSurveyStation();
void LoadSurveyAndCalculate();

} // namespace CTCALC
