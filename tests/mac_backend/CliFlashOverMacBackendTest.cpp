// updater-cli's flash path (Connect, then Update with its progress timer)
// over the macOS backend and the stand-ins, for one device and for several:
// listing, choosing by path or serial, writing all at once, and saying why a
// device could not be opened. A macOS device object belongs to the run loop
// of the thread that opened it; the double below makes that rule a hard one,
// so a device handed from one thread to another fails at once instead of
// waiting for replies that never come.
#include <gtest/gtest.h>

#include <AppleStandins/SimulatedHID.h>
#include <AppleStandins/SimulatedUpdaterDevice.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "cli/output/TerminalWindow.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/UpdateSupervisor.h"
#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "tests/support/RecordingWindow.h"
#include "transport/HIDDiagnostics.h"
#include "transport/PlatformHID.h"
#include "transport/mac/MacHIDDevice.h"
#include "transport/sim/SimConfig.h"

namespace {

// Passes every call on to the device, but only from the thread that opened
// it; a call from any other thread is refused as a gone device's would be,
// and counted.
class OpenerThreadOnly : public CHIDDevice {
 public:
  OpenerThreadOnly(std::unique_ptr<CHIDDevice> inner, std::atomic<int>& refused)
      : inner_(std::move(inner)), refused_(refused) {}

  int open(int vid, int pid, int timeoutMs) override {
    if (foreign()) return 0;
    opener_ = std::this_thread::get_id();
    opened_ = true;
    return inner_->open(vid, pid, timeoutMs);
  }
  int send(const unsigned char* report, int len) override { return foreign() ? -1 : inner_->send(report, len); }
  int recv(unsigned char* buffer, int len) override { return foreign() ? -1 : inner_->recv(buffer, len); }
  int discardPending(int waitMs) override { return foreign() ? -1 : inner_->discardPending(waitMs); }
  void close() override {
    if (!foreign()) inner_->close();
  }
  ~OpenerThreadOnly() override { foreign(); }  // the inner object goes with it, on this thread

 private:
  bool foreign() {
    if (!opened_ || std::this_thread::get_id() == opener_) return false;
    ++refused_;
    return true;
  }

  std::unique_ptr<CHIDDevice> inner_;
  std::atomic<int>& refused_;
  std::thread::id opener_;
  bool opened_ = false;
};

// Makes each device object on the thread that asks, as the command line
// asks on the device's own thread.
class MacSource : public IDeviceSource {
 public:
  explicit MacSource(std::atomic<int>& refused) : refused_(refused) {}
  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override { return {}; }
  std::unique_ptr<CHIDDevice> create(const std::string&) override {
    ++made;
    return std::make_unique<OpenerThreadOnly>(std::make_unique<CMacHIDDevice>(), refused_);
  }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }
  bool single() const override { return true; }

  int made = 0;

 private:
  std::atomic<int>& refused_;
};

class DiscardLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

std::vector<std::string> linesOf(FILE* file) {
  std::vector<std::string> lines;
  std::rewind(file);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class CliFlashOverMacBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command line speaks with the Windows program's texts.
    DiscardLog log;
    ASSERT_TRUE(loadConfig(builtinConfigDocument(), Platform::Windows, session_.config, log));
    std::string error;
    ASSERT_TRUE(makeImage(session_.config, {}, session_.binBuffer, error)) << error;
    session_.isVerifyed = true;
    sim_ = SimulatedUpdaterDevice::forBuiltinConfig();
    ASSERT_TRUE(sim_);
    standin::plugDevice(sim_);
  }
  void TearDown() override { standin::unplugAllDevices(); }

  bool flashHoldsImage() {
    std::lock_guard<std::mutex> lock(sim_->modelMutex());
    for (const BinSection& section : session_.config.m_BinSection) {
      std::vector<uint8_t> flash(static_cast<size_t>(section.size));
      if (!sim_->model().readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                                   static_cast<uint32_t>(section.size))) {
        return false;
      }
      const uint8_t* image = session_.binBuffer.m_pBuffer + section.binStartAddr;
      if (flash != std::vector<uint8_t>(image, image + section.size)) return false;
    }
    return true;
  }

  UpdaterSession session_{Platform::Windows};
  std::shared_ptr<SimulatedUpdaterDevice> sim_;
  std::atomic<int> refused_{0};
};

