// What the command line asks of the macOS backend: the devices present with
// a path each, an object that opens only the device a path names, and why an
// open found nothing. The stand-in hands out its device set in no useful
// order, and each device has its own serial and its own answer to an open.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/mac_backend/ScriptedDevice.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "transport/PlatformHID.h"

namespace {

constexpr int kVid = 0x5A3C;
constexpr int kPid = 0x7C21;

const Bytes kReport = countingBytes(32, 0x40);

standin::HIDIdentity named(int vid, int pid, const std::string& serial, const std::string& product = "Dravel 8") {
  standin::HIDIdentity ids = ScriptedDevice::idsOf(vid, pid);
  ids.product = product;
  ids.serial = serial;
  return ids;
}

// Builds the expected path apart from the backend: lower-case hexadecimal without leading zeros.
// The longest one has 12 characters of prefix, 16 digits and the ending null, 29 in all, so 40 is
// enough.
std::string pathOf(const ScriptedDevice& device) {
  char path[40];
  std::snprintf(path, sizeof path, "IOService:0x%llx", static_cast<unsigned long long>(device.registryEntryID()));
  return path;
}

std::vector<std::string> pathsOf(const std::vector<HIDDeviceInfo>& devices) {
  std::vector<std::string> paths;
  for (const HIDDeviceInfo& device : devices) paths.push_back(device.path);
  return paths;
}

class PlatformSeamMacTest : public ::testing::Test {
 protected:
  void TearDown() override { standin::unplugAllDevices(); }

  // Three devices with the ids, each with its own serial, plugged in the
  // order of their entry ids.
  void plugThree() {
    for (const char* serial : {"MAC0001", "MAC0002", "MAC0003"}) {
      devices_.push_back(ScriptedDevice::plugged(named(kVid, kPid, serial)));
    }
  }

  // Index i is the i-th device plugged by plugThree, hence also its place in a listing sorted by
  // entry id. Tests keep these pointers to set open results and to see which device a report
  // reached.
  std::vector<std::shared_ptr<ScriptedDevice>> devices_;
};

TEST_F(PlatformSeamMacTest, ListNamesEachDeviceByItsServiceInTheOrderOfTheEntryIds) {
  // Both are plugged before the three, so a listing that let them through would put them first and
  // shift each index below.
  auto foreign = ScriptedDevice::plugged(named(0x1111, kPid, "F1"));
  auto otherProduct = ScriptedDevice::plugged(named(kVid, kPid + 1, "P1"));
  plugThree();
  // Listing opens nothing, so a device this program may not open is listed too.
  devices_[1]->setOpenResult(kIOReturnNotPermitted);

  const std::vector<HIDDeviceInfo> found = listPlatformHIDDevices(kVid, kPid);

  // Ends the test here on another count, since devices_[i] is read for each entry found.
  ASSERT_EQ(found.size(), 3u);
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].path, pathOf(*devices_[i]));
    EXPECT_EQ(found[i].vid, static_cast<unsigned>(kVid));
    EXPECT_EQ(found[i].pid, static_cast<unsigned>(kPid));
    EXPECT_EQ(found[i].product, "Dravel 8");
    EXPECT_EQ(found[i].serial, devices_[i]->identity().serial);
  }
  EXPECT_EQ(pathsOf(listPlatformHIDDevices(kVid, kPid)), pathsOf(found)) << "a second look, another order";
}

