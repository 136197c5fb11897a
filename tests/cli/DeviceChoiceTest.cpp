// Choosing the device among those present, and saying why none was found,
// with a device source double in place of the platform's transport.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceWait.h"
#include "cli/output/ExitCodes.h"
#include "cli/device/WhyNotFound.h"
#include "tests/support/SmallConfig.h"

namespace {

// Drives device choice, waiting and the connect command against a scripted source and a clock that
// moves only on request, so no hardware or real delay is involved. Pure selection is checked
// first, from a list of present devices and a filter to an outcome. FakeSource then stands in for
// the transport: its devices record each open and refuse it, which lets the wait tests count
// attempts and the connect tests see which path was tried. Connect runs go through
// connectThrough(), which hands the source to a DeviceChoice, captures both output streams in
// temporary files and returns them with the exit code and the opened paths.
HIDDeviceInfo device(const std::string& path, const std::string& serial, unsigned pid = 0x5678) {
  HIDDeviceInfo info;
  info.path = path;
  info.vid = 0x1234;
  info.pid = pid;
  info.serial = serial;
  return info;
}

// Keeps the order of the devices, so comparisons made through it check the order of the selection
// as well as its members.
std::vector<std::string> paths(const std::vector<HIDDeviceInfo>& devices) {
  std::vector<std::string> result;
  for (const HIDDeviceInfo& d : devices) result.push_back(d.path);
  return result;
}

TEST(DeviceSelection, WhatTheFilterNamesAmongThePresent) {
  const std::vector<HIDDeviceInfo> two = {device("/dev/hidraw3", "A1"), device("/dev/hidraw5", "B2")};
  const std::vector<HIDDeviceInfo> one = {device("/dev/hidraw3", "A1")};
  using Outcome = DeviceSelection::Outcome;
  struct Case {
    const char* name;
    std::vector<HIDDeviceInfo> present;
    // Written as two lists, paths first and serials second; an empty pair of braces names nothing
    // and leaves all present devices eligible.
    DeviceFilter filter;
    bool allowMany;
    Outcome outcome;
    std::vector<std::string> chosen;
    std::vector<std::string> candidates;
  };
  // Paths and serials add up instead of narrowing each other. With /dev/hidraw5 and A1 named, the
  // first picks B2's device and the second /dev/hidraw3, so two match: Ambiguous when one is
  // allowed, Chosen when many are. The result follows the order of the present list, hidraw3
  // before hidraw5, not the order of the filter.
  const Case cases[] = {
      {"nothing present", {}, {}, false, Outcome::NonePresent, {}, {}},
      {"nothing present, a path named", {}, {{"/dev/hidraw3"}, {}}, false, Outcome::NonePresent, {}, {}},
      {"one present, nothing named", one, {}, false, Outcome::Chosen, {"/dev/hidraw3"}, {}},
      {"two present, nothing named", two, {}, false, Outcome::Ambiguous, {}, {"/dev/hidraw3", "/dev/hidraw5"}},
      {"two present, all wanted", two, {}, true, Outcome::Chosen, {"/dev/hidraw3", "/dev/hidraw5"}, {}},
      {"by path", two, {{"/dev/hidraw5"}, {}}, false, Outcome::Chosen, {"/dev/hidraw5"}, {}},
      {"by serial", two, {{}, {"A1"}}, false, Outcome::Chosen, {"/dev/hidraw3"}, {}},
      {"path and serial of one device", two, {{"/dev/hidraw5"}, {"B2"}}, false, Outcome::Chosen,
       {"/dev/hidraw5"}, {}},
      // Each names a device of its own: together they name both.
      {"path and serial of different devices, one may be chosen", two, {{"/dev/hidraw5"}, {"A1"}}, false,
       Outcome::Ambiguous, {}, {"/dev/hidraw3", "/dev/hidraw5"}},
      {"path and serial of different devices, many allowed", two, {{"/dev/hidraw5"}, {"A1"}}, true,
       Outcome::Chosen, {"/dev/hidraw3", "/dev/hidraw5"}, {}},
      {"a path present and a serial that is not", two, {{"/dev/hidraw5"}, {"Z9"}}, true, Outcome::Chosen,
       {"/dev/hidraw5"}, {}},
      {"a path not present", two, {{"/dev/hidraw9"}, {}}, false, Outcome::NoneMatch, {},
       {"/dev/hidraw3", "/dev/hidraw5"}},
      {"a serial is no prefix", two, {{}, {"A"}}, false, Outcome::NoneMatch, {},
       {"/dev/hidraw3", "/dev/hidraw5"}},
      {"two paths named, one may be chosen", two, {{"/dev/hidraw3", "/dev/hidraw5"}, {}}, false,
       Outcome::Ambiguous, {}, {"/dev/hidraw3", "/dev/hidraw5"}},
      {"two paths named, many allowed", two, {{"/dev/hidraw3", "/dev/hidraw5"}, {}}, true,
       Outcome::Chosen, {"/dev/hidraw3", "/dev/hidraw5"}, {}},
      {"the same serial twice", {device("/dev/hidraw3", "A1"), device("/dev/hidraw4", "A1")},
       {{}, {"A1"}}, false, Outcome::Ambiguous, {}, {"/dev/hidraw3", "/dev/hidraw4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceSelection selection = selectDevices(c.present, c.filter, c.allowMany);
    EXPECT_EQ(selection.outcome, c.outcome);
    EXPECT_EQ(paths(selection.chosen), c.chosen);
    // Candidates are filled only when the choice is refused, and chosen only when it succeeds, so
    // comparing both catches a selection that reports devices in the wrong list.
    EXPECT_EQ(paths(selection.candidates), c.candidates);
  }
}

TEST(DeviceSelection, TheRefusalListsTheCandidatesAndHowToChoose) {
  // The second device has no serial, so its line must end after the ids, without an empty serial
  // label.
  const std::vector<HIDDeviceInfo> two = {device("/dev/hidraw3", "A1"), device("/dev/hidraw5", "")};
  EXPECT_EQ(selectionComplaint(selectDevices(two, {}, false), {}),
            (std::vector<std::string>{"2 devices match; choose one with --path PATH or --serial SERIAL:",
                                      "  /dev/hidraw3  1234:5678  serial A1",
                                      "  /dev/hidraw5  1234:5678"}));
  // Neither name is present, which gives NoneMatch; the complaint must repeat both options as the
  // user would type them and then list what is there.
  const DeviceFilter named{{"/dev/hidraw9"}, {"Z9"}};
  EXPECT_EQ(selectionComplaint(selectDevices(two, named, false), named),
            (std::vector<std::string>{"no device present matches --path /dev/hidraw9 --serial Z9; present:",
                                      "  /dev/hidraw3  1234:5678  serial A1",
                                      "  /dev/hidraw5  1234:5678"}));
  EXPECT_TRUE(selectionComplaint(selectDevices({}, named, false), named).empty())
      << "nothing present: the updater's own lines say so";
}

// A transport that reports what the test says: the devices present, and
// why an open found nothing. Its devices never open.
class FakeSource : public IDeviceSource {
 public:
  // Holds a reference to the source's opened list, so the FakeSource must outlive the devices it
  // creates.
  class NeverOpens : public CHIDDevice {
   public:
    explicit NeverOpens(std::vector<std::string>& opened, std::string path) : opened_(opened), path_(std::move(path)) {}
    // The attempt is recorded before it is refused. Zero counts as not opened here: the wait tries
    // again, and connect ends with kExitNoDevice.
    int open(int, int, int) override {
      opened_.push_back(path_);
      return 0;
    }
    int send(const unsigned char*, int) override { return -1; }
    int recv(unsigned char*, int) override { return -1; }
    int discardPending(int) override { return -1; }
    void close() override {}

   private:
    std::vector<std::string>& opened_;
    std::string path_;
  };

  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override {
    // Counted before the comparison, so absentLooks = 3 gives empty lists on looks 1 to 3 and the
    // devices on look 4. The configuration is ignored, so devices are reported whatever ids it
    // asks for.
    ++looks;
    return looks > absentLooks ? devices : std::vector<HIDDeviceInfo>{};
  }
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    return std::make_unique<NeverOpens>(opened, path);
  }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return absence; }

  std::vector<HIDDeviceInfo> devices;
  HIDAbsence absence;
  std::vector<std::string> opened;  // the path of each device object opened, "" for any
  int absentLooks = 0;              // present() finds nothing this many times first
  int looks = 0;
};

// A clock that moves only when the code under test sleeps.
struct FakeClock {
  WaitClock::Clock::time_point now{};
  std::chrono::milliseconds slept{0};
  // Both functions capture this, so the FakeClock must stay alive and in place while the returned
  // WaitClock is in use.
  WaitClock clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds period) {
              // Moving the time forward here is what lets a timed wait end; if only slept grew,
              // the deadline would never be reached.
              now += period;
              slept += period;
            }};
  }
};

