/*
 * Translates an X11 modifier mask bit by bit, so held keys combine: ShiftMask with ControlMask
 * gives both the shift and control flags.
 */
#include "apple-standins/src/cg/ModifierMapping.h"

#include <X11/X.h>

CGEventFlags standinFlagsFromX11State(unsigned int state) {
  CGEventFlags flags = 0;
  if (state & ShiftMask) flags |= kCGEventFlagMaskShift;
  if (state & LockMask) flags |= kCGEventFlagMaskAlphaShift;
  if (state & ControlMask) flags |= kCGEventFlagMaskControl;
  if (state & Mod1Mask) flags |= kCGEventFlagMaskAlternate;
  if (state & Mod4Mask) flags |= kCGEventFlagMaskCommand;
  return flags;
}
