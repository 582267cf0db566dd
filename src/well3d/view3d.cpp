/*
 * Turns the survey's result points into a perspective picture and a printed page. Data runs
 * through the tables held in Members: world points in thousands of depth units, then view points,
 * screen points and, for printing, page points in millimetres. SizeTables must come first;
 * ComposeView must precede BuildWorldPoints, which reads the surface offsets it stores, and
 * ProjectPoints, which reads its screen half. TransformPoints then ProjectPoints fill the screen
 * table that DrawProfile draws and MapToPage converts. Points 1 to n are the path, and those after
 * n belong to the reference surfaces and labels.
 */
#include "view3d.h"

#include "platform/canvas.h"
#include "platform/vb.h"
#include "settings/translation.h"
#include "survey/frontend.h"

#include <cmath>
#include <functional>

namespace Well3D {

namespace {

// Indices run from 1 to 4; row and column 0 stay zero and take no part in the arithmetic.
Matrix identity()
{
    Matrix m{};
    for (int i = 1; i <= 4; ++i)
        m[i][i] = 1;
    return m;
}

// The surfaces' lines as point indices counted from n: border first, then the dotted grid.
struct SurfaceLines {
    std::array<std::array<int, 2>, 4> border;
    std::array<std::array<int, 2>, 6> grid;
};
// The numbers are those BuildWorldPoints gives its points, so both must change together. Corner 48
// is north-west and 49 north-east, which is why the border goes 46, 47, 49, 48 and back to 46.
constexpr SurfaceLines kNorthEast{{{{46, 47}, {47, 49}, {49, 48}, {48, 46}}},
                                  {{{33, 34}, {35, 36}, {37, 38}, {39, 40}, {41, 42}, {43, 44}}}};
// Points 1 and 2 are the top corners and 17 and 18 the bottom ones. The grid is three level lines,
// then three upright ones.
constexpr SurfaceLines kVDNorth{{{{1, 2}, {1, 17}, {2, 18}, {17, 18}}},
                                {{{5, 6}, {9, 10}, {13, 14}, {21, 22}, {23, 24}, {25, 26}}}};
constexpr SurfaceLines kVDEast{{{{3, 4}, {3, 19}, {4, 20}, {19, 20}}},
                               {{{7, 8}, {11, 12}, {15, 16}, {27, 28}, {29, 30}, {31, 32}}}};

// Runs a drawing step; a step that fails is skipped and the drawing goes on.
void skipOnError(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &) {
    }
}

// Columns 1 and 2 are the horizontal and vertical coordinates, for screen and page tables alike.
void joinPoints(Canvas &c, const PointTable &pts, int a, int b, std::int32_t color)
{
    c.Line(pts(a, 1), pts(a, 2), pts(b, 1), pts(b, 2), color);
}

// The path, the casing rings and the three surfaces from one table of 2D points; shared by the
// picture and the page so both draw the same lines in the same order.
void drawFigure(Canvas &c, const PointTable &pts, const PointTable &casing, bool drawCasing, int n, const HideFlags &hide)
{
    skipOnError([&] { c.DrawWidth = 3; });
    // Each segment is a step of its own, so one that fails leaves a gap and not a cut-off path.
    // With n of 0 or 1 there is no segment.
    for (int i = 1; i <= n - 1; ++i)
        skipOnError([&] { joinPoints(c, pts, i, i + 1, kPathColor); });
    skipOnError([&] { c.DrawWidth = 1; });
    if (drawCasing) {
        for (std::int64_t p = 1; p <= n; ++p) {
            // Each path point owns 12 consecutive ring points: p = 3 starts at 25 and ends at 36.
            // The 64-bit type keeps 12 * (p - 1) from overflowing when n is large.
            const std::int64_t s = 12 * (p - 1) + 1;
            for (std::int64_t k = s; k <= s + 10; ++k)
                skipOnError([&] {
                    // Checked before the narrowing to int, so an index too large becomes a skipped
                    // step and not a wrapped number.
                    if (k + 1 > INT32_MAX)
                        vb::Raise(vb::ErrOverflow);
                    joinPoints(c, casing, int(k), int(k + 1), kCasingColor);
                });
            // Closes the ring from its twelfth point back to its first.
            skipOnError([&] {
                if (s + 11 > INT32_MAX)
                    vb::Raise(vb::ErrOverflow);
                joinPoints(c, casing, int(s + 11), int(s), kCasingColor);
            });
        }
    }
    skipOnError([&] { c.DrawWidth = 1; });
    // A true flag means the surface is left out.
    const std::pair<bool, const SurfaceLines *> surfaces[] = {
        {hide.northEast, &kNorthEast}, {hide.vdNorth, &kVDNorth}, {hide.vdEast, &kVDEast}};
    for (const auto &[hidden, lines] : surfaces) {
        if (hidden)
            continue;
        // The surface before this one left the style dotted, so the border has to set it back to
        // solid.
        skipOnError([&] { c.DrawStyle = Canvas::Style::Solid; });
        for (const auto &l : lines->border)
            skipOnError([&] { joinPoints(c, pts, n + l[0], n + l[1], c.ForeColor); });
        skipOnError([&] { c.DrawStyle = Canvas::Style::Dot; });
        for (const auto &l : lines->grid)
            skipOnError([&] { joinPoints(c, pts, n + l[0], n + l[1], c.ForeColor); });
    }
    skipOnError([&] { c.DrawStyle = Canvas::Style::Solid; });
}

// Points n + 50 to n + 54 carry the labels, in the order in which LabelTexts returns its texts.
void drawLabels(Canvas &c, const PointTable &pts, const Members &m, int n)
{
    const std::array<QString, 5> texts = LabelTexts(m.mSurfaceDepth, m.mSurfaceHalfWidth);
    for (int k = 0; k < 5; ++k)
        skipOnError([&] { c.PrintAt(pts(n + 50 + k, 1), pts(n + 50 + k, 2), texts[size_t(k)]); });
}

} // namespace

