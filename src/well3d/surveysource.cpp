#include "surveysource.h"

#include "survey/frontend.h"

namespace Well3D {

SurveySource CurrentSurvey()
{
    SurveySource s;
    const int n = gResultCount;
    // A table shorter than the count is an error of the redraw's step, not a read past its end.
    if (n > 0 && (gResEast.UBound() < n || gResNorth.UBound() < n || gResTVD.UBound() < n))
        vb::Raise(vb::ErrSubscript);
    s.path.n = n;
    if (n > 0) {
        s.path.east = &gResEast[1];
        s.path.north = &gResNorth[1];
        s.path.tvd = &gResTVD[1];
    }
    s.maxTvd = gMaxTVD;
    // The results are in the stations' unit, whatever system the report shows them in.
    s.depthUnitLabel = Frontend::DepthUnitLabelOf(gD15UnitSystem);
    s.surveyFileName = gSurveyFileName;
    return s;
}

} // namespace Well3D
