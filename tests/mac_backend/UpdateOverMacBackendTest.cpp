// A whole update as the macOS program runs it: Connect on the main thread with
// a device object of its own, then the update on a worker thread that opens
// another one on its own run loop; the protocol talks to the simulated device
// through the backend and the stand-ins.
#include <gtest/gtest.h>

#include <AppleStandins/SimulatedHID.h>
#include <AppleStandins/SimulatedUpdaterDevice.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "tests/mac_backend/ScriptedDevice.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "tests/support/RecordingWindow.h"
#include "transport/mac/MacHIDDevice.h"

namespace {

using Lines = std::vector<std::string>;

class DiscardLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

// Any bytes will do: the sequence sends the image as it is.
void fillImage(CBinBuffer& image, uint32_t size) {
  image = CBinBuffer(static_cast<int32_t>(size));
  for (uint32_t i = 0; i < size; ++i) image.m_pBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
}

// The version the device reports once it holds the image: each section's
// version bytes, as small hexadecimal pairs joined by dots.
std::string versionOf(const CBinBuffer& image, const UpdaterConfig& config) {
  std::string text;
  for (const BinSection& section : config.m_BinSection) {
    for (int32_t i = 0; i < section.verLen; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", image.m_pBuffer[section.verAddr + i]);
      text += (text.empty() ? "" : ".") + std::string(pair);
    }
  }
  return text;
}

Lines times(int n, const std::string& line) { return Lines(static_cast<size_t>(n), line); }

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class UpdateOverMacBackendTest : public ::testing::Test {
 protected:
  UpdateOverMacBackendTest() {
    DiscardLog log;
    loaded_ = loadConfig(builtinConfigDocument(), Platform::Mac, session_.config, log);
    fillImage(session_.binBuffer, session_.config.m_BinSize);
  }
  void TearDown() override { standin::unplugAllDevices(); }

  // Connect, on this (the main) thread; the device object goes with it.
  bool connect() {
    StdoutCapture out;
    bool accepted;
    {
      CMacHIDDevice device;
      accepted = connectDevice(session_, device, window_);
    }
    EXPECT_EQ(out.lines(), (Lines{"run loop", "attach callback"}));
    window_.clear();
    return accepted;
  }

  // Runs the update on a worker thread, as the application does, and returns
  // what the backend wrote to standard output meanwhile.
  Lines runOnWorker(bool& result) {
    beginUpdate(session_);
    StdoutCapture out;
    std::thread worker([&] {
      CMacHIDDevice device;
      result = runUpdate(session_, device, window_, [](int) {});
    });
    worker.join();
    return out.lines();
  }

  std::shared_ptr<SimulatedUpdaterDevice> plugSimulated(const SimFaults& faults) {
    std::shared_ptr<SimulatedUpdaterDevice> sim = SimulatedUpdaterDevice::forBuiltinConfig();
    if (!sim) return nullptr;
    sim->model().setFaults(faults);
    standin::plugDevice(sim);
    return sim;
  }

  bool loaded_ = false;
  UpdaterSession session_{Platform::Mac};
  RecordingWindow window_;
};

TEST_F(UpdateOverMacBackendTest, AWholeUpdateWritesTheImageAndEndsWithTheNewVersion) {
  ASSERT_TRUE(loaded_);
  std::shared_ptr<SimulatedUpdaterDevice> sim = plugSimulated(SimFaults{});
  ASSERT_TRUE(sim);
  ASSERT_TRUE(connect());

  bool result = false;
  const Lines out = runOnWorker(result);

  const std::string done = "Update complete. New version is " + versionOf(session_.binBuffer, session_.config);
  EXPECT_TRUE(result);
  EXPECT_EQ(window_.events(), (Lines{"log: " + done, "update: off"}));
  EXPECT_EQ(session_.msgContext, done);
  EXPECT_EQ(session_.badgeText, "Complete!");
  EXPECT_FALSE(session_.isUpdating);
  EXPECT_NEAR(session_.progress.load(), 1000.0, 0.01);
  EXPECT_EQ(out, (Lines{"run loop", "attach callback"}));

  std::lock_guard<std::mutex> lock(sim->modelMutex());
  for (const BinSection& section : session_.config.m_BinSection) {
    std::vector<uint8_t> flash(static_cast<size_t>(section.size));
    ASSERT_TRUE(sim->model().readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                                       static_cast<uint32_t>(section.size)));
    EXPECT_EQ(flash, std::vector<uint8_t>(session_.binBuffer.m_pBuffer + section.binStartAddr,
                                          session_.binBuffer.m_pBuffer + section.binStartAddr + section.size));
  }
  EXPECT_FALSE(sim->model().inUpgradeMode()) << "the end code was accepted";
}

