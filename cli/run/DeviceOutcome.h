#pragma once

#include <string>
#include <vector>

// What became of one device of an update run, for the summary, the outcome
// events and the exit code.
struct DeviceOutcome {
  std::string device;  // its path, or the --path/--serial that named it when absent
  int code = 0;        // the exit code this device alone would have given
  std::string detail;  // the new version on success, else the core's final message or why
  double seconds = 0;  // from its worker's start to its end
  bool aborted = false;  // the run was ended while this device was not done
};

// The failure that leaves its device in the worst state: a half-written
// device before one written that reports another version than the image's,
// before one that refused the handshake (still runs its firmware),
// before one not found, before an internal error. 0 when all succeeded.
int worstExitCode(const std::vector<DeviceOutcome>& outcomes);

// The word of the summary's result column for an exit code.
const char* resultWord(int code);
// ...and for an outcome, which may have been aborted.
const char* resultWord(const DeviceOutcome& outcome);

// The table printed at the end: a heading, one row per device (device,
// result, new version or message, time) and a line that counts the
// failures.
std::vector<std::string> summaryLines(const std::vector<DeviceOutcome>& outcomes);
