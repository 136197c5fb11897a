#pragma once

#include <functional>

#include "DeviceThread.h"
#include "HIDDevice.h"
#include "TerminalWindow.h"
#include "UpdaterSession.h"

// The Update command: the update sequence on the device's thread while this
// thread plays the desktop program's 100 ms timer (progress line, elapsed
// time), until the sequence has ended. With `pause` the worker waits the
// desktop programs' 3 seconds before its success message. `deviceThread`
// must be started and is the thread the device was opened from.
// Returns the exit code: success or update failed.
int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause, CDeviceThread& deviceThread);

// The flash command's Connect and Update, both on one device thread of
// their own, which afterwards closes the device and runs `release` (where
// the device object is let go, on the thread that used it). Returns the
// exit code of the step that failed, or of the update; internal when no
// thread could be started.
int connectAndUpdate(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window, bool pause,
                     const std::function<void()>& release);
