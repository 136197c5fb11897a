#include "HidDeviceSearch.h"
#include "PlatformHID.h"
#include "WinHIDDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CWinHIDDevice>(); }

// The search only finds devices that open, so a device is listed when the
// update could use it.
std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) {
  if (!openFirstHidDevice(vid, pid).valid()) return {};
  HIDDeviceInfo device;
  device.path = "hid";
  device.vid = static_cast<unsigned>(vid);
  device.pid = static_cast<unsigned>(pid);
  return {device};
}

std::string platformHIDNotFoundHint(int, int) { return ""; }
