// The browser as the platform: the devices are those the user granted to
// the page. Granting needs a user's gesture (the page's Connect), so the
// program itself only ever finds what was granted before it asks.
#include "transport/PlatformHID.h"
#include "transport/webhid/WebHIDDevice.h"

std::unique_ptr<CHIDDevice> createPlatformHIDDevice() { return std::make_unique<CWebHIDDevice>(); }

// The browser names no device by a path; "hid" is the one open() finds.
std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string& path) {
  if (path != "hid") return nullptr;
  return std::make_unique<CWebHIDDevice>();
}

std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid) {
  if (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF) return {};
  CWebHIDDevice probe;
  if (probe.open(vid, pid, 0) == 0) return {};
  HIDDeviceInfo device;
  device.path = "hid";
  device.vid = static_cast<unsigned>(vid);
  device.pid = static_cast<unsigned>(pid);
  return {device};
}

HIDAbsence explainPlatformHIDAbsence(int, int) { return {}; }
