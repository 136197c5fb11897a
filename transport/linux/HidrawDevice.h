#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transport/HIDDevice.h"
#include "transport/PlatformHID.h"

struct hid_device_;

// The device contract on Linux, over hidapi's hidraw backend. hidraw frames
// reports as the kernel does: a write starts with the report ID (0 here) and
// a read of a device without report IDs delivers the content alone.
//
// open() takes the first matching device in enumeration order that opens
// (result 0 or 1), and holds an exclusive advisory lock (flock) on its
// hidraw node while open: a node another updater holds is passed over, as
// one that does not open is, and explainHidAbsence then calls it busy. A
// read waits in hid_read_timeout, which sleeps in poll()
// until a report or the time-out; a device that has gone away makes send and
// recv return -1 at once, as does a closed object.
class CHidrawDevice : public CHIDDevice {
 public:
  CHidrawDevice() = default;
  // open() then takes only the device at this hidraw path.
  explicit CHidrawDevice(std::string onlyPath) : m_OnlyPath(std::move(onlyPath)) {}
  ~CHidrawDevice() override;
  CHidrawDevice(const CHidrawDevice&) = delete;
  CHidrawDevice& operator=(const CHidrawDevice&) = delete;

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

 private:
  struct Closer {
    void operator()(hid_device_* device) const;
  };
  std::unique_ptr<hid_device_, Closer> m_pDevice;
  int m_iTimeout = 0;
  int m_iLock = -1;         // the node's locked descriptor while open; -1 none
  std::string m_OnlyPath;  // empty: any matching device
  std::vector<unsigned char> m_Scratch;  // one report, so a failed read leaves the caller's buffer alone
  std::vector<unsigned char> m_Framed;   // the report ID and one report, kept so no send allocates
};

// The devices whose ids are exactly vid and pid, in enumeration order.
std::vector<HIDDeviceInfo> listHidDevices(int vid, int pid);

// Why open() found nothing, as the hidraw nodes tell it (PlatformHID.h).
HIDAbsence explainHidAbsence(int vid, int pid);
