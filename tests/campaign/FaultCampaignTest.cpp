// Every command of a Connect and an Update, against every kind of device
// fault, lasting for the first attempt, the first two, or every attempt, and
// for the data reports at the first, a middle and the last block: the run
// must end with its exact final message, the right button states, isUpdating
// cleared and the worker joined, and report success only when the device's
// flash holds the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "tests/support/RecordingWindow.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

constexpr int kAttempts = 3;

// Two small sections, the second not a multiple of the block counter's
// modulus, so a run is quick but crosses a counter wrap and a section change.
UpdaterConfig campaignConfig(Platform platform) {
  UpdaterConfig config = initialConfig(platform);
  config.m_ScriptVersion = "3.4";
  config.m_DeviceName = "Dravel 8 Pro Firmware";
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_iBlockCount = 4;
  config.m_BinSize = 0x200;
  config.m_BinSection = {
      {0x000, 0x100, 0x1000, 0x0F0, 0x0F2, 0x0F4, 1, 0x0FE},
      {0x100, 0x100, 0x2000, 0x1F0, 0x1F2, 0x1F5, 1, 0x1FE},
  };
  config.m_TimeoutTime = 1000;
  config.m_ErrorReTryCount = kAttempts;
  return config;
}
constexpr int kBlocks = (0x100 + 0x100) / 16;

// Version 03.1F: one version byte in each section.
CBinBuffer campaignImage(const UpdaterConfig& config) {
  CBinBuffer image;
  std::string error;
  EXPECT_TRUE(makeImage(config, {0x03, 0x1F}, image, error)) << error;
  return image;
}

// The device's flash holds every section of the image at its MCU address.
bool flashHoldsImage(const CSimDevice& device, const UpdaterConfig& config, const CBinBuffer& image) {
  for (const BinSection& s : config.m_BinSection) {
    std::vector<uint8_t> flash(static_cast<size_t>(s.size));
    if (!device.readFlash(static_cast<uint32_t>(s.mcuStartAddr), flash.data(), static_cast<uint32_t>(s.size))) return false;
    if (std::vector<uint8_t>(image.m_pBuffer + s.binStartAddr, image.m_pBuffer + s.binStartAddr + s.size) != flash) return false;
  }
  return true;
}

std::string site(const char* format, int number) {
  char line[128];
  std::snprintf(line, sizeof line, format, number);
  return line;
}

// The lines as the two programs word them, written out here once more so
// that a slip in the product's own table shows.
struct Wording {
  const char *sendFailed, *readFailed, *refused, *finalMessage;
  int sendSite[2], readSite[2], refusedSite[2], unknownSite[2], finalSite[2];
  const char* finalMac;  // where macOS words its final message differently
};

const Wording& wording(SimCommand command) {
  static const Wording start{"Write start code fail(%d)", "Read start code reply fail(%d)",
                             "Can't enter into upgrade mode(%d)", "Device is not in upgrade mode(%d)",
                             {340, 332}, {354, 346}, {365, 357}, {372, 364}, {424, 420}, nullptr};
  static const Wording erase{"Write erase code fail(%d)", "Read erase code reply fail(%d)",
                             "Can't erase mcu(%d)", "Device erase flash error(%d)",
                             {1070, 1041}, {1084, 1055}, {1095, 1066}, {1102, 1073}, {1135, 1106},
                             "Device Erase Flash Error(%d)"};
  static const Wording data{"Write data fail(%d)", "Read data reply fail(%d)", "Can't write data(%d)",
                            "Device download data Error(%d)",
                            {1211, 1183}, {1225, 1197}, {1236, 1208}, {1243, 1215}, {1276, 1248}, nullptr};
  static const Wording version{"Write get version code fail(%d)", "Read get version code reply fail(%d)",
                               "Can't get version(%d)", "Write get version code fail(%d)",
                               {1310, 1280}, {1324, 1294}, {1335, 1305}, {1342, 1312}, {1395, 1367}, nullptr};
  static const Wording end{"Write end code fail(%d)", "Read end code reply fail(%d)",
                           "Can't enter into end mode(%d)", "Write end code fail(%d)",
                           {1422, 1395}, {1436, 1409}, {1447, 1420}, {1454, 1427}, {1487, 1460}, nullptr};
  switch (command) {
    case SimCommand::Start: return start;
    case SimCommand::Erase: return erase;
    case SimCommand::Data: return data;
    case SimCommand::Version: return version;
    case SimCommand::End: break;
  }
  return end;
}

