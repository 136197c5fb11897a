#pragma once

// What updater-cli returns to its shell. Each failing step of a run has its
// own value so that scripts can tell "plug the device in" apart from "the
// image is wrong" without reading the log.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitInternal = 1,       // the program itself could not go on (no worker thread)
  kExitUsage = 2,          // unknown command or option, missing or bad argument
  kExitConfig = 3,         // --config unreadable or refused by the loader
  kExitImageRefused = 4,   // image missing, unreadable, not a file, or failed verification
  kExitNoDevice = 5,       // no matching device found
  kExitHandshake = 6,      // the device never accepted the start code
  kExitUpdateFailed = 7,   // a command of the update ran out of attempts
  kExitSystem = 8,         // an output file or a listening port could not be used
  kExitAmbiguous = 9,      // several devices match and none was chosen
  kExitWaitTimedOut = 10,  // --wait: no matching device appeared in the time allowed
  kExitReplayDiffers = 11, // --device replay: other inputs, or a report other than recorded
  kExitVersionDiffers = 12, // written and ended, but the device reports another version than the image's
};
