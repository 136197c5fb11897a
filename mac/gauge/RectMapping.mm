#import "mac/gauge/RectMapping.h"

#include "mac/gauge/SpeedometerGeometry.h"

namespace {

gauge::Rect fromNS(NSRect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

NSAffineTransformStruct toNS(const gauge::Affine& m) {
  NSAffineTransformStruct s;
  s.m11 = m.a;
  s.m12 = m.b;
  s.m21 = m.c;
  s.m22 = m.d;
  s.tX = m.tx;
  s.tY = m.ty;
  return s;
}

}  // namespace

@implementation NSAffineTransform (RectMapping)

- (NSAffineTransform *)mapFrom:(NSRect)src to:(NSRect)dst {
  [self setTransformStruct:toNS(gauge::mapRect(fromNS(src), fromNS(dst)))];
  return self;
}

- (NSAffineTransform *)scaleBounds:(NSRect)bounds
                          toHeight:(float)height
                  centeredDistance:(float)distance
                        abovePoint:(NSPoint)location {
  const gauge::Rect placed = gauge::placeAbove(fromNS(bounds), height, distance, {location.x, location.y});
  return [self mapFrom:bounds to:NSMakeRect(placed.x, placed.y, placed.width, placed.height)];
}

- (NSAffineTransform *)scaleBounds:(NSRect)bounds
                          toHeight:(float)height
               centeredAboveOrigin:(float)distance {
  return [self scaleBounds:bounds toHeight:height centeredDistance:distance abovePoint:NSZeroPoint];
}

- (NSAffineTransform *)flipVertical:(NSRect)bounds {
  [self setTransformStruct:toNS(gauge::flipVertical(fromNS(bounds)))];
  return self;
}

@end