enum class Fault { Refuse, Silent, OtherStatus, NonzeroOffset3, Late, Vanish };

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::Refuse: return "refuse";
    case Fault::Silent: return "silent";
    case Fault::OtherStatus: return "otherstatus";
    case Fault::NonzeroOffset3: return "offset3";
    case Fault::Late: return "late";
    case Fault::Vanish: return "vanish";
  }
  return "?";
}

// The line one failed attempt leaves, or "" when the reply is accepted.
std::string attemptLine(Platform platform, SimCommand command, Fault fault) {
  const Wording& w = wording(command);
  const int p = platform == Platform::Windows ? 0 : 1;
  switch (fault) {
    case Fault::Refuse: return site(w.refused, w.refusedSite[p]);
    case Fault::Silent:
    case Fault::Late:  // its answer comes after the read gave up, and is dropped
      // A read that times out is a failed read on Windows; on macOS it leaves
      // the zeroed reply, which matches nothing.
      return platform == Platform::Windows ? site(w.readFailed, w.readSite[p])
                                           : site("Unknow reply code(%d)", w.unknownSite[p]);
    case Fault::OtherStatus: return site("Unknow reply code(%d)", w.unknownSite[p]);
    case Fault::NonzeroOffset3: {
      // Windows checks offset 3 of the erase, data and end replies only.
      const bool fourBytes = command == SimCommand::Erase || command == SimCommand::Data ||
                             command == SimCommand::End;
      return platform == Platform::Windows && fourBytes ? site("Unknow reply code(%d)", w.unknownSite[p])
                                                        : std::string();
    }
    case Fault::Vanish: return site(w.sendFailed, w.sendSite[p]);
  }
  return {};
}

std::string finalLine(Platform platform, SimCommand command) {
  const Wording& w = wording(command);
  const int p = platform == Platform::Windows ? 0 : 1;
  const char* format = platform == Platform::Mac && w.finalMac ? w.finalMac : w.finalMessage;
  return site(format, w.finalSite[p]);
}

// How many reports reach the device before the first report of `command`
// (at data block `block`) in one Connect and Update with no failures.
int reportsBefore(SimCommand command, int block) {
  switch (command) {
    case SimCommand::Start: return 0;
    case SimCommand::Erase: return 1;
    case SimCommand::Data: return 2 + block;
    case SimCommand::Version: return 2 + kBlocks;
    case SimCommand::End: return 3 + kBlocks;
  }
  return 0;
}

struct Case {
  Platform platform;
  SimCommand command;
  Fault fault;
  int failingAttempts;  // 1, 2 or kAttempts (every attempt)
  int block;            // data reports only: the block the fault meets
};

std::string caseName(const Case& c) {
  std::string name = c.platform == Platform::Windows ? "win_" : "mac_";
  name += simCommandName(c.command);
  if (c.command == SimCommand::Data) name += "_block" + std::to_string(c.block);
  name += std::string("_") + faultName(c.fault);
  if (c.fault != Fault::Vanish) name += "_x" + std::to_string(c.failingAttempts);
  return name;
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  const SimCommand commands[] = {SimCommand::Start, SimCommand::Erase, SimCommand::Data, SimCommand::Version,
                                 SimCommand::End};
  const Fault faults[] = {Fault::Refuse, Fault::Silent, Fault::OtherStatus, Fault::NonzeroOffset3, Fault::Late,
                          Fault::Vanish};
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (SimCommand command : commands) {
      std::vector<int> blocks = {0};
      if (command == SimCommand::Data) blocks = {0, kBlocks / 2 + 1, kBlocks - 1};
      for (int block : blocks) {
        for (Fault fault : faults) {
          if (fault == Fault::Vanish) {  // a device that is gone stays gone
            cases.push_back({platform, command, fault, kAttempts, block});
            continue;
          }
          for (int failing : {1, 2, kAttempts}) cases.push_back({platform, command, fault, failing, block});
        }
      }
    }
  }
  return cases;
}

SimFaults faultsFor(const Case& c) {
  SimFaults faults;
  if (c.fault == Fault::Vanish) {
    faults.vanishAfter = reportsBefore(c.command, c.block);
    return faults;
  }
  SimFaultType type = SimFaultType::Refuse;
  if (c.fault == Fault::Silent) type = SimFaultType::Silent;
  if (c.fault == Fault::OtherStatus) type = SimFaultType::OtherStatus;
  if (c.fault == Fault::NonzeroOffset3) type = SimFaultType::NonzeroOffset3;
  if (c.fault == Fault::Late) type = SimFaultType::Late;
  SimFault fault{type, c.command, c.failingAttempts};
  fault.skip = c.command == SimCommand::Data ? c.block : 0;
  faults.perCommand.push_back(fault);
  return faults;
}