TEST_F(CliFlashOverMacBackend, RunsTheDevicesWholeLifeOnOneThread) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  TerminalWindow window(out, err, false);
  MacSource source(refused_);

  // The backend's diagnostic lines stay out of the log, as updater-cli has it.
  FILE* const saved = hidDiagnosticStream();
  hidDiagnosticStream() = err;
  StdoutCapture stdoutLines;
  std::vector<std::unique_ptr<DeviceJob>> jobs;
  jobs.push_back(std::make_unique<DeviceJob>(window, HIDDeviceInfo{}, "", session_));
  SupervisorSettings settings;
  settings.pause = false;
  const int code = superviseUpdates(jobs, {}, source, session_.config, window, settings);
  jobs.clear();
  const std::vector<std::string> straySdout = stdoutLines.lines();
  hidDiagnosticStream() = saved;

  EXPECT_EQ(code, kExitSuccess);
  EXPECT_EQ(refused_.load(), 0);
  // Made, used and destroyed on the device's thread: a call or a
  // destruction from another one would have been refused and counted.
  EXPECT_EQ(source.made, 1);
  const std::vector<std::string> log = linesOf(out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Update complete. New version is 01.01");
  EXPECT_TRUE(straySdout.empty());
  const std::vector<std::string> diagnostics = linesOf(err);
  ASSERT_GE(diagnostics.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(diagnostics.begin(), diagnostics.begin() + 2),
            (std::vector<std::string>{"run loop", "attach callback"}));
  EXPECT_TRUE(flashHoldsImage());
  std::fclose(out);
  std::fclose(err);
}

// The sequence the command line once had: Connect opens the device on this
// thread, the update worker uses it from another. The double refuses it at
// once; macOS would never deliver a reply to the worker, after the erase
// code had already gone out.
TEST_F(CliFlashOverMacBackend, TheDoubleRefusesADeviceHandedToAnotherThread) {
  RecordingWindow window;
  OpenerThreadOnly device(std::make_unique<CMacHIDDevice>(), refused_);
  StdoutCapture quiet;
  ASSERT_TRUE(connectDevice(session_, device, window));
  beginUpdate(session_);
  bool succeeded = true;
  std::thread worker([&] { succeeded = runUpdate(session_, device, window, [](int) {}); });
  worker.join();
  EXPECT_FALSE(succeeded);
  EXPECT_GT(refused_.load(), 0);
  EXPECT_EQ(window.logLines().back(), "Device erase flash error(1135)");
}

// The devices of the platform's seam, each object behind the double, made on
// the thread that asks for it.
class ThreadCheckedPlatformSource : public IDeviceSource {
 public:
  explicit ThreadCheckedPlatformSource(std::atomic<int>& refused) : refused_(refused) {}
  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    return listPlatformHIDDevices(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID));
  }
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    return std::make_unique<OpenerThreadOnly>(path.empty() ? createPlatformHIDDevice() : createPlatformHIDDeviceAt(path),
                                              refused_);
  }
  HIDAbsence whyAbsent(const UpdaterConfig& config) override {
    return explainPlatformHIDAbsence(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID));
  }

 private:
  std::atomic<int>& refused_;
};

// Holds each device's first report until every device of the meeting has had
// one, or until a bound: the devices met only if they were written at once.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_ >= expected_; })) missed_ = true;
  }
  bool everyoneMet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_ >= expected_ && !missed_;
  }

 private:
  const int expected_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool missed_ = false;
};

// The simulated updater device, noting how many reports it heard and on
// which threads they were written.
class WatchedUpdaterDevice : public SimulatedUpdaterDevice {
 public:
  WatchedUpdaterDevice(const UpdaterConfig& config, const std::string& serial)
      : SimulatedUpdaterDevice(simSettingsFor(config), config.m_DeviceName, serial) {}

  bool setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) override {
    bool first;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      first = heard_++ == 0;
      writers_.insert(std::this_thread::get_id());
    }
    if (first && meeting) meeting->arrive();
    return SimulatedUpdaterDevice::setReport(type, reportID, data, length);
  }

  int heard() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  std::set<std::thread::id> writers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_;
  }

  std::shared_ptr<Meeting> meeting;  // set before the device is plugged in

 private:
  mutable std::mutex mutex_;
  int heard_ = 0;
  std::set<std::thread::id> writers_;
};

