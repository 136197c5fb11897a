#pragma once

#include <functional>
#include <string>

#include "core/log/UpdaterWindow.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/HIDDevice.h"

// Waits the given number of milliseconds; injected so tests do not sleep.
using WaitFn = std::function<void(int milliseconds)>;

// Start, on the user-interface thread (the front-end disables its buttons
// and then calls this before starting the worker): sets isUpdating, resets
// the progress value to 0 and updateSucceeded, and empties msgContext and
// badgeText.
void beginUpdate(UpdaterSession& session);

// The final message of an update the device accepted in full.
std::string updateCompleteLine(const std::string& newVersion);

// What an update whose version read back is not the image's leaves: the
// image written, the end accepted, another version reported.
std::string versionMismatchText(const std::string& deviceVersion, const std::string& imageVersion);
// ...as the final message of such an update.
std::string versionMismatchLine(const std::string& deviceVersion, const std::string& imageVersion);

// The final message of an update whose end code the device accepted: the
// complete line, or the mismatch line when the version read back differs
// from the image's. Read only after session.endAccepted is seen set.
std::string updateEndLine(const UpdaterSession& session);

// The worker's body: erase, download every section, get version, end, the
// 3-second pause and the final message, in the platform's order. The
// version read back after the last block is compared with the image's
// version bytes (when the configuration has any): another one ends the run
// with the mismatch line instead of "Update complete" and false. On Windows
// `device` is the one Connect left open; on macOS the worker opens it here
// and closes it at the end. Clearing isUpdating is the last write to shared
// state on every path. Returns true on success.
//
// What stays with the front-end: the Windows worker stores its start tick
// and starts the elapsed-time timer before calling this; the progress bar
// position is set through the window after every accepted block (Windows
// only), the macOS timer reads session.progress. A block that reaches past
// the end of the image carries 0xFF where the image has no bytes.
bool runUpdate(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window,
               const WaitFn& wait);