class FaultCampaign : public ::testing::TestWithParam<Case> {};

TEST_P(FaultCampaign, EndsWithItsOwnMessageAndNeverFakesSuccess) {
  const Case& c = GetParam();
  const Platform platform = c.platform;
  UpdaterSession session(platform);
  session.config = campaignConfig(platform);
  session.binBuffer = campaignImage(session.config);
  session.isVerifyed = true;
  session.msgTitle = "Dravel 8 Pro Firmware Updater V3.4";

  CSimDevice device(simSettingsFor(session.config));
  device.setFaults(faultsFor(c));
  const SimFlavour flavour = platform == Platform::Windows ? SimFlavour::Windows : SimFlavour::Mac;
  CSimHIDDevice connectHandle(device, flavour, noWait());
  RecordingWindow window;

  const std::string perAttempt = attemptLine(platform, c.command, c.fault);
  bool commandFails = !perAttempt.empty() && c.failingAttempts == kAttempts;
  const int attemptLines = perAttempt.empty() ? 0 : c.failingAttempts;
  std::vector<std::string> expectedFailures(static_cast<size_t>(attemptLines), perAttempt);
  if (platform == Platform::Windows && c.command == SimCommand::End && c.fault == Fault::NonzeroOffset3) {
    // The device did leave upgrade mode; only its reply went unrecognised.
    // Every later end code is refused, so the run fails all the same.
    const Wording& w = wording(SimCommand::End);
    expectedFailures.resize(kAttempts, site(w.refused, w.refusedSite[0]));
    commandFails = true;
  }
  if (c.command == SimCommand::End && c.fault == Fault::Late) {
    // The late end code was carried out: the device left upgrade mode, and
    // refuses the attempts that follow.
    const Wording& w = wording(SimCommand::End);
    expectedFailures.resize(kAttempts, site(w.refused, w.refusedSite[platform == Platform::Windows ? 0 : 1]));
    commandFails = true;
  }

  if (c.command == SimCommand::Start && c.fault == Fault::Vanish) {
    // Gone before Connect: the device is not found; nothing is sent.
    EXPECT_FALSE(connectDevice(session, connectHandle, window));
    const std::vector<std::string> expected =
        platform == Platform::Windows
            ? std::vector<std::string>{"box: Can't find device, please connect device!", "log: Can't find device"}
            : std::vector<std::string>{"log: Can't find device",
                                       "alert: " + session.msgTitle + " | Can't find device, please connect device!"};
    EXPECT_EQ(window.events(), expected);
    EXPECT_FALSE(window.updateEnabled());
    return;
  }

  // Connect.
  const bool connected = connectDevice(session, connectHandle, window);
  if (c.command == SimCommand::Start) {
    std::vector<std::string> lines = window.logLines();
    if (commandFails) {
      EXPECT_FALSE(connected);
      expectedFailures.push_back(finalLine(platform, c.command));
      EXPECT_EQ(lines, expectedFailures);
      EXPECT_FALSE(window.updateEnabled());
      return;  // Update stays disabled: nothing more a user could do
    }
    lines.resize(std::min(lines.size(), expectedFailures.size()));
    EXPECT_EQ(lines, expectedFailures);
    expectedFailures.clear();
  }
  ASSERT_TRUE(connected);
  ASSERT_TRUE(window.updateEnabled());
  window.clear();

  // Update, on a worker of its own as the programs run it.
  window.setUpdateEnabled(false);  // the front-end disables its buttons first
  window.clear();
  beginUpdate(session);
  ASSERT_TRUE(session.isUpdating.load());
  bool succeeded = false;
  std::thread worker([&] {
    if (platform == Platform::Windows) {
      succeeded = runUpdate(session, connectHandle, window, [](int) {});
    } else {
      CSimHIDDevice workerHandle(device, flavour, noWait());  // bound to the worker's thread
      succeeded = runUpdate(session, workerHandle, window, [](int) {});
    }
  });
  worker.join();

  EXPECT_FALSE(session.isUpdating.load());
  EXPECT_FALSE(window.updateEnabled());
  const std::vector<std::string> lines = window.logLines();
  const std::vector<std::string> events = window.events();

  if (platform == Platform::Mac && c.fault == Fault::Vanish && c.command == SimCommand::Erase) {
    // Gone between Connect and Update: the macOS worker opens the device
    // itself and finds nothing; only the alert tells the user.
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"syslog: Can't connect to device(1011)"}));
    EXPECT_EQ(session.msgContext, "Can't connect to device(1014)");
    EXPECT_EQ(session.badgeText, "Error");
    return;
  }
  ASSERT_FALSE(lines.empty());

  // The failure lines of the faulty command, in a row, and nothing else failing.
  std::vector<std::string> failures;
  for (const std::string& line : lines) {
    if (line.rfind("Update complete. New version is ", 0) != 0) failures.push_back(line);
  }
  if (commandFails) {
    expectedFailures.push_back(finalLine(platform, c.command));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_EQ(lines.back(), finalLine(platform, c.command));
    if (platform == Platform::Windows) {
      const std::vector<std::string> tail(events.end() - 3, events.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"update: off", "log: " + lines.back(), "box: " + lines.back()}));
    } else {
      EXPECT_EQ(session.msgContext, lines.back());
      EXPECT_EQ(session.badgeText, "Error");
      EXPECT_EQ(events.back(), "log: " + lines.back());
    }
    if (c.command == SimCommand::Erase || (c.command == SimCommand::Data && c.block == 0)) {
      EXPECT_FALSE(flashHoldsImage(device, session.config, session.binBuffer));
    }
    return;
  }

  // Success: only now may the flash be checked as the image, and it must be.
  // The version is what the device reports: a byte at offset 3 is its first
  // version byte.
  const bool offset3InVersion = c.command == SimCommand::Version && c.fault == Fault::NonzeroOffset3;
  const std::string done = "Update complete. New version is " +
                           std::string(offset3InVersion ? "07" : "03") +
                           (platform == Platform::Windows ? ".1F" : ".1f");
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(failures, expectedFailures);
  EXPECT_EQ(lines.back(), done);
  EXPECT_TRUE(flashHoldsImage(device, session.config, session.binBuffer));
  if (platform == Platform::Windows) {
    const std::vector<std::string> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"log: " + done, "box: " + done, "update: off"}));
    EXPECT_GE(window.progressPos(), 999);
  } else {
    EXPECT_EQ(session.msgContext, done);
    EXPECT_EQ(session.badgeText, "Complete!");
    EXPECT_GE(session.progress.load(), 999.0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandFaultAndAttempt, FaultCampaign, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); });

}  // namespace

