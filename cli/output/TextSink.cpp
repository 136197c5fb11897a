#include "cli/output/TextSink.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/PrintableText.h"
#include "cli/output/TerminalColumns.h"

namespace {
// Back to the start of the line and erase it, so that a log line replaces the
// progress line and the progress line is drawn again below it.
constexpr char kClearLine[] = "\r\x1b[K";
// Back to the start of the line and erase it and everything below.
constexpr char kClearBelow[] = "\r\x1b[J";
// What the command line's own complaints start with, so that they stand
// apart from the updater's messages on the same stream.
constexpr char kProgramPrefix[] = "updater-cli: ";
}  // namespace

TextSink::TextSink(OutputStreams& streams, bool live, std::function<ProgressState()> progress)
    : streams_(streams), live_(live), progress_(std::move(progress)) {}

void TextSink::line(LineKind, bool toErrors, const std::string& text, const std::string& device) {
  FILE* const out = streams_.out();
  const std::string shown = device.empty() ? text : "[" + device + "] " + text;
  if (progressShown_) {
    std::fputs(kClearLine, out);
  } else {
    eraseStatus();
  }
  // stderr may be the same terminal; the cleared line must reach it first.
  streams_.flush(out);
  streams_.write(toErrors ? streams_.err() : out, printableText(shown) + "\n");
  if (progressShown_) {
    drawProgress(progress_());
  } else {
    drawStatus();
  }
}

void TextSink::errors(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    line(LineKind::Error, true, i == 0 ? kProgramPrefix + lines[i] : lines[i], "");
  }
}

void TextSink::progressStep(const ProgressState& state, const std::string& device) {
  std::string text = formatProgressStep(state);
  // "progress: sim:2 writing  40%  ...": the device after the first word.
  if (!device.empty()) text.insert(text.find(' ') + 1, device + " ");
  line(LineKind::Progress, true, text, "");
}

void TextSink::waiting(const std::string& what, int secondsLeft, int present, int wanted) {
  const std::string count =
      present >= 0 ? std::to_string(present) + " of " + std::to_string(wanted) + " present, " : "";
  statusLines({what + "\u2026 " + count + std::to_string(secondsLeft) + " s left"});
}

void TextSink::device(const HIDDeviceInfo& device) { line(LineKind::Device, false, describeHIDDevice(device), ""); }

void TextSink::timing(const RoundTripSummary& summary, const std::string& device) {
  char text[160];
  std::snprintf(text, sizeof text, "%zu report%s answered; round trip median %.2f ms, p99 %.2f ms",
                summary.reports, summary.reports == 1 ? "" : "s", static_cast<double>(summary.medianUs) / 1000.0,
                static_cast<double>(summary.p99Us) / 1000.0);
  line(LineKind::Timing, true, text, device);
}

void TextSink::summary(const std::vector<std::string>& lines) {
  for (const std::string& text : lines) line(LineKind::Summary, false, text, "");
}

void TextSink::startLiveProgress(const ProgressState& state) {
  progressShown_ = live_;
  if (progressShown_) drawProgress(state);
}

void TextSink::drawLiveProgress(const ProgressState& state) {
  if (progressShown_) drawProgress(state);
}

void TextSink::endLiveProgress(const ProgressState& state) {
  if (!progressShown_) return;
  drawProgress(state);
  streams_.write(streams_.out(), "\n");
  progressShown_ = false;
}

void TextSink::clearLiveProgress() {
  if (!progressShown_) return;
  streams_.write(streams_.out(), kClearLine);
  progressShown_ = false;
}

void TextSink::drawProgress(const ProgressState& state) {
  streams_.write(streams_.out(), kClearLine + formatProgressLine(state, columns_));
}

void TextSink::statusLines(const std::vector<std::string>& lines) {
  if (!live_) return;
  FILE* const out = streams_.out();
  const bool shown = !status_.empty();
  eraseStatus();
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
  if (!shown && !status_.empty()) std::fputs(kClearLine, out);
  drawStatus();
  streams_.flush(out);
}

void TextSink::clearStatus() {
  if (status_.empty()) return;
  eraseStatus();
  status_.clear();
  streams_.flush(streams_.out());
}

// The cursor stands at the end of the status's last row: up to its first
// row, and everything from there down erased.
void TextSink::eraseStatus() {
  if (status_.empty()) return;
  FILE* const out = streams_.out();
  if (status_.size() == 1) {
    std::fputs(kClearLine, out);
    return;
  }
  std::fprintf(out, "\x1b[%zuA", status_.size() - 1);
  std::fputs(kClearBelow, out);
}

void TextSink::drawStatus() {
  if (status_.empty()) return;
  FILE* const out = streams_.out();
  for (size_t i = 0; i < status_.size(); ++i) {
    if (i > 0) std::fputs("\n", out);
    std::fputs(status_[i].c_str(), out);
  }
  streams_.flush(out);
}

void TextSink::setTerminalSize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
}
