#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything about the speedometer gauge that is a number: its settings and
// their limits, the three artwork shapes, and where the dial, the marks, the
// labels and the needle go for a given view size. The AppKit view draws what
// this computes, so the layout can be checked without a window server.
//
// Coordinates are those of an unflipped view (y up); angles are degrees,
// counter-clockwise from the positive x axis. Radii, heights and angles are
// single precision and the centre double: the number of marks depends on
// where a float quotient truncates.
namespace gauge {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Rgb {
  float red = 0;
  float green = 0;
  float blue = 0;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the order NSAffineTransformStruct uses).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

constexpr float kDefaultSpeed = 30;
constexpr float kDefaultCurvature = 56;
constexpr int32_t kDefaultTicks = 9;
constexpr int32_t kMinTicks = 3;
constexpr int32_t kMaxTicks = 21;

float clampSpeed(float speed);          // 0..100
float clampCurvature(float curvature);  // 0..100
int32_t clampTicks(int32_t ticks);      // 3..21

// One step of an artwork outline. A straight step is stored as a curve
// whose control points are its own end points, as the artwork was drawn.
struct Segment {
  enum Kind { Move, Curve, Close };
  Kind kind;
  Point to;
  Point control1;
  Point control2;
};

struct Shape {
  std::vector<Segment> segments;
  double lineWidth;
};

const Shape& needleShape();    // points up, tip at the top
const Shape& scaleBarShape();  // long narrow bar, pointed at both ends
const Shape& tickMarkShape();  // trapezoid, wider at the top

// The box around the curves themselves (not their control points).
Rect curveBounds(const Shape& shape);

// The transform mapping one rectangle onto another, axes scaled apart.
Affine mapRect(const Rect& from, const Rect& to);

// Where a box lands when scaled uniformly to `height` (factor in single
// precision), centred on p.x, its bottom edge `distance` above p.y.
Rect placeAbove(const Rect& box, float height, float distance, Point p = {});

// x' = x, y' = height - y: turns a flipped-coordinates outline upright.
Affine flipVertical(const Rect& r);

// The drop shadow's offset for a light from `degrees` at `distance`.
Point shadowOffset(float degrees, float distance);

struct Mark {
  float angle;     // where the mark points
  float rotation;  // angle - 90: turns the upright artwork onto `angle`
  std::string label;
  Rgb colour;
};

// The three shapes placed upright on the vertical axis through the origin
// (before the rotation of each mark or of the needle).
struct Placement {
  Rect box;       // the shape's own bounding box
  float height;   // its height after placing
  float distance; // its bottom edge above the origin
  Rect placed;    // the box after placing
};

struct Layout {
  float sweep = 0, startAngle = 0, endAngle = 0;  // of the dial
  Point centre;
  float chord = 0;
  float k = 0, r1 = 0, rMax = 0;
  float radius = 0;       // R
  float outerRadius = 0;  // R', the dial's outer edge
  float innerRadius = 0;  // the dial's inner edge, 15 % of R
  float labelSize = 0;    // font size of the labels, 9 % of R
  float tickInner = 0;    // labels stand on this radius (less the descender)
  Placement tickMark, scaleBar, needle;
  float margin = 0;       // M, degrees kept free at each end of the scale
  float usableSweep = 0;  // U
  float barAngle = 0;     // A, degrees one scale bar takes
  std::vector<Mark> marks;  // mark 0 (value 0) first, at the left end
  float needleAngle = 0;
  float needleRotation = 0;
  float scaleStart = 0;  // the angle of value 100 (right end)
  float scaleEnd = 0;    // the angle of value 0 (left end)
};

// How many marks a usable sweep holds when one scale bar takes `barAngle`
// degrees: the quotient truncated, at most `ticks`; 0 when not even one fits
// or the dial is degenerate (a quotient that is not a number).
int32_t markCount(float usableSweep, float barAngle, int32_t ticks);

// `count` marks spread over the usable sweep that begins `margin` degrees
// after `startAngle`, mark 0 (value 0, green) at the left end and the last
// (value 100, red) at the right end. A single mark shows 0 at the left end.
std::vector<Mark> scaleMarks(int32_t count, float startAngle, float margin, float usableSweep);

// The whole gauge for a view with `bounds`. Settings are taken as given
// (the view clamps them when they are set).
Layout layoutGauge(const Rect& bounds, float curvature, int32_t ticks, float speed);

// The label's box once placed: centred on the vertical axis, its bottom edge
// at tickInner - descender (descender negative, so just above tickInner).
Rect placeLabel(const Rect& labelBounds, float tickInner, float descender);

// The value 0..100 that the direction from `centre` to `p` points at on a
// scale from `scaleStart` (value 100) to `scaleEnd` (value 0). Nothing when
// the direction or the scale is undefined: `p` on the centre itself, or a
// scale of no width (nothing drawn yet).
std::optional<float> levelForPoint(Point p, Point centre, float scaleStart, float scaleEnd);

}  // namespace gauge
