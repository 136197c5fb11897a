#pragma once

// Stand-in for CoreGraphics' event-source state (Linux builds only): the
// modifier keys held right now, read from the X server the application runs
// on. No X display means no key held.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t CGEventFlags;
enum {
  kCGEventFlagMaskAlphaShift = 0x00010000,
  kCGEventFlagMaskShift = 0x00020000,
  kCGEventFlagMaskControl = 0x00040000,
  kCGEventFlagMaskAlternate = 0x00080000,
  kCGEventFlagMaskCommand = 0x00100000,
  kCGEventFlagMaskNumericPad = 0x00200000,
  kCGEventFlagMaskHelp = 0x00400000,
  kCGEventFlagMaskSecondaryFn = 0x00800000,
};

typedef int32_t CGEventSourceStateID;
enum {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};

CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID stateID);

#ifdef __cplusplus
}
#endif
