#import "mac/gauge/ShadowDrawing.h"

#include "mac/gauge/SpeedometerGeometry.h"

@implementation NSBezierPath (ShadowDrawing)

- (void)fillWithShadowAtDegrees:(float)degrees withDistance:(float)distance {
  const gauge::Point offset = gauge::shadowOffset(degrees, distance);
  NSShadow *shadow = [[NSShadow alloc] init];
  [shadow setShadowOffset:NSMakeSize(offset.x, offset.y)];
  [shadow setShadowBlurRadius:3];
  [shadow setShadowColor:[[NSColor blackColor] colorWithAlphaComponent:0.3]];

  [NSGraphicsContext saveGraphicsState];
  [shadow set];
  [self fill];
  [NSGraphicsContext restoreGraphicsState];
  [shadow release];
}

@end
