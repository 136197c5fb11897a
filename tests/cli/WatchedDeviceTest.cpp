// CWatchedDevice: the phase and attempt that the progress line shows, read
// from the reports as they pass to the device beneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/device/WatchedDevice.h"
#include "core/protocol/Packets.h"

namespace {

// Takes every report; answers each read with the next of `replies` (a
// length, 0 for a read that timed out, -1 for a device gone).
class ScriptedDevice : public CHIDDevice {
 public:
  int open(int, int, int) override { return 1; }
  int send(const unsigned char*, int) override { return sendResult; }
  int recv(unsigned char* buffer, int len) override {
    if (replies.empty()) return 0;
    const int got = replies.front();
    replies.pop_front();
    if (got > 0) std::fill(buffer, buffer + std::min(got, len), 0);
    return got;
  }
  int discardPending(int) override { return 0; }
  void close() override {}

  int sendResult = kReportSize;
  std::deque<int> replies;
};

std::vector<unsigned char> report(unsigned char commandCode, unsigned char payload = 0) {
  std::vector<unsigned char> bytes(CHIDDevice::kReportSize, 0);
  bytes[0] = 0x55;
  bytes[1] = 0x4F;
  bytes[2] = commandCode;
  bytes[3] = payload;
  return bytes;
}

// A whole update as the core sends it, with resends where a reply was
// missed: the attempt counts the same report sent again and starts at 1 for
// the next one; the start code after the erase is the version query.
TEST(WatchedDevice, PhaseAndAttemptFollowTheReports) {
  struct Step {
    const char* what;
    std::vector<unsigned char> sent;
    UpdatePhase phase;
    int attempt;
  };
  const Step steps[] = {
      {"start", report(code::kStart), UpdatePhase::Connect, 1},
      {"start again", report(code::kStart), UpdatePhase::Connect, 2},
      {"erase", report(code::kErase), UpdatePhase::Erase, 1},
      {"erase again", report(code::kErase), UpdatePhase::Erase, 2},
      {"block 0", report(code::kData, 0), UpdatePhase::Writing, 1},
      {"block 0 again", report(code::kData, 0), UpdatePhase::Writing, 2},
      {"block 0 a third time", report(code::kData, 0), UpdatePhase::Writing, 3},
      {"block 1", report(code::kData, 1), UpdatePhase::Writing, 1},
      {"block 1 again", report(code::kData, 1), UpdatePhase::Writing, 2},
      {"block 2", report(code::kData, 2), UpdatePhase::Writing, 1},
      {"version query", report(code::kGetVersion), UpdatePhase::Version, 1},
      {"version query again", report(code::kGetVersion), UpdatePhase::Version, 2},
      {"end", report(code::kEnd), UpdatePhase::End, 1},
  };
  ScriptedDevice inner;
  // Where the reader finds them: it outlives the watched device.
  UpdateWatch published;
  std::vector<UpdatePhase> told;
  {
    CWatchedDevice watched(inner, published);
    watched.setPhaseListener([&](UpdatePhase phase) { told.push_back(phase); });
    EXPECT_EQ(watched.phase(), UpdatePhase::None);
    EXPECT_EQ(watched.attempt(), 0);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      EXPECT_EQ(watched.send(step.sent.data(), static_cast<int>(step.sent.size())), CHIDDevice::kReportSize);
      EXPECT_EQ(watched.phase(), step.phase) << phaseName(watched.phase());
      EXPECT_EQ(watched.attempt(), step.attempt);
      EXPECT_EQ(published.phase(), step.phase) << "published where its reader finds it";
      EXPECT_EQ(published.attempt(), step.attempt);
    }
  }
  // The watched device is gone; what it published stays for the last lines.
  EXPECT_EQ(published.phase(), UpdatePhase::End);
  // Once per change, not once per report.
  EXPECT_EQ(told, (std::vector<UpdatePhase>{UpdatePhase::Connect, UpdatePhase::Erase, UpdatePhase::Writing,
                                            UpdatePhase::Version, UpdatePhase::End}));
}

// A report that differs from the last one only past its first bytes is a
// new report, not a resend.
TEST(WatchedDevice, AReportDifferingAnywhereIsANewOne) {
  ScriptedDevice inner;
  CWatchedDevice watched(inner);
  std::vector<unsigned char> block = report(code::kData, 7);
  watched.send(block.data(), static_cast<int>(block.size()));
  watched.send(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(watched.attempt(), 2);
  block.back() = 1;
  watched.send(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(watched.attempt(), 1);
  watched.send(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(watched.attempt(), 2);
  // The same bytes, shorter: another report too.
  watched.send(block.data(), static_cast<int>(block.size()) - 1);
  EXPECT_EQ(watched.attempt(), 1);
}

// A round trip is taken only from a report that went out to the reply read
// for it: a read that timed out, a reply without a report before it and a
// send that failed add none.
TEST(WatchedDevice, RoundTripsCountOnlyAnsweredReports) {
  ScriptedDevice inner;
  CWatchedDevice watched(inner);
  const std::vector<unsigned char> start = report(code::kStart);
  unsigned char reply[CHIDDevice::kReportSize];
  inner.replies = {0, CHIDDevice::kReportSize, CHIDDevice::kReportSize, CHIDDevice::kReportSize, -1};

  watched.send(start.data(), static_cast<int>(start.size()));
  EXPECT_EQ(watched.recv(reply, sizeof reply), 0);
  EXPECT_TRUE(watched.roundTripsUs().empty()) << "timed out";
  EXPECT_EQ(watched.recv(reply, sizeof reply), CHIDDevice::kReportSize);
  ASSERT_EQ(watched.roundTripsUs().size(), 1u);
  EXPECT_EQ(watched.recv(reply, sizeof reply), CHIDDevice::kReportSize);
  EXPECT_EQ(watched.roundTripsUs().size(), 1u) << "a second reply to the same report";

  inner.sendResult = -1;
  EXPECT_EQ(watched.send(start.data(), static_cast<int>(start.size())), -1);
  EXPECT_EQ(watched.recv(reply, sizeof reply), CHIDDevice::kReportSize);
  EXPECT_EQ(watched.roundTripsUs().size(), 1u) << "the send failed";
  EXPECT_EQ(watched.recv(reply, sizeof reply), -1);
  EXPECT_EQ(watched.roundTripsUs().size(), 1u);
}

// Timing off (a run that shows none): answered reports keep no round trip,
// while the phase and the attempt still follow them; on again, the next
// answered report is timed.
TEST(WatchedDevice, RoundTripsKeptOnlyWhileTimingIsOn) {
  ScriptedDevice inner;
  CWatchedDevice watched(inner);
  const std::vector<unsigned char> start = report(code::kStart);
  unsigned char reply[CHIDDevice::kReportSize];
  inner.replies = {CHIDDevice::kReportSize, CHIDDevice::kReportSize, CHIDDevice::kReportSize};

  watched.timeRoundTrips(false);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    watched.send(start.data(), static_cast<int>(start.size()));
    EXPECT_EQ(watched.recv(reply, sizeof reply), CHIDDevice::kReportSize);
    EXPECT_EQ(watched.phase(), UpdatePhase::Connect);
    EXPECT_EQ(watched.attempt(), attempt);
  }
  EXPECT_TRUE(watched.roundTripsUs().empty());

  watched.timeRoundTrips(true);
  watched.send(start.data(), static_cast<int>(start.size()));
  EXPECT_EQ(watched.recv(reply, sizeof reply), CHIDDevice::kReportSize);
  EXPECT_EQ(watched.roundTripsUs().size(), 1u);
}

}  // namespace
