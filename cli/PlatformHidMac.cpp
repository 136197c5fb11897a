#include <cstdio>

#include "MacHIDDevice.h"
#include "PlatformHid.h"

std::unique_ptr<CHIDDevice> makePlatformHIDDevice() { return std::make_unique<CMacHIDDevice>(); }

// The HID manager only reports devices that it opened, so a device is listed
// when the update could use it.
std::vector<std::string> listPlatformHIDDevices(int vid, int pid) {
  CMacHIDDevice device;
  const bool present = device.open(vid, pid, 0) > 0;
  device.close();
  if (!present) return {};
  char line[64];
  std::snprintf(line, sizeof line, "hid  %04x:%04x", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
  return {line};
}
