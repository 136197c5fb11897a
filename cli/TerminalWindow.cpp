/*
 * Turns the updater's log lines, messages and progress into terminal text or, in JSON mode, into
 * one JSON object per line on the output stream. Log lines and messages pass through writeLine,
 * which takes a live progress or status line off the terminal, prints and then draws it again. The
 * update worker reports blocks through setProgressPos while another thread ticks the display, so
 * the counters are atomic and mutex_ guards the streams and the line state. Methods whose names
 * end in Locked expect the caller to hold mutex_; it is not recursive, so nothing holding it may
 * call writeLine.
 */
#include "cli/TerminalWindow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"

namespace {
// Back to the start of the line and erase it, so that a log line replaces the
// progress line and the progress line is drawn again below it.
constexpr char kClearLine[] = "\r\x1b[K";
}  // namespace

TerminalWindow::TerminalWindow(FILE* out, FILE* err, bool live) : out_(out), err_(err), live_(live) {}

// errno is zeroed first because the error flag of an earlier write may still be set while this
// fflush succeeds; such a failure is recorded as EIO. The exchange from 0 keeps the first error,
// and failures on a stream other than out_ are dropped.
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

void TerminalWindow::writeLine(FILE* stream, const std::string& line, const char* event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (json_) {
    // Text that is not UTF-8 is replaced, never a reason to fail.
    emitLocked(nlohmann::json{{"event", event}, {"text", line}}.dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace));
    return;
  }
  // Quiet holds back ordinary log lines on out_ and nothing else; errors, messages and other err_
  // output still appear. showHeld can print the held lines later.
  if (quiet_ && stream == out_ && std::string(event) == "log") {
    held_.push_back(line);
    return;
  }
  const bool liveLine = progressShown_ || !status_.empty();
  if (liveLine) {
    std::fputs(kClearLine, out_);
    // stderr may be the same terminal; the cleared line must reach it first.
    flush(out_);
  }
  // The text is made printable separately from kClearLine, whose escape byte would otherwise come
  // out as '?'.
  const std::string text = printableText(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  flush(stream);
  if (progressShown_) {
    drawProgressLocked();
  } else if (!status_.empty()) {
    std::fputs(status_.c_str(), out_);
    flush(out_);
  }
}

void TerminalWindow::showLog(const std::string& line) { writeLine(out_, line); }

void TerminalWindow::showLogOnErrors(const std::string& line) { writeLine(err_, line); }

