#pragma once

// Stand-in for the IOKit power assertions this project makes (Linux builds
// only). The assertions are kept in a table that tests read through
// AppleStandins/PowerAssertions.h; nothing reaches the host's power manager.

#include <CoreFoundation/CFString.h>
#include <IOKit/IOReturn.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef uint32_t IOPMAssertionID;
typedef uint32_t IOPMAssertionLevel;

#define kIOPMAssertionLevelOff 0
#define kIOPMAssertionLevelOn 255
#define kIOPMAssertionTypePreventUserIdleSystemSleep CFSTR("PreventUserIdleSystemSleep")

// Creates an assertion of `type` at `level`, named `name` (shown to the
// user by the system's power tools); its id goes to `id`.
IOReturn IOPMAssertionCreateWithName(CFStringRef type, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* id);
IOReturn IOPMAssertionRelease(IOPMAssertionID id);

CF_EXTERN_C_END
