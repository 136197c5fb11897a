/*
 * Feeds hand-built 32-byte reports to a simulated device and checks its replies, the flash behind
 * them and the faults it can be told to show. The first tests call `handleReport` on the model
 * directly and look at the returned `SimAnswer`. Fault tests turn option text into `SimFaults` and
 * hand that to the model before the reports go out. The adapter tests reach the same model through
 * `CSimHIDDevice`, whose waits go into a list instead of passing real time. Writing a block needs
 * the order start (0xC4), erase (0xC1), data (0xC2), with end (0xC3) closing the session, so most
 * tests begin by sending part of that sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimFaults.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

using Bytes = std::array<uint8_t, 32>;

// `Bytes report{}` zeroes the whole report, so bytes a caller doesn't set are 0. A report carries
// 0x55 0x4F in front, while a reply carries 0x55 0x49.
Bytes command(uint8_t code) {
  Bytes report{};
  report[0] = 0x55;
  report[1] = 0x4F;
  report[2] = code;
  return report;
}

// Written out by hand, independent of the host's report builder.
Bytes dataReport(uint32_t address, uint8_t fill, int checksumError = 0) {
  Bytes report = command(0xC2);
  // The address goes out high byte first: 0x1010 becomes 00 00 10 10 in bytes 3 to 6.
  report[3] = static_cast<uint8_t>(address >> 24);
  report[4] = static_cast<uint8_t>(address >> 16);
  report[5] = static_cast<uint8_t>(address >> 8);
  report[6] = static_cast<uint8_t>(address);
  for (int i = 9; i < 25; ++i) report[i] = fill;
  // The sum covers the 16 data bytes alone, not the header or the address. With fill 0x5A it is
  // 0x5A * 16 = 0x5A0, stored high byte first as 05 A0; a `checksumError` of 1 would make it 05
  // A1.
  const int sum = fill * 16 + checksumError;
  report[30] = static_cast<uint8_t>(sum >> 8);
  report[31] = static_cast<uint8_t>(sum);
  return report;
}

// A flash at 0x1000..0x10FF for one section of 0x100 image bytes at 0x40,
// whose two version bytes sit at image offset 0x13E (flash 0x10FE and 0x10FF).
SimDeviceSettings smallDevice() {
  SimDeviceSettings settings;
  settings.vid = 0x5A3C;
  settings.pid = 0x7C21;
  settings.flashBase = 0x1000;
  settings.flashSize = 0x100;
  // These are the last two bytes of the flash, which ends before 0x1100. A start reply carries
  // them from offset 3 on, in the order listed here.
  settings.versionAddrs = {0x10FE, 0x10FF};
  return settings;
}

// Parses from index 0, so `args` holds options alone and no program name. A parse failure marks
// the test as failed but does not stop it, and the caller then runs with whatever was filled in.
SimFaults faultsFrom(const std::vector<std::string>& args) {
  SimFaults faults;
  std::string error;
  EXPECT_TRUE(parseSimFaults(args, 0, faults, error)) << error;
  return faults;
}

// The low digit of the status repeats that of the command and the high digit tells the outcome:
// erase 0xC1 gives 0xF1 when accepted and 0xE1 when refused. `kind` isn't looked at here, so a
// test that may get no reply has to check it separately.
uint8_t status(const SimAnswer& answer) { return answer.reply[2]; }

TEST(SimDevice, FollowsTheLoaderStates) {
  CSimDevice device(smallDevice());
  const Bytes start = command(0xC4), erase = command(0xC1), end = command(0xC3);
  const Bytes block = dataReport(0x1010, 0x5A);

  // Outside upgrade mode only the start code is carried out.
  EXPECT_EQ(status(device.handleReport(erase.data(), 32)), 0xE1);
  // The block has a good checksum and an address inside the flash, so the refusal can come from
  // the state alone.
  EXPECT_EQ(status(device.handleReport(block.data(), 32)), 0xE2);
  EXPECT_EQ(status(device.handleReport(end.data(), 32)), 0xE3);
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xF4);
  EXPECT_TRUE(device.inUpgradeMode());
  // No writing before the flash was erased.
  EXPECT_EQ(status(device.handleReport(block.data(), 32)), 0xE2);
  EXPECT_EQ(status(device.handleReport(erase.data(), 32)), 0xF1);
  EXPECT_EQ(status(device.handleReport(block.data(), 32)), 0xF2);
  EXPECT_EQ(status(device.handleReport(end.data(), 32)), 0xF3);
  EXPECT_FALSE(device.inUpgradeMode());

  // Ending the session leaves the data in place: the block is read back after upgrade mode is
  // over.
  uint8_t written[16];
  ASSERT_TRUE(device.readFlash(0x1010, written, 16));
  for (uint8_t byte : written) EXPECT_EQ(byte, 0x5A);
  // Refused reports count as received too: four were refused and four accepted above.
  EXPECT_EQ(device.reportsReceived(), 8);
}

// Every case gets a fresh device that is started and erased first. Without the erase a block is
// refused with the same 0xE2, and the test would pass without reaching the check it is about.
TEST(SimDevice, RefusesBadDataReports) {
  struct Case {
    const char* name;
    Bytes report;
  };
  // The flash covers 0x1000 to 0x10FF. 0x0FF0 + 16 ends right where it begins, 0x10F8 + 16 =
  // 0x1108 runs 8 bytes past its end, and 0xFFFFFFF8 + 16 would wrap round to 8 in 32 bits. The
  // checksum case sends 0x111 where the data adds up to 0x110.
  const Case cases[] = {
      {"checksum off by one", dataReport(0x1000, 0x11, 1)},
      {"below the flash", dataReport(0x0FF0, 0x11)},
      {"last block crosses the end", dataReport(0x10F8, 0x11)},
      {"far beyond", dataReport(0xFFFFFFF8, 0x11)},
  };
  for (const Case& c : cases) {
    CSimDevice device(smallDevice());
    const Bytes start = command(0xC4), erase = command(0xC1);
    device.handleReport(start.data(), 32);
    device.handleReport(erase.data(), 32);
    const SimAnswer answer = device.handleReport(c.report.data(), 32);
    EXPECT_EQ(answer.kind, SimAnswer::Kind::Reply) << c.name;
    EXPECT_EQ(status(answer), 0xE2) << c.name;
    std::vector<uint8_t> flash(0x100);
    ASSERT_TRUE(device.readFlash(0x1000, flash.data(), 0x100));
    // A refused block must leave no trace, not even the 8 bytes of the 0x10F8 case that would
    // still fit.
    EXPECT_EQ(std::vector<uint8_t>(0x100, 0xFF), flash) << c.name;
  }
}

// An unknown report gets no answer at all, which a host sees as a time-out, unlike a known command
// in the wrong state, which gets a refusal status.
TEST(SimDevice, IgnoresReportsItDoesNotKnow) {
  CSimDevice device(smallDevice());
  Bytes wrongHeader = command(0xC4);
  // 0x49 is the second byte of a reply. The start code behind it must not be carried out, which
  // the upgrade mode check at the end confirms.
  wrongHeader[1] = 0x49;
  const Bytes unknownCode = command(0xC7);
  EXPECT_EQ(device.handleReport(wrongHeader.data(), 32).kind, SimAnswer::Kind::Silent);
  EXPECT_EQ(device.handleReport(unknownCode.data(), 32).kind, SimAnswer::Kind::Silent);
  EXPECT_FALSE(device.inUpgradeMode());
}

TEST(SimDevice, AnswersWithTheVersionItsFlashHolds) {
  CSimDevice device(smallDevice());
  // Image offset 0x13E maps to 0x1000 + (0x13E - 0x40) = 0x10FE.
  const uint8_t old[2] = {0x01, 0x2B};
  // `writeFlash` puts bytes in place without a session or an erase, so a test can give the device
  // an old version before the host talks to it.
  ASSERT_TRUE(device.writeFlash(0x10FE, old, 2));
  const Bytes start = command(0xC4);
  SimAnswer answer = device.handleReport(start.data(), 32);
  EXPECT_EQ(answer.reply[3], 0x01);
  EXPECT_EQ(answer.reply[4], 0x2B);
  EXPECT_EQ(answer.reply[5], 0x00);

  // After an erase the same field reads 0xFF until data lands there.
  const Bytes erase = command(0xC1);
  device.handleReport(erase.data(), 32);
  // A second start inside the session is accepted and reads the flash afresh, so the reply shows
  // the erased bytes instead of the earlier 01 2B.
  answer = device.handleReport(start.data(), 32);
  EXPECT_EQ(answer.reply[3], 0xFF);
  EXPECT_EQ(answer.reply[4], 0xFF);
}

// 40 version addresses are more than a reply can hold: after the three leading bytes, offsets 3 to
// 31 leave room for 29. Offset 31 must still be filled, and the rest dropped.
TEST(SimDevice, VersionBytesStopAtTheEndOfTheReply) {
  SimDeviceSettings settings = smallDevice();
  settings.versionAddrs.clear();
  for (int64_t mcu = 0x1000; mcu < 0x1000 + 40; ++mcu) settings.versionAddrs.push_back(mcu);
  CSimDevice device(settings);
  const Bytes start = command(0xC4);
  const SimAnswer answer = device.handleReport(start.data(), 32);
  EXPECT_EQ(answer.reply[31], 0xFF);  // 29 bytes of erased flash, no more
}

TEST(SimDevice, SettingsForAConfigurationSpanEverySection) {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  BinSection a, b, empty;
  a.mcuStartAddr = 0x08004000;
  a.size = 0x100;
  a.verAddr = 0x10;
  a.verLen = 1;
  b.binStartAddr = 0x100;
  b.mcuStartAddr = 0x08000000;
  b.size = 0x40;
  b.verAddr = 0x130;
  b.verLen = 2;
  empty.mcuStartAddr = 0x09000000;
  // The order is deliberately not that of the addresses, and `empty` is given no size, so its
  // 0x09000000 must not stretch the flash.
  config.m_BinSection = {a, empty, b};
  const SimDeviceSettings settings = simSettingsFor(config);
  EXPECT_EQ(settings.vid, 0x5A3C);
  EXPECT_EQ(settings.pid, 0x7C21);
  EXPECT_EQ(settings.flashBase, 0x08000000u);
  // The span runs from the start of `b` to the end of `a`: 0x08004100 - 0x08000000 = 0x4100. A
  // version address is moved by its section's image start, so for `b` 0x130 - 0x100 = 0x30 gives
  // 0x08000030 and the byte after it.
  EXPECT_EQ(settings.flashSize, 0x4100u);
  // Each version byte at its section's place in the flash, in section order.
  EXPECT_EQ(settings.versionAddrs, (std::vector<int64_t>{0x08004010, 0x08000030, 0x08000031}));
}

// A section near 0 and one just below 4 GiB: the flash between them spans
// almost the whole address space and must cost only the pages written.
TEST(SimDevice, FlashFarApartHoldsOnlyThePagesWritten) {
  UpdaterConfig config;
  BinSection low, high;
  low.size = 0x20;
  // The field is a signed 32-bit number, so this address is stored as -32. It has to be read back
  // as unsigned, or the section would land below 0.
  high.mcuStartAddr = static_cast<int32_t>(0xFFFFFFE0u);
  high.size = 0x20;
  config.m_BinSection = {low, high};
  const SimDeviceSettings settings = simSettingsFor(config);
  EXPECT_EQ(settings.flashBase, 0u);
  // 0xFFFFFFE0 + 0x20 is exactly 2^32, one more than 32 bits can hold, so the size needs a 64-bit
  // type.
  EXPECT_EQ(settings.flashSize, uint64_t{1} << 32);

  CSimDevice device(settings);
  const Bytes start = command(0xC4), erase = command(0xC1);
  device.handleReport(start.data(), 32);
  device.handleReport(erase.data(), 32);
  // Three blocks but two pages: the last two addresses are 16 bytes apart and share the page at
  // the top of the flash.
  for (uint32_t address : {0x0u, 0xFFFFFFE0u, 0xFFFFFFF0u}) {
    const Bytes data = dataReport(address, 0x3C);
    EXPECT_EQ(status(device.handleReport(data.data(), 32)), 0xF2) << std::hex << address;
  }
  EXPECT_EQ(device.flashPagesHeld(), 2u);

  // Across a page border: the written bytes and, around them, erased ones.
  uint8_t bytes[0x30] = {};
  // The read starts 16 bytes before the written data, so index 0x0F is flash address 0xFFFFFFDF,
  // still erased, and index 0x10 is 0xFFFFFFE0, the first byte written.
  ASSERT_TRUE(device.readFlash(0xFFFFFFD0u, bytes, sizeof bytes));
  EXPECT_EQ(bytes[0x0F], 0xFF);
  EXPECT_EQ(bytes[0x10], 0x3C);
  EXPECT_EQ(bytes[0x2F], 0x3C);
  const uint8_t old[2] = {0x12, 0x34};
  // The two bytes fall on 0x0FFF and 0x1000, either side of a page border, and the read takes one
  // erased neighbour on each side.
  ASSERT_TRUE(device.writeFlash(0x0FFF, old, 2));
  ASSERT_TRUE(device.readFlash(0x0FFE, bytes, 4));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0x12, 0x34, 0xFF}));
  EXPECT_FALSE(device.readFlash(0xFFFFFFF8u, bytes, 16)) << "past 4 GiB";

  // An erase gives the pages back instead of filling them with 0xFF; flash without a page reads as
  // erased.
  device.handleReport(erase.data(), 32);
  EXPECT_EQ(device.flashPagesHeld(), 0u);
}

TEST(SimFaultOptions, ParseIntoFaults) {
  // `used` is how many arguments the option took: 2 when the value is an argument of its own, 1
  // when it follows an equals sign. `count` is -1 when the text names no number, which keeps it
  // apart from an explicit 0.
  struct Case {
    std::vector<std::string> args;
    int used;
    SimFaultType type;
    SimCommand command;
    int count;
  };
  const Case cases[] = {
      {{"--refuse", "erase:3"}, 2, SimFaultType::Refuse, SimCommand::Erase, 3},
      {{"--refuse=erase:3"}, 1, SimFaultType::Refuse, SimCommand::Erase, 3},
      {{"--silent", "data:2"}, 2, SimFaultType::Silent, SimCommand::Data, 2},
      {{"--other-status", "end"}, 2, SimFaultType::OtherStatus, SimCommand::End, -1},
      {{"--nonzero-offset3", "data"}, 2, SimFaultType::NonzeroOffset3, SimCommand::Data, -1},
      {{"--refuse", "version:0"}, 2, SimFaultType::Refuse, SimCommand::Version, 0},
      {{"--silent", "start"}, 2, SimFaultType::Silent, SimCommand::Start, -1},
      {{"--late", "data:1"}, 2, SimFaultType::Late, SimCommand::Data, 1},
      {{"--late=end"}, 1, SimFaultType::Late, SimCommand::End, -1},
  };
  for (const Case& c : cases) {
    SimFaults faults;
    std::string error;
    EXPECT_EQ(parseSimFaultOption(c.args, 0, faults, error), c.used)
        << c.args[0] << " " << error;
    // An ASSERT, because the lines below index the first entry and must not run on an empty list.
    ASSERT_EQ(faults.perCommand.size(), 1u) << c.args[0];
    EXPECT_EQ(faults.perCommand[0].type, c.type) << c.args[0];
    EXPECT_EQ(faults.perCommand[0].command, c.command) << c.args[0];
    EXPECT_EQ(faults.perCommand[0].count, c.count) << c.args[0];
  }

  const SimFaults numbers = faultsFrom({"--vanish-after", "100", "--report-time-ms=1", "--late-ms", "1500"});
  EXPECT_EQ(numbers.vanishAfter, 100);
  EXPECT_EQ(numbers.reportTimeMs, 1);
  EXPECT_EQ(numbers.lateMs, 1500);
}

TEST(SimFaultOptions, RejectMalformedValuesAndLeaveOthersAlone) {
  const std::vector<std::vector<std::string>> bad = {
      {"--refuse"},                  // no value
      {"--refuse", "erasee:3"},      // unknown command
      {"--refuse", "erase:"},        // empty count
      {"--silent", "data:-1"},       // negative
      {"--silent", "data:3x"},       // trailing junk
      {"--vanish-after", "99999999999"},
      {"--report-time-ms", ""},
      {"--late-ms", "-3"},
      {"--late", "later"},
      {"--nonzero-offset3", "start"},  // offset 3 is a version byte there
      {"--nonzero-offset3=version"},
  };
  // A malformed option gives -1 with a message and leaves the faults at their defaults, so a
  // caller never goes on with a half-read value.
  for (const auto& args : bad) {
    SimFaults faults;
    std::string error;
    EXPECT_EQ(parseSimFaultOption(args, 0, faults, error), -1) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
    EXPECT_TRUE(faults.perCommand.empty()) << args[0];
    EXPECT_EQ(faults.vanishAfter, -1) << args[0];
    EXPECT_EQ(faults.reportTimeMs, 0) << args[0];
    EXPECT_EQ(faults.lateMs, -1) << args[0];
  }

  const std::vector<std::string> other = {"--platform", "mac"};
  SimFaults faults;
  std::string error;
  // 0 means that the argument is not a fault option, so a caller can try it as something else; an
  // index past the last argument gives 0 as well.
  EXPECT_EQ(parseSimFaultOption(other, 0, faults, error), 0);
  EXPECT_EQ(parseSimFaultOption(other, 2, faults, error), 0);
  // `parseSimFaults` is stricter than the single-option call: it fails on an argument that is not
  // a fault option, even after a good one. Its index lets the caller skip leading arguments, as
  // the last check does with "sim".
  EXPECT_FALSE(parseSimFaults({"--silent", "data:1", "--platform", "mac"}, 0, faults, error));
  EXPECT_EQ(error, "unknown fault option '--platform'");
  EXPECT_TRUE(parseSimFaults({"sim", "--silent", "data:1"}, 1, faults, error)) << error;
}

TEST(SimDeviceFaults, ApplyInOrderAndOnlyToTheirCommand) {
  CSimDevice device(smallDevice());
  // Faults for the same command take turns in list order, each until its count is used up: the
  // first erase is refused, the second gets silence, the third works. The start fault is last in
  // the list but still hits the first start, since the erase entries don't apply to it.
  device.setFaults(faultsFrom({"--refuse", "erase:1", "--silent", "erase:1", "--other-status", "start:1"}));
  const Bytes start = command(0xC4), erase = command(0xC1);

  SimAnswer answer = device.handleReport(start.data(), 32);
  EXPECT_EQ(status(answer), 0xF2);  // another command's accept status
  // Unlike a nonzero offset 3 or a late reply, a wrong status means that the command was not
  // carried out.
  EXPECT_FALSE(device.inUpgradeMode());
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xF4);

  EXPECT_EQ(status(device.handleReport(erase.data(), 32)), 0xE1);
  EXPECT_EQ(device.handleReport(erase.data(), 32).kind, SimAnswer::Kind::Silent);
  EXPECT_EQ(status(device.handleReport(erase.data(), 32)), 0xF1);
}

TEST(SimDeviceFaults, NonzeroOffset3StillCarriesTheCommandOut) {
  CSimDevice device(smallDevice());
  device.setFaults(faultsFrom({"--nonzero-offset3", "erase"}));
  const Bytes start = command(0xC4), erase = command(0xC1), block = dataReport(0x1000, 0x22);
  device.handleReport(start.data(), 32);
  const SimAnswer answer = device.handleReport(erase.data(), 32);
  EXPECT_EQ(status(answer), 0xF1);
  EXPECT_EQ(answer.reply[3], 0x07);
  EXPECT_EQ(status(device.handleReport(block.data(), 32)), 0xF2);  // erased indeed
}

// The same code 0xC4 falls under two fault names. Until an erase it counts as `start`, so both
// early ones pass; after the erase it counts as `version` and is refused; the end command resets
// this.
TEST(SimDeviceFaults, VersionMeansTheStartCodeAfterAnErase) {
  CSimDevice device(smallDevice());
  device.setFaults(faultsFrom({"--refuse", "version"}));
  const Bytes start = command(0xC4), erase = command(0xC1), end = command(0xC3);
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xF4);
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xF4);
  device.handleReport(erase.data(), 32);
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xE4);
  device.handleReport(end.data(), 32);
  EXPECT_EQ(status(device.handleReport(start.data(), 32)), 0xF4);  // a new session
}

TEST(SimDeviceFaults, VanishesAfterAnsweringItsLastReport) {
  CSimDevice device(smallDevice());
  device.setFaults(faultsFrom({"--vanish-after", "2", "--report-time-ms", "7"}));
  const Bytes start = command(0xC4);
  SimAnswer answer = device.handleReport(start.data(), 32);
  EXPECT_EQ(answer.delayMs, 7);
  EXPECT_TRUE(device.isPresent());
  EXPECT_EQ(device.handleReport(start.data(), 32).kind, SimAnswer::Kind::Reply);
  EXPECT_FALSE(device.isPresent());
  // A report sent to a vanished device is not counted, so the total below stays at 2.
  EXPECT_EQ(device.handleReport(start.data(), 32).kind, SimAnswer::Kind::Gone);
  EXPECT_EQ(device.reportsReceived(), 2);

  CSimDevice absent(smallDevice());
  absent.setFaults(faultsFrom({"--vanish-after", "0"}));
  EXPECT_FALSE(absent.isPresent());
}

// The adapter keeps the device contract; waits are recorded, never slept.
class SimAdapter : public ::testing::Test {
 protected:
  // The lambda notes the wait and returns at once, and the adapter takes the time as passed. Tests
  // can therefore use long time-outs and compare exact figures. It points into the fixture, so the
  // device holding it must not outlive the test.
  SimWaitFn recorder() {
    return [this](int ms) { waits.push_back(ms); };
  }

  CSimDevice model{smallDevice()};
  std::vector<int> waits;
};

TEST_F(SimAdapter, OpensOnlyAPresentDeviceWithItsIds) {
  CSimHIDDevice device(model, SimFlavour::Mac, recorder());
  // Either id being off by one is enough for a refusal, and 0 stands for no device found.
  EXPECT_EQ(device.open(0x5A3C, 0x7C22, 1000), 0);
  EXPECT_EQ(device.open(0x5A3D, 0x7C21, 1000), 0);
  EXPECT_EQ(device.open(0x5A3C, 0x7C21, 1000), 1);
  model.setFaults(faultsFrom({"--vanish-after", "0"}));
  EXPECT_EQ(device.open(0x5A3C, 0x7C21, 1000), 0);
  // The failed open closed the object.
  const Bytes start = command(0xC4);
  EXPECT_EQ(device.send(start.data(), 32), -1);
}

TEST_F(SimAdapter, DeliversTheReplyAfterTheReportTime) {
  model.setFaults(faultsFrom({"--report-time-ms", "5"}));
  CSimHIDDevice device(model, SimFlavour::Windows, recorder());
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 1000), 1);
  const Bytes start = command(0xC4);
  ASSERT_EQ(device.send(start.data(), 32), 32);
  // The buffer is longer than a reply, so the 0xAA in byte 32 shows that nothing is stored past
  // the 32 bytes returned.
  uint8_t buffer[40];
  std::fill(buffer, buffer + 40, 0xAA);
  EXPECT_EQ(device.recv(buffer, 40), 32);
  EXPECT_EQ(buffer[2], 0xF4);
  EXPECT_EQ(buffer[32], 0xAA);
  EXPECT_EQ(waits, std::vector<int>{5});

  // A short buffer gets the first bytes only.
  ASSERT_EQ(device.send(start.data(), 32), 32);
  uint8_t small[2] = {0, 0};
  EXPECT_EQ(device.recv(small, 2), 2);
  EXPECT_EQ(small[1], 0x49);
}

// What each flavour gives when no reply can come, and what it waits for it.
TEST_F(SimAdapter, FailuresKeepTheBufferAndTheFlavoursResults) {
  // The state the device is brought into before the checked send and read. `OneExchange` uses up
  // the single report that `--vanish-after 1` allows, so the device is gone by then.
  enum Before { NotOpened, Opened, OneExchange };
  struct Case {
    const char* name;
    SimFlavour flavour;
    std::vector<std::string> faults;
    Before before;
    int sendResult;
    int recvResult;
    std::vector<int> waits;
  };
  // `waits` covers one send and one read together. On a missing device the Windows flavour waits
  // two full time-outs, 300 + 300, or 0 + 0 when no open has set one, and its read gives 0 as for
  // a time-out. The Mac flavour fails both calls at once with -1. A reply due after 301 ms misses
  // the 300 ms limit by one, and the read waits 300, not 301.
  const Case cases[] = {
      {"windows, never opened", SimFlavour::Windows, {}, NotOpened, -1, 0, {0, 0}},
      {"mac, never opened", SimFlavour::Mac, {}, NotOpened, -1, -1, {}},
      {"windows, silent", SimFlavour::Windows, {"--silent", "start"}, Opened, 32, 0, {300}},
      {"mac, silent", SimFlavour::Mac, {"--silent", "start"}, Opened, 32, 0, {300}},
      {"windows, gone", SimFlavour::Windows, {"--vanish-after", "1"}, OneExchange, -1, 0, {300, 300}},
      {"mac, gone", SimFlavour::Mac, {"--vanish-after", "1"}, OneExchange, -1, -1, {}},
      {"windows, reply later than the time-out", SimFlavour::Windows, {"--report-time-ms", "301"},
       Opened, 32, 0, {300}},
  };
  const Bytes start = command(0xC4);
  for (const Case& c : cases) {
    CSimDevice fresh(smallDevice());
    fresh.setFaults(faultsFrom(c.faults));
    CSimHIDDevice device(fresh, c.flavour, recorder());
    if (c.before != NotOpened) {
      ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1) << c.name;
    }
    if (c.before == OneExchange) {
      uint8_t reply[32];
      ASSERT_EQ(device.send(start.data(), 32), 32) << c.name;
      ASSERT_EQ(device.recv(reply, 32), 32) << c.name;
    }
    // The exchange above may have waited as well, and the recorder is shared by all cases of the
    // loop.
    waits.clear();
    uint8_t buffer[32];
    std::fill(buffer, buffer + 32, 0xAA);
    EXPECT_EQ(device.send(start.data(), 32), c.sendResult) << c.name;
    EXPECT_EQ(device.recv(buffer, 32), c.recvResult) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 32), std::vector<uint8_t>(32, 0xAA)) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
  }
}

TEST_F(SimAdapter, ZeroLengthReadStoresNothingAndDoesNotWait) {
  CSimHIDDevice device(model, SimFlavour::Windows, recorder());
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1);
  const Bytes start = command(0xC4);
  ASSERT_EQ(device.send(start.data(), 32), 32);
  // A reply is already waiting here, so the 0 comes from the length and not from a lack of data. A
  // negative length is treated like 0.
  uint8_t buffer[1] = {0xAA};
  EXPECT_EQ(device.recv(buffer, 0), 0);
  EXPECT_EQ(device.recv(buffer, -5), 0);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_TRUE(waits.empty());
}

TEST(SimDeviceFaults, ALateReplyCarriesTheCommandOutAndComesAfterTheTimeOut) {
  struct Case {
    int hostTimeoutMs;
    std::vector<std::string> faults;
    int delayMs;
  };
  const Bytes start = command(0xC4);
  // Without `--late-ms` the delay comes from `hostTimeoutMs`: 1000 + 500 = 1500, and 30000 + 500
  // because half would be 15000. For a time-out of 1, half rounds down to 0, yet the reply must
  // still come later, so the delay is 2. An explicit `--late-ms` replaces the computed value.
  const Case cases[] = {
      {1000, {"--late", "start:1"}, 1500},   // half the time-out after it
      {30000, {"--late", "start:1"}, 30500},  // but never more than 500 ms after it
      {1, {"--late", "start:1"}, 2},
      {1000, {"--late", "start:1", "--late-ms", "4000"}, 4000},
  };
  for (const Case& c : cases) {
    SimDeviceSettings settings = smallDevice();
    settings.hostTimeoutMs = c.hostTimeoutMs;
    CSimDevice device(settings);
    device.setFaults(faultsFrom(c.faults));
    const SimAnswer answer = device.handleReport(start.data(), 32);
    EXPECT_EQ(answer.kind, SimAnswer::Kind::Reply) << c.hostTimeoutMs;
    EXPECT_EQ(answer.reply[2], 0xF4) << c.hostTimeoutMs;
    EXPECT_EQ(answer.delayMs, c.delayMs) << c.hostTimeoutMs;
    EXPECT_TRUE(device.inUpgradeMode()) << c.hostTimeoutMs;
    EXPECT_EQ(device.handleReport(start.data(), 32).delayMs, 0) << "only the first is late";
  }
}

// A reply later than the time-out waits in the queue as on a real platform:
// the next read takes it unless discardPending dropped it.
TEST_F(SimAdapter, ALateReplyStaysQueuedUntilReadOrDropped) {
  const Bytes erase = command(0xC1);
  const Bytes start = command(0xC4);
  model.setFaults(faultsFrom({"--late", "start:1", "--late-ms", "450", "--report-time-ms", "10"}));
  CSimHIDDevice device(model, SimFlavour::Windows, recorder());
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1);
  uint8_t buffer[32] = {};
  ASSERT_EQ(device.send(start.data(), 32), 32);
  EXPECT_EQ(device.recv(buffer, 32), 0);
  EXPECT_EQ(device.queuedReplies(), 1);
  // The next report is answered only after the late reply, and the late
  // reply is what the next read returns.
  ASSERT_EQ(device.send(erase.data(), 32), 32);
  EXPECT_EQ(device.recv(buffer, 32), 32);
  EXPECT_EQ(buffer[2], 0xF4);
  EXPECT_EQ(device.recv(buffer, 32), 32);
  EXPECT_EQ(buffer[2], 0xF1);
  // The first read gives up after 300 of the 450 ms, the second waits the 150 left, and the third
  // waits the 10 ms report time of the erase, which starts counting once the late reply is out.
  EXPECT_EQ(waits, (std::vector<int>{300, 150, 10}));
}

TEST_F(SimAdapter, DiscardPendingDropsWhatIsThereOrWaitsForTheNextOne) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    int waitMs;
    int dropped;
    std::vector<int> waits;  // the discard's own
  };
  // The read before the discard has already spent its 300 ms time-out. A reply due at 450 is then
  // 150 away, inside the bound of 200; one due at 600 is 300 away, so the discard waits its 200
  // and drops nothing.
  const Case cases[] = {
      {"nothing queued, no wait", {}, 0, 0, {}},
      {"nothing queued, waits the whole bound", {}, 200, 0, {200}},
      {"a late reply still on its way, no wait", {"--late", "start", "--late-ms", "450"}, 0, 0, {}},
      {"a late reply within the bound: stops when it comes", {"--late", "start", "--late-ms", "450"}, 200, 1,
       {150}},
      {"a late reply beyond the bound stays", {"--late", "start", "--late-ms", "600"}, 200, 0, {200}},
  };
  const Bytes start = command(0xC4);
  for (const Case& c : cases) {
    CSimDevice fresh(smallDevice());
    fresh.setFaults(faultsFrom(c.faults));
    CSimHIDDevice device(fresh, SimFlavour::Mac, recorder());
    ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1) << c.name;
    uint8_t buffer[32] = {};
    // The cases without faults send nothing, since a normal reply would be there at once and the
    // queue would not be empty.
    if (!c.faults.empty()) {
      ASSERT_EQ(device.send(start.data(), 32), 32) << c.name;
      ASSERT_EQ(device.recv(buffer, 32), 0) << c.name;
    }
    waits.clear();
    EXPECT_EQ(device.discardPending(c.waitMs), c.dropped) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
  }

  // Replies already there are all dropped at once, without waiting.
  CSimDevice fresh(smallDevice());
  CSimHIDDevice device(fresh, SimFlavour::Windows, recorder());
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1);
  // With no report time set, all three replies are due immediately, so even a bound of 1000 ms
  // causes no wait.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(device.send(start.data(), 32), 32);
  waits.clear();
  EXPECT_EQ(device.discardPending(1000), 3);
  EXPECT_TRUE(waits.empty());
  uint8_t buffer[32] = {};
  EXPECT_EQ(device.recv(buffer, 32), 0);

  device.close();
  EXPECT_EQ(device.discardPending(0), -1);
}

TEST_F(SimAdapter, CloseDropsAnUnreadReply) {
  CSimHIDDevice device(model, SimFlavour::Mac, recorder());
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1);
  const Bytes start = command(0xC4);
  ASSERT_EQ(device.send(start.data(), 32), 32);
  device.close();
  device.close();  // closing a closed object does nothing
  ASSERT_EQ(device.open(0x5A3C, 0x7C21, 300), 1);
  uint8_t buffer[32] = {};
  // The reply belonged to the connection that was closed. Were it still queued, the first read
  // after reopening would take it for the answer to a new report.
  EXPECT_EQ(device.recv(buffer, 32), 0);
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
