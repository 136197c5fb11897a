/*
 * Masks the modifier state, then tests equality, so an extra modifier fails.
 */
#include "mac/app/DebugSwitch.h"

namespace {
constexpr uint64_t kDeviceIndependentFlags = 0xFFFF0000;
constexpr uint64_t kAlternateFlag = 0x00080000;
}  // namespace

bool optionKeyAlone(uint64_t flags) { return (flags & kDeviceIndependentFlags) == kAlternateFlag; }
