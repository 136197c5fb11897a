/*
 * Computes a speedometer dial as plain numbers, without drawing anything. layoutGauge fits the
 * ring into the view, measures and places three fixed outlines around the centre, and derives from
 * their widths how many marks fit and where the needle points. Angles are in degrees, with 90
 * straight up; speed 0 lies at the large-angle end of the scale and 100 at the small one, and
 * levelForPoint turns a point back into a level by the same rule. layoutGauge takes its inputs as
 * given, so clamping comes before it.
 */
#include "mac/gauge/SpeedometerGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace gauge {
namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

Segment moveTo(double x, double y) { return {Segment::Move, {x, y}, {}, {}}; }
Segment curveTo(double x, double y, double x1, double y1, double x2, double y2) {
  return {Segment::Curve, {x, y}, {x1, y1}, {x2, y2}};
}
Segment close() { return {Segment::Close, {}, {}, {}}; }

// Filled in as the segments are added, so each step names only its target.
class Outline {
 public:
  explicit Outline(double lineWidth) { shape_.lineWidth = lineWidth; }
  Outline& move(double x, double y) {
    current_ = {x, y};
    shape_.segments.push_back(moveTo(x, y));
    return *this;
  }
  // A line is stored as a cubic whose control points sit on its ends. Its turning points then fall
  // at t = 0 and 1, so curveBounds needs no separate case for lines.
  Outline& straight(double x, double y) {
    shape_.segments.push_back(curveTo(x, y, current_.x, current_.y, x, y));
    current_ = {x, y};
    return *this;
  }
  Outline& curve(double x, double y, double x1, double y1, double x2, double y2) {
    shape_.segments.push_back(curveTo(x, y, x1, y1, x2, y2));
    current_ = {x, y};
    return *this;
  }
  Shape closed() {
    shape_.segments.push_back(close());
    return shape_;
  }

 private:
  Shape shape_;
  Point current_;
};

// Values of t in (0, 1) where one coordinate of a cubic has a turning point.
std::vector<double> turningPoints(double p0, double p1, double p2, double p3) {
  // Coefficients of the cubic's derivative, divided by 3. For 0, 1, 1, 0 they are a = 0, b = -2, c
  // = 1, so the turn is at t = 0.5, where cubicAt gives 0.75 although both ends are 0.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  std::vector<double> roots;
  // Without a squared term the derivative is linear, and the quadratic formula would divide by
  // almost zero. If b vanishes too, the coordinate has no single turning point.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) roots.push_back(-c / b);
  } else {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double root = std::sqrt(disc);
      roots.push_back((-b + root) / (2 * a));
      roots.push_back((-b - root) / (2 * a));
    }
  }
  std::vector<double> inside;
  for (double t : roots)
    if (t > 0 && t < 1) inside.push_back(t);
  return inside;
}

double cubicAt(double p0, double p1, double p2, double p3, double t) {
  const double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

std::string labelText(float value) {
  char text[32];
  // Rounding first sends halves away from zero: nine marks step by 12.5, and the second reads 13,
  // where %.0f alone would usually round to the even 12.
  std::snprintf(text, sizeof text, "%.0f", std::round(value));
  return text;
}

// Green through yellow (at the middle) to red.
Rgb markColour(float f) {
  const Rgb green{0, 1, 0}, yellow{1, 1, 0}, red{1, 0, 0};
  auto blend = [](Rgb from, Rgb to, float t) {
    return Rgb{(1 - t) * from.red + t * to.red, (1 - t) * from.green + t * to.green,
               (1 - t) * from.blue + t * to.blue};
  };
  // Each half of the range is stretched to 0..1 before blending: 0.25 gives (0.5, 1, 0) and 0.75
  // gives (1, 0.5, 0).
  return f <= 0.5f ? blend(green, yellow, 2 * f) : blend(yellow, red, 2 * (f - 0.5f));
}

Placement place(const Shape& shape, float height, float distance) {
  Placement p;
  p.box = curveBounds(shape);
  p.height = height;
  p.distance = distance;
  p.placed = placeAbove(p.box, height, distance);
  return p;
}

}  // namespace

