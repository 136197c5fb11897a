#pragma once

#include <chrono>
#include <functional>

#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceSource.h"
#include "cli/device/DeviceWait.h"
#include "cli/options/CliOptions.h"
#include "cli/output/TerminalWindow.h"

class DeviceChoice;
class IPowerRequest;

// flash: one image, loaded and verified once, written into the device
// meant, or with --all (or several --path/--serial, or a port of --device
// tcp:P1,P2) into every device meant at the same time. The protocol waits
// for each reply, so a device takes as long as it takes whatever the host
// does; side by side, N devices take about as long as one.
//
// One device is the case N = 1 of the same run: each device has its own
// session, its own worker thread (which makes, opens, uses, closes and
// destroys its device object) and its own retries, and nothing one device
// does holds another up. With several, log lines and progress are prefixed
// with the device and a summary table ends the run.
//
// Returns the exit code: 0 only when every device was updated, else the
// worst of the devices'. `power`: the request that keeps the computer awake
// meanwhile (null: the platform's).
int runFlashDevices(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice,
                    IPowerRequest* power = nullptr);

// connect: the same job with Connect only, on the device's own thread.
int runConnectDevice(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice);

// flash writes several devices: --all, or more than one device named.
bool wantsManyDevices(const CliOptions& options);

// --wait with --all: until at least `count` devices that the filter
// names are present, or until `bound` has passed. `tick` gets the devices
// present and the whole seconds left before each look. True when they came.
bool waitForDevices(IDeviceSource& source, const UpdaterConfig& config, const DeviceFilter& filter, int count,
                    std::chrono::seconds bound, const WaitClock& clock,
                    const std::function<void(int present, int secondsLeft)>& tick);
