#include "cli/run/InterruptRequests.h"

InterruptRequests::Answer InterruptRequests::arrived(Clock::time_point now) {
  if (refusedAt_ && now - *refusedAt_ <= kAbortWindow) return Answer::Abort;
  refusedAt_ = now;
  return Answer::Refuse;
}

std::string interruptRefusedLine() {
  return "an update is running and cannot be interrupted; Ctrl-C again within " +
         std::to_string(InterruptRequests::kAbortWindow.count()) + " seconds aborts it";
}

std::string abortedUpdateLine(int progress) {
  const int percent = (progress < 0 ? 0 : progress > 1000 ? 1000 : progress) / 10;
  return "update aborted at " + std::to_string(percent) +
         "%: the device is left half-written in upgrade mode and will not start until it is "
         "flashed again";
}

std::string abortedBeforeStartLine() {
  return "update aborted before it started: the device's firmware is untouched";
}
