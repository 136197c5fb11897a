// Draws the gauge offscreen and writes it as a PNG, for the pictures in
// docs/ and for looking at the gauge without a Dock.
// Usage: gauge-snapshot [--scale N] OUT.png [SIZE [SPEED [CURVATURE [TICKS]]]]
// --scale N draws the SIZE-point gauge into N times as many pixels, as on a
// screen whose backing scale is N (2 on a Retina display).

#import <AppKit/AppKit.h>

#include <cstdlib>
#include <cstring>

#import "mac/gauge/SpeedometerView.h"

int main(int argc, const char *argv[]) {
  double scale = 1;
  if (argc > 2 && std::strcmp(argv[1], "--scale") == 0) {
    scale = atof(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || scale < 1) {
    fprintf(stderr, "usage: gauge-snapshot [--scale N] OUT.png [SIZE [SPEED [CURVATURE [TICKS]]]]\n");
    return 2;
  }
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  [NSApplication sharedApplication];

  const double size = argc > 2 ? atof(argv[2]) : 128;
  SpeedometerView *view = [[SpeedometerView alloc] initWithFrame:NSMakeRect(0, 0, size, size)];
  if (argc > 3) [view setSpeed:atof(argv[3])];
  if (argc > 4) [view setCurvature:atof(argv[4])];
  if (argc > 5) [view setTicks:atoi(argv[5])];

  // An image's focus is the one offscreen context that GNUstep draws views
  // into faithfully.
  const double pixels = size * scale;
  NSImage *image = [[NSImage alloc] initWithSize:NSMakeSize(pixels, pixels)];
  [image lockFocus];
  [[NSColor clearColor] set];
  NSRectFill(NSMakeRect(0, 0, pixels, pixels));
  [NSGraphicsContext saveGraphicsState];
  NSAffineTransform *backing = [NSAffineTransform transform];
  [backing scaleBy:scale];
  [backing concat];
  [view drawRect:[view bounds]];
  [NSGraphicsContext restoreGraphicsState];
  NSBitmapImageRep *bitmap = [[NSBitmapImageRep alloc] initWithFocusedViewRect:NSMakeRect(0, 0, pixels, pixels)];
  [image unlockFocus];

  NSData *png = [bitmap representationUsingType:NSPNGFileType properties:[NSDictionary dictionary]];
  const BOOL written = [png writeToFile:[NSString stringWithUTF8String:argv[1]] atomically:YES];
  [bitmap release];
  [image release];
  [view release];
  [pool release];
  return written ? 0 : 1;
}
