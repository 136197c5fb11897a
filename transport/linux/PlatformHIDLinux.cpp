#include "transport/PlatformHID.h"
#include "transport/linux/HidrawDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CHidrawDevice>(); }

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) { return listHidDevices(vid, pid); }

// A device that enumerates but does not open is, on Linux, almost always a
// hidraw node still owned by root: the udev rule is missing.
std::string platformHIDNotFoundHint(int vid, int pid) {
  const std::vector<HIDDeviceInfo> present = listHidDevices(vid, pid);
  if (present.empty()) return "";
  return "the device is there (" + describeHIDDevice(present.front()) +
         ") but can't be opened; see `updater-cli udev-rule --help`";
}
