/*
 * Result types and codes shared by the IOKit headers. The casts to a signed 32-bit type make the
 * error codes negative, so test for failure by comparing with kIOReturnSuccess, not with "greater
 * than zero".
 */
#pragma once

// Stand-in for the IOKit return codes this project meets (Linux builds only).

#include <stdint.h>

typedef int32_t kern_return_t;
typedef kern_return_t IOReturn;
typedef uint32_t IOOptionBits;

#define kIOReturnSuccess 0
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnNoMemory ((IOReturn)0xe00002bd)
#define kIOReturnNoDevice ((IOReturn)0xe00002c0)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnExclusiveAccess ((IOReturn)0xe00002c5)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnNotOpen ((IOReturn)0xe00002cd)
#define kIOReturnNotAttached ((IOReturn)0xe00002d8)
#define kIOReturnNotPermitted ((IOReturn)0xe00002e2)
