#pragma once

#include <string>

#include "cli/output/UpdatePhase.h"

// What one accepted data block writes of the image.
constexpr long long kBlockBytes = 16;

// What the progress display of an update shows at one moment.
struct ProgressState {
  UpdatePhase phase = UpdatePhase::None;
  int attempt = 1;            // of the report being sent; shown from 2 on
  int position = 0;           // the progress bar position 0..1000 the update worker sets
  double elapsedSeconds = 0;  // since the update started
  double writingSeconds = 0;  // since the first block was accepted
  long long bytesDone = 0;    // of the image, in accepted blocks
  long long bytesTotal = 0;
};

// The worker adds up a share per block in floating point and can end a hair
// short of 1000 (999 for the built-in layout): once every block is accepted
// the whole image is written, and the state says 100 %.
void settleWholeImage(ProgressState& state);

// The live line on a terminal of `columns` columns, the bar taking what the
// rest leaves (none on a very narrow one), never wider than the terminal:
//   "writing [##########..........]  40%  12.5 KiB/s  ETA 00:12  00:09"
// with "  attempt 2" when a report is being sent again.
std::string formatProgressLine(const ProgressState& state, int columns);

// The whole line written at each tenth into a pipe or a file:
//   "progress: writing  40%  6.0 of 16.0 KiB  12.5 KiB/s  ETA 00:12"
std::string formatProgressStep(const ProgressState& state);

// Bytes per second as KiB/s with one decimal: "12.5 KiB/s".
std::string rateText(double bytesPerSecond);

// What every display of an update shows as its percent and its rate, so
// that the live line, the lines into a pipe and the JSON events agree.
// The percent of a bar position (0..1000, clamped), rounded down.
int percentOf(int position);
// Bytes written per second of writing; 0 before the first block.
double bytesPerSecond(const ProgressState& state);
