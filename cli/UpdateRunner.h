#pragma once

#include "HIDDevice.h"
#include "TerminalWindow.h"
#include "UpdaterSession.h"

// The Update command: the update sequence on a worker thread while this
// thread plays the desktop program's 100 ms timer (progress line, elapsed
// time), until the worker has ended. With `pause` the worker waits the
// desktop programs' 3 seconds before its success message.
// Returns the exit code: success, update failed, or internal when no worker
// thread could be started.
int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause);
