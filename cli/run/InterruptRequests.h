#pragma once

#include <chrono>
#include <optional>
#include <string>

// What requests to end the program (Ctrl-C and its kin, held back while
// devices are written) do: the first is refused with a line; a second one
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

// The line that refuses a first request, naming the abort window.
std::string interruptRefusedLine();

// The line shown when an update is aborted at `progress` (0 to 1000): the
// state it leaves the device in.
std::string abortedUpdateLine(int progress);

// The line shown when an update is aborted before it touched the device's
// firmware.
std::string abortedBeforeStartLine();
