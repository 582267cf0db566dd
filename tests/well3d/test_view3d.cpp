// The 3D view's pipeline without its window: projection, world model, drawing and the page.

#include "well3d/view3d.h"

#include "platform/imagecanvas.h"
#include "platform/recordingcanvas.h"
#include "testsupport.h"

#include <array>
#include <cmath>
#include <random>

using namespace testing_kora;
using namespace Well3D;

namespace {

using Point = std::array<double, 3>; // East, North, TVD

// Runs the redraw's pipeline on a path and returns the members.
Members &redraw(const ViewInputs &in, const std::vector<Point> &path)
{
    // The tables live in one shared Members object, so each call overwrites the results of the
    // call before. A test that needs values from an earlier redraw has to copy them first.
    Members &m = frm3DWell();
    const int n = int(path.size());
    std::vector<double> e, no, t;
    for (const Point &p : path) {
        e.push_back(p[0]);
        no.push_back(p[1]);
        t.push_back(p[2]);
    }
    // Rows are numbered from 1: the n path points come first and the surfaces' 54 points follow,
    // so surface point k sits in row n + k. An empty path leaves the surfaces in rows 1 to 54.
    SizeTables(m, n);
    // This is the only step that is handed the inputs. The plane offsets reach the world model
    // through the members, so the view has to be composed before the world points are built.
    const Matrix &v = ComposeView(m, in);
    // The arrays count from 0 while the tables count from 1, so path[0] ends up in row 1. The
    // pointers lead into local vectors that die on return, so the path must not be read through
    // them later.
    BuildWorldPoints(m, PathPoints{n, e.data(), no.data(), t.data()});
    TransformPoints(m, v);
    ProjectPoints(m);
    return m;
}

// A view given by distance and angles alone, lengths in the path's own unit and angles in degrees.
// The focal point and the plane offsets keep their defaults, which the tests rely on to find the
// well head at the view's centre point.
ViewInputs distance(double d, double tilt = 0, double azimuth = 0)
{
    ViewInputs in;
    in.distance = d;
    in.tilt = tilt;
    in.azimuth = azimuth;
    return in;
}

class View3DTest : public KoraTest {};

} // namespace

