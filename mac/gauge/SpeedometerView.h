#pragma once

#import <AppKit/AppKit.h>

#include <cstdint>

// A speedometer: a dial shaped as a sector of a ring, a scale of coloured
// marks labelled 0 to 100, and a red needle at `speed`. The needle follows
// the mouse on the dial; clicks elsewhere pass through to what lies below.
@interface SpeedometerView : NSView {
  float speed;
  float curvature;
  int32_t ticks;
  NSBezierPath *boundingFrame;
  float iStartAngle;
  float iEndAngle;
  NSPoint iCenterPt;
  BOOL draggingIndicator;
}

- (float)speed;
- (void)setSpeed:(float)value;             // clamped to 0..100
- (float)curvature;
- (void)setCurvature:(float)value;         // clamped to 0..100; sweep 45..315 degrees
- (int32_t)ticks;
- (void)setTicks:(int32_t)value;           // the most marks shown, clamped to 3..21
- (BOOL)draggingIndicator;
- (void)setDraggingIndicator:(BOOL)flag;
- (NSBezierPath *)boundingFrame;           // the dial as last drawn; nil before
- (void)setBoundingFrame:(NSBezierPath *)path;

- (NSBezierPath *)speedPointerPath;
- (NSBezierPath *)ornamentPath;
- (NSBezierPath *)tickMarkPath;

- (void)saveSweepWithCenter:(NSPoint)center startAngle:(float)start endAngle:(float)end;
- (void)setLevelForMouse:(NSPoint)point;

@end