// One set of members lives for the whole run, made at the first call. resetGlobals assigns over
// it, so references already taken stay valid but see the fresh values.
Members &frm3DWell()
{
    static Members members;
    return members;
}

void resetGlobals() { frm3DWell() = Members{}; }

// Points are row vectors multiplied from the left, so the shift sits in row 4. It is negated: the
// point (x, y, z) itself moves to the origin.
void SetTranslation(Matrix &m, double x, double y, double z)
{
    m = identity();
    m[4][1] = -x;
    m[4][2] = -y;
    m[4][3] = -z;
}

// Maps (x, y, z) to (x, z, -y): height becomes the picture's vertical and northing turns into
// depth along the view axis.
void SetAxisSwap(Matrix &m)
{
    m = Matrix{};
    m[1][1] = 1;
    m[2][3] = -1;
    m[3][2] = 1;
    m[4][4] = 1;
}

// The angle is in radians. A row vector gets x' = x cos a + z sin a and z' = -x sin a + z cos a;
// the signs in ComposeView rely on this sense.
void SetRotationY(Matrix &m, double a)
{
    m = Matrix{};
    m[1][1] = std::cos(a);
    m[1][3] = -std::sin(a);
    m[2][2] = 1;
    m[3][1] = std::sin(a);
    m[3][3] = std::cos(a);
    m[4][4] = 1;
}

void SetRotationX(Matrix &m, double a)
{
    m = Matrix{};
    m[1][1] = 1;
    m[2][2] = std::cos(a);
    m[2][3] = -std::sin(a);
    m[3][2] = std::sin(a);
    m[3][3] = std::cos(a);
    m[4][4] = 1;
}

void SetMirrorZ(Matrix &m)
{
    m = identity();
    m[3][3] = -1;
}

void SetScaleXY(Matrix &m, double sx, double sy)
{
    m = identity();
    m[1][1] = sx;
    m[2][2] = sy;
}

// The result must be a different matrix from both operands, since its elements are cleared and
// summed while a and b are still being read.
void MultiplyMatrix(const Matrix &a, const Matrix &b, Matrix &c)
{
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            c[i][j] = 0;
            for (int k = 1; k <= 4; ++k)
                c[i][j] += a[i][k] * b[k][j];
        }
}

void CopyMatrix(Matrix &destination, const Matrix &source)
{
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            destination[i][j] = source[i][j];
}

void SizeTables(Members &m, int n)
{
    // The path's n points plus numbers up to 54 for surfaces and labels. World and view rows hold
    // four homogeneous coordinates, screen and page rows two.
    const int last = n + 54;
    m.mWorldPoints.ReDim(last, 4);
    m.mViewPoints.ReDim(last, 4);
    m.mScreenPoints.ReDim(last, 2);
    m.mPagePoints.ReDim(last, 2);
    // No part of the program gives the casing sizes, so the rings have no points to draw.
    m.mCasingWorldPoints = PointTable();
    m.mCasingViewPoints = PointTable();
    m.mCasingScreenPoints = PointTable();
    m.mCasingPagePoints = PointTable();
}

