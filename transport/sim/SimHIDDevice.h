#pragma once

#include <array>

#include "HIDDevice.h"
#include "SimDevice.h"
#include "SimWait.h"

// Which backend's result values the adapter gives when a report cannot move.
enum class SimFlavour {
  Windows,  // writes fail and reads give 0 only once the time-out has run out
  Mac,      // closed object or device gone: -1 at once, from send and recv
};

// CHIDDevice over a simulated device in this process. The device is found
// while it is present and its ids match. Time passes only through `wait`:
// the device's report time before a reply, the whole time-out for a read that
// gets no reply (and, Windows flavour, for a write to a device that is gone).
// A reply later than the time-out is lost. The device must outlive this
// object.
class CSimHIDDevice : public CHIDDevice {
 public:
  CSimHIDDevice(CSimDevice& device, SimFlavour flavour, SimWaitFn wait);
  ~CSimHIDDevice() override { close(); }

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  void close() override;

 private:
  int failedSend();
  int failedRecv();

  CSimDevice& device_;
  const SimFlavour flavour_;
  SimWaitFn wait_;
  bool open_ = false;
  int timeoutMs_ = 0;
  bool replyPending_ = false;
  SimAnswer pending_;
};
