#include "cli/output/TerminalWindow.h"

#include <algorithm>
#include <cerrno>

#include "cli/output/JsonEvents.h"
#include "cli/output/PrintableText.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/TerminalColumns.h"

namespace {
// Back to the start of the line and erase it, so that a log line replaces the
// progress line and the progress line is drawn again below it.
constexpr char kClearLine[] = "\r\x1b[K";
// Back to the start of the line and erase it and everything below.
constexpr char kClearBelow[] = "\r\x1b[J";
}  // namespace

TerminalWindow::TerminalWindow(FILE* out, FILE* err, bool live) : out_(out), err_(err), live_(live) {}

void TerminalWindow::flush(FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return;
  int expected = 0;
  if (stream == out_) outputError_.compare_exchange_strong(expected, errno ? errno : EIO);
}

void TerminalWindow::emitLocked(const std::string& jsonLine) {
  std::fwrite(jsonLine.data(), 1, jsonLine.size(), out_);
  std::fputc('\n', out_);
  flush(out_);
}

void TerminalWindow::writeLine(FILE* stream, const std::string& line, const char* event,
                               const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (json_) {
    emitLocked(json_events::text(event, line, device));
    return;
  }
  const std::string shown = device.empty() ? line : "[" + device + "] " + line;
  if (quiet_ && stream == out_ && std::string(event) == "log") {
    held_.push_back(shown);
    return;
  }
  if (progressShown_) {
    std::fputs(kClearLine, out_);
  } else {
    eraseStatusLocked();
  }
  // stderr may be the same terminal; the cleared line must reach it first.
  flush(out_);
  const std::string text = printableText(shown) + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  flush(stream);
  if (progressShown_) {
    drawProgressLocked();
  } else {
    drawStatusLocked();
  }
}

void TerminalWindow::showDeviceLine(const std::string& device, const std::string& line, bool onErrors,
                                    const char* event) {
  writeLine(onErrors ? err_ : out_, line, event, device);
}

void TerminalWindow::showLog(const std::string& line) { writeLine(out_, line); }

void TerminalWindow::showLogOnErrors(const std::string& line) { writeLine(err_, line); }

// The update's message box is its final word: the progress line makes way
// for it and does not come back.
void TerminalWindow::messageBox(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progressShown_) clearProgressLocked();
  }
  writeLine(err_, text, "message");
}

void TerminalWindow::alert(const std::string& messageText, const std::string& informativeText) {
  writeLine(err_, messageText + ": " + informativeText, "message");
}

void TerminalWindow::printError(const std::string& line) {
  writeLine(err_, json_ ? line : "updater-cli: " + line, "error");
}

void TerminalWindow::printErrors(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    writeLine(err_, i == 0 && !json_ ? "updater-cli: " + lines[i] : lines[i], "error");
  }
}

void TerminalWindow::systemLog(const std::string& line) { writeLine(err_, line, "diagnostic"); }

void TerminalWindow::setUpdateEnabled(bool enabled) { updateEnabled_ = enabled; }

// The command line names the image itself; there is no path field to fill.
void TerminalWindow::setPathText(const std::string&) {}

// Called once per accepted block from the update worker: plain stores,
// drawn by the next tick; into a pipe a line at each tenth.
void TerminalWindow::setProgressPos(int pos) {
  progress_.blockAccepted(pos);
  if (quiet_) return;
  if (live_) {
    // The last block is drawn at once: the line must show 100% before the
    // final message clears it, however soon that comes.
    if (pos >= 1000 || progress_.wholeImage()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (progressShown_) drawProgressLocked();
    }
    return;
  }
  // Cheap tests first: this runs for every block, the line once a tenth.
  const int tenth = progress_.wholeImage() ? 10 : pos / 100;
  if (tenth <= stepShown_.load()) return;
  stepShown_ = tenth;
  showProgressStep(progressState(), "");
}

void TerminalWindow::showProgressStep(const ProgressState& state, const std::string& device) {
  if (quiet_) return;
  if (json_) {
    std::lock_guard<std::mutex> lock(mutex_);
    emitLocked(json_events::progress(state, device));
    return;
  }
  std::string line = formatProgressStep(state);
  // "progress: sim:2 writing  40%  ...": the device after the first word.
  if (!device.empty()) line.insert(line.find(' ') + 1, device + " ");
  writeLine(err_, line, "progress");
}

ProgressState TerminalWindow::progressState() const {
  ProgressState state = progress_.state();
  if (const UpdateWatch* watch = watch_.load()) {
    state.phase = phaseName(watch->phase());
    state.attempt = watch->attempt();
  }
  return state;
}

void TerminalWindow::startProgress(long long totalBytes, const UpdateWatch* watch) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.start(totalBytes);
  stepShown_ = 0;
  watch_ = watch;
  progressShown_ = live_ && !quiet_;
  if (progressShown_) drawProgressLocked();
}

void TerminalWindow::tickProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progressShown_) drawProgressLocked();
}

