// What the progress line shows of an update comes from the reports the
// watched device sees go by: the phase, and which attempt at the report
// now being sent this is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/device/WatchedDevice.h"
#include "core/protocol/Packets.h"

namespace {

// Takes every report and answers none: the test only looks at what is sent.
class Taking : public CHIDDevice {
 public:
  int open(int, int, int) override { return 1; }
  int send(const unsigned char*, int len) override { return len; }
  int recv(unsigned char*, int) override { return 0; }
  int discardPending(int) override { return 0; }
  void close() override {}
};

Report dataReport(uint16_t counter) {
  const uint8_t block[16] = {static_cast<uint8_t>(counter)};
  return makeDataReport(0x8000u + 16u * counter, counter, block);
}

TEST(WatchedDevice, ThePhaseAndTheAttemptFollowTheReportsSent) {
  struct Step {
    const char* name;
    Report report;
    UpdatePhase phase;
    int attempt;
  };
  const Step steps[] = {
      {"start", makeCommandReport(code::kStart), UpdatePhase::Connect, 1},
      {"start resent", makeCommandReport(code::kStart), UpdatePhase::Connect, 2},
      {"erase", makeCommandReport(code::kErase), UpdatePhase::Erase, 1},
      {"erase resent", makeCommandReport(code::kErase), UpdatePhase::Erase, 2},
      {"first block", dataReport(0), UpdatePhase::Writing, 1},
      {"first block resent", dataReport(0), UpdatePhase::Writing, 2},
      {"first block, third try", dataReport(0), UpdatePhase::Writing, 3},
      {"next block", dataReport(1), UpdatePhase::Writing, 1},
      {"next block resent", dataReport(1), UpdatePhase::Writing, 2},
      // The same bytes as the start code: after the erase it asks for the
      // version.
      {"get version", makeCommandReport(code::kGetVersion), UpdatePhase::Version, 1},
      {"end", makeCommandReport(code::kEnd), UpdatePhase::End, 1},
  };
  Taking device;
  UpdateWatch watch;
  std::vector<UpdatePhase> told;
  {
    CWatchedDevice watched(device, watch);
    watched.setPhaseListener([&told](UpdatePhase phase) { told.push_back(phase); });
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      ASSERT_EQ(watched.send(step.report.data(), static_cast<int>(step.report.size())), 32);
      EXPECT_EQ(watched.phase(), step.phase);
      EXPECT_EQ(watched.attempt(), step.attempt);
      EXPECT_EQ(watch.phase(), step.phase) << "published where its reader finds it";
      EXPECT_EQ(watch.attempt(), step.attempt);
    }
  }
  // The watched device is gone; what it published stays for the last lines.
  EXPECT_EQ(watch.phase(), UpdatePhase::End);
  EXPECT_EQ(told, (std::vector<UpdatePhase>{UpdatePhase::Connect, UpdatePhase::Erase, UpdatePhase::Writing,
                                            UpdatePhase::Version, UpdatePhase::End}))
      << "told once per change";
}

}  // namespace
