// The devices the stand-in can present: the simulated updater device in this
// process, the loopback device of another process, and the list that names
// them. Each is reached through the macOS backend, as the application would.
#include <gtest/gtest.h>

#include <AppleStandins/SimulatedHID.h>
#include <AppleStandins/SimulatedUpdaterDevice.h>
#include <AppleStandins/TcpDevice.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "tests/mac_backend/ScriptedDevice.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "transport/PlatformHID.h"
#include "transport/mac/MacHIDDevice.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimConfig.h"

namespace {

using Lines = std::vector<std::string>;

class DiscardLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

// A failed load is reported with EXPECT because ASSERT needs a function that returns void; the
// config is returned in either case.
UpdaterConfig builtinConfig() {
  UpdaterConfig config = initialConfig(Platform::Mac);
  DiscardLog log;
  EXPECT_TRUE(loadConfig(builtinConfigDocument(), Platform::Mac, config, log));
  return config;
}

// Builds a 32-byte report, zero except for two header bytes and the code. A reply differs in its
// second byte, 0x49 where a command has 0x4F.
Bytes command(uint8_t code) {
  Bytes report(32, 0);
  report[0] = 0x55;
  report[1] = 0x4F;
  report[2] = code;
  return report;
}

const Bytes kStart = command(0xC4);

// The device's answer to the start code: reply header and the accept status.
bool acceptsStart(const Bytes& reply) { return reply[0] == 0x55 && reply[1] == 0x49 && reply[2] == 0xF4; }

// The capture lasts until the return value is computed, so what the backend prints during the open
// stays out of the test output and out of a capture begun later. Callers compare the result with
// the number of devices they expect to be opened.
int openQuietly(CMacHIDDevice& device, const UpdaterConfig& config) {
  StdoutCapture quiet;
  return device.open(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID), 60000);
}

// A loopback device served from this process, as another process would.
class ServedDevice {
 public:
  // The server is handed model_, so model_ has to be declared, and thereby constructed, before
  // server_. The thread starts only after a successful listen and captures this, so the object
  // must stay in place until stop() has joined it. No fixed port is asked for; tests read the one
  // in use from port().
  explicit ServedDevice(const UpdaterConfig& config) : model_(simSettingsFor(config)), server_(model_, noWait()) {
    listening_ = server_.listen(0);
    if (listening_) serving_ = std::thread([this] { server_.serve(); });
  }
  ~ServedDevice() { stop(); }

  bool listening() const { return listening_; }
  uint16_t port() const { return server_.port(); }
  const CSimDevice& model() const { return model_; }
  // The device goes away: its connection closes.
  void stop() {
    // The server is stopped first, because the join waits for serve() to return. The joinable
    // check allows a second call: a test may stop the device itself and the destructor then does
    // so again.
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

 private:
  CSimDevice model_;
  CLoopbackServer server_;
  bool listening_ = false;
  std::thread serving_;
};

class StandinDevicesTest : public ::testing::Test {
 protected:
  // Plugged devices belong to the process, not to the fixture, so one left behind could be opened
  // by the next test.
  void TearDown() override { standin::unplugAllDevices(); }
  const UpdaterConfig config_ = builtinConfig();
};

TEST_F(StandinDevicesTest, TheSimulatedUpdaterDeviceAnswersThroughTheBackend) {
  std::shared_ptr<SimulatedUpdaterDevice> sim = SimulatedUpdaterDevice::forBuiltinConfig();
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->identity().vendorID, static_cast<int>(config_.m_iVID));
  EXPECT_EQ(sim->identity().productID, static_cast<int>(config_.m_iPID));
  standin::plugDevice(sim);

  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, config_), 1);
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  Bytes reply(32, 0);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_TRUE(acceptsStart(reply));
  // The model is shared with the code that handles reports, so it is read under its mutex.
  std::lock_guard<std::mutex> lock(sim->modelMutex());
  EXPECT_TRUE(sim->model().inUpgradeMode());
}

TEST_F(StandinDevicesTest, ASimulatedDeviceThatVanishesIsUnplugged) {
  std::shared_ptr<SimulatedUpdaterDevice> sim = SimulatedUpdaterDevice::forBuiltinConfig();
  ASSERT_TRUE(sim);
  SimFaults faults;
  faults.vanishAfter = 1;  // answers the first report, then is gone
  // The faults are set before plugging, while the backend cannot reach the model yet, so the mutex
  // is not taken.
  sim->model().setFaults(faults);
  standin::plugDevice(sim);

  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, config_), 1);
  Bytes reply(32, 0);
  // Begun after the open, so that the list compared below holds only what the transfers and the
  // removal print.
  StdoutCapture out;
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_TRUE(acceptsStart(reply));
  EXPECT_EQ(device.send(kStart.data(), 32), -1);
  EXPECT_EQ(device.recv(reply.data(), 32), -1);
  // The removal came in the same pass as the answer.
  EXPECT_EQ(out.lines(), Lines{"detach callback"});
}

