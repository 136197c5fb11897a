#include "transport/mac/PresentHIDDevices.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstdint>

#include "transport/mac/HIDMatching.h"
#include "transport/mac/HIDServicePath.h"

namespace {
bool isUsbId(int id) { return id >= 0 && id <= 0xFFFF; }

struct Sorted {
  uint64_t entryID;
  PresentHIDDevices::Entry entry;
};
}  // namespace

PresentHIDDevices::PresentHIDDevices(int vid, int pid) {
  manager_ = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
  if (manager_ == nullptr) return;
  // A product id of 0 or less leaves the key out: every product of the vendor.
  if (!setHIDDeviceMatching(manager_, vid, pid, 0, 0)) return;
  devices_ = IOHIDManagerCopyDevices(manager_);
  if (devices_ == nullptr) return;

  const CFIndex count = CFSetGetCount(devices_);
  std::vector<const void*> values(static_cast<size_t>(count));
  CFSetGetValues(devices_, values.data());
  // A set has no order; the entry ids give one that does not change.
  std::vector<Sorted> sorted;
  for (const void* value : values) {
    IOHIDDeviceRef device = static_cast<IOHIDDeviceRef>(const_cast<void*>(value));
    Sorted item{0, {device, {}}};
    if (!serviceEntryID(device, item.entryID) || !describeServiceDevice(device, item.entry.info)) continue;
    // The matching leaves out an id of 0; the ids must still be exactly these.
    if (static_cast<int>(item.entry.info.vid) != vid) continue;
    if (pid >= 0 && static_cast<int>(item.entry.info.pid) != pid) continue;
    sorted.push_back(item);
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) { return a.entryID < b.entryID; });
  for (const Sorted& item : sorted) entries_.push_back(item.entry);
}

PresentHIDDevices::~PresentHIDDevices() {
  if (devices_ != nullptr) CFRelease(devices_);
  if (manager_ != nullptr) CFRelease(manager_);
}

std::vector<HIDDeviceInfo> listMacHIDDevices(int vid, int pid) {
  std::vector<HIDDeviceInfo> devices;
  if (!isUsbId(vid) || !isUsbId(pid)) return devices;
  const PresentHIDDevices present(vid, pid);
  for (const PresentHIDDevices::Entry& entry : present.entries()) devices.push_back(entry.info);
  return devices;
}

HIDAbsence explainMacHIDAbsence(int vid, int pid) {
  HIDAbsence absence;
  if (!isUsbId(vid) || !isUsbId(pid)) return absence;
  const PresentHIDDevices present(vid, pid);
  if (!present.entries().empty()) {
    // The first refusal says why; the open that failed before may have met
    // any of them.
    for (const PresentHIDDevices::Entry& entry : present.entries()) {
      const IOReturn result = IOHIDDeviceOpen(entry.device, kIOHIDOptionsTypeNone);
      if (result == kIOReturnSuccess) IOHIDDeviceClose(entry.device, kIOHIDOptionsTypeNone);
      if (result != kIOReturnNotPermitted && result != kIOReturnExclusiveAccess) continue;
      absence.kind = result == kIOReturnNotPermitted ? HIDAbsence::Kind::NotOpenable : HIDAbsence::Kind::Busy;
      absence.device = entry.info;
      return absence;
    }
    // Devices with the ids are there and nothing refuses them (the one
    // named is not among them, or it came after the open looked): no other
    // product to blame, and no program to accuse of holding one.
    return absence;
  }
  const PresentHIDDevices vendor(vid, -1);
  for (const PresentHIDDevices::Entry& entry : vendor.entries()) {
    if (static_cast<int>(entry.info.pid) == pid) continue;
    absence.kind = HIDAbsence::Kind::OtherProduct;
    absence.device = entry.info;
    return absence;
  }
  return absence;
}
