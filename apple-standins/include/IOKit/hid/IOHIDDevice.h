#pragma once

// Stand-in for the IOKit HID device API (Linux builds only). The devices are
// the simulated ones of AppleStandins/SimulatedHID.h.

#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDBase.h>
#include <IOKit/hid/IOHIDKeys.h>

CF_EXTERN_C_BEGIN

CFTypeID IOHIDDeviceGetTypeID(void);
// kIOReturnNotAttached once the device is unplugged; the result the
// simulated device was given for opens (SimulatedHID.h), such as
// kIOReturnNotPermitted or kIOReturnExclusiveAccess, while it has one.
IOReturn IOHIDDeviceOpen(IOHIDDeviceRef device, IOOptionBits options);
// The registry entry of the device's service; valid while `device` is.
io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device);
// A property of the device, also unopened, owned by it (not to be released):
// kIOHIDVendorIDKey and kIOHIDProductIDKey as numbers, kIOHIDProductKey and
// kIOHIDSerialNumberKey as strings. Null for a key it has no value for.
CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key);
IOReturn IOHIDDeviceClose(IOHIDDeviceRef device, IOOptionBits options);
void IOHIDDeviceScheduleWithRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode);
void IOHIDDeviceUnscheduleFromRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode);
// Each input report is written into `report` (its first reportLength bytes)
// before the callback runs; the callback's length is the report's own length.
void IOHIDDeviceRegisterInputReportCallback(IOHIDDeviceRef device, uint8_t* report, CFIndex reportLength,
                                            IOHIDReportCallback callback, void* context);
// Synchronous: returns once the device has taken the report (or refused it).
// kIOReturnNotOpen before IOHIDDeviceOpen, kIOReturnNotAttached after unplugging.
IOReturn IOHIDDeviceSetReport(IOHIDDeviceRef device, IOHIDReportType reportType, CFIndex reportID,
                              const uint8_t* report, CFIndex reportLength);

CF_EXTERN_C_END