TEST_F(View3DTest, ProjectsTheCasesOfTheViewGeometry)
{
    // The expected values follow from a scale of 1023 per unit of sideways offset over depth. A
    // point 1000 East seen from 3000 above lies 1/3 across, so x = 511.5 + 341 = 852.5. North goes
    // up the picture, so y falls: 255.75 - 341 = -85.25.
    struct Case {
        const char *what;
        ViewInputs in;
        Point p;
        double x, y;
    } cases[] = {
        {"head from above", distance(3000), {0, 0, 0}, 511.5, 255.75},
        {"1000 North from above", distance(3000), {0, 1000, 0}, 511.5, -85.25},
        {"1000 East from above", distance(3000), {1000, 0, 0}, 852.5, 255.75},
        {"1000 below, tilt 90 azimuth 0", distance(3000, 90, 0), {0, 0, 1000}, 511.5, 596.75},
        {"1000 East, tilt 90 azimuth 0", distance(3000, 90, 0), {1000, 0, 0}, 852.5, 255.75},
        {"1000 North, tilt 90 azimuth 90", distance(3000, 90, 90), {0, 1000, 0}, 852.5, 255.75},
        // Behind the eye (above it, looking down): mirrored through the centre.
        {"above the eye", distance(3000), {1000, 0, -6000}, 511.5 - 511.5 * 2 / 3, 255.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Members &m = redraw(c.in, {c.p});
        EXPECT_NEAR(m.mScreenPoints(1, 1), c.x, 1e-9);
        EXPECT_NEAR(m.mScreenPoints(1, 2), c.y, 1e-9);
    }
}

TEST_F(View3DTest, APointOnTheEyesPlaneStaysAtTheCorner)
{
    // Distance 0 puts the eye on the focal point: its view z is 0 and it is not projected.
    const Members &m = redraw(distance(0), {{0, 0, 0}});
    // The comparisons are exact because nothing is computed here: projecting would divide by this
    // zero, so the screen row just holds zeros, which is a corner of the 0..1023 scale and not its
    // centre.
    EXPECT_EQ(m.mViewPoints(1, 3), 0.0);
    EXPECT_EQ(m.mScreenPoints(1, 1), 0.0);
    EXPECT_EQ(m.mScreenPoints(1, 2), 0.0);
}

TEST_F(View3DTest, AgreesWithALookAtCameraOverRandomViews)
{
    // The fixed seed makes each run try the same views, so a failure can be repeated.
    std::mt19937 rng(20261214);
    // The distance starts at 200 because the camera below divides by it; a distance of 0 would
    // leave it without a direction to look in.
    std::uniform_real_distribution<double> angle(-180, 180), dist(200, 20000), coord(-5000, 5000);
    int compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        ViewInputs in;
        in.tilt = angle(rng);
        in.azimuth = angle(rng);
        in.distance = dist(rng);
        in.east = coord(rng);
        in.north = coord(rng);
        in.vd = coord(rng);
        const Point p{coord(rng), coord(rng), coord(rng)};
        const Members &m = redraw(in, {p});

        // The camera, built on its own: eye f + e looking at f, right along the azimuth.
        const double t = in.tilt * kPi / 180, a = in.azimuth * kPi / 180, rho = in.distance / 1000;
        // The world is measured in thousands with z pointing up, so the vertical depth changes
        // sign here, as it does for the point itself further down.
        const std::array<double, 3> f{in.east / 1000, in.north / 1000, -in.vd / 1000};
        // Tilt 0 gives (0, 0, rho), an eye straight above the focal point. Tilt 90 with azimuth 0
        // gives (0, -rho, 0), an eye to the south looking north. The length is rho at any angles,
        // so dividing by rho is enough to normalise the direction.
        const std::array<double, 3> e{rho * std::sin(t) * std::sin(a), -rho * std::sin(t) * std::cos(a), rho * std::cos(t)};
        const std::array<double, 3> fwd{-e[0] / rho, -e[1] / rho, -e[2] / rho};
        // Taken from the azimuth and not from a cross product with the vertical, which would
        // vanish when looking straight down. It is perpendicular to fwd at any tilt.
        const std::array<double, 3> right{std::cos(a), std::sin(a), 0};
        // The cross product of right and fwd, already of unit length because those two are
        // perpendicular unit vectors. Looking straight down at azimuth 0 it gives (0, 1, 0), so
        // north is up in the picture.
        const std::array<double, 3> up{right[1] * fwd[2] - right[2] * fwd[1], right[2] * fwd[0] - right[0] * fwd[2],
                                       right[0] * fwd[1] - right[1] * fwd[0]};
        const std::array<double, 3> d{p[0] / 1000 - f[0] - e[0], p[1] / 1000 - f[1] - e[1], -p[2] / 1000 - f[2] - e[2]};
        const auto dot = [](const std::array<double, 3> &u, const std::array<double, 3> &v) {
            return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        };
        // Positive in front of the eye and negative behind it. Points behind are compared too: the
        // division by a negative depth mirrors them on both sides of the comparison.
        const double depth = dot(d, fwd);
        // Close to the eye's plane the quotient grows without bound and magnifies rounding
        // differences between the two calculations, so they could disagree without either being
        // wrong.
        if (std::abs(depth) < 1e-3)
            continue; // on the eye's plane: no projection to compare
        const double x = 511.5 + 1023 * dot(d, right) / depth;
        // The sign is reversed against x because screen y grows downwards.
        const double y = 255.75 - 1023 * dot(d, up) / depth;
        SCOPED_TRACE(::testing::Message() << "tilt " << in.tilt << " azimuth " << in.azimuth << " distance " << in.distance);
        // The tolerance is relative for large coordinates and absolute below 1. At x = 50000 it
        // allows 5e-5, while near zero it stays at 1e-9.
        EXPECT_NEAR(m.mScreenPoints(1, 1), x, 1e-9 * std::max(1.0, std::abs(x)));
        EXPECT_NEAR(m.mScreenPoints(1, 2), y, 1e-9 * std::max(1.0, std::abs(y)));
        ++compared;
    }
    // Guards the test itself: if the skip above swallowed too many of the 400 trials, the loop
    // would pass while comparing next to nothing.
    EXPECT_GT(compared, 300);
}

