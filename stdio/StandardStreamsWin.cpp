#include "stdio/StandardStreams.h"

// Windows hands out sockets and device handles from numbers of their own,
// never the C runtime's descriptors 0 to 2, so a closed standard stream
// cannot become the device there.
bool openMissingStandardStreams() { return true; }
