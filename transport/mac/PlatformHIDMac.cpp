/*
 * Binds the portable HID functions to the macOS backend: the two factories hand out a device not
 * yet opened, and the two queries forward to the manager lookups.
 */
#include "transport/PlatformHID.h"
#include "transport/mac/MacHIDDevice.h"
#include "transport/mac/PresentHIDDevices.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CMacHIDDevice>(); }

std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string& path) {
  return std::make_unique<CMacHIDDevice>(path);
}

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) { return listMacHIDDevices(vid, pid); }

HIDAbsence explainPlatformHIDAbsence(int vid, int pid) { return explainMacHIDAbsence(vid, pid); }
