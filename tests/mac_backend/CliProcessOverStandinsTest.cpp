// updater-cli as built for macOS (here over the stand-ins), run as a user
// runs it, with the devices APPLE_STANDIN_HID_DEVICES plugs in: what a
// service bench with several devices on one Mac sees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output/ExitCodes.h"
#include "tests/cli/ChildProcess.h"

namespace {

struct Outcome {
  int exitCode;
  std::vector<std::string> out, err;
};

// getline drops the newline and adds no empty entry for the one that ends the text: two lines that
// each end in a newline give two entries, and empty output gives none. So the size can be compared
// with the number of devices listed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// updater-cli with ARGS and the devices `devices` names.
Outcome run(const std::string& devices, const std::vector<std::string>& args) {
  // Set before the child starts, since the device list reaches it through the environment.
  setenv("APPLE_STANDIN_HID_DEVICES", devices.c_str(), 1);
  std::vector<std::string> argv = {UPDATER_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv);
  EXPECT_TRUE(child.started());
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // time-out an Outcome still comes back.
  EXPECT_TRUE(child.wait(std::chrono::seconds(120))) << "still running";
  unsetenv("APPLE_STANDIN_HID_DEVICES");
  return {child.exitCode(), linesOf(child.out()), linesOf(child.err())};
}

const std::string kThree = "sim --serial MAC0001, sim --serial MAC0002, sim --serial MAC0003";
// Two spaces part the columns. regex_match needs the whole line to fit, so text after the serial
// fails the test; group 1 is the serial.
const std::regex kListed("IOService:0x[0-9a-f]+  5a3c:7c21  [^ ].*  serial (MAC000[1-3])");

TEST(CliProcessOverStandins, ListShowsThreeServicePathsWithTheirSerials) {
  const Outcome list = run(kThree, {"list"});
  EXPECT_EQ(list.exitCode, kExitSuccess);
  // Ends the test on another count, because out[0] and out[1] are read below.
  ASSERT_EQ(list.out.size(), 3u);
  std::vector<std::string> serials;
  for (const std::string& line : list.out) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kListed)) << line;
    serials.push_back(match[1]);
  }
  EXPECT_EQ(serials, (std::vector<std::string>{"MAC0001", "MAC0002", "MAC0003"}));
  // The path is the text up to the first space; the first two devices must not share one.
  EXPECT_NE(list.out[0].substr(0, list.out[0].find(' ')), list.out[1].substr(0, list.out[1].find(' ')));
}

TEST(CliProcessOverStandins, ChoosingAmongThreeAndSayingWhyNoneOpened) {
  struct Case {
    const char* name;
    std::string devices;
    std::vector<std::string> args;
    int exitCode;
    const char* lastErr;  // how the last line of standard error starts
  };
  const Case cases[] = {
      {"several, none chosen", kThree, {"connect"}, kExitAmbiguous, "  IOService:0x"},
      {"by serial", kThree, {"connect", "--serial", "MAC0002"}, kExitSuccess, nullptr},
      {"no such serial", kThree, {"connect", "--serial", "MAC0009"}, kExitNoDevice, "  IOService:0x"},
      {"not permitted", "sim --serial MAC0001 --not-permitted", {"connect"}, kExitNoDevice,
       "updater-cli: the device is there (IOService:0x"},
      {"held by another program", "sim --serial MAC0001 --held", {"connect"}, kExitNoDevice,
       "updater-cli: the device is there (IOService:0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome connect = run(c.devices, c.args);
    EXPECT_EQ(connect.exitCode, c.exitCode);
    if (c.lastErr != nullptr) {
      ASSERT_FALSE(connect.err.empty());
      // rfind from position 0 can match only at the start, so 0 means that the line begins with
      // lastErr; whatever follows, such as the rest of an id, is free.
      EXPECT_EQ(connect.err.back().rfind(c.lastErr, 0), 0u) << connect.err.back();
    }
  }
}

}  // namespace
