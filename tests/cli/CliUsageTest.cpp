// updater-cli's command line as people type it: options before or after the
// command, in a folder whose files are called like commands; mistakes told
// the way the run was asked for (with --json as events), and the user's
// words shown as given, never as control sequences.
#include <filesystem>

#include "tests/cli/CliFixture.h"

namespace {

enum Exit { kOk = 0, kUsage = 2, kImage = 4 };

const char kDone[] = "Update complete. New version is 01.02.03";

struct Case {
  const char* name;
  std::string line;
  int exitCode;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

class CliUsageTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    // An image called flash, one called verify and a document called info.
    write("flash", read("fw.bin"));
    write("verify", read("fw.bin"));
    write("info", kDeviceDocument);
  }

  // Runs the program in the fixture's folder, where a word such as "flash"
  // names a file as it does for a user working there.
  Run runInFolder(const std::string& line) {
    launcher_ = {"/usr/bin/env", "-C", dir_};
    Run result = run(line);
    launcher_.clear();
    return result;
  }

  void check(const Case& c) {
    SCOPED_TRACE(std::string(c.name) + ": updater-cli " + c.line);
    const Run result = runInFolder(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
};

// What flash and verify log into a pipe for a good image called `image`.
std::vector<std::string> verified(const std::string& image) {
  return {"Open " + image, "Verify bin file", "Bin verify passed"};
}

std::vector<std::string> flashed(const std::string& image) {
  std::vector<std::string> lines = verified(image);
  for (const char* line : {"", "Current version: vFF.FF.FF", kDone}) lines.push_back(line);
  return lines;
}

// The command is the first word that names one and is not an option's
// value; every option may stand before it or after it. Before, a flag ahead
// of the command took the next word for its value: `-q verify flash` ran
// flash with the image verify, against the USB device.
TEST_F(CliUsageTest, OptionsStandBeforeOrAfterTheCommand) {
  const std::vector<std::string> debugVerified = {"Open flash", "Verify bin file", "Bin version : 01.02.03",
                                                  "Bin verify passed"};
  const Case cases[] = {
      {"-q, then verify an image called flash", "-q verify flash --config dev.xml", kOk, {}, {}},
      {"--debug, then verify an image called flash", "--debug verify flash --config dev.xml", kOk, debugVerified,
       {}},
      {"verify, then --debug, then an image called flash", "verify --debug flash --config dev.xml", kOk,
       debugVerified, {}},
      {"--json, then verify", "--json verify fw.bin --config dev.xml", kOk,
       {R"({"event":"phase","phase":"verify"})", R"({"event":"log","text":"Open fw.bin"})",
        R"({"event":"log","text":"Verify bin file"})", R"({"event":"log","text":"Bin verify passed"})",
        R"({"command":"verify","device":null,"event":"result","exit_code":0})"},
       {}},
      {"--no-pause, then flash", "--no-pause flash fw.bin --config dev.xml --device sim", kOk, flashed("fw.bin"),
       {kDone}},
      {"every option before flash", "--config dev.xml --device=sim --no-pause flash fw.bin", kOk,
       flashed("fw.bin"), {kDone}},
      {"-q, then flash an image called verify", "-q --device sim --no-pause flash verify --config dev.xml", kOk,
       {}, {kDone}},
      {"flash, then an image called verify", "flash verify --no-pause --device sim --config dev.xml", kOk,
       flashed("verify"), {kDone}},
      {"--wait, then flash", "--wait --device sim --no-pause flash fw.bin --config dev.xml", kOk,
       flashed("fw.bin"),
       {"updater-cli: waiting for the device in upgrade mode: hold MODE and switch it on (at most 60 s)", kDone}},
      {"a document called info, then flash", "--config info --device sim --no-pause flash fw.bin", kOk,
       flashed("fw.bin"), {kDone}},
      {"the image, then the command", "fw.bin --config dev.xml verify", kOk, verified("fw.bin"), {}},
      {"an image called flash after --", "verify --config dev.xml -- flash", kOk, verified("flash"), {}},
      {"-q, then only words after --", "-q -- flash", kUsage, {},
       {"updater-cli: no command given; see updater-cli --help"}},
  };
  for (const Case& c : cases) check(c);
}

// A mistake on the command line is one line on standard error after the
// program's name, its echo of the user's words with control characters
// replaced like every other text; with --json it is an error event and the
// result on standard output instead, and nothing on standard error.
TEST_F(CliUsageTest, AUsageErrorIsToldTheWayTheRunAskedFor) {
  const std::string result = R"({"command":"connect","device":null,"event":"result","exit_code":2})";
  const Case cases[] = {
      {"a terminal title and a clear screen as a device", "connect --device \x1b]0;X\a\x1b[2J", kUsage, {},
       {"updater-cli: --device takes hid, sim, tcp:PORT or replay:FILE, not '?]0;X??[2J'"}},
      {"control characters in an unknown option", "flash fw.bin --fa\x1b[2Jst\x9b", kUsage, {},
       {"updater-cli: unknown option '--fa?[2Jst?' for flash; see updater-cli flash --help"}},
      {"--device twice", "connect --device sim --device hid", kUsage, {},
       {"updater-cli: --device is given more than once; see updater-cli connect --help"}},
      {"--config before and after the command", "--config dev.xml info --config info", kUsage, {},
       {"updater-cli: --config is given more than once; see updater-cli info --help"}},
      {"--wait twice", "flash fw.bin --wait=5 --wait", kUsage, {},
       {"updater-cli: --wait is given more than once; see updater-cli flash --help"}},
      {"--path twice where one device is meant", "connect --device sim --sim-count 2 --path sim:1 --path sim:2",
       kUsage, {}, {"updater-cli: --path is given more than once; see updater-cli connect --help"}},
      {"--wait= with no seconds", "connect --device sim --wait=", kUsage, {},
       {"updater-cli: --wait takes a number of seconds from 1 to 3600, not ''"}},
      {"--wait= with no seconds, before the command", "--wait= connect --device sim", kUsage, {},
       {"updater-cli: --wait takes a number of seconds from 1 to 3600, not ''"}},
      {"--json: seconds that are no number", "connect --json --wait=abc", kUsage,
       {R"({"event":"error","text":"--wait takes a number of seconds from 1 to 3600, not 'abc'"})", result}, {}},
      {"--json: an unknown option", "--json connect --fast", kUsage,
       {R"({"event":"error","text":"unknown option '--fast' for connect; see updater-cli connect --help"})",
        result},
       {}},
      // Not escaped by JSON, which a reader unescapes again: as the text line says it.
      {"--json: control characters as in text", "connect --json --device \x1b[2J", kUsage,
       {R"({"event":"error","text":"--device takes hid, sim, tcp:PORT or replay:FILE, not '?[2J'"})", result}, {}},
      {"an unknown command after an option", "-q burn fw.bin", kUsage, {},
       {"updater-cli: unknown command 'burn'; see updater-cli --help"}},
      {"--json: an unknown command", "--json burn fw.bin", kUsage,
       {R"({"event":"error","text":"unknown command 'burn'; see updater-cli --help"})",
        R"({"command":"","device":null,"event":"result","exit_code":2})"},
       {}},
  };
  for (const Case& c : cases) check(c);
}

// On Linux a backslash is an ordinary character of a file name: the log
// shows the path as it was given, not the part after the last backslash.
TEST_F(CliUsageTest, AnImagePathWithBackslashesIsShownAsGiven) {
  std::filesystem::create_directory(path("dir\\x"));
  write("dir\\x/evil\\..\\fw.bin", read("fw.bin"));
  const Case cases[] = {
      {"a relative path", "verify dir\\x/evil\\..\\fw.bin --config dev.xml", kOk,
       verified("dir\\x/evil\\..\\fw.bin"), {}},
      {"a name with backslashes alone", "verify evil\\..\\fw.bin --config dev.xml", kImage, {},
       {"updater-cli: can't open image 'evil\\..\\fw.bin': No such file or directory"}},
      {"a full path", expand("verify {dir}/dir\\x/evil\\..\\fw.bin --config dev.xml"), kOk,
       verified(expand("{dir}/dir\\x/evil\\..\\fw.bin")), {}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
