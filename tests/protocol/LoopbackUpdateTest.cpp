#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/protocol/Handshake.h"
#include "tests/protocol/ProtocolRig.h"
#include "transport/loopback/LoopbackHIDDevice.h"
#include "transport/sim/LoopbackServer.h"

namespace {

using Events = std::vector<std::string>;

// The rig's device model served on a free port, as `simulate` serves it to
// another process.
class OverLoopback {
 public:
  explicit OverLoopback(ProtocolRig& rig) : server_(rig.model, noWait()) {
    EXPECT_TRUE(server_.listen(0));
    serving_ = std::thread([this] { server_.serve(); });
  }
  ~OverLoopback() {
    server_.stop();
    serving_.join();
  }
  uint16_t port() const { return server_.port(); }

 private:
  CLoopbackServer server_;
  std::thread serving_;
};

TEST(UpdateOverLoopback, WindowsUsesTheDeviceConnectOpened) {
  ProtocolRig rig(Platform::Windows);
  OverLoopback loopback(rig);
  CLoopbackHIDDevice device(loopback.port());
  ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
  EXPECT_EQ(rig.window.logLines().back(), "Current version: v01.02");
  rig.window.clear();
  EXPECT_TRUE(runWorker(rig.session, device, rig.window).succeeded);
  EXPECT_EQ(rig.window.events(), (Events{"log: Update complete. New version is 03.1C",
                                         "box: Update complete. New version is 03.1C", "update: off"}));
  EXPECT_EQ(rig.window.progressPos(), 1000);
  for (const BinSection& section : rig.session.config.m_BinSection) {
    EXPECT_EQ(rig.flashOf(section), rig.imageOf(section));
  }
}

// Connect and the worker each open a device object of their own; the server
// takes the worker's connection once Connect's object has let go.
TEST(UpdateOverLoopback, MacConnectAndWorkerEachOpenTheirOwn) {
  ProtocolRig rig(Platform::Mac);
  OverLoopback loopback(rig);
  {
    CLoopbackHIDDevice connectObject(loopback.port());
    ASSERT_TRUE(connectDevice(rig.session, connectObject, rig.window));
  }
  rig.window.clear();
  CLoopbackHIDDevice workerObject(loopback.port());
  const WorkerOutcome outcome = runWorker(rig.session, workerObject, rig.window);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.msgContext, "Update complete. New version is 03.1c");
  EXPECT_EQ(outcome.badgeText, "Complete!");
  for (const BinSection& section : rig.session.config.m_BinSection) {
    EXPECT_EQ(rig.flashOf(section), rig.imageOf(section));
  }
}

// The device closes the connection after its last answer: the read of the
// next reply finds it gone, and the later attempts cannot even write.
TEST(UpdateOverLoopback, DeviceClosingMidDownload) {
  struct Case {
    Platform platform;
    Events events;
  };
  const Case cases[] = {
      {Platform::Windows,
       {"log: Read data reply fail(1225)", "log: Write data fail(1211)", "log: Write data fail(1211)",
        "update: off", "log: Device download data Error(1276)", "box: Device download data Error(1276)"}},
      {Platform::Mac,
       {"log: Read data reply fail(1197)", "log: Write data fail(1183)", "log: Write data fail(1183)",
        "update: off", "log: Device download data Error(1248)"}},
  };
  for (const Case& c : cases) {
    ProtocolRig rig(c.platform);
    rig.setFaults({"--vanish-after", "6"});  // start, erase, four blocks
    OverLoopback loopback(rig);
    CLoopbackHIDDevice device(loopback.port());
    ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
    rig.window.clear();
    EXPECT_FALSE(runWorker(rig.session, device, rig.window).succeeded);
    EXPECT_EQ(rig.window.events(), c.events);
    EXPECT_DOUBLE_EQ(rig.session.progress.load(), 4 * 6.25);
  }
}

}  // namespace