// Builds the world-to-view matrix and returns a reference to the stored one, which the next call
// overwrites. The point given by east, north and vd ends at (0, 0, rho), straight ahead of the
// eye.
const Matrix &ComposeView(Members &m, const ViewInputs &in)
{
    m.mScreenHalf = kScreenHalf;
    // Depth is positive downwards in the input, while world z points up, hence the minus.
    const double fx = in.east / 1000, fy = in.north / 1000, fz = -in.vd / 1000;
    m.mOffsetNorthEast = in.offsetNorthEast / 1000;
    m.mOffsetVDNorth = in.offsetVDNorth / 1000;
    m.mOffsetVDEast = in.offsetVDEast / 1000;
    SetTranslation(m.mSteps[0], fx, fy, fz);
    // Tilt 0 gives phi = -90 degrees, with the eye directly above the centre; tilt 90 gives phi =
    // 0, level with it. At that level azimuth 0 puts the eye to the south and azimuth 90 to the
    // east.
    const double phi = in.tilt * kPi / 180 - kPi / 2;
    const double theta = kPi - in.azimuth * kPi / 180;
    const double rho = in.distance / 1000;
    SetTranslation(m.mSteps[1], rho * std::cos(phi) * std::sin(theta), rho * std::cos(phi) * std::cos(theta), -rho * std::sin(phi));
    SetAxisSwap(m.mSteps[2]);
    SetRotationY(m.mSteps[3], theta + kPi);
    SetRotationX(m.mSteps[4], phi);
    SetMirrorZ(m.mSteps[5]);
    SetScaleXY(m.mSteps[6], 60.0 / 30.0, 60.0 / 30.0);
    MultiplyMatrix(m.mSteps[0], m.mSteps[1], m.mProduct);
    // The steps apply from left to right, so their order matters. The product goes through a
    // separate matrix because MultiplyMatrix can't write into its own operand.
    for (int s = 2; s < 7; ++s) {
        Matrix next;
        MultiplyMatrix(m.mProduct, m.mSteps[size_t(s)], next);
        CopyMatrix(m.mProduct, next);
    }
    CopyMatrix(m.mViewMatrix, m.mProduct);
    return m.mViewMatrix;
}

// Whole thousands, strictly beyond the largest displacement: 2500 gives 3, and 2000 also gives 3.
double SurfaceHalfWidthFor(double largestDisplacement) { return std::floor(largestDisplacement / 1000) + 1; }

// Picks a round depth in thousands from a power of ten and its fifths. For 2500, x is 3 and r
// starts at 10; 3 lies between 2 and 4, so the result is 4. For 12500, x is 13, r starts at 100
// and the result is 20.
double SurfaceDepthFor(double deepestTvd)
{
    const double x = std::floor(deepestTvd / 1000) + 1;
    // x is at least 1 for a depth of zero or more, so the logarithm is defined.
    double r = std::pow(10.0, std::floor(Frontend::Log10(x)) + 1);
    if (x < 0.8 * r && x > 0.6 * r)
        r = 0.8 * r;
    if (x < 0.6 * r && x > 0.4 * r)
        r = 0.6 * r;
    if (x < 0.4 * r && x > 0.2 * r)
        r = 0.4 * r;
    if (x < 0.2 * r)
        r = 0.2 * r;
    return r;
}

