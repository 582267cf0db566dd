/*
 * Keeps the preview's single FormState, built at the first call of State() and shared through the
 * reference that it returns. resetGlobals closes the source, then writes starting values into that
 * same object, so references already held stay valid.
 */
#include "previewstate.h"

namespace PrintPreview {

FormState &State()
{
    static FormState state;
    return state;
}

void resetGlobals()
{
    FormState &st = State();
    st.page.CloseSource();
    st.page.PrintStartTime = st.page.PrintEndTime = st.page.TimeDivision = 0;
    st.page.Zoom = 50;
    st.page.mSelectingTime = false;
    st.page.mPlotTop = 0;
    st.page.mDestination = PrintGraph::kPicture1;
    st.page.Image1 = {};
    st.page.Picture4 = {};
    st.page.DefaultPointer = nullptr;
    st.mSelectionStart = 0;
    st.mBandStartX = st.mBandEndX = st.mBandStartY = st.mBandEndY = 0;
    st.mHeaderLeft = st.mHeaderTop = 0;
    st.mLogoLeft = st.mLogoTop = st.mLogoHeight = st.mLogoWidth = 0;
    st.mCurvesShown = st.mCommentsShown = false;
}

} // namespace PrintPreview
