// The hidraw backend against a stand-in for hidapi: this file defines the
// hidapi functions the backend calls, over a table of fake devices, so the
// contract's rules can be checked without a device on the bus.
#include <hidapi.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "transport/linux/HidrawDevice.h"

namespace {

// One device on the pretended bus, together with a record of what the backend did to it. The path
// is the key hid_open_path looks up, so paths must differ within a table.
struct FakeHid {
  std::string path;
  unsigned short vid = 0;
  unsigned short pid = 0;
  std::wstring product;
  std::wstring serial;
  bool openable = true;
  // Once set, writes fail at once, but reads deliver the queued reports before they fail.
  bool gone = false;
  std::deque<std::vector<unsigned char>> inputReports;
  std::deque<std::vector<unsigned char>> lateReports;  // arrive only during a read that waits
  std::vector<std::vector<unsigned char>> writes;  // as hid_write received them
  std::vector<int> readTimeouts;                   // the time-out of every read
  // Raised by each open and lowered by each close, so a handle left open shows as a number other
  // than 0.
  int openHandles = 0;
};

// The table shared by the tests and the hidapi functions below. Handles store an index into it, so
// it may be replaced only while no handle is open: the tests fill it before they create a device
// object, and objects made inside a loop are destroyed before the next round fills it again.
std::vector<FakeHid> gDevices;

FakeHid makeFake(const std::string& path, unsigned short vid, unsigned short pid) {
  FakeHid fake;
  fake.path = path;
  fake.vid = vid;
  fake.pid = pid;
  return fake;
}

// calloc zeroes the extra element, which ends the string. hid_free_enumeration releases the copy
// with free, so it must come from the C allocator and not from new.
wchar_t* copyWide(const std::wstring& text) {
  wchar_t* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), copy);
  return copy;
}

}  // namespace

struct hid_device_ {
  size_t index;
};

extern "C" {

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

// Like hidapi: a vendor or product id of 0 matches any device.
struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  hid_device_info* head = nullptr;
  // tail points at the link to fill next, so devices are listed in table order; the cases about
  // the first openable match rely on that.
  hid_device_info** tail = &head;
  for (const FakeHid& fake : gDevices) {
    if ((vendor_id && fake.vid != vendor_id) || (product_id && fake.pid != product_id)) continue;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(fake.path.c_str());
    info->vendor_id = fake.vid;
    info->product_id = fake.pid;
    info->product_string = copyWide(fake.product);
    info->serial_number = copyWide(fake.serial);
    *tail = info;
    tail = &info->next;
  }
  return head;
}

void hid_free_enumeration(struct hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    std::free(devs->path);
    std::free(devs->product_string);
    std::free(devs->serial_number);
    std::free(devs);
    devs = next;
  }
}

hid_device* hid_open_path(const char* path) {
  for (size_t i = 0; i < gDevices.size(); ++i) {
    if (gDevices[i].path != path) continue;
    if (!gDevices[i].openable) return nullptr;
    ++gDevices[i].openHandles;
    return new hid_device_{i};
  }
  return nullptr;
}

void hid_close(hid_device* dev) {
  --gDevices[dev->index].openHandles;
  delete dev;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  FakeHid& fake = gDevices[dev->index];
  // A failed write is not recorded, so writes holds just the reports that got through.
  if (fake.gone) return -1;
  fake.writes.emplace_back(data, data + length);
  return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  FakeHid& fake = gDevices[dev->index];
  // Recorded before anything else, so failed and empty reads count too.
  fake.readTimeouts.push_back(milliseconds);
  // A late report arrives only if nothing is queued and the read is willing to wait, and one read
  // brings in one of them. A read with time-out 0 therefore leaves them where they are.
  if (fake.inputReports.empty() && milliseconds > 0 && !fake.lateReports.empty()) {
    fake.inputReports.push_back(fake.lateReports.front());
    fake.lateReports.pop_front();
  }
  if (fake.inputReports.empty()) {
    if (fake.gone) {
      // hidapi may scribble on the buffer before it fails.
      std::memset(data, 0xEE, length);
      return -1;
    }
    return 0;
  }
  const std::vector<unsigned char> report = fake.inputReports.front();
  fake.inputReports.pop_front();
  // A report longer than the room is cut, and the rest is lost because the report has already left
  // the queue.
  const size_t stored = std::min(length, report.size());
  std::memcpy(data, report.data(), stored);
  return static_cast<int>(stored);
}

}  // extern "C"

