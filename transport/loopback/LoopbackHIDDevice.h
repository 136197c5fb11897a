#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/HIDDevice.h"
#include "transport/loopback/LoopbackIo.h"
#include "transport/loopback/LoopbackSocket.h"

// CHIDDevice over a device in another process that listens on 127.0.0.1 at
// the port given here (see LoopbackIo.h for the wire). open finds the device
// when it answers the connection with the ids asked for. It can tell when the
// device has gone (the connection closed): send and recv then give -1 at
// once, as on a never-opened object.
class CLoopbackHIDDevice : public CHIDDevice {
 public:
  explicit CLoopbackHIDDevice(uint16_t port) : port_(port) {}

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

  // A device that is there sends its ids at once; one busy with another host
  // sends nothing until that host lets go, and counts as not found.
  static constexpr int kIdWaitMs = 2000;

  // After an open that found nothing: true when a device was listening but
  // busy with another host (the connection was taken, the ids never came).
  bool foundBusy() const { return foundBusy_; }
  // After an open that found nothing: true when nothing listened on the
  // port (the connection was refused), so no device runs there at all.
  bool foundNoListener() const { return foundNoListener_; }

 private:
  const uint16_t port_;
  CLoopbackSocket socket_;
  int timeoutMs_ = 0;
  bool foundBusy_ = false;
  bool foundNoListener_ = false;
  // A reply that arrived in pieces and ran into the time-out is completed by
  // the next read, so the 32-byte framing holds.
  uint8_t inbox_[loopback::kReportSize] = {};
  size_t inboxFilled_ = 0;
};
