/*
 * Turns the outcomes of a run's devices into the process's exit code and the table printed at its
 * end. Both read the same outcome codes: one helper orders them by how bad a state they stand for,
 * another names them, and the table is built in two passes over the list, first to measure the
 * columns and then to fill them. Nothing is kept between calls.
 */
#include "cli/run/DeviceOutcome.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/ExitCodes.h"

namespace {

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A code without a case of its own ranks with the internal error, so it still counts as a failure
// but yields to the device failures.
int rank(int code) {
  switch (code) {
    case kExitSuccess: return 0;
    case kExitInternal: return 1;
    case kExitNoDevice: return 2;
    case kExitHandshake: return 3;
    // Written to the end, yet running who knows what: worse than a device
    // that still runs its old firmware, better than a half-written one.
    case kExitVersionDiffers: return 4;
    case kExitUpdateFailed: return 5;
    default: return 1;
  }
}

}  // namespace

int worstExitCode(const std::vector<DeviceOutcome>& outcomes) {
  int worst = kExitSuccess;
  for (const DeviceOutcome& outcome : outcomes) {
    // Of two failures with equal rank the earlier one stays, since only a higher rank replaces it.
    // Handshake (3), update failed (5) and not found (2) give update failed.
    if (outcome.code != kExitSuccess && (worst == kExitSuccess || rank(outcome.code) > rank(worst))) {
      worst = outcome.code;
    }
  }
  return worst;
}

const char* resultWord(int code) {
  switch (code) {
    case kExitSuccess: return "updated";
    case kExitNoDevice: return "not found";
    case kExitHandshake: return "no upgrade mode";
    case kExitUpdateFailed: return "update failed";
    case kExitVersionDiffers: return "version differs";
    default: return "internal error";
  }
}

const char* resultWord(const DeviceOutcome& outcome) {
  // An abort changes the word only for a device that failed; one that succeeded still reads as
  // updated.
  return outcome.aborted && outcome.code != kExitSuccess ? "aborted" : resultWord(outcome.code);
}

std::vector<std::string> summaryLines(const std::vector<DeviceOutcome>& outcomes) {
  // Six is the length of both headings, so short entries never make a column narrower than its
  // title.
  size_t deviceWidth = 6;
  size_t resultWidth = 6;
  for (const DeviceOutcome& outcome : outcomes) {
    deviceWidth = std::max(deviceWidth, outcome.device.size());
    resultWidth = std::max(resultWidth, std::string(resultWord(outcome)).size());
  }
  auto row = [&](const std::string& device, const std::string& result, const std::string& time,
                 const std::string& detail) {
    std::string line = padded(device, deviceWidth + 2) + padded(result, resultWidth + 2) + padded(time, 9) + detail;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  std::vector<std::string> lines{row("device", "result", "time", "version or message")};
  size_t failed = 0;
  for (const DeviceOutcome& outcome : outcomes) {
    if (outcome.code != kExitSuccess) ++failed;
    lines.push_back(row(outcome.device, resultWord(outcome), secondsText(outcome.seconds), outcome.detail));
  }
  lines.push_back(std::to_string(outcomes.size() - failed) + " of " + std::to_string(outcomes.size()) +
                  " devices updated" + (failed == 0 ? "" : ", " + std::to_string(failed) + " failed"));
  return lines;
}
