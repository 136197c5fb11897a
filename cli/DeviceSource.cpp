/*
 * Supplies HID device objects for three kinds of device behind one interface: those of the
 * platform, simulated ones in this process and one over loopback. makeDeviceSource() picks the
 * source from the options. present() lists what can be found now, create() makes a device object
 * for a path, and whyAbsent() explains an empty result where the source can. The two simulated
 * sources find out by opening a probe. Objects from SimSource refer back to it, so it must outlive
 * them; those from LoopbackSource share ownership of the busy flag instead.
 */
#include "cli/DeviceSource.h"

#include <chrono>
#include <cstdio>

#include "cli/ExitCodes.h"
#include "core/protocol/ConfiguredDevice.h"
#include "transport/loopback/LoopbackHIDDevice.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"
#include "transport/sim/SimWait.h"

namespace {

class PlatformSource : public IDeviceSource {
 public:
  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    if (!hasUsbIds(config)) return {};
    return listPlatformHIDDevices(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID));
  }
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    return path.empty() ? createPlatformHIDDevice() : createPlatformHIDDeviceAt(path);
  }
  HIDAbsence whyAbsent(const UpdaterConfig& config) override {
    if (!hasUsbIds(config)) return {};
    return explainPlatformHIDAbsence(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID));
  }
};

// Simulated devices in this process, each under the path sim:N with the
// serial SIM000N, each with its own faults.
class SimSource : public IDeviceSource {
 public:
  // The delay counts from construction, on the steady clock, so a change of the system time does
  // not move it. All devices appear at the same moment, each with the faults at its own index.
  SimSource(const UpdaterConfig& config, const std::vector<SimFaults>& faults, int appearAfterMs)
      : appearAt_(std::chrono::steady_clock::now() + std::chrono::milliseconds(appearAfterMs)) {
    for (const SimFaults& deviceFaults : faults) {
      devices_.push_back(std::make_unique<CSimDevice>(simSettingsFor(config)));
      devices_.back()->setFaults(deviceFaults);
    }
  }

  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    std::vector<HIDDeviceInfo> found;
    if (!appeared()) return found;
    for (size_t i = 0; i < devices_.size(); ++i) {
      // The probe is a short-lived object on the same CSimDevice that create() uses, so the list
      // holds only devices that open now. It is closed before the entry is added.
      CSimHIDDevice probe(*devices_[i], SimFlavour::Mac, noWait());
      if (openConfiguredDevice(probe, config) <= 0) continue;
      probe.close();
      found.push_back(describe(i));
    }
    return found;
  }

  // The path is compared with the one describe() builds for each index. A path that matches none,
  // the empty one included, gives the first device; at() throws if there are no devices at all.
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    size_t index = 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (describe(i).path == path) index = i;
    }
    return std::make_unique<ArrivingDevice>(*devices_.at(index), *this);
  }

  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }

 private:
  bool appeared() const { return std::chrono::steady_clock::now() >= appearAt_; }

  // Not found before the devices have appeared.
  class ArrivingDevice : public CSimHIDDevice {
   public:
    // Like hidraw, the simulated device says at once when it has gone,
    // instead of letting every write run into the time-out.
    ArrivingDevice(CSimDevice& device, const SimSource& source)
        : CSimHIDDevice(device, SimFlavour::Mac, sleepingWait()), source_(source) {}
    // Lets create() hand out an object early: until the time has come open() closes the object and
    // reports 0, not found; after that the base class does the work.
    int open(int vid, int pid, int timeoutMs) override {
      if (!source_.appeared()) {
        close();
        return 0;
      }
      return CSimHIDDevice::open(vid, pid, timeoutMs);
    }

   private:
    const SimSource& source_;
  };

  HIDDeviceInfo describe(size_t index) const {
    HIDDeviceInfo info;
    info.path = "sim:" + std::to_string(index + 1);
    info.vid = devices_[index]->vid();
    info.pid = devices_[index]->pid();
    info.product = "simulated device in this process";
    char serial[16];
    // Numbers start at 1: index 0 becomes path sim:1 and serial SIM0001. Zeros fill up to four
    // digits, and even ten digits fit into the buffer.
    std::snprintf(serial, sizeof serial, "SIM%04u", static_cast<unsigned>(index + 1));
    info.serial = serial;
    return info;
  }

  const std::chrono::steady_clock::time_point appearAt_;
  std::vector<std::unique_ptr<CSimDevice>> devices_;  // outlive the device objects made from them
};

// The simulated device of `updater-cli simulate`, one host at a time. What
// the last device object found out about a busy device outlives it, for the
// question why it was not found.
class LoopbackSource : public IDeviceSource {
 public:
  explicit LoopbackSource(int port) : port_(port) {}

  bool single() const override { return true; }

  // One port leads to at most one entry. The probe also renews busy_, so whyAbsent() speaks of the
  // latest attempt, be it this one or an open() by a NotingDevice.
  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    CLoopbackHIDDevice probe(static_cast<uint16_t>(port_));
    const bool found = openConfiguredDevice(probe, config) > 0;
    probe.close();
    *busy_ = probe.foundBusy();
    if (!found) return {};
    return {info(config)};
  }

  std::unique_ptr<CHIDDevice> create(const std::string&) override {
    return std::make_unique<NotingDevice>(static_cast<uint16_t>(port_), busy_);
  }

  HIDAbsence whyAbsent(const UpdaterConfig& config) override {
    HIDAbsence absence;
    if (!*busy_) return absence;
    absence.kind = HIDAbsence::Kind::Busy;
    absence.device = info(config);
    return absence;
  }

 private:
  class NotingDevice : public CLoopbackHIDDevice {
   public:
    NotingDevice(uint16_t port, std::shared_ptr<bool> busy) : CLoopbackHIDDevice(port), busy_(std::move(busy)) {}
    // Copies the answer after each attempt, found or not, into memory shared with the source,
    // where whyAbsent() can read it once this object is gone.
    int open(int vid, int pid, int timeoutMs) override {
      const int found = CLoopbackHIDDevice::open(vid, pid, timeoutMs);
      *busy_ = foundBusy();
      return found;
    }

   private:
    std::shared_ptr<bool> busy_;
  };

  HIDDeviceInfo info(const UpdaterConfig& config) const {
    HIDDeviceInfo device;
    device.path = "tcp:" + std::to_string(port_);
    device.vid = config.m_iVID;
    device.pid = config.m_iPID;
    device.product = "simulated device on 127.0.0.1:" + std::to_string(port_);
    return device;
  }

  const int port_;
  std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
};

}  // namespace

std::unique_ptr<IDeviceSource> makeDeviceSource(const CliOptions& options, const UpdaterConfig& config,
                                                std::string& error, int& code) {
  code = kExitSuccess;
  switch (options.device) {
    case DeviceKind::Hid:
      return std::make_unique<PlatformSource>();
    case DeviceKind::Sim: {
      std::vector<SimFaults> faults(static_cast<size_t>(options.simCount));
      for (int i = 0; i < options.simCount; ++i) {
        // The arguments for number 1 fill faults[0], which goes to sim:1. All sets are parsed
        // before any device is made; the first malformed one ends with a null result and
        // kExitUsage.
        if (!parseSimFaults(faultArgsFor(options.faultArgs, i + 1), 0, faults[static_cast<size_t>(i)], error)) {
          code = kExitUsage;
          return nullptr;
        }
      }
      return std::make_unique<SimSource>(config, faults, options.simAppearAfterMs);
    }
    case DeviceKind::Tcp:
      return std::make_unique<LoopbackSource>(options.tcpPort);
  }
  code = kExitUsage;
  return nullptr;
}
