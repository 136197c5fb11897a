// A platform without a HID backend: no device object, nothing present.
#include "transport/PlatformHID.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return nullptr; }

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int, int) { return {}; }

std::string platformHIDNotFoundHint(int, int) { return ""; }
