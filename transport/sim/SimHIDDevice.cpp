#include "SimHIDDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

CSimHIDDevice::CSimHIDDevice(CSimDevice& device, SimFlavour flavour, SimWaitFn wait)
    : device_(device), flavour_(flavour), wait_(std::move(wait)) {
  if (!wait_) wait_ = noWait();
}

int CSimHIDDevice::open(int vid, int pid, int timeoutMs) {
  close();
  timeoutMs_ = timeoutMs;
  if (!device_.isPresent() || vid != device_.vid() || pid != device_.pid()) return 0;
  open_ = true;
  return 1;
}

void CSimHIDDevice::close() {
  open_ = false;
  replyPending_ = false;
}

int CSimHIDDevice::failedSend() {
  if (flavour_ == SimFlavour::Windows) wait_(std::max(timeoutMs_, 0));
  return -1;
}

int CSimHIDDevice::failedRecv() {
  if (flavour_ == SimFlavour::Mac) return -1;
  wait_(std::max(timeoutMs_, 0));
  return 0;
}

int CSimHIDDevice::send(const unsigned char* report, int len) {
  if (!open_ || report == nullptr || len <= 0) return failedSend();
  SimAnswer answer = device_.handleReport(report, len);
  if (answer.kind == SimAnswer::Kind::Gone) return failedSend();
  // A new report supersedes an unread reply, as the loader answers only the last one.
  replyPending_ = answer.kind == SimAnswer::Kind::Reply;
  pending_ = answer;
  return len;
}

int CSimHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  if (!open_) return failedRecv();
  if (!replyPending_) {
    if (!device_.isPresent()) return failedRecv();
    wait_(std::max(timeoutMs_, 0));
    return 0;
  }
  replyPending_ = false;
  if (pending_.delayMs > timeoutMs_) {
    wait_(std::max(timeoutMs_, 0));
    return 0;
  }
  if (pending_.delayMs > 0) wait_(pending_.delayMs);
  const int stored = std::min(len, static_cast<int>(pending_.reply.size()));
  std::memcpy(buffer, pending_.reply.data(), static_cast<size_t>(stored));
  return stored;
}
