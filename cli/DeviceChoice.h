#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "core/config/UpdaterConfig.h"
#include "transport/HIDDevice.h"
#include "transport/sim/SimDevice.h"

// The device that --device chose, with everything it needs kept alive: the
// platform's HID transport, a simulated device in this process, or one in
// another process over loopback.
class CLoopbackHIDDevice;

class DeviceChoice {
 public:
  // kExitSuccess, or an exit code with a one-line reason in `error`.
  int setUp(const CliOptions& options, const UpdaterConfig& config, std::string& error);

  CHIDDevice& device() { return *device_; }
  // Destroys the device object, on the thread that used it last (a macOS
  // object releases its run-loop sources there); device() is gone after.
  void releaseDevice();

  // One readable line per matching device present.
  std::vector<std::string> listPresent(const UpdaterConfig& config);

  // After a Connect that found nothing: the platform's hint why a device
  // present could not be opened, or that a simulated device over loopback
  // is present but busy with another host; or an empty text.
  std::string notFoundHint(const UpdaterConfig& config);

 private:
  CliOptions options_;
  std::unique_ptr<CSimDevice> sim_;  // outlives device_, which refers to it
  std::unique_ptr<CHIDDevice> device_;
  CLoopbackHIDDevice* loopback_ = nullptr;  // device_, when it is one
  bool foundBusy_ = false;  // what the loopback device said before it was released
};
