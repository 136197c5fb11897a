/*
 * Counts the blocks an update has had accepted and turns the counters into a snapshot of position,
 * bytes and seconds. start() has to come before the first block, because it clears the count and
 * sets the time that elapsed seconds are measured from.
 */
#include "cli/output/BlockProgress.h"

#include <chrono>

long long BlockProgress::nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void BlockProgress::start(long long totalBytes) {
  position_ = 0;
  blocks_ = 0;
  firstBlockNs_ = -1;
  totalBytes_ = totalBytes;
  startedNs_ = nowNs();
}

// Runs for every block of the image: a store, an increment, and a clock read
// only for the first.
void BlockProgress::blockAccepted(int position) {
  position_ = position;
  if (blocks_++ == 0) firstBlockNs_ = nowNs();
}

bool BlockProgress::wholeImage() const {
  const long long total = totalBytes_.load();
  // The product can pass the total when the image does not end on a block boundary, hence >=.
  return total > 0 && blocks_.load() * kBlockBytes >= total;
}

ProgressState BlockProgress::state() const {
  ProgressState state;
  state.position = position_.load();
  const long long now = nowNs();
  state.elapsedSeconds = static_cast<double>(now - startedNs_.load()) / 1e9;
  const long long first = firstBlockNs_.load();
  // Before the first block there is no time to subtract, so the writing time is 0.
  state.writingSeconds = first < 0 ? 0.0 : static_cast<double>(now - first) / 1e9;
  state.bytesDone = blocks_.load() * kBlockBytes;
  state.bytesTotal = totalBytes_.load();
  settleWholeImage(state);
  return state;
}
