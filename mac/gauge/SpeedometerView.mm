#import "mac/gauge/SpeedometerView.h"

#import "mac/gauge/BezierConversions.h"
#import "mac/gauge/RectMapping.h"
#import "mac/gauge/ShadowDrawing.h"

#include "mac/gauge/SpeedometerGeometry.h"

namespace {

NSPoint toNS(gauge::Point p) { return NSMakePoint(p.x, p.y); }

NSBezierPath *pathOf(const gauge::Shape& shape) {
  NSBezierPath *path = [NSBezierPath bezierPath];
  for (const gauge::Segment& s : shape.segments) {
    switch (s.kind) {
      case gauge::Segment::Move:
        [path moveToPoint:toNS(s.to)];
        break;
      case gauge::Segment::Curve:
        [path curveToPoint:toNS(s.to) controlPoint1:toNS(s.control1) controlPoint2:toNS(s.control2)];
        break;
      case gauge::Segment::Close:
        [path closePath];
        break;
    }
  }
  [path setLineWidth:shape.lineWidth];
  [path setLineJoinStyle:NSRoundLineJoinStyle];
  [path setLineCapStyle:NSRoundLineCapStyle];
  return path;
}

void placeUpright(NSBezierPath *path, const gauge::Placement& placement) {
  [path transformUsingAffineTransform:[[NSAffineTransform transform] scaleBounds:[path bounds]
                                                                        toHeight:placement.height
                                                             centeredAboveOrigin:placement.distance]];
}

// Turns the drawing so that artwork standing upright on the origin points
// at the wanted angle from the dial's centre.
void concatPointing(NSPoint centre, float rotation) {
  NSAffineTransform *turn = [NSAffineTransform transform];
  [turn translateXBy:centre.x yBy:centre.y];
  [turn rotateByDegrees:rotation];
  [turn concat];
}

}  // namespace

@implementation SpeedometerView

- (id)initWithFrame:(NSRect)frame {
  self = [super initWithFrame:frame];
  if (self) {
    [self setSpeed:gauge::kDefaultSpeed];
    [self setCurvature:gauge::kDefaultCurvature];
    [self setTicks:gauge::kDefaultTicks];
  }
  return self;
}

- (void)dealloc {
  [boundingFrame release];
  boundingFrame = nil;
  [super dealloc];
}

- (float)speed {
  return speed;
}

- (void)setSpeed:(float)value {
  const float clamped = gauge::clampSpeed(value);
  if (clamped == speed) return;
  speed = clamped;
  [self setNeedsDisplay:YES];
}

- (float)curvature {
  return curvature;
}

- (void)setCurvature:(float)value {
  const float clamped = gauge::clampCurvature(value);
  if (clamped == curvature) return;
  curvature = clamped;
  [self setNeedsDisplay:YES];
}

- (int32_t)ticks {
  return ticks;
}

- (void)setTicks:(int32_t)value {
  const int32_t clamped = gauge::clampTicks(value);
  if (clamped == ticks) return;
  ticks = clamped;
  [self setNeedsDisplay:YES];
}

- (BOOL)draggingIndicator {
  return draggingIndicator;
}

- (void)setDraggingIndicator:(BOOL)flag {
  draggingIndicator = flag;
}

- (NSBezierPath *)boundingFrame {
  return boundingFrame;
}

- (void)setBoundingFrame:(NSBezierPath *)path {
  NSBezierPath *copy = [path copy];
  [boundingFrame release];
  boundingFrame = copy;
}

- (NSBezierPath *)speedPointerPath {
  return pathOf(gauge::needleShape());
}

- (NSBezierPath *)ornamentPath {
  return pathOf(gauge::scaleBarShape());
}

- (NSBezierPath *)tickMarkPath {
  return pathOf(gauge::tickMarkShape());
}

