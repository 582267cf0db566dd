#pragma once
// The print preview's form variables: they keep their values from one opening of the window to
// the next, for the whole run.

#include "printgraphpage.h"

namespace PrintPreview {

struct FormState {
    PrintGraph::PrintGraphPage page;
    double mSelectionStart = 0;
    // Set by a press taken in the plot: only such a press gives mSelectionStart a time.
    bool mSelectionPressed = false;
    float mBandStartX = 0, mBandEndX = 0, mBandStartY = 0, mBandEndY = 0;
    float mHeaderLeft = 0, mHeaderTop = 0;
    float mLogoLeft = 0, mLogoTop = 0, mLogoHeight = 0, mLogoWidth = 0;
    bool mCurvesShown = false;
    bool mCommentsShown = false;
};

FormState &State();
// Back to the program's start (the source closed).
void resetGlobals();

} // namespace PrintPreview
