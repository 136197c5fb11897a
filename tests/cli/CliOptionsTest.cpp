/*
 * Checks what parseCommandLine makes of a typed line: whether it is taken, the exact error if not,
 * the options that come out, and the text a help or version request prints. A line goes through
 * words() and parse() to a ParseResult, and the test compares the fields of that result. The
 * faults of simulated devices are first turned into short texts by faultsText(), so an expected
 * value reads much like the options typed. VersionBytes goes past the command line and calls
 * parseVersionBytes directly. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/Commands.h"

namespace {

// Splits at white space only and knows no quotes, so a row here cannot hold an argument with a
// space in it or an empty argument. An empty line gives no words at all, while "--config=" stays
// one word with an empty value.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

ParseResult parse(const std::string& line) { return parseCommandLine(words(line)); }

// These words are part of the expected texts below, so changing one means changing the rows that
// use it. The switch has no default, which lets a compiler that checks enum switches point out a
// new fault type that has no word yet.
const char* faultTypeName(SimFaultType type) {
  switch (type) {
    case SimFaultType::Refuse: return "refuse";
    case SimFaultType::Silent: return "silent";
    case SimFaultType::OtherStatus: return "other-status";
    case SimFaultType::NonzeroOffset3: return "nonzero-offset3";
    case SimFaultType::Late: return "late";
    case SimFaultType::StaleVersion: return "stale";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// One simulated device's faults in words, in the order they apply; "" for
// a device that does nothing wrong.
std::string faultsText(const SimFaults& faults) {
  std::string text;
  // Puts a space before every item but the first, so a device without faults stays exactly "".
  auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
  // The faults tied to a command come first, in their stored order. The three settings after them
  // have a fixed place whatever the order typed: "--report-time-ms 1 --vanish-after 40" reads
  // "vanish-after 40 report-time-ms 1".
  for (const SimFault& fault : faults.perCommand) {
    // The count is always written out, also when none was typed: "--refuse erase" gives "refuse
    // erase:-1".
    add(std::string(faultTypeName(fault.type)) + " " + simCommandName(fault.command) + ":" +
        std::to_string(fault.count));
  }
  // A negative number means not set here and for lateMs, so a 0 would be shown. For reportTimeMs
  // the unset value is 0 itself.
  if (faults.vanishAfter >= 0) add("vanish-after " + std::to_string(faults.vanishAfter));
  if (faults.reportTimeMs != 0) add("report-time-ms " + std::to_string(faults.reportTimeMs));
  if (faults.lateMs >= 0) add("late-ms " + std::to_string(faults.lateMs));
  return text;
}

// One text per simulated device, so the length of the list is checked along with the faults:
// "connect --device sim" gives one empty text, plain "connect" gives an empty list.
std::vector<std::string> faultsTexts(const CliOptions& options) {
  std::vector<std::string> texts;
  for (const SimFaults& faults : options.simFaults) texts.push_back(faultsText(faults));
  return texts;
}

// The whole message is compared, so any rewording in the parser has to be made here too.
TEST(CliOptions, CommandLinesThatAreRefused) {
  struct Case {
    const char* line;
    const char* error;
  };
  // Several rows sit just outside a limit: ports 0 and 65536, replay speeds 0.09 and 1001, a wait
  // of 0. Others have a fair value in a form that is not taken: 1e3 would be 1000 and within
  // range, but neither an exponent, a trailing point nor a plus sign is accepted. "--wait 5" fails
  // on the 5, which is a loose word because the seconds must be joined with "=", and connect takes
  // no operand.
  const Case cases[] = {
      {"", "no command given; see updater-cli --help"},
      {"--config x.xml", "no command given; see updater-cli --help"},
      {"fetch", "unknown command 'fetch'; see updater-cli --help"},
      {"flash", "flash needs IMAGE; see updater-cli flash --help"},
      {"flash a.bin b.bin", "unexpected argument 'b.bin'; see updater-cli flash --help"},
      {"info extra", "unexpected argument 'extra'; see updater-cli info --help"},
      {"make-image", "make-image needs OUT; see updater-cli make-image --help"},
      {"flash a.bin --fast", "unknown option '--fast' for flash; see updater-cli flash --help"},
      {"verify a.bin --device sim", "unknown option '--device' for verify; see updater-cli verify --help"},
      {"info --debug", "unknown option '--debug' for info; see updater-cli info --help"},
      {"verify a.bin --refuse erase", "unknown option '--refuse' for verify; see updater-cli verify --help"},
      {"flash a.bin --config", "--config needs a value; see updater-cli flash --help"},
      {"info --config=", "--config needs a value; see updater-cli info --help"},
      {"connect --device usb", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'usb'"},
      {"connect --device tcp:", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'tcp:'"},
      {"connect --device tcp:0", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'tcp:0'"},
      {"connect --device tcp:65536", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'tcp:65536'"},
      {"connect --device tcp:+80", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'tcp:+80'"},
      {"simulate", "simulate needs --listen PORT; see updater-cli simulate --help"},
      {"simulate --listen 70000", "--listen takes a port from 0 to 65535, not '70000'"},
      {"simulate --listen x", "--listen takes a port from 0 to 65535, not 'x'"},
      {"make-image o.bin --image-version 1.2",
       "--image-version takes hexadecimal bytes joined by '.', such as 01.2B, not '1.2'"},
      {"connect --refuse start", "'--refuse' needs --device sim; see updater-cli connect --help"},
      {"flash a.bin --device tcp:4000 --silent data",
       "'--silent' needs --device sim; see updater-cli flash --help"},
      {"connect --device sim --refuse nothing",
       "--refuse: unknown command 'nothing' (start, erase, data, version or end)"},
      {"connect --device sim --vanish-after", "--vanish-after needs a value; see updater-cli connect --help"},
      {"connect --device sim --late-ms 1x", "--late-ms: expected a whole number, got '1x'"},
      {"connect --device sim --stale erase", "--stale: only the version reply can carry a stale version, not the erase reply"},
      {"help fetch", "unknown command 'fetch'; see updater-cli --help"},
      {"connect --wait=0", "--wait takes a number of seconds from 1 to 3600, not '0'"},
      {"connect --wait=soon", "--wait takes a number of seconds from 1 to 3600, not 'soon'"},
      {"connect --wait 5", "unexpected argument '5'; see updater-cli connect --help"},
      {"list --wait", "unknown option '--wait' for list; see updater-cli list --help"},
      {"connect --sim-count 2", "'--sim-count' needs --device sim; see updater-cli connect --help"},
      {"connect --device sim --sim-count 0", "--sim-count takes a number from 1 to 16, not '0'"},
      {"flash a.bin --path=", "--path needs a value; see updater-cli flash --help"},
      {"make-image o.bin --version 01", "unknown option '--version' for make-image; see updater-cli make-image --help"},
      {"-q burn", "unknown command 'burn'; see updater-cli --help"},
      {"--json", "no command given; see updater-cli --help"},
      {"connect --device sim --device hid", "--device is given more than once; see updater-cli connect --help"},
      {"--device sim connect --device sim", "--device is given more than once; see updater-cli connect --help"},
      {"simulate --listen 1 --listen 2", "--listen is given more than once; see updater-cli simulate --help"},
      {"make-image o.bin --image-version 01 --image-version 02",
       "--image-version is given more than once; see updater-cli make-image --help"},
      {"connect --serial A --serial B", "--serial is given more than once; see updater-cli connect --help"},
      {"connect --wait --wait=5", "--wait is given more than once; see updater-cli connect --help"},
      {"connect --wait=", "--wait takes a number of seconds from 1 to 3600, not ''"},
      {"connect --device replay:", "--device takes hid, sim, tcp:PORT or replay:FILE, not 'replay:'"},
      {"connect --replay-speed 2", "--replay-speed needs --device replay:FILE; see updater-cli connect --help"},
      {"connect --device replay:r.jsonl --replay-speed fast",
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not 'fast'"},
      {"connect --device replay:r.jsonl --replay-speed 1e3",
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '1e3'"},
      {"connect --device replay:r.jsonl --replay-speed 2.",
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '2.'"},
      {"connect --device replay:r.jsonl --replay-speed 0.09",
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '0.09'"},
      {"flash a.bin --record -",
       "--record takes a file or folder name, not - (standard output carries the log)"},
      {"connect --device replay:r.jsonl --replay-speed 1001",
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '1001'"},
      {"flash a.bin --record=", "--record needs a value; see updater-cli flash --help"},
      {"verify a.bin --record r.jsonl", "unknown option '--record' for verify; see updater-cli verify --help"},
      {"list --record r.jsonl", "unknown option '--record' for list; see updater-cli list --help"},
  };
  // The checks in this loop are EXPECTs, so one bad row does not hide the rows after it; the trace
  // names the line that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
}

// One result variable is assigned anew for each line, so no option carries over from the line
// before. The ASSERT after a parse ends the whole test, since the options of a refused line would
// only add misleading failures.
TEST(CliOptions, CommandLinesThatAreTaken) {
  // Mixes the two ways to give a value, joined with "=" and as the next word; both faults must
  // land in the same list.
  ParseResult r = parse("flash fw.bin --device sim --refuse=erase:1 --silent data:2 --no-pause --debug");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.command, "flash");
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"fw.bin"});
  EXPECT_EQ(r.options.device, DeviceKind::Sim);
  EXPECT_EQ(faultsTexts(r.options), std::vector<std::string>{"refuse erase:1 silent data:2"});
  EXPECT_TRUE(r.options.noPause);
  EXPECT_TRUE(r.options.debug);

  // A path that starts with a slash is a path on every platform, never a
  // Windows-style "/option" (wine hands the Windows build such paths).
  r = parse("flash --config /etc/dev.xml --no-pause /work/fw.bin");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"/work/fw.bin"});
  EXPECT_EQ(r.options.configPath, "/etc/dev.xml");
  // Without a command word in the line, the loose word is reported as an unknown command, even
  // when it is clearly a path.
  r = parse("/work/fw.bin");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "unknown command '/work/fw.bin'; see updater-cli --help");

  // A single port still gives a list, of one entry.
  r = parse("connect --config=dev.xml --device tcp:4100");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.configPath, "dev.xml");
  EXPECT_EQ(r.options.device, DeviceKind::Tcp);
  EXPECT_EQ(r.options.tcpPorts, std::vector<int>{4100});
  EXPECT_FALSE(r.options.noPause);

  // For --listen port 0 is a valid value, unlike in tcp:PORT. listenPort is also 0 when the option
  // is missing, so only hasListen tells the two apart.
  r = parse("simulate --listen 0 --report-time-ms 1 --vanish-after 40");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.options.hasListen);
  EXPECT_EQ(r.options.listenPort, 0);
  EXPECT_EQ(r.options.listenCount, 1);
  EXPECT_EQ(faultsTexts(r.options), std::vector<std::string>{"vanish-after 40 report-time-ms 1"});

  // Faults of one command apply in the order typed, across option kinds.
  r = parse("connect --device sim --silent start:1 --refuse data:1 --silent data:1");
  ASSERT_TRUE(r.ok) << r.error;
  // Faults gathered by kind of option would put both silent entries side by side; the refuse
  // between them shows that the typed order is kept.
  EXPECT_EQ(faultsTexts(r.options), std::vector<std::string>{"silent start:1 refuse data:1 silent data:1"});

  // Options may come before the command, their values skipped over.
  r = parse("--config info.xml --device sim connect --no-such-thing-here-is-fine-not");
  EXPECT_FALSE(r.ok);
  // The error names connect, so the command was found behind two options and their values, and the
  // unknown option was judged against that command.
  EXPECT_EQ(r.error, "unknown option '--no-such-thing-here-is-fine-not' for connect; see updater-cli connect --help");
  r = parse("--config info.xml --device sim connect");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.command, "connect");
  EXPECT_EQ(r.options.configPath, "info.xml");
  EXPECT_EQ(r.options.device, DeviceKind::Sim);
  // --debug takes no value, so fw.bin is an operand and not swallowed by the option. It also shows
  // that operands may stand before the command.
  r = parse("--debug fw.bin flash --no-pause");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.command, "flash");
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"fw.bin"});
  r = parse("fw.bin flash");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.command, "flash");
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"fw.bin"});

  // An image may be called like a command.
  r = parse("verify info");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"info"});

  // "--" ends the options, so an image may be called "--debug".
  r = parse("verify -- --debug");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"--debug"});
  EXPECT_FALSE(r.options.debug);

  r = parse("make-image out.bin --image-version 03.1f");
  ASSERT_TRUE(r.ok) << r.error;
  // Hexadecimal digits are taken in either case. The extra parentheses are needed: without them
  // the preprocessor would split the macro's arguments at the comma inside the braces.
  EXPECT_EQ(r.options.imageVersion, (std::vector<unsigned char>{0x03, 0x1F}));

  // Everything after "replay:" is the path, so the second colon in /tmp/a:b.jsonl belongs to the
  // file name.
  r = parse("flash fw.bin --device replay:/tmp/a:b.jsonl --replay-speed 0.25 --record out");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.device, DeviceKind::Replay);
  EXPECT_EQ(r.options.replayPath, "/tmp/a:b.jsonl");
  // Comparing a floating-point number for equality works here because 0.25 has an exact binary
  // form; a value such as 0.1 would depend on how it was converted.
  EXPECT_EQ(r.options.replaySpeed, 0.25);
  EXPECT_EQ(r.options.recordPath, "out");
  r = parse("connect --device replay:r.jsonl --replay-speed 0");
  ASSERT_TRUE(r.ok) << r.error;
  // Zero lies outside the range from 0.1 to 1000 but is taken as a value of its own, for no
  // waiting.
  EXPECT_EQ(r.options.replaySpeed, 0.0);
  r = parse("connect --device replay:r.jsonl");
  ASSERT_TRUE(r.ok) << r.error;
  // Without --replay-speed the speed is 1.
  EXPECT_EQ(r.options.replaySpeed, 1.0);

  // With no --device the kind is Hid, and waiting is off unless asked for.
  r = parse("list");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.device, DeviceKind::Hid);
  EXPECT_FALSE(r.options.wait);

  // --wait takes its seconds only joined, so an image after it stays one.
  r = parse("flash --wait fw.bin --serial AB12 --path /dev/hidraw3");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.options.wait);
  // A bare --wait stands for 60 seconds.
  EXPECT_EQ(r.options.waitSeconds, 60);
  EXPECT_EQ(r.options.operands, std::vector<std::string>{"fw.bin"});
  EXPECT_EQ(r.options.serials, std::vector<std::string>{"AB12"});
  EXPECT_EQ(r.options.paths, std::vector<std::string>{"/dev/hidraw3"});
  r = parse("connect --wait=5");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.waitSeconds, 5);
}

// Several simulated devices: those of one `simulate --count N` process, and
// the list of their ports that a host reaches them by.
TEST(CliOptions, SeveralLoopbackDevices) {
  struct Case {
    const char* line;
    const char* error;          // "" when taken
    // This and the two numbers below are compared only for a line that is taken; in refused rows
    // they are fillers.
    std::vector<int> tcpPorts;  // when taken
    int listenPort;
    // A line without --count expects 1, also for commands other than simulate, because that is the
    // default.
    int listenCount;
  };
  // Ports 4100 to 4116, one more than the limit. Both strings must outlive the table below, which
  // keeps only their c_str() pointers.
  const std::string seventeen = "list --device tcp:4100,4101,4102,4103,4104,4105,4106,4107,4108,4109,4110,"
                                "4111,4112,4113,4114,4115,4116";
  // Cuts from the last comma on, which drops 4116 and leaves exactly the 16 ports allowed.
  const std::string sixteen = seventeen.substr(0, seventeen.rfind(','));
  // A list of ports keeps its typed order, as 65535,1 shows. For simulate the last port counts
  // too: 65534 with two devices uses 65534 and 65535 and is taken, while 65535 with two would need
  // 65536. That refused row has --count before --listen, so the check cannot depend on which
  // option comes first.
  const Case cases[] = {
      {"list --device tcp:4100,4101,4102", "", {4100, 4101, 4102}, 0, 1},
      {"flash a.bin --all --device tcp:65535,1", "", {65535, 1}, 0, 1},
      {sixteen.c_str(), "", {4100, 4101, 4102, 4103, 4104, 4105, 4106, 4107, 4108, 4109, 4110, 4111, 4112, 4113,
                             4114, 4115}, 0, 1},
      {seventeen.c_str(), "--device tcp:PORT,PORT,...: at most 16 ports, not 17", {}, 0, 0},
      {"list --device tcp:4100,0", "--device tcp:PORT,PORT,...: each port from 1 to 65535, not '0'", {}, 0, 0},
      {"list --device tcp:65536,4100", "--device tcp:PORT,PORT,...: each port from 1 to 65535, not '65536'", {},
       0, 0},
      {"list --device tcp:4100,x", "--device tcp:PORT,PORT,...: each port from 1 to 65535, not 'x'", {}, 0, 0},
      {"list --device tcp:4100,4101,4100", "--device tcp:PORT,PORT,...: port 4100 is given twice", {}, 0, 0},
      {"list --device tcp:4100,,4101", "--device tcp:PORT,PORT,...: an empty port in 'tcp:4100,,4101'", {}, 0, 0},
      {"list --device tcp:4100,", "--device tcp:PORT,PORT,...: an empty port in 'tcp:4100,'", {}, 0, 0},
      {"list --device tcp:,", "--device tcp:PORT,PORT,...: an empty port in 'tcp:,'", {}, 0, 0},
      {"simulate --listen 0 --count 3", "", {}, 0, 3},
      {"simulate --listen 4100 --count 16 --sim-fault-device 2 --refuse erase", "", {}, 4100, 16},
      {"simulate --listen 65534 --count 2", "", {}, 65534, 2},
      {"simulate --count 2 --listen 65535", "--listen 65535 --count 2 runs past port 65535", {}, 0, 0},
      {"simulate --listen 0 --count 0", "--count takes a number of devices from 1 to 16, not '0'", {}, 0, 0},
      {"simulate --listen 0 --count 17", "--count takes a number of devices from 1 to 16, not '17'", {}, 0, 0},
      {"simulate --listen 0 --count x", "--count takes a number of devices from 1 to 16, not 'x'", {}, 0, 0},
      {"simulate --count 2", "simulate needs --listen PORT; see updater-cli simulate --help", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    // Compared before the ASSERT below, which would end the test, so a wrong message is reported
    // along with a wrong verdict.
    EXPECT_EQ(result.error, c.error);
    ASSERT_EQ(result.ok, std::string(c.error).empty());
    if (!result.ok) continue;
    // Rows without ports are those of simulate, where the kind of device is not checked.
    if (!c.tcpPorts.empty()) {
      EXPECT_EQ(result.options.device, DeviceKind::Tcp);
    }
    EXPECT_EQ(result.options.tcpPorts, c.tcpPorts);
    EXPECT_EQ(result.options.listenPort, c.listenPort);
    EXPECT_EQ(result.options.listenCount, c.listenCount);
  }
}

// The first line of the text a help or version request prints, or "" when
// the line is not such a request.
std::string firstLineShown(const std::string& line) {
  const ParseResult result = parse(line);
  // Two cases give "": a refused line, and a line that is taken as a real command and so has no
  // text to print.
  if (!result.ok || result.output.empty()) return "";
  // A text without a line break comes back whole, since substr cuts an npos length down to what is
  // there.
  return result.output.substr(0, result.output.find('\n'));
}

TEST(CliOptions, HelpAndVersionAreAnsweredWhateverElseIsWrong) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // Kept in a variable of its own because the rows hold a pointer into it.
  const std::string version = std::string("updater-cli ") + toolVersion();
  // Help wins over an error on either side of it: "--device nowhere" follows the -h,
  // "--image-version x" comes before the --help, and that make-image line also lacks its OUT.
  const Case cases[] = {
      {"--help", "Writes a firmware image into the flash of the configured USB HID device."},
      {"-h", "Writes a firmware image into the flash of the configured USB HID device."},
      {"help", "Writes a firmware image into the flash of the configured USB HID device."},
      {"flash --help", "verify IMAGE, connect to the device and write it"},
      {"--help flash", "verify IMAGE, connect to the device and write it"},
      {"help flash", "verify IMAGE, connect to the device and write it"},
      {"flash -h --device nowhere", "verify IMAGE, connect to the device and write it"},
      {"simulate --help", "run a simulated device on a loopback port"},
      {"make-image --image-version x --help", "write an image that passes verification"},
      {"-V", version.c_str()},
      {"--version", version.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(firstLineShown(c.line), c.shown);
  }
  // The exception: help about an unknown command is an error, since there is no text to show.
  const ParseResult unknown = parse("help fetch");
  EXPECT_FALSE(unknown.ok) << "help for a command that does not exist";
  EXPECT_EQ(unknown.error, "unknown command 'fetch'; see updater-cli --help");
  // After "--" the word is an operand, so no help text may appear.
  EXPECT_EQ(firstLineShown("verify -- --help"), "") << "an image called --help";
  // The version rows build their expected text from toolVersion() itself, so they would pass with
  // an empty version; this check would not.
  EXPECT_FALSE(std::string(toolVersion()).empty());
}

// The fault options belong to the simulated device: its own command shows
// them, the others only when every option is asked for.
TEST(CliOptions, FaultOptionsHaveTheirOwnGroup) {
  struct Case {
    const char* line;
    bool listed;
  };
  // --help-all works with and without a command, and for simulate plain --help is enough, in
  // either word order.
  const Case cases[] = {{"flash --help", false},    {"connect --help", false},
                        {"flash --help-all", true}, {"--help-all", true},
                        {"simulate --help", true},  {"help simulate", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    ASSERT_TRUE(result.ok) << result.error;
    // The heading and one option of the group are checked separately, so an option listed outside
    // its group is noticed as well as a missing group.
    EXPECT_EQ(result.output.find("Fault options of the simulated device:") != std::string::npos, c.listed);
    EXPECT_EQ(result.output.find("--vanish-after") != std::string::npos, c.listed);
  }
}

// Each simulated device gets the faults typed before any --sim-fault-device
// and those after the one that names it, in the order typed; a device of
// simulate --count as one of --device sim --sim-count.
TEST(CliOptions, FaultsGoToTheDevicesTheyAreMeantFor) {
  struct Case {
    const char* line;
    std::vector<std::string> faults;  // per device, in words
  };
  // In the row with three devices, --late-ms 9 comes before any --sim-fault-device and goes to all
  // three; then device 3 gets the silent end and device 1 the vanish-after, so the devices may be
  // named in any order. When --late-ms is given twice for one device the last value holds (3, then
  // 4, gives 4). Faults tied to a command add up instead: in the last row device 2 has refuse
  // start:1 twice, once from the common part and once from its own.
  const Case cases[] = {
      {"connect --device sim", {""}},
      {"connect --device sim --sim-count 2", {"", ""}},
      {"connect", {}},
      {"simulate --listen 0 --count 2 --sim-fault-device 2 --refuse erase", {"", "refuse erase:-1"}},
      {"simulate --listen 0 --count 3 --late-ms 9 --sim-fault-device 3 --silent end:2 --sim-fault-device 1 "
       "--vanish-after 5",
       {"vanish-after 5 late-ms 9", "late-ms 9", "silent end:2 late-ms 9"}},
      {"flash a.bin --device sim --sim-count 2 --sim-fault-device=2 --refuse data:1 --late-ms=3 --late-ms 4",
       {"", "refuse data:1 late-ms 4"}},
      {"connect --device sim --sim-count 2 --refuse start:1 --sim-fault-device 1 --silent start:1 "
       "--sim-fault-device 2 --refuse start:1",
       {"refuse start:1 silent start:1", "refuse start:1 refuse start:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(faultsTexts(result.options), c.faults);
  }
}

TEST(CliOptions, VersionBytes) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<unsigned char> bytes;
  };
  // Each part must be exactly two hexadecimal digits, with single dots between parts and none at
  // the ends. So "1" and "012" fail on length, and "0102" is not read as two bytes.
  const Case cases[] = {
      {"01", true, {0x01}},          {"01.2B", true, {0x01, 0x2B}},
      {"ff.00.7e", true, {0xFF, 0x00, 0x7E}},
      {"", false, {}},               {"1", false, {}},
      {"1.2", false, {}},            {"012", false, {}},
      {"01.", false, {}},            {".01", false, {}},
      {"01..02", false, {}},         {"01-02", false, {}},
      {"0G", false, {}},             {"0102", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a byte that no good row expects, so both an output left unwritten on success and
    // one changed on failure show up. "01..02" is the telling row: its first byte is fine, yet
    // nothing of it may reach the output.
    std::vector<unsigned char> bytes = {0xAA};
    EXPECT_EQ(parseVersionBytes(c.text, bytes), c.ok);
    EXPECT_EQ(bytes, c.ok ? c.bytes : std::vector<unsigned char>{0xAA}) << "left alone on failure";
  }
}

// The command is the first word that names one and is not an option's value
// (nor after "--"); the other words keep their places around it.
TEST(CliOptions, TheCommandIsTheFirstCommandWordThatIsNoOptionsValue) {
  struct Case {
    const char* line;
    // An empty command marks a line that must be refused; its other fields are not compared.
    const char* command;
    std::vector<std::string> operands;
    const char* configPath;
  };
  // In "--config info flash verify" the word info is the value of --config, flash becomes the
  // command and verify its operand. Joined as "--config=flash", the value is used up within its
  // own word, so info is the command. In the last row "--" comes before flash, which therefore
  // cannot be the command, and none is left.
  const Case cases[] = {
      {"--json info", "info", {}, ""},
      {"-q info", "info", {}, ""},
      {"--no-pause flash fw.bin", "flash", {"fw.bin"}, ""},
      {"-q verify flash", "verify", {"flash"}, ""},
      {"--debug verify flash", "verify", {"flash"}, ""},
      {"--wait -v -q --json connect", "connect", {}, ""},
      {"--config info flash verify", "flash", {"verify"}, "info"},
      {"--config=flash info", "info", {}, "flash"},
      {"fw.bin --device sim flash", "flash", {"fw.bin"}, ""},
      {"verify -- flash", "verify", {"flash"}, ""},
      {"--debug -- flash verify", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    if (std::string(c.command).empty()) {
      EXPECT_FALSE(result.ok);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.options.command, c.command);
    EXPECT_EQ(result.options.operands, c.operands);
    EXPECT_EQ(result.options.configPath, c.configPath);
  }
}

// A refused command line still tells main how the user asked to be
// answered: with --json the error becomes events naming the command.
TEST(CliOptions, ARefusedCommandLineKeepsTheCommandAndJson) {
  struct Case {
    const char* line;
    const char* command;
    bool json;
  };
  // Only a --json that is really an option counts. After --config it is that option's value, and
  // after "--" it is an operand, so both rows expect false. In "help fetch --json" it stands
  // behind the word that is wrong and is still seen. The command stays empty when the word typed
  // names none, as with burn.
  const Case cases[] = {
      {"connect --json --wait=abc", "connect", true},
      {"--json flash fw.bin --fast", "flash", true},
      {"--json burn", "", true},
      {"--config --json info --bogus", "info", false},
      {"verify --bogus -- --json", "verify", false},
      {"help fetch --json", "", true},
      {"list --bogus", "list", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = parse(c.line);
    ASSERT_FALSE(result.ok);
    // Read from a result that was refused, so the parser has to fill in these two fields on its
    // error paths too.
    EXPECT_EQ(result.options.command, c.command);
    EXPECT_EQ(result.options.json, c.json);
  }
}

}  // namespace
