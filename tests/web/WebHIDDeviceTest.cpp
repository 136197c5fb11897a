// CWebHIDDevice against a navigator.hid double under Node (node-hid.js), on
// the double's clock: what each call returns, what it leaves in the buffer,
// and at which moment it returns.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "transport/webhid/WebHIDDevice.h"

namespace {

// Checks the browser HID backend by scripting a fake device and its clock from C++. The bridge
// functions add devices, schedule reports and unplugs at a delay from the current fake time, and
// read back what the device was sent. A test schedules events first and then makes a blocking
// call, so the event falls due while the call waits and the clock shows when it returned. All of
// this state lives in the JavaScript module and is shared by the tests, so it has to be reset
// before each scenario.
EM_JS(int, fake_add, (int vid, int pid), { return Module.fakeHid.add(vid, pid); });
// Dropping the timers matters as much as dropping the devices: an event left by an earlier
// scenario would otherwise fire in the next one. With the clock back at 0, a test can also compare
// absolute times.
EM_JS(void, fake_reset, (), {
  navigator.hid.devices = [];
  Module.fakeHid.clock.timers = [];
  Module.fakeHid.clock.now = 0;
});
// `ms` counts from the moment of the call, not from the reset: scheduled with 10 when the clock
// shows 1000, the report arrives at 1010.
EM_JS(void, fake_report_in, (int index, int ms, int reportId, int fill, int length), {
  Module.fakeHid.reportIn(index, ms, reportId, fill, length);
});
EM_JS(void, fake_unplug_in, (int index, int ms), { Module.fakeHid.unplugIn(index, ms); });
EM_JS(double, fake_now, (), { return Module.fakeHid.clock.now; });
EM_JS(int, fake_opened, (int index), { return Module.fakeHid.device(index).opened ? 1 : 0; });
// This flag and the two below stay set on the device; only a reset, which drops the device, gets
// rid of them.
EM_JS(void, fake_refuse_open, (int index), { Module.fakeHid.device(index).refusesOpen = true; });
EM_JS(void, fake_refuse_send, (int index), { Module.fakeHid.device(index).refusesSend = true; });
EM_JS(void, fake_stall_send, (int index), { Module.fakeHid.device(index).stallsSend = true; });
EM_JS(int, fake_sent_count, (int index), { return Module.fakeHid.device(index).sent.length; });
// The last report written: its bytes into `out` (room for 64), its length
// as the result; its report id from fake_last_sent_id.
EM_JS(int, fake_last_sent, (int index, unsigned char* out), {
  const sent = Module.fakeHid.device(index).sent;
  const bytes = sent[sent.length - 1][1].slice(0, 64);
  HEAPU8.set(bytes, out);
  return bytes.length;
});
// Each entry of `sent` is a pair, the report id and then the bytes. At least one report must have
// been written, or there is no last entry to index, so the caller asserts the count first.
EM_JS(int, fake_last_sent_id, (int index), {
  const sent = Module.fakeHid.device(index).sent;
  return sent[sent.length - 1][0];
});
// Suspends the C++ caller until the timer fires, which lets the events due in the meantime be
// delivered. The synchronous bridge functions above give them no such chance.
EM_ASYNC_JS(void, fake_run_for, (int ms), { await new Promise((resolve) => setTimeout(resolve, ms)); });

constexpr int kVid = 0x5A3C;
constexpr int kPid = 0x7C21;
// Passed to open(), yet it bounds the later calls: the tests expect both a read without a report
// and a stalled write to end after this long.
constexpr int kTimeoutMs = 1000;

class WebHIDDeviceTest : public ::testing::Test {
 protected:
  // Tests that loop over rows call the reset again for each row, since this runs only once per
  // test.
  void SetUp() override { fake_reset(); }

  // Reads into a buffer of 0xEE bytes; returns the result and when it came.
  int recvAt(CWebHIDDevice& device, double& at, int len = 32) {
    // No report scheduled in these tests is filled with 0xEE, so a byte that still holds it was
    // not written by the read.
    buffer.fill(0xEE);
    const int result = device.recv(buffer.data(), len);
    // This is the absolute fake time; tests that need a duration subtract a start time taken
    // before the call.
    at = fake_now();
    return result;
  }

