#include "transport/win/WinHIDDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/win/PipePair.h"

namespace {

// Timing is asserted only in bounds that no load can break: a call that ran
// out its time-out took at least that time (less the timer's granularity),
// and a call that must not wait returns before a whole minute of time-out,
// which only a call that did wait would take.
constexpr int kShortWaitMs = 50;
constexpr int kLongWaitMs = 60000;
constexpr long long kEarliestTimeoutMs = kShortWaitMs - 16;
constexpr int kReport = CHIDDevice::kReportSize;

// wine's own virtual HID devices, present in every wine session.
constexpr int kWineVendor = 0x845E;
constexpr int kWineMouse = 0x0001;
constexpr int kWineKeyboard = 0x0002;

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool handleIsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

template <class Call>
long long elapsedMs(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::vector<unsigned char> framed(const std::vector<unsigned char>& report) {
  std::vector<unsigned char> bytes{0x00};
  bytes.insert(bytes.end(), report.begin(), report.end());
  return bytes;
}

struct SearchCase {
  const char* name;
  int vid;
  int pid;
  int expected;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class DeviceSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DeviceSearchTest, MatchesVendorAndProductIdExactly) {
  ASSERT_TRUE(underWine()) << "relies on wine's virtual HID devices: run it under wine (scripts/test windows)";
  const SearchCase& c = GetParam();
  CWinHIDDevice device;
  EXPECT_EQ(device.open(c.vid, c.pid, kShortWaitMs), c.expected);
  EXPECT_EQ(device.nativeHandle() != INVALID_HANDLE_VALUE, c.expected == 1);
}

INSTANTIATE_TEST_SUITE_P(
    WineDevices, DeviceSearchTest,
    ::testing::Values(SearchCase{"Mouse", kWineVendor, kWineMouse, 1},
                      SearchCase{"Keyboard", kWineVendor, kWineKeyboard, 1},
                      SearchCase{"SameVendorOtherProduct", kWineVendor, 0x0003, 0},
                      SearchCase{"OtherVendorSameProduct", 0x5A3C, kWineMouse, 0},
                      SearchCase{"SwappedIds", kWineMouse, kWineVendor, 0},
                      // Compared as integers, not cut to 16 bits.
                      SearchCase{"VendorAbove16Bits", kWineVendor + 0x10000, kWineMouse, 0},
                      SearchCase{"ProductAbove16Bits", kWineVendor, kWineMouse + 0x10000, 0},
                      SearchCase{"Negative", -1, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinHIDDeviceTest, OpenReleasesTheHeldDeviceBeforeSearching) {
  ASSERT_TRUE(underWine()) << "relies on wine's virtual HID devices: run it under wine (scripts/test windows)";
  CWinHIDDevice device;
  ASSERT_EQ(device.open(kWineVendor, kWineMouse, kShortWaitMs), 1);
  const HANDLE first = device.nativeHandle();
  EXPECT_EQ(device.open(kWineVendor, 0x0003, kShortWaitMs), 0);
  EXPECT_FALSE(handleIsOpen(first));
  EXPECT_EQ(device.nativeHandle(), INVALID_HANDLE_VALUE);
}

TEST(WinHIDDeviceTest, CloseAndDestructionReleaseTheDevice) {
  HANDLE closed;
  HANDLE destroyed;
  {
    PipePair pipe;
    ASSERT_TRUE(pipe.ready());
    CWinHIDDevice device;
    closed = pipe.overlappedEnd.get();
    device.adopt(std::move(pipe.overlappedEnd), kShortWaitMs);
    device.close();
    EXPECT_FALSE(handleIsOpen(closed));
    device.close();  // closing a closed object does nothing

    PipePair other;
    ASSERT_TRUE(other.ready());
    destroyed = other.overlappedEnd.get();
    device.adopt(std::move(other.overlappedEnd), kShortWaitMs);
    EXPECT_TRUE(handleIsOpen(destroyed));
  }
  EXPECT_FALSE(handleIsOpen(destroyed));
}

// A closed object still waits out the time-out before it reports failure.
TEST(WinHIDDeviceTest, ClosedObjectFailsAfterTheTimeoutAndKeepsTheBuffer) {
  CWinHIDDevice device;
  PipePair pipe;
  ASSERT_TRUE(pipe.ready());
  device.adopt(std::move(pipe.overlappedEnd), kShortWaitMs);
  device.close();

  const std::vector<unsigned char> report = byteRun(kReport, 1);
  int sent = 0;
  EXPECT_GE(elapsedMs([&] { sent = device.send(report.data(), kReport); }), kEarliestTimeoutMs);
  EXPECT_EQ(sent, -1);

  std::vector<unsigned char> buffer(kReport, 0xA5);
  int received = -2;
  EXPECT_GE(elapsedMs([&] { received = device.recv(buffer.data(), kReport); }), kEarliestTimeoutMs);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(kReport, 0xA5));
}

TEST(WinHIDDeviceTest, NeverOpenedObjectFailsLikeAClosedOne) {
  CWinHIDDevice device;
  // An open that finds nothing still sets the time-out.
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, kShortWaitMs), 0);
  const std::vector<unsigned char> report = byteRun(kReport, 1);
  EXPECT_EQ(device.send(report.data(), kReport), -1);
  std::vector<unsigned char> buffer(kReport, 0xA5);
  EXPECT_EQ(device.recv(buffer.data(), kReport), 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(kReport, 0xA5));
}

TEST(WinHIDDeviceTest, RecvWithNoRoomReturnsAtOnce) {
  CWinHIDDevice device;
  PipePair pipe;
  ASSERT_TRUE(pipe.ready());
  ASSERT_TRUE(pipe.peerWrite(framed(byteRun(kReport, 1))));
  device.adopt(std::move(pipe.overlappedEnd), kLongWaitMs);
  unsigned char buffer[1] = {0xA5};
  for (int len : {0, -1}) {
    int received = -2;
    // Before the time-out: no read was started.
    EXPECT_LT(elapsedMs([&] { received = device.recv(buffer, len); }), kLongWaitMs);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(buffer[0], 0xA5);
  }
  EXPECT_EQ(pipe.unread(), static_cast<DWORD>(kReport + 1));
}

// The device side of a named pipe: what send puts on the wire and what recv
// makes of what comes back.
class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pipe.ready());
    device.adopt(std::move(pipe.overlappedEnd), kLongWaitMs);
  }

  PipePair pipe;
  CWinHIDDevice device;
};

