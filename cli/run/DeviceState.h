#pragma once

#include <string>

#include "cli/output/UpdatePhase.h"

// What a device is left as when its run ends before the update's own end:
// decided by the phase its update had reached, in one place, so that the
// line after a failure, the line after an abort and every outcome say the
// same of it.
enum class RunEnd {
  Failed,   // the device stopped answering, or refused, in that phase
  Aborted,  // the program was ended in that phase
};

struct DeviceState {
  // The outcome's and the summary's words: "written up to 40 %".
  std::string brief;
  // The line the command line shows after the run: the state, and what to
  // do next.
  std::string line;
};

// The state a device is left in by a run that ended in `phase`, `position`
// (0 to 1000) of the image written. A run that ended before the erase left
// the firmware untouched.
DeviceState deviceStateAt(UpdatePhase phase, int position, RunEnd end);