TEST_F(View3DTest, WorldModelWithoutResultsHoldsOnlyTheSurfaces)
{
    // With no path n is 0, so the surface numbers are the row numbers. The sizes fall back to
    // their smallest values, 1 thousand to each side and 2 thousand down.
    const Members &m = redraw(distance(1000), {});
    EXPECT_EQ(m.mWorldPoints.UBound1(), 54);
    EXPECT_EQ(m.mSurfaceHalfWidth, 1.0);
    EXPECT_EQ(m.mSurfaceDepth, 2.0);
    for (int i = 1; i <= 54; ++i)
        EXPECT_EQ(m.mWorldPoints(i, 4), i == 45 ? 0.0 : 1.0) << i;
    // Row 45 is a gap in the numbering that no border, grid line or label refers to. It stays zero
    // throughout, its fourth coordinate included, like the spare row 0.
    for (int j = 0; j <= 4; ++j) {
        EXPECT_EQ(m.mWorldPoints(45, j), 0.0);
        EXPECT_EQ(m.mWorldPoints(0, j), 0.0);
    }
    // Corners and anchors where the layout puts them (H = 1, D = 2).
    const struct {
        // Surface point number; the coordinates are in thousands. Points 1 to 32 belong to the two
        // upright planes, 33 to 49 to the level one, and 50 to 54 are the label anchors in the
        // order TVD, S, N, W, E.
        int i;
        double x, y, z;
    } at[] = {{1, 0, -1, 0}, {2, 0, 1, 0}, {3, -1, 0, 0}, {4, 1, 0, 0}, {17, 0, -1, -2}, {20, 1, 0, -2}, {22, 0, -0.5, -2},
              {27, 0.5, 0, 0}, {32, -0.5, 0, -2}, {33, -0.5, -1, 0}, {44, 1, 0.5, 0}, {46, -1, -1, 0}, {49, 1, 1, 0},
              {50, 0, 0, -2}, {51, 0, -1, 0}, {54, 1, 0, 0}};
    for (const auto &p : at) {
        EXPECT_EQ(m.mWorldPoints(p.i, 1), p.x) << p.i;
        EXPECT_EQ(m.mWorldPoints(p.i, 2), p.y) << p.i;
        EXPECT_EQ(m.mWorldPoints(p.i, 3), p.z) << p.i;
    }
}

TEST_F(View3DTest, SurfacesAreSizedFromTheDeepestAndWidestPoints)
{
    // The half width is the larger of |East| and |North| in whole thousands plus one: 3400 gives
    // 4, and exactly 1000 already gives 2. The depth takes |TVD| to thousands the same way and
    // then looks up a rounder number, so 2500 becomes 3 and then 4.
    struct Case {
        Point p;
        double h, d;
    } cases[] = {
        {{0, 0, 0}, 1, 2},        {{0, 0, 1500}, 1, 10},    {{0, 0, 2500}, 1, 4},     {{0, 0, 9000}, 1, 20},
        {{0, 0, 999500}, 1, 1000}, {{3400, 0, 0}, 4, 2},    {{0, -3400, 0}, 4, 2},    {{1000, 0, 0}, 2, 2},
        {{999.9, 0, 0}, 1, 2},    {{0, 0, -2500}, 1, 4},    {{0, 0, 20999}, 1, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p[0] << "," << c.p[1] << "," << c.p[2]);
        const Members &m = redraw(distance(1000), {c.p});
        EXPECT_EQ(m.mSurfaceHalfWidth, c.h);
        EXPECT_EQ(m.mSurfaceDepth, c.d);
        EXPECT_EQ(m.mWorldPoints(1, 1), c.p[0] / 1000);
        EXPECT_EQ(m.mWorldPoints(1, 3), -c.p[2] / 1000);
    }
    // The depth table of the whole thousands.
    const std::pair<double, double> depths[] = {{1, 2}, {2, 10}, {3, 4}, {4, 10}, {5, 6}, {6, 10}, {7, 8}, {8, 10}, {9, 10},
                                                {10, 20}, {19, 20}, {20, 100}, {21, 40}, {40, 100}, {41, 60}, {61, 80}, {80, 100},
                                                {100, 200}};
    // Here x is the whole thousands plus one, so (x - 1) * 1000 is the smallest depth that yields
    // it. The result does not rise steadily with x: 2 gives 10 but 3 gives 4, so values between
    // the listed ones cannot be interpolated.
    for (const auto &[x, d] : depths)
        EXPECT_EQ(SurfaceDepthFor((x - 1) * 1000), d) << x;
}