TEST_F(FramingTest, SendPutsReportIdZeroInFront) {
  const std::vector<unsigned char> report = byteRun(kReport, 1);
  EXPECT_EQ(device.send(report.data(), kReport), kReport);
  EXPECT_EQ(pipe.peerRead(kReport + 1), framed(report));
}

TEST_F(FramingTest, RecvStoresTheReportWithoutItsId) {
  const std::vector<unsigned char> report = byteRun(kReport, 0x20);
  ASSERT_TRUE(pipe.peerWrite(framed(report)));
  std::vector<unsigned char> buffer(kReport, 0);
  EXPECT_EQ(device.recv(buffer.data(), kReport), kReport);
  EXPECT_EQ(buffer, report);
}

TEST_F(FramingTest, RecvStoresNoMoreThanTheRoomGiven) {
  const std::vector<unsigned char> report = byteRun(kReport, 0x20);
  ASSERT_TRUE(pipe.peerWrite(framed(report)));
  std::vector<unsigned char> buffer(kReport, 0xA5);
  EXPECT_EQ(device.recv(buffer.data(), 5), 5);
  std::vector<unsigned char> expected(report.begin(), report.begin() + 5);
  expected.resize(kReport, 0xA5);
  EXPECT_EQ(buffer, expected);
}

// Each report waiting is a read that completes at once; the first read that
// does not is cancelled and retired, so nothing of the discard stays in
// flight to swallow the next report.
TEST_F(FramingTest, DiscardPendingDropsWhatIsWaitingAndNothingAfterIt) {
  ASSERT_TRUE(pipe.peerWrite(framed(byteRun(kReport, 0x10))));
  ASSERT_TRUE(pipe.peerWrite(framed(byteRun(kReport, 0x30))));
  int dropped = -2;
  EXPECT_LT(elapsedMs([&] { dropped = device.discardPending(0); }), kLongWaitMs);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(pipe.unread(), 0u);
  EXPECT_EQ(device.discardPending(0), 0);

  const std::vector<unsigned char> next = byteRun(kReport, 0x50);
  ASSERT_TRUE(pipe.peerWrite(framed(next)));
  std::vector<unsigned char> buffer(kReport, 0);
  EXPECT_EQ(device.recv(buffer.data(), kReport), kReport);
  EXPECT_EQ(buffer, next);
}

