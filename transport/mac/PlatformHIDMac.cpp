#include "transport/PlatformHID.h"
#include "transport/mac/MacHIDDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CMacHIDDevice>(); }

// The HID manager only reports devices that it opened, so a device is listed
// when the update could use it.
std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) {
  CMacHIDDevice probe;
  const bool present = probe.open(vid, pid, 0) > 0;
  probe.close();
  if (!present) return {};
  return {openedHIDDevice(vid, pid)};
}

// The HID manager names no device before it has opened it, so the one
// path listed, "hid", is the device open() finds anyway.
std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string&) {
  return std::make_unique<CMacHIDDevice>();
}

HIDAbsence explainPlatformHIDAbsence(int, int) { return {}; }