TEST_F(View3DTest, OffsetsMovePlanesAlongTheirNormals)
{
    // Offsets are given in the path's unit and show up in the world in thousands. The three values
    // differ in size so that a swapped pair would be noticed.
    ViewInputs in = distance(1000);
    in.offsetVDNorth = 1500;
    in.offsetVDEast = -500;
    in.offsetNorthEast = 250;
    const Members &m = redraw(in, {{0, 0, 100}});
    const int n = 1;
    EXPECT_EQ(m.mWorldPoints(n + 1, 1), 1.5);   // VD-North plane at x = 1.5
    EXPECT_EQ(m.mWorldPoints(n + 1, 2), -1.0);  // its extent unchanged
    EXPECT_EQ(m.mWorldPoints(n + 3, 2), -0.5);  // VD-East plane at y = -0.5
    // A positive offset raises this plane; unlike a depth, it is not negated.
    EXPECT_EQ(m.mWorldPoints(n + 46, 3), 0.25); // North-East plane lifted
    EXPECT_EQ(m.mWorldPoints(n + 51, 3), 0.0);  // the axes stay at z = 0
}

namespace {

// The lines of a recording as (from, to) pairs in the order drawn, with their attributes.
struct Drawn {
    double x1, y1, x2, y2;
    // Red is in the lowest byte, so 255 is pure red.
    std::int32_t color;
    int width;
    Canvas::Style style;
};
std::vector<Drawn> lines(const RecordingCanvas &c)
{
    std::vector<Drawn> out;
    for (const auto &op : c.ops(RecordingCanvas::Op::Line))
        out.push_back({op.x1, op.y1, op.x2, op.y2, op.color, op.width, op.style});
    return out;
}

} // namespace

TEST_F(View3DTest, DrawsPathSurfacesAndLabelsInOrder)
{
    const std::vector<Point> path = {{0, 0, 0}, {0, 0, 500}, {200, 100, 1200}};
    // This tilt and azimuth put the eye off all three planes, so no surface is seen edge-on with
    // its lines falling on one another.
    Members &m = redraw(distance(4000, 60, 30), path);
    const int n = 3;
    // A square picture keeps the scale at exactly 0..1023 both ways; any other shape would widen
    // it along the longer side.
    RecordingCanvas pic(6735, 6735);
    // An unusual colour shows that the surfaces take the canvas's own foreground and not a fixed
    // black.
    pic.ForeColor = 0x123456;
    DrawProfile(pic, m, n, HideFlags{});
    const auto &ops = pic.ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().kind, RecordingCanvas::Op::Cls);
    EXPECT_EQ(pic.ScaleMode(), Canvas::Scale::User);
    EXPECT_EQ(pic.ScaleWidth(), 1023);
    EXPECT_EQ(pic.ScaleHeight(), 1023);

    const std::vector<Drawn> l = lines(pic);
    // Three points make two path segments, and each surface has 4 border lines and 6 grid lines.
    ASSERT_EQ(l.size(), 2u + 3 * 10);
    const auto from = [&](int i) { return std::make_pair(m.mScreenPoints(i, 1), m.mScreenPoints(i, 2)); };
    // The path: red, 3 wide, solid.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(std::make_pair(l[size_t(k)].x1, l[size_t(k)].y1), from(k + 1));
        EXPECT_EQ(std::make_pair(l[size_t(k)].x2, l[size_t(k)].y2), from(k + 2));
        EXPECT_EQ(l[size_t(k)].color, 255);
        EXPECT_EQ(l[size_t(k)].width, 3);
        EXPECT_EQ(l[size_t(k)].style, Canvas::Style::Solid);
    }
    // The surfaces in foreground, 1 wide: North-East, VD-North, VD-East, border solid then grid dotted.
    const int order[3][10][2] = {
        {{46, 47}, {47, 49}, {49, 48}, {48, 46}, {33, 34}, {35, 36}, {37, 38}, {39, 40}, {41, 42}, {43, 44}},
        {{1, 2}, {1, 17}, {2, 18}, {17, 18}, {5, 6}, {9, 10}, {13, 14}, {21, 22}, {23, 24}, {25, 26}},
        {{3, 4}, {3, 19}, {4, 20}, {19, 20}, {7, 8}, {11, 12}, {15, 16}, {27, 28}, {29, 30}, {31, 32}}};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 10; ++k) {
            const Drawn &d = l[size_t(2 + s * 10 + k)];
            SCOPED_TRACE(::testing::Message() << "surface " << s << " line " << k);
            EXPECT_EQ(std::make_pair(d.x1, d.y1), from(n + order[s][k][0]));
            EXPECT_EQ(std::make_pair(d.x2, d.y2), from(n + order[s][k][1]));
            EXPECT_EQ(d.color, 0x123456);
            EXPECT_EQ(d.width, 1);
            EXPECT_EQ(d.style, k < 4 ? Canvas::Style::Solid : Canvas::Style::Dot);
        }
    // The labels last, top-left on their anchors, 6 points regular; the style back to solid.
    const auto prints = pic.ops(RecordingCanvas::Op::Print);
    ASSERT_EQ(prints.size(), 5u);
    // The texts come from the surface sizes: the deepest point, 1200, gives a depth of 10
    // thousand, and the half width is 1 thousand. The compass letters are followed by two spaces,
    // TVD by one.
    const char *texts[] = {"TVD 10000", "S  1000", "N  1000", "W  1000", "E  1000"};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(prints[size_t(k)].text, QString::fromLatin1(texts[k]));
        EXPECT_EQ(std::make_pair(prints[size_t(k)].x1, prints[size_t(k)].y1), from(n + 50 + k));
        EXPECT_EQ(prints[size_t(k)].fontSize, 6);
        EXPECT_FALSE(prints[size_t(k)].fontBold);
    }
    EXPECT_EQ(ops.back().kind, RecordingCanvas::Op::Print);
    EXPECT_EQ(pic.DrawStyle, Canvas::Style::Solid);
    EXPECT_EQ(pic.DrawWidth, 1);
}

