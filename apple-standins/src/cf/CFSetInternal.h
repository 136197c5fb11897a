#pragma once

#include <CoreFoundation/CFSet.h>

#include <vector>

// A set of CF objects, each retained, made by the stand-in's own calls that
// hand out sets (IOHIDManagerCopyDevices).
CFSetRef standinCFSetCreate(const std::vector<CFTypeRef>& members);
