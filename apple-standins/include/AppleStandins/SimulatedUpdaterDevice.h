#pragma once

#include <AppleStandins/SimulatedHID.h>

#include <memory>
#include <mutex>
#include <string>

#include "transport/sim/SimDevice.h"

// The simulated updater device (the loader model) as a USB HID device: each
// output report goes to the model, its reply comes back as an input report at
// once (the model's report time is not spent), and a model that goes away is
// unplugged.
class SimulatedUpdaterDevice : public standin::SimulatedHIDDevice {
 public:
  // `product` and `serial` are the names the device gives the host; empty:
  // none.
  explicit SimulatedUpdaterDevice(const SimDeviceSettings& settings, const std::string& product = std::string(),
                                  const std::string& serial = std::string());

  // The device for the built-in configuration, named by the configuration's
  // device name and `serial`.
  static std::shared_ptr<SimulatedUpdaterDevice> forBuiltinConfig(const std::string& serial = std::string());

  bool setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) override;

  // The model, for tests that look at the flash or switch faults on. Lock
  // `modelMutex` around every use while a host may be writing.
  CSimDevice& model() { return model_; }
  std::mutex& modelMutex() { return mutex_; }

 private:
  std::mutex mutex_;
  CSimDevice model_;
};
