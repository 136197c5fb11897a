/*
 * Builds the one HID device object that --device asks for and answers questions about it. setUp()
 * must succeed first: it copies the options and fills device_, which listPresent() opens for a
 * simulated device and releaseDevice() destroys. For a device over loopback a second, plain
 * pointer to the same object is kept, to ask it whether another host holds the device.
 * notFoundHint() turns that answer into text, before or after the release.
 */
#include "cli/DeviceChoice.h"

#include <cstdio>

#include "cli/ExitCodes.h"
#include "core/protocol/ConfiguredDevice.h"
#include "transport/PlatformHID.h"
#include "transport/loopback/LoopbackHIDDevice.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimHIDDevice.h"
#include "transport/sim/SimWait.h"

int DeviceChoice::setUp(const CliOptions& options, const UpdaterConfig& config, std::string& error) {
  options_ = options;
  switch (options.device) {
    case DeviceKind::Hid:
      device_ = createPlatformHIDDevice();
      if (!device_) {
        error = "this platform has no HID transport; use --device sim or tcp:PORT";
        return kExitNoDevice;
      }
      break;
    case DeviceKind::Sim: {
      SimFaults faults;
      if (!parseSimFaults(options.faultArgs, 0, faults, error)) return kExitUsage;
      sim_ = std::make_unique<CSimDevice>(simSettingsFor(config));
      sim_->setFaults(faults);
      // Like hidraw, the simulated device says at once when it has gone,
      // instead of letting every write run into the time-out.
      device_ = std::make_unique<CSimHIDDevice>(*sim_, SimFlavour::Mac, sleepingWait());
      break;
    }
    case DeviceKind::Tcp: {
      auto loopback = std::make_unique<CLoopbackHIDDevice>(static_cast<uint16_t>(options.tcpPort));
      // Taken before the move, which empties the unique_ptr; it stays valid only while device_
      // owns the object.
      loopback_ = loopback.get();
      device_ = std::move(loopback);
      break;
    }
  }
  return kExitSuccess;
}

std::vector<std::string> DeviceChoice::listPresent(const UpdaterConfig& config) {
  const int vid = static_cast<int>(config.m_iVID);
  const int pid = static_cast<int>(config.m_iPID);
  if (!hasUsbIds(config)) return {};
  std::vector<std::string> lines;
  if (options_.device == DeviceKind::Hid) {
    for (const HIDDeviceInfo& present : listPlatformHIDDevices(vid, pid)) {
      lines.push_back(describeHIDDevice(present));
    }
    return lines;
  }

  // For the simulated kinds there is no list to ask, so opening the device is the test whether it
  // is present.
  if (openConfiguredDevice(*device_, config) > 0) {
    char line[128];
    if (options_.device == DeviceKind::Sim) {
      std::snprintf(line, sizeof line, "sim  %04x:%04x  simulated device in this process",
                    config.m_iVID, config.m_iPID);
    } else {
      std::snprintf(line, sizeof line, "tcp:%d  %04x:%04x  simulated device on 127.0.0.1:%d",
                    options_.tcpPort, config.m_iVID, config.m_iPID, options_.tcpPort);
    }
    lines.push_back(line);
  }
  device_->close();
  return lines;
}

void DeviceChoice::releaseDevice() {
  // The hint after a failed Connect is asked for once the device is gone.
  if (loopback_ != nullptr) foundBusy_ = loopback_->foundBusy();
  loopback_ = nullptr;
  device_.reset();
}

std::string DeviceChoice::notFoundHint(const UpdaterConfig& config) {
  if (loopback_ != nullptr ? loopback_->foundBusy() : foundBusy_) {
    return "the simulated device on 127.0.0.1:" + std::to_string(options_.tcpPort) +
           " is present but busy with another host; try again when that one has finished";
  }
  if (options_.device != DeviceKind::Hid || !hasUsbIds(config)) return "";
  return platformHIDNotFoundHint(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID));
}