float clampSpeed(float speed) { return speed < 0 ? 0 : (speed > 100 ? 100 : speed); }
float clampCurvature(float curvature) { return curvature < 0 ? 0 : (curvature > 100 ? 100 : curvature); }
int32_t clampTicks(int32_t ticks) { return ticks > kMaxTicks ? kMaxTicks : (ticks < 4 ? kMinTicks : ticks); }

// Built on the first call and then shared. Where the artwork lies does not matter, since placement
// uses only the size of its box; its proportions do, because the needle's width sets the margin at
// the scale's ends.
const Shape& needleShape() {
  static const Shape shape = Outline(0.75)
                                 .move(134.39, 218.05)
                                 .straight(137.95, 219.75)
                                 .straight(141.78, 357.55)
                                 .curve(151.13, 356.31, 141.78, 357.55, 145.39, 359.54)
                                 .curve(158.95, 349.86, 156.87, 353.08, 158.95, 349.86)
                                 .straight(134.49, 415.99)
                                 .straight(110.02, 349.86)
                                 .curve(117.84, 356.31, 110.02, 349.86, 112.10, 353.08)
                                 .curve(127.19, 357.55, 123.58, 359.54, 127.19, 357.55)
                                 .straight(131.02, 219.75)
                                 .straight(134.39, 218.05)
                                 .closed();
  return shape;
}

const Shape& scaleBarShape() {
  static const Shape shape = Outline(0.25)
                                 .move(251.77, 135.25)
                                 .curve(260.31, 146.12, 252.88, 144.62, 260.31, 146.12)
                                 .straight(266.06, 343.75)
                                 .curve(251.79, 355.06, 266.06, 343.75, 257.38, 346.25)
                                 .curve(237.52, 343.75, 245.50, 345.88, 237.52, 343.75)
                                 .straight(243.27, 146.12)
                                 .curve(251.77, 135.25, 243.27, 146.12, 250.25, 144.75)
                                 .closed();
  return shape;
}

const Shape& tickMarkShape() {
  static const Shape shape = Outline(0.25)
                                 .move(225.81, 358.28)
                                 .straight(222.70, 385.11)
                                 .straight(235.97, 385.11)
                                 .straight(232.86, 358.28)
                                 .straight(225.81, 358.28)
                                 .closed();
  return shape;
}

