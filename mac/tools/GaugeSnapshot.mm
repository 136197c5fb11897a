// Draws the gauge offscreen and writes it as a PNG, for the pictures in
// docs/ and for looking at the gauge without a Dock.
// Usage: gauge-snapshot OUT.png [SIZE [SPEED [CURVATURE [TICKS]]]]

#import <AppKit/AppKit.h>

#include <cstdlib>

#import "mac/gauge/SpeedometerView.h"

int main(int argc, const char *argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s OUT.png [SIZE [SPEED [CURVATURE [TICKS]]]]\n", argv[0]);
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
  NSImage *image = [[NSImage alloc] initWithSize:NSMakeSize(size, size)];
  [image lockFocus];
  [[NSColor clearColor] set];
  NSRectFill(NSMakeRect(0, 0, size, size));
  [view drawRect:[view bounds]];
  NSBitmapImageRep *bitmap = [[NSBitmapImageRep alloc] initWithFocusedViewRect:NSMakeRect(0, 0, size, size)];
  [image unlockFocus];

  NSData *png = [bitmap representationUsingType:NSPNGFileType properties:[NSDictionary dictionary]];
  const BOOL written = [png writeToFile:[NSString stringWithUTF8String:argv[1]] atomically:YES];
  [bitmap release];
  [image release];
  [view release];
  [pool release];
  return written ? 0 : 1;
}
