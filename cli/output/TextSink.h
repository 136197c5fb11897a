#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/output/OutputSink.h"
#include "cli/output/OutputStreams.h"

// Output as text: log lines on standard output, messages and complaints on
// standard error. On a terminal (`live`) a progress line or status lines
// are kept below the log, drawn again in place, and each line of the log
// makes way for them and brings them back below itself; otherwise whole
// lines only, with no control characters.
class TextSink : public IOutputSink {
 public:
  // `progress`: the update's progress as it stands, for drawing the
  // progress line again below a line of the log.
  TextSink(OutputStreams& streams, bool live, std::function<ProgressState()> progress);

  void line(LineKind kind, bool toErrors, const std::string& text, const std::string& device) override;
  void errors(const std::vector<std::string>& lines) override;
  void progressStep(const ProgressState& state, const std::string& device) override;
  void phase(UpdatePhase, const std::string&) override {}
  void waiting(const std::string& what, int secondsLeft, int present, int wanted) override;
  void device(const HIDDeviceInfo& device) override;
  void timing(const RoundTripSummary& summary, const std::string& device) override;
  void outcome(const std::string&, int, const std::string&, const std::string&, double) override {}
  void summary(const std::vector<std::string>& lines) override;
  void result(const std::string&, int, const HIDDeviceInfo*) override {}

  void startLiveProgress(const ProgressState& state) override;
  void drawLiveProgress(const ProgressState& state) override;
  void endLiveProgress(const ProgressState& state) override;
  void clearLiveProgress() override;
  bool liveProgressShown() const override { return progressShown_; }
  void statusLines(const std::vector<std::string>& lines) override;
  void clearStatus() override;
  void setTerminalSize(int columns, int rows) override;

 private:
  void drawProgress(const ProgressState& state);
  void eraseStatus();
  void drawStatus();

  OutputStreams& streams_;
  const bool live_;
  const std::function<ProgressState()> progress_;
  bool progressShown_ = false;
  std::vector<std::string> status_;  // the live status lines, none when none is shown
  int columns_ = 80;
  int rows_ = 24;
};