TEST_F(PlatformSeamMacTest, ListTakesTheIdsExactly) {
  struct Case {
    const char* name;
    int vid, pid;
    std::vector<std::string> serials;
  };
  ScriptedDevice::plugged(named(0x1111, kPid, "F1"));
  ScriptedDevice::plugged(named(0, kPid, "Z1", ""));
  ScriptedDevice::plugged(named(kVid, kPid, "A1", ""));
  // Unlike open, a listing has no wildcards: vendor 0 finds Z1, whose vendor id really is 0, and
  // not the others. 0x10000 + 0x5A3C is 0x15A3C; cut to 16 bits it would be 0x5A3C again and find
  // A1, so the expected empty list shows that nothing is cut.
  const Case cases[] = {
      {"the ids", kVid, kPid, {"A1"}},
      {"vendor 0 is no wildcard", 0, kPid, {"Z1"}},
      {"product 0 is no wildcard", kVid, 0, {}},
      {"no USB id", -1, kPid, {}},
      {"above 16 bits", 0x10000 + kVid, kPid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> serials;
    for (const HIDDeviceInfo& device : listPlatformHIDDevices(c.vid, c.pid)) {
      serials.push_back(device.serial);
      // Holds for each device the cases can find: Z1 and A1 were given an empty name, and F1,
      // which has one, matches none of the cases.
      EXPECT_EQ(device.product, "") << "a device without a name string";
    }
    EXPECT_EQ(serials, c.serials);
  }
}

TEST_F(PlatformSeamMacTest, AnObjectMadeForAPathOpensOnlyThatDevice) {
  plugThree();
  const std::vector<HIDDeviceInfo> found = listPlatformHIDDevices(kVid, kPid);
  ASSERT_EQ(found.size(), 3u);

  // The middle device, so an object that ignored its path and took the first match would send to
  // devices_[0] and fail below.
  std::unique_ptr<CHIDDevice> device = createPlatformHIDDeviceAt(found[1].path);
  {
    StdoutCapture quiet;
    // 1, although three devices have these ids: the path narrows the match before counting.
    EXPECT_EQ(device->open(kVid, kPid, 1000), 1);
  }
  EXPECT_EQ(device->send(kReport.data(), 32), 32);
  Bytes reply(32, 0);
  EXPECT_EQ(device->recv(reply.data(), 32), 32);
  EXPECT_EQ(reply, kReport);
  EXPECT_EQ(devices_[0]->received(), std::vector<Bytes>{});
  EXPECT_EQ(devices_[1]->received(), std::vector<Bytes>{kReport});
  EXPECT_EQ(devices_[2]->received(), std::vector<Bytes>{});
}

TEST_F(PlatformSeamMacTest, AnObjectMadeForAPathFindsNothingElse) {
  plugThree();
  auto otherVendor = ScriptedDevice::plugged(named(0x1111, kPid, "F1"));
  // Taken before the unplug, so the path is well formed and names a device that was really there.
  const std::string gonePath = pathOf(*devices_[2]);
  standin::unplugDevice(*devices_[2]);
  struct Case {
    const char* name;
    std::string path;
    int vid, pid;
  };
  // Path and ids must both fit. Vendor 0 does not widen the match here, so the foreign device is
  // not opened even by its own path. The overlong id has 17 hexadecimal digits, one more than 64
  // bits hold.
  const Case cases[] = {
      {"a device that was unplugged", gonePath, kVid, kPid},
      {"other ids than the device's", pathOf(*devices_[0]), kVid, kPid + 1},
      {"vendor 0 matches every vendor, the device's ids do not", pathOf(*otherVendor), 0, kPid},
      {"no service path", "hid", kVid, kPid},
      {"not hexadecimal", "IOService:0xZZ", kVid, kPid},
      {"an entry id too long", "IOService:0x1" + std::string(16, '0'), kVid, kPid},
      {"empty", "", kVid, kPid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CHIDDevice> device = createPlatformHIDDeviceAt(c.path);
    StdoutCapture quiet;
    // A path that cannot be read is no error of its own: the object is still made, and open
    // returns 0 as for a missing device.
    EXPECT_EQ(device->open(c.vid, c.pid, 1000), 0);
    EXPECT_EQ(device->send(kReport.data(), 32), -1);
  }
  for (const auto& plugged : devices_) EXPECT_EQ(plugged->received(), std::vector<Bytes>{});
  EXPECT_EQ(otherVendor->received(), std::vector<Bytes>{});
}

TEST_F(PlatformSeamMacTest, WhyNotFoundComesFromWhatTheManagerAnswers) {
  // A device of vendor kVid, the vendor used for each entry when the case is set up.
  struct Plugged {
    int pid;
    const char* serial;
    IOReturn openResult;
  };
  struct Case {
    const char* name;
    std::vector<Plugged> plugged;
    int vid, pid;
    HIDAbsence::Kind kind;
    const char* serial;  // of the device the answer names; null: none
  };
  const IOReturn ok = kIOReturnSuccess;
  // The cases fix an order. A device with the wanted ids that refuses to open decides the answer,
  // wherever it stands in the list. If such a device is there and does not refuse, the answer is
  // Absent, even with another product beside it. Another product of the vendor counts only when no
  // device has the wanted ids.
  const Case cases[] = {
      {"only another vendor's device", {}, kVid, kPid, HIDAbsence::Kind::Absent, nullptr},
      {"the user has not allowed input devices", {{kPid, "A1", kIOReturnNotPermitted}}, kVid, kPid,
       HIDAbsence::Kind::NotOpenable, "A1"},
      {"held by another program", {{kPid, "A1", kIOReturnExclusiveAccess}}, kVid, kPid, HIDAbsence::Kind::Busy, "A1"},
      {"there, and nothing refuses it now", {{kPid, "A1", ok}, {0x0001, "N1", ok}}, kVid, kPid,
       HIDAbsence::Kind::Absent, nullptr},
      {"the refused one among others", {{kPid, "A1", ok}, {kPid, "A2", kIOReturnExclusiveAccess}}, kVid, kPid,
       HIDAbsence::Kind::Busy, "A2"},
      {"another product: not in upgrade mode", {{0x0001, "N1", ok}}, kVid, kPid, HIDAbsence::Kind::OtherProduct,
       "N1"},
      {"the device itself before another product", {{0x0001, "N1", ok}, {kPid, "A1", kIOReturnNotPermitted}}, kVid,
       kPid, HIDAbsence::Kind::NotOpenable, "A1"},
      {"no USB ids", {{kPid, "A1", kIOReturnNotPermitted}}, -1, kPid, HIDAbsence::Kind::Absent, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Present in each case, so a device of another vendor must never change the answer; the first
    // case has nothing else plugged in.
    ScriptedDevice::plugged(named(0x1111, kPid, "F1"));
    std::vector<std::shared_ptr<ScriptedDevice>> plugged;
    for (const Plugged& p : c.plugged) {
      plugged.push_back(ScriptedDevice::plugged(named(kVid, p.pid, p.serial)));
      plugged.back()->setOpenResult(p.openResult);
    }
    const HIDAbsence absence = explainPlatformHIDAbsence(c.vid, c.pid);
    EXPECT_EQ(absence.kind, c.kind);
    // Where the answer names no device, the device fields are left unchecked.
    if (c.serial != nullptr) {
      EXPECT_EQ(absence.device.serial, c.serial);
      EXPECT_EQ(absence.device.path.rfind("IOService:0x", 0), 0u) << absence.device.path;
      EXPECT_EQ(absence.device.vid, static_cast<unsigned>(kVid));
    }
    // Clears the devices of this case, which would otherwise take part in the next answer.
    standin::unplugAllDevices();
  }
}

}  // namespace
