#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/output/LineKind.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/UpdatePhase.h"
#include "transport/PlatformHID.h"

// How the command line's output looks, chosen once when its window is made.
enum class OutputStyle {
  Text,       // whole plain lines: a pipe, a file, a dumb terminal
  LiveText,   // a terminal that shows live lines below the log
  JsonLines,  // --json: one object per line on standard output
};

// Each report's round trip, summed up.
struct RoundTripSummary {
  size_t reports = 0;
  int64_t medianUs = 0;
  int64_t p99Us = 0;
};

// Where the window's lines go: one implementation writes text, another
// JSON Lines, and the window above them never asks which. `device`: one
// device among several, or "" for a command of one device.
//
// The window calls these under its one lock, one at a time; what is
// decided alike for every style (what -q holds back, which device a
// command works on) stays with the window.
class IOutputSink {
 public:
  virtual ~IOutputSink() = default;

  // A line of text of `kind` (log, message, diagnostic, progress, timing,
  // summary). `toErrors`: as text on standard error rather than standard
  // output.
  virtual void line(LineKind kind, bool toErrors, const std::string& text, const std::string& device) = 0;
  // The command line's own complaint: lines that belong together, the first
  // saying what went wrong.
  virtual void errors(const std::vector<std::string>& lines) = 0;
  virtual void progressStep(const ProgressState& state, const std::string& device) = 0;
  virtual void phase(UpdatePhase phase, const std::string& device) = 0;
  // What --wait waits for and the seconds left; `present` and `wanted` -1
  // unless several devices are awaited.
  virtual void waiting(const std::string& what, int secondsLeft, int present, int wanted) = 0;
  virtual void device(const HIDDeviceInfo& device) = 0;
  virtual void timing(const RoundTripSummary& summary, const std::string& device) = 0;
  virtual void outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                       double seconds) = 0;
  virtual void summary(const std::vector<std::string>& lines) = 0;
  // `device`: the one device the command worked on, or null.
  virtual void result(const std::string& command, int exitCode, const HIDDeviceInfo* device) = 0;

  // The live lines of a terminal; a sink that shows none ignores them.
  // One update's progress line from now, drawn with `state`:
  virtual void startLiveProgress(const ProgressState&) {}
  virtual void drawLiveProgress(const ProgressState&) {}
  // Drawn one last time and left on screen above what follows, unless
  // cleared before.
  virtual void endLiveProgress(const ProgressState&) {}
  // Gone, for the update's final message, and not drawn again.
  virtual void clearLiveProgress() {}
  virtual bool liveProgressShown() const { return false; }
  // Status lines below the log (what is waited for, one per device).
  virtual void statusLines(const std::vector<std::string>&) {}
  virtual void clearStatus() {}
  virtual void setTerminalSize(int /*columns*/, int /*rows*/) {}
};
