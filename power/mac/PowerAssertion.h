#pragma once

#include <IOKit/pwr_mgt/IOPMLib.h>

#include "power/PowerRequest.h"

// An IOKit power assertion that prevents idle sleep. It is not tied to a
// thread; the power manager drops it when the process ends.
class PowerAssertion : public IPowerRequest {
 public:
  ~PowerAssertion() override { release(); }

  bool acquire() override;
  void release() override;

 private:
  IOPMAssertionID id_ = 0;
  bool held_ = false;
};