TEST_F(View3DTest, HideBoxesLeaveOutTheirSurfacesAndLabels)
{
    struct Case {
        HideFlags hide;
        size_t lines, prints;
        // Tells which surface was left out, which the line count alone cannot: without North-East
        // the drawing starts at VD-North's point 1, otherwise at North-East's point 46.
        std::int32_t firstSurfacePoint; // index from n of the first surface line's start, 0 for none
    } cases[] = {
        {{true, false, false, false}, 20, 5, 1},
        {{false, true, false, false}, 20, 5, 46},
        {{false, false, true, false}, 20, 5, 46},
        {{true, true, true, false}, 0, 5, 0},
        {{false, false, false, true}, 30, 0, 46},
    };
    Members &m = redraw(distance(3000), {{0, 0, 0}});
    const int n = 1; // one point: no path line
    // With a single path point the first recorded line is already a surface line. The labels
    // depend on their own flag only, so five remain even when the three surfaces are hidden.
    for (const Case &c : cases) {
        RecordingCanvas pic(6735, 6735);
        DrawProfile(pic, m, n, c.hide);
        const std::vector<Drawn> l = lines(pic);
        EXPECT_EQ(l.size(), c.lines);
        EXPECT_EQ(pic.ops(RecordingCanvas::Op::Print).size(), c.prints);
        if (c.firstSurfacePoint) {
            ASSERT_FALSE(l.empty());
            EXPECT_EQ(l[0].x1, m.mScreenPoints(n + c.firstSurfacePoint, 1));
        }
        EXPECT_EQ(pic.DrawStyle, Canvas::Style::Solid);
    }
}

TEST_F(View3DTest, LabelsCarryEveryDigitOfTheExtents)
{
    // The arguments are the depth and the half width in thousands. A million must come out in full
    // digits, not shortened to an exponent.
    EXPECT_EQ(LabelTexts(1000, 1)[0], QStringLiteral("TVD 1000000"));
    EXPECT_EQ(LabelTexts(4, 2)[0], QStringLiteral("TVD 4000"));
    EXPECT_EQ(LabelTexts(4, 2)[4], QStringLiteral("E  2000"));
}

TEST_F(View3DTest, CasingWithoutSizesDrawsNothingGreen)
{
    Members &m = redraw(distance(3000), {{0, 0, 0}, {0, 0, 800}});
    // The flag alone must change nothing: the counts below are those of a plain two-point path, 1
    // + 30 lines and 5 labels.
    m.mDrawCasing = true;
    RecordingCanvas pic(6735, 6735);
    DrawProfile(pic, m, 2, HideFlags{});
    for (const Drawn &d : lines(pic))
        EXPECT_NE(d.color, kCasingColor);
    EXPECT_EQ(lines(pic).size(), 1u + 30);
    EXPECT_EQ(pic.ops(RecordingCanvas::Op::Print).size(), 5u);
}