  bool untouched() const {
    for (unsigned char byte : buffer) {
      if (byte != 0xEE) return false;
    }
    return true;
  }

  std::array<unsigned char, 32> buffer{};
};

TEST_F(WebHIDDeviceTest, OpenTakesTheFirstGrantedDeviceWithTheIdsThatOpens) {
  struct Row {
    const char* what;
    std::vector<std::array<int, 3>> devices;  // vid, pid, refuses open
    int result;
    int openedIndex;  // -1: none
  };
  const Row rows[] = {
      {"nothing granted", {}, 0, -1},
      {"another product of the vendor", {{kVid, kPid + 1, 0}}, 0, -1},
      {"another vendor", {{kVid + 1, kPid, 0}}, 0, -1},
      {"the device", {{kVid, kPid, 0}}, 1, 0},
      {"after one of other ids", {{kVid, 0x1111, 0}, {kVid, kPid, 0}}, 1, 1},
      {"the first of two", {{kVid, kPid, 0}, {kVid, kPid, 0}}, 1, 0},
      {"one that refuses, then one that opens", {{kVid, kPid, 1}, {kVid, kPid, 0}}, 1, 1},
      {"only one that refuses", {{kVid, kPid, 1}}, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake_reset();
    for (const auto& d : row.devices) {
      // Indexes count from 0 after a reset in the order of adding, which the check below relies on
      // when it uses the row position as the index.
      const int index = fake_add(d[0], d[1]);
      if (d[2] != 0) fake_refuse_open(index);
    }
    // Made inside the loop so that it is destroyed, and its device closed, before the next row
    // resets the double.
    CWebHIDDevice device;
    EXPECT_EQ(device.open(kVid, kPid, kTimeoutMs), row.result);
    for (int i = 0; i < static_cast<int>(row.devices.size()); ++i) {
      // Checks every device, not just the expected one, so a device opened by mistake or left open
      // after being passed over also fails the row.
      EXPECT_EQ(fake_opened(i), i == row.openedIndex ? 1 : 0) << "device " << i;
    }
  }
}

TEST_F(WebHIDDeviceTest, SendWritesReportIdZeroWithTheContentBytes) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  unsigned char report[32] = {0x55, 0x4F, 0xC4};
  // A nonzero last byte makes a write that loses the end of the report show up in the comparison;
  // the bytes between are zero.
  report[31] = 0x7A;
  EXPECT_EQ(device.send(report, 32), 32);
  ASSERT_EQ(fake_sent_count(index), 1);
  std::array<unsigned char, 64> written{};
  ASSERT_EQ(fake_last_sent(index, written.data()), 32) << "the content alone, no report id before it";
  EXPECT_EQ(fake_last_sent_id(index), 0);
  EXPECT_TRUE(std::equal(report, report + 32, written.begin()));
}

TEST_F(WebHIDDeviceTest, SendFailsWhenNotOpenRefusedOrClosed) {
  const int index = fake_add(kVid, kPid);
  unsigned char report[32] = {};
  CWebHIDDevice device;
  EXPECT_EQ(device.send(report, 32), -1) << "never opened";
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  // Set only after the open has succeeded, so the failure below comes from the write itself and
  // not from a missing connection.
  fake_refuse_send(index);
  EXPECT_EQ(device.send(report, 32), -1) << "refused by the browser";
  device.close();
  EXPECT_EQ(device.send(report, 32), -1) << "closed";
  // None of the three failed sends may have reached the device.
  EXPECT_EQ(fake_sent_count(index), 0);
}

// A device that stops taking output reports leaves the browser's write
// pending for ever; the backend gives it up at the time-out, as a failed
// send, and the next call still works.
TEST_F(WebHIDDeviceTest, AWriteTheDeviceNeverTakesFailsAtTheTimeOut) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  fake_stall_send(index);
  unsigned char report[32] = {0x55};
  const double start = fake_now();
  EXPECT_EQ(device.send(report, 32), -1);
  EXPECT_EQ(fake_now() - start, kTimeoutMs);
  // The stalled send has used up 1000 ms, so this report is due at 1010 ms after `start`, the time
  // expected below.
  fake_report_in(index, 10, 0, 0x09, 32);
  double at = 0;
  EXPECT_EQ(recvAt(device, at), 32) << "the connection still reads";
  EXPECT_EQ(at - start, kTimeoutMs + 10);
}

