#pragma once

#include "transport/HIDDevice.h"

// CHIDDevice over the browser's WebHID. The device must already be granted
// to the page (the browser's chooser, or a policy): open takes the first
// granted device with the ids asked for that opens. Reports arrive as
// events; the page's side (WebHIDConnection.js) queues them oldest first
// until recv or discardPending takes them, and wakes a waiting read at once
// when the device is unplugged, which then gives -1, as the contract asks
// of backends that can tell. A write the browser has not taken within the
// time-out fails (-1), as the Windows backend's does.
//
// Every call that waits suspends the WebAssembly program until the
// browser's promise settles (Asyncify) and lets the page run meanwhile; the
// page calls into the program one call at a time.
class CWebHIDDevice : public CHIDDevice {
 public:
  CWebHIDDevice() = default;
  ~CWebHIDDevice() override { close(); }
  CWebHIDDevice(const CWebHIDDevice&) = delete;
  CWebHIDDevice& operator=(const CWebHIDDevice&) = delete;

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

 private:
  int connection_ = 0;  // the page's handle of the opened device; 0 closed
  int timeoutMs_ = 0;
};
