/*
 * Passes what the commands and the update say to one sink, picked at construction for text or JSON
 * Lines. Calls into the sink are made under mutex_, so lines from several threads come out whole.
 * Block counts, the current step and the last tenth shown are updated outside that lock, and
 * progressState() joins them into one snapshot whenever something is drawn. A run of live progress
 * goes from startProgress through ticks to endProgress, or to a message box that clears the line
 * first.
 */
#include "cli/output/TerminalWindow.h"

#include <algorithm>

#include "cli/output/JsonSink.h"
#include "cli/output/TextSink.h"

namespace {

std::unique_ptr<IOutputSink> makeSink(OutputStyle style, OutputStreams& streams,
                                      std::function<ProgressState()> progress) {
  if (style == OutputStyle::JsonLines) return std::make_unique<JsonSink>(streams);
  return std::make_unique<TextSink>(streams, style == OutputStyle::LiveText, std::move(progress));
}

}  // namespace

// Member order matters: streams_ and style_ are declared before sink_ because makeSink uses them.
// The callback reads progress_ and step_, which are constructed after sink_, so a sink may store
// it but must not call it in its constructor.
TerminalWindow::TerminalWindow(FILE* out, FILE* err, OutputStyle style)
    : streams_(out, err), style_(style), sink_(makeSink(style, streams_, [this] { return progressState(); })) {}

TerminalWindow::TerminalWindow(FILE* out, FILE* err, bool live)
    : TerminalWindow(out, err, live ? OutputStyle::LiveText : OutputStyle::Text) {}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::writeLine(bool toErrors, const std::string& line, LineKind kind, const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only log lines bound for standard output are held; messages, diagnostics and log lines sent to
  // standard error still appear under -q. The test and the push share one lock with showHeld, so
  // no line is added to held_ after it was emptied and quiet_ turned off.
  if (quiet_ && kind == LineKind::Log && !toErrors) {
    held_.push_back({device, line});
    return;
  }
  sink_->line(kind, toErrors, line, device);
}

void TerminalWindow::showDeviceLine(const std::string& device, const std::string& line, bool onErrors,
                                    LineKind kind) {
  writeLine(onErrors, line, kind, device);
}

void TerminalWindow::showLog(const std::string& line) { writeLine(false, line, LineKind::Log); }

void TerminalWindow::showLogOnErrors(const std::string& line) { writeLine(true, line, LineKind::Log); }

// The update's message box is its final word: the progress line makes way
// for it and does not come back.
void TerminalWindow::messageBox(const std::string& text) {
  {
    // This inner block releases the mutex before writeLine takes it again; std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_->clearLiveProgress();
  }
  writeLine(true, text, LineKind::Message);
}

void TerminalWindow::alert(const std::string& messageText, const std::string& informativeText) {
  writeLine(true, messageText + ": " + informativeText, LineKind::Message);
}

void TerminalWindow::printError(const std::string& line) { printErrors({line}); }

void TerminalWindow::printErrors(const std::vector<std::string>& lines) {
  // One lock covers the whole group, so no other thread's line can land between a complaint and
  // the list that explains it.
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->errors(lines);
}

void TerminalWindow::systemLog(const std::string& line) { writeLine(true, line, LineKind::Diagnostic); }

void TerminalWindow::setUpdateEnabled(bool enabled) { updateEnabled_ = enabled; }

// The command line names the image itself; there is no path field to fill.
void TerminalWindow::setPathText(const std::string&) {}

// Called once per accepted block from the update worker: plain stores,
// drawn by the next tick; into a pipe a line at each tenth.
void TerminalWindow::setProgressPos(int pos) {
  // Counted even under -q, so that progressState() stays right while nothing is drawn.
  progress_.blockAccepted(pos);
  if (quiet_) return;
  if (live()) {
    // The last block is drawn at once: the line must show 100% before the
    // final message clears it, however soon that comes.
    if (pos >= 1000 || progress_.wholeImage()) {
      std::lock_guard<std::mutex> lock(mutex_);
      sink_->drawLiveProgress(progressState());
    }
    return;
  }
  // Cheap tests first: this runs for every block, the line once a tenth.
  const int tenth = progress_.wholeImage() ? 10 : pos / 100;
  int shown = stepShown_.load();
  // The exchange lets one caller claim a tenth: at position 437 with 3 shown, 4 is stored and a
  // line written, and further blocks up to 499 return here. Tenth 0 gets no line, since stepShown_
  // starts at 0.
  if (tenth <= shown || !stepShown_.compare_exchange_strong(shown, tenth)) return;
  showProgressStep(progressState(), "");
}

