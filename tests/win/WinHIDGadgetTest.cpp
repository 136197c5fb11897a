// The Windows HID backend against a device that answers: the USB gadget of
// the usb-wine stage, the simulated loader behind usbhid and hidraw, reached
// through wine's own HID stack. Run there, with one gadget of the built-in
// configuration's ids plugged in; anywhere else every test fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/protocol/Packets.h"
#include "tests/usb_vm/DeviceConfig.h"
#include "transport/win/HidDeviceSearch.h"
#include "transport/win/WinHIDDevice.h"

namespace {

// Generous: a round trip through wine's HID stack in an emulated machine
// takes 10 to 80 ms.
constexpr int kTimeoutMs = 3000;
constexpr int kShortWaitMs = 300;
constexpr long long kEarliestTimeoutMs = kShortWaitMs - 16;
constexpr int kReport = CHIDDevice::kReportSize;

// The ids the gadget takes from the same built-in document.
const UpdaterConfig& builtin() {
  static const UpdaterConfig config = [] {
    UpdaterConfig loaded;
    std::string error;
    if (!loadDeviceConfig("", loaded, error)) ADD_FAILURE() << error;
    return loaded;
  }();
  return config;
}

template <class Call>
long long elapsedMs(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

bool sendCommand(CHIDDevice& device, Command command) {
  const Report report = makeCommandReport(commandCode(command));
  return device.send(report.data(), kReport) == kReport;
}

// The next reply, judged as the answer to `sent`.
ReplyResult nextReply(CHIDDevice& device, Command sent) {
  Report reply{};
  if (device.recv(reply.data(), kReport) != kReport) return ReplyResult::Unrecognised;
  return checkReply(reply, sent, Platform::Windows);
}

struct OpenCase {
  const char* name;
  int vidOffset;
  int pidOffset;
  int expected;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class GadgetOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(GadgetOpenTest, FindsTheGadgetByItsTwoIdsOnly) {
  const OpenCase& c = GetParam();
  CWinHIDDevice device;
  EXPECT_EQ(device.open(builtin().m_iVID + c.vidOffset, builtin().m_iPID + c.pidOffset, kTimeoutMs),
            c.expected);
  EXPECT_EQ(device.nativeHandle() != INVALID_HANDLE_VALUE, c.expected == 1);
}

INSTANTIATE_TEST_SUITE_P(Gadget, GadgetOpenTest,
                         ::testing::Values(OpenCase{"TheConfiguredIds", 0, 0, 1},
                                           OpenCase{"NextProduct", 0, 1, 0},
                                           OpenCase{"NextVendor", 1, 0, 0},
                                           OpenCase{"ProductAbove16Bits", 0, 0x10000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class GadgetExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device.open(builtin().m_iVID, builtin().m_iPID, kTimeoutMs), 1)
        << "no gadget with the built-in ids: this runs in the usb-wine stage's guest";
    // Whatever an earlier test left unread is not this test's answer.
    ASSERT_GE(device.discardPending(0), 0);
  }

  CWinHIDDevice device;
};

TEST_F(GadgetExchangeTest, EachCommandIsAnsweredWithItsAcceptStatus) {
  for (Command command : {Command::Start, Command::Erase, Command::GetVersion}) {
    ASSERT_TRUE(sendCommand(device, command));
    EXPECT_EQ(nextReply(device, command), ReplyResult::Accepted) << static_cast<int>(command);
  }
}

// Input reports queue in the HID class driver; recv takes the oldest first.
TEST_F(GadgetExchangeTest, RepliesNotYetReadComeBackInTheOrderSent) {
  ASSERT_TRUE(sendCommand(device, Command::Start));
  ASSERT_TRUE(sendCommand(device, Command::Erase));
  EXPECT_EQ(nextReply(device, Command::Start), ReplyResult::Accepted);
  EXPECT_EQ(nextReply(device, Command::Erase), ReplyResult::Accepted);
}

TEST(GadgetTimeoutTest, RecvWithNothingSentWaitsTheTimeoutAndKeepsTheBuffer) {
  CWinHIDDevice device;
  ASSERT_EQ(device.open(builtin().m_iVID, builtin().m_iPID, kShortWaitMs), 1);
  ASSERT_GE(device.discardPending(0), 0);
  std::vector<unsigned char> buffer(kReport, 0xA5);
  int received = -2;
  EXPECT_GE(elapsedMs([&] { received = device.recv(buffer.data(), kReport); }), kEarliestTimeoutMs);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(kReport, 0xA5));
  // The read that timed out left nothing behind to take the next answer.
  ASSERT_TRUE(sendCommand(device, Command::Start));
  EXPECT_EQ(nextReply(device, Command::Start), ReplyResult::Accepted);
}

// A reply nobody read is dropped, and the next report gets its own answer.
TEST_F(GadgetExchangeTest, DiscardPendingDropsTheUnreadReplyOnly) {
  ASSERT_TRUE(sendCommand(device, Command::Start));
  EXPECT_EQ(device.discardPending(kTimeoutMs), 1);
  ASSERT_TRUE(sendCommand(device, Command::Erase));
  EXPECT_EQ(nextReply(device, Command::Erase), ReplyResult::Accepted);
  EXPECT_EQ(device.discardPending(0), 0);
}

// A discard without a wait drops every reply nobody read, and the next read
// waits out its time-out. The class driver's flush (HidD_FlushQueue) does it
// in one call; a handle that refuses the flush gets the reads, one per
// reply. The test says which road this system's HID class took (wine 8.0
// refuses the flush on an overlapped handle). A second handle on the same
// device has a queue of its own that receives every report too: once it has
// read both replies, both are also queued on the first handle, without the
// test guessing how long they take.
TEST(GadgetFlushTest, ADiscardWithoutAWaitDropsEveryUnreadReply) {
  CWinHIDDevice device;
  ASSERT_EQ(device.open(builtin().m_iVID, builtin().m_iPID, kShortWaitMs), 1);
  CWinHIDDevice watcher;
  ASSERT_EQ(watcher.open(builtin().m_iVID, builtin().m_iPID, kTimeoutMs), 1);
  SetLastError(0);
  const bool flushes = flushHidQueue(device.nativeHandle());
  const DWORD error = GetLastError();
  std::printf("note: HidD_FlushQueue on an overlapped handle %s (error %lu)\n", flushes ? "flushes" : "is refused",
              static_cast<unsigned long>(error));
  ASSERT_GE(device.discardPending(0), 0);
  ASSERT_GE(watcher.discardPending(0), 0);

  ASSERT_TRUE(sendCommand(device, Command::Start));
  ASSERT_TRUE(sendCommand(device, Command::Erase));
  ASSERT_EQ(nextReply(watcher, Command::Start), ReplyResult::Accepted);
  ASSERT_EQ(nextReply(watcher, Command::Erase), ReplyResult::Accepted);

  // The flush cannot count what it dropped; the reads count both.
  EXPECT_EQ(device.discardPending(0), flushes ? 0 : 2);
  std::vector<unsigned char> buffer(kReport, 0xA5);
  int received = -2;
  EXPECT_GE(elapsedMs([&] { received = device.recv(buffer.data(), kReport); }), kEarliestTimeoutMs);
  EXPECT_EQ(received, 0) << "a reply was left after the discard";
  // And the handle still exchanges.
  ASSERT_TRUE(sendCommand(device, Command::GetVersion));
  EXPECT_EQ(nextReply(device, Command::GetVersion), ReplyResult::Accepted);
}

TEST_F(GadgetExchangeTest, ClosedDeviceRefusesAndASecondOpenWorksAgain) {
  ASSERT_TRUE(sendCommand(device, Command::Start));
  EXPECT_EQ(nextReply(device, Command::Start), ReplyResult::Accepted);
  device.close();
  EXPECT_EQ(device.nativeHandle(), INVALID_HANDLE_VALUE);
  const Report report = makeCommandReport(commandCode(Command::Start));
  EXPECT_EQ(device.send(report.data(), kReport), -1);

  ASSERT_EQ(device.open(builtin().m_iVID, builtin().m_iPID, kTimeoutMs), 1);
  ASSERT_TRUE(sendCommand(device, Command::Start));
  EXPECT_EQ(nextReply(device, Command::Start), ReplyResult::Accepted);
}

}  // namespace