std::string pathOf(const standin::SimulatedHIDDevice& device) {
  char path[40];
  std::snprintf(path, sizeof path, "IOService:0x%llx", static_cast<unsigned long long>(device.registryEntryID()));
  return path;
}

// Three devices with the configured ids and the serials MAC0001 to MAC0003,
// and updater-cli's commands run over them in this process.
class CliManyMacDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    DiscardLog log;
    ASSERT_TRUE(loadConfig(builtinConfigDocument(), Platform::Windows, config_, log));
    ASSERT_TRUE(loadConfig(builtinConfigDocument(), Platform::Mac, deviceConfig_, log));
    std::string error;
    ASSERT_TRUE(makeImage(config_, {}, image_, error)) << error;
    imagePath_ = ::testing::TempDir() + "mac-many-" + std::to_string(std::random_device{}()) + ".bin";
    ASSERT_TRUE(image_.SaveFile(imagePath_));
    savedDiagnostics_ = hidDiagnosticStream();
    startCase();
  }
  void TearDown() override {
    endCase();
    hidDiagnosticStream() = savedDiagnostics_;
    std::remove(imagePath_.c_str());
  }

  // New devices, none plugged in yet, and empty output streams. The
  // backend's diagnostic lines go to a stream of their own, as updater-cli
  // keeps them out of its log.
  void startCase() {
    endCase();
    for (const char* serial : {"MAC0001", "MAC0002", "MAC0003"}) {
      devices_.push_back(std::make_shared<WatchedUpdaterDevice>(deviceConfig_, serial));
    }
    refused_ = 0;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    diagnostics_ = std::tmpfile();
    ASSERT_TRUE(out_ && err_ && diagnostics_);
    hidDiagnosticStream() = diagnostics_;
  }
  void endCase() {
    standin::unplugAllDevices();
    devices_.clear();
    for (FILE** file : {&out_, &err_, &diagnostics_}) {
      if (*file != nullptr) std::fclose(*file);
      *file = nullptr;
    }
    hidDiagnosticStream() = savedDiagnostics_;
  }

  void plugAll() {
    for (const auto& device : devices_) standin::plugDevice(device);
  }

  CliOptions options(std::vector<std::string> args) {
    const ParseResult parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.options;
  }

  int flash(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"flash", imagePath_, "--no-pause"};
    args.insert(args.end(), extra.begin(), extra.end());
    DeviceChoice choice(std::make_unique<ThreadCheckedPlatformSource>(refused_));
    TerminalWindow window(out_, err_, false);
    return runFlash(options(args), window, choice);
  }

  bool flashHoldsImage(WatchedUpdaterDevice& device) {
    std::lock_guard<std::mutex> lock(device.modelMutex());
    for (const BinSection& section : config_.m_BinSection) {
      std::vector<uint8_t> flash(static_cast<size_t>(section.size));
      if (!device.model().readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                                    static_cast<uint32_t>(section.size))) {
        return false;
      }
      const uint8_t* image = image_.m_pBuffer + section.binStartAddr;
      if (flash != std::vector<uint8_t>(image, image + section.size)) return false;
    }
    return true;
  }

  std::string listed(const WatchedUpdaterDevice& device) const {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", config_.m_iVID, config_.m_iPID);
    return pathOf(device) + "  " + ids + "  " + config_.m_DeviceName + "  serial " + device.identity().serial;
  }

  UpdaterConfig config_ = initialConfig(Platform::Windows);   // as the command line reads it
  UpdaterConfig deviceConfig_ = initialConfig(Platform::Mac);  // as the devices were made for
  CBinBuffer image_;
  std::string imagePath_;
  std::vector<std::shared_ptr<WatchedUpdaterDevice>> devices_;
  std::atomic<int> refused_{0};
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  FILE* diagnostics_ = nullptr;
  FILE* savedDiagnostics_ = nullptr;
};

