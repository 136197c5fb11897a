/*
 * Takes and drops one idle-sleep assertion, with held_ recording whether id_ names a live one.
 */
#include "power/mac/PowerAssertion.h"

bool PowerAssertion::acquire() {
  // Without this, a repeated acquire() would overwrite id_ and the earlier assertion could not be
  // released.
  release();
  held_ = IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep,
                                      kIOPMAssertionLevelOn,
                                      CFSTR("Writing firmware into the device"),
                                      &id_) == kIOReturnSuccess;
  return held_;
}

void PowerAssertion::release() {
  if (held_) IOPMAssertionRelease(id_);
  held_ = false;
}

std::unique_ptr<IPowerRequest> createSystemPowerRequest() {
  return std::make_unique<PowerAssertion>();
}
