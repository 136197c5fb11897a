// What the USB bench reads from a run: the phases updater-cli announces with
// --json and the system calls strace shows between two marks. A fault here
// moves a fixed cost into the per-report figure, or counts calls outside the
// data phase, without anything failing.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/usb_vm/RunPhases.h"
#include "tests/usb_vm/SyscallTally.h"

namespace {

TEST(AnnouncedPhase, OnlyPhaseEventsAnnounceOne) {
  struct Row {
    const char* line;
    const char* phase;
  };
  const Row rows[] = {
      {R"({"event":"phase","phase":"writing"})", "writing"},
      {R"({"device":"/dev/hidraw0","event":"phase","phase":"version"})", "version"},
      // A progress event names the phase it belongs to, but starts none.
      {R"({"attempt":1,"bytes":208,"event":"progress","percent":10,"phase":"writing","rate":3,"total":2048})", ""},
      {R"({"event":"log","text":"phase \"writing\""})", ""},
      {R"({"event":"phase","phase":"writ)", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(announcedPhase(row.line), row.phase) << row.line;
}

std::vector<TimedLine> flashLines() {
  return {{0.010, R"({"event":"phase","phase":"verify"})"},
          {0.011, R"({"event":"log","text":"Open new.bin"})"},
          {0.015, R"({"event":"log","text":"Bin verify passed"})"},
          {0.040, R"({"event":"phase","phase":"connect"})"},
          {0.041, R"({"event":"log","text":"Current version: v01.05"})"},
          {0.042, R"({"event":"phase","phase":"erase"})"},
          {0.050, R"({"event":"phase","phase":"writing"})"},
          {0.500, R"({"attempt":1,"bytes":2048,"event":"progress","percent":100,"phase":"writing","rate":1,"total":2048})"},
          {1.050, R"({"event":"phase","phase":"version"})"},
          {1.052, R"({"event":"phase","phase":"end"})"},
          {1.053, R"({"command":"flash","device":null,"event":"result","exit_code":0})"}};
}

TEST(PhasesFromLines, EachFixedCostApartFromTheData) {
  RunPhases phases;
  ASSERT_TRUE(phasesFromLines(flashLines(), 1.060, phases));
  EXPECT_DOUBLE_EQ(phases.start, 0.010);
  EXPECT_NEAR(phases.verification, 0.005, 1e-12);  // to the verdict on the image
  EXPECT_NEAR(phases.open, 0.025, 1e-12);          // the verdict to the start code
  EXPECT_NEAR(phases.handshake, 0.002, 1e-12);
  EXPECT_NEAR(phases.erase, 0.008, 1e-12);
  EXPECT_NEAR(phases.data, 1.000, 1e-12);  // the progress line inside it changes nothing
  EXPECT_NEAR(phases.finish, 0.010, 1e-12);
}

TEST(PhasesFromLines, ARunWithoutEveryPhaseIsRefused) {
  for (const char* missing : {"verify", "connect", "erase", "writing", "version"}) {
    std::vector<TimedLine> lines;
    for (const TimedLine& line : flashLines()) {
      if (announcedPhase(line.text) != missing) lines.push_back(line);
    }
    RunPhases phases;
    EXPECT_FALSE(phasesFromLines(lines, 1.060, phases)) << "without " << missing;
  }
  RunPhases phases;
  EXPECT_FALSE(phasesFromLines({{0.1, "Update complete. New version is 02.01"}}, 0.2, phases))
      << "text output instead of --json";
}

// A trace as `strace -f -s 256 -o` writes it: two threads, one call split by
// the other's, a signal and an exit among the lines.
const char kTrace[] = R"(101 execve("/usbvm/bin/updater-cli", ["updater-cli"], 0x7ffd /* 3 vars */) = 0
101 openat(AT_FDCWD, "/dev/hidraw0", O_RDWR) = 5
102 write(1, "{\"event\":\"phase\",\"phase\":\"writing\"}\n", 36) = 36
102 write(5, "\x00\xc2", 33) = 33
102 poll([{fd=5, events=POLLIN}], 1, 5000 <unfinished ...>
101 futex(0x55d0, FUTEX_WAIT_PRIVATE, 0, NULL <unfinished ...>
102 <... poll resumed>)              = 1 ([{fd=5, revents=POLLIN}])
102 read(5, "\xc2\x02(", 32)          = 32
102 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---
102 write(1, "{\"attempt\":1,\"event\":\"progress\",\"phase\":\"writing\",\"total\":16}\n", 60) = 60
102 write(1, "{\"event\":\"phase\",\"phase\":\"version\"}\n", 36) = 36
102 write(5, "\x00\xc4", 33) = 33
101 <... futex resumed>)             = 0
101 exit_group(0)                    = ?
101 +++ exited with 0 +++
)";

