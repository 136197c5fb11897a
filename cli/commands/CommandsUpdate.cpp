// flash, verify and connect: the desktop programs' Browse, Connect and
// Update, run in that order and stopping at the first failure.
#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "cli/run/FlashDevices.h"
#include "cli/platform/InputFiles.h"
#include "cli/run/UpdaterSteps.h"

// The choice lives in this frame, so the device source it owns lasts until the whole run has
// returned.
int runFlash(const CliOptions& options, TerminalWindow& window) {
  DeviceChoice choice;
  return runFlash(options, window, choice);
}

int runFlash(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice) {
  return runFlashDevices(options, window, choice);
}

int runVerify(const CliOptions& options, TerminalWindow& window) {
  const std::string& image = options.operands.at(0);
  // The image is opened first, so a refused one ends the command before the configuration is read.
  // The handle stays owned here; browseStep only borrows it through get().
  const FileHandle file = openImage(image, window);
  if (!file) return kExitImageRefused;
  UpdaterSession session(kCliPlatform);
  // Set before loading, so the session already carries the flag while the configuration is read.
  session.debug = options.debug;
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  return browseStep(image, file.get(), session, window);
}

// As with runFlash, the choice outlives the call that uses it.
int runConnect(const CliOptions& options, TerminalWindow& window) {
  DeviceChoice choice;
  return runConnect(options, window, choice);
}

int runConnect(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice) {
  return runConnectDevice(options, window, choice);
}
