#pragma once

#include <chrono>
#include <functional>

#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceSource.h"
#include "core/config/UpdaterConfig.h"

// --wait: until a device that the filter names is present and opens, or
// until the time allowed has passed. The platforms tell of no arrival in a
// way common to all, so the waiting is a light poll of the devices present.
// Time passes only through `clock`, so that tests need no sleeps.
struct WaitClock {
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static WaitClock real();
};

struct DeviceWait {
  // How often the devices present are looked at.
  static constexpr std::chrono::milliseconds kPollPeriod{250};
  // A device that has just appeared may refuse to open while the system
  // sets its permissions (udev on Linux); it is tried this long.
  static constexpr std::chrono::milliseconds kOpenSettle{1000};
  static constexpr std::chrono::milliseconds kOpenRetry{100};

  enum class Outcome { Appeared, TimedOut };

  // Waits at most `bound`. `tick` is called with the whole seconds left
  // before each look. Appeared: a device the filter names is present (more
  // than one is left to the choice to refuse), and when it is the only one
  // it opened once or kOpenSettle ran out trying.
  static Outcome waitFor(IDeviceSource& source, const UpdaterConfig& config, const DeviceFilter& filter,
                         std::chrono::seconds bound, const WaitClock& clock,
                         const std::function<void(int secondsLeft)>& tick);
};
