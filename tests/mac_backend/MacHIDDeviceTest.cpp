/*
 * Drives CMacHIDDevice through open, send, recv, discardPending and close against scripted
 * devices. A test plugs devices in, opens, and sends a report; the device's handler answers or
 * not, and the callbacks run when a later call runs the run loop. Lines written to standard output
 * are captured and compared, because they tell which callbacks ran and in what order. The plugged
 * devices are state shared by all tests, so they are unplugged after each test, and after each
 * pass in tests that loop over cases.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/mac_backend/RunLoopAction.h"
#include "tests/mac_backend/ScriptedDevice.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "transport/mac/MacHIDDevice.h"

namespace {

constexpr int kVid = 0x5A3C;
constexpr int kPid = 0x7C21;
// Long enough that a test which waited it out would be noticed by ctest's own
// time-out; the tests that use it expect recv to end for another reason.
constexpr int kLongTimeoutMs = 60000;

using Lines = std::vector<std::string>;

// The usual command. A device plugged without a handler of its own sends the same bytes back, so
// this is also the expected reply.
const Bytes kReport = countingBytes(32, 0x40);

class MacHIDDeviceTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so that a device left plugged in does not raise the count of
  // the next test's open.
  void TearDown() override { standin::unplugAllDevices(); }

  // Opens with output captured and checks the lines open writes.
  static int openQuietly(CMacHIDDevice& device, int vid, int pid, int timeoutMs) {
    // The capture ends with this function, so a test's own StdoutCapture sees nothing of the open.
    // The expected lines are built from the returned count, which checks one against the other: 2
    // needs "run loop" and then two attach lines, 0 needs "run loop" alone.
    StdoutCapture out;
    const int count = device.open(vid, pid, timeoutMs);
    Lines expected = {"run loop"};
    for (int i = 0; i < count; ++i) expected.push_back("attach callback");
    EXPECT_EQ(out.lines(), expected);
    return count;
  }
};

// Gives back what send returns: the 32 bytes of the report, or -1 when it was not written.
int sendReport(CMacHIDDevice& device, const Bytes& report = kReport) {
  return device.send(report.data(), static_cast<int>(report.size()));
}

TEST_F(MacHIDDeviceTest, OpenCountsTheMatchingDevicesAndUsesTheFirstReported) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> plugged;  // vendor id, product id, in plug order
    int vid, pid;
    int expectedCount;
    int selected;  // index into plugged of the device send reaches; -1 none
  };
  // The count and the selected device are separate results: with vendor 0 the first and third of
  // three devices match, so open returns 2 and send reaches index 0. With a foreign device first,
  // open returns 1 and send reaches index 1.
  const Case cases[] = {
      {"no device", {}, kVid, kPid, 0, -1},
      {"one matching device", {{kVid, kPid}}, kVid, kPid, 1, 0},
      {"another product of the vendor", {{kVid, kPid + 1}}, kVid, kPid, 0, -1},
      {"the product of another vendor", {{0x1111, kPid}}, kVid, kPid, 0, -1},
      {"two matching devices", {{kVid, kPid}, {kVid, kPid}}, kVid, kPid, 2, 0},
      {"a foreign device first", {{0x1111, kPid}, {kVid, kPid}}, kVid, kPid, 1, 1},
      {"vendor 0 matches every vendor of the product", {{0x1111, kPid}, {kVid, kPid + 1}, {0x2222, kPid}}, 0, kPid, 2, 0},
      {"a negative vendor counts as 0", {{0x1111, kPid}}, -1, kPid, 1, 0},
      {"product 0 matches every product of the vendor", {{0x1111, kPid}, {kVid, 7}}, kVid, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<ScriptedDevice>> devices;
    for (const auto& ids : c.plugged) devices.push_back(ScriptedDevice::plugged(ids.first, ids.second));
    {
      // The inner block destroys the object before its devices are unplugged and the next case
      // begins.
      CMacHIDDevice device;
      EXPECT_EQ(openQuietly(device, c.vid, c.pid, 1000), c.expectedCount);
      EXPECT_EQ(sendReport(device), c.selected < 0 ? -1 : 32);
      for (size_t i = 0; i < devices.size(); ++i) {
        const bool reached = static_cast<int>(i) == c.selected;
        // Each plugged device is checked, not just the selected one, so a report that also went
        // elsewhere fails the case.
        EXPECT_EQ(devices[i]->received(), reached ? std::vector<Bytes>{kReport} : std::vector<Bytes>{}) << i;
      }
    }
    standin::unplugAllDevices();
  }
}

TEST_F(MacHIDDeviceTest, SendWritesOneOutputReportWithReportIDZero) {
  auto hid = ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
  EXPECT_EQ(sendReport(device), 32);
  EXPECT_EQ(hid->received(), std::vector<Bytes>{kReport});
  EXPECT_EQ(hid->types(), std::vector<IOHIDReportType>{kIOHIDReportTypeOutput});
  EXPECT_EQ(hid->reportIDs(), std::vector<uint32_t>{0});
}

TEST_F(MacHIDDeviceTest, RecvReturnsTheReplyAndLeavesTheRestOfTheBufferAlone) {
  ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
  ASSERT_EQ(sendReport(device), 32);
  // Eight bytes longer than the room given to recv; they must still hold 0xEE afterwards.
  Bytes buffer(40, 0xEE);
  StdoutCapture out;
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(out.lines(), Lines{});
  Bytes expected = kReport;
  expected.resize(40, 0xEE);
  EXPECT_EQ(buffer, expected);
}

TEST_F(MacHIDDeviceTest, AQueuedReportIsReturnedWithoutRunningTheRunLoop) {
  // Two reports for one command: both callbacks run in the pass that ends the
  // first recv, so the second is already queued.
  ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice& self, const Bytes&) {
    self.send(countingBytes(32, 0x10));
    self.send(countingBytes(32, 0x20));
    return true;
  });
  CMacHIDDevice device;
  // With this time-out a recv that wrongly waited for a report it already had would stand out.
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
  ASSERT_EQ(sendReport(device), 32);
  Bytes first(32, 0), second(32, 0);
  ASSERT_EQ(device.recv(first.data(), 32), 32);
  EXPECT_EQ(first, countingBytes(32, 0x10));

  // A timer that is already due fires in the first pass of any run of the loop.
  RunLoopAction probe([] {});
  StdoutCapture out;
  EXPECT_EQ(device.recv(second.data(), 32), 32);
  EXPECT_EQ(second, countingBytes(32, 0x20));
  EXPECT_FALSE(probe.fired()) << "recv ran the run loop for a report it had";
  EXPECT_EQ(out.lines(), Lines{});
}

// What the device sent is taken in by one pass of the run loop that does
// not wait, and dropped; a wait happens only when nothing was there.
TEST_F(MacHIDDeviceTest, DiscardPendingDropsWhatCameWithoutWaiting) {
  ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice& self, const Bytes&) {
    self.send(countingBytes(32, 0x10));
    self.send(countingBytes(32, 0x20));
    return true;
  });
  CMacHIDDevice device;
  // Short, because the recv at the end of this test has to wait it out.
  ASSERT_EQ(openQuietly(device, kVid, kPid, 20), 1);
  ASSERT_EQ(sendReport(device), 32);
  StdoutCapture out;
  // The result is the number of reports dropped. The long limit costs nothing here, as two reports
  // are there without waiting.
  EXPECT_EQ(device.discardPending(kLongTimeoutMs), 2);
  EXPECT_EQ(device.discardPending(0), 0);
  Bytes buffer(32, 0xEE);
  EXPECT_EQ(device.recv(buffer.data(), 32), 0) << "nothing left to read";
  // The one time-out line belongs to recv; neither discardPending call may write anything.
  EXPECT_EQ(out.lines(), Lines{"timeout_callback"});
  device.close();
  // -1 tells a closed device from an open one with nothing pending, which gives 0.
  EXPECT_EQ(device.discardPending(0), -1);
}

TEST_F(MacHIDDeviceTest, DiscardPendingEndsItsWaitWhenTheLateReportComes) {
  std::shared_ptr<ScriptedDevice> plugged =
      ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return true; });
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 20), 1);
  // The report is sent from the run loop that discardPending itself runs, so it is not there yet
  // when the call begins.
  RunLoopAction late([&] { plugged->send(kReport); });
  EXPECT_EQ(device.discardPending(kLongTimeoutMs), 1);
  EXPECT_TRUE(late.fired());
  Bytes buffer(32, 0xEE);
  StdoutCapture out;
  // 0 shows that the late report was dropped and not left in the queue for the next reader. The
  // capture above just keeps the time-out line out of the test's output.
  EXPECT_EQ(device.recv(buffer.data(), 32), 0);
  EXPECT_EQ(buffer, Bytes(32, 0xEE));
}

TEST_F(MacHIDDeviceTest, ReportsAreDeliveredOldestFirst) {
  ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice& self, const Bytes&) {
    // All three are sent during one write, so they queue up before the first recv returns; a queue
    // read from the wrong end would give 0x30 first.
    for (uint8_t first : {0x10, 0x20, 0x30}) self.send(countingBytes(32, first));
    return true;
  });
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
  ASSERT_EQ(sendReport(device), 32);
  for (uint8_t first : {0x10, 0x20, 0x30}) {
    Bytes buffer(32, 0);
    ASSERT_EQ(device.recv(buffer.data(), 32), 32);
    EXPECT_EQ(buffer, countingBytes(32, first));
  }
}

TEST_F(MacHIDDeviceTest, ReportsAreKeptUpTo64BytesAndCutToTheCallersRoom) {
  struct Case {
    size_t reportLength;
    int room;
    int expected;
  };
  // The expected length is the smallest of the report's length, 64 and the room: 100 bytes with
  // room for 100 give 64, and 32 bytes with room for 16 give 16.
  const Case cases[] = {
      {100, 32, 32}, {100, 100, 64}, {65, 100, 64}, {64, 64, 64}, {10, 32, 10}, {32, 16, 16}, {1, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "report of " << c.reportLength << " bytes, room for " << c.room);
    const Bytes report = countingBytes(c.reportLength);
    ScriptedDevice::plugged(kVid, kPid, [&](ScriptedDevice& self, const Bytes&) {
      self.send(report);
      return true;
    });
    {
      CMacHIDDevice device;
      ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
      ASSERT_EQ(sendReport(device), 32);
      // Larger than the largest room, 100, so that bytes written past the expected length show up
      // as lost 0xEE filler.
      Bytes buffer(120, 0xEE);
      ASSERT_EQ(device.recv(buffer.data(), c.room), c.expected);
      Bytes expected = countingBytes(static_cast<size_t>(c.expected));
      expected.resize(120, 0xEE);
      EXPECT_EQ(buffer, expected);
    }
    // Without this the next case's open would count two devices and fail.
    standin::unplugAllDevices();
  }
}

TEST_F(MacHIDDeviceTest, RecvWithNoRoomTakesNothing) {
  ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
  ASSERT_EQ(sendReport(device), 32);
  Bytes buffer(32, 0xEE);
  {
    StdoutCapture out;
    // Zero or negative room gives 0 at once and leaves the reply where it is; the recv with room
    // for 32 below still gets it.
    EXPECT_EQ(device.recv(buffer.data(), 0), 0);
    EXPECT_EQ(device.recv(buffer.data(), -1), 0);
    EXPECT_EQ(out.lines(), Lines{});
  }
  EXPECT_EQ(buffer, Bytes(32, 0xEE));
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, kReport);
}

TEST_F(MacHIDDeviceTest, TimeOut) {
  struct Case {
    const char* name;
    int timeoutMs;
    bool deviceAnswers;
    int expected;
    // nullopt leaves the lines unchecked for such a case.
    std::optional<Lines> lines;  // the time-out may also fire in the pass that delivers a report
  };
  const Case cases[] = {
      {"time-out 0, no answer: one pass, then 0", 0, false, 0, Lines{"timeout_callback"}},
      {"time-out 0, answer in that pass: the answer", 0, true, 32, std::nullopt},
      {"short time-out, no answer", 20, false, 0, Lines{"timeout_callback"}},
      {"negative time-out counts as due", -5, false, 0, Lines{"timeout_callback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice::plugged(kVid, kPid, [&](ScriptedDevice& self, const Bytes& report) {
      if (c.deviceAnswers) self.send(report);
      return true;
    });
    {
      CMacHIDDevice device;
      ASSERT_EQ(openQuietly(device, kVid, kPid, c.timeoutMs), 1);
      ASSERT_EQ(sendReport(device), 32);
      Bytes buffer(32, 0xEE);
      StdoutCapture out;
      EXPECT_EQ(device.recv(buffer.data(), 32), c.expected);
      const Lines lines = out.lines();
      if (c.lines) {
        EXPECT_EQ(lines, *c.lines);
      }
      // A recv that times out must leave the caller's buffer as it was.
      EXPECT_EQ(buffer, c.expected > 0 ? kReport : Bytes(32, 0xEE));
    }
    standin::unplugAllDevices();
  }
}

TEST_F(MacHIDDeviceTest, UnpluggedWhileRecvWaitsGivesMinusOneAtOnce) {
  // How the device goes away after the command was written: while it takes
  // the write, from the run loop that recv runs, or from another thread.
  enum class Way { DuringWrite, FromRunLoop, FromOtherThread };
  for (Way way : {Way::DuringWrite, Way::FromRunLoop, Way::FromOtherThread}) {
    SCOPED_TRACE(static_cast<int>(way));
    // A new promise for each way, since set_value may be called only once. One write reaches the
    // device in each pass; the second sendReport below fails before the handler could run again.
    std::promise<void> written;
    auto hid = ScriptedDevice::plugged(kVid, kPid, [&](ScriptedDevice& self, const Bytes&) {
      if (way == Way::DuringWrite) standin::unplugDevice(self);
      written.set_value();
      return true;
    });
    std::thread unplugger;
    if (way == Way::FromOtherThread) {
      // Started after hid is assigned, and held back until the handler has taken the write, so the
      // removal cannot come before the command.
      unplugger = std::thread([&] {
        written.get_future().wait();
        standin::unplugDevice(*hid);
      });
    }
    {
      CMacHIDDevice device;
      ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
      ASSERT_EQ(sendReport(device), 32);
      // Made for each way but acts in one of them. It runs inside the loop that recv runs, so the
      // removal comes while recv is waiting.
      RunLoopAction unplug([&] {
        if (way == Way::FromRunLoop) standin::unplugDevice(*hid);
      });
      Bytes buffer(32, 0xEE);
      StdoutCapture out;
      EXPECT_EQ(device.recv(buffer.data(), 32), -1);
      // recv notices the removal through the detach callback and then reports the closed device,
      // in that order. No time-out line may appear.
      EXPECT_EQ(out.lines(), (Lines{"detach callback", "CHIDDevice_recv, device not open"}));
      EXPECT_EQ(buffer, Bytes(32, 0xEE));

      // Gone for good: both fail at once, and quietly.
      StdoutCapture after;
      EXPECT_EQ(sendReport(device), -1);
      EXPECT_EQ(device.recv(buffer.data(), 32), -1);
      EXPECT_EQ(after.lines(), Lines{});
    }
    // Joined before the devices are unplugged, so that the thread is done with hid and the promise
    // by then. It is joinable for FromOtherThread alone.
    if (unplugger.joinable()) unplugger.join();
    standin::unplugAllDevices();
  }
}

TEST_F(MacHIDDeviceTest, AReportThatCameWithTheRemovalIsStillDelivered) {
  ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice& self, const Bytes& report) {
    // The report is sent before the unplug, so both are pending when recv starts. A queued report
    // goes before the removal: the first recv returns 32 and the next one -1.
    self.send(report);
    standin::unplugDevice(self);
    return true;
  });
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
  ASSERT_EQ(sendReport(device), 32);
  Bytes buffer(32, 0);
  StdoutCapture out;
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, kReport);
  EXPECT_EQ(device.recv(buffer.data(), 32), -1);
  // The removal came in the pass that brought the report.
  EXPECT_EQ(out.lines(), Lines{"detach callback"});
}

TEST_F(MacHIDDeviceTest, UnpluggingTheOtherOfTwoDevicesDisturbsNothing) {
  auto first = ScriptedDevice::plugged(kVid, kPid);
  auto other = ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 2);

  // Nothing runs the loop here, so the detach line is expected later, in the capture that begins
  // on the next line.
  standin::unplugDevice(*other);
  StdoutCapture out;
  Bytes buffer(32, 0);
  ASSERT_EQ(sendReport(device), 32);
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, kReport);
  const Bytes again = countingBytes(32, 0x80);
  ASSERT_EQ(sendReport(device, again), 32);
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, again);
  // One line for the removed device and none for a time-out, so both replies came while the
  // selected device stayed open.
  EXPECT_EQ(out.lines(), Lines{"detach callback"});
  EXPECT_EQ(first->received(), (std::vector<Bytes>{kReport, again}));
  EXPECT_EQ(other->received(), std::vector<Bytes>{});
}

TEST_F(MacHIDDeviceTest, AReportOfTheOtherDeviceDoesNotEndTheWait) {
  // The selected device never answers, so whatever arrives comes from the other one.
  auto first = ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return true; });
  auto other = ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 20), 2);
  ASSERT_EQ(sendReport(device), 32);
  // Sent while recv waits. Were it taken for a reply, recv would return 32 instead of running into
  // its 20 ms time-out.
  RunLoopAction chatter([&] { other->send(countingBytes(32)); });
  Bytes buffer(32, 0xEE);
  StdoutCapture out;
  EXPECT_EQ(device.recv(buffer.data(), 32), 0);
  EXPECT_EQ(out.lines(), Lines{"timeout_callback"});
  EXPECT_TRUE(chatter.fired());
  EXPECT_EQ(buffer, Bytes(32, 0xEE));
}

TEST_F(MacHIDDeviceTest, AWriteTheDeviceRefusesFails) {
  ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return false; });
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
  EXPECT_EQ(sendReport(device), -1);
}

TEST_F(MacHIDDeviceTest, AClosedObjectMovesNothing) {
  enum class State { NeverOpened, FoundNothing, Closed, ClosedTwice, FoundNothingAfterAnOpen };
  for (State state : {State::NeverOpened, State::FoundNothing, State::Closed, State::ClosedTwice,
                      State::FoundNothingAfterAnOpen}) {
    SCOPED_TRACE(static_cast<int>(state));
    auto hid = ScriptedDevice::plugged(kVid, kPid);
    {
      CMacHIDDevice device;
      switch (state) {
        case State::NeverOpened:
          break;
        case State::FoundNothing:
          // No plugged device has this product id, so open finds nothing and the object stays
          // closed.
          ASSERT_EQ(openQuietly(device, kVid, kPid + 1, 1000), 0);
          break;
        case State::Closed:
          ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
          device.close();
          break;
        case State::ClosedTwice:
          ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
          device.close();
          device.close();
          break;
        case State::FoundNothingAfterAnOpen:
          ASSERT_EQ(openQuietly(device, kVid, kPid, 1000), 1);
          // A new open gives up the device held before, even when it finds none; the sends below
          // must not reach the earlier one.
          ASSERT_EQ(openQuietly(device, kVid, kPid + 1, 1000), 0);
          break;
      }
      Bytes buffer(32, 0xEE);
      StdoutCapture out;
      EXPECT_EQ(sendReport(device), -1);
      EXPECT_EQ(device.recv(buffer.data(), 32), -1);
      // The check for room comes before the check for an open device, so this gives 0 where the
      // call above gives -1.
      EXPECT_EQ(device.recv(buffer.data(), 0), 0);
      EXPECT_EQ(out.lines(), Lines{});
      EXPECT_EQ(buffer, Bytes(32, 0xEE));
      EXPECT_EQ(hid->received(), std::vector<Bytes>{});
    }
    standin::unplugAllDevices();
  }
}

TEST_F(MacHIDDeviceTest, ARepluggedDeviceNeedsANewOpen) {
  auto hid = ScriptedDevice::plugged(kVid, kPid);
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
  standin::unplugDevice(*hid);
  Bytes buffer(32, 0);
  {
    StdoutCapture out;
    EXPECT_EQ(device.recv(buffer.data(), 32), -1) << "the removal arrives while recv waits";
    EXPECT_EQ(out.lines(), (Lines{"detach callback", "CHIDDevice_recv, device not open"}));
  }
  // The same device comes back, yet the old object does not take it up again: send fails until
  // open is called anew.
  standin::plugDevice(hid);
  EXPECT_EQ(sendReport(device), -1);
  ASSERT_EQ(openQuietly(device, kVid, kPid, kLongTimeoutMs), 1);
  EXPECT_EQ(sendReport(device), 32);
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, kReport);
  // One report, not two: the send before the new open never reached the device.
  EXPECT_EQ(hid->received(), std::vector<Bytes>{kReport});
}

TEST_F(MacHIDDeviceTest, ADeviceThatArrivesLaterJoinsTheListBehindTheSelectedOne) {
  auto first = ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return true; });
  CMacHIDDevice device;
  ASSERT_EQ(openQuietly(device, kVid, kPid, 20), 1);
  // Declared ahead of the action that assigns it from inside the run loop.
  std::shared_ptr<ScriptedDevice> late;
  RunLoopAction plugLate([&] { late = ScriptedDevice::plugged(kVid, kPid); });
  Bytes buffer(32, 0);
  StdoutCapture out;
  ASSERT_EQ(sendReport(device), 32);
  EXPECT_EQ(device.recv(buffer.data(), 32), 0);
  ASSERT_EQ(sendReport(device), 32);
  // The arrival is noted but does not end the wait, so recv still times out and returns 0.
  EXPECT_EQ(out.lines(), (Lines{"attach callback", "timeout_callback"}));
  // Both sends went to the first device, the second one after the newcomer had joined the list.
  EXPECT_EQ(first->received().size(), 2u);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->received(), std::vector<Bytes>{});
}

}  // namespace
