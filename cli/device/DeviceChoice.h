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

  // Chooses among the devices present and makes the device object.
  // kExitSuccess, or an exit code with the lines that say why in
  // `complaint`: several devices and none chosen (kExitAmbiguous), none
  // present matching --path or --serial (kExitNoDevice), no transport.
  // With nothing present at all the choice is left to the open, so that the
  // updater says it found nothing in its own words.
  int choose(const UpdaterConfig& config, std::vector<std::string>& complaint);

  CHIDDevice& device() { return *device_; }
  // Destroys the device object, on the thread that used it last (a macOS
  // object releases its run-loop sources there); device() is gone after.
  void releaseDevice();

  // The devices present that --path and --serial name (all without them).
  std::vector<HIDDeviceInfo> listPresent(const UpdaterConfig& config);

  // After an open that found nothing: one line that says why.
  std::string notFoundLine(const UpdaterConfig& config);

  // The device chosen, when it was known among those present.
  bool hasChosen() const { return hasChosen_; }
  const HIDDeviceInfo& chosen() const { return chosen_; }

  IDeviceSource& source() { return *source_; }
  const DeviceFilter& filter() const { return filter_; }

 private:
  std::unique_ptr<IDeviceSource> source_;
  std::unique_ptr<CHIDDevice> device_;
  DeviceFilter filter_;
  HIDDeviceInfo chosen_;
  bool hasChosen_ = false;
};
