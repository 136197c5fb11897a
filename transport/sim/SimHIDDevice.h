#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "transport/HIDDevice.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimWait.h"

// Which backend's result values the adapter gives when a report cannot move.
enum class SimFlavour {
  Windows,  // writes fail and reads give 0 only once the time-out has run out
  Mac,      // closed object or device gone: -1 at once, from send and recv
};

// CHIDDevice over a simulated device in this process. The device is found
// while it is present and its ids match. Time passes only through `wait`,
// and the adapter keeps its own clock of what it has waited: a reply is due
// the device's report time after its report (after the previous reply, if
// that one is not out yet), and a read takes what is due within the
// time-out. A reply later than the time-out stays queued, as in the input
// queue of a real platform, until a read or discardPending takes it. The
// device must outlive this object.
class CSimHIDDevice : public CHIDDevice {
 public:
  CSimHIDDevice(CSimDevice& device, SimFlavour flavour, SimWaitFn wait);
  ~CSimHIDDevice() override { close(); }

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

  // Replies queued and not yet read or dropped, whether due or not.
  int queuedReplies() const { return static_cast<int>(inbox_.size() - head_); }

 private:
  struct QueuedReply {
    int64_t dueMs;
    std::array<uint8_t, 32> bytes;
  };

  int failedSend();
  int failedRecv();
  void spend(int64_t ms);
  bool empty() const { return head_ == inbox_.size(); }
  const QueuedReply& front() const { return inbox_[head_]; }
  void popFront();

  CSimDevice& device_;
  const SimFlavour flavour_;
  SimWaitFn wait_;
  bool open_ = false;
  int timeoutMs_ = 0;
  int64_t nowMs_ = 0;         // what this adapter has waited so far
  int64_t deviceBusyMs_ = 0;  // when the device has sent its last reply
  // Oldest first from head_; emptied in place, so a reply costs no allocation.
  std::vector<QueuedReply> inbox_;
  size_t head_ = 0;
};
