#pragma once

#include <string>
#include <vector>

#include "cli/output/OutputSink.h"
#include "cli/output/OutputStreams.h"

// Output as JSON Lines (--json): every line one object on standard output,
// nothing on standard error, no control sequences, also on a terminal.
class JsonSink : public IOutputSink {
 public:
  explicit JsonSink(OutputStreams& streams) : streams_(streams) {}

  void line(LineKind kind, bool toErrors, const std::string& text, const std::string& device) override;
  void errors(const std::vector<std::string>& lines) override;
  void progressStep(const ProgressState& state, const std::string& device) override;
  void phase(UpdatePhase phase, const std::string& device) override;
  void waiting(const std::string& what, int secondsLeft, int present, int wanted) override;
  void device(const HIDDeviceInfo& device) override;
  void timing(const RoundTripSummary& summary, const std::string& device) override;
  void outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
               double seconds) override;
  // The outcome events are the result; no table.
  void summary(const std::vector<std::string>&) override {}
  void result(const std::string& command, int exitCode, const HIDDeviceInfo* device) override;

 private:
  void emit(const std::string& event);

  OutputStreams& streams_;
  // --wait is told each tick; an event only when what it says changes.
  int lastWaitSeconds_ = -1;
  int lastWaitPresent_ = -1;
};