TEST_F(WebHIDDeviceTest, RecvGivesQueuedReportsOldestFirstWithoutWaiting) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  fake_report_in(index, 10, 0, 0x01, 32);
  fake_report_in(index, 20, 0, 0x02, 32);
  // 50 ms is past both arrivals at 10 and 20, so both reports are queued before the first read.
  fake_run_for(50);
  double at = 0;
  EXPECT_EQ(recvAt(device, at), 32);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[31], 0x01);
  EXPECT_EQ(recvAt(device, at), 32);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(at, 50) << "both were queued; neither read waited";
}

TEST_F(WebHIDDeviceTest, RecvWaitsUpToTheTimeOut) {
  struct Row {
    const char* what;
    int reportAtMs;  // -1: none
    int reportId;
    int length;      // bytes the device sends
    int room;        // len passed to recv
    int result;
    double returnsAt;
  };
  // The late row misses by 1 ms: the report is due at 1001 and the read ends at 1000. In the row
  // with room for 8, the 32-byte report is cut to 8 bytes and the result is 8, not the report's
  // length.
  const Row rows[] = {
      {"a report during the wait", 300, 0, 32, 32, 32, 300},
      {"none: the time-out, buffer untouched", -1, 0, 32, 32, 0, kTimeoutMs},
      {"one after the time-out is too late", kTimeoutMs + 1, 0, 32, 32, 0, kTimeoutMs},
      {"another report id is not ours", 100, 3, 32, 32, 0, kTimeoutMs},
      {"no more than the room", 100, 0, 32, 8, 8, 100},
      {"a short report as it is", 100, 0, 5, 32, 5, 100},
      {"no room: nothing waits", 100, 0, 32, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake_reset();
    const int index = fake_add(kVid, kPid);
    CWebHIDDevice device;
    ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
    const double start = fake_now();
    if (row.reportAtMs >= 0) fake_report_in(index, row.reportAtMs, row.reportId, 0x42, row.length);
    double at = 0;
    EXPECT_EQ(recvAt(device, at, row.room), row.result);
    EXPECT_EQ(at - start, row.returnsAt);
    for (int i = 0; i < 32; ++i) {
      // Checks both sides of the boundary: with a result of 5, bytes 0 to 4 hold the fill and
      // bytes 5 to 31 keep 0xEE. With a result of 0 the whole buffer must be unchanged.
      EXPECT_EQ(buffer[i], i < row.result ? 0x42 : 0xEE) << "byte " << i;
    }
    device.close();
    fake_run_for(2 * kTimeoutMs);  // what the row left scheduled is spent
  }
}

TEST_F(WebHIDDeviceTest, UnplugEndsAWaitingReadAtOnceAndEveryCallAfterIt) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  const double start = fake_now();
  fake_unplug_in(index, 250);
  double at = 0;
  EXPECT_EQ(recvAt(device, at), -1);
  EXPECT_EQ(at - start, 250) << "the read ended when the device went, not at the time-out";
  EXPECT_TRUE(untouched());
  EXPECT_EQ(recvAt(device, at), -1);
  EXPECT_EQ(at - start, 250) << "no wait once gone";
  unsigned char report[32] = {};
  EXPECT_EQ(device.send(report, 32), -1);
  // A wait of 100 ms is asked for on purpose: the clock check below shows that a lost device ends
  // the call without using it.
  EXPECT_EQ(device.discardPending(100), -1);
  EXPECT_EQ(fake_now() - start, 250);
}

TEST_F(WebHIDDeviceTest, ReportsQueuedBeforeTheUnplugAreStillRead) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  fake_report_in(index, 10, 0, 0x07, 32);
  fake_unplug_in(index, 20);
  // Both the report at 10 ms and the unplug at 20 ms have happened by now, so the first read finds
  // a queued report on a device already gone. Only once the queue is empty does the loss show as
  // -1.
  fake_run_for(30);
  double at = 0;
  EXPECT_EQ(recvAt(device, at), 32);
  EXPECT_EQ(buffer[0], 0x07);
  EXPECT_EQ(recvAt(device, at), -1);
}

