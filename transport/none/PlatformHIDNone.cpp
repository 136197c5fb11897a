// A platform without a HID backend: no device object, nothing present.
#include "transport/PlatformHID.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return nullptr; }

std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string&) { return nullptr; }

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int, int) { return {}; }

HIDAbsence explainPlatformHIDAbsence(int, int) { return {}; }
