#pragma once
// The 3D well view without its window: the viewing matrices, the point tables, the world of the
// path and the three reference surfaces, the projection onto the picture's 0..1023 scale, and the
// drawing of the picture and of the printed page through a canvas.
//
// World frame: x = East / 1000, y = North / 1000, z = -TVD / 1000, w = 1, as row vectors that
// 4 x 4 matrices act on from the right. Every point table has rows 0..n + 54 (path 1..n, surfaces
// n + 1..n + 54) and columns 0..4 (x, y, z, w in 1..4); row 0 and column 0 are never used.

#include "platform/vbarray.h"

#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class Canvas;

namespace Well3D {

// The angle constant of the survey and of this view.
constexpr double kPi = 3.14159265358979;
// Half the picture scale: the focal point lands on (kScreenHalf, kScreenHalf / 2).
constexpr double kScreenHalf = 1023.0 / 2.0;
// Colours of the path and of the casing rings.
constexpr std::int32_t kPathColor = 255;      // RGB(255, 0, 0)
constexpr std::int32_t kCasingColor = 65280;  // RGB(0, 255, 0)

// A 4 x 4 matrix addressed (1..4, 1..4); row and column 0 are unused.
using Matrix = std::array<std::array<double, 5>, 5>;

void SetTranslation(Matrix &m, double x, double y, double z);
void SetAxisSwap(Matrix &m);
void SetRotationY(Matrix &m, double a);
void SetRotationX(Matrix &m, double a);
void SetMirrorZ(Matrix &m);
void SetScaleXY(Matrix &m, double sx, double sy);
// c = a x b; c must be another matrix than a and b.
void MultiplyMatrix(const Matrix &a, const Matrix &b, Matrix &c);
void CopyMatrix(Matrix &destination, const Matrix &source);

using PointTable = vb::VbArray2<double>;

// The nine view boxes as numbers: tilt and azimuth in degrees, the rest in depth units.
struct ViewInputs {
    double tilt = 0, azimuth = 0, distance = 0;
    double vd = 0, north = 0, east = 0;               // the focal point
    double offsetNorthEast = 0, offsetVDNorth = 0, offsetVDEast = 0;
};

// The result points the view draws: East, North and TVD of points 1..n, each pointing at its
// point 1 (element k - 1 is point k).
struct PathPoints {
    int n = 0;
    const double *east = nullptr;
    const double *north = nullptr;
    const double *tvd = nullptr;
};

// The hide boxes and "Hide" at the moment of drawing (true when the box is not clear).
struct HideFlags {
    bool northEast = false, vdNorth = false, vdEast = false, labels = false;
};

// The window's members: they outlive the window's controls and keep their values for the rest
// of the program's run.
struct Members {
    PointTable mWorldPoints, mViewPoints, mScreenPoints, mPagePoints;
    PointTable mCasingWorldPoints, mCasingViewPoints, mCasingScreenPoints, mCasingPagePoints;
    bool mDrawCasing = false;
    double mCasingFactor = 0;
    double mOffsetNorthEast = 0, mOffsetVDNorth = 0, mOffsetVDEast = 0;
    double mScreenHalf = 0;
    Matrix mViewMatrix{};
    // The step matrices of the last redraw and the running product.
    std::array<Matrix, 7> mSteps{};
    Matrix mProduct{};
    double mSurfaceDepth = 0, mSurfaceHalfWidth = 0;
    bool mAutoScrollH = false, mAutoScrollV = false, mAutoScrollBoth = false;
    bool mNoAutoRedraw = false;
};

// The one set of members of the 3D window.
Members &frm3DWell();
void resetGlobals();

// Re-creates every point table for n result points, all zero (the casing tables empty).
void SizeTables(Members &m, int n);
// Sets the offsets, the step matrices and mViewMatrix from the inputs; returns mViewMatrix.
const Matrix &ComposeView(Members &m, const ViewInputs &in);
// Fills mWorldPoints rows 1..n + 54 (but n + 45) and sets mSurfaceHalfWidth and mSurfaceDepth.
void BuildWorldPoints(Members &m, const PathPoints &path);
// mViewPoints = mWorldPoints x matrix, rows 1..n + 54.
void TransformPoints(Members &m, const Matrix &matrix);
// Projects the view points with a view z other than 0 onto the picture scale.
void ProjectPoints(Members &m);

// The surface depth D for a deepest TVD (|TVD| largest), and the half width H for a largest
// horizontal displacement, in world units.
double SurfaceDepthFor(double deepestTvd);
double SurfaceHalfWidthFor(double largestDisplacement);

// The user corners of a picture of the given size: the view's square 0..1023 fills its shorter
// side and is centred along the longer one, which shows more around it, never stretched.
QRectF ViewCorners(double width, double height);

// Paints the picture from mScreenPoints: path, casing rings, surfaces, labels. A failing step
// is skipped without a word.
void DrawProfile(Canvas &picture, const Members &m, int n, const HideFlags &hide);

// The figure of DrawProfile again on a page in millimetres: page points from the screen points
// into the 170 mm frame at (20, 70), then path, casing, surfaces and labels. Fills mPagePoints.
void MapToPage(Members &m, int n);
void DrawPageFigure(Canvas &page, const Members &m, int n, const HideFlags &hide);

// The printed page after the printer and font dialogs, as steps that an error trap runs (Retry
// goes on with the next step): page scale, header, frame, page points, figure, labels, end of the
// document. `setPageMillimetres` sets the printer's millimetre scale; `date` is the date line.
std::vector<std::function<void()>> PrintPageSteps(Canvas &page, Members &m, int n, const HideFlags &hide,
                                                  const QString &depthUnitLabel, const QString &date,
                                                  std::function<void()> setPageMillimetres);

// The distance the window opens with: gMaxTVD rounded up to the next whole thousand, one
// thousand more on a whole thousand, 1000 for 0.
double DefaultDistance(double maxTvd);
// The scroll-bar value for a typed number: rounded half to even; out of min..max raises overflow.
int ScrollValueFor(double typed, int min, int max);

// The texts of the five scale labels (TVD, S, N, W, E) for the extents of the last redraw.
std::array<QString, 5> LabelTexts(double surfaceDepth, double surfaceHalfWidth);

} // namespace Well3D
