/*
 * Runs a single command through runCommand against the simulated device of ProtocolRig and checks
 * what it leaves behind: the result, the log lines in the window, the number of reports the model
 * received and the milliseconds spent waiting. Faults given to the rig make chosen attempts fail,
 * so the expected lines show which attempt went wrong and how. The device must be open before a
 * command is run, and commands other than the start code need the model put in upgrade mode first.
 * The last two tests need no device: they pin the limits of the late-answer wait and the message
 * texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/RunCommand.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

using Lines = std::vector<std::string>;

// Builds the log of an attempt that fails the same way several times, with the site number put in
// place of %d: 354 and 3 give three lines ending in "(354)".
std::string lines(const char* text, int site, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += siteMessage(text, site) + "\n";
  return all;
}

// Ends each line with a newline, as lines() does, so the two can be compared as one string; an
// empty log gives an empty string.
std::string joined(const Lines& list) {
  std::string all;
  for (const std::string& line : list) all += line + "\n";
  return all;
}

// A table of single commands with three attempts each. The waits tell a timed-out read from a
// refused or unknown reply, which costs no waiting, and so show the pauses that the log can't.
TEST(RunCommand, AttemptsAndTheirLines) {
  struct Case {
    const char* name;
    Platform platform;
    Command command;
    std::vector<std::string> faults;
    bool deviceGone;
    CommandResult result;
    std::string log;
    // Counts what reached the model, including the start code that the loop hands over for
    // commands other than Start: three failed erase attempts give 4, not 3.
    int reports;
    std::vector<int> waits;  // what the device spent waiting for replies
  };
  const Platform W = Platform::Windows, M = Platform::Mac;
  const CommandResult ok = CommandResult::Accepted, out = CommandResult::Exhausted;
  // The waits follow from the 1000 ms time-out. A silent device costs three reads plus a wait for
  // a late answer between attempts, but none after the last, so 3 + 2 = 5 entries. A late answer
  // at its usual delay arrives 500 ms into that wait, which ends it early. With 2200 ms, the read
  // and the wait take 1000 each and the remaining 200 fall into the second attempt's read. On
  // macOS a timed-out read is logged as an unknown reply, since the buffer is zeroed.
  const Case cases[] = {
      {"accepted at once", W, Command::Start, {}, false, ok, "", 1, {}},
      {"accepted on the second attempt, windows", W, Command::Start, {"--refuse", "start:1"}, false, ok,
       "Can't enter into upgrade mode(365)\n", 2, {}},
      {"accepted on the second attempt, mac", M, Command::Start, {"--refuse", "start:1"}, false, ok,
       "Can't enter into upgrade mode(357)\n", 2, {}},
      {"never answers, windows: failed reads", W, Command::Start, {"--silent", "start"}, false, out,
       lines("Read start code reply fail(%d)", 354, 3), 3, {1000, 1000, 1000, 1000, 1000}},
      {"never answers, mac: the zeroed reply is unknown", M, Command::Start, {"--silent", "start"}, false, out,
       lines("Unknow reply code(%d)", 364, 3), 3, {1000, 1000, 1000, 1000, 1000}},
      {"another command's status", W, Command::Start, {"--other-status", "start"}, false, out,
       lines("Unknow reply code(%d)", 372, 3), 3, {}},
      {"device gone, windows: writes time out", W, Command::Start, {}, true, out,
       lines("Write start code fail(%d)", 340, 3), 0, {1000, 1000, 1000}},
      {"device gone, mac: writes fail at once", M, Command::Start, {}, true, out,
       lines("Write start code fail(%d)", 332, 3), 0, {}},
      {"erase accept with offset 3 set, windows", W, Command::Erase, {"--nonzero-offset3", "erase"}, false, out,
       lines("Unknow reply code(%d)", 1102, 3), 4, {}},
      {"erase accept with offset 3 set, mac", M, Command::Erase, {"--nonzero-offset3", "erase"}, false, ok,
       "", 2, {}},
      {"mixed failures, then accepted", W, Command::Erase, {"--silent", "erase:1", "--refuse", "erase:1"}, false,
       ok, "Read erase code reply fail(1084)\nCan't erase mcu(1095)\n", 4, {1000, 1000}},
      // A late answer is awaited after the read that missed it, and dropped,
      // so the next attempt reads its own answer.
      {"late answer, windows: dropped, then the next attempt's own", W, Command::Start, {"--late", "start:1"},
       false, ok, "Read start code reply fail(354)\n", 2, {1000, 500}},
      {"late answer, mac: dropped, then the next attempt's own", M, Command::Start, {"--late", "start:1"},
       false, ok, "Unknow reply code(364)\n", 2, {1000, 500}},
      {"late answer to a refused report is not taken for the retry's", W, Command::Erase,
       {"--late", "erase:1", "--refuse", "erase:1"}, false, ok,
       "Read erase code reply fail(1084)\nCan't erase mcu(1095)\n", 4, {1000, 500}},
      {"late on every attempt: no wait after the last", W, Command::Erase, {"--late", "erase"}, false, out,
       lines("Read erase code reply fail(%d)", 1084, 3), 4, {1000, 500, 1000, 500, 1000}},
      {"the wait for a late answer is the time-out", M, Command::Erase, {"--late", "erase:1", "--late-ms", "2200"},
       false, ok, "Unknow reply code(1073)\n", 3, {1000, 1000, 200}},
      {"end refused, mac", M, Command::End, {"--refuse", "end"}, false, out,
       lines("Can't enter into end mode(%d)", 1420, 3), 4, {}},
  };
  for (const Case& c : cases) {
    ProtocolRig rig(c.platform);
    rig.setFaults(c.faults);
    ASSERT_EQ(rig.device.open(ProtocolRig::kVid, ProtocolRig::kPid, ProtocolRig::kTimeout), 1);
    // An erase or end code is accepted only in upgrade mode. The start code goes straight to the
    // model, so it adds nothing to deviceWaits or the log, though it does add one to
    // reportsReceived.
    if (c.command != Command::Start) {
      const Report start = makeCommandReport(code::kStart);
      rig.model.handleReport(start.data(), 32);  // upgrade mode, as Connect leaves it
    }
    // The device disappears only now, because open() above has to find it; the failure then shows
    // in the writes.
    if (c.deviceGone) rig.model.setFaults({{}, 0, 0});
    const Report report = makeCommandReport(commandCode(c.command));
    Report reply{};
    ExchangeState exchange;
    EXPECT_EQ(runCommand(rig.device, exchange, report, c.command, 3, ProtocolRig::kTimeout, c.platform, rig.window, reply), c.result) << c.name;
    EXPECT_EQ(joined(rig.window.logLines()), c.log) << c.name;
    EXPECT_EQ(rig.model.reportsReceived(), c.reports) << c.name;
    EXPECT_EQ(rig.deviceWaits, c.waits) << c.name;
    // The reply is checked only after success, as a run out of attempts has no accepted status to
    // show.
    if (c.result == ok) {
      EXPECT_EQ(reply[2], acceptStatus(c.command)) << c.name;
    }
  }
}

// A retry must repeat the report unchanged, block counter and address included, or the device
// would see a different block. Two refusals followed by an acceptance give three sends and two log
// lines.
TEST(RunCommand, EveryAttemptSendsTheSameBytes) {
  ProtocolRig rig(Platform::Windows);
  rig.setFaults({"--refuse", "data:2"});
  SentReports device(rig.device);
  ASSERT_EQ(device.open(ProtocolRig::kVid, ProtocolRig::kPid, ProtocolRig::kTimeout), 1);
  // Start and erase bypass the SentReports wrapper, so its list holds just the attempts of the
  // data command and can be counted directly.
  for (uint8_t code : {code::kStart, code::kErase}) {
    const Report report = makeCommandReport(code);
    rig.model.handleReport(report.data(), 32);
  }
  uint8_t block[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const Report report = makeDataReport(0x8010, 7, block);
  Report reply{};
  ExchangeState exchange;
  EXPECT_EQ(runCommand(device, exchange, report, Command::Data, 3, ProtocolRig::kTimeout, Platform::Windows, rig.window, reply),
            CommandResult::Accepted);
  ASSERT_EQ(device.sent.size(), 3u);
  for (const auto& sent : device.sent) EXPECT_EQ(sent, std::vector<uint8_t>(report.begin(), report.end()));
  EXPECT_EQ(rig.window.logLines(), (Lines{"Can't write data(1236)", "Can't write data(1236)"}));
}

// An attempt count of zero or less ends as Exhausted before anything is sent, logged or written to
// the reply. The last value is the smallest int, written as a subtraction because 2147483648
// doesn't fit an int literal; a loop counting down to exactly zero would go badly wrong with it.
TEST(RunCommand, NoAttemptsSendNothing) {
  for (int attempts : {0, -1, -2147483647 - 1}) {
    ProtocolRig rig(Platform::Mac);
    ASSERT_EQ(rig.device.open(ProtocolRig::kVid, ProtocolRig::kPid, ProtocolRig::kTimeout), 1);
    Report reply{};
    // A mark that would be lost if the reply were zeroed or read into, so finding it afterwards
    // proves the buffer was left alone.
    reply[0] = 0x42;
    ExchangeState exchange;
    EXPECT_EQ(runCommand(rig.device, exchange, makeCommandReport(code::kStart), Command::Start, attempts,
                         ProtocolRig::kTimeout, Platform::Mac, rig.window, reply),
              CommandResult::Exhausted)
        << attempts;
    EXPECT_EQ(rig.model.reportsReceived(), 0) << attempts;
    EXPECT_TRUE(rig.window.logLines().empty()) << attempts;
    EXPECT_EQ(reply[0], 0x42) << attempts;
  }
}

}  // namespace

namespace {

// The wait is held between 0 and 2000: -5 becomes 0, 1000 stays as it is, and 2001 and 30000 both
// become 2000.
TEST(RunCommand, TheWaitForALateAnswerIsTheTimeOutUpToTwoSeconds) {
  const int cases[][2] = {{-5, 0}, {0, 0}, {1, 1}, {1000, 1000}, {2000, 2000}, {2001, 2000}, {30000, 2000}};
  for (const auto& c : cases) EXPECT_EQ(lateReplyGraceMs(c[0]), c[1]) << c[0];
}

}  // namespace

namespace {

// Every text a command's attempts and its final failure can leave, on each
// platform, written out as the programs show them: the one place these
// words and site numbers are pinned (the fault campaign takes them from the
// product's table and checks only where a run ends).
TEST(RunCommand, EveryCommandsTextsOnBothPlatforms) {
  struct Row {
    Command command;
    Platform platform;
    // The order matters, as the loop below builds its list in the same order and compares the two
    // as wholes.
    std::vector<std::string> texts;  // send, read, refused, unrecognised, final
  };
  // Text and number belong together. The get version command uses the same words for a failed send
  // and for its final failure, 1310 and 1395 on Windows, and 1395 occurs again as the site of a
  // failed end code send on macOS.
  const Row rows[] = {
      {Command::Start, Platform::Windows,
       {"Write start code fail(340)", "Read start code reply fail(354)", "Can't enter into upgrade mode(365)",
        "Unknow reply code(372)", "Device is not in upgrade mode(424)"}},
      {Command::Start, Platform::Mac,
       {"Write start code fail(332)", "Read start code reply fail(346)", "Can't enter into upgrade mode(357)",
        "Unknow reply code(364)", "Device is not in upgrade mode(420)"}},
      {Command::Erase, Platform::Windows,
       {"Write erase code fail(1070)", "Read erase code reply fail(1084)", "Can't erase mcu(1095)",
        "Unknow reply code(1102)", "Device erase flash error(1135)"}},
      {Command::Erase, Platform::Mac,
       {"Write erase code fail(1041)", "Read erase code reply fail(1055)", "Can't erase mcu(1066)",
        "Unknow reply code(1073)", "Device Erase Flash Error(1106)"}},
      {Command::Data, Platform::Windows,
       {"Write data fail(1211)", "Read data reply fail(1225)", "Can't write data(1236)",
        "Unknow reply code(1243)", "Device download data Error(1276)"}},
      {Command::Data, Platform::Mac,
       {"Write data fail(1183)", "Read data reply fail(1197)", "Can't write data(1208)",
        "Unknow reply code(1215)", "Device download data Error(1248)"}},
      {Command::GetVersion, Platform::Windows,
       {"Write get version code fail(1310)", "Read get version code reply fail(1324)", "Can't get version(1335)",
        "Unknow reply code(1342)", "Write get version code fail(1395)"}},
      {Command::GetVersion, Platform::Mac,
       {"Write get version code fail(1280)", "Read get version code reply fail(1294)", "Can't get version(1305)",
        "Unknow reply code(1312)", "Write get version code fail(1367)"}},
      {Command::End, Platform::Windows,
       {"Write end code fail(1422)", "Read end code reply fail(1436)", "Can't enter into end mode(1447)",
        "Unknow reply code(1454)", "Write end code fail(1487)"}},
      {Command::End, Platform::Mac,
       {"Write end code fail(1395)", "Read end code reply fail(1409)", "Can't enter into end mode(1420)",
        "Unknow reply code(1427)", "Write end code fail(1460)"}},
  };
  for (const Row& row : rows) {
    const CommandMessages& m = commandMessages(row.command, row.platform);
    const std::vector<std::string> texts = {
        siteMessage(m.sendFailed, m.sendFailedSite), siteMessage(m.readFailed, m.readFailedSite),
        siteMessage(m.refused, m.refusedSite), siteMessage(m.unrecognised, m.unrecognisedSite),
        siteMessage(m.finalMessage, m.finalSite)};
    // The final text names the failing row, since its site number differs in every row.
    EXPECT_EQ(texts, row.texts) << texts.back();
  }
}

}  // namespace
