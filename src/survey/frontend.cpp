/*
 * Keeps the unit labels, the conversion factors and the sizes of the survey's shared arrays.
 * FillFactorDefaults sizes the factor and label arrays and gives them built-in values;
 * LoadUnitSettings lays the user's settings over these, and the Set...Labels functions copy the
 * chosen system's names into the current labels. Survey::resetGlobals puts the whole shared state
 * back to its start, with the built-in user units rather than the saved ones.
 */
#include "frontend.h"

#include "liverecording.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <cmath>

namespace {

// Built-in user-defined system until the settings name another: feet and degrees.
constexpr double kDefaultUserLengthFactor = 1.0;
const QString kDefaultUserDepthUnit = QStringLiteral("ft");
const QString kDefaultUserAngleUnit = QStringLiteral("deg");

// Metres in one foot.
constexpr double kMetresPerFoot = 0.3048;

// The arrays have to be sized before their elements are set. The metric length factor turns feet
// into metres: 1000 ft * 0.3048 = 304.8 m. Angles are in degrees in both systems, so their factor
// is 1.
void FillFactorDefaults()
{
    gUnitFactor.ReDim(0, kQuantityCount - 1);
    gMetricFactor.ReDim(0, kQuantityCount - 1);
    gUserFactor.ReDim(0, kQuantityCount - 1);
    gUserUnitLabel.ReDim(0, kQuantityCount - 1);
    gMetricFactor[kLengthQuantity] = kMetresPerFoot;
    gMetricFactor[kAngleQuantity] = 1.0;
    gUserFactor[kLengthQuantity] = kDefaultUserLengthFactor;
    gUserFactor[kAngleQuantity] = 1.0;
    gUserUnitLabel[kLengthQuantity] = kDefaultUserDepthUnit;
    gUserUnitLabel[kAngleQuantity] = kDefaultUserAngleUnit;
}

} // namespace

namespace Frontend {

void SetApiEnglishLabels()
{
    gDepthUnitLabel = getmsg(QStringLiteral("feet"), 612);
    gAngleUnitLabel = getmsg(QStringLiteral("degrees"), 613);
}

void SetMetricLabels()
{
    gDepthUnitLabel = getmsg(QStringLiteral("m"), 614);
    gAngleUnitLabel = getmsg(QStringLiteral("degrees"), 613);
}

// Copies the user's labels as they stand, without translation. After LoadUnitSettings has changed
// them, this must run again for the current labels to follow.
void SetUserLabels()
{
    gDepthUnitLabel = gUserUnitLabel[kLengthQuantity];
    gAngleUnitLabel = gUserUnitLabel[kAngleQuantity];
}

// Gives the name without touching the current labels; a value other than ApiEnglish or Metric
// counts as user-defined.
QString DepthUnitLabelOf(int system)
{
    switch (system) {
    case ApiEnglish: return getmsg(QStringLiteral("feet"), 612);
    case Metric: return getmsg(QStringLiteral("m"), 614);
    default: return gUserUnitLabel[kLengthQuantity];
    }
}

// The five arrays share one upper bound, so a single index addresses a station in each of them.
// Existing rows are kept, and gStationCount is left to the caller.
void ResizeStationArrays(std::int32_t n)
{
    for (auto *a : {&gStationDepth, &gStationInc, &gStationAzi, &gStationCol4, &gStationCol5})
        a->ReDimPreserve(n);
}

void ResizeResultArrays(std::int32_t n)
{
    for (auto *a : {&gResDepth, &gResTVD, &gResNorth, &gResEast, &gResInc, &gResAzi, &gResRadius, &gResDogLeg,
                    &gResCasingSize})
        a->ReDimPreserve(n);
}

double Log10(double x)
{
    // Written as a negated test so that NaN is refused along with zero and negative numbers.
    if (!(x > 0))
        vb::Raise(vb::ErrInvalidCall);
    // The quotient can miss a whole number slightly: for 1000 it gives 2.9999999999999996, so
    // don't truncate it.
    return std::log(x) / std::log(10.0);
}

void LoadUnitSettings()
{
    // Starting from the defaults means a setting that has since been removed or blanked falls back
    // to them instead of keeping its earlier value.
    FillFactorDefaults();
    // A factor that is no positive number keeps the default: depths multiplied by 0 would hide the well.
    const QString factor = SettingsStore::GetSetting(kSettingsApp, kSurveySection, QStringLiteral("UserLengthFactor"));
    if (const double f = vb::Val(factor); f > 0)
        gUserFactor[kLengthQuantity] = f;
    const QString depth = SettingsStore::GetSetting(kSettingsApp, kSurveySection, QStringLiteral("UserDepthUnit"));
    if (!depth.trimmed().isEmpty())
        gUserUnitLabel[kLengthQuantity] = depth;
    const QString angle = SettingsStore::GetSetting(kSettingsApp, kSurveySection, QStringLiteral("UserAngleUnit"));
    if (!angle.trimmed().isEmpty())
        gUserUnitLabel[kAngleQuantity] = angle;
}

} // namespace Frontend

namespace Survey {

void resetGlobals()
{
    // Bounds 1 to 0 make an empty array counted from 1, matching the zero counts below.
    for (auto *a : {&gStationDepth, &gStationInc, &gStationAzi, &gStationCol4, &gStationCol5, &gResDepth, &gResTVD,
                    &gResNorth, &gResEast, &gResInc, &gResAzi, &gResRadius, &gResDogLeg, &gResCasingSize})
        a->ReDim(1, 0);
    gStationCount = 0;
    gGridStationCount = 0;
    gResultCount = 0;
    gMaxTVD = 0;
    gUnitSystem = ApiEnglish;
    FillFactorDefaults();
    gDepthUnitLabel.clear();
    gAngleUnitLabel.clear();
    gSurveyFileName.clear();
    gWellFileName.clear();
    gD15UnitSystem = 0;
    gDT5UnitSystem = 0;
    CTCALC::gCalcInterval = 0;
    gSurveyField.ReDim(0, 7);
    gSpeedFilter = SpeedRunningIn;
    CTCALC::ResetLiveState();
}

} // namespace Survey