TEST_F(WebHIDDeviceTest, DiscardPending) {
  struct Row {
    const char* what;
    int queued;      // reports waiting before the call
    int nextAtMs;    // a later report, from the call on; -1 none
    int waitMs;
    int result;
    double returnsAfter;
    int leftQueued;  // what a read finds afterwards at once
  };
  // In the third row the report that ends the wait is itself dropped and counted, hence 1 after
  // 100 ms. In the last row four reports more than the limit are queued, so the call stops at the
  // limit and the second call finds the remaining 4.
  const Row rows[] = {
      {"drops what waits, without waiting", 3, -1, 500, 3, 0, 0},
      {"nothing waiting, no wait asked", 0, 100, 0, 0, 0, 0},
      {"nothing waiting: the next one, as soon as it comes", 0, 100, 500, 1, 100, 0},
      {"nothing waiting, nothing in time", 0, 600, 500, 0, 500, 0},
      {"a device that never stops: at most the limit", CHIDDevice::kDiscardLimit + 4, -1, 0,
       CHIDDevice::kDiscardLimit, 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake_reset();
    const int index = fake_add(kVid, kPid);
    CWebHIDDevice device;
    ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
    for (int i = 0; i < row.queued; ++i) fake_report_in(index, 1, 0, 0x10, 32);
    // Lets the reports due at 1 ms arrive before the start time is taken, so the measured time
    // covers the discard alone.
    fake_run_for(5);
    const double start = fake_now();
    if (row.nextAtMs >= 0) fake_report_in(index, row.nextAtMs, 0, 0x20, 32);
    EXPECT_EQ(device.discardPending(row.waitMs), row.result);
    EXPECT_EQ(fake_now() - start, row.returnsAfter);
    // With no wait allowed, the result is simply the number of reports still queued.
    EXPECT_EQ(device.discardPending(0), row.leftQueued);
    device.close();
    // Outlasts the report due at 600 ms that one row leaves behind after giving up at 500.
    fake_run_for(2 * kTimeoutMs);
  }
}

TEST_F(WebHIDDeviceTest, CloseReleasesTheDeviceAndReopenClosesFirst) {
  const int first = fake_add(kVid, kPid);
  CWebHIDDevice device;
  double at = 0;
  EXPECT_EQ(recvAt(device, at), -1) << "never opened";
  EXPECT_EQ(device.discardPending(0), -1);
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  EXPECT_EQ(fake_opened(first), 1);
  device.close();
  EXPECT_EQ(fake_opened(first), 0);
  device.close();  // closing a closed object does nothing
  EXPECT_EQ(recvAt(device, at), -1);
  EXPECT_TRUE(untouched());

  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  // Leaves a report unread in the queue, so the read after the failed open proves that the queue
  // went with the old connection: it must give -1, not this report.
  fake_report_in(first, 1, 0, 0x33, 32);
  fake_run_for(5);
  EXPECT_EQ(device.open(kVid, kPid + 1, kTimeoutMs), 0) << "nothing with these ids";
  EXPECT_EQ(fake_opened(first), 0) << "the open released what the object had";
  EXPECT_EQ(recvAt(device, at), -1);
  {
    // The inner scope ends the object's life without a close() call, leaving the release to the
    // destructor.
    CWebHIDDevice scoped;
    ASSERT_EQ(scoped.open(kVid, kPid, kTimeoutMs), 1);
  }
  EXPECT_EQ(fake_opened(first), 0) << "destruction closes";
}

TEST_F(WebHIDDeviceTest, AReopenedDeviceStartsWithAnEmptyQueue) {
  const int index = fake_add(kVid, kPid);
  CWebHIDDevice device;
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  fake_report_in(index, 1, 0, 0x33, 32);
  fake_run_for(5);
  // Opens again without closing first, while the old connection still has a report queued.
  ASSERT_EQ(device.open(kVid, kPid, kTimeoutMs), 1);
  const double start = fake_now();
  double at = 0;
  // The result is 0 and not -1 because the new connection is open and merely has nothing to read,
  // so the read waits its full time.
  EXPECT_EQ(recvAt(device, at), 0) << "the old connection's report is gone with it";
  EXPECT_EQ(at - start, kTimeoutMs);
}

}  // namespace
