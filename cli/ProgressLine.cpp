/*
 * Formats one progress line from a position in thousandths, the elapsed time and the block count.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "core/config/TextUtil.h"

namespace {
constexpr int kBarWidth = 30;
}

std::string formatProgressLine(int position, double elapsedSeconds, long blocks) {
  const int clamped = std::clamp(position, 0, 1000);
  // Integer division rounds down: 400 fills 12 of 30 cells, and 999 fills 29 and shows 99%, so a
  // full bar means 1000.
  const int filled = clamped * kBarWidth / 1000;
  const long rate = elapsedSeconds > 0 ? static_cast<long>(blocks / elapsedSeconds) : 0;

  std::string line = "[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '.');
  char rest[96];
  std::snprintf(rest, sizeof rest, "] %3d%%  %s  %ld blocks/s", clamped / 10,
                elapsedText(elapsedSeconds).c_str(), rate);
  return line + rest;
}
