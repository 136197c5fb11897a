/*
 * Answers requests to end the program by the time since the last refused one, and supplies the
 * related lines and exit code.
 */
#include "cli/run/InterruptRequests.h"

InterruptRequests::Answer InterruptRequests::arrived(Clock::time_point now) {
  // Refused at 0 s, a request at 5 s aborts; one at 6 s is refused and restarts the window.
  if (refusedAt_ && now - *refusedAt_ <= kAbortWindow) return Answer::Abort;
  refusedAt_ = now;
  return Answer::Refuse;
}

std::string interruptRefusedLine() {
  return "an update is running and cannot be interrupted; Ctrl-C again within " +
         std::to_string(InterruptRequests::kAbortWindow.count()) + " seconds aborts it";
}

std::string updateFinishingLine() { return "the update is complete and the program is finishing"; }

std::string nothingWrittenLine() { return "interrupted before the update started: nothing was written"; }

int interruptedExitCode(int signal) { return 128 + signal; }
