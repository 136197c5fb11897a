#pragma once

#include <IOKit/hid/IOHIDManager.h>

// Sets what `manager` matches: a value of 0 or less leaves its key out of the
// matching dictionary, so that all four 0 match every HID device. False when
// the dictionary could not be made; the manager's matching is then unchanged.
bool setHIDDeviceMatching(IOHIDManagerRef manager, int vid, int pid, int usagePage, int usage);
