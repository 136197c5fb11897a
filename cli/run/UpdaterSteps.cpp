/*
 * Prepares a command line run: reads the configuration, loads and verifies the image, checks
 * output paths against the inputs and finds the device to work on. The session carries the result
 * from step to step: the configuration is loaded into it first, and the image is then judged with
 * that configuration. prepareFlash ends with digests of both, which chooseDevice needs, since the
 * device source may refuse inputs by them. A step that fails prints its reason to the window and
 * returns an exit code other than kExitSuccess, at which the sequence stops.
 */
#include "cli/run/UpdaterSteps.h"

#include <cstdio>
#include <vector>

#include "cli/device/DeviceChoice.h"
#include "cli/device/DeviceWait.h"
#include "cli/output/ExitCodes.h"
#include "cli/platform/InputFiles.h"
#include "cli/device/WhyNotFound.h"
#include "cli/run/SessionRecording.h"
#include "core/config/ConfigLoader.h"
#include "core/image/ImageSelection.h"

namespace {

// Keeps the loader's lines until it is known whether they are shown.
class HeldLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The loader's corrections of out-of-range values ("timeout 0, less then
// 1000, timeout set to 1000") come before its start-up message; they are
// shown even where the start-up message is not.
bool isCorrection(const std::string& line) {
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  // Together with the " set to " test it depends on the exact wording in ConfigLoader.cpp: a
  // correction reworded there would no longer be shown when the start-up message is hidden.
  const bool named = line.rfind("timeout ", 0) == 0 || line.rfind("retryCount ", 0) == 0;
  return named && line.find(" set to ") != std::string::npos;
}

int waitForDevice(const CliOptions& options, const UpdaterConfig& config, DeviceChoice& choice,
                  TerminalWindow& window, const WaitClock& clock) {
  const std::string what = kWaitingForOneDevice;
  // Without a live line or JSON output the limit is stated once, before the wait begins.
  if (!window.live() && !window.json()) {
    window.printError(what + " (at most " + std::to_string(options.waitSeconds) + " s)");
  }
  const DeviceWait::Outcome outcome = DeviceWait::waitFor(
      choice.source(), config, choice.filter(), std::chrono::seconds(options.waitSeconds), clock,
      [&](int secondsLeft) { window.showWaiting(what, secondsLeft); });
  window.clearStatus();
  if (outcome == DeviceWait::Outcome::Appeared) return kExitSuccess;
  window.printError("no device " + configuredIds(config) + " appeared within " +
                    std::to_string(options.waitSeconds) + " s");
  // A device that is there but busy, or a port nobody listens on, says more
  // than that nothing came.
  const HIDAbsence absence = choice.source().whyAbsent(config);
  if (absence.kind != HIDAbsence::Kind::Absent) window.printError(whyNotFoundLine(absence, config));
  return kExitWaitTimedOut;
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be local to this file.
const char kWaitingForOneDevice[] = "waiting for the device in upgrade mode: hold MODE and switch it on";

int setUpDevices(const CliOptions& options, const UpdaterConfig& config, const InputDigests& digests,
                 DeviceChoice& choice, TerminalWindow& window) {
  choice.whenReplayDiffers(stopReplay(window, options.command));
  std::string error;
  const int code = choice.setUp(options, config, error);
  if (code != kExitSuccess) {
    window.printError(error);
    return code;
  }
  // Asked only once setUp has succeeded. All refusals are printed, and a single one is enough to
  // stop the run.
  const std::vector<std::string> refused = choice.source().refusedInputs(digests);
  for (const std::string& line : refused) window.printError(line);
  return refused.empty() ? kExitSuccess : kExitReplayDiffers;
}

int chooseDevice(const CliOptions& options, const UpdaterConfig& config, const InputDigests& digests,
                 DeviceChoice& choice, TerminalWindow& window, const WaitClock& clock) {
  int code = setUpDevices(options, config, digests, choice, window);
  if (code != kExitSuccess) return code;
  if (options.wait) {
    code = waitForDevice(options, config, choice, window, clock);
    if (code != kExitSuccess) return code;
  }
  std::vector<std::string> complaint;
  code = choice.choose(config, complaint);
  // Printed whatever the code is, and the window learns the device whenever one was chosen, even
  // if choose reports a failure.
  window.printErrors(complaint);
  if (choice.hasChosen()) window.setDevice(choice.chosen());
  return code;
}

int loadConfiguration(const CliOptions& options, UpdaterSession& session, TerminalWindow& window,
                      bool showLines, std::string* documentRead) {
  std::string document;
  uint64_t length = 0;
  if (options.configPath.empty()) {
    document = builtinConfigDocument();
    length = document.size();
  } else {
    std::string reason;
    if (!readFileUpTo(options.configPath, kMaxConfigDocumentLength, document, length, reason)) {
      window.printError("can't read configuration '" + options.configPath + "': " + reason);
      return kExitConfig;
    }
  }
  // Whether a line is shown depends on how the load ends, so none can go straight to the window.
  // After a failure all of them appear; after a success with showLines false only corrections do.
  HeldLog held;
  // A document too long to be one is refused by its length, unread.
  const bool loaded = acceptConfigLength(length, held) &&
                      loadConfig(document, session.platform, session.config, held);
  for (const std::string& line : held.lines) {
    if (showLines || !loaded || isCorrection(line)) window.showLog(line);
  }
  // Moved out only now because loadConfig reads it above. The caller receives it even when the
  // load failed.
  if (documentRead) *documentRead = std::move(document);
  return loaded ? kExitSuccess : kExitConfig;
}

int browseStep(const std::string& path, FILE* file, UpdaterSession& session,
               TerminalWindow& window) {
  window.phaseChanged(UpdatePhase::Verify);
  selectImage(session.platform, hostPathSyntax(), path, file, session.config, session.debug,
              session.binBuffer, session.isVerifyed, window);
  // The outcome is read from the session: an image counts only when its buffer is not empty and it
  // passed verification.
  const bool usable = session.binBuffer.m_iBufferSize != 0 && session.isVerifyed;
  return usable ? kExitSuccess : kExitImageRefused;
}

bool startupMessageWanted(const CliOptions& options, const TerminalWindow& window) {
  // A dumb terminal has a person in front of it as much as a live one.
  return window.onTerminal() && !window.json() && !options.quiet;
}

std::string configuredIds(const UpdaterConfig& config) { return idsText(config.m_iVID, config.m_iPID); }

FileHandle openImage(const std::string& path, TerminalWindow& window) {
  std::string reason;
  FileHandle file = openRegularFile(path, reason);
  if (!file) window.printError("can't open image '" + path + "': " + reason);
  return file;
}

int prepareFlash(const CliOptions& options, UpdaterSession& session, TerminalWindow& window, InputDigests& digests) {
  const std::string& image = options.operands.at(0);
  // Opened once, before anything else, and read later through the same
  // handle.
  const FileHandle file = openImage(image, window);
  // An image that can't be opened ends the step before the configuration is read, so its error
  // comes first.
  if (!file) return kExitImageRefused;
  // Must be set before browseStep, which hands it to selectImage.
  session.debug = options.debug;
  std::string document;
  int code = loadConfiguration(options, session, window, startupMessageWanted(options, window), &document);
  if (code != kExitSuccess) return code;
  code = browseStep(image, file.get(), session, window);
  // Also taken when the image was refused; the earlier returns leave digests untouched.
  digests = inputDigests(document, session);
  return code;
}

int refuseOutputOverInput(const CliOptions& options, const std::string& path, const std::string& what,
                          const std::string& image, TerminalWindow& window) {
  struct Input {
    const char* kind;
    std::string path;
  };
  std::vector<Input> inputs;
  // An empty path means there is no such file to protect, as with the built-in configuration.
  if (!image.empty()) inputs.push_back({"image", image});
  if (!options.configPath.empty()) inputs.push_back({"configuration", options.configPath});
  if (options.device == DeviceKind::Replay) inputs.push_back({"recording played back", options.replayPath});
  for (const Input& input : inputs) {
    if (!sameFile(path, input.path)) continue;
    // `what` brings its own trailing space: "the recording " and a.bin give "can't write the
    // recording 'a.bin': it is the same file as the image 'a.bin'". When several inputs match, the
    // first in the list is named.
    window.printError("can't write " + what + "'" + path + "': it is the same file as the " + input.kind + " '" +
                      input.path + "'");
    return kExitUsage;
  }
  return kExitSuccess;
}

std::string recordedImage(const CliOptions& options) {
  // The empty string for a command without operands is what refuseOutputOverInput takes as no
  // image.
  return options.operands.empty() ? std::string() : options.operands.front();
}
