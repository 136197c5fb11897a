/*
 * Stands in for the HID transport by reporting no device.
 */
#include "PlatformHid.h"

std::unique_ptr<CHIDDevice> makePlatformHIDDevice() { return nullptr; }

std::vector<std::string> listPlatformHIDDevices(int, int) { return {}; }