// The update's message box is its final word: the progress line makes way
// for it and does not come back.
void TerminalWindow::messageBox(const std::string& text) {
  {
    // The inner block gives the mutex back before writeLine locks it again. With progressShown_
    // now false, later ticks and endProgress draw nothing.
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

namespace {
constexpr long long kBlockBytes = 16;
}

// Called once per accepted block from the update worker: plain stores,
// drawn by the next tick; into a pipe a line at each tenth.
void TerminalWindow::setProgressPos(int pos) {
  position_ = pos;
  if (blocks_++ == 0) {
    // The time of the first block is the zero point of the writing rate, which keeps whatever ran
    // before it out of the speed.
    firstBlockNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  }
  if (quiet_) return;
  if (live_) {
    // The last block is drawn at once: the line must show 100% before the
    // final message clears it, however soon that comes.
    if (pos >= 1000 || (totalBytes_ > 0 && blocks_.load() * kBlockBytes >= totalBytes_)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (progressShown_) drawProgressLocked();
    }
    return;
  }
  const ProgressState state = progressState();
  const int tenth = state.position / 100;
  // Positions 0 to 99 give step 0, which prints nothing. A jump from 150 to 420 prints one line,
  // for step 4, and a position that falls back prints none.
  if (tenth <= stepShown_.load()) return;
  stepShown_ = tenth;
  if (!json_) {
    writeLine(err_, formatProgressStep(state), "progress");
    return;
  }
  const double rate = state.writingSeconds > 0 ? static_cast<double>(state.bytesDone) / state.writingSeconds : 0.0;
  nlohmann::json event{{"event", "progress"},
                       {"phase", state.phase},
                       {"percent", std::clamp(state.position, 0, 1000) / 10},
                       {"bytes", state.bytesDone},
                       {"total", state.bytesTotal},
                       {"rate", static_cast<long long>(rate)},
                       {"attempt", state.attempt}};
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(event.dump());
}

// Takes no lock, since drawProgressLocked calls it with mutex_ held and setProgressPos calls it
// without.
ProgressState TerminalWindow::progressState() const {
  ProgressState state;
  if (const CWatchedDevice* watch = watch_.load()) {
    state.phase = phaseName(watch->phase());
    state.attempt = watch->attempt();
  }
  state.position = position_.load();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  state.elapsedSeconds = elapsed;
  const long long first = firstBlockNs_.load();
  // A first-block stamp below zero means that no block has come yet. With a stamp of 2,000,000,000
  // ns and 5 s elapsed, 3 s count as writing.
  state.writingSeconds = first < 0 ? 0.0 : elapsed - static_cast<double>(first) / 1e9;
  state.bytesDone = blocks_.load() * kBlockBytes;
  state.bytesTotal = totalBytes_;
  // The worker adds up a share per block in floating point and can end a
  // hair short of 1000 (999 for the built-in layout): once every block is
  // accepted the whole image is written, and the line says 100 %.
  if (state.bytesTotal > 0 && state.bytesDone >= state.bytesTotal) {
    // A short last block still counts as 16 bytes: 7 blocks of a 100-byte image make 112, cut back
    // to 100 here.
    state.bytesDone = state.bytesTotal;
    state.position = 1000;
  }
  return state;
}

void TerminalWindow::startProgress(long long totalBytes, const CWatchedDevice* watch) {
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = std::chrono::steady_clock::now();
  position_ = 0;
  blocks_ = 0;
  firstBlockNs_ = -1;
  stepShown_ = 0;
  totalBytes_ = totalBytes;
  // The watched device is read until endProgress clears the pointer, so it has to live that long.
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
  // The last drawing comes before watch_ is cleared, because progressState takes the phase and the
  // attempt from it; the newline then leaves the line on the screen.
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

void TerminalWindow::showStatus(const std::string& line) {
  if (!live_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = printableText(line);
  std::fputs(kClearLine, out_);
  std::fputs(status_.c_str(), out_);
  flush(out_);
}

void TerminalWindow::clearStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A status is set on live terminals alone, so leaving here also keeps escape codes out of pipes.
  if (status_.empty()) return;
  status_.clear();
  std::fputs(kClearLine, out_);
  flush(out_);
}

void TerminalWindow::showWaiting(const std::string& what, int secondsLeft) {
  if (!json_) {
    showStatus(what + "\u2026 " + std::to_string(secondsLeft) + " s left");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A caller that polls several times a second would repeat the same number; an event goes out
  // when it changes.
  if (secondsLeft == lastWaitSeconds_) return;
  lastWaitSeconds_ = secondsLeft;
  emitLocked(nlohmann::json{{"event", "waiting"}, {"seconds_left", secondsLeft}}.dump());
}

namespace {

nlohmann::json deviceJson(const HIDDeviceInfo& device) {
  return nlohmann::json{{"path", device.path},
                        {"vid", device.vid},
                        {"pid", device.pid},
                        {"product", device.product},
                        {"serial", device.serial}};
}

}  // namespace

void TerminalWindow::showDevice(const HIDDeviceInfo& device) {
  if (!json_) {
    showLog(describeHIDDevice(device));
    return;
  }
  nlohmann::json event = deviceJson(device);
  event["event"] = "device";
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TerminalWindow::setDevice(const HIDDeviceInfo& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
  hasDevice_ = true;
}

void TerminalWindow::phaseChanged(UpdatePhase phase) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  emitLocked(nlohmann::json{{"event", "phase"}, {"phase", phaseName(phase)}}.dump());
}

void TerminalWindow::showTiming(const std::vector<int64_t>& roundTripsUs) {
  if (roundTripsUs.empty()) return;
  std::vector<int64_t> sorted = roundTripsUs;
  std::sort(sorted.begin(), sorted.end());
  // With an even count this is the upper of the two middle values: the third of four.
  const int64_t median = sorted[sorted.size() / 2];
  // The smallest value that at least 99 % of the round trips do not exceed.
  const size_t rank = (sorted.size() * 99 + 99) / 100;
  const int64_t p99 = sorted[std::min(sorted.size(), rank) - 1];
  if (json_) {
    std::lock_guard<std::mutex> lock(mutex_);
    emitLocked(nlohmann::json{{"event", "timing"},
                              {"reports", sorted.size()},
                              {"median_us", median},
                              {"p99_us", p99}}
                   .dump());
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%zu report%s answered; round trip median %.2f ms, p99 %.2f ms",
                sorted.size(), sorted.size() == 1 ? "" : "s", static_cast<double>(median) / 1000.0, static_cast<double>(p99) / 1000.0);
  writeLine(err_, line, "timing");
}

void TerminalWindow::showResult(const std::string& command, int exitCode) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json event{{"event", "result"}, {"command", command}, {"exit_code", exitCode}};
  event["device"] = hasDevice_ ? deviceJson(device_) : nlohmann::json(nullptr);
  emitLocked(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TerminalWindow::showHeld() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.swap(held_);
    // quiet_ has to fall before the lines are shown, or writeLine would put them back into held_;
    // the lock ends first because showLog takes it again.
    quiet_ = false;
  }
  for (const std::string& line : lines) showLog(line);
}