TEST_F(CliManyMacDevices, ListShowsEveryDeviceUnderItsServicePathWithItsSerial) {
  plugAll();
  TerminalWindow window(out_, err_, false);
  EXPECT_EQ(runList(options({"list"}), window), kExitSuccess);
  EXPECT_EQ(linesOf(out_), (std::vector<std::string>{listed(*devices_[0]), listed(*devices_[1]), listed(*devices_[2])}));
  for (const auto& device : devices_) EXPECT_EQ(device->heard(), 0) << "listing wrote to a device";
}

TEST_F(CliManyMacDevices, PathOrSerialChoosesOneAndOnlyThatOneHearsAnyReport) {
  struct Case {
    const char* name;
    const char* option;
    int device;  // the one named, and the one that must be written
  };
  const Case cases[] = {
      {"by serial", "--serial", 1},
      {"by path", "--path", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    plugAll();
    const WatchedUpdaterDevice& named = *devices_[static_cast<size_t>(c.device)];
    const std::string value = std::string(c.option) == "--serial" ? named.identity().serial : pathOf(named);
    EXPECT_EQ(flash({c.option, value}), kExitSuccess);
    EXPECT_EQ(refused_.load(), 0);
    for (size_t i = 0; i < devices_.size(); ++i) {
      SCOPED_TRACE(i);
      const bool chosen = static_cast<int>(i) == c.device;
      EXPECT_EQ(devices_[i]->heard() > 0, chosen);
      EXPECT_EQ(flashHoldsImage(*devices_[i]), chosen);
    }
  }
}

TEST_F(CliManyMacDevices, SeveralWithNoneChosenAreRefusedWithTheList) {
  plugAll();
  EXPECT_EQ(flash({}), kExitAmbiguous);
  EXPECT_EQ(linesOf(err_), (std::vector<std::string>{
                               "updater-cli: 3 devices match; choose one with --path PATH or --serial SERIAL:",
                               "  " + listed(*devices_[0]), "  " + listed(*devices_[1]),
                               "  " + listed(*devices_[2])}));
  for (const auto& device : devices_) EXPECT_EQ(device->heard(), 0);
}

// Each device's first report waits until the others have had theirs: the
// run ends only if the three were written at once, on three threads, each
// of which opened its own device object.
TEST_F(CliManyMacDevices, FlashAllWritesEveryDeviceAtOnceEachOnItsOwnThread) {
  auto meeting = std::make_shared<Meeting>(3);
  for (const auto& device : devices_) device->meeting = meeting;
  plugAll();

  EXPECT_EQ(flash({"--all"}), kExitSuccess);

  EXPECT_TRUE(meeting->everyoneMet());
  EXPECT_EQ(refused_.load(), 0);
  std::set<std::thread::id> threads;
  for (size_t i = 0; i < devices_.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(flashHoldsImage(*devices_[i]));
    const std::set<std::thread::id> writers = devices_[i]->writers();
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_NE(*writers.begin(), std::this_thread::get_id());
    threads.insert(*writers.begin());
  }
  EXPECT_EQ(threads.size(), 3u);
}

TEST_F(CliManyMacDevices, AnOpenRefusedOrHeldElsewhereSaysWhy) {
  struct Case {
    const char* name;
    IOReturn openResult;
    bool bySerial;
    const char* says;
  };
  const Case cases[] = {
      {"not permitted", kIOReturnNotPermitted, false, "Privacy & Security \xE2\x86\x92 Input Monitoring"},
      {"not permitted, named by serial", kIOReturnNotPermitted, true, "Privacy & Security \xE2\x86\x92 Input Monitoring"},
      {"held by another program", kIOReturnExclusiveAccess, false, "but in use by another program"},
      {"held, named by serial", kIOReturnExclusiveAccess, true, "but in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    devices_[0]->setOpenResult(c.openResult);
    standin::plugDevice(devices_[0]);
    EXPECT_EQ(flash(c.bySerial ? std::vector<std::string>{"--serial", "MAC0001"} : std::vector<std::string>{}),
              kExitNoDevice);
    const std::vector<std::string> err = linesOf(err_);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind("updater-cli: the device is there (" + listed(*devices_[0]) + ")", 0), 0u) << err.back();
    EXPECT_NE(err.back().find(c.says), std::string::npos) << err.back();
    EXPECT_EQ(devices_[0]->heard(), 0);
  }
}

}  // namespace
