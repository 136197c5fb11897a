// Every command of a Connect and an Update, against every kind of device
// fault, lasting for the first attempt, the first two, or every attempt, and
// for the data reports at the first, a middle and the last block: the run
// must end in the faulty command's final message or in success, report
// success only when the device's flash holds the image, and leave the window
// idle with the worker joined. A device that reads back a stale version
// after taking the whole image ends in the mismatch line, never in success.
// The words of each attempt are the command tests' business.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/RunCommand.h"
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

Command protocolCommand(SimCommand command) {
  switch (command) {
    case SimCommand::Start: return Command::Start;
    case SimCommand::Erase: return Command::Erase;
    case SimCommand::Data: return Command::Data;
    case SimCommand::Version: return Command::GetVersion;
    case SimCommand::End: break;
  }
  return Command::End;
}

// The message a command leaves when it runs out of attempts, from the
// product's own table: the words and site numbers themselves are pinned in
// the command tests, so a slip there shows once, not in every row here.
std::string finalLine(Platform platform, SimCommand command) {
  const CommandMessages& m = commandMessages(protocolCommand(command), platform);
  return siteMessage(m.finalMessage, m.finalSite);
}

enum class Fault { Refuse, Silent, OtherStatus, NonzeroOffset3, Late, Vanish, StaleVersion };

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::Refuse: return "refuse";
    case Fault::Silent: return "silent";
    case Fault::OtherStatus: return "otherstatus";
    case Fault::NonzeroOffset3: return "offset3";
    case Fault::Late: return "late";
    case Fault::Vanish: return "vanish";
    case Fault::StaleVersion: return "stale";
  }
  return "?";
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
  if (c.fault != Fault::Vanish && c.fault != Fault::StaleVersion) name += "_x" + std::to_string(c.failingAttempts);
  return name;
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  const SimCommand commands[] = {SimCommand::Start, SimCommand::Erase, SimCommand::Data, SimCommand::Version,
                                 SimCommand::End};
  const Fault faults[] = {Fault::Refuse, Fault::Silent, Fault::OtherStatus, Fault::NonzeroOffset3, Fault::Late,
                          Fault::Vanish, Fault::StaleVersion};
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (SimCommand command : commands) {
      std::vector<int> blocks = {0};
      if (command == SimCommand::Data) blocks = {0, kBlocks / 2 + 1, kBlocks - 1};
      for (int block : blocks) {
        for (Fault fault : faults) {
          // Only the version reply carries a version that can be stale; it
          // is read once, so one stale answer is all it takes.
          if (fault == Fault::StaleVersion) {
            if (command == SimCommand::Version) cases.push_back({platform, command, fault, 1, block});
            continue;
          }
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
  if (c.fault == Fault::StaleVersion) type = SimFaultType::StaleVersion;
  SimFault fault{type, c.command, c.failingAttempts};
  fault.skip = c.command == SimCommand::Data ? c.block : 0;
  faults.perCommand.push_back(fault);
  return faults;
}

// What a run must come to, whatever the platform makes of the fault:
// a fault on every attempt of a command ends the run in that command's final
// message; a fault on fewer attempts than the command has is ridden out.
// Two kinds are left to the run to decide: a nonzero byte at offset 3, which
// one platform reads past and the other does not, and a late answer to the
// end code, which the device has carried out before the retry comes (it then
// refuses the retry).
enum class Outcome { Fails, Succeeds, EitherWay, VersionDiffers };

Outcome expectedOutcome(const Case& c) {
  if (c.fault == Fault::StaleVersion) return Outcome::VersionDiffers;
  // The byte at offset 3 of the version reply is the first version byte.
  if (c.fault == Fault::NonzeroOffset3 && c.command == SimCommand::Version) return Outcome::VersionDiffers;
  if (c.fault == Fault::NonzeroOffset3) return Outcome::EitherWay;
  if (c.fault == Fault::Late && c.command == SimCommand::End) return Outcome::EitherWay;
  return c.failingAttempts == kAttempts ? Outcome::Fails : Outcome::Succeeds;
}

class FaultCampaign : public ::testing::TestWithParam<Case> {};

TEST_P(FaultCampaign, EndsInTheCommandsFinalMessageOrWithTheImageInFlash) {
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
  const Outcome outcome = expectedOutcome(c);

  // Connect.
  const bool connected = connectDevice(session, connectHandle, window);
  if (c.command == SimCommand::Start && c.fault == Fault::Vanish) {
    // Gone before Connect: the device is not found, and Update stays off.
    EXPECT_FALSE(connected);
    EXPECT_FALSE(window.updateEnabled());
    EXPECT_EQ(device.reportsReceived(), 0);
    return;
  }
  if (c.command == SimCommand::Start && !connected) {
    EXPECT_NE(outcome, Outcome::Succeeds);
    ASSERT_FALSE(window.logLines().empty());
    EXPECT_EQ(window.logLines().back(), finalLine(platform, c.command));
    EXPECT_FALSE(window.updateEnabled());
    return;  // nothing more a user could do
  }
  ASSERT_TRUE(connected);
  if (c.command == SimCommand::Start) {
    EXPECT_NE(outcome, Outcome::Fails);  // a start code refused every time must not connect
  }
  ASSERT_TRUE(window.updateEnabled());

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

  // Whatever happened, the window is idle again.
  EXPECT_FALSE(session.isUpdating.load());
  EXPECT_FALSE(window.updateEnabled());
  const std::vector<std::string> lines = window.logLines();

  if (platform == Platform::Mac && c.fault == Fault::Vanish && c.command == SimCommand::Erase) {
    // Gone between Connect and Update: the macOS worker opens the device
    // itself and finds nothing, so no command runs and no line is logged.
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(session.badgeText, "Error");
    return;
  }
  ASSERT_FALSE(lines.empty());

  if (outcome != Outcome::EitherWay) {
    EXPECT_EQ(succeeded, outcome == Outcome::Succeeds);
  }
  if (outcome == Outcome::VersionDiffers) {
    // The whole image and the end code went through; the device then says
    // it runs the version its flash held before the erase (a fresh
    // simulated flash: all FF), or 07 in place of the first version byte.
    EXPECT_TRUE(session.endAccepted.load());
    EXPECT_TRUE(flashHoldsImage(device, session.config, session.binBuffer));
    const bool stale = c.fault == Fault::StaleVersion;
    const std::string line =
        platform == Platform::Windows
            ? std::string("Update written, but the device reports version ") + (stale ? "FF.FF" : "07.1F") +
                  ", not the image's 03.1F"
            : std::string("Update written, but the device reports version ") + (stale ? "ff.ff" : "07.1f") +
                  ", not the image's 03.1f";
    EXPECT_EQ(lines.back(), line);
    EXPECT_FALSE(session.updateSucceeded);
    if (platform == Platform::Windows) {
      // In the order of a success: the box, then Update off.
      const std::vector<std::string> events = window.events();
      ASSERT_GE(events.size(), 2u);
      EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
                (std::vector<std::string>{"box: " + line, "update: off"}));
    } else {
      EXPECT_EQ(session.msgContext, line);
      EXPECT_EQ(session.badgeText, "Error");
    }
    return;
  }
  if (succeeded) {
    // Success only with the whole image in the device.
    EXPECT_TRUE(flashHoldsImage(device, session.config, session.binBuffer));
    EXPECT_EQ(lines.back().rfind("Update complete. New version is ", 0), 0u) << lines.back();
    return;
  }
  // A failure names the command the fault hit, in the platform's words, as
  // the last thing the user is shown.
  EXPECT_EQ(lines.back(), finalLine(platform, c.command));
  if (platform == Platform::Windows) {
    EXPECT_EQ(window.events().back(), "box: " + lines.back());
  } else {
    EXPECT_EQ(session.msgContext, lines.back());
    EXPECT_EQ(session.badgeText, "Error");
  }
  if (c.command == SimCommand::Erase || (c.command == SimCommand::Data && c.block == 0)) {
    EXPECT_FALSE(flashHoldsImage(device, session.config, session.binBuffer));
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

      // The late block's read gave up (Windows: a failed read; macOS: the
      // zeroed reply, which matches nothing), then block K+1 was refused.
      const CommandMessages& m = commandMessages(Command::Data, platform);
      const std::string gaveUp = platform == Platform::Windows ? siteMessage(m.readFailed, m.readFailedSite)
                                                               : siteMessage(m.unrecognised, m.unrecognisedSite);
      EXPECT_TRUE(succeeded);
      EXPECT_EQ(window.logLines(),
                (std::vector<std::string>{gaveUp, siteMessage(m.refused, m.refusedSite),
                                          std::string("Update complete. New version is 03.") +
                                              (platform == Platform::Windows ? "1F" : "1f")}));
      EXPECT_TRUE(flashHoldsImage(device, session.config, session.binBuffer));
    }
  }
}

}  // namespace
