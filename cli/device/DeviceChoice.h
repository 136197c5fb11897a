#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceSource.h"
#include "core/config/UpdaterConfig.h"
#include "transport/HIDDevice.h"

// The device the command line works on: taken from the source that
// --device names, chosen by --path and --serial, with everything it needs
// kept alive.
class DeviceChoice {
 public:
  DeviceChoice() = default;
  // With a source of the caller's (tests).
  explicit DeviceChoice(std::unique_ptr<IDeviceSource> source) : source_(std::move(source)) {}

  // Makes the source unless one was given. kExitSuccess, or an exit code
  // with a one-line reason in `error`.
  int setUp(const CliOptions& options, const UpdaterConfig& config, std::string& error);
  // What a recording played back does when the program's report differs
  // from it; given before setUp.
  void whenReplayDiffers(ReplayDivergedFn diverged) { diverged_ = std::move(diverged); }

  // Chooses among the devices present. kExitSuccess, or an exit code with
  // the lines that say why in `complaint`: several devices and none chosen
  // (kExitAmbiguous), none present matching --path or --serial
  // (kExitNoDevice). With nothing present at all the choice is left to the
  // open, so that the updater says it found nothing in its own words. The
  // device object is made later, from chosenPath(), on the thread that uses
  // it (a macOS object belongs to the run loop of the thread that made it).
  int choose(const UpdaterConfig& config, std::vector<std::string>& complaint);

  // What the source makes the chosen device from: its path, or empty for
  // whichever device the open finds.
  const std::string& chosenPath() const { return chosenPath_; }

  // The devices present that --path and --serial name (all without them).
  std::vector<HIDDeviceInfo> listPresent(const UpdaterConfig& config);

  // The device chosen, when it was known among those present; without
  // that, the one device the source names (a single tcp: port), if any.
  bool hasChosen() const { return hasChosen_; }
  const HIDDeviceInfo& chosen() const { return chosen_; }

  IDeviceSource& source() { return *source_; }
  const DeviceFilter& filter() const { return filter_; }

 private:
  std::unique_ptr<IDeviceSource> source_;
  ReplayDivergedFn diverged_;
  std::string chosenPath_;
  DeviceFilter filter_;
  HIDDeviceInfo chosen_;
  bool hasChosen_ = false;
};
