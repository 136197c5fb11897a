#include "transport/PlatformHID.h"
#include "transport/win/HidDeviceSearch.h"
#include "transport/win/WinHIDDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CWinHIDDevice>(); }

// The search only finds devices that open, so a device is listed when the
// update could use it.
std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) {
  if (!openFirstHidDevice(vid, pid).valid()) return {};
  return {openedHIDDevice(vid, pid)};
}

std::string platformHIDNotFoundHint(int, int) { return ""; }
