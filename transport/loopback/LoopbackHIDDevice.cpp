#include "transport/loopback/LoopbackHIDDevice.h"

#include <algorithm>
#include <cstring>

int CLoopbackHIDDevice::open(int vid, int pid, int timeoutMs) {
  close();
  timeoutMs_ = timeoutMs;
  foundBusy_ = false;
  foundNoListener_ = false;
  if (!socket_.connectLocal(port_)) {
    foundNoListener_ = true;
    return 0;
  }
  uint8_t ids[loopback::kIdSize] = {};
  size_t filled = 0;
  const CLoopbackSocket::Io io = loopback::recvAll(socket_, ids, sizeof ids, filled, kIdWaitMs);
  if (io != CLoopbackSocket::Io::Ok) {
    foundBusy_ = io == CLoopbackSocket::Io::TimedOut;
    close();
    return 0;
  }
  const int deviceVid = (ids[0] << 8) | ids[1];
  const int devicePid = (ids[2] << 8) | ids[3];
  if (deviceVid != vid || devicePid != pid) {
    close();
    return 0;
  }
  return 1;
}

void CLoopbackHIDDevice::close() {
  socket_.close();
  inboxFilled_ = 0;
}

int CLoopbackHIDDevice::send(const unsigned char* report, int len) {
  if (!socket_.isOpen() || report == nullptr || len <= 0 ||
      len > static_cast<int>(loopback::kReportSize)) {
    return -1;
  }
  // Shorter reports go out zero-padded to the report size, as HID pads them.
  uint8_t frame[loopback::kReportSize] = {};
  std::memcpy(frame, report, static_cast<size_t>(len));
  if (loopback::sendAll(socket_, frame, sizeof frame, timeoutMs_) != CLoopbackSocket::Io::Ok) {
    // Closed: the device went. Timed out or cut short: the framing is lost.
    close();
    return -1;
  }
  return len;
}

int CLoopbackHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  if (!socket_.isOpen()) return -1;
  switch (loopback::recvAll(socket_, inbox_, sizeof inbox_, inboxFilled_, timeoutMs_)) {
    case CLoopbackSocket::Io::Ok: break;
    case CLoopbackSocket::Io::TimedOut: return 0;
    case CLoopbackSocket::Io::Closed:
    case CLoopbackSocket::Io::Failed:
      close();
      return -1;
  }
  inboxFilled_ = 0;
  const int stored = std::min(len, static_cast<int>(sizeof inbox_));
  std::memcpy(buffer, inbox_, static_cast<size_t>(stored));
  return stored;
}

int CLoopbackHIDDevice::discardPending(int waitMs) {
  if (!socket_.isOpen()) return -1;
  int dropped = 0;
  int waitLeft = 0;  // the first pass only takes what is there
  for (;;) {
    switch (loopback::recvAll(socket_, inbox_, sizeof inbox_, inboxFilled_, waitLeft)) {
      case CLoopbackSocket::Io::Ok: break;
      case CLoopbackSocket::Io::TimedOut:
        if (dropped > 0 || waitLeft > 0 || waitMs <= 0) return dropped;
        waitLeft = waitMs;  // nothing was there: wait once for the late one
        continue;
      case CLoopbackSocket::Io::Closed:
      case CLoopbackSocket::Io::Failed:
        // Left for send and recv to find, so that a device that went away
        // fails the same calls whether or not this one ran first.
        return -1;
    }
    inboxFilled_ = 0;
    ++dropped;
    // The late one has come: the wait ends with it.
    if (waitLeft > 0 || dropped >= kDiscardLimit) return dropped;
  }
}
