#pragma once

#include <IOKit/hid/IOHIDDevice.h>

#include <cstdint>
#include <string>

#include "transport/PlatformHID.h"

// A HID device as the command line names it: by the registry entry id of its
// service ("IOService:0x100000a3c"), the one number that tells two devices
// with the same ids apart and stays the same for as long as the device is
// plugged in, whichever manager reports it.

std::string servicePath(uint64_t entryID);
// False when `path` is not one servicePath gives.
bool entryIDOfPath(const std::string& path, uint64_t& entryID);

// False when the device's service has no registry entry (it has gone).
bool serviceEntryID(IOHIDDeviceRef device, uint64_t& entryID);

// What the device says of itself, read without opening it: its path, ids,
// product and serial. False when it has no registry entry or no ids.
bool describeServiceDevice(IOHIDDeviceRef device, HIDDeviceInfo& info);
