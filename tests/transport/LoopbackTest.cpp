#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "transport/loopback/LoopbackHIDDevice.h"
#include "transport/loopback/LoopbackIo.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimDevice.h"

namespace {

constexpr int kVid = 0x5A3C, kPid = 0x7C21;
// Long enough never to run out on a busy machine; reads that get their data
// return as soon as it is there.
constexpr int kGenerous = 5000;

SimDeviceSettings device() {
  SimDeviceSettings settings;
  settings.vid = kVid;
  settings.pid = kPid;
  settings.flashSize = 0x100;
  return settings;
}

std::array<uint8_t, 32> command(uint8_t code) {
  std::array<uint8_t, 32> report{};
  report[0] = 0x55;
  report[1] = 0x4F;
  report[2] = code;
  return report;
}

// A simulated device served on a free port by its own thread for the life
// of the test.
class Loopback : public ::testing::Test {
 protected:
  void start(SimFaults faults = {}) {
    model.setFaults(faults);
    ASSERT_TRUE(server.listen(0));
    serving = std::thread([this] { server.serve(); });
  }
  void TearDown() override {
    server.stop();
    if (serving.joinable()) serving.join();
  }

  CSimDevice model{device()};
  CLoopbackServer server{model, noWait()};
  std::thread serving;
};

TEST_F(Loopback, DeviceSendsItsIdsBigEndianThenAnswersReports) {
  start();
  CLoopbackSocket host;
  ASSERT_TRUE(host.connectLocal(server.port()));
  uint8_t ids[4] = {};
  size_t filled = 0;
  ASSERT_EQ(loopback::recvAll(host, ids, 4, filled, kGenerous), CLoopbackSocket::Io::Ok);
  EXPECT_EQ(std::vector<uint8_t>(ids, ids + 4), (std::vector<uint8_t>{0x5A, 0x3C, 0x7C, 0x21}));

  const auto start = command(0xC4);
  ASSERT_EQ(loopback::sendAll(host, start.data(), 32, kGenerous), CLoopbackSocket::Io::Ok);
  uint8_t reply[32] = {};
  filled = 0;
  ASSERT_EQ(loopback::recvAll(host, reply, 32, filled, kGenerous), CLoopbackSocket::Io::Ok);
  EXPECT_EQ(reply[0], 0x55);
  EXPECT_EQ(reply[1], 0x49);
  EXPECT_EQ(reply[2], 0xF4);
}

TEST_F(Loopback, OpenFindsOnlyTheIdsAskedFor) {
  start();
  CLoopbackHIDDevice host(server.port());
  EXPECT_EQ(host.open(kVid, kPid + 1, kGenerous), 0);
  EXPECT_EQ(host.open(kVid + 1, kPid, kGenerous), 0);
  const auto start = command(0xC4);
  EXPECT_EQ(host.send(start.data(), 32), -1);  // the failed open left it closed

  // The server took the next connection after the refused ones.
  ASSERT_EQ(host.open(kVid, kPid, kGenerous), 1);
  ASSERT_EQ(host.send(start.data(), 32), 32);
  uint8_t reply[32] = {};
  EXPECT_EQ(host.recv(reply, 32), 32);
  EXPECT_EQ(reply[2], 0xF4);
  EXPECT_TRUE(model.inUpgradeMode());
}

TEST_F(Loopback, NothingListeningIsNoDevice) {
  uint16_t freePort = 0;
  {
    CLoopbackSocket probe;
    ASSERT_TRUE(probe.listenLocal(0));
    freePort = probe.localPort();
  }
  CLoopbackHIDDevice host(freePort);
  EXPECT_EQ(host.open(kVid, kPid, kGenerous), 0);
}

TEST_F(Loopback, DeviceClosingIsTheDeviceGone) {
  SimFaults faults;
  faults.vanishAfter = 1;
  start(faults);
  CLoopbackHIDDevice host(server.port());
  ASSERT_EQ(host.open(kVid, kPid, kGenerous), 1);
  const auto start = command(0xC4);
  ASSERT_EQ(host.send(start.data(), 32), 32);
  uint8_t reply[32] = {};
  ASSERT_EQ(host.recv(reply, 32), 32);

  // The device answered its last report and closed: -1, buffer as it was.
  uint8_t buffer[32];
  std::fill(buffer, buffer + 32, 0xAA);
  EXPECT_EQ(host.recv(buffer, 32), -1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 32), std::vector<uint8_t>(32, 0xAA));
  EXPECT_EQ(host.send(start.data(), 32), -1);
  EXPECT_EQ(host.recv(buffer, 32), -1);
  // Gone for good: a new connection gets no ids.
  EXPECT_EQ(host.open(kVid, kPid, kGenerous), 0);
}

