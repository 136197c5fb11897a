/*
 * Polls a device source until the filter matches something or the deadline passes. Each round
 * tells the seconds left, looks, and only then checks the deadline, so a bound of zero still gets
 * one look. A single match is probed, where the source wants that, by opening and closing it.
 */
#include "cli/device/DeviceWait.h"

#include <algorithm>
#include <thread>

#include "core/protocol/ConfiguredDevice.h"

constexpr std::chrono::milliseconds DeviceWait::kPollPeriod;
constexpr std::chrono::milliseconds DeviceWait::kOpenSettle;
constexpr std::chrono::milliseconds DeviceWait::kOpenRetry;

WaitClock WaitClock::real() {
  return {[] { return Clock::now(); }, [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }};
}

namespace {

// Opens a probe of the device and lets it go at once, on this thread: the
// device object the update uses is made afterwards, on its own thread.
bool opens(IDeviceSource& source, const UpdaterConfig& config, const std::string& path) {
  const std::unique_ptr<CHIDDevice> probe = source.create(path);
  if (!probe) return false;
  const bool opened = openConfiguredDevice(*probe, config) > 0;
  probe->close();
  return opened;
}

}  // namespace

DeviceWait::Outcome DeviceWait::waitFor(IDeviceSource& source, const UpdaterConfig& config,
                                        const DeviceFilter& filter, std::chrono::seconds bound,
                                        const WaitClock& clock,
                                        const std::function<void(int secondsLeft)>& tick) {
  const WaitClock::Clock::time_point deadline = clock.now() + bound;
  while (true) {
    const auto left = deadline - clock.now();
    if (tick) {
      // Rounded up: 1.2 s left is told as 2, and 0 is told only once the deadline is reached or
      // passed.
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
      tick(static_cast<int>(seconds > 0 ? seconds : 0));
    }
    const DeviceSelection selection = selectDevices(source.present(config), filter, false);
    if (selection.outcome == DeviceSelection::Outcome::Ambiguous) return Outcome::Appeared;
    if (selection.outcome == DeviceSelection::Outcome::Chosen) {
      if (!source.settlesByOpening()) return Outcome::Appeared;
      const std::string path = selection.chosen.front().path;
      // Counted from this find, not cut at the deadline: a device found 9.9 s into a 10 s wait is
      // still tried until about 10.9 s.
      const WaitClock::Clock::time_point settled = clock.now() + kOpenSettle;
      while (!opens(source, config, path) && clock.now() < settled) clock.sleep(kOpenRetry);
      return Outcome::Appeared;
    }
    if (clock.now() >= deadline) return Outcome::TimedOut;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    // With 80 ms left this sleeps 80, not 250, so a last look comes about when the time runs out.
    clock.sleep(std::min(kPollPeriod, rest));
  }
}
