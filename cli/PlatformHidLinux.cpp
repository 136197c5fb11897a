/*
 * Backs the platform functions on Linux with the hidraw transport and turns each device found into
 * one line of text.
 */
#include <cstdio>

#include "HidrawDevice.h"
#include "PlatformHid.h"

std::unique_ptr<CHIDDevice> makePlatformHIDDevice() { return std::make_unique<CHidrawDevice>(); }

std::vector<std::string> listPlatformHIDDevices(int vid, int pid) {
  std::vector<std::string> lines;
  for (const HidDeviceInfo& device : listHidDevices(vid, pid)) {
    char ids[32];
    // Zero padding keeps short ids four digits wide: 0x5ac prints as 05ac.
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vid, device.pid);
    std::string line = device.path + "  " + ids;
    if (!device.product.empty()) line += "  " + device.product;
    if (!device.serial.empty()) line += "  serial " + device.serial;
    lines.push_back(line);
  }
  return lines;
}
