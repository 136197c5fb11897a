/*
 * Turns one ProgressState into text, as the live line redrawn on a terminal or the whole step line
 * for a pipe. Both take percent, rate and remaining time from the same helpers, so the two forms
 * agree. The live line gives its fixed parts their room first and fits the bar into what is left.
 * Nothing here keeps state between calls except what settleWholeImage changes in the state passed
 * to it.
 */
#include "cli/output/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "core/config/TextUtil.h"

namespace {

constexpr int kMinBar = 10;
constexpr int kMaxBar = 40;

// "ETA 00:12"; "ETA --:--" before there is a rate to reckon with.
std::string eta(const ProgressState& state) {
  const double perSecond = bytesPerSecond(state);
  if (perSecond <= 0 || state.bytesDone <= 0) return "ETA --:--";
  // A count past the total leaves 0 bytes to go, so the time never turns negative.
  const double left = static_cast<double>(std::max(state.bytesTotal - state.bytesDone, 0LL)) / perSecond;
  return "ETA " + elapsedText(left);
}

}  // namespace

int percentOf(int position) { return std::clamp(position, 0, 1000) / 10; }

double bytesPerSecond(const ProgressState& state) {
  return state.writingSeconds > 0 ? static_cast<double>(state.bytesDone) / state.writingSeconds : 0.0;
}

void settleWholeImage(ProgressState& state) {
  // Without the test for a positive total, an update of unknown size (0 of 0 bytes) would show
  // 100% before its first block.
  if (state.bytesTotal > 0 && state.bytesDone >= state.bytesTotal) {
    state.bytesDone = state.bytesTotal;
    state.position = 1000;
  }
}

std::string rateText(double bytesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  return text;
}

std::string formatProgressLine(const ProgressState& state, int columns) {
  char middle[128];
  std::snprintf(middle, sizeof middle, " %3d%%  %s  %s  %s", percentOf(state.position), rateText(bytesPerSecond(state)).c_str(),
                eta(state).c_str(), elapsedText(state.elapsedSeconds).c_str());
  std::string tail = middle;
  if (state.attempt > 1) tail += "  attempt " + std::to_string(state.attempt);

  const std::string head = phaseName(state.phase);
  // " [", "]", and the last column left free so that no line wraps.
  const int room = columns - static_cast<int>(head.size() + tail.size()) - 4;
  std::string line = head;
  // The room is reckoned in signed numbers: a narrow terminal makes it small or negative, and the
  // bar is dropped.
  if (room >= kMinBar) {
    const int width = std::min(room, kMaxBar);
    // Rounded down: with a width of 40, position 400 fills 16 cells and 999 fills 39, so the last
    // cell waits for 1000.
    const int filled = std::clamp(state.position, 0, 1000) * width / 1000;
    line += " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '.');
    line += "]";
  }
  line += tail;
  // A line longer than the terminal would wrap, and the next redraw would
  // only clear its last row.
  if (columns > 0 && static_cast<int>(line.size()) >= columns) line.resize(static_cast<size_t>(columns - 1));
  return line;
}

std::string formatProgressStep(const ProgressState& state) {
  char text[160];
  std::snprintf(text, sizeof text, "progress: %s %3d%%  %.1f of %.1f KiB  %s  %s", phaseName(state.phase),
                percentOf(state.position), static_cast<double>(state.bytesDone) / 1024.0,
                static_cast<double>(state.bytesTotal) / 1024.0, rateText(bytesPerSecond(state)).c_str(),
                eta(state).c_str());
  std::string line = text;
  if (state.attempt > 1) line += "  attempt " + std::to_string(state.attempt);
  return line;
}
