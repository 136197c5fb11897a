#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/device/DeviceThread.h"
#include "cli/output/TerminalWindow.h"
#include "cli/device/WatchedDevice.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/HIDDevice.h"

class IPowerRequest;

// The Update command: the update sequence on the device's thread while this
// thread plays the desktop program's 100 ms timer (progress line, elapsed
// time), until the sequence has ended. With `pause` the worker waits the
// desktop programs' 3 seconds before its success message. `deviceThread`
// must be started and is the thread the device was opened from. The
// computer is kept from sleeping meanwhile through `power`, by default the
// platform's request. `watch`, when given, is `device` seen from outside:
// it tells the window each phase and attempt, which the progress line
// shows. Returns the exit code: success or update failed.
int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause, CDeviceThread& deviceThread, IPowerRequest* power = nullptr,
                          CWatchedDevice* watch = nullptr);

// What a Connect and Update did, for the lines after it: the phase of the
// last report sent, how far the image got, and every report's round trip.
struct UpdateReport {
  UpdatePhase lastPhase = UpdatePhase::None;
  int progress = 0;  // 0..1000
  std::vector<int64_t> roundTripsUs;
};

// The flash command's Connect and Update, both on one device thread of
// their own, which afterwards closes the device and runs `release` (where
// the device object is let go, on the thread that used it). Returns the
// exit code of the step that failed, or of the update; internal when no
// thread could be started.
int connectAndUpdate(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window, bool pause,
                     const std::function<void()>& release, UpdateReport* report = nullptr);

// What requests to end the program (Ctrl-C and its kin, held back while the
// device is written) do: the first is refused with a line; a second one
// soon after ends the program anyway, because an update against a device
// that stopped answering may still have minutes of attempts before it.
class InterruptRequests {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kAbortWindow{5};

  enum class Answer { Refuse, Abort };
  // One request arrived at `now`: Abort when it follows a refused one by at
  // most kAbortWindow, else Refuse (and the window starts again).
  Answer arrived(Clock::time_point now);

 private:
  std::optional<Clock::time_point> refusedAt_;
};

// The line shown when an update is aborted at `progress` (0 to 1000): the
// state it leaves the device in.
std::string abortedUpdateLine(int progress);
