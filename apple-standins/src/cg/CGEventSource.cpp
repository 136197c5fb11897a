#include <CoreGraphics/CGEventSource.h>

#include <X11/Xlib.h>

#include "apple-standins/src/cg/ModifierMapping.h"

// A display connection of its own: the call is made once, at launch, and must
// not disturb the GUI back-end's connection.
CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window root, child;
  int rootX, rootY, winX, winY;
  unsigned int state = 0;
  const bool found = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                                   &winY, &state);
  XCloseDisplay(display);
  return found ? standinFlagsFromX11State(state) : 0;
}
