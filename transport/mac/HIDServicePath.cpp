/*
 * Converts between a device's registry entry id and its textual path, and reads a device's
 * description from its properties. Describing a device goes from its service to the entry id, then
 * to the path, so the text can later be parsed back to the same id and compared.
 */
#include "transport/mac/HIDServicePath.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDKeys.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr char kPrefix[] = "IOService:0x";

int intProperty(IOHIDDeviceRef device, CFStringRef key) {
  CFTypeRef value = IOHIDDeviceGetProperty(device, key);
  int number = -1;
  // Property types are checked before the cast, since the device decides what is there. The value
  // is borrowed from the device and so is not released; -1 stands for missing, of another type or
  // not fitting an int.
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number)) {
    return -1;
  }
  return number;
}

// UTF-8; empty when the device has no such string.
std::string stringProperty(IOHIDDeviceRef device, CFStringRef key) {
  CFTypeRef value = IOHIDDeviceGetProperty(device, key);
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  CFStringRef string = static_cast<CFStringRef>(value);
  // The length counts UTF-16 units; a UTF-8 copy may need three bytes each.
  const CFIndex room = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  // The size call gives -1 when the result would overflow, which the added 1 turns into 0.
  if (room <= 0) return {};
  std::string text(static_cast<size_t>(room), '\0');
  if (!CFStringGetCString(string, &text[0], room, kCFStringEncodingUTF8)) return {};
  // Drops the unused room: "AB" gets 2 * 3 + 1 = 7 bytes and ends up with 2.
  text.resize(std::strlen(text.c_str()));
  return text;
}
}  // namespace

std::string servicePath(uint64_t entryID) {
  // The longest path needs 12 prefix characters, 16 hex digits and the terminator, 29 bytes.
  char path[40];
  std::snprintf(path, sizeof path, "%s%" PRIx64, kPrefix, entryID);
  return path;
}

bool entryIDOfPath(const std::string& path, uint64_t& entryID) {
  const size_t prefix = sizeof kPrefix - 1;
  if (path.compare(0, prefix, kPrefix) != 0) return false;
  const std::string digits = path.substr(prefix);
  // Sixteen hex digits are exactly 64 bits, so strtoull cannot overflow. The character test also
  // refuses the signs, spaces and second 0x that strtoull would accept.
  if (digits.empty() || digits.size() > 16 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  entryID = std::strtoull(digits.c_str(), nullptr, 16);
  return true;
}

bool serviceEntryID(IOHIDDeviceRef device, uint64_t& entryID) {
  const io_service_t service = IOHIDDeviceGetService(device);
  if (service == IO_OBJECT_NULL) return false;
  return IORegistryEntryGetRegistryEntryID(service, &entryID) == kIOReturnSuccess;
}

bool describeServiceDevice(IOHIDDeviceRef device, HIDDeviceInfo& info) {
  uint64_t entryID = 0;
  if (!serviceEntryID(device, entryID)) return false;
  const int vid = intProperty(device, CFSTR(kIOHIDVendorIDKey));
  const int pid = intProperty(device, CFSTR(kIOHIDProductIDKey));
  // Every check that can fail comes before the first write, so `info` is unchanged on false. A
  // missing product or serial is no failure and stays empty.
  if (vid < 0 || pid < 0) return false;
  info.path = servicePath(entryID);
  info.vid = static_cast<unsigned>(vid);
  info.pid = static_cast<unsigned>(pid);
  info.product = stringProperty(device, CFSTR(kIOHIDProductKey));
  info.serial = stringProperty(device, CFSTR(kIOHIDSerialNumberKey));
  return true;
}
