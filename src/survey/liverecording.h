#pragma once
// The live survey: stations taken from the data file's readings while the rig works, kept in the
// table surveyData of the current data file, and read back into the profile every few seconds.

#include "settings/parameters.h"
#include "platform/vbarray.h"

#include <QString>
#include <cstdint>

// The logData field of each live-survey slot.
enum SurveyFieldSlot : int {
    SlotSpeed = 1,
    SlotDate = 2,
    SlotTime = 3,
    SlotDepth = 4,
    SlotInclination = 5,
    SlotAzimuth = 6,
    SlotRPM = 7,
};
// Which readings count: 0 running in (speed > 0), 1 pulling out (speed < 0), 2 all.
enum SpeedFilterMode : std::int16_t {
    SpeedRunningIn = 0,
    SpeedPullingOut = 1,
    SpeedAll = 2,
};

// Slots 1..7; only the name is used. Not kept in the settings.
inline vb::VbArray<ParameterDefinition> gSurveyField(0, 7);
inline std::int16_t gSpeedFilter = SpeedRunningIn;

namespace CTCALC {

// The readings of the station window being built, and the last stored station.
inline double gLiveMeanDepth = 0;
inline double gLiveMeanInc = 0;
inline double gLiveMeanAzi = 0; // circular mean, degrees in [0, 360)
inline std::int32_t gLiveMeanCount = 0;
inline QString gLiveMeanDate; // dd-mmm-yyyy
inline QString gLiveMeanTime; // hh:mm:ss
inline double gLiveMeanRPM = 0;
inline double gLiveLastDepth = 0;
inline double gLiveLastInc = 0;
inline double gLiveLastAzi = 0;

// The name of the survey table in the data file.
inline const QString kSurveyTable = QStringLiteral("surveyData");

// One reading: the current row of the data file's log table is folded into the station window,
// and a station is appended to surveyData when the depth has moved far enough.
void RecordLiveStation();
// Re-creates surveyData in the file of the main connection, in one transaction, and sets
// gSurveyTableReady. Raises on failure, leaving the file's table as it was.
void CreateSurveyTable();
// Reads surveyData into stations 2.. and recalculates the profile; ends silently on any error.
void LoadLiveSurvey();
// Dog leg from the last stored station to the window's means, degrees per 100 depth units.
double LiveDogLeg();

// The dialog's OK once the slots are stored: makes the table and switches the survey on. A
// failure is reported and leaves the survey off; false then.
bool StartLiveSurvey();

// The live-survey state back to process start.
void ResetLiveState();

} // namespace CTCALC

namespace Survey {

// Puts the live survey into the reading procedures' hooks.
void InstallHooks();

} // namespace Survey