const std::string kBegin = R"(\"event\":\"phase\",\"phase\":\"writing\")";
const std::string kEnd = R"(\"event\":\"phase\",\"phase\":\"version\")";

TEST(CpuNanosFromSchedstat, TakesTheRunTimeAndRefusesAnythingElse) {
  const struct {
    const char* text;
    long long nanos;
  } rows[] = {
      {"123456789 4567 89\n", 123456789},  // run time, wait time, time slices
      {"0 0 0\n", 0},
      {"42", 42},
      {"", -1},
      {"\n", -1},
      {"12abc 3 4\n", -1},
      {"-5 0 0\n", -1},
  };
  for (const auto& row : rows) EXPECT_EQ(cpuNanosFromSchedstat(row.text), row.nanos) << row.text;
}

TEST(UserSystemTicksFromStat, TakesFieldsFourteenAndFifteenAfterTheName) {
  const struct {
    const char* text;
    bool ok;
    long long user, system;
  } rows[] = {
      {"812 (updater-cli) S 800 812 800 0 -1 4194560 310 0 0 0 57 23 0 0 20 0 3 0 1234 0 0\n", true, 57, 23},
      // A name with spaces and parentheses of its own: fields count from
      // the last closing parenthesis.
      {"813 (a (b) c) R 1 1 1 0 -1 0 0 0 0 0 7 9 0 0\n", true, 7, 9},
      {"814 (x) S 1 1 1 0 -1 0 0 0 0 0 7\n", false, 0, 0},  // cut short
      {"815 (x) S 1 1 1 0 -1 0 0 0 0 0 7 z9 0\n", false, 0, 0},
      {"no name here", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& row : rows) {
    long long user = -1, system = -1;
    EXPECT_EQ(userSystemTicksFromStat(row.text, user, system), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(user, row.user) << row.text;
      EXPECT_EQ(system, row.system) << row.text;
    }
  }
}

TEST(TallySyscalls, CountsEachCallBetweenTheMarksOnce) {
  std::istringstream trace(kTrace);
  const SyscallTally tally = tallySyscalls(trace, kBegin, kEnd);
  EXPECT_TRUE(tally.begun);
  EXPECT_TRUE(tally.ended);
  // write of the report, poll, futex of the other thread, read, the
  // progress line; the marks themselves and the resumed halves are not
  // calls of their own.
  EXPECT_EQ(tally.inside, 5);
  const std::map<std::string, long> byName = {{"write", 2}, {"poll", 1}, {"futex", 1}, {"read", 1}};
  EXPECT_EQ(tally.byName, byName);
  EXPECT_EQ(describeByName(tally), "write 2, futex 1, poll 1, read 1");
  // The exchanging thread apart from the one that waits for it.
  EXPECT_EQ(tally.busiestThread(), 4);
  // Less its progress line: the write, poll and read of the exchange.
  EXPECT_EQ(tally.exchangeCalls(), 3);
  // execve, openat, the two marks, the write after the end, exit_group.
  EXPECT_EQ(tally.outside, 6);
}

TEST(TallySyscalls, AMissingMarkIsReported) {
  struct Row {
    std::string begin, end;
    bool begun, ended;
  };
  const Row rows[] = {
      {"no such mark", kEnd, false, false},
      {kBegin, "no such mark", true, false},
      // An end before any begin does not close the stretch.
      {kEnd, kBegin, true, false},
  };
  for (const Row& row : rows) {
    std::istringstream trace(kTrace);
    const SyscallTally tally = tallySyscalls(trace, row.begin, row.end);
    EXPECT_EQ(tally.begun, row.begun) << row.begin << " .. " << row.end;
    EXPECT_EQ(tally.ended, row.ended) << row.begin << " .. " << row.end;
  }
}

}  // namespace
