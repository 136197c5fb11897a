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

// The line that answers a first request while the device, which has taken
// the end code, holds its new firmware and only the pause before the final
// message is left: nothing can be aborted any more.
std::string updateFinishingLine();

// The line of a run ended by a signal before any device was written.
std::string nothingWrittenLine();

// The exit code of a run ended by `signal`: a shell's 128 + its number.
int interruptedExitCode(int signal);