TEST_F(Loopback, ReadWithoutReplyTimesOutAndKeepsTheBuffer) {
  SimFaults faults;
  faults.perCommand.push_back({SimFaultType::Silent, SimCommand::Start, 1});
  start(faults);
  CLoopbackHIDDevice host(server.port());
  // A time-out of 0: the read looks once and gives up, nothing to sleep through.
  ASSERT_EQ(host.open(kVid, kPid, 0), 1);
  const auto start = command(0xC4);
  ASSERT_EQ(host.send(start.data(), 32), 32);
  uint8_t buffer[32];
  std::fill(buffer, buffer + 32, 0xAA);
  EXPECT_EQ(host.recv(buffer, 32), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 32), std::vector<uint8_t>(32, 0xAA));
  EXPECT_EQ(host.recv(buffer, 0), 0);

  // The connection still works for the next exchange.
  host.open(kVid, kPid, kGenerous);
  ASSERT_EQ(host.send(start.data(), 32), 32);
  EXPECT_EQ(host.recv(buffer, 32), 32);
  EXPECT_EQ(buffer[2], 0xF4);
}

TEST_F(Loopback, DiscardPendingDropsWholeRepliesAndKeepsTheFraming) {
  start();
  CLoopbackHIDDevice host(server.port());
  ASSERT_EQ(host.open(kVid, kPid, kGenerous), 1);
  const auto start = command(0xC4), erase = command(0xC1);
  uint8_t buffer[32] = {};
  // Two reports out, one reply read: the other reply is there or on its way.
  ASSERT_EQ(host.send(start.data(), 32), 32);
  ASSERT_EQ(host.send(start.data(), 32), 32);
  ASSERT_EQ(host.recv(buffer, 32), 32);
  EXPECT_EQ(host.discardPending(kGenerous), 1);
  EXPECT_EQ(host.discardPending(0), 0);

  ASSERT_EQ(host.send(erase.data(), 32), 32);
  ASSERT_EQ(host.recv(buffer, 32), 32);
  EXPECT_EQ(buffer[2], 0xF1) << "the next read is the next report's own reply";

  host.close();
  EXPECT_EQ(host.discardPending(0), -1);
}

TEST_F(Loopback, RecvOnAClosedObjectGivesMinusOne) {
  CLoopbackHIDDevice host(1);
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(host.recv(buffer, 4), -1);
  EXPECT_EQ(host.send(buffer, 4), -1);
  EXPECT_EQ(buffer[0], 1);
  host.close();
}

// The report time is spent in pieces of a stop check, so that stop(), which
// a signal's handler calls, ends serve() within one piece even when a report
// takes an hour; the reply is then never sent.
TEST_F(Loopback, TheReportTimeIsSpentInPiecesThatStopCutsShort) {
  struct Case {
    const char* what;
    int reportTimeMs;
    size_t stopAtPiece;  // 0: never
    std::vector<int> pieces;
    bool replied;
  };
  const Case cases[] = {
      {"no report time: the reply still passes the wait once", 0, 0, {0}, true},
      {"whole report time", 120, 0, {50, 50, 20}, true},
      {"an hour, stopped", 3600000, 3, {50, 50, 50}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSimDevice slowModel{device()};
    SimFaults faults;
    faults.reportTimeMs = c.reportTimeMs;
    slowModel.setFaults(faults);
    std::vector<int> pieces;
    CLoopbackServer* self = nullptr;
    CLoopbackServer slow(slowModel, [&](int ms) {
      pieces.push_back(ms);
      if (pieces.size() == c.stopAtPiece) self->stop();
    });
    self = &slow;
    ASSERT_TRUE(slow.listen(0));
    std::thread serving([&] { slow.serve(); });

    CLoopbackSocket host;
    ASSERT_TRUE(host.connectLocal(slow.port()));
    uint8_t ids[4] = {};
    size_t filled = 0;
    ASSERT_EQ(loopback::recvAll(host, ids, 4, filled, kGenerous), CLoopbackSocket::Io::Ok);
    const auto start = command(0xC4);
    ASSERT_EQ(loopback::sendAll(host, start.data(), 32, kGenerous), CLoopbackSocket::Io::Ok);
    uint8_t reply[32] = {};
    filled = 0;
    const CLoopbackSocket::Io io = loopback::recvAll(host, reply, 32, filled, kGenerous);
    slow.stop();
    serving.join();

    EXPECT_EQ(io == CLoopbackSocket::Io::Ok, c.replied);
    EXPECT_EQ(pieces, c.pieces);
  }
}

}  // namespace
