#include "cli/device/DeviceSource.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/output/ExitCodes.h"
#include "cli/platform/InputFiles.h"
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
      CSimHIDDevice probe(*devices_[i], SimFlavour::Mac, noWait());
      if (openConfiguredDevice(probe, config) <= 0) continue;
      probe.close();
      found.push_back(describe(i));
    }
    return found;
  }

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
    std::snprintf(serial, sizeof serial, "SIM%04u", static_cast<unsigned>(index + 1));
    info.serial = serial;
    return info;
  }

  const std::chrono::steady_clock::time_point appearAt_;
  std::vector<std::unique_ptr<CSimDevice>> devices_;  // outlive the device objects made from them
};

// The simulated devices of `updater-cli simulate`, one per port, each
// serving one host at a time. What the last look at a port found out (a busy
// device, or nothing listening) outlives the device object, for the question
// why it was not found; the workers of flash --all look at their ports at the
// same time.
class LoopbackSource : public IDeviceSource {
 public:
  explicit LoopbackSource(std::vector<int> ports) : ports_(std::move(ports)) {}

  bool single() const override { return ports_.size() == 1; }

  HIDDeviceInfo infoAt(const UpdaterConfig& config, const std::string& path) const override {
    const int port = portOf(path);
    return port == 0 ? IDeviceSource::infoAt(config, path) : info(config, port);
  }

  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    std::vector<char> found(ports_.size(), 0);
    auto probe = [&](size_t index) {
      CLoopbackHIDDevice device(static_cast<uint16_t>(ports_[index]));
      found[index] = openConfiguredDevice(device, config) > 0;
      device.close();
      looks_->note(ports_[index], seenAt(device), false);
    };
    // A busy device is told from a missing one only after the wait for its
    // ids: the ports are asked at once, not one wait after the other.
    std::vector<std::thread> probes;
    for (size_t i = 1; i < ports_.size(); ++i) probes.emplace_back(probe, i);
    probe(0);
    for (std::thread& thread : probes) thread.join();

    std::vector<HIDDeviceInfo> devices;
    for (size_t i = 0; i < ports_.size(); ++i) {
      if (found[i]) devices.push_back(info(config, ports_[i]));
    }
    looks_->setOnlyFound(devices.size() == 1 ? portOf(devices.front().path) : 0);
    return devices;
  }

  // An empty path, after a look that found one device: that one, which an
  // open of "whichever is there" would have found too.
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    int port = path.empty() ? looks_->onlyFound() : portOf(path);
    if (port == 0) port = ports_.front();
    return std::make_unique<NotingDevice>(static_cast<uint16_t>(port), looks_);
  }

  std::vector<std::string> named() const override {
    std::vector<std::string> paths;
    for (int port : ports_) paths.push_back(pathOf(port));
    return paths;
  }

  HIDAbsence whyAbsentAt(const UpdaterConfig& config, const std::string& path) override {
    HIDAbsence absence;
    const int port = portOf(path);
    if (port == 0) return absence;
    const Seen seen = looks_->seenAt(port);
    if (seen == Seen::Answered) return absence;
    absence.kind = seen == Seen::Busy ? HIDAbsence::Kind::Busy : HIDAbsence::Kind::NotListening;
    absence.device = info(config, port);
    return absence;
  }

  HIDAbsence whyAbsent(const UpdaterConfig& config) override {
    HIDAbsence absence;
    const std::pair<int, Seen> trouble = looks_->trouble(ports_);
    if (trouble.first == 0) return absence;
    absence.kind = trouble.second == Seen::Busy ? HIDAbsence::Kind::Busy : HIDAbsence::Kind::NotListening;
    absence.device = info(config, trouble.first);
    return absence;
  }

 private:
  enum class Seen { Answered, Busy, NotListening };

  static Seen seenAt(const CLoopbackHIDDevice& device) {
    if (device.foundBusy()) return Seen::Busy;
    return device.foundNoListener() ? Seen::NotListening : Seen::Answered;
  }

  // What was last seen at each port.
  class Looks {
   public:
    void note(int port, Seen seen, bool opened) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_[port] = seen;
      if (opened) lastOpened_ = port;
    }
    void setOnlyFound(int port) {
      std::lock_guard<std::mutex> lock(mutex_);
      onlyFound_ = port;
    }
    Seen seenAt(int port) const {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = seen_.find(port);
      return found == seen_.end() ? Seen::Answered : found->second;
    }
    int onlyFound() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return onlyFound_;
    }
    // What kept a device from being found, and at which port: the last
    // open's when it met one, else the first of `ports` last found busy,
    // else the first with nothing listening; port 0: none.
    std::pair<int, Seen> trouble(const std::vector<int>& ports) const {
      std::lock_guard<std::mutex> lock(mutex_);
      auto seen = [this](int port) {
        const auto found = seen_.find(port);
        return found == seen_.end() ? Seen::Answered : found->second;
      };
      if (lastOpened_ != 0 && seen(lastOpened_) != Seen::Answered) return {lastOpened_, seen(lastOpened_)};
      for (const Seen wanted : {Seen::Busy, Seen::NotListening}) {
        for (int port : ports) {
          if (seen(port) == wanted) return {port, wanted};
        }
      }
      return {0, Seen::Answered};
    }

   private:
    mutable std::mutex mutex_;
    std::map<int, Seen> seen_;
    int lastOpened_ = 0;
    int onlyFound_ = 0;
  };

  class NotingDevice : public CLoopbackHIDDevice {
   public:
    NotingDevice(uint16_t port, std::shared_ptr<Looks> looks)
        : CLoopbackHIDDevice(port), port_(port), looks_(std::move(looks)) {}
    int open(int vid, int pid, int timeoutMs) override {
      const int found = CLoopbackHIDDevice::open(vid, pid, timeoutMs);
      looks_->note(port_, seenAt(*this), true);
      return found;
    }

   private:
    const int port_;
    std::shared_ptr<Looks> looks_;
  };

  static std::string pathOf(int port) { return "tcp:" + std::to_string(port); }

  // The listed port that `path` names; 0 for none.
  int portOf(const std::string& path) const {
    for (int port : ports_) {
      if (path == pathOf(port)) return port;
    }
    return 0;
  }

  static HIDDeviceInfo info(const UpdaterConfig& config, int port) {
    HIDDeviceInfo device;
    device.path = pathOf(port);
    device.vid = config.m_iVID;
    device.pid = config.m_iPID;
    device.product = "simulated device on 127.0.0.1:" + std::to_string(port);
    return device;
  }

  const std::vector<int> ports_;
  std::shared_ptr<Looks> looks_ = std::make_shared<Looks>();
};