- (void)drawRect:(NSRect)rect {
  const NSRect b = [self bounds];
  const gauge::Layout g =
      gauge::layoutGauge({b.origin.x, b.origin.y, b.size.width, b.size.height}, curvature, ticks, speed);
  const NSPoint centre = toNS(g.centre);

  NSBezierPath *dial = [NSBezierPath bezierPath];
  [dial appendBezierPathWithArcWithCenter:centre
                                   radius:g.innerRadius
                               startAngle:g.endAngle
                                 endAngle:g.startAngle
                                clockwise:YES];
  [dial appendBezierPathWithArcWithCenter:centre
                                   radius:g.outerRadius
                               startAngle:g.startAngle
                                 endAngle:g.endAngle
                                clockwise:NO];
  [dial closePath];
  [dial setLineWidth:0.5];
  [dial setLineJoinStyle:NSRoundLineJoinStyle];
  [[NSColor blackColor] set];
  [dial stroke];
  [self setBoundingFrame:dial];

  NSBezierPath *tickMark = [self tickMarkPath];
  NSBezierPath *scaleBar = [self ornamentPath];
  NSBezierPath *needle = [self speedPointerPath];
  placeUpright(tickMark, g.tickMark);
  placeUpright(scaleBar, g.scaleBar);
  placeUpright(needle, g.needle);

  NSFont *labelFont = [[NSFont labelFontOfSize:g.labelSize] printerFont];
  for (const gauge::Mark& mark : g.marks) {
    [NSGraphicsContext saveGraphicsState];
    concatPointing(centre, mark.rotation);

    NSBezierPath *label = [[NSString stringWithUTF8String:mark.label.c_str()] bezierWithFont:labelFont];
    const NSRect labelBox = [label bounds];
    [label transformUsingAffineTransform:[[NSAffineTransform transform]
                                                     scaleBounds:labelBox
                                                        toHeight:NSHeight(labelBox)
                                             centeredAboveOrigin:g.tickInner - [labelFont descender]]];
    [label setLineWidth:0.5];
    [[NSColor blueColor] set];
    [label fill];
    [[NSColor blackColor] set];
    [label stroke];

    [[NSColor colorWithCalibratedRed:mark.colour.red green:mark.colour.green blue:mark.colour.blue alpha:1] set];
    [scaleBar fill];
    [tickMark fill];
    [[NSColor blackColor] set];
    [tickMark stroke];
    [scaleBar stroke];
    [NSGraphicsContext restoreGraphicsState];
  }

  [NSGraphicsContext saveGraphicsState];
  concatPointing(centre, g.needleRotation);
  [[NSColor redColor] set];
  [needle fillWithShadowAtDegrees:-35 withDistance:4];
  [[NSColor blackColor] set];
  [needle stroke];
  [NSGraphicsContext restoreGraphicsState];

  [self saveSweepWithCenter:centre startAngle:g.scaleStart endAngle:g.scaleEnd];
}

- (void)saveSweepWithCenter:(NSPoint)center startAngle:(float)start endAngle:(float)end {
  iCenterPt = center;
  iStartAngle = start;
  iEndAngle = end;
}

- (void)setLevelForMouse:(NSPoint)point {
  const std::optional<float> level =
      gauge::levelForPoint({point.x, point.y}, {iCenterPt.x, iCenterPt.y}, iStartAngle, iEndAngle);
  if (level && *level != speed) [self setSpeed:*level];
}

- (NSView *)hitTest:(NSPoint)point {
  const NSPoint local = [self convertPoint:point fromView:[self superview]];
  return [boundingFrame containsPoint:local] ? self : nil;
}

- (void)mouseDown:(NSEvent *)event {
  const NSPoint local = [self convertPoint:[event locationInWindow] fromView:nil];
  if (![boundingFrame containsPoint:local]) return;
  [self setLevelForMouse:local];
  [self setDraggingIndicator:YES];
}

- (void)mouseDragged:(NSEvent *)event {
  const NSPoint local = [self convertPoint:[event locationInWindow] fromView:nil];
  if ([boundingFrame containsPoint:local]) [self setLevelForMouse:local];
}

- (void)mouseUp:(NSEvent *)event {
  [self setDraggingIndicator:NO];
}

- (BOOL)mouseDownCanMoveWindow {
  return NO;
}

@end
