#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "transport/HIDDevice.h"

// The platform's own HID transport. The build links exactly one backend
// behind this header: transport/linux, transport/win or transport/mac, or
// transport/none on a platform without one (test builds of the desktop
// programs link transport/loopback's instead). Nothing above the transport
// names a backend; adding a platform means adding one folder.
//
// createPlatformHIDDevice()
//   A new, closed device object that keeps the CHIDDevice contract; null
//   only from the none backend. Each caller owns its object; on macOS an
//   object belongs to the thread that opens it, so a thread makes its own.
// listPlatformHIDDevices(vid, pid)
//   The devices present whose ids are vid and pid, in the platform's
//   enumeration order. Where the platform finds a device only by opening it
//   (Windows, macOS) a device is listed when it opened, at most one, with
//   the path "hid" and no product or serial. Empty when there is none, or
//   when the ids are outside 0 to 65535 where the platform compares them as
//   USB ids.
// platformHIDNotFoundHint(vid, pid)
//   After open() found nothing: one line that says why a device present
//   could not be opened and what to do about it, or an empty text when the
//   platform knows no such cause. Only Linux has one (hidraw nodes belong to
//   root until a udev rule hands them to the user).
struct HIDDeviceInfo {
  std::string path;  // the system's name for the device, "hid" where it has none to show
  unsigned vid = 0;
  unsigned pid = 0;
  std::string product;  // UTF-8; empty when the device names none
  std::string serial;
};

std::unique_ptr<CHIDDevice> createPlatformHIDDevice();
std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid);
std::string platformHIDNotFoundHint(int vid, int pid);

// The entry for a device that a platform found by opening it.
inline HIDDeviceInfo openedHIDDevice(int vid, int pid) {
  HIDDeviceInfo device;
  device.path = "hid";
  device.vid = static_cast<unsigned>(vid);
  device.pid = static_cast<unsigned>(pid);
  return device;
}

// One readable line for a listed device: path, ids, then product and serial
// when known.
inline std::string describeHIDDevice(const HIDDeviceInfo& device) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "%04x:%04x", device.vid, device.pid);
  std::string line = device.path + "  " + ids;
  if (!device.product.empty()) line += "  " + device.product;
  if (!device.serial.empty()) line += "  serial " + device.serial;
  return line;
}
