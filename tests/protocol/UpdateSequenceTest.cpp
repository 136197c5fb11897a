/*
 * Runs whole updates against the simulated device and checks what the user, the session and the
 * flash are left with. A test builds a ProtocolRig, sets faults, connects, and then lets runWorker
 * do the update on a second thread, which is joined before the results are compared. Faults
 * usually go in before connecting, because the start code sent then already counts as a report.
 * Tests about the bytes on the wire put SentReports between the session and the device. Windows
 * and macOS differ in message order, letter case, progress display and in who opens the device, so
 * many expectations come in pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/Handshake.h"
#include "core/protocol/Packets.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

using Events = std::vector<std::string>;

// The parentheses choose the constructor that makes copies of one event; braces would risk being
// read as a list of elements.
Events repeated(const std::string& event, int times) { return Events(static_cast<size_t>(times), event); }

// The left side is taken by value, so it can be extended and returned without touching the
// caller's list, and several lists can be chained.
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Connect as the user would, then forget what Connect showed.
void connect(ProtocolRig& rig) {
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_TRUE(connectDevice(rig.session, rig.device, rig.window));
  // This drops the events and log lines but not the progress position or its call count, which the
  // progress bar test below relies on across two runs.
  rig.window.clear();
}

// Compares each section's flash, at its device address, with the part of the image it was taken
// from. An empty section has no bytes to compare and is passed over.
void expectFlashHoldsTheImage(const ProtocolRig& rig, const char* name) {
  for (const BinSection& section : rig.session.config.m_BinSection) {
    if (section.size == 0) continue;
    EXPECT_EQ(rig.flashOf(section), rig.imageOf(section)) << name << ", section at " << section.binStartAddr;
  }
}

// On failure the controls are switched by "update: off" before the final message is logged and
// boxed; on success that event comes last. The attempt line appears once per attempt, the final
// one once per run.
Events windowsFailure(const std::string& attempt, int times, const std::string& final) {
  return repeated("log: " + attempt, times) + Events{"update: off", "log: " + final, "box: " + final};
}

// The same order as on Windows, but without a message box.
Events macFailure(const std::string& attempt, int times, const std::string& final) {
  return repeated("log: " + attempt, times) + Events{"update: off", "log: " + final};
}

// The version is printed in hexadecimal, with capitals on Windows and small letters on macOS, so
// 0x1C shows as 1C here and as 1c below.
const Events kWindowsSuccess = {"log: Update complete. New version is 03.1C",
                                "box: Update complete. New version is 03.1C", "update: off"};
const Events kMacSuccess = {"log: Update complete. New version is 03.1c", "update: off"};

// Every way a run can end, on each platform. The device answers Connect's
// start code first, so --vanish-after counts it.
TEST(RunUpdate, Outcomes) {
  struct Case {
    const char* name;
    Platform platform;
    std::vector<std::string> faults;
    bool succeeded;
    Events events;
    int dataBlocksAccepted;  // 88 make the whole image
    bool imageWritten;
  };
  const Platform W = Platform::Windows, M = Platform::Mac;
  // The numbers in the faults follow the order of reports. Start and erase are two, so vanishing
  // after 11 leaves 9 accepted blocks; 2 + 88 blocks + 1 version request make 91, so the end code
  // is the first to fail. A refusal count of 3 uses up all three attempts of the first block.
  // Where only the version or the end code fails, the image is already complete in flash, yet the
  // run is still a failure.
  const Case cases[] = {
      {"success, windows", W, {}, true, kWindowsSuccess, 88, true},
      {"success, mac", M, {}, true, kMacSuccess, 88, true},
      {"erase refused, windows", W, {"--refuse", "erase"}, false,
       windowsFailure("Can't erase mcu(1095)", 3, "Device erase flash error(1135)"), 0, false},
      {"erase refused, mac", M, {"--refuse", "erase"}, false,
       macFailure("Can't erase mcu(1066)", 3, "Device Erase Flash Error(1106)"), 0, false},
      {"erase silent, windows", W, {"--silent", "erase"}, false,
       windowsFailure("Read erase code reply fail(1084)", 3, "Device erase flash error(1135)"), 0, false},
      {"erase silent, mac", M, {"--silent", "erase"}, false,
       macFailure("Unknow reply code(1073)", 3, "Device Erase Flash Error(1106)"), 0, false},
      {"erase unrecognised, windows", W, {"--other-status", "erase"}, false,
       windowsFailure("Unknow reply code(1102)", 3, "Device erase flash error(1135)"), 0, false},
      {"first block refused, windows", W, {"--refuse", "data:3"}, false,
       windowsFailure("Can't write data(1236)", 3, "Device download data Error(1276)"), 0, false},
      {"first block refused, mac", M, {"--refuse", "data:3"}, false,
       macFailure("Can't write data(1208)", 3, "Device download data Error(1248)"), 0, false},
      {"data silent, windows", W, {"--silent", "data"}, false,
       windowsFailure("Read data reply fail(1225)", 3, "Device download data Error(1276)"), 0, false},
      {"data silent, mac", M, {"--silent", "data"}, false,
       macFailure("Unknow reply code(1215)", 3, "Device download data Error(1248)"), 0, false},
      {"data accepted with offset 3 set, windows", W, {"--nonzero-offset3", "data"}, false,
       windowsFailure("Unknow reply code(1243)", 3, "Device download data Error(1276)"), 0, false},
      {"data accepted with offset 3 set, mac", M, {"--nonzero-offset3", "data"}, true, kMacSuccess, 88, true},
      {"device gone after nine blocks, windows", W, {"--vanish-after", "11"}, false,
       windowsFailure("Write data fail(1211)", 3, "Device download data Error(1276)"), 9, false},
      {"device gone after nine blocks, mac", M, {"--vanish-after", "11"}, false,
       macFailure("Write data fail(1183)", 3, "Device download data Error(1248)"), 9, false},
      {"get version refused, windows", W, {"--refuse", "version"}, false,
       windowsFailure("Can't get version(1335)", 3, "Write get version code fail(1395)"), 88, true},
      {"get version refused, mac", M, {"--refuse", "version"}, false,
       macFailure("Can't get version(1305)", 3, "Write get version code fail(1367)"), 88, true},
      {"get version silent, windows", W, {"--silent", "version"}, false,
       windowsFailure("Read get version code reply fail(1324)", 3, "Write get version code fail(1395)"), 88, true},
      {"get version unrecognised, mac", M, {"--other-status", "version"}, false,
       macFailure("Unknow reply code(1312)", 3, "Write get version code fail(1367)"), 88, true},
      {"end refused, windows", W, {"--refuse", "end"}, false,
       windowsFailure("Can't enter into end mode(1447)", 3, "Write end code fail(1487)"), 88, true},
      {"end refused, mac", M, {"--refuse", "end"}, false,
       macFailure("Can't enter into end mode(1420)", 3, "Write end code fail(1460)"), 88, true},
      {"end unrecognised, windows", W, {"--other-status", "end"}, false,
       windowsFailure("Unknow reply code(1454)", 3, "Write end code fail(1487)"), 88, true},
      {"end silent, mac", M, {"--silent", "end"}, false,
       macFailure("Unknow reply code(1427)", 3, "Write end code fail(1460)"), 88, true},
      {"end gone, windows", W, {"--vanish-after", "91"}, false,
       windowsFailure("Write end code fail(1422)", 3, "Write end code fail(1487)"), 88, true},
      {"end accepted with offset 3 set, windows", W, {"--nonzero-offset3", "end"}, false,
       windowsFailure("Unknow reply code(1454)", 3, "Write end code fail(1487)"), 88, true},
      {"end accepted with offset 3 set, mac", M, {"--nonzero-offset3", "end"}, true, kMacSuccess, 88, true},
  };
  for (const Case& c : cases) {
    ProtocolRig rig(c.platform);
    rig.setFaults(c.faults);
    connect(rig);
    // The outcome holds what was visible when isUpdating was cleared, before the join; the values
    // read from rig.session below are those after it.
    const WorkerOutcome outcome = runWorker(rig.session, rig.device, rig.window);

    EXPECT_EQ(outcome.succeeded, c.succeeded) << c.name;
    EXPECT_EQ(outcome.sessionSucceeded, c.succeeded) << c.name;
    EXPECT_EQ(rig.window.events(), c.events) << c.name;
    EXPECT_FALSE(rig.session.isUpdating.load()) << c.name;
    // The version is data for the front-ends, not only a part of the message.
    EXPECT_EQ(rig.session.endAccepted.load(), c.succeeded) << c.name;
    const std::string version = c.platform == W ? "03.1C" : "03.1c";
    // In the cases where the end code fails the version has already been read, but newVersion
    // stays empty: it is given out only along with an accepted end code.
    EXPECT_EQ(rig.session.newVersion, c.succeeded ? version : "") << c.name;
    // The pause follows an accepted end code, so a run that fails earlier doesn't pause at all.
    EXPECT_EQ(outcome.pauses, c.succeeded ? std::vector<int>{3000} : std::vector<int>{}) << c.name;
    // 6.25 per block in the first section, 62.5 in the second.
    const double progress = c.dataBlocksAccepted <= 80 ? c.dataBlocksAccepted * 6.25
                                                       : 500 + (c.dataBlocksAccepted - 80) * 62.5;
    // Both sections are worth 500 of the 1000 steps, whatever their size: 500 / 80 = 6.25 and 500
    // / 8 = 62.5. Nine blocks give 56.25 and all 88 give 500 + 8 * 62.5 = 1000.
    EXPECT_DOUBLE_EQ(rig.session.progress.load(), progress) << c.name;
    if (c.platform == W) {
      // The bar takes whole numbers, so 56.25 is shown as 56. With no accepted block the bar is
      // never moved and the window still reports -1.
      EXPECT_EQ(rig.window.progressPos(), c.dataBlocksAccepted ? static_cast<int>(progress) : -1) << c.name;
      EXPECT_EQ(rig.window.progressCalls(), c.dataBlocksAccepted) << c.name;
    } else {
      // The last message is the final event of a failure but the one before "update: off" in a
      // success. Cutting 5 characters removes the "log: " in front.
      const std::string last = c.events[c.events.size() - (c.succeeded ? 2 : 1)].substr(5);
      EXPECT_EQ(outcome.msgContext, last) << c.name;
      EXPECT_EQ(outcome.badgeText, c.succeeded ? "Complete!" : "Error") << c.name;
      // On macOS the progress is found in the session alone; the window isn't called for it.
      EXPECT_EQ(rig.window.progressCalls(), 0) << c.name;
    }
    // Checked for failed runs too, as a refused version request or end code doesn't undo the
    // written blocks.
    if (c.imageWritten) expectFlashHoldsTheImage(rig, c.name);
  }
}

// The version read after the last block is compared with the image's
// version bytes. A loader that answers with the version its flash held
// before the erase (01.02, while the image carries 03.1C) took the image and
// the end code, yet the run is no success: its final message says both
// versions instead of "Update complete", in the platform's order of a
// success. Without version bytes there is nothing to compare.
TEST(RunUpdate, AVersionReadBackThatIsNotTheImagesIsNoSuccess) {
  UpdaterConfig none = ProtocolRig::config();
  // With a length of zero in both sections the image has no version to show, which is why the
  // success messages below end right after "is ".
  for (BinSection& section : none.m_BinSection) section.verLen = 0;
  const std::string windows = "Update written, but the device reports version 01.02, not the image's 03.1C";
  const std::string mac = "Update written, but the device reports version 01.02, not the image's 03.1c";
  struct Case {
    const char* name;
    Platform platform;
    UpdaterConfig config;
    bool succeeded;
    Events events;
    std::string badge;  // macOS
  };
  const Case cases[] = {
      {"windows", Platform::Windows, ProtocolRig::config(), false, {"log: " + windows, "box: " + windows, "update: off"},
       ""},
      {"mac", Platform::Mac, ProtocolRig::config(), false, {"log: " + mac, "update: off"}, "Error"},
      {"no version bytes, windows", Platform::Windows, none, true,
       {"log: Update complete. New version is ", "box: Update complete. New version is ", "update: off"}, ""},
      {"no version bytes, mac", Platform::Mac, none, true, {"log: Update complete. New version is ", "update: off"},
       "Complete!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolRig rig(c.platform, c.config);
    // Affects the answer to the version request after the last block; the flash itself is written
    // normally.
    rig.setFaults({"--stale", "version"});
    connect(rig);
    const WorkerOutcome outcome = runWorker(rig.session, rig.device, rig.window);
    EXPECT_EQ(outcome.succeeded, c.succeeded);
    EXPECT_EQ(outcome.sessionSucceeded, c.succeeded);
    EXPECT_EQ(rig.window.events(), c.events);
    // The end code was accepted in all four cases, so this holds even where the run counts as
    // failed. A front-end needs versionDiffers as well to tell the two apart.
    EXPECT_TRUE(rig.session.endAccepted.load());
    EXPECT_EQ(rig.session.versionDiffers, !c.succeeded);
    // A differing version doesn't shorten the run: the pause comes before either final message.
    EXPECT_EQ(outcome.pauses, std::vector<int>{3000});
    if (c.platform == Platform::Mac) {
      EXPECT_EQ(outcome.msgContext, c.events.front().substr(5));
      EXPECT_EQ(outcome.badgeText, c.badge);
    }
    // The old version in the reply says nothing about the blocks, which must all have arrived.
    expectFlashHoldsTheImage(rig, c.name);
  }
}

// Looks at the session from inside the pause, so it starts its own worker with a callback instead
// of using runWorker. At that moment the end code must be accepted and the version set, but
// nothing logged yet.
TEST(RunUpdate, PausesThreeSecondsBetweenTheEndCodeAndTheMessage) {
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    ProtocolRig rig(platform);
    connect(rig);
    bool endAccepted = false;
    bool endAcceptedSeen = false;
    std::string versionAtPause;
    // Starts at a value other than the expected 0, so a pause that never happens fails the test
    // instead of passing unnoticed.
    size_t linesAtPause = 99;
    // Left over from an earlier run: the next one starts without it.
    rig.session.endAccepted = true;
    rig.session.newVersion = "99.99";
    // beginUpdate has to clear both leftovers before the worker starts, or a front-end could take
    // the earlier run's success for this one's.
    beginUpdate(rig.session);
    EXPECT_FALSE(rig.session.endAccepted.load());
    EXPECT_EQ(rig.session.newVersion, "");
    std::thread worker([&] {
      runUpdate(rig.session, rig.device, rig.window, [&](int ms) {
        EXPECT_EQ(ms, 3000);
        // The model leaves upgrade mode when it takes the end code, so this asks the device itself
        // rather than the session.
        endAccepted = !rig.model.inUpgradeMode();
        // A front-end that must end during the pause knows the device took
        // the whole image, and which version it now runs.
        endAcceptedSeen = rig.session.endAccepted.load();
        versionAtPause = rig.session.newVersion;
        linesAtPause = rig.window.logLines().size();
      });
    });
    // The locals are written by the worker without a lock; reading them is correct only after the
    // join.
    worker.join();
    EXPECT_TRUE(endAccepted);
    EXPECT_TRUE(endAcceptedSeen);
    EXPECT_EQ(versionAtPause, platform == Platform::Windows ? "03.1C" : "03.1c");
    EXPECT_EQ(linesAtPause, 0u);
  }
}

TEST(RunUpdate, SuccessLogsTheImagesVersionAsTheDeviceReportsIt) {
  // The image carries 0x03, 0x1C where the device held 01.02; a new Connect sees it.
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    ProtocolRig rig(platform);
    connect(rig);
    ASSERT_TRUE(runWorker(rig.session, rig.device, rig.window).succeeded);
    rig.window.clear();
    // Calls connectDevice directly, because the connect helper would clear the log line that is
    // checked next.
    ASSERT_TRUE(connectDevice(rig.session, rig.device, rig.window));
    EXPECT_EQ(rig.window.logLines()[1],
              platform == Platform::Windows ? "Current version: v03.1C" : "Current version: V03.1c");
  }
}

// On macOS the worker opens the device itself, so a device lost after connecting is noticed before
// any erase code is sent. The event log and the session get different site numbers, 1011 and 1014,
// and there is no "update: off".
TEST(RunUpdate, MacWorkerThatCannotFindTheDevice) {
  ProtocolRig rig(Platform::Mac);
  rig.setFaults({"--vanish-after", "1"});  // gone right after Connect
  connect(rig);
  const WorkerOutcome outcome = runWorker(rig.session, rig.device, rig.window);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(rig.window.events(), Events{"syslog: Can't connect to device(1011)"});
  EXPECT_EQ(outcome.msgContext, "Can't connect to device(1014)");
  EXPECT_EQ(outcome.badgeText, "Error");
  // The one report is the start code from connecting.
  EXPECT_EQ(rig.model.reportsReceived(), 1);
  EXPECT_TRUE(outcome.pauses.empty());
}

// On Windows the worker goes on with the device that connecting opened, so the loss first shows
// when the erase code is written.
TEST(RunUpdate, WindowsWorkerWhoseDeviceWentAfterConnect) {
  ProtocolRig rig(Platform::Windows);
  rig.setFaults({"--vanish-after", "1"});
  connect(rig);
  const WorkerOutcome outcome = runWorker(rig.session, rig.device, rig.window);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(rig.window.events(),
            windowsFailure("Write erase code fail(1070)", 3, "Device erase flash error(1135)"));
  // Three timed-out writes and nothing between them: unlike a missed read, a failed write leaves
  // no late answer to wait for.
  EXPECT_EQ(rig.deviceWaits, (std::vector<int>{1000, 1000, 1000}));
}

// Sending on a closed device returns -1. Both a successful run and one that fails at its very last
// command must have closed it.
TEST(RunUpdate, MacWorkerClosesTheDeviceItOpened) {
  const Report start = makeCommandReport(code::kStart);
  for (bool fail : {false, true}) {
    ProtocolRig rig(Platform::Mac);
    if (fail) rig.setFaults({"--refuse", "end"});
    connect(rig);
    runWorker(rig.session, rig.device, rig.window);
    EXPECT_EQ(rig.device.send(start.data(), 32), -1) << fail;
  }
}

// The bar moves only when a block is accepted. A second run that fails at its first block
// therefore leaves the bar at 1000 from the first run, while the session's own progress is back at
// 0.
TEST(RunUpdate, WindowsProgressBarKeepsTheLastRunUntilABlockIsAccepted) {
  ProtocolRig rig(Platform::Windows);
  connect(rig);
  ASSERT_TRUE(runWorker(rig.session, rig.device, rig.window).succeeded);
  EXPECT_EQ(rig.window.progressPos(), 1000);
  const int calls = rig.window.progressCalls();

  rig.setFaults({"--refuse", "data:3"});
  connect(rig);
  EXPECT_FALSE(runWorker(rig.session, rig.device, rig.window).succeeded);
  EXPECT_EQ(rig.window.progressPos(), 1000);
  EXPECT_EQ(rig.window.progressCalls(), calls);
  EXPECT_EQ(rig.session.progress.load(), 0.0);
}

// The block counter is stored high byte first in bytes 7 and 8: 0x00, 0x4F is 79.
uint16_t counterOf(const std::vector<uint8_t>& report) {
  return static_cast<uint16_t>((report[7] << 8) | report[8]);
}
// The address is stored high byte first in bytes 3 to 6, so 00 00 80 10 is 0x8010. Each byte is
// widened to uint32_t before shifting, since a high first byte would overflow a signed int.
uint32_t addressOf(const std::vector<uint8_t>& report) {
  return (uint32_t{report[3]} << 24) | (uint32_t{report[4]} << 16) | (uint32_t{report[5]} << 8) | report[6];
}

// With a block count of 64, block 63 is followed by 0 and the first section ends at 79 % 64 = 15;
// block 80 opens the second section and starts at 0 again. A count of 0 must not divide by zero
// and gives 0 throughout. The largest count leaves the limit to the 16-bit counter, which 80
// blocks don't reach. The address is independent of the counter and keeps rising by 16 within a
// section.
TEST(RunUpdate, BlockCounterRunsModuloTheBlockCountAndRestartsPerSection) {
  struct Case {
    uint32_t blockCount;
    int modulus;  // 1: always 0
  };
  const Case cases[] = {{64, 64}, {3, 3}, {1, 1}, {0, 1}, {100, 100}, {0xFFFFFFFF, 1 << 16}};
  for (const Case& c : cases) {
    UpdaterConfig config = ProtocolRig::config();
    config.m_iBlockCount = c.blockCount;
    ProtocolRig rig(Platform::Windows, config);
    SentReports device(rig.device);
    ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
    ASSERT_TRUE(runWorker(rig.session, device, rig.window).succeeded) << c.blockCount;
    const auto reports = device.data();
    // No fault is set, so every block is sent exactly once and a report's index is its block
    // number.
    ASSERT_EQ(reports.size(), 88u);
    for (int n = 0; n < 88; ++n) {
      const int inSection = n < 80 ? n : n - 80;
      EXPECT_EQ(counterOf(reports[n]), inSection % c.modulus) << "block count " << c.blockCount << ", block " << n;
      EXPECT_EQ(addressOf(reports[n]), (n < 80 ? 0x8000u : 0xA000u) + 16u * inSection);
    }
  }
}

TEST(RunUpdate, ThirdBlockOfASection) {
  ProtocolRig rig(Platform::Mac);
  SentReports device(rig.device);
  ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
  ASSERT_TRUE(runWorker(rig.session, device, rig.window).succeeded);
  // The first 80 data reports belong to the first section, so index 82 is the third block of the
  // second.
  const auto third = device.data()[80 + 2];
  EXPECT_EQ(addressOf(third), 0xA000u + 32);
  EXPECT_EQ(counterOf(third), 2);
  // The 16 data bytes follow the counter, in bytes 9 to 24. Two blocks into the section they are
  // image bytes 0x520 to 0x52F.
  EXPECT_EQ(std::vector<uint8_t>(third.begin() + 9, third.begin() + 25),
            std::vector<uint8_t>(rig.imageBytes.begin() + 0x500 + 32, rig.imageBytes.begin() + 0x500 + 48));
}

TEST(RunUpdate, EmptySectionSendsNothingAndAddsNothing) {
  UpdaterConfig config = ProtocolRig::config();
  config.m_BinSection[1].size = 0;
  // The version length has to go to zero as well, or the image's version would still include a
  // byte from the section that isn't sent.
  config.m_BinSection[1].verLen = 0;
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    ProtocolRig rig(platform, config);
    SentReports device(rig.device);
    ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
    rig.window.clear();
    ASSERT_TRUE(runWorker(rig.session, device, rig.window).succeeded);
    EXPECT_EQ(device.data().size(), 80u);
    // The empty section's half is not credited, so a successful run ends at 500 rather than 1000.
    EXPECT_DOUBLE_EQ(rig.session.progress.load(), 500.0);
    if (platform == Platform::Windows) {
      EXPECT_EQ(rig.window.progressPos(), 500);
    }
    expectFlashHoldsTheImage(rig, "empty second section");
    // Only the first section's version byte is left, and 03 has no letters, so one text serves
    // both platforms.
    EXPECT_EQ(rig.window.logLines().front(), "Update complete. New version is 03");
  }
}

// Blocks that reach outside the image carry 0xFF where there is no image;
// nothing is read outside it.
TEST(RunUpdate, BlocksOutsideTheImageAreFilledWithFF) {
  struct Case {
    const char* name;
    int32_t binStartAddr;
    int32_t size;
    size_t imageSize;
    std::vector<std::vector<int>> blocks;  // image offset of each byte, -1 for 0xFF
  };
  // Lists consecutive image offsets; a negative start gives a run of -1, meaning fill bytes.
  auto run = [](int from, int count) {
    std::vector<int> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back(from < 0 ? -1 : from + i);
    return offsets;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A size of 0x24 is 36 bytes and is rounded up to three blocks, the last with 4 image bytes and
  // 12 of fill. Starting at -8, the first block has 8 fill bytes and then image bytes 0 to 7, and
  // the second continues at 8. For the start at 0x7FFFFFF0 the second block lies at 0x80000000,
  // beyond what int32_t can hold, and the last case starts at the smallest int32_t.
  const Case cases[] = {
      {"last block runs past the end", 0x560, 0x24, 0x584,
       {run(0x560, 16), run(0x570, 16), join(run(0x580, 4), run(-1, 12))}},
      {"section starts at the end", 0x584, 0x10, 0x584, {run(-1, 16)}},
      {"section starts far beyond", 0x7FFFFFF0, 0x20, 0x584, {run(-1, 16), run(-1, 16)}},
      {"section starts before the image", -8, 0x20, 0x584, {join(run(-1, 8), run(0, 8)), run(8, 16)}},
      {"section far before the image", -0x7FFFFFFF - 1, 0x10, 0x584, {run(-1, 16)}},
  };
  for (const Case& c : cases) {
    UpdaterConfig config = ProtocolRig::config();
    config.m_BinSection.resize(1);
    config.m_BinSection[0].binStartAddr = c.binStartAddr;
    config.m_BinSection[0].size = c.size;
    // Without version bytes there is nothing to compare after the last block, so moving the
    // section can't turn the run into a failure.
    config.m_BinSection[0].verLen = 0;
    ProtocolRig rig(Platform::Windows, config, ProtocolRig::image(c.imageSize));
    SentReports device(rig.device);
    ASSERT_TRUE(connectDevice(rig.session, device, rig.window)) << c.name;
    EXPECT_TRUE(runWorker(rig.session, device, rig.window).succeeded) << c.name;
    const auto reports = device.data();
    ASSERT_EQ(reports.size(), c.blocks.size()) << c.name;
    // The sent reports are compared rather than the flash, because imageOf would form ranges
    // outside the image for these sections.
    for (size_t b = 0; b < reports.size(); ++b) {
      std::vector<uint8_t> expected;
      for (int offset : c.blocks[b]) expected.push_back(offset < 0 ? 0xFF : rig.imageBytes[offset]);
      EXPECT_EQ(std::vector<uint8_t>(reports[b].begin() + 9, reports[b].begin() + 25), expected)
          << c.name << ", block " << b;
    }
  }
}

}  // namespace
