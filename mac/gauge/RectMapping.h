#pragma once

#import <AppKit/AppKit.h>

// Transforms that fit artwork into place. Each sets the receiver and
// returns it, so a fresh transform can be made and set in one expression.
@interface NSAffineTransform (RectMapping)
// Maps `src` onto `dst`, the two axes scaled apart; no rotation or shear.
- (NSAffineTransform *)mapFrom:(NSRect)src to:(NSRect)dst;
// Scales `bounds` uniformly to `height`, centred on `location.x`, its bottom
// edge `distance` above `location.y`.
- (NSAffineTransform *)scaleBounds:(NSRect)bounds
                          toHeight:(float)height
                  centeredDistance:(float)distance
                        abovePoint:(NSPoint)location;
- (NSAffineTransform *)scaleBounds:(NSRect)bounds
                          toHeight:(float)height
               centeredAboveOrigin:(float)distance;
// y' = height of `bounds` - y: turns outlines collected upside down upright.
- (NSAffineTransform *)flipVertical:(NSRect)bounds;
@end