namespace {

// The case a late answer makes dangerous: block K is written but answered
// late, its retry is written again, and the device refuses block K+1. Read
// one reply behind, the refusal of K+1 would be taken for the answer to
// K+2 and K+1 never resent: "Update complete" over a flash with a gap.
TEST(LateReply, NeverLetsARefusedBlockCountAsWritten) {
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (int block : {0, kBlocks / 2 + 1, kBlocks - 2}) {
      SCOPED_TRACE((platform == Platform::Windows ? "windows, block " : "mac, block ") + std::to_string(block));
      UpdaterSession session(platform);
      session.config = campaignConfig(platform);
      session.binBuffer = campaignImage(session.config);
      session.isVerifyed = true;
      CSimDevice device(simSettingsFor(session.config));
      SimFaults faults;
      SimFault late{SimFaultType::Late, SimCommand::Data, 1};
      late.skip = block;
      SimFault refuse{SimFaultType::Refuse, SimCommand::Data, 1};
      refuse.skip = 1;  // the retry of block K goes through; block K+1 is refused
      faults.perCommand = {late, refuse};
      // A real loader takes a moment per report, so the answer to the retry
      // is not yet there when the next report goes out.
      faults.reportTimeMs = 5;
      device.setFaults(faults);
      const SimFlavour flavour = platform == Platform::Windows ? SimFlavour::Windows : SimFlavour::Mac;
      CSimHIDDevice connectHandle(device, flavour, noWait());
      RecordingWindow window;
      ASSERT_TRUE(connectDevice(session, connectHandle, window));
      window.clear();

      beginUpdate(session);
      CSimHIDDevice workerHandle(device, flavour, noWait());
      CHIDDevice& handle = platform == Platform::Windows ? static_cast<CHIDDevice&>(connectHandle) : workerHandle;
      const bool succeeded = runUpdate(session, handle, window, [](int) {});

      const Wording& w = wording(SimCommand::Data);
      const int p = platform == Platform::Windows ? 0 : 1;
      EXPECT_TRUE(succeeded);
      EXPECT_EQ(window.logLines(),
                (std::vector<std::string>{attemptLine(platform, SimCommand::Data, Fault::Late),
                                          site(w.refused, w.refusedSite[p]),
                                          std::string("Update complete. New version is 03.") +
                                              (platform == Platform::Windows ? "1F" : "1f")}));
      EXPECT_TRUE(flashHoldsImage(device, session.config, session.binBuffer));
    }
  }
}

}  // namespace
