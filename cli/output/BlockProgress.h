#pragma once

#include <atomic>

#include "cli/output/ProgressLine.h"

// One update's accepted blocks and their times, behind its progress lines:
// the update's worker counts each block as the core moves the bar, and the
// side that draws reads the state at any moment. Atomics only, so neither
// side ever waits for the other. The phase and the attempt come from
// elsewhere (the watched device), so the state leaves them to the caller.
class BlockProgress {
 public:
  // From now: nothing accepted yet, `totalBytes` to write (0 when unknown).
  void start(long long totalBytes);
  // On the worker, once per block: the core accepted one and moved the bar
  // to `position` (0..1000).
  void blockAccepted(int position);

  int position() const { return position_.load(); }
  // Every block of the image is accepted (never when the size is unknown).
  bool wholeImage() const;
  // Position, times and bytes as they stand; 100 % once the whole image
  // is accepted (settleWholeImage).
  ProgressState state() const;

 private:
  static long long nowNs();

  std::atomic<int> position_{0};
  std::atomic<long> blocks_{0};
  std::atomic<long long> startedNs_{0};
  std::atomic<long long> firstBlockNs_{-1};  // -1 until the first block
  std::atomic<long long> totalBytes_{0};
};
