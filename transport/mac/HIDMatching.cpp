/*
 * Turns up to four numeric ids into the dictionary by which an IOHIDManager picks devices.
 */
#include "transport/mac/HIDMatching.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/hid/IOHIDKeys.h>

namespace {
void putNumber(CFMutableDictionaryRef dictionary, CFStringRef key, int value) {
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value);
  if (number == nullptr) return;
  CFDictionarySetValue(dictionary, key, number);
  // The dictionary's type callbacks retained the number, so only this function's own reference
  // ends here.
  CFRelease(number);
}
}  // namespace

bool setHIDDeviceMatching(IOHIDManagerRef manager, int vid, int pid, int usagePage, int usage) {
  // One positive value is enough to need a dictionary: vid 5 with the rest 0 gives one holding
  // just the vendor key.
  if (vid <= 0 && pid <= 0 && usagePage <= 0 && usage <= 0) {
    IOHIDManagerSetDeviceMatching(manager, nullptr);
    return true;
  }
  CFMutableDictionaryRef matching = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (matching == nullptr) return false;
  if (vid > 0) putNumber(matching, CFSTR(kIOHIDVendorIDKey), vid);
  if (pid > 0) putNumber(matching, CFSTR(kIOHIDProductIDKey), pid);
  if (usagePage > 0) putNumber(matching, CFSTR(kIOHIDPrimaryUsagePageKey), usagePage);
  if (usage > 0) putNumber(matching, CFSTR(kIOHIDPrimaryUsageKey), usage);
  IOHIDManagerSetDeviceMatching(manager, matching);
  // Balances the create above; the manager no longer depends on this reference.
  CFRelease(matching);
  return true;
}
