#pragma once

// Stand-in for the IOKit HID manager (Linux builds only). It reports the
// simulated devices of AppleStandins/SimulatedHID.h: arrivals and removals
// are delivered through the run loop it is scheduled on.

#include <IOKit/hid/IOHIDBase.h>
#include <IOKit/hid/IOHIDDevice.h>
#include <IOKit/hid/IOHIDKeys.h>

CF_EXTERN_C_BEGIN

typedef struct StandinIOHIDManager* IOHIDManagerRef;

CFTypeID IOHIDManagerGetTypeID(void);
IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef allocator, IOOptionBits options);
// Opening makes the present devices that match arrive, in the order they
// were plugged in, the next times the run loop runs.
IOReturn IOHIDManagerOpen(IOHIDManagerRef manager, IOOptionBits options);
IOReturn IOHIDManagerClose(IOHIDManagerRef manager, IOOptionBits options);
// Null matches every device. Setting a matching forgets the devices reported
// so far; on an open manager the present matching devices arrive again.
void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching);
// The present devices that meet the matching, a set the caller releases,
// without opening any and whether or not the manager is open; null when
// there is none.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager);
void IOHIDManagerRegisterDeviceMatchingCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback,
                                                void* context);
void IOHIDManagerRegisterDeviceRemovalCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback,
                                               void* context);
void IOHIDManagerScheduleWithRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode);
void IOHIDManagerUnscheduleFromRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop,
                                       CFStringRef runLoopMode);

CF_EXTERN_C_END