namespace {

constexpr int kVid = 0x5A3C;
constexpr int kPid = 0x7C21;

class HidrawDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDevices.clear();
  }
  // Device objects local to a test are destroyed before TearDown runs, so their closing still
  // finds the table.
  void TearDown() override { gDevices.clear(); }

  // Consecutive values, 0x55, 0x56 and so on, so that a report shifted by one byte cannot compare
  // equal.
  std::array<unsigned char, 32> reportOf(unsigned char first) {
    std::array<unsigned char, 32> report{};
    for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<unsigned char>(first + i);
    return report;
  }
};

TEST_F(HidrawDeviceTest, OpenMatchesIdsExactlyAndTakesTheFirstThatOpens) {
  struct Case {
    const char* name;
    std::vector<FakeHid> devices;
    int vid, pid;
    int result;
    const char* openedPath;  // null: none
  };
  FakeHid locked = makeFake("/dev/hidraw1", kVid, kPid);
  locked.openable = false;
  // open returns 1 for an opened device and 0 for none. The odd ids would match if they were cut
  // to 16 bits: 0x15A3C would become 0x5A3C and -1 would become 0xFFFF, and these cases list
  // devices with just those ids.
  const Case cases[] = {
      {"no device at all", {}, kVid, kPid, 0, nullptr},
      {"other ids only", {makeFake("/dev/hidraw0", 0x046D, 0xC52B)}, kVid, kPid, 0, nullptr},
      {"the match among others",
       {makeFake("/dev/hidraw0", 0x046D, 0xC52B), makeFake("/dev/hidraw3", kVid, kPid)},
       kVid, kPid, 1, "/dev/hidraw3"},
      {"same vendor, other product", {makeFake("/dev/hidraw0", kVid, 0x7C14)}, kVid, kPid, 0,
       nullptr},
      {"first match cannot be opened", {locked, makeFake("/dev/hidraw2", kVid, kPid)}, kVid, kPid,
       1, "/dev/hidraw2"},
      {"two openable matches: the first", {makeFake("/dev/hidraw4", kVid, kPid),
                                            makeFake("/dev/hidraw5", kVid, kPid)},
       kVid, kPid, 1, "/dev/hidraw4"},
      // hidapi reads 0 as "any"; the contract does not.
      {"vendor id 0 is no wildcard", {makeFake("/dev/hidraw0", 0x046D, 0xC52B)}, 0, 0, 0, nullptr},
      {"vendor id 0 exactly", {makeFake("/dev/hidraw0", 0x046D, 0xC52B), makeFake("/dev/hidraw6", 0, 0)},
       0, 0, 1, "/dev/hidraw6"},
      // An id that did not convert from the configuration is 0xFFFFFFFF.
      {"id that is no USB id", {makeFake("/dev/hidraw0", 0xFFFF, 0xFFFF)}, -1, -1, 0, nullptr},
      {"id above 16 bits", {makeFake("/dev/hidraw0", 0x5A3C, kPid)}, 0x15A3C, kPid, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices = c.devices;
    CHidrawDevice device;
    EXPECT_EQ(device.open(c.vid, c.pid, 1000), c.result);
    // Looks at the whole table, so a device opened in passing and not closed again would show up.
    for (const FakeHid& fake : gDevices) {
      const bool opened = c.openedPath && fake.path == c.openedPath;
      EXPECT_EQ(fake.openHandles, opened ? 1 : 0) << fake.path;
    }
  }
}

// hid_write expects the report id in the first byte, 0 for devices without numbered reports. A
// report of 32 bytes thus goes out as 33, while send returns 32, the count without the id.
TEST_F(HidrawDeviceTest, SendPutsReportIdZeroBeforeTheReport) {
  gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
  CHidrawDevice device;
  ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
  const auto report = reportOf(0x55);
  const auto next = reportOf(0xAA);

  // Each send frames its own report whatever the one before it held: a
  // full one, a shorter one, a full one again.
  EXPECT_EQ(device.send(report.data(), 32), 32);
  EXPECT_EQ(device.send(next.data(), 8), 8);
  EXPECT_EQ(device.send(next.data(), 32), 32);

  ASSERT_EQ(gDevices[0].writes.size(), 3u);
  const std::vector<unsigned char>& written = gDevices[0].writes[0];
  ASSERT_EQ(written.size(), 33u);
  EXPECT_EQ(written[0], 0x00);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), written.begin() + 1));
  const std::vector<unsigned char>& shorter = gDevices[0].writes[1];
  ASSERT_EQ(shorter.size(), 9u);
  EXPECT_EQ(shorter[0], 0x00);
  EXPECT_TRUE(std::equal(next.begin(), next.begin() + 8, shorter.begin() + 1));
  const std::vector<unsigned char>& again = gDevices[0].writes[2];
  ASSERT_EQ(again.size(), 33u);
  EXPECT_EQ(again[0], 0x00);
  EXPECT_TRUE(std::equal(next.begin(), next.end(), again.begin() + 1));
}