Rect curveBounds(const Shape& shape) {
  // Starts inside out, so the first point sets all four limits; a shape without points stays that
  // way and yields an empty rectangle.
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  auto includeX = [&](double x) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
  };
  auto includeY = [&](double y) {
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  Point current;
  for (const Segment& s : shape.segments) {
    if (s.kind == Segment::Close) continue;
    includeX(s.to.x);
    includeY(s.to.y);
    if (s.kind == Segment::Curve) {
      // Control points may lie outside the curve, so only its ends and its turning points are
      // counted.
      for (double t : turningPoints(current.x, s.control1.x, s.control2.x, s.to.x))
        includeX(cubicAt(current.x, s.control1.x, s.control2.x, s.to.x, t));
      for (double t : turningPoints(current.y, s.control1.y, s.control2.y, s.to.y))
        includeY(cubicAt(current.y, s.control1.y, s.control2.y, s.to.y, t));
    }
    current = s.to;
  }
  if (minX > maxX) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

// Both sides of `from` must be non-zero, as they are divisors. Mapping x 10, width 20 onto x 0,
// width 40 gives a = 2 and tx = -20, so 10 goes to 0 and 30 to 40.
Affine mapRect(const Rect& from, const Rect& to) {
  Affine m;
  m.a = to.width / from.width;
  m.d = to.height / from.height;
  m.tx = to.x - m.a * from.x;
  m.ty = to.y - m.d * from.y;
  return m;
}

// The height sets one scale for both axes. A box 10 by 20 at height 40 and distance 5 above the
// origin becomes x -10, y 5, 20 by 40.
Rect placeAbove(const Rect& box, float height, float distance, Point p) {
  const float scale = height / static_cast<float>(box.height);
  const double width = scale * box.width;
  return {p.x - width / 2, p.y + distance, width, scale * box.height};
}

Affine flipVertical(const Rect& r) {
  Affine m;
  m.d = -1;
  m.ty = r.height;
  return m;
}

Point shadowOffset(float degrees, float distance) {
  // The shadow's direction is defined with this coarse factor
  // (3.141592 / 180) rather than with pi.
  const float angle = degrees * 0.01745328888888889f;
  return {distance * std::cos(angle), distance * std::sin(angle)};
}

int32_t markCount(float usableSweep, float barAngle, int32_t ticks) {
  // A degenerate dial (a view too small to hold one) gives an infinite or
  // undefined quotient, which must not reach the integer conversion.
  const float fit = usableSweep / barAngle;
  // Written as a negation so that NaN, which fails every comparison, also ends here; infinity is
  // caught by the next test. A fit of 13.3 gives 10 marks when 10 are asked for and 13 when 20
  // are.
  if (!(fit >= 1)) return 0;
  if (fit >= static_cast<float>(ticks)) return ticks;
  return static_cast<int32_t>(fit);
}

std::vector<Mark> scaleMarks(int32_t count, float startAngle, float margin, float usableSweep) {
  std::vector<Mark> marks;
  // With room for one mark only there is no step between marks; it shows
  // value 0 where the needle rests at 0.
  const float step = count > 1 ? usableSweep / (count - 1) : 0;
  const float valueStep = count > 1 ? 100.0f / (count - 1) : 0;
  for (int32_t i = 0; i < count; ++i) {
    // Angles run against the values. With five marks, start 0, margin 10 and a usable sweep of
    // 160, label 0 stands at 170 degrees and label 100 at 10.
    const int32_t j = count > 1 ? count - 1 - i : 0;
    Mark m;
    m.angle = count > 1 ? startAngle + margin + j * step : startAngle + margin + usableSweep;
    // The outlines are placed pointing straight up, which is 90 degrees.
    m.rotation = m.angle - 90;
    m.label = labelText(i * valueStep);
    m.colour = markColour(count > 1 ? static_cast<float>(i) / (count - 1) : 0.0f);
    marks.push_back(m);
  }
  return marks;
}

Layout layoutGauge(const Rect& bounds, float curvature, int32_t ticks, float speed) {
  Layout g;
  // Curvature 0, 50 and 100 give sweeps of 45, 180 and 315 degrees.
  g.sweep = curvature / 100 * 270 + 45;
  const float half = g.sweep / 2;
  g.startAngle = 90 - half;
  g.endAngle = 90 + half;
  const float s = g.startAngle;

  const double cx = bounds.x + bounds.width / 2;
  if (g.sweep <= 180) {
    // With bounds starting at x 0, cx is half the width, and half the chord is the radius at which
    // the arc's ends just reach the sides. Width 200 and sweep 90 give 282.8.
    const double t = std::tan(radians(s)) * cx;
    g.chord = static_cast<float>(2 * std::sqrt(t * t + cx * cx));
  } else {
    g.chord = static_cast<float>(bounds.width);
  }

  // Past a half circle the arc's ends hang below the centre by k radii, so the height has to hold
  // k + 1 of them. At a sweep of 270, k is 0.707.
  g.k = g.sweep > 180 ? static_cast<float>(std::fabs(std::sin(radians(s)))) : 0.0f;
  g.r1 = static_cast<float>(bounds.height) / (g.k + 1) - 8;
  g.rMax = g.chord / 2 - 8;
  g.radius = g.r1 > g.rMax ? g.rMax : g.r1;
  double cy = bounds.y + g.k * g.r1 + 4;

  const float R = g.radius;
  const float p2 = R * 0.02f, p5 = R * 0.05f, p9 = R * 0.09f, p15 = R * 0.15f, p40 = R * 0.40f,
              p55 = R * 0.55f;

  g.outerRadius = R;
  if (g.sweep < 180) {
    // A shallow dial would leave its scale hanging in the air: widen the ring
    // and drop the centre so the scale fills the view.
    const float lift = static_cast<float>(std::sin(radians(s))) * p15;
    // The lift equals the height of the inner ring's ends above the centre, so they come down to
    // the centre's former level. The top of the ring stays put unless rMax limits it; the part
    // sizes keep following R.
    g.outerRadius = std::min(R + lift, g.rMax);
    cy -= lift;
  }
  g.centre = {cx, cy};
  g.innerRadius = p15;
  g.labelSize = p9;

  const float outer = g.outerRadius;
  // Leaves room below the rim for the tick mark, the label and three gaps: with R and outer both
  // 100, this is 80.
  g.tickInner = outer - p5 - p9 - 3 * p2;
  // Centres the bar, and below it the needle, between the inner ring and tickInner. For 15 and 80
  // the bar spans 27.5 to 67.5 and the needle 20 to 75.
  const float y50 = (g.tickInner + p15 + p40) / 2 - p40;
  const float y30 = (g.tickInner + p15 + p55) / 2 - p55;
  g.tickMark = place(tickMarkShape(), p5, outer - p2 - p5);
  g.scaleBar = place(scaleBarShape(), p40, y50);
  g.needle = place(needleShape(), p55, y30);

  // Two thirds of the needle's width, taken as an angle at half the outer radius, is kept free at
  // each end. With R and outer 100 that is about 10.4 degrees.
  g.margin = static_cast<float>(degrees(0.67f * static_cast<float>(g.needle.placed.width) / (outer / 2)));
  g.usableSweep = g.sweep - 2 * g.margin;
  // Measured at the bar's inner end, where neighbouring bars come closest, so marks that fit there
  // fit further out too.
  g.barAngle = static_cast<float>(degrees(static_cast<float>(g.scaleBar.placed.width) / y50));

  g.marks = scaleMarks(markCount(g.usableSweep, g.barAngle, ticks), s, g.margin, g.usableSweep);

  g.needleAngle = s + g.margin + g.usableSweep * (1 - speed / 100);
  g.needleRotation = g.needleAngle - 90;
  g.scaleStart = s + g.margin;
  g.scaleEnd = s + g.margin + g.usableSweep;
  return g;
}

Rect placeLabel(const Rect& labelBounds, float tickInner, float descender) {
  // The text is centred on x 0, and a negative descender raises it: 80 and -2 put the bottom edge
  // at 82.
  return {-labelBounds.width / 2, static_cast<double>(tickInner - descender), labelBounds.width,
          labelBounds.height};
}

std::optional<float> levelForPoint(Point p, Point centre, float scaleStart, float scaleEnd) {
  const double dx = p.x - centre.x, dy = p.y - centre.y;
  // The centre itself has no direction, and a scale without extent would divide by zero below.
  if ((dx == 0 && dy == 0) || scaleEnd == scaleStart) return std::nullopt;
  float a = static_cast<float>(degrees(std::atan(dy / dx)));
  // atan covers only -90 to 90, so points left of the centre are turned by half a circle. Points
  // beyond the scale then clamp to its nearer limit in this range, -90 to 270.
  if (p.x < centre.x) a += 180;
  if (a > scaleEnd) a = scaleEnd;
  if (a < scaleStart) a = scaleStart;
  // On a scale from 10 to 170, an angle of 130 gives 40 / 160 * 100 = 25.
  return (scaleEnd - a) / (scaleEnd - scaleStart) * 100;
}

}  // namespace gauge
