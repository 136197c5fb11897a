// info, udev-rule, list and make-image: what the loaded configuration
// describes, without writing to a device.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands/Commands.h"
#include "cli/commands/ConfigDescription.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "cli/platform/InputFiles.h"
#include "cli/device/UdevRule.h"
#include "cli/run/UpdaterSteps.h"
#include "core/config/TextUtil.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/UpdaterSession.h"

// Nothing is described unless the configuration loads: a failing load returns its own exit code
// and no lines are shown.
int runInfo(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(kCliPlatform);
  const int code = loadConfiguration(options, session, window, true);
  if (code != kExitSuccess) return code;
  for (const std::string& line : describeConfig(session.config)) window.showLog(line);
  return kExitSuccess;
}

int runUdevRule(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(kCliPlatform);
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  std::string rule, error;
  // The rule is built completely before anything is printed, so a configuration that yields no
  // rule leaves standard output empty and ends with kExitConfig.
  if (!udevRule(session.config, rule, error)) {
    window.printError(error);
    return kExitConfig;
  }
  // fputs adds no line break, so the output is exactly the text udevRule built.
  std::fputs(rule.c_str(), stdout);
  return kExitSuccess;
}

int runList(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(kCliPlatform);
  int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  DeviceChoice choice;
  std::string error;
  // setUp has to come before listPresent, which reads the device source that setUp makes and the
  // --path and --serial filter it stores.
  code = choice.setUp(options, session.config, error);
  if (code != kExitSuccess) {
    window.printError(error);
    return code;
  }
  // Several matching devices are no error here: listPresent selects with allowMany set, so it
  // never ends as ambiguous.
  const std::vector<HIDDeviceInfo> present = choice.listPresent(session.config);
  for (const HIDDeviceInfo& device : present) window.showDevice(device);
  // The list is also empty when devices are present but --path or --serial names none of them;
  // both cases end with kExitNoDevice.
  if (!present.empty()) return kExitSuccess;
  window.printError("no device " + configuredIds(session.config) + " found");
  return kExitNoDevice;
}

int runMakeImage(const CliOptions& options, TerminalWindow& window) {
  const std::string& out = options.operands.at(0);
  // An image is bytes, not text: on a terminal they would be shown as
  // control sequences.
  if (namesStandardOutput(out) && window.onTerminal()) {
    window.printError("won't write an image to a terminal: redirect standard output or name a file");
    return kExitUsage;
  }
  // Only "-" is written through the standard output stream. Any other name goes to SaveFile, even
  // one that namesStandardOutput recognises, which is why that test is repeated for the closing
  // line.
  const bool toStandardOutput = out == "-";
  // Checked before the configuration is loaded and long before SaveFile, so an output that would
  // replace an input is refused while that input is still intact.
  if (!toStandardOutput && refuseOutputOverInput(options, out, "", "", window) != kExitSuccess) return kExitUsage;
  UpdaterSession session(kCliPlatform);
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;

  const int wanted = versionByteCount(session.config);
  // The length must match exactly: with wanted at 2, three bytes are refused. Without
  // --image-version the check is skipped and makeImage receives an empty version.
  if (options.hasImageVersion && static_cast<int>(options.imageVersion.size()) != wanted) {
    window.printError("--image-version needs " + std::to_string(wanted) +
                      " bytes for this configuration, not " +
                      std::to_string(options.imageVersion.size()));
    return kExitUsage;
  }
  std::vector<uint8_t> version(options.imageVersion.begin(), options.imageVersion.end());
  CBinBuffer image;
  std::string error;
  if (!makeImage(session.config, version, image, error)) {
    window.printError("can't make an image: " + error);
    return kExitConfig;
  }
  // Library calls set errno on failure but don't clear it on success. Without the reset, the
  // message below could give the reason of some earlier, unrelated failure; if it is still 0, no
  // reason is added.
  errno = 0;
  const bool saved = toStandardOutput ? image.Save(standardOutputForBytes()) : image.SaveFile(out);
  if (!saved) {
    if (toStandardOutput) window.setOutputFailureShown();
    window.printError("can't write '" + out + "'" + (errno ? std::string(": ") + std::strerror(errno) : ""));
    return kExitSystem;
  }
  // This fills in the version for the closing line only, since the image is already written. It
  // must stay after makeImage, which is given the empty vector when no version was named.
  if (version.empty()) version.assign(static_cast<size_t>(wanted), 0x01);
  char size[32];
  // Pads to at least six hexadecimal digits: 65536 bytes are shown as 0x010000.
  std::snprintf(size, sizeof size, "0x%06X", static_cast<unsigned>(image.m_iBufferSize));
  const std::string line =
      "Wrote " + out + ": " + size + " bytes, version " + hexText(version.data(), version.size(), true, '.');
  // Into the image's own stream the line would become part of the image.
  if (toStandardOutput || namesStandardOutput(out)) {
    window.showLogOnErrors(line);
  } else {
    window.showLog(line);
  }
  return kExitSuccess;
}
