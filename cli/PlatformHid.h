#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HIDDevice.h"

// The platform's own HID transport, chosen by the build (one source file per
// platform; see CMakeLists.txt). Null when this platform has none.
std::unique_ptr<CHIDDevice> makePlatformHIDDevice();

// One readable line per matching HID device present.
std::vector<std::string> listPlatformHIDDevices(int vid, int pid);
