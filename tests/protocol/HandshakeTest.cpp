/*
 * Runs connectDevice against a device that misbehaves on request and compares the window's
 * recorded events, in order, with the expected ones. Sessions, devices and windows are built
 * afresh for each case, because one connect changes all three. Most tests use the rig's device;
 * the last swaps in one that accepts any ids, so that only the check made before the open can turn
 * a connect away. That last test also goes on to the macOS worker, which opens the device for
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "core/protocol/ConfiguredDevice.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/Packets.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

using Events = std::vector<std::string>;

// times must not be negative: the cast to size_t would turn it into a huge count.
Events repeated(const std::string& event, int times) { return Events(static_cast<size_t>(times), event); }

// Takes its left side by value, so appending leaves the caller's list alone. A bare braced list
// cannot be an operand of +, which is why the rows below spell out Events{...}.
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr const char* kNotFoundBox = "Can't find device, please connect device!";

// One row per situation of the connect handshake, on each platform, with
// Update enabled beforehand (as after an earlier successful Connect).
TEST(ConnectDevice, Outcomes) {
  struct Case {
    const char* name;
    Platform platform;
    std::vector<std::string> faults;
    bool accepted;
    Events events;
    // The state Update ends in, not a change: a row with no update event keeps the true set before
    // the call.
    bool updateEnabledAfter;
  };
  const Platform W = Platform::Windows, M = Platform::Mac;
  // Connect makes three attempts. With start:1 only the first is refused, so one refusal line
  // comes before the success lines; with plain start all three are. With --vanish-after 1 the
  // device answers one start and is gone, so one refusal is followed by two failed writes. With
  // --vanish-after 0 it is never found and no attempt is logged. Only macOS turns Update off, and
  // only after failed attempts, not when no device was found.
  const Case cases[] = {
      {"accepted, windows", W, {}, true,
       {"log: ", "log: Current version: v01.02", "update: on"}, true},
      {"accepted, mac", M, {}, true,
       {"log: ", "log: Current version: V01.02", "update: on"}, true},
      {"accepted on the second attempt", W, {"--refuse", "start:1"}, true,
       {"log: Can't enter into upgrade mode(365)", "log: ", "log: Current version: v01.02", "update: on"}, true},
      {"no device, windows: box, then the line", W, {"--vanish-after", "0"}, false,
       {std::string("box: ") + kNotFoundBox, "log: Can't find device"}, true},
      {"no device, mac: the line, then the alert", M, {"--vanish-after", "0"}, false,
       {"log: Can't find device", std::string("alert: Firmware Updater | ") + kNotFoundBox}, true},
      {"refused, windows", W, {"--refuse", "start"}, false,
       repeated("log: Can't enter into upgrade mode(365)", 3) +
           Events{"log: Device is not in upgrade mode(424)", "box: Device is not in upgrade mode(424)"},
       true},
      {"refused, mac", M, {"--refuse", "start"}, false,
       repeated("log: Can't enter into upgrade mode(357)", 3) +
           Events{"update: off", "log: Device is not in upgrade mode(420)",
                  "alert: Firmware Updater | Device is not in upgrade mode(420)"},
       false},
      {"silent, windows", W, {"--silent", "start"}, false,
       repeated("log: Read start code reply fail(354)", 3) +
           Events{"log: Device is not in upgrade mode(424)", "box: Device is not in upgrade mode(424)"},
       true},
      {"silent, mac", M, {"--silent", "start"}, false,
       repeated("log: Unknow reply code(364)", 3) +
           Events{"update: off", "log: Device is not in upgrade mode(420)",
                  "alert: Firmware Updater | Device is not in upgrade mode(420)"},
       false},
      {"unrecognised, windows", W, {"--other-status", "start"}, false,
       repeated("log: Unknow reply code(372)", 3) +
           Events{"log: Device is not in upgrade mode(424)", "box: Device is not in upgrade mode(424)"},
       true},
      {"gone after a refusal, windows", W, {"--refuse", "start", "--vanish-after", "1"}, false,
       Events{"log: Can't enter into upgrade mode(365)"} + repeated("log: Write start code fail(340)", 2) +
           Events{"log: Device is not in upgrade mode(424)", "box: Device is not in upgrade mode(424)"},
       true},
      {"gone after a refusal, mac", M, {"--refuse", "start", "--vanish-after", "1"}, false,
       Events{"log: Can't enter into upgrade mode(357)"} + repeated("log: Write start code fail(332)", 2) +
           Events{"update: off", "log: Device is not in upgrade mode(420)",
                  "alert: Firmware Updater | Device is not in upgrade mode(420)"},
       false},
  };
  for (const Case& c : cases) {
    ProtocolRig rig(c.platform);
    rig.setFaults(c.faults);
    // Has to come before the connect and must leave no event of its own, since the event list is
    // compared whole.
    rig.window.setInitialUpdateEnabled(true);
    EXPECT_EQ(connectDevice(rig.session, rig.device, rig.window), c.accepted) << c.name;
    EXPECT_EQ(rig.window.events(), c.events) << c.name;
    EXPECT_EQ(rig.window.updateEnabled(), c.updateEnabledAfter) << c.name;
  }
}

// Update needs both the loaded image and the verified flag. Connecting itself depends on neither,
// so every row still expects true. The row with the flag but no image catches code that looks at
// the flag alone.
TEST(ConnectDevice, EnablesUpdateOnlyForALoadedVerifiedImage) {
  struct Case {
    const char* name;
    bool loaded;
    bool verified;
    bool enabled;
  };
  const Case cases[] = {
      {"verified image", true, true, true},
      {"image failed verification", true, false, false},
      {"no image", false, false, false},
      {"flag without an image", false, true, false},
  };
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (const Case& c : cases) {
      ProtocolRig rig(platform);
      // The rig starts with an image loaded, so only the rows without one have to free it.
      if (!c.loaded) rig.session.binBuffer.Free();
      rig.session.isVerifyed = c.verified;
      EXPECT_TRUE(connectDevice(rig.session, rig.device, rig.window)) << c.name;
      EXPECT_EQ(rig.window.updateEnabled(), c.enabled) << c.name;
      EXPECT_EQ(rig.window.logLines().size(), 2u) << c.name;  // the version is logged all the same
    }
  }
}

// With every verLen at 0 the version text is empty, yet the line is still logged with its prefix.
// The config is altered before the rigs are built from it.
TEST(ConnectDevice, VersionLineEndsAfterTheVWhenNoSectionHasVersionBytes) {
  UpdaterConfig config = ProtocolRig::config();
  for (BinSection& section : config.m_BinSection) section.verLen = 0;
  ProtocolRig windows(Platform::Windows, config);
  ProtocolRig mac(Platform::Mac, config);
  connectDevice(windows.session, windows.device, windows.window);
  connectDevice(mac.session, mac.device, mac.window);
  EXPECT_EQ(windows.window.logLines(), (std::vector<std::string>{"", "Current version: v"}));
  EXPECT_EQ(mac.window.logLines(), (std::vector<std::string>{"", "Current version: V"}));
}

// Windows leaves the device open for the worker; macOS closes it on every path.
TEST(ConnectDevice, WhoKeepsTheDeviceOpen) {
  const Report start = makeCommandReport(code::kStart);
  for (bool refused : {false, true}) {
    ProtocolRig windows(Platform::Windows);
    ProtocolRig mac(Platform::Mac);
    if (refused) {
      windows.setFaults({"--refuse", "start:3"});
      mac.setFaults({"--refuse", "start:3"});
    }
    connectDevice(windows.session, windows.device, windows.window);
    connectDevice(mac.session, mac.device, mac.window);
    // The send is the probe for who holds the device: it returns the full 32 bytes on a device
    // still open and -1 on a closed one. The connect results are not looked at here.
    EXPECT_EQ(windows.device.send(start.data(), 32), 32) << refused;
    EXPECT_EQ(mac.device.send(start.data(), 32), -1) << refused;
  }
}

}  // namespace

namespace {

// Answers to any ids, as the macOS matching does when it leaves an id of 0
// or less out: a keyboard would do. Counts every call that reached it, and
// whether it holds a device.
class AnyDevice : public CHIDDevice {
 public:
  // Succeeds whatever the ids, so an invalid id that got this far would make the connect succeed
  // and fail the test.
  int open(int, int, int) override {
    ++calls;
    isOpen = true;
    return 1;
  }
  int send(const unsigned char*, int len) override {
    ++calls;
    return len;
  }
  // Gives the same accept reply to every read, with zeros after the third byte. The copy stops at
  // len or at the 32 bytes of a report, whichever is smaller.
  int recv(unsigned char* buffer, int len) override {
    ++calls;
    const Report accept = {0x55, 0x49, 0xF4};
    std::copy(accept.begin(), accept.begin() + std::min(len, 32), buffer);
    return std::min(len, 32);
  }
  int discardPending(int) override { return 0; }
  // Neither this nor discardPending adds to calls: a connect turned away by its ids must still let
  // go of a held device, so closing has to be possible while the count stays 0.
  void close() override { isOpen = false; }

  int calls = 0;
  bool isOpen = false;
};

// Documents whose ids are no USB ids: not converted (left 0xFFFFFFFF), 0, or
// above 0xFFFF. Connect, and the macOS worker's own open, find no device and
// never reach the backend, on either platform; like an open that found
// nothing, they let go of a device the object still held from before.
TEST(ConnectDevice, IdsOutsideOneTo0xFFFFFindNoDeviceWithoutAskingTheBackend) {
  const std::string base = R"(<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="2.1">
<deviceName>Unit</deviceName>
<vid>VID</vid>
<pid>PID</pid>
<blockCount>32</blockCount>
<bin size="0x20">
<section binStartAddr="0x0" size="0x20" mcuStartAddr="0x8000" vidAddr="0x10" pidAddr="0x12" verAddr="0x14" verLen="1" checksumAddr="0x1E"/>
</bin>
<debug><timeout>1000</timeout><retryCount>2</retryCount></debug>
<startupMessage><![CDATA[Hello]]></startupMessage>
</UpdaterInfo>
)";
  struct Case {
    const char* vid;
    const char* pid;
    bool found;
  };
  // Each row that finds nothing pairs one bad id with one good one, so either id alone must be
  // enough to stop the connect. A written 0xFFFFFFFF is treated like an id that was not converted,
  // and 0x10000 is the first value too large.
  const Case cases[] = {
      {"5A3C", "0x7C21", false},     // no 0x: not converted
      {"0x5A3C", "0X7C21", false},   // capital X: not converted
      {"0x0", "0x7C21", false},      // vendor id 0
      {"0x5A3C", "0x00000", false},  // product id 0
      {"0x10000", "0x7C21", false},  // above 0xFFFF
      {"0x5A3C", "0xFFFFFFFF", false},
      {"0x1", "0xFFFF", true},  // the edges that are ids
  };
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(platform == Platform::Windows ? "windows " : "mac ") + c.vid + ":" + c.pid);
      std::string document = base;
      // The search is case sensitive, so it finds the upper-case placeholder and not the vid tag
      // or the vidAddr attribute.
      document.replace(document.find("VID"), 3, c.vid);
      document.replace(document.find("PID"), 3, c.pid);
      UpdaterSession session(platform);
      RecordingWindow loading;
      // Bad ids do not stop the document from loading; they are judged at connect. Loading gets a
      // window of its own, so its messages cannot mix with the connect's log lines checked below.
      ASSERT_TRUE(loadConfig(document, platform, session.config, loading));
      session.msgTitle = "Unit";
      EXPECT_EQ(hasUsbIds(session.config), c.found);

      AnyDevice device;
      device.isOpen = true;  // held from an earlier Connect
      RecordingWindow window;
      EXPECT_EQ(connectDevice(session, device, window), c.found);
      if (c.found) {
        EXPECT_GT(device.calls, 0);
        // Windows keeps the device for the worker, macOS lets it go.
        EXPECT_EQ(device.isOpen, platform == Platform::Windows);
        continue;
      }
      // No open, send or read took place, yet the device held from before was closed.
      EXPECT_EQ(device.calls, 0);
      EXPECT_FALSE(device.isOpen);
      const std::string notFound = "Can't find device";
      EXPECT_EQ(window.logLines(), std::vector<std::string>{notFound});

      // Only the macOS worker opens the device itself; on Windows it uses the one Connect left
      // open. Connect has just closed this one, so it is marked open again to show that the
      // worker's failed start closes it too.
      if (platform == Platform::Mac) {
        device.isOpen = true;
        beginUpdate(session);
        EXPECT_FALSE(runUpdate(session, device, window, [](int) {}));
        EXPECT_EQ(device.calls, 0);
        EXPECT_FALSE(device.isOpen);
        EXPECT_EQ(session.msgContext, "Can't connect to device(1014)");
      }
    }
  }
}

}  // namespace