// A look that finds nothing costs 250 ms. With a bound of 1 s the looks fall at 0, 250, 500, 750
// and 1000 ms, five in all, and the seconds left are rounded up: 1, 1, 1, 1, then 0. Once one
// matching device appears, it is tried for a further 1000 ms and the outcome is Appeared even
// though it never opens. Two matching devices end the wait at once with no open, leaving the
// refusal to the selection.
TEST(DeviceWait, PollsUntilTheDeviceAppearsOrTheTimeIsUp) {
  using Outcome = DeviceWait::Outcome;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    int absentLooks;  // -1: never appears
    int present;      // devices present once they appear
    DeviceFilter filter;
    int boundSeconds;
    Outcome outcome;
    int looks;
    std::vector<std::string> opened;
    milliseconds slept;
    std::vector<int> secondsLeft;
  };
  // Eleven attempts have ten pauses between them, which together make up the 1000 ms expected in
  // the cases that use this list.
  const std::vector<std::string> tenOpens(11, "/dev/hidraw3");
  const Case cases[] = {
      {"there at once", 0, 1, {}, 5, Outcome::Appeared, 1, tenOpens, milliseconds(1000), {5}},
      {"after three looks", 3, 1, {}, 5, Outcome::Appeared, 4, tenOpens, milliseconds(750 + 1000),
       {5, 5, 5, 5}},
      {"never", -1, 1, {}, 1, Outcome::TimedOut, 5, {}, milliseconds(1000), {1, 1, 1, 1, 0}},
      {"another serial only", 0, 1, {{}, {"Z9"}}, 1, Outcome::TimedOut, 5, {}, milliseconds(1000),
       {1, 1, 1, 1, 0}},
      {"two: the choice refuses, not the wait", 0, 2, {}, 5, Outcome::Appeared, 1, {}, milliseconds(0), {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    // A negative count becomes a million empty looks, far more than the bound allows, so the
    // device never appears.
    source.absentLooks = c.absentLooks < 0 ? 1000000 : c.absentLooks;
    source.devices = {device("/dev/hidraw3", "A1"), device("/dev/hidraw5", "B2")};
    // Cuts the list from the end: with one device present it is hidraw3 with serial A1, which is
    // why the filter for Z9 times out.
    source.devices.resize(static_cast<size_t>(c.present));
    FakeClock fake;
    std::vector<int> ticks;
    const Outcome outcome = DeviceWait::waitFor(source, smallConfig(), c.filter, std::chrono::seconds(c.boundSeconds),
                                                fake.clock(), [&](int left) { ticks.push_back(left); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(source.looks, c.looks);
    EXPECT_EQ(source.opened, c.opened) << "a device that will not open is tried for about a second";
    EXPECT_EQ(fake.slept, c.slept);
    EXPECT_EQ(ticks, c.secondsLeft);
  }
}

// Standard output and error of a command, read back once it has run.
class Captured {
 public:
  // Temporary files take the place of the streams because the window writes to FILE pointers; the
  // system removes them when they are closed.
  Captured() : out_(std::tmpfile()), err_(std::tmpfile()) {}
  ~Captured() {
    std::fclose(out_);
    std::fclose(err_);
  }
  FILE* out() { return out_; }
  FILE* err() { return err_; }
  // Flushes and goes back to the start before reading, since the file was just written. A final
  // newline adds no empty line at the end, while blank lines in between are kept.
  static std::vector<std::string> lines(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  FILE* out_;
  FILE* err_;
};

struct ConnectRun {
  int exitCode;
  std::vector<std::string> out, err, opened;
};

// Runs the connect command once and gathers what the test can observe.
ConnectRun connectThrough(std::unique_ptr<FakeSource> source, const CliOptions& options) {
  // Taken before the move, which leaves the pointer empty. The object itself stays where it is, so
  // the reference holds as long as choice keeps the source, and the opened list can be read after
  // the run.
  FakeSource& fake = *source;
  DeviceChoice choice(std::move(source));
  Captured streams;
  TerminalWindow window(streams.out(), streams.err(), false);
  const int code = runConnect(options, window, choice);
  return {code, Captured::lines(streams.out()), Captured::lines(streams.err()), fake.opened};
}

TEST(WhyNotFound, EachCauseGetsItsLineAfterTheUpdatersOwn) {
  // The form of the path decides the advice for a refused device: a hidraw node gets the udev
  // command, an IOService path the macOS settings, and the Windows path only the plain sentence.
  HIDDeviceInfo node = device("/dev/hidraw2", "A1");
  HIDDeviceInfo windowsNode = device("\\\\?\\hid#vid_1234&pid_5678#1", "");
  HIDDeviceInfo normalMode = device("/dev/hidraw4", "", 0x0001);
  // The port in the advice comes from this path: tcp:4100 becomes port 4100 and --listen 4100.
  HIDDeviceInfo loopback = device("tcp:4100", "");
  HIDDeviceInfo macService = device("IOService:0x100000a3c", "A1");
  struct Case {
    const char* name;
    HIDAbsence absence;
    const char* line;
  };
  const Case cases[] = {
      {"absent", {HIDAbsence::Kind::Absent, {}},
       "no device 5a3c:7c21 is connected: connect it by USB (to update it, hold MODE while switching it on)"},
      {"hidraw node of root", {HIDAbsence::Kind::NotOpenable, node},
       "the device is there (/dev/hidraw2  1234:5678  serial A1) but this user may not open it; allow it "
       "once with: updater-cli udev-rule | sudo tee /etc/udev/rules.d/70-updater.rules && sudo udevadm "
       "control --reload && sudo udevadm trigger"},
      {"refused elsewhere", {HIDAbsence::Kind::NotOpenable, windowsNode},
       "the device is there (\\\\?\\hid#vid_1234&pid_5678#1  1234:5678) but this user may not open it"},
      {"refused by macOS's privacy settings", {HIDAbsence::Kind::NotOpenable, macService},
       "the device is there (IOService:0x100000a3c  1234:5678  serial A1) but macOS does not let this program "
       "open it; allow the terminal it runs in under System Settings \xE2\x86\x92 Privacy & Security \xE2\x86\x92 "
       "Input Monitoring, then start it again"},
      {"busy", {HIDAbsence::Kind::Busy, node},
       "the device is there (/dev/hidraw2  1234:5678  serial A1) but in use by another program: "
       "close that one and try again"},
      {"not in upgrade mode", {HIDAbsence::Kind::OtherProduct, normalMode},
       "a device of this vendor is there with other ids (/dev/hidraw4  1234:0001, not 5a3c:7c21): it is "
       "probably not in upgrade mode; switch it off, hold MODE and switch it on"},
      {"nothing listens on the loopback port", {HIDAbsence::Kind::NotListening, loopback},
       "nothing listens on 127.0.0.1 port 4100: start a simulated device there with updater-cli simulate "
       "--listen 4100"},
  };
  // No configuration is named, and the expected lines speak of 5a3c:7c21, not of the 1234:5678
  // that smallConfig() and the device helper use.
  CliOptions options;
  options.command = "connect";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<FakeSource>();
    // The device list stays empty, so connect finds nothing and the second error line depends on
    // this value alone.
    source->absence = c.absence;
    const ConnectRun run = connectThrough(std::move(source), options);
    EXPECT_EQ(run.exitCode, kExitNoDevice);
    // Stops the test here if nothing was printed, because back() on an empty vector is undefined.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "Can't find device");
    EXPECT_EQ(run.err, (std::vector<std::string>{"Can't find device, please connect device!",
                                                 std::string("updater-cli: ") + c.line}));
  }
}

// The devices refuse to open, so even a correct choice ends in kExitNoDevice; the opened list is
// what proves that the right one was tried, and that a refused choice tried none.
TEST(WhyNotFound, TheChosenDeviceIsTheOneOpened) {
  struct Case {
    const char* name;
    std::vector<std::string> paths, serials;
    int exitCode;
    std::vector<std::string> opened;
    // Three lines are a heading and one line for each of the two devices; zero means the error
    // output is not checked for that case.
    size_t complaintLines;
  };
  const Case cases[] = {
      {"several, none chosen", {}, {}, kExitAmbiguous, {}, 3},
      {"by path", {"/dev/hidraw5"}, {}, kExitNoDevice, {"/dev/hidraw5"}, 0},
      {"by serial", {}, {"A1"}, kExitNoDevice, {"/dev/hidraw3"}, 0},
      {"no such serial", {}, {"C3"}, kExitNoDevice, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<FakeSource>();
    source->devices = {device("/dev/hidraw3", "A1"), device("/dev/hidraw5", "B2")};
    CliOptions options;
    options.command = "connect";
    options.paths = c.paths;
    options.serials = c.serials;
    const ConnectRun run = connectThrough(std::move(source), options);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.opened, c.opened);
    // A refused choice must not also claim that no device was found. The empty test comes first so
    // that back() is not called on an empty vector.
    if (c.complaintLines > 0) {
      EXPECT_EQ(run.err.size(), c.complaintLines) << ::testing::PrintToString(run.err);
      EXPECT_TRUE(run.out.empty() || run.out.back() != "Can't find device")
          << "refused before any device was opened";
    }
  }
}

}  // namespace
