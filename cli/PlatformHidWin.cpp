#include <cstdio>

#include "HidDeviceSearch.h"
#include "PlatformHid.h"
#include "WinHIDDevice.h"

std::unique_ptr<CHIDDevice> makePlatformHIDDevice() { return createWinHIDDevice(); }

// The search only finds devices that open, so a device is listed when the
// update could use it.
std::vector<std::string> listPlatformHIDDevices(int vid, int pid) {
  if (!openFirstHidDevice(vid, pid).valid()) return {};
  char line[64];
  std::snprintf(line, sizeof line, "hid  %04x:%04x", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
  return {line};
}