TEST_F(HidrawDeviceTest, SendFailsWithoutAnOpenDeviceOrWhenItIsGone) {
  gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
  const auto report = reportOf(1);
  CHidrawDevice device;
  EXPECT_EQ(device.send(report.data(), 32), -1) << "never opened";

  ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
  // An empty report has to be refused before hid_write is reached, or the id byte alone would be
  // recorded as a write.
  EXPECT_EQ(device.send(report.data(), 0), -1) << "empty report";
  gDevices[0].gone = true;
  EXPECT_EQ(device.send(report.data(), 32), -1) << "unplugged";

  device.close();
  gDevices[0].gone = false;
  EXPECT_EQ(device.send(report.data(), 32), -1) << "closed";
  EXPECT_TRUE(gDevices[0].writes.empty());
}

TEST_F(HidrawDeviceTest, RecvDeliversTheReportAndLeavesTheBufferAloneOtherwise) {
  struct Case {
    const char* name;
    bool open;
    bool gone;
    std::vector<unsigned char> queued;  // empty: nothing arrives
    int len;
    int result;
    int bytesChanged;  // how many leading bytes of the buffer now hold the report
  };
  const std::vector<unsigned char> reply = {0x55, 0x49, 0xF4, 0x01, 0x02};
  std::vector<unsigned char> longReport(40, 0x77);
  // In the gone case the failing read fills the buffer it was given with 0xEE, so the caller's
  // buffer keeps its content only if the backend does not let hidapi read straight into it.
  const Case cases[] = {
      {"a report", true, false, reply, 32, 5, 5},
      {"a report longer than the room", true, false, longReport, 32, 32, 32},
      {"time-out", true, false, {}, 32, 0, 0},
      {"room of 0", true, false, reply, 0, 0, 0},
      {"device gone", true, true, {}, 32, -1, 0},
      {"not open", false, false, reply, 32, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
    gDevices[0].gone = c.gone;
    if (!c.queued.empty()) gDevices[0].inputReports.push_back(c.queued);
    CHidrawDevice device;
    if (c.open) {
      ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
    }

    std::array<unsigned char, 32> buffer;
    // 0xAB occurs in none of the reports, so an untouched byte can be told from a delivered one.
    buffer.fill(0xAB);
    EXPECT_EQ(device.recv(buffer.data(), c.len), c.result);
    for (int i = 0; i < 32; ++i) {
      const unsigned char expected = i < c.bytesChanged ? c.queued[static_cast<size_t>(i)] : 0xAB;
      ASSERT_EQ(buffer[static_cast<size_t>(i)], expected) << "byte " << i;
    }
    // With a room of 0 hidapi must not be called at all: the read could wait, and it would take
    // the queued report with it.
    if (c.len == 0) {
      EXPECT_TRUE(gDevices[0].readTimeouts.empty()) << "a read of 0 bytes waits";
    }
  }
}

// recv takes no time-out of its own, so the value given to open has to reach hid_read_timeout. A
// negative one must arrive as 0.
TEST_F(HidrawDeviceTest, ReadsWaitTheTimeOutGivenToOpenAndNeverForEver) {
  struct Case {
    int timeoutMs;
    int waited;
  };
  // hidapi waits for ever on a negative time-out.
  const Case cases[] = {{30000, 30000}, {1000, 1000}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
    CHidrawDevice device;
    ASSERT_EQ(device.open(kVid, kPid, c.timeoutMs), 1);
    unsigned char buffer[32] = {};
    EXPECT_EQ(device.recv(buffer, 32), 0);
    EXPECT_EQ(gDevices[0].readTimeouts, std::vector<int>{c.waited});
  }
}

TEST_F(HidrawDeviceTest, DiscardPendingEmptiesTheQueueOrWaitsOnceForALateReport) {
  struct Case {
    const char* name;
    int queued;
    int late;
    int waitMs;
    int result;
    std::vector<int> readTimeouts;
  };
  // readTimeouts shows how the queue is emptied: reads with time-out 0 until one finds nothing,
  // then a single read with the given wait, made only if nothing was dropped before and the wait
  // is not 0. With two queued that gives 0, 0, 0 and the late report stays; with none queued it
  // gives 0, 500, where the first late report ends the wait and the second stays.
  const Case cases[] = {
      {"nothing there, no wait", 0, 0, 0, 0, {0}},
      {"two there: both dropped without waiting", 2, 1, 500, 2, {0, 0, 0}},
      {"nothing there: one wait, ended by the late report", 0, 2, 500, 1, {0, 500}},
      {"nothing comes", 0, 0, 500, 0, {0, 500}},
      {"more than the limit", CHIDDevice::kDiscardLimit + 3, 0, 0, CHIDDevice::kDiscardLimit, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
    for (int i = 0; i < c.queued; ++i) gDevices[0].inputReports.push_back({0x55, 0x49, 0xF2});
    for (int i = 0; i < c.late; ++i) gDevices[0].lateReports.push_back({0x55, 0x49, 0xF3});
    CHidrawDevice device;
    ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
    EXPECT_EQ(device.discardPending(c.waitMs), c.result);
    if (c.queued <= CHIDDevice::kDiscardLimit) {
      EXPECT_EQ(gDevices[0].readTimeouts, c.readTimeouts);
    }
    // Whatever was not counted as dropped must still be there, so no report vanishes uncounted.
    EXPECT_EQ(gDevices[0].lateReports.size() + gDevices[0].inputReports.size(),
              static_cast<size_t>(c.queued + c.late - c.result));
  }

  gDevices = {makeFake("/dev/hidraw0", kVid, kPid)};
  CHidrawDevice device;
  // -1 keeps a device that cannot be read apart from an empty queue, which gives 0.
  EXPECT_EQ(device.discardPending(0), -1) << "not open";
  ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
  gDevices[0].gone = true;
  EXPECT_EQ(device.discardPending(100), -1) << "gone";
}

TEST_F(HidrawDeviceTest, TheDeviceIsReleasedByCloseReopenFailedOpenAndDestruction) {
  gDevices = {makeFake("/dev/hidraw0", kVid, kPid), makeFake("/dev/hidraw1", 0x1111, 0x2222)};
  {
    CHidrawDevice device;
    ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
    device.close();
    EXPECT_EQ(gDevices[0].openHandles, 0) << "close";
    device.close();  // closing a closed object does nothing

    ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
    // Opening on an object that already holds a device lets go of the old one, even when the new
    // search finds nothing, as the open after this one shows.
    ASSERT_EQ(device.open(0x1111, 0x2222, 1000), 1);
    EXPECT_EQ(gDevices[0].openHandles, 0) << "open of another device";
    EXPECT_EQ(gDevices[1].openHandles, 1);

    EXPECT_EQ(device.open(0x3333, 0x4444, 1000), 0);
    EXPECT_EQ(gDevices[1].openHandles, 0) << "open that found nothing";

    // Still open at the closing brace, so the destructor has to release it.
    ASSERT_EQ(device.open(kVid, kPid, 1000), 1);
  }
  EXPECT_EQ(gDevices[0].openHandles, 0) << "destruction";
}

TEST_F(HidrawDeviceTest, ListShowsOnlyExactMatchesWithTheirNamesInUtf8) {
  gDevices = {makeFake("/dev/hidraw0", 0x046D, 0xC52B), makeFake("/dev/hidraw2", kVid, kPid),
              makeFake("/dev/hidraw3", kVid, kPid)};
  // In UTF-8 U+00DC becomes C3 9C and U+20AC becomes E2 82 AC.
  gDevices[1].product = L"Dravel 8 Pro \u00DC\u20AC";
  gDevices[1].serial = L"A1";

  const std::vector<HIDDeviceInfo> found = listHidDevices(kVid, kPid);

  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "/dev/hidraw2");
  EXPECT_EQ(found[0].product, "Dravel 8 Pro \xC3\x9C\xE2\x82\xAC");
  EXPECT_EQ(found[0].serial, "A1");
  EXPECT_EQ(found[1].path, "/dev/hidraw3");
  EXPECT_EQ(found[1].product, "");
  EXPECT_TRUE(listHidDevices(0, 0).empty()) << "0 is no wildcard";
}

// Why an open found nothing, as the command line words it afterwards. A node
// that exists and opens for this user but not through hidapi is held by the
// kernel for someone else: busy. (The test runs as root too, where a node's
// mode refuses nobody, so the refused case is the USB stage's.)
TEST_F(HidrawDeviceTest, ExplainAbsenceTellsBusyFromAnotherProductFromNothing) {
  // mkstemp writes the unique name over the X characters, so the array must be writable. It also
  // creates the file, which is all that is needed here, hence the descriptor is closed.
  char node[] = "/tmp/hidraw-busy-XXXXXX";
  const int fd = mkstemp(node);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // hidapi refuses this device although its node is a file this user can open, and that
  // combination is what counts as busy.
  FakeHid held = makeFake(node, kVid, kPid);
  held.openable = false;
  held.serial = L"A1";
  FakeHid normalMode = makeFake("/dev/hidraw4", kVid, 0x0001);
  normalMode.serial = L"N1";
  const FakeHid foreign = makeFake("/dev/hidraw0", 0x046D, 0xC52B);
  struct Case {
    const char* name;
    std::vector<FakeHid> devices;
    int vid, pid;
    HIDAbsence::Kind kind;
    const char* path;  // of the device the answer names; null: none
  };
  // The busy device wins over another product of the same vendor even when it is enumerated later,
  // as in the fifth case.
  const Case cases[] = {
      {"nothing at all", {}, kVid, kPid, HIDAbsence::Kind::Absent, nullptr},
      {"only another vendor's device", {foreign}, kVid, kPid, HIDAbsence::Kind::Absent, nullptr},
      {"the vendor's device in its normal mode", {foreign, normalMode}, kVid, kPid, HIDAbsence::Kind::OtherProduct,
       "/dev/hidraw4"},
      {"the device itself, held elsewhere", {held}, kVid, kPid, HIDAbsence::Kind::Busy, node},
      {"the device itself before another product", {normalMode, held}, kVid, kPid, HIDAbsence::Kind::Busy, node},
      {"ids that are no USB ids", {held, normalMode}, -1, kPid, HIDAbsence::Kind::Absent, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices = c.devices;
    CHidrawDevice device;
    ASSERT_EQ(device.open(c.vid, c.pid, 1000), 0);
    const HIDAbsence absence = explainHidAbsence(c.vid, c.pid);
    EXPECT_EQ(absence.kind, c.kind);
    EXPECT_EQ(absence.device.path, c.path ? c.path : "");
    if (c.path != nullptr) {
      const FakeHid& named = std::string(c.path) == node ? held : normalMode;
      EXPECT_EQ(absence.device.pid, named.pid);
      EXPECT_EQ(absence.device.serial, std::string(named.serial.begin(), named.serial.end()));
    }
  }
  std::remove(node);
}

// One updater per device: while one device object has the node open, a
// second open of the same node (another object here, another updater
// process, anything that takes the node's lock) finds it held, passes it
// over and calls it busy, and takes it once the first lets go. A real file
// stands in for the hidraw node: flock works alike on both, and the second
// open is a descriptor of its own, as another program's would be.
TEST_F(HidrawDeviceTest, ASecondOpenOfANodeInUseFindsItBusyUntilTheFirstLetsGo) {
  char node[] = "/tmp/hidraw-node-XXXXXX";
  const int fd = mkstemp(node);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct Case {
    const char* name;
    bool holderIsProcess;  // false: another device object of this process
  };
  const Case cases[] = {{"another device object", false}, {"another process holding the lock", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices = {makeFake(node, kVid, kPid)};
    CHidrawDevice first;
    pid_t holder = -1;
    // fromHolder carries the child's word that the lock is taken, toHolder the order to end. Both
    // pipes must exist before fork for the child to share them.
    int toHolder[2] = {-1, -1};
    int fromHolder[2] = {-1, -1};
    if (c.holderIsProcess) {
      ASSERT_EQ(pipe(toHolder), 0);
      ASSERT_EQ(pipe(fromHolder), 0);
      holder = fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        // Takes the node's lock as an updater would, says so, and keeps it
        // until told to end.
        const int own = ::open(node, O_RDWR);
        // LOCK_NB makes flock fail instead of waiting, so the child answers F rather than hanging
        // when it cannot get the lock.
        const char locked = own >= 0 && flock(own, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
        (void)!write(fromHolder[1], &locked, 1);
        char end = 0;
        (void)!read(toHolder[0], &end, 1);
        // _exit ends the child without running the rest of the test or the exit handlers it
        // inherited. The kernel drops the lock when the child's descriptor closes.
        _exit(0);
      }
      char locked = 0;
      // Waits for the child's answer, since the second open below must not run before the lock is
      // taken.
      ASSERT_EQ(read(fromHolder[0], &locked, 1), 1);
      ASSERT_EQ(locked, 'L');
    } else {
      ASSERT_EQ(first.open(kVid, kPid, 1000), 1);
    }

    CHidrawDevice second;
    EXPECT_EQ(second.open(kVid, kPid, 1000), 0) << "the node is held";
    // The count stays at what the holder itself opened: 1 for the first device object, 0 for the
    // child, which locked the file without hidapi.
    EXPECT_EQ(gDevices[0].openHandles, c.holderIsProcess ? 0 : 1) << "hidapi never opened it for the second";
    EXPECT_EQ(explainHidAbsence(kVid, kPid).kind, HIDAbsence::Kind::Busy);
    unsigned char report[32] = {};
    EXPECT_EQ(second.send(report, 32), -1);

    if (c.holderIsProcess) {
      (void)!write(toHolder[1], "x", 1);
      int status = 0;
      // Once waitpid returns, the child and its lock are gone, so the next open does not race with
      // the child's exit.
      ASSERT_EQ(waitpid(holder, &status, 0), holder);
      for (int end : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]}) ::close(end);
    } else {
      first.close();
    }
    EXPECT_EQ(second.open(kVid, kPid, 1000), 1) << "let go: the node is free";
    CHidrawDevice third;
    // The lock belongs to the open descriptor and not to the process, so two objects of one
    // process exclude each other as well.
    EXPECT_EQ(third.open(kVid, kPid, 1000), 0) << "now the second holds it";
    second.close();
    EXPECT_EQ(third.open(kVid, kPid, 1000), 1) << "closing releases the lock";
  }
  std::remove(node);
}

}  // namespace
