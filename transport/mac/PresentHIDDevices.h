#pragma once

#include <IOKit/hid/IOHIDManager.h>

#include <vector>

#include "transport/PlatformHID.h"

// The HID devices present whose ids are exactly vid and pid, as a HID manager
// sees them without opening any (which needs no permission of the user's),
// in the order of their registry entry ids: the order they were plugged in,
// and the same on every call. A pid of -1 takes every product of the vendor.
// The object owns its manager and the devices it saw, and releases them when
// it goes; it may be made on any thread, as nothing is scheduled.
class PresentHIDDevices {
 public:
  struct Entry {
    IOHIDDeviceRef device;  // valid while the object lives
    HIDDeviceInfo info;
  };

  PresentHIDDevices(int vid, int pid);
  ~PresentHIDDevices();
  PresentHIDDevices(const PresentHIDDevices&) = delete;
  PresentHIDDevices& operator=(const PresentHIDDevices&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  IOHIDManagerRef manager_ = nullptr;
  CFSetRef devices_ = nullptr;
  std::vector<Entry> entries_;
};

// The entries' infos of PresentHIDDevices(vid, pid); empty for ids outside
// 0 to 65535.
std::vector<HIDDeviceInfo> listMacHIDDevices(int vid, int pid);

// Why an open found nothing (PlatformHID.h), from what the manager answers:
// the first device with the ids whose open is refused to this program
// (kIOReturnNotPermitted: NotOpenable) or held by another one
// (kIOReturnExclusiveAccess: Busy); with no device of these ids present, one
// of the vendor with another product id (OtherProduct); else Absent.
HIDAbsence explainMacHIDAbsence(int vid, int pid);
