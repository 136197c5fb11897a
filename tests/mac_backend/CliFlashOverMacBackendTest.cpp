// updater-cli's flash path (Connect, then Update with its progress timer)
// over the macOS backend and the stand-ins. A macOS device object belongs
// to the run loop of the thread that opened it; the double below makes that
// rule a hard one, so a device handed from one thread to another fails at
// once instead of waiting for replies that never come.
#include <gtest/gtest.h>

#include <AppleStandins/SimulatedHID.h>
#include <AppleStandins/SimulatedUpdaterDevice.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
#include "transport/mac/MacHIDDevice.h"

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

}  // namespace
