#pragma once

#include <vector>

#include "core/config/UpdaterConfig.h"
#include "tests/usb_vm/RunPhases.h"
#include "tests/usb_vm/UpdateExchanges.h"

// One pass of the same exchanges through the core's command step
// (runCommand, with its discard rule) over the Linux backend
// (CHidrawDevice), in this process: the updater's exchange without the
// command line's layers around it (its watch on the reports, progress,
// output, threads). Sets `phases.open` and `phases.data` (first data
// report's send to the last one's answer); false when the device is missing
// or a command is not accepted within the configuration's attempts.
bool runCorePass(const UpdaterConfig& config, const std::vector<Exchange>& exchanges, RunPhases& phases);