void BuildWorldPoints(Members &m, const PathPoints &path)
{
    const int n = path.n;
    PointTable &w = m.mWorldPoints;
    // Starting from zero gives an empty path usable surfaces: half width 1 and depth 2.
    double maxE = 0, maxN = 0, maxV = 0;
    for (int i = 1; i <= n; ++i) {
        // The path arrays count from 0, the tables from 1.
        const double e = path.east[i - 1], no = path.north[i - 1], t = path.tvd[i - 1];
        w(i, 1) = e / 1000;
        w(i, 2) = no / 1000;
        w(i, 3) = -t / 1000;
        // The fourth coordinate of 1 lets the translation row of the matrix take effect.
        w(i, 4) = 1;
        maxE = std::max(maxE, std::abs(e));
        maxN = std::max(maxN, std::abs(no));
        maxV = std::max(maxV, std::abs(t));
    }
    const double h = SurfaceHalfWidthFor(maxE > maxN ? maxE : maxN);
    const double d = SurfaceDepthFor(maxV);
    m.mSurfaceHalfWidth = h;
    m.mSurfaceDepth = d;
    const double xVN = m.mOffsetVDNorth, yVE = m.mOffsetVDEast, zNE = m.mOffsetNorthEast;
    const auto put = [&](int k, double x, double y, double z) {
        w(n + k, 1) = x;
        w(n + k, 2) = y;
        w(n + k, 3) = z;
        w(n + k, 4) = 1;
    };
    // Five levels from the surface down to -d, four points each: dl = 2 fills points 5 to 8 at -d
    // / 4, and dl = 5 fills 17 to 20 at -d.
    for (int dl = 1; dl <= 5; ++dl) {
        const double z = (1 - dl) * d / 4;
        put(4 * dl - 3, xVN, -h, z);
        put(4 * dl - 2, xVN, h, z);
        put(4 * dl - 1, -h, yVE, z);
        put(4 * dl, h, yVE, z);
    }
    put(21, xVN, -h / 2, 0);
    put(22, xVN, -h / 2, -d);
    put(23, xVN, 0, 0);
    put(24, xVN, 0, -d);
    put(25, xVN, h / 2, 0);
    put(26, xVN, h / 2, -d);
    put(27, h / 2, yVE, 0);
    put(28, h / 2, yVE, -d);
    put(29, 0, yVE, 0);
    put(30, 0, yVE, -d);
    put(31, -h / 2, yVE, 0);
    put(32, -h / 2, yVE, -d);
    put(33, -h / 2, -h, zNE);
    put(34, -h / 2, h, zNE);
    put(35, 0, -h, zNE);
    put(36, 0, h, zNE);
    put(37, h / 2, -h, zNE);
    put(38, h / 2, h, zNE);
    put(39, -h, -h / 2, zNE);
    put(40, h, -h / 2, zNE);
    put(41, -h, 0, zNE);
    put(42, h, 0, zNE);
    put(43, -h, h / 2, zNE);
    put(44, h, h / 2, zNE);
    put(46, -h, -h, zNE);
    put(47, h, -h, zNE);
    put(48, -h, h, zNE);
    put(49, h, h, zNE);
    // Label anchors: the foot of the vertical axis, then the south, north, west and east ends at
    // zero depth.
    put(50, 0, 0, -d);
    put(51, 0, -h, 0);
    put(52, 0, h, 0);
    put(53, -h, 0, 0);
    put(54, h, 0, 0);
}

void TransformPoints(Members &m, const Matrix &matrix)
{
    const int last = m.mWorldPoints.UBound1();
    for (int i = 1; i <= last; ++i)
        for (int j = 1; j <= 4; ++j) {
            double sum = 0;
            for (int k = 1; k <= 4; ++k)
                sum += m.mWorldPoints(i, k) * matrix[k][j];
            m.mViewPoints(i, j) = sum;
        }
}

// Divides by the distance along the view axis. A view point (1, 0.5, 4) lands at 1.25 * half
// across and 0.375 * half down; the vertical term is subtracted because screen y grows downwards.
void ProjectPoints(Members &m)
{
    const int last = m.mViewPoints.UBound1();
    const double half = m.mScreenHalf;
    for (int i = 1; i <= last; ++i) {
        const double zv = m.mViewPoints(i, 3);
        // A point in the eye's own plane has no projection; skipping it avoids a division by zero
        // and leaves its screen row as it was.
        if (zv == 0)
            continue;
        m.mScreenPoints(i, 1) = half + half * m.mViewPoints(i, 1) / zv;
        m.mScreenPoints(i, 2) = half / 2 - half * m.mViewPoints(i, 2) / zv;
    }
}

double DefaultDistance(double maxTvd) { return (std::floor(maxTvd / 1000) + 1) * 1000; }

// Rounds before checking the range, with halves going to the even number: with a maximum of 100,
// typed 100.5 becomes 100 and is accepted, while 101.5 becomes 102 and raises an overflow error.
int ScrollValueFor(double typed, int min, int max)
{
    const double v = vb::RoundHalfEven(typed);
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(v >= min && v <= max))
        vb::Raise(vb::ErrOverflow);
    return int(v);
}

// The sizes are in thousands, so they are multiplied back: a half width of 3 reads 3000.
std::array<QString, 5> LabelTexts(double surfaceDepth, double surfaceHalfWidth)
{
    const QString pattern = QStringLiteral("#####0");
    const QString h = vb::Format(1000 * surfaceHalfWidth, pattern);
    return {getmsg(QStringLiteral("TVD "), 23206) + vb::Format(1000 * surfaceDepth, pattern),
            getmsg(QStringLiteral("S  "), 23207) + h, getmsg(QStringLiteral("N  "), 23208) + h,
            getmsg(QStringLiteral("W  "), 23209) + h, getmsg(QStringLiteral("E  "), 23210) + h};
}