void TerminalWindow::endProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progressShown_) {
    watch_ = nullptr;
    return;
  }
  drawProgressLocked();
  std::fputs("\n", out_);
  flush(out_);
  progressShown_ = false;
  watch_ = nullptr;
}

void TerminalWindow::drawProgressLocked() {
  const std::string line = formatProgressLine(progressState(), columns_);
  std::fputs(kClearLine, out_);
  std::fputs(line.c_str(), out_);
  flush(out_);
}

void TerminalWindow::clearProgressLocked() {
  std::fputs(kClearLine, out_);
  flush(out_);
  progressShown_ = false;
}

void TerminalWindow::showStatus(const std::string& line) { showStatusLines({line}); }

void TerminalWindow::showStatusLines(const std::vector<std::string>& lines) {
  if (!live_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool shown = !status_.empty();
  eraseStatusLocked();
  status_.clear();
  // Rows that scrolled off the screen are out of reach of the cursor: the
  // redraw would leave them behind in the scrollback. One row stays for the
  // line above.
  const size_t fit = static_cast<size_t>(std::max(rows_ - 1, 1));
  const size_t kept = lines.size() <= fit ? lines.size() : fit - 1;
  for (size_t i = 0; i < kept; ++i) {
    // A line that wrapped would leave its first rows behind at the redraw.
    status_.push_back(cutToColumns(printableText(lines[i]), columns_ - 1));
  }
  if (kept < lines.size()) status_.push_back("+" + std::to_string(lines.size() - kept) + " more devices");
  if (!shown && !status_.empty()) std::fputs(kClearLine, out_);
  drawStatusLocked();
  flush(out_);
}

void TerminalWindow::clearStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_.empty()) return;
  eraseStatusLocked();
  status_.clear();
  flush(out_);
}

// The cursor stands at the end of the status's last row: up to its first
// row, and everything from there down erased.
void TerminalWindow::eraseStatusLocked() {
  if (status_.empty()) return;
  if (status_.size() == 1) {
    std::fputs(kClearLine, out_);
    return;
  }
  std::fprintf(out_, "\x1b[%zuA", status_.size() - 1);
  std::fputs(kClearBelow, out_);
}

void TerminalWindow::drawStatusLocked() {
  if (status_.empty()) return;
  for (size_t i = 0; i < status_.size(); ++i) {
    if (i > 0) std::fputs("\n", out_);
    std::fputs(status_[i].c_str(), out_);
  }
  flush(out_);
}

void TerminalWindow::showWaiting(const std::string& what, int secondsLeft, int present, int wanted) {
  if (!json_) {
    const std::string count =
        present >= 0 ? std::to_string(present) + " of " + std::to_string(wanted) + " present, " : "";
    showStatus(what + "\u2026 " + count + std::to_string(secondsLeft) + " s left");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (secondsLeft == lastWaitSeconds_ && present == lastWaitPresent_) return;
  lastWaitSeconds_ = secondsLeft;
  lastWaitPresent_ = present;
  emitLocked(json_events::waiting(secondsLeft, present, wanted));
}

void TerminalWindow::showDevice(const HIDDeviceInfo& device) {
  if (!json_) {
    showLog(describeHIDDevice(device));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(json_events::device(device));
}

void TerminalWindow::setDevice(const HIDDeviceInfo& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
  hasDevice_ = true;
}

void TerminalWindow::phaseChanged(UpdatePhase phase, const std::string& device) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(json_events::phase(phaseName(phase), device));
}

void TerminalWindow::showTiming(const std::vector<int64_t>& roundTripsUs, const std::string& device) {
  if (roundTripsUs.empty()) return;
  std::vector<int64_t> sorted = roundTripsUs;
  std::sort(sorted.begin(), sorted.end());
  const int64_t median = sorted[sorted.size() / 2];
  // The smallest value that at least 99 % of the round trips do not exceed.
  const size_t rank = (sorted.size() * 99 + 99) / 100;
  const int64_t p99 = sorted[std::min(sorted.size(), rank) - 1];
  if (json_) {
    std::lock_guard<std::mutex> lock(mutex_);
    emitLocked(json_events::timing(sorted.size(), median, p99, device));
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%zu report%s answered; round trip median %.2f ms, p99 %.2f ms",
                sorted.size(), sorted.size() == 1 ? "" : "s", static_cast<double>(median) / 1000.0, static_cast<double>(p99) / 1000.0);
  writeLine(err_, line, "timing", device);
}

void TerminalWindow::showResult(const std::string& command, int exitCode) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(json_events::result(command, exitCode, hasDevice_ ? &device_ : nullptr));
}

void TerminalWindow::showHeld() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.swap(held_);
    quiet_ = false;
  }
  for (const std::string& line : lines) showLog(line);
}

void TerminalWindow::showOutcome(const std::string& device, int exitCode, const std::string& result,
                                 const std::string& detail, double seconds) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(json_events::outcome(device, exitCode, result, detail, seconds));
}

void TerminalWindow::showSummary(const std::vector<std::string>& lines) {
  if (json_) return;
  for (const std::string& line : lines) writeLine(out_, line, "summary");
}