void TerminalWindow::showProgressStep(const ProgressState& state, const std::string& device) {
  if (quiet_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->progressStep(state, device);
}

// Must not take mutex_: tickProgress and the sink's callback during line() call it with the lock
// already held, and locking again would deadlock. It reads atomics and progress_ instead.
ProgressState TerminalWindow::progressState() const {
  ProgressState state = progress_.state();
  // Loaded once, so that phase and attempt come from the same report.
  const UpdateStep step = step_.load();
  state.phase = step.phase;
  state.attempt = step.attempt;
  return state;
}

void TerminalWindow::startProgress(long long totalBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.start(totalBytes);
  // Back to 0, or a second update in the same window would write no step lines up to the tenth the
  // first one reached.
  stepShown_ = 0;
  // Under -q the live line is never started, and the text sink ignores later ticks and the end of
  // a line that was not started.
  if (!quiet_) sink_->startLiveProgress(progressState());
}

void TerminalWindow::tickProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->drawLiveProgress(progressState());
}

void TerminalWindow::endProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->endLiveProgress(progressState());
}

void TerminalWindow::setColumns(int columns) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero or a negative width counts as unknown and falls back to 80.
  columns_ = columns > 0 ? columns : 80;
  // The sink takes both sizes together, so the height last set goes along unchanged.
  sink_->setTerminalSize(columns_.load(), rows_.load());
}

void TerminalWindow::setRows(int rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_ = rows > 0 ? rows : 24;
  sink_->setTerminalSize(columns_.load(), rows_.load());
}

void TerminalWindow::showStatus(const std::string& line) { showStatusLines({line}); }

void TerminalWindow::showStatusLines(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->statusLines(lines);
}

void TerminalWindow::clearStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->clearStatus();
}

void TerminalWindow::showWaiting(const std::string& what, int secondsLeft, int present, int wanted) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->waiting(what, secondsLeft, present, wanted);
}

void TerminalWindow::showDevice(const HIDDeviceInfo& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->device(device);
}

void TerminalWindow::setDevice(const HIDDeviceInfo& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
  hasDevice_ = true;
}

void TerminalWindow::phaseChanged(UpdatePhase phase, const std::string& device) {
  // -q: failures and the result only; where a run stopped is in the held
  // log and the outcome.
  if (quiet_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->phase(phase, device);
}

void TerminalWindow::showTiming(const std::vector<int64_t>& roundTripsUs, const std::string& device) {
  // With no round trips there is no median to index, and nothing is written.
  if (roundTripsUs.empty()) return;
  std::vector<int64_t> sorted = roundTripsUs;
  std::sort(sorted.begin(), sorted.end());
  RoundTripSummary summary;
  summary.reports = sorted.size();
  // For an even count this is the upper of the two middle values: of four, the third.
  summary.medianUs = sorted[sorted.size() / 2];
  // The smallest value that at least 99 % of the round trips do not exceed.
  const size_t rank = (sorted.size() * 99 + 99) / 100;
  // The rank counts from 1, hence the minus one: 200 round trips give rank 198 and index 197,
  // while 10 give rank 10, the slowest one.
  summary.p99Us = sorted[std::min(sorted.size(), rank) - 1];
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->timing(summary, device);
}

void TerminalWindow::showResult(const std::string& command, int exitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sink gets a null device when setDevice was never called, and otherwise a pointer to
  // device_, which the lock keeps unchanged during the call.
  sink_->result(command, exitCode, hasDevice_ ? &device_ : nullptr);
}

void TerminalWindow::showHeld() {
  std::vector<HeldLine> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lines are taken out and quiet_ is cleared before any is written: writeLine takes the
    // same mutex, and with quiet_ still set it would put each line back into held_.
    lines.swap(held_);
    quiet_ = false;
  }
  for (const HeldLine& line : lines) writeLine(false, line.text, LineKind::Log, line.device);
}

void TerminalWindow::showOutcome(const std::string& device, int exitCode, const std::string& result,
                                 const std::string& detail, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->outcome(device, exitCode, result, detail, seconds);
}

void TerminalWindow::showSummary(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_->summary(lines);
}