TEST_F(UpdateOverMacBackendTest, FailuresEndTheRunWithTheMacTextsAndSiteNumbers) {
  ASSERT_TRUE(loaded_);
  const int n = session_.config.m_ErrorReTryCount;
  struct Case {
    const char* name;
    bool present;  // at Update; it was there for Connect
    SimFaults faults;
    Lines events;
    std::string msgContext;
    Lines out;
  };
  const Case cases[] = {
      {"device gone when Update is pressed", false, {}, {"syslog: Can't connect to device(1011)"},
       "Can't connect to device(1014)", {"run loop"}},
      {"erase refused on every attempt", true, {{{SimFaultType::Refuse, SimCommand::Erase, -1}}, -1, 0},
       times(n, "log: Can't erase mcu(1066)") + Lines{"update: off", "log: Device Erase Flash Error(1106)"},
       "Device Erase Flash Error(1106)", {"run loop", "attach callback"}},
      {"a data report refused on every attempt", true, {{{SimFaultType::Refuse, SimCommand::Data, -1}}, -1, 0},
       times(n, "log: Can't write data(1208)") + Lines{"update: off", "log: Device download data Error(1248)"},
       "Device download data Error(1248)", {"run loop", "attach callback"}},
      {"unplugged during the download", true, {{}, 3, 0},  // start, erase, one block
       times(n, "log: Write data fail(1183)") + Lines{"update: off", "log: Device download data Error(1248)"},
       "Device download data Error(1248)", {"run loop", "attach callback", "detach callback"}},
      {"end code refused on every attempt", true, {{{SimFaultType::Refuse, SimCommand::End, -1}}, -1, 0},
       times(n, "log: Can't enter into end mode(1420)") + Lines{"update: off", "log: Write end code fail(1460)"},
       "Write end code fail(1460)", {"run loop", "attach callback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<SimulatedUpdaterDevice> sim = plugSimulated(c.faults);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(connect());
    if (!c.present) standin::unplugDevice(*sim);
    bool result = true;
    const Lines out = runOnWorker(result);
    EXPECT_FALSE(result);
    EXPECT_EQ(window_.events(), c.events);
    EXPECT_EQ(session_.msgContext, c.msgContext);
    EXPECT_EQ(session_.badgeText, "Error");
    EXPECT_FALSE(session_.isUpdating);
    EXPECT_EQ(out, c.out);
    standin::unplugAllDevices();
  }
}

// Ids that failed to convert, or are 0, would drop out of the macOS matching
// and let every HID device present match: here a keyboard that shares the
// product id, and one that shares nothing. Neither may be opened or sent a
// report; the core decides "not found" before the backend is asked.
TEST_F(UpdateOverMacBackendTest, IdsThatAreNoUsbIdsOpenNothing) {
  struct Case {
    const char* vid;
    const char* pid;
  };
  const Case cases[] = {{"5A3C", "0x7C21"}, {"0x0", "0x7C21"}, {"0x5A3C", "7C21"}, {"5A3C", "7C21"},
                        {"0x10000", "0x7C21"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vid) + ":" + c.pid);
    std::string document = builtinConfigDocument();
    document.replace(document.find("<vid>0x5A3C</vid>"), 17, std::string("<vid>") + c.vid + "</vid>");
    document.replace(document.find("<pid>0x7C21</pid>"), 17, std::string("<pid>") + c.pid + "</pid>");
    UpdaterSession session(Platform::Mac);
    DiscardLog log;
    ASSERT_TRUE(loadConfig(document, Platform::Mac, session.config, log));
    std::shared_ptr<ScriptedDevice> samePid = ScriptedDevice::plugged(0x1234, 0x7C21);
    std::shared_ptr<ScriptedDevice> other = ScriptedDevice::plugged(0x05AC, 0x0250);

    StdoutCapture out;
    RecordingWindow window;
    {
      CMacHIDDevice device;
      EXPECT_FALSE(connectDevice(session, device, window));
    }
    bool result = true;
    beginUpdate(session);
    std::thread worker([&] {
      CMacHIDDevice device;
      result = runUpdate(session, device, window, [](int) {});
    });
    worker.join();

    EXPECT_FALSE(result);
    EXPECT_TRUE(out.lines().empty()) << "the backend was not even asked";
    EXPECT_TRUE(samePid->received().empty());
    EXPECT_TRUE(other->received().empty());
    EXPECT_EQ(session.msgContext, "Can't connect to device(1014)");
    standin::unplugAllDevices();
  }
}

}  // namespace
