#pragma once
// What the 3D view reads of the survey state, as it stands at the moment of a redraw.

#include "view3d.h"

#include <QString>

namespace Well3D {

struct SurveySource {
    PathPoints path;     // the result points (points into the survey's own tables)
    double maxTvd = 0;   // gMaxTVD
    QString depthUnitLabel; // the stations' depth unit (gD15UnitSystem)
    QString surveyFileName;
};

SurveySource CurrentSurvey();

} // namespace Well3D
