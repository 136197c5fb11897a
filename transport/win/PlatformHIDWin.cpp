/*
 * Binds the platform-neutral device functions to the Windows HID code. Both factories return a
 * closed device; the path variant limits a later open to that one device path.
 */
#include "transport/PlatformHID.h"
#include "transport/win/HidDeviceSearch.h"
#include "transport/win/WinHIDDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CWinHIDDevice>(); }

std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string& path) {
  return std::make_unique<CWinHIDDevice>(path);
}

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) { return listHidDevices(vid, pid); }

HIDAbsence explainPlatformHIDAbsence(int vid, int pid) { return explainHidAbsence(vid, pid); }