TEST(WinHIDDeviceTest, DiscardPendingWaitsItsBoundOnlyWhenNothingWaits) {
  PipePair pipe;
  ASSERT_TRUE(pipe.ready());
  CWinHIDDevice device;
  EXPECT_EQ(device.discardPending(kLongWaitMs), -1) << "never opened";
  device.adopt(std::move(pipe.overlappedEnd), kLongWaitMs);
  int dropped = -2;
  EXPECT_GE(elapsedMs([&] { dropped = device.discardPending(kShortWaitMs); }), kEarliestTimeoutMs);
  EXPECT_EQ(dropped, 0);
  // What comes after the wait is the next read's.
  const std::vector<unsigned char> late = byteRun(kReport, 0x70);
  ASSERT_TRUE(pipe.peerWrite(framed(late)));
  std::vector<unsigned char> buffer(kReport, 0);
  EXPECT_EQ(device.recv(buffer.data(), kReport), kReport);
  EXPECT_EQ(buffer, late);
}

TEST(WinHIDDeviceTest, SilentDeviceLeavesTheCallersZerosAndNoReadBehind) {
  PipePair pipe;
  ASSERT_TRUE(pipe.ready());
  CWinHIDDevice device;
  device.adopt(std::move(pipe.overlappedEnd), kShortWaitMs);
  std::vector<unsigned char> buffer(kReport, 0);
  int received = -2;
  EXPECT_GE(elapsedMs([&] { received = device.recv(buffer.data(), kReport); }), kEarliestTimeoutMs);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(kReport, 0));

  // The answer comes late; it waits for the next recv instead of landing
  // in a buffer nobody reads any more.
  const std::vector<unsigned char> late = byteRun(kReport, 0x60);
  ASSERT_TRUE(pipe.peerWrite(framed(late)));
  EXPECT_EQ(pipe.unread(), static_cast<DWORD>(kReport + 1));
  EXPECT_EQ(device.recv(buffer.data(), kReport), kReport);
  EXPECT_EQ(buffer, late);
}

TEST(WinHIDDeviceTest, HidDeviceWithoutInputReportsTimesOutEveryRead) {
  ASSERT_TRUE(underWine()) << "relies on wine's virtual HID devices: run it under wine (scripts/test windows)";
  CWinHIDDevice device;
  ASSERT_EQ(device.open(kWineVendor, kWineMouse, kShortWaitMs), 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<unsigned char> buffer(kReport, 0);
    int received = -2;
    EXPECT_GE(elapsedMs([&] { received = device.recv(buffer.data(), kReport); }), kEarliestTimeoutMs);
    EXPECT_EQ(received, 0) << "attempt " << attempt;
    EXPECT_EQ(buffer, std::vector<unsigned char>(kReport, 0));
  }
}

}  // namespace