TEST_F(StandinDevicesTest, TheLoopbackDeviceOfAnotherProcessAnswersAndGoesAwayWithItsConnection) {
  ServedDevice served(config_);
  ASSERT_TRUE(served.listening());
  std::shared_ptr<TcpDevice> tcp = TcpDevice::connect(served.port());
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->identity().vendorID, static_cast<int>(config_.m_iVID));
  EXPECT_EQ(tcp->identity().productID, static_cast<int>(config_.m_iPID));
  standin::plugDevice(tcp);
  tcp->startReading();

  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, config_), 1);
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  Bytes reply(32, 0);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_TRUE(acceptsStart(reply));

  // Returns once the serving thread has ended. The capture can start afterwards because the
  // removal is expected to be handled inside the recv below, when this thread's run loop runs, and
  // not at the moment the connection closes.
  served.stop();
  StdoutCapture out;
  EXPECT_EQ(device.recv(reply.data(), 32), -1);
  EXPECT_EQ(out.lines(), (Lines{"detach callback", "CHIDDevice_recv, device not open"}));
  EXPECT_EQ(device.send(kStart.data(), 32), -1);
}

TEST_F(StandinDevicesTest, NothingListeningMeansNoTcpDevice) {
  ServedDevice served(config_);
  ASSERT_TRUE(served.listening());
  // The port comes from a server that was really listening a moment ago; a number written into the
  // test might belong to some other program.
  const uint16_t port = served.port();
  served.stop();
  EXPECT_FALSE(TcpDevice::connect(port));
}

TEST_F(StandinDevicesTest, TheDeviceListPlugsWhatItNames) {
  struct Case {
    std::string list;  // "PORT" stands for the port of a served device
    // Expected result of plugDevicesFromList: false as soon as one entry is not understood.
    bool plugsAll;
    // Expected result of the open, which is separate from plugsAll. "bogus,sim" fails as a list
    // but still plugs the sim, giving 1, while "sim --serial A1 --held" is a good list whose
    // device does not let itself be opened, giving 0.
    int found;
  };
  const Case cases[] = {
      {"sim", true, 1},
      {" sim , ", true, 1},
      {"sim --refuse start:1", true, 1},
      {"tcp:PORT", true, 1},
      {"sim,tcp:PORT", true, 2},
      {"", true, 0},
      {"simulator", false, 0},
      {"sim --no-such-fault", false, 0},
      {"sim --refuse", false, 0},
      {"sim --serial", false, 0},
      {"sim --serial A1 --held", true, 0},
      {"tcp:", false, 0},
      {"tcp:0", false, 0},
      {"tcp:70000", false, 0},
      {"tcp:12ab", false, 0},
      {"bogus,sim", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Started afresh for each case, with or without a tcp entry, and alive until the end of the
    // loop body, so its port answers during the open.
    ServedDevice served(config_);
    ASSERT_TRUE(served.listening());
    std::string list = c.list;
    const size_t at = list.find("PORT");
    if (at != std::string::npos) list.replace(at, 4, std::to_string(served.port()));
    EXPECT_EQ(standin::plugDevicesFromList(list), c.plugsAll);
    {
      CMacHIDDevice device;
      EXPECT_EQ(openQuietly(device, config_), c.found);
    }
    // TearDown runs once, after the whole table, so each case has to clear its own devices or the
    // next one would find too many.
    standin::unplugAllDevices();
  }
}

TEST_F(StandinDevicesTest, FaultOptionsReachTheSimulatedDevice) {
  // The count of 1 is used up by the first start code, so the same open device accepts the second.
  ASSERT_TRUE(standin::plugDevicesFromList("sim --refuse start:1"));
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, config_), 1);
  Bytes reply(32, 0);
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_FALSE(acceptsStart(reply)) << "the first start code is refused";
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_TRUE(acceptsStart(reply));
}

// Each simulated device of the list has its own serial and its own answer
// to an open, next to its loader's faults.
TEST_F(StandinDevicesTest, EachListedDeviceHasItsOwnSerialAndOpenResult) {
  ASSERT_TRUE(standin::plugDevicesFromList(
      "sim --serial A1 --refuse start:1, sim --held --serial A2, sim --not-permitted --serial A3"));
  // Listing does not depend on opening: the held and the not-permitted device appear too, in the
  // order of the list, although the open below succeeds for one device only.
  std::vector<std::string> serials;
  for (const HIDDeviceInfo& info : listPlatformHIDDevices(static_cast<int>(config_.m_iVID),
                                                          static_cast<int>(config_.m_iPID))) {
    serials.push_back(info.serial);
  }
  EXPECT_EQ(serials, (Lines{"A1", "A2", "A3"}));

  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, config_), 1) << "only the first lets itself be opened";
  Bytes reply(32, 0);
  ASSERT_EQ(device.send(kStart.data(), 32), 32);
  ASSERT_EQ(device.recv(reply.data(), 32), 32);
  EXPECT_FALSE(acceptsStart(reply)) << "its own fault";
}

}  // namespace
