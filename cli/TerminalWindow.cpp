#include "cli/TerminalWindow.h"

#include <cerrno>

#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"

namespace {
// Back to the start of the line and erase it, so that a log line replaces the
// progress line and the progress line is drawn again below it.
constexpr char kClearLine[] = "\r\x1b[K";
}  // namespace

TerminalWindow::TerminalWindow(FILE* out, FILE* err, bool live) : out_(out), err_(err), live_(live) {}

void TerminalWindow::flush(FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return;
  int expected = 0;
  if (stream == out_) outputError_.compare_exchange_strong(expected, errno ? errno : EIO);
}

void TerminalWindow::writeLine(FILE* stream, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool liveLine = progressShown_ || !status_.empty();
  if (liveLine) {
    std::fputs(kClearLine, out_);
    // stderr may be the same terminal; the cleared line must reach it first.
    flush(out_);
  }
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

void TerminalWindow::messageBox(const std::string& text) { writeLine(err_, text); }

void TerminalWindow::alert(const std::string& messageText, const std::string& informativeText) {
  writeLine(err_, messageText + ": " + informativeText);
}

void TerminalWindow::printError(const std::string& line) { writeLine(err_, "updater-cli: " + line); }

void TerminalWindow::printErrors(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    writeLine(err_, i == 0 ? "updater-cli: " + lines[i] : lines[i]);
  }
}

void TerminalWindow::systemLog(const std::string& line) { writeLine(err_, line); }

void TerminalWindow::setUpdateEnabled(bool enabled) { updateEnabled_ = enabled; }

// The command line names the image itself; there is no path field to fill.
void TerminalWindow::setPathText(const std::string&) {}

// Called once per accepted block: a plain store, drawn by the next tick.
void TerminalWindow::setProgressPos(int pos) {
  position_ = pos;
  ++blocks_;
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
  if (status_.empty()) return;
  status_.clear();
  std::fputs(kClearLine, out_);
  flush(out_);
}

void TerminalWindow::startProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = std::chrono::steady_clock::now();
  position_ = 0;
  blocks_ = 0;
  progressShown_ = live_;
  if (progressShown_) drawProgressLocked();
}

void TerminalWindow::tickProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progressShown_) drawProgressLocked();
}

void TerminalWindow::endProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progressShown_) return;
  drawProgressLocked();
  std::fputs("\n", out_);
  flush(out_);
  progressShown_ = false;
}

void TerminalWindow::drawProgressLocked() {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  const std::string line = formatProgressLine(position_, elapsed.count(), blocks_);
  std::fputs(kClearLine, out_);
  std::fputs(line.c_str(), out_);
  flush(out_);
}
