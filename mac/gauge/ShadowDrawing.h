#pragma once

#import <AppKit/AppKit.h>

@interface NSBezierPath (ShadowDrawing)
// Fills with the current colour and a soft black drop shadow cast away from
// a light at `degrees`, `distance` points long; the graphics state is left
// as it was.
- (void)fillWithShadowAtDegrees:(float)degrees withDistance:(float)distance;
@end
