#pragma once
// The well survey's shared state: stations, the calculated profile, the unit systems with their
// factors and labels, and the names of the survey files. It lives for the whole process and belongs
// to no window; the editor, the live survey, the report and the 3D view all read and write it.

#include "acquisition/livesurvey.h" // gLiveSurveyOn
#include "platform/vbarray.h"

#include <QString>
#include <cstdint>

// The unit system of the editor and the report.
enum UnitSystem : std::int16_t {
    ApiEnglish = 0,
    Metric = 1,
    UserDefined = 2,
};

// Stations, 1..gStationCount: depth along the hole, inclination and azimuth in degrees (azimuth
// from north towards east), and the two further values of a well-file line.
inline vb::VbArray<double> gStationDepth(1, 0);
inline vb::VbArray<double> gStationInc(1, 0);
inline vb::VbArray<double> gStationAzi(1, 0);
inline vb::VbArray<double> gStationCol4(1, 0);
inline vb::VbArray<double> gStationCol5(1, 0);
inline std::int32_t gStationCount = 0;
// The station count as last put into or read back from the editor's grid.
inline std::int32_t gGridStationCount = 0;

// Result points, 1..gResultCount; point 1 is the surface. Angles in radians.
inline vb::VbArray<double> gResDepth(1, 0);
inline vb::VbArray<double> gResTVD(1, 0);
inline vb::VbArray<double> gResNorth(1, 0);
inline vb::VbArray<double> gResEast(1, 0);
inline vb::VbArray<double> gResInc(1, 0);
inline vb::VbArray<double> gResAzi(1, 0);
inline vb::VbArray<double> gResRadius(1, 0);  // 0: straight segment
inline vb::VbArray<double> gResDogLeg(1, 0);  // degrees per 100 depth units
inline vb::VbArray<double> gResCasingSize(1, 0);
inline std::int32_t gResultCount = 0;
// The deepest TVD that ends a curved segment; 0 when there is none.
inline double gMaxTVD = 0;

// Quantity indices of the factor tables and user labels (0..41).
constexpr int kQuantityCount = 42;
constexpr int kLengthQuantity = 4;
constexpr int kAngleQuantity = 29;

inline std::int16_t gUnitSystem = ApiEnglish;
// Current factor of each quantity; the report sets the length entry.
inline vb::VbArray<double> gUnitFactor(0, kQuantityCount - 1);
// One API-English unit expressed in the Metric and the user's units.
inline vb::VbArray<double> gMetricFactor(0, kQuantityCount - 1);
inline vb::VbArray<double> gUserFactor(0, kQuantityCount - 1);
inline vb::VbArray<QString> gUserUnitLabel(0, kQuantityCount - 1);
// Depth and angle unit names of the current system, as the last label setter left them.
inline QString gDepthUnitLabel;
inline QString gAngleUnitLabel;

// Current survey file (.d15) and the well file (.dt5) to read; empty: none.
inline QString gSurveyFileName;
inline QString gWellFileName;
// Unit system stored in the survey file and read from the well file.
inline std::int16_t gD15UnitSystem = 0;
inline std::int16_t gDT5UnitSystem = 0;

namespace CTCALC {
// Depth step of the result grid and the depth move a new live station must exceed; below 1 the
// calculation takes 100.
inline std::int32_t gCalcInterval = 0;
} // namespace CTCALC

namespace Frontend {

// The exact π of every angle conversion of the survey and the 3D view.
constexpr double kPi = 3.14159265358979;

// Settings of the user-defined unit system (application "KORA2", section "Survey").
inline const QString kSurveySection = QStringLiteral("Survey");

void SetApiEnglishLabels();
void SetMetricLabels();
void SetUserLabels();

// The depth unit name of a unit system, whatever the last label setter chose: the stations' unit
// is that of gD15UnitSystem (any index beyond Metric counts as User defined, as the report takes it).
QString DepthUnitLabelOf(int system);

// Elements 1..n, keeping those that remain; the counts are the caller's.
void ResizeStationArrays(std::int32_t n);
void ResizeResultArrays(std::int32_t n);

// ln x / ln 10 without correction (1000 gives 2.9999999999999996); x <= 0 is an error.
double Log10(double x);

// Fills the Metric table and reads the user-defined factor and labels from the settings.
void LoadUnitSettings();

} // namespace Frontend

namespace Survey {

// Back to process start (the factor tables and user labels as their defaults give them).
void resetGlobals();

} // namespace Survey