TEST_F(View3DTest, PaintsThePictureIntoTheImage)
{
    // Looking down on a path running East at the head's depth: a red line right of the centre.
    const std::vector<Point> path = {{0, 0, 0}, {1000, 0, 0}};
    Members &m = redraw(distance(3000), path);
    // The canvas is sized at 15 units per pixel, which makes an image of 450 by 450 pixels.
    ImageCanvas pic(450 * 15, 450 * 15);
    pic.BackColor = 0xFFFFFF;
    pic.ForeColor = 0;
    HideFlags hide;
    hide.labels = true;
    // Seen from above, the VD-East surface is edge-on along this very path and is drawn after it,
    // so its lines would cover the red pixels.
    hide.northEast = hide.vdNorth = hide.vdEast = true;
    DrawProfile(pic, m, 2, hide);
    const QImage &img = pic.image();
    // (511.5 .. 852.5, 255.75) in 0..1023 onto 450 pixels.
    const int y = int(std::lround(255.75 * 450 / 1023));
    // 700 lies between the path's ends: 700 * 450 / 1023 rounds to pixel 308, on a line running
    // from 225 to 375. The row, 112.5, rounds up to 113.
    const int x = int(std::lround(700 * 450 / 1023.0));
    EXPECT_EQ(img.pixelColor(x, y), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(x, y + 1), QColor(255, 0, 0)); // 3 pixels wide
    EXPECT_EQ(img.pixelColor(x, y - 1), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(x, y + 4), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(100, 400), QColor(255, 255, 255));

    // A second redraw of another view leaves nothing of the first.
    Members &m2 = redraw(distance(3000), {{0, 0, 0}, {0, 1000, 0}});
    // The new path runs north, up the picture at pixel column 225, so column 308 stays white only
    // if drawing clears the image first.
    DrawProfile(pic, m2, 2, hide);
    EXPECT_EQ(pic.image().pixelColor(x, y), QColor(255, 255, 255));
}

