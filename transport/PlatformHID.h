#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "transport/HIDDevice.h"

// The platform's own HID transport. The build links exactly one backend
// behind this header: transport/linux, transport/win, transport/mac or
// transport/webhid (the browser), or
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
//   enumeration order (on macOS, which has none, the order of the registry
//   entry ids their paths name). On Windows those that open for transfers;
//   elsewhere every one, whether this user may open it or not. Empty when
//   there is none, or when the ids are outside 0 to 65535 where the
//   platform compares them as USB ids.
// createPlatformHIDDeviceAt(path)
//   Like createPlatformHIDDevice(), but open() considers only the device
//   that listPlatformHIDDevices lists under `path` (a path it gave), and
//   only while its ids are the ones asked for. The object belongs to the
//   thread that opens it, as createPlatformHIDDevice()'s does.
// explainPlatformHIDAbsence(vid, pid)
//   After open() found nothing: why, as far as the platform can tell. A
//   device with these ids present but refused to this user (NotOpenable:
//   on Linux a hidraw node still owned by root), present but held by
//   another program (Busy), no device with these ids but one of the same
//   vendor with another product id (OtherProduct), or nothing of either
//   (Absent). On macOS a refusal is the user's privacy setting for input
//   devices (the device's path starts with "IOService:").
//   A device reached over loopback may also have nothing listening at its
//   port (NotListening, its path in `device`).
struct HIDDeviceInfo {
  std::string path;  // the system's name for the device
  unsigned vid = 0;
  unsigned pid = 0;
  std::string product;  // UTF-8; empty when the device names none
  std::string serial;
};

struct HIDAbsence {
  enum class Kind { Absent, NotOpenable, Busy, OtherProduct, NotListening };
  Kind kind = Kind::Absent;
  HIDDeviceInfo device;  // the device meant, unless Absent
};

std::unique_ptr<CHIDDevice> createPlatformHIDDevice();
std::unique_ptr<CHIDDevice> createPlatformHIDDeviceAt(const std::string& path);
std::vector<HIDDeviceInfo> listPlatformHIDDevices(int vid, int pid);
HIDAbsence explainPlatformHIDAbsence(int vid, int pid);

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
