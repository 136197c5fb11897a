#pragma once

#include "core/log/UpdaterWindow.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/HIDDevice.h"

// Connect: open the device by the configured ids, send the start code until
// it is accepted or the attempts run out, log the current version and enable
// Update when a verified image is loaded. On macOS the device is closed on
// every path; Windows leaves it open for the worker. Returns true when the
// start code was accepted.
bool connectDevice(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window);