// Gives the shorter side 1023 units and widens the other evenly on both sides, so the figure stays
// centred and undistorted. A picture of 800 by 400 gets a span of 2046 starting at -511.5. An
// empty or square picture gets the plain square.
QRectF ViewCorners(double width, double height)
{
    if (!(width > 0 && height > 0) || width == height)
        return QRectF(0, 0, 1023, 1023);
    if (width > height) {
        const double span = 1023 * width / height;
        return QRectF((1023 - span) / 2, 0, span, 1023);
    }
    const double span = 1023 * height / width;
    return QRectF(0, (1023 - span) / 2, 1023, span);
}

void DrawProfile(Canvas &picture, const Members &m, int n, const HideFlags &hide)
{
    skipOnError([&] { picture.Cls(); });
    skipOnError([&] {
        const QRectF corners = ViewCorners(picture.Width(), picture.Height());
        picture.SetUserScale(corners.left(), corners.top(), corners.width(), corners.height());
    });
    skipOnError([&] {
        picture.FontBold = false;
        picture.FontSize = 6;
    });
    drawFigure(picture, m.mScreenPoints, m.mCasingScreenPoints, m.mDrawCasing, n, hide);
    if (hide.labels)
        return;
    drawLabels(picture, m.mScreenPoints, m, n);
}

// Scales the 1023-unit square to 170 mm, from 20 to 190 across and 70 to 240 down, the frame
// PrintPageSteps draws; 511.5 maps to 105 and 155. Needs finished screen points and the same n
// that sized the tables.
void MapToPage(Members &m, int n)
{
    const double k = 170.0 / 1023.0;
    for (int i = 1; i <= n + 54; ++i) {
        m.mPagePoints(i, 1) = 20 + m.mScreenPoints(i, 1) * k;
        m.mPagePoints(i, 2) = 70 + m.mScreenPoints(i, 2) * k;
    }
    if (m.mDrawCasing && !m.mCasingScreenPoints.isEmpty()) {
        const int last = m.mCasingScreenPoints.UBound1();
        m.mCasingPagePoints.ReDim(last, 2);
        for (int j = 1; j <= last; ++j) {
            m.mCasingPagePoints(j, 1) = 20 + m.mCasingScreenPoints(j, 1) * k;
            m.mCasingPagePoints(j, 2) = 70 + m.mCasingScreenPoints(j, 2) * k;
        }
    }
}

void DrawPageFigure(Canvas &page, const Members &m, int n, const HideFlags &hide)
{
    drawFigure(page, m.mPagePoints, m.mCasingPagePoints, m.mDrawCasing, n, hide);
    if (!hide.labels)
        drawLabels(page, m.mPagePoints, m, n);
}

// Returns the page as separate steps and prints nothing until the caller runs them, in order. The
// page and the members are held by pointer and must outlive the steps; the other values are
// copied. Millimetres are set before any coordinate is used, and MapToPage runs just before the
// figure that reads its points.
std::vector<std::function<void()>> PrintPageSteps(Canvas &page, Members &m, int n, const HideFlags &hide,
                                                  const QString &depthUnitLabel, const QString &date,
                                                  std::function<void()> setPageMillimetres)
{
    Canvas *c = &page;
    Members *mm = &m;
    // Centres on x = 100: a text 40 wide starts at 80. The width is measured when the step runs,
    // after the earlier steps have set the font.
    const auto centred = [c](double y, const QString &text) { c->PrintAt(100 - c->TextWidth(text) / 2, y, text); };
    return {
        [setPageMillimetres] { setPageMillimetres(); },
        [c] {
            c->FontSize = 14;
            c->FontBold = true;
        },
        [c] { c->PrintAt(20, 30, getmsg(QStringLiteral("Client Name:"), 590)); },
        [c] { c->PrintAt(20, 35, getmsg(QStringLiteral("Well Name:"), 591)); },
        [c] { c->PrintAt(20, 40, getmsg(QStringLiteral("Date:"), 592)); },
        [c, date] { c->PrintAt(62, 40, date); },
        [centred] { centred(50, getmsg(QStringLiteral("3D Well Profile"), 593)); },
        [c] { c->FontBold = false; },
        [centred, depthUnitLabel] { centred(60, getmsg(QStringLiteral("Depth units are "), 588) + depthUnitLabel); },
        [c] { c->FontSize = 8; },
        [c] { c->Box(20, 70, 190, 240, c->ForeColor, false); },
        [mm, n] { MapToPage(*mm, n); },
        [c, mm, n, hide] { DrawPageFigure(*c, *mm, n, hide); },
        [c] { c->EndDoc(); },
    };
}

} // namespace Well3D
