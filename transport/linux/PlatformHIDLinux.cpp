/*
 * Binds the platform's HID entry points on Linux to the hidraw device and its helper functions;
 * each call passes its arguments straight on.
 */
#include "transport/PlatformHID.h"
#include "transport/linux/HidrawDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CHidrawDevice>(); }

std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string& path) {
  return std::make_unique<CHidrawDevice>(path);
}

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) { return listHidDevices(vid, pid); }

HIDAbsence explainPlatformHIDAbsence(int vid, int pid) { return explainHidAbsence(vid, pid); }
