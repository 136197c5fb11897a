#pragma once

#include <memory>

#include "HIDDevice.h"

// The device the dialog talks to. The build links exactly one definition:
// the Windows HID backend in updater-win, the loopback client in its test
// build.
std::unique_ptr<CHIDDevice> createDevice();
