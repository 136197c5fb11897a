#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/device/DeviceSource.h"
#include "cli/output/TerminalWindow.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/DeviceOutcome.h"
#include "core/config/UpdaterConfig.h"

class IPowerRequest;

// How a run shows itself and ends.
struct SupervisorSettings {
  std::string command = "flash";  // for the result when a signal ends the program
  bool update = true;             // false: Connect only, which writes nothing and has no outcome
  bool pause = true;              // the desktop programs' 3 seconds before the final message
  bool verbose = false;           // each device's round trips at its end
  bool replay = false;            // a recording played back: no device, so the first Ctrl-C ends the run
};

// The one path of an update, for one device or many: each job on its own
// device thread, while this thread plays the desktop program's 100 ms timer
// (the progress of each device), keeps the computer awake (through `power`,
// by default the platform's request), holds Ctrl-C back and decides what a
// request to end does, and at the end says what became of every device.
//
// One job without a label is the one device of the command: its lines and
// progress are the window's own, and its end is the final line of a single
// update. Otherwise every device is named in its lines, and the summary
// table ends the run, with `absent` (devices named that could not be had)
// as rows of their own before the others.
//
// A second Ctrl-C within the abort window ends the program at once, with
// each device's outcome as far as it is known; otherwise returns the exit
// code: the worst of the devices'.
int superviseUpdates(std::vector<std::unique_ptr<DeviceJob>>& jobs, std::vector<DeviceOutcome> absent,
                     IDeviceSource& source, const UpdaterConfig& config, TerminalWindow& window,
                     const SupervisorSettings& settings, IPowerRequest* power = nullptr);
