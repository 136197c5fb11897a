/*
 * Carries out the steps from choosing the device and loading the configuration to verifying the
 * image and connecting, and turns each outcome into an exit code. loadConfiguration has to come
 * before browseStep, which hands session.config on for the image check.
 */
#include "UpdaterSteps.h"

#include <vector>

#include "ConfigLoader.h"
#include "DeviceChoice.h"
#include "ExitCodes.h"
#include "ImageSelection.h"
#include "Handshake.h"
#include "InputFiles.h"
#include "OpenTrackingDevice.h"

namespace {

// Keeps the loader's lines until it is known whether they are shown.
class HeldLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

}  // namespace

int chooseDevice(const CliOptions& options, const UpdaterConfig& config, DeviceChoice& choice,
                 TerminalWindow& window) {
  std::string error;
  const int code = choice.setUp(options, config, error);
  if (code != kExitSuccess) window.printError(error);
  return code;
}

int loadConfiguration(const CliOptions& options, UpdaterSession& session, TerminalWindow& window,
                      bool showLines) {
  std::string document;
  if (options.configPath.empty()) {
    document = builtinConfigDocument();
  } else {
    std::string reason;
    if (!readWholeFile(options.configPath, document, reason)) {
      window.printError("can't read configuration '" + options.configPath + "': " + reason);
      return kExitConfig;
    }
  }
  // A failed load shows the lines even when the caller did not ask for them, since nothing else is
  // printed here about the failure.
  HeldLog held;
  const bool loaded = loadConfig(document, session.platform, session.config, held);
  if (showLines || !loaded) {
    for (const std::string& line : held.lines) window.showLog(line);
  }
  return loaded ? kExitSuccess : kExitConfig;
}

int browseStep(const std::string& path, UpdaterSession& session, TerminalWindow& window) {
  selectImage(session.platform, path, session.config, session.debug, session.binBuffer,
              session.isVerifyed, window);
  // The verdict is read from what selectImage left in the session; a filled buffer alone is not
  // enough, it must also be verified.
  const bool usable = session.binBuffer.m_iBufferSize != 0 && session.isVerifyed;
  return usable ? kExitSuccess : kExitImageRefused;
}

int connectStep(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window) {
  // The wrapper records whether a device was found, which tells a missing device from one that
  // failed the handshake.
  COpenTrackingDevice tracked(device);
  if (connectDevice(session, tracked, window)) return kExitSuccess;
  return tracked.foundDevice() ? kExitHandshake : kExitNoDevice;
}
