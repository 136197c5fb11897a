#pragma once

// Stand-in for the part of the IOKit registry this project uses (Linux
// builds only): a service's registry entry id, the number that names a
// device for as long as it stays plugged in.

#include <IOKit/IOReturn.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;

#define MACH_PORT_NULL 0
#define IO_OBJECT_NULL ((io_object_t)0)

// kIOReturnSuccess with the id in `entryID`; kIOReturnBadArgument for an
// object that is no registry entry.
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID);

#ifdef __cplusplus
}
#endif
