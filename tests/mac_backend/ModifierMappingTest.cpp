#include <gtest/gtest.h>  // before X11, whose headers define None

#include <X11/X.h>

#include <cstdlib>
#include <string>

#include "apple-standins/src/cg/ModifierMapping.h"

namespace {

TEST(ModifierMapping, X11StateBitsBecomeMacFlags) {
  struct Case {
    unsigned int state;
    CGEventFlags flags;
  };
  const Case cases[] = {
      {0, 0},
      {Mod1Mask, kCGEventFlagMaskAlternate},
      {Mod1Mask | ShiftMask, kCGEventFlagMaskAlternate | kCGEventFlagMaskShift},
      {Mod1Mask | ControlMask, kCGEventFlagMaskAlternate | kCGEventFlagMaskControl},
      {Mod1Mask | Mod4Mask, kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand},
      {Mod1Mask | LockMask, kCGEventFlagMaskAlternate | kCGEventFlagMaskAlphaShift},
      {Mod2Mask, 0},             // Num Lock has no Mac counterpart
      {Mod1Mask | Mod2Mask, kCGEventFlagMaskAlternate},
      {Button1Mask, 0},          // mouse buttons are not modifiers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standinFlagsFromX11State(c.state), c.flags) << std::hex << "state 0x" << c.state;
  }
}

TEST(ModifierMapping, NoDisplayMeansNoKeyHeld) {
  const char* display = std::getenv("DISPLAY");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":no-such-display", 1);
  EXPECT_EQ(CGEventSourceFlagsState(kCGEventSourceStateCombinedSessionState), 0u);
  // An unset DISPLAY is removed again rather than left empty, so that later tests find the
  // environment as it was.
  if (display) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
