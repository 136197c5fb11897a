/*
 * Types common to the HID device and manager headers: the device reference, the report kinds and
 * the callback shapes. Callbacks get back the context pointer given at registration, which must
 * therefore stay valid while they can still run.
 */
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOReturn.h>

CF_EXTERN_C_BEGIN

typedef struct StandinIOHIDDevice* IOHIDDeviceRef;

typedef enum IOHIDReportType {
  kIOHIDReportTypeInput = 0,
  kIOHIDReportTypeOutput = 1,
  kIOHIDReportTypeFeature = 2,
  kIOHIDReportTypeCount = 3,
} IOHIDReportType;

typedef void (*IOHIDCallback)(void* context, IOReturn result, void* sender);
typedef void (*IOHIDReportCallback)(void* context, IOReturn result, void* sender, IOHIDReportType type,
                                    uint32_t reportID, uint8_t* report, CFIndex reportLength);
typedef void (*IOHIDDeviceCallback)(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);

CF_EXTERN_C_END
