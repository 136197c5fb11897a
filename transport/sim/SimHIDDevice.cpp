/*
 * Plays a HID connection on a clock of its own: send hands the report to the device at once and
 * queues the reply with a due time, and recv or discardPending moves the clock on to that time and
 * takes it. The clock advances only in spend, which passes the same amount to the wait function.
 * Due times never decrease along the queue, so looking at its front is enough.
 */
#include "transport/sim/SimHIDDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

CSimHIDDevice::CSimHIDDevice(CSimDevice& device, SimFlavour flavour, SimWaitFn wait)
    : device_(device), flavour_(flavour), wait_(std::move(wait)) {
  // Calling an empty std::function throws, so a missing wait becomes one that returns at once.
  if (!wait_) wait_ = noWait();
}

int CSimHIDDevice::open(int vid, int pid, int timeoutMs) {
  // Drops the replies of an earlier connection even if this open fails. The clock and
  // deviceBusyMs_ carry on, so a busy device is still busy after reopening.
  close();
  timeoutMs_ = timeoutMs;
  if (!device_.isPresent() || vid != device_.vid() || pid != device_.pid()) return 0;
  open_ = true;
  return 1;
}

void CSimHIDDevice::close() {
  open_ = false;
  inbox_.clear();
  head_ = 0;
}

void CSimHIDDevice::popFront() {
  if (++head_ < inbox_.size()) return;
  inbox_.clear();
  head_ = 0;
}

void CSimHIDDevice::spend(int64_t ms) {
  if (ms < 0) return;
  wait_(static_cast<int>(ms));
  nowMs_ += ms;
}

int CSimHIDDevice::failedSend() {
  if (flavour_ == SimFlavour::Windows) spend(std::max(timeoutMs_, 0));
  return -1;
}

int CSimHIDDevice::failedRecv() {
  if (flavour_ == SimFlavour::Mac) return -1;
  spend(std::max(timeoutMs_, 0));
  return 0;
}

int CSimHIDDevice::send(const unsigned char* report, int len) {
  if (!open_ || report == nullptr || len <= 0) return failedSend();
  const SimAnswer answer = device_.handleReport(report, len);
  if (answer.kind == SimAnswer::Kind::Gone) return failedSend();
  // The loader answers one report at a time: a report that comes while an
  // earlier reply is still being made is answered after that one.
  const int64_t start = std::max(nowMs_, deviceBusyMs_);
  if (answer.kind == SimAnswer::Kind::Reply) {
    // With a delay of 30, reports sent at 0 and 10 are answered at 30 and 60, because the second
    // starts only when the first is out.
    deviceBusyMs_ = start + std::max(answer.delayMs, 0);
    inbox_.push_back({deviceBusyMs_, answer.reply});
  }
  return len;
}

int CSimHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  if (!open_) return failedRecv();
  // Replies queued before the device went away can still be read.
  if (empty() && !device_.isPresent()) return failedRecv();
  const int64_t timeout = std::max(timeoutMs_, 0);
  if (empty() || front().dueMs - nowMs_ > timeout) {
    spend(timeout);
    return 0;
  }
  if (front().dueMs > nowMs_) spend(front().dueMs - nowMs_);
  // A reply longer than len is cut, and its remainder is lost with the pop below.
  const int stored = std::min(len, static_cast<int>(front().bytes.size()));
  std::memcpy(buffer, front().bytes.data(), static_cast<size_t>(stored));
  popFront();
  return stored;
}

int CSimHIDDevice::discardPending(int waitMs) {
  if (!open_) return -1;
  if (flavour_ == SimFlavour::Mac && empty() && !device_.isPresent()) return -1;
  int dropped = 0;
  while (!empty() && front().dueMs <= nowMs_ && dropped < kDiscardLimit) {
    popFront();
    ++dropped;
  }
  // The wait is only for a queue that had nothing due; one that gave up a reply returns at once.
  if (dropped > 0 || waitMs <= 0) return dropped;
  if (!empty() && front().dueMs - nowMs_ <= waitMs) {
    spend(front().dueMs - nowMs_);  // more than 0: nothing was due
    popFront();
    return 1;
  }
  spend(waitMs);
  return 0;
}