// A recorded session played back: one device, the one recorded, present
// when the recording found it. Each device object made plays the recording
// from its start.
class ReplaySource : public IDeviceSource {
 public:
  ReplaySource(Trace trace, double speed, ReplayDivergedFn diverged, int timeoutMs)
      : trace_(std::move(trace)), speed_(speed), timeoutMs_(timeoutMs), diverged_(std::move(diverged)) {}

  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override {
    for (const TraceEvent& event : trace_.events) {
      if (event.kind != TraceEvent::Kind::Open) continue;
      if (event.result <= 0) return {};
      HIDDeviceInfo device;
      device.path = trace_.header.path;
      device.vid = trace_.header.vid;
      device.pid = trace_.header.pid;
      device.product = trace_.header.product;
      device.serial = trace_.header.serial;
      return {device};
    }
    return {};
  }

  std::unique_ptr<CHIDDevice> create(const std::string&) override {
    auto device = std::make_unique<CReplayHIDDevice>(trace_, speed_, sleepingReplayWait(), diverged_, timeoutMs_);
    last_ = device.get();
    return device;
  }

  bool settlesByOpening() const override { return false; }

  void sessionEnded(int exitCode, const std::string& message) override {
    if (last_ != nullptr) last_->ended(exitCode, message);
    last_ = nullptr;
  }

  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }

  std::vector<std::string> refusedInputs(const InputDigests& digests) const override {
    std::vector<std::string> lines;
    if (digests.image != trace_.header.imageSha256) {
      lines.push_back(describeDifference("image", digests.image, trace_.header.imageSha256));
    }
    if (digests.config != trace_.header.configSha256) {
      lines.push_back(describeDifference("configuration", digests.config, trace_.header.configSha256));
    }
    return lines;
  }

 private:
  static std::string describeDifference(const char* what, const std::string& given, const std::string& recorded) {
    const std::string shown = given.empty() ? "none" : "sha256 " + given;
    const std::string expected = recorded.empty() ? "none" : "sha256 " + recorded;
    return std::string("replay: the ") + what + " differs from the recording's: " + shown + ", recorded " + expected;
  }

  const Trace trace_;
  const double speed_;
  const int timeoutMs_;  // the configuration's, which bounds every recorded wait
  ReplayDivergedFn diverged_;
  CReplayHIDDevice* last_ = nullptr;  // the device made last, alive until its session has ended
};

}  // namespace

std::unique_ptr<IDeviceSource> makeDeviceSource(const CliOptions& options, const UpdaterConfig& config,
                                                std::string& error, int& code, ReplayDivergedFn diverged) {
  code = kExitSuccess;
  switch (options.device) {
    case DeviceKind::Hid:
      return std::make_unique<PlatformSource>();
    case DeviceKind::Sim:
      return std::make_unique<SimSource>(config, options.simFaults, options.simAppearAfterMs);
    case DeviceKind::Tcp:
      return std::make_unique<LoopbackSource>(options.tcpPorts);
    case DeviceKind::Replay: {
      // Someone else's file: a regular file of bounded length, read
      // through the open that checked it, then each line bounded.
      std::string text, why;
      uint64_t length = 0;
      Trace trace;
      // --record into a folder writes one recording per device there; the
      // folder itself reads as an empty file.
      std::error_code ignored;
      if (std::filesystem::is_directory(std::filesystem::u8path(options.replayPath), ignored)) {
        error = "can't replay '" + options.replayPath + "': it is a folder; name one of the recordings in it";
        code = kExitUsage;
        return nullptr;
      }
      if (!readFileUpTo(options.replayPath, kMaxTraceBytes, text, length, why)) {
        error = "can't replay '" + options.replayPath + "': " + why;
        code = kExitUsage;
        return nullptr;
      }
      if (length > kMaxTraceBytes) {
        error = "can't replay '" + options.replayPath + "': is longer than " + std::to_string(kMaxTraceBytes) +
                " bytes";
        code = kExitUsage;
        return nullptr;
      }
      if (!parseTrace(text, trace, why)) {
        error = "can't replay '" + options.replayPath + "': " + why;
        code = kExitUsage;
        return nullptr;
      }
      // Without an action of the caller's the replay still stops: every
      // call after the difference fails as on a device that went away.
      if (!diverged) diverged = [](const std::string&) {};
      return std::make_unique<ReplaySource>(std::move(trace), options.replaySpeed, std::move(diverged),
                                            config.m_TimeoutTime);
    }
  }
  error = "no such kind of device";
  code = kExitUsage;
  return nullptr;
}
