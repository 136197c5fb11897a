// flash, verify and connect: the desktop programs' Browse, Connect and
// Update, run in that order and stopping at the first failure.
#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "cli/run/FlashMany.h"
#include "cli/platform/InputFiles.h"
#include "cli/run/UpdateRunner.h"
#include "cli/run/UpdaterSteps.h"
#include "cli/device/WhyNotFound.h"

namespace {

void showNotFoundHint(UpdaterSession& session, DeviceChoice& choice, TerminalWindow& window) {
  const std::string hint = choice.notFoundLine(session.config);
  if (!hint.empty()) window.printError(hint);
}

int connectWithHint(UpdaterSession& session, DeviceChoice& choice, TerminalWindow& window, bool verbose) {
  CWatchedDevice watched(choice.device());
  watched.setPhaseListener([&window](UpdatePhase phase) { window.phaseChanged(phase); });
  const int code = connectStep(session, watched, window);
  if (verbose) window.showTiming(watched.roundTripsUs());
  if (code == kExitNoDevice) showNotFoundHint(session, choice, window);
  return code;
}

UpdateStop stopAt(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::None:
    case UpdatePhase::Verify:
    case UpdatePhase::Connect: return UpdateStop::Handshake;
    case UpdatePhase::Erase: return UpdateStop::Erase;
    case UpdatePhase::Writing: return UpdateStop::Data;
    case UpdatePhase::Version: return UpdateStop::Version;
    case UpdatePhase::End: return UpdateStop::End;
  }
  return UpdateStop::Data;
}

}  // namespace

int runFlash(const CliOptions& options, TerminalWindow& window) {
  DeviceChoice choice;
  return runFlash(options, window, choice);
}

int runFlash(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice) {
  if (wantsManyDevices(options)) return runFlashMany(options, window, choice);
  UpdaterSession session(kCliPlatform);
  int code = prepareFlash(options, session, window);
  if (code != kExitSuccess) return code;
  code = chooseDevice(options, session.config, choice, window);
  if (code != kExitSuccess) return code;
  UpdateReport report;
  code = connectAndUpdate(session, choice.device(), window, !options.noPause,
                          [&choice] { choice.releaseDevice(); }, &report);
  if (code == kExitNoDevice) showNotFoundHint(session, choice, window);
  if (code == kExitHandshake) window.printError(deviceStateLine(UpdateStop::Handshake, 0));
  if (code == kExitUpdateFailed) {
    window.printError(deviceStateLine(stopAt(report.lastPhase), report.progress / 10));
  }
  if (options.verbose) window.showTiming(report.roundTripsUs);
  return code;
}

int runVerify(const CliOptions& options, TerminalWindow& window) {
  const std::string& image = options.operands.at(0);
  const FileHandle file = openImage(image, window);
  if (!file) return kExitImageRefused;
  UpdaterSession session(kCliPlatform);
  session.debug = options.debug;
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  return browseStep(image, file.get(), session, window);
}

int runConnect(const CliOptions& options, TerminalWindow& window) {
  DeviceChoice choice;
  return runConnect(options, window, choice);
}

int runConnect(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice) {
  UpdaterSession session(kCliPlatform);
  int code = loadConfiguration(options, session, window, startupMessageWanted(options, window));
  if (code != kExitSuccess) return code;
  code = chooseDevice(options, session.config, choice, window);
  if (code != kExitSuccess) return code;
  return connectWithHint(session, choice, window, options.verbose);
}