// The view's square fills the picture's shorter side, centred on the longer one.
TEST_F(View3DTest, ThePicturesScaleKeepsTheViewSquareAndCentred)
{
    // The shorter side sets the scale. At twice the width the view spans 2046 across and starts at
    // -511.5, which keeps 511.5 in the middle. A picture without width falls back to the plain
    // square, since it has no scale to derive.
    const struct {
        double width, height;
        QRectF corners;
    } cases[] = {
        {6735, 6735, QRectF(0, 0, 1023, 1023)},
        {13470, 6735, QRectF(-511.5, 0, 2046, 1023)},
        {6735, 13470, QRectF(0, -511.5, 1023, 2046)},
        {0, 6735, QRectF(0, 0, 1023, 1023)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(ViewCorners(c.width, c.height), c.corners);
    }

    // On a picture twice as wide as high, a path running East from the focal point is drawn
    // right of the middle, at the same scale across as down.
    const std::vector<Point> path = {{0, 0, 0}, {1000, 0, 0}};
    Members &m = redraw(distance(3000), path);
    ImageCanvas pic(900 * 15, 450 * 15);
    pic.BackColor = 0xFFFFFF;
    HideFlags hide;
    hide.labels = true;
    hide.northEast = hide.vdNorth = hide.vdEast = true;
    DrawProfile(pic, m, 2, hide);
    const int y = int(std::lround(255.75 * 450 / 1023));
    // The view's 511.5 falls on pixel 450, and 188.5 is 700 - 511.5, the same spot on the path as
    // in the square picture. It lands 83 pixels to the right, as it would there.
    EXPECT_EQ(pic.image().pixelColor(450 + int(std::lround(188.5 * 450 / 1023)), y), QColor(255, 0, 0));
    // The path starts at the middle, so just left of it the background must show.
    EXPECT_EQ(pic.image().pixelColor(450 - 20, y), QColor(255, 255, 255));
}

TEST_F(View3DTest, PrintsThePageFromTheScreenPoints)
{
    Members &m = redraw(distance(3000), {{0, 0, 0}, {500, 0, 300}});
    const int n = 2;
    // Screen corners and the centre go where the frame puts them.
    m.mScreenPoints(1, 1) = 0;
    m.mScreenPoints(1, 2) = 0;
    // Overwriting projected points with round positions tests the page mapping by itself. It is 20
    // + x * 170 / 1023 across and 70 + y * 170 / 1023 down, so 511.5 goes to 105 and 255.75 to
    // 112.5.
    m.mScreenPoints(2, 1) = 511.5;
    m.mScreenPoints(2, 2) = 255.75;
    m.mScreenPoints(n + 1, 1) = 1023;
    m.mScreenPoints(n + 1, 2) = 1023;
    RecordingCanvas page(11906, 16838);
    page.FontName = QStringLiteral("Courier");
    int scaled = 0;
    // Returns the page as a list of steps to be called in order. The scaling callback refers to
    // the page and the counter, so both must outlive the steps.
    const auto steps = PrintPageSteps(page, m, n, HideFlags{}, QStringLiteral("feet"), QStringLiteral("14-Dec-2026"),
                                      [&] { page.SetUserCorners(0, 0, 210, 297), ++scaled; });
    for (const auto &s : steps)
        s();
    EXPECT_EQ(scaled, 1);
    EXPECT_DOUBLE_EQ(m.mPagePoints(1, 1), 20);
    EXPECT_DOUBLE_EQ(m.mPagePoints(1, 2), 70);
    EXPECT_DOUBLE_EQ(m.mPagePoints(2, 1), 105);
    EXPECT_DOUBLE_EQ(m.mPagePoints(2, 2), 112.5);
    EXPECT_DOUBLE_EQ(m.mPagePoints(n + 1, 1), 190);
    EXPECT_DOUBLE_EQ(m.mPagePoints(n + 1, 2), 240);

    const auto prints = page.ops(RecordingCanvas::Op::Print);
    ASSERT_EQ(prints.size(), 6u + 5);
    // An x of -1 marks a line that is centred and so has no fixed left edge to compare.
    const struct {
        const char *text;
        double x, y;
        double size;
        bool bold;
    } head[] = {{"Client Name:", 20, 30, 14, true}, {"Well Name:", 20, 35, 14, true}, {"Date:", 20, 40, 14, true},
                {"14-Dec-2026", 62, 40, 14, true}, {"3D Well Profile", -1, 50, 14, true}, {"Depth units are feet", -1, 60, 14, false}};
    for (int k = 0; k < 6; ++k) {
        const auto &p = prints[size_t(k)];
        SCOPED_TRACE(head[k].text);
        EXPECT_EQ(p.text, QString::fromLatin1(head[k].text));
        if (head[k].x < 0)
            EXPECT_NEAR(p.x1 + p.textWidth / 2, 100, 1e-9); // centred on 100, not on the frame
        else
            EXPECT_EQ(p.x1, head[k].x);
        EXPECT_EQ(p.y1, head[k].y);
        EXPECT_EQ(p.fontSize, head[k].size);
        EXPECT_EQ(p.fontBold, head[k].bold);
        EXPECT_EQ(p.fontName, QStringLiteral("Courier"));
    }
    // The frame, then the figure, the labels at 8 points on their page points, the end.
    const auto boxes = page.ops(RecordingCanvas::Op::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::make_tuple(boxes[0].x1, boxes[0].y1, boxes[0].x2, boxes[0].y2), std::make_tuple(20.0, 70.0, 190.0, 240.0));
    EXPECT_FALSE(boxes[0].filled);
    const auto drawn = lines(page);
    // One path segment and the 30 surface lines, as on the screen.
    ASSERT_EQ(drawn.size(), 1u + 30);
    EXPECT_EQ(drawn[0].color, 255);
    EXPECT_EQ(drawn[0].width, 3);
    EXPECT_EQ(std::make_pair(drawn[0].x1, drawn[0].y1), std::make_pair(20.0, 70.0));
    // The deepest point is 300, which gives the smallest surface depth, 2 thousand.
    EXPECT_EQ(prints[6].text, QStringLiteral("TVD 2000"));
    EXPECT_EQ(prints[6].fontSize, 8);
    EXPECT_FALSE(prints[6].fontBold);
    EXPECT_EQ(std::make_pair(prints[6].x1, prints[6].y1), std::make_pair(m.mPagePoints(n + 50, 1), m.mPagePoints(n + 50, 2)));
    // The document must be ended after the last label, because whatever followed would no longer
    // belong to this page.
    EXPECT_EQ(page.ops().back().kind, RecordingCanvas::Op::EndDoc);
}
