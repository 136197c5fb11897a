/*
 * Checks the arithmetic that places a speedometer dial in a rectangle. layoutGauge turns a
 * rectangle, curvature, tick limit and speed into a Layout with radii, centre, shape placements,
 * marks and needle angle; levelForPoint takes the centre and scale ends of such a Layout and goes
 * back from a point to a level. Angles are degrees counterclockwise from the positive x axis with
 * y upwards, so level 0 sits at the large angle on the left and 100 at the small one on the right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mac/gauge/SpeedometerGeometry.h"

using namespace gauge;

namespace {

// M_PI is a POSIX extension that the Windows cross-build does not have.
constexpr double kPi = 3.14159265358979323846;

// Half the width less 8 gives a radius limit of 56, so many lengths expected below are plain
// fractions of 56.
const Rect kDockTile{0, 0, 128, 128};

std::vector<std::string> labels(const std::vector<Mark>& marks) {
  std::vector<std::string> out;
  for (const Mark& m : marks) out.push_back(m.label);
  return out;
}

void expectRect(const Rect& actual, double x, double y, double width, double height, double tol) {
  EXPECT_NEAR(actual.x, x, tol);
  EXPECT_NEAR(actual.y, y, tol);
  EXPECT_NEAR(actual.width, width, tol);
  EXPECT_NEAR(actual.height, height, tol);
}

}  // namespace

TEST(GaugeSettings, ClampToTheirRanges) {
  struct Case {
    float in, speedOut, curvatureOut;
  };
  // Both clamps share the range 0 to 100, ends included. The fraction of 42.5 survives, so nothing
  // is rounded to whole numbers.
  for (const Case& c : std::vector<Case>{{150, 100, 100},
                                         {-5, 0, 0},
                                         {0, 0, 0},
                                         {100, 100, 100},
                                         {42.5f, 42.5f, 42.5f},
                                         {100.01f, 100, 100}}) {
    EXPECT_EQ(clampSpeed(c.in), c.speedOut) << c.in;
    EXPECT_EQ(clampCurvature(c.in), c.curvatureOut) << c.in;
  }

  struct TickCase {
    int32_t in, out;
  };
  for (const TickCase& c : std::vector<TickCase>{
           {2, 3}, {3, 3}, {4, 4}, {9, 9}, {21, 21}, {22, 21}, {25, 21}, {0, 3}, {-7, 3}}) {
    EXPECT_EQ(clampTicks(c.in), c.out) << c.in;
  }
}

TEST(GaugeShapes, BoundsAreThoseOfTheArtwork) {
  expectRect(curveBounds(needleShape()), 110.02, 218.05, 158.95 - 110.02, 415.99 - 218.05, 1e-9);
  expectRect(curveBounds(scaleBarShape()), 237.52, 135.25, 266.06 - 237.52, 355.06 - 135.25, 1e-9);
  expectRect(curveBounds(tickMarkShape()), 222.70, 358.28, 235.97 - 222.70, 385.11 - 358.28, 1e-9);

  EXPECT_EQ(needleShape().lineWidth, 0.75);
  EXPECT_EQ(scaleBarShape().lineWidth, 0.25);
  // Each outline has to start with a Move and end with a Close. The size is asserted first because
  // front and back of an empty vector are undefined.
  for (const Shape* shape : {&needleShape(), &scaleBarShape(), &tickMarkShape()}) {
    ASSERT_GE(shape->segments.size(), 3u);
    EXPECT_EQ(shape->segments.front().kind, Segment::Move);
    EXPECT_EQ(shape->segments.back().kind, Segment::Close);
  }
}

TEST(GaugeShapes, BoundsFollowTheCurveNotItsControlPoints) {
  // An arch from (0, 0) to (10, 0) whose control points stand at height 10
  // only reaches 7.5; a control-point box would be a third too tall.
  const Shape arch{{{Segment::Move, {0, 0}, {}, {}},
                    {Segment::Curve, {10, 0}, {0, 10}, {10, 10}},
                    {Segment::Close, {}, {}, {}}},
                   1};
  // With t from 0 to 1 the height is 30t(1 - t), which peaks at t = 0.5 with 30 x 0.25 = 7.5.
  expectRect(curveBounds(arch), 0, 0, 10, 7.5, 1e-9);

  // A sideways bulge past both end points widens the box in x.
  const Shape bulge{{{Segment::Move, {0, 0}, {}, {}},
                     {Segment::Curve, {0, 10}, {-8, 0}, {-8, 10}},
                     {Segment::Close, {}, {}, {}}},
                    1};
  // Here x is -24t(1 - t), so its lowest value is -6, again at t = 0.5.
  expectRect(curveBounds(bulge), -6, 0, 6, 10, 1e-9);
}

TEST(GaugeTransforms, MapRectScalesTheAxesApart) {
  // The x scale is 60 / 30 = 2 and the y scale 20 / 40 = 0.5, so the aspect is not kept, unlike in
  // placeAbove.
  const Affine m = mapRect({10, 20, 30, 40}, {0, 0, 60, 20});
  EXPECT_DOUBLE_EQ(m.a, 2);
  EXPECT_DOUBLE_EQ(m.d, 0.5);
  EXPECT_DOUBLE_EQ(m.b, 0);
  EXPECT_DOUBLE_EQ(m.c, 0);
  const Point lo = m.apply({10, 20}), hi = m.apply({40, 60});
  EXPECT_DOUBLE_EQ(lo.x, 0);
  EXPECT_DOUBLE_EQ(lo.y, 0);
  EXPECT_DOUBLE_EQ(hi.x, 60);
  EXPECT_DOUBLE_EQ(hi.y, 20);
}

TEST(GaugeTransforms, PlaceAboveCentresOnThePointAndKeepsTheAspect) {
  // Scaling the height from 40 to 10 is a factor of 0.25, so the width becomes 5. The box is
  // centred on x = 7 and its bottom stands 3 above y = 1; the source's own origin (100, 200) drops
  // out.
  const Rect placed = placeAbove({100, 200, 20, 40}, 10, 3, {7, 1});
  expectRect(placed, 7 - 2.5, 4, 5, 10, 1e-6);
  expectRect(placeAbove({100, 200, 20, 40}, 10, 3), -2.5, 3, 5, 10, 1e-6);
}

TEST(GaugeTransforms, FlipVerticalMirrorsWithinTheRectangle) {
  const Affine m = flipVertical({5, 5, 30, 12});
  // y becomes height minus y, 12 - 2 = 10. The rectangle's origin of 5 plays no part.
  const Point p = m.apply({4, 2});
  EXPECT_DOUBLE_EQ(p.x, 4);
  EXPECT_DOUBLE_EQ(p.y, 10);
}

TEST(GaugeTransforms, ShadowFallsDownAndRight) {
  // The offset is 4 units along -35 degrees: 4 cos 35 = 3.2766 and -4 sin 35 = -2.2943.
  const Point offset = shadowOffset(-35, 4);
  EXPECT_NEAR(offset.x, 3.2766, 1e-3);
  EXPECT_NEAR(offset.y, -2.2943, 1e-3);
}

// The gauge on a 128 x 128 Dock tile with the default settings.
TEST(GaugeLayout, DockTileWithDefaults) {
  const Layout g = layoutGauge(kDockTile, kDefaultCurvature, kDefaultTicks, kDefaultSpeed);

  // The sweep is 45 degrees plus 2.7 per unit of curvature, so 56 gives 45 + 151.2 = 196.2. It is
  // centred on 90 degrees, which puts the ends at 90 - 98.1 and 90 + 98.1.
  EXPECT_NEAR(g.sweep, 196.2, 1e-4);
  EXPECT_NEAR(g.startAngle, -8.1, 1e-4);
  EXPECT_NEAR(g.endAngle, 188.1, 1e-4);
  EXPECT_FLOAT_EQ(g.chord, 128);
  EXPECT_NEAR(g.k, 0.1409, 1e-4);
  EXPECT_NEAR(g.r1, 104.19, 0.01);
  EXPECT_FLOAT_EQ(g.rMax, 56);
  EXPECT_FLOAT_EQ(g.radius, 56);
  EXPECT_FLOAT_EQ(g.outerRadius, 56);
  EXPECT_DOUBLE_EQ(g.centre.x, 64);
  // The centre is lifted by k x r1, 0.1409 x 104.19 = 14.68, on top of a base of 4.
  EXPECT_NEAR(g.centre.y, 18.68, 0.01);
  EXPECT_NEAR(g.innerRadius, 8.4, 1e-4);
  EXPECT_NEAR(g.labelSize, 5.04, 1e-4);
  EXPECT_NEAR(g.tickInner, 44.8, 1e-4);

  // Radii the shapes span once placed upright over the centre.
  EXPECT_NEAR(g.tickMark.placed.y, 52.08, 1e-3);
  // For an upright shape y is the inner radius and y plus height the outer one, here 0.93 and 0.98
  // times 56.
  EXPECT_NEAR(g.tickMark.placed.y + g.tickMark.placed.height, 54.88, 1e-3);
  EXPECT_NEAR(g.scaleBar.placed.y, 15.4, 1e-3);
  EXPECT_NEAR(g.scaleBar.placed.y + g.scaleBar.placed.height, 37.8, 1e-3);
  EXPECT_NEAR(g.needle.placed.y, 11.2, 1e-3);
  EXPECT_NEAR(g.needle.placed.y + g.needle.placed.height, 42.0, 1e-3);
  for (const Placement* p : {&g.tickMark, &g.scaleBar, &g.needle})
    EXPECT_NEAR(p->placed.x + p->placed.width / 2, 0, 1e-9);

  EXPECT_NEAR(g.margin, 10.44, 0.005);
  // The margin comes off both ends: 196.2 - 2 x 10.44 = 175.32.
  EXPECT_NEAR(g.usableSweep, 175.32, 0.01);
  EXPECT_NEAR(g.barAngle, 10.82, 0.005);  // room for 16 marks; ticks limits it to 9

  EXPECT_EQ(labels(g.marks),
            (std::vector<std::string>{"0", "13", "25", "38", "50", "63", "75", "88", "100"}));
  ASSERT_EQ(g.marks.size(), 9u);
  EXPECT_NEAR(g.marks.front().angle, 177.7, 0.05);
  EXPECT_NEAR(g.marks.back().angle, 2.3, 0.05);
  // Nine marks leave eight equal steps of 175.32 / 8 = 21.915, and the angle falls as the value
  // rises.
  for (size_t i = 1; i < g.marks.size(); ++i)
    EXPECT_NEAR(g.marks[i - 1].angle - g.marks[i].angle, 21.915, 0.001) << i;
  // The shapes are placed pointing straight up, at 90 degrees, so the turn is the mark's angle
  // less 90.
  for (const Mark& m : g.marks) EXPECT_FLOAT_EQ(m.rotation, m.angle - 90);
  // scaleStart is the smaller angle and belongs to the last mark, 100; scaleEnd belongs to 0.
  // Callers that swap them would mirror the scale.
  EXPECT_FLOAT_EQ(g.scaleStart, g.marks.back().angle);
  EXPECT_FLOAT_EQ(g.scaleEnd, g.marks.front().angle);
}

TEST(GaugeLayout, MarksRunFromGreenThroughYellowToRed) {
  const Layout g = layoutGauge(kDockTile, kDefaultCurvature, kDefaultTicks, 0);
  struct Expected {
    size_t mark;
    float red, green, blue;
  };
  // Mark i of nine sits at the fraction i / 8. Red climbs over the first half and green falls over
  // the second, so mark 2 at 0.25 has red 0.5 and mark 6 at 0.75 has green 0.5.
  for (const Expected& e : std::vector<Expected>{{0, 0, 1, 0},
                                                 {2, 0.5f, 1, 0},
                                                 {4, 1, 1, 0},
                                                 {6, 1, 0.5f, 0},
                                                 {8, 1, 0, 0}}) {
    EXPECT_FLOAT_EQ(g.marks[e.mark].colour.red, e.red) << e.mark;
    EXPECT_FLOAT_EQ(g.marks[e.mark].colour.green, e.green) << e.mark;
    EXPECT_FLOAT_EQ(g.marks[e.mark].colour.blue, e.blue) << e.mark;
  }
}

TEST(GaugeLayout, CurvatureSetsTheSweepAndTheDialsShape) {
  // Fully open: the chord is the view's width and the centre rises by the
  // part of the circle below it.
  const Layout wide = layoutGauge(kDockTile, 100, kDefaultTicks, 0);
  EXPECT_FLOAT_EQ(wide.sweep, 315);
  EXPECT_FLOAT_EQ(wide.startAngle, -67.5);
  EXPECT_FLOAT_EQ(wide.chord, 128);
  EXPECT_NEAR(wide.k, std::sin(67.5 * kPi / 180), 1e-6);
  EXPECT_FLOAT_EQ(wide.radius, 56);
  EXPECT_FLOAT_EQ(wide.outerRadius, 56);
  EXPECT_NEAR(wide.centre.y, wide.k * wide.r1 + 4, 1e-4);

  // A half circle: the chord comes from the centre's x, nothing is lifted.
  const Rect offset{10, 5, 128, 128};
  const Layout half = layoutGauge(offset, 50, kDefaultTicks, 0);
  EXPECT_FLOAT_EQ(half.sweep, 180);
  EXPECT_FLOAT_EQ(half.startAngle, 0);
  // The centre lies at 10 + 64 = 74, so the chord is 148 and not the width of 128. Only a
  // rectangle away from x = 0 tells the two apart.
  EXPECT_FLOAT_EQ(half.chord, 2 * 74);
  EXPECT_FLOAT_EQ(half.k, 0);
  EXPECT_FLOAT_EQ(half.outerRadius, half.radius);
  EXPECT_DOUBLE_EQ(half.centre.x, 74);
  EXPECT_DOUBLE_EQ(half.centre.y, 5 + 4);

  // Shallowest dial: the ring is widened and the centre dropped by the same
  // amount, g x 15 % of R.
  const Layout shallow = layoutGauge(kDockTile, 0, kDefaultTicks, 0);
  const float g = std::sin(67.5 * kPi / 180);
  EXPECT_FLOAT_EQ(shallow.sweep, 45);
  EXPECT_FLOAT_EQ(shallow.startAngle, 67.5);
  EXPECT_NEAR(shallow.chord, 128 / std::cos(67.5 * kPi / 180), 1e-3);
  EXPECT_FLOAT_EQ(shallow.radius, 120);  // the height limits it, not the chord
  // 15 % of 120 is 18, and times the sine 0.924 that is 16.63: the ring grows to 136.63 and the
  // centre drops to -12.63, below the tile.
  EXPECT_NEAR(shallow.outerRadius, 120 + g * 18, 1e-3);
  EXPECT_NEAR(shallow.centre.y, 4 - g * 18, 1e-3);
}

TEST(GaugeLayout, WidenedRingStopsAtTheChordsLimit) {
  // Sweep 153: the chord limits R, so R' cannot grow past it.
  const Layout g = layoutGauge(kDockTile, 40, kDefaultTicks, 0);
  // The chord 128 / cos 13.5 is about 131.6; half of it less 8 leaves a limit near 57.8, well
  // under the 120 that the height allows.
  EXPECT_FLOAT_EQ(g.sweep, 153);
  EXPECT_FLOAT_EQ(g.radius, g.rMax);
  EXPECT_FLOAT_EQ(g.outerRadius, g.rMax);
  EXPECT_LT(g.centre.y, 4);  // the centre still drops
}

TEST(GaugeLayout, FewerMarksWhenTheyDoNotFit) {
  struct Case {
    float curvature;
    int32_t ticks;
    Rect bounds;
    std::vector<std::string> labels;
  };
  // Of 21 requested marks 16 fit, which makes the step 100 / 15. At curvature 0 the sweep of 45
  // degrees has room for three, and in the narrow 40 x 400 view for two.
  for (const Case& c : std::vector<Case>{
           {56, 21, kDockTile,
            {"0", "7", "13", "20", "27", "33", "40", "47", "53", "60", "67", "73", "80", "87", "93",
             "100"}},
           {56, 3, kDockTile, {"0", "50", "100"}},
           {0, 9, kDockTile, {"0", "50", "100"}},
           {0, 9, {0, 0, 40, 400}, {"0", "100"}},
       }) {
    const Layout g = layoutGauge(c.bounds, c.curvature, c.ticks, 0);
    EXPECT_EQ(labels(g.marks), c.labels) << c.curvature << " " << c.ticks;
    // Dropping marks spreads the rest again, so the first and last stay on the ends of the scale.
    EXPECT_NEAR(g.marks.front().angle, g.scaleEnd, 1e-4);
    EXPECT_NEAR(g.marks.back().angle, g.scaleStart, 1e-4);
  }
}

TEST(GaugeLayout, NoMarksWhenNoneFits) {
  struct Case {
    float usable, barAngle;
    int32_t ticks, count;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The count is the number of whole bar angles in the usable sweep, capped by ticks: 175.32 /
  // 10.82 = 16.2 gives 16 when 21 are allowed and 9 when 9 are. NaN and infinity have to be caught
  // before the conversion, since casting them to an integer is undefined.
  for (const Case& c : std::vector<Case>{{175.32f, 10.82f, 9, 9},
                                         {175.32f, 10.82f, 21, 16},
                                         {21.64f, 10.82f, 9, 2},
                                         {12, 10.82f, 9, 1},
                                         {10, 10.82f, 9, 0},
                                         {0, 10.82f, 9, 0},
                                         {-20, 10.82f, 9, 0},
                                         {nan, 10.82f, 9, 0},
                                         {-inf, 10.82f, 9, 0}}) {
    EXPECT_EQ(markCount(c.usable, c.barAngle, c.ticks), c.count) << c.usable << " " << c.barAngle;
  }

  // A view too small to hold a dial has no radius at all: no marks, and no
  // undefined number turned into a count.
  const Layout g = layoutGauge({0, 0, 16, 16}, kDefaultCurvature, kDefaultTicks, 30);
  EXPECT_FLOAT_EQ(g.radius, 0);
  EXPECT_TRUE(g.marks.empty());
}

TEST(GaugeLayout, SingleMarkShowsZeroAtTheLeftEnd) {
  // One mark has no spacing, as usable / (count - 1) would divide by zero. It takes the left end,
  // -8.1 + 10 + 50 = 51.9.
  const std::vector<Mark> one = scaleMarks(1, -8.1f, 10, 50);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].label, "0");
  EXPECT_FLOAT_EQ(one[0].angle, -8.1f + 10 + 50);
  EXPECT_FLOAT_EQ(one[0].colour.green, 1);
  EXPECT_FLOAT_EQ(one[0].colour.red, 0);
  EXPECT_TRUE(scaleMarks(0, -8.1f, 10, 50).empty());
}

TEST(GaugeLayout, LabelsRoundHalvesAwayFromZero) {
  // Seventeen marks step by 6.25, so 12.5 and 62.5 are exact halves; rounding to even would label
  // them 12 and 62.
  EXPECT_EQ(labels(scaleMarks(17, 0, 0, 160)),
            (std::vector<std::string>{"0", "6", "13", "19", "25", "31", "38", "44", "50", "56", "63",
                                      "69", "75", "81", "88", "94", "100"}));
  EXPECT_EQ(labels(scaleMarks(7, 0, 0, 160)),
            (std::vector<std::string>{"0", "17", "33", "50", "67", "83", "100"}));
}

TEST(GaugeLayout, NeedlePointsAtTheMarkOfItsValue) {
  // The needle's angle and the marks' angles are separate fields that have to agree at any sweep,
  // so both curvature extremes are tried along with the default.
  for (float curvature : {0.0f, 56.0f, 100.0f}) {
    const Layout zero = layoutGauge(kDockTile, curvature, kDefaultTicks, 0);
    const Layout half = layoutGauge(kDockTile, curvature, kDefaultTicks, 50);
    const Layout full = layoutGauge(kDockTile, curvature, kDefaultTicks, 100);
    EXPECT_FLOAT_EQ(zero.needleAngle, zero.marks.front().angle) << curvature;
    EXPECT_EQ(zero.marks.front().label, "0");
    EXPECT_FLOAT_EQ(full.needleAngle, full.marks.back().angle) << curvature;
    EXPECT_EQ(full.marks.back().label, "100");
    EXPECT_NEAR(half.needleAngle, 90, 1e-4) << curvature;  // the dial is symmetric
    EXPECT_FLOAT_EQ(half.needleRotation, half.needleAngle - 90);
  }
  const Layout g = layoutGauge(kDockTile, kDefaultCurvature, kDefaultTicks, 30);
  EXPECT_NEAR(g.needleAngle, g.scaleEnd - 0.3 * g.usableSweep, 1e-3);
}

TEST(GaugeLabel, StandsOnTheLabelRadiusCentredOnTheAxis) {
  // Only the size of the measured box counts: x is -5.6 / 2, and its offsets 0.3 and -1.1 are
  // dropped. The last argument is subtracted from the radius, 44.8 + 1.2 = 46.
  const Rect placed = placeLabel({0.3, -1.1, 5.6, 4.8}, 44.8f, -1.2f);
  expectRect(placed, -2.8, 46.0, 5.6, 4.8, 1e-5);
}

TEST(GaugeMouse, LevelFollowsTheDirectionFromTheCentre) {
  const Layout g = layoutGauge(kDockTile, kDefaultCurvature, kDefaultTicks, 30);
  const Point c = g.centre;
  // Builds a point from an angle and a distance. One case uses 20 instead of 40, because the
  // distance must not affect the level.
  auto at = [&](double degrees, double radius = 40) {
    const double r = degrees * kPi / 180;
    return Point{c.x + radius * std::cos(r), c.y + radius * std::sin(r)};
  };
  struct Case {
    const char* where;
    Point p;
    float level;
  };
  // On the scale the level is (scaleEnd - angle) / usableSweep x 100, so 135 degrees gives 42.66 /
  // 175.32, about 24.3 %. Beyond it the nearer end applies, and straight down, equally far from
  // both, counts as 100.
  for (const Case& k : std::vector<Case>{
           {"straight up", {c.x, c.y + 30}, 50},
           {"on mark 0", at(g.marks.front().angle), 0},
           {"on the last mark", at(g.marks.back().angle), 100},
           {"on the mark of 25", at(g.marks[2].angle, 20), 25},
           {"upper left", at(135), (g.scaleEnd - 135) / g.usableSweep * 100},
           {"past the left end", at(179), 0},
           {"left and below", at(200), 0},
           {"past the right end", at(1), 100},
           {"right and below", at(-30), 100},
           {"straight down", {c.x, c.y - 10}, 100},
       }) {
    const std::optional<float> level = levelForPoint(k.p, c, g.scaleStart, g.scaleEnd);
    ASSERT_TRUE(level.has_value()) << k.where;
    EXPECT_NEAR(*level, k.level, 1e-3) << k.where;
  }
}

// Neither case has an answer to compute: a point on the centre has no direction, and a scale of
// zero length would put 0 in the denominator.
TEST(GaugeMouse, NoLevelWithoutADirectionOrAScale) {
  EXPECT_FALSE(levelForPoint({64, 18.68}, {64, 18.68}, 2.34f, 177.66f).has_value());
  // Before the first drawing both ends of the scale are 0.
  EXPECT_FALSE(levelForPoint({80, 60}, {0, 0}, 0, 0).has_value());
}
