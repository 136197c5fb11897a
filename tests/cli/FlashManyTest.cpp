// flash with several devices: each written on its own thread, a failing
// one leaving the others alone, the summary and the exit code saying which
// failed and why. The devices are simulated in this process, so that the
// test can read back what each flash holds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "cli/device/WhyNotFound.h"
#include "cli/run/DeviceState.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/DeviceOutcome.h"
#include "cli/run/FlashDevices.h"
#include "cli/output/TerminalWindow.h"
#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"
#include "power/PowerRequest.h"
#include "tests/support/SmallConfig.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"
#include "transport/sim/SimWait.h"

namespace {

// Simulated devices the test keeps hold of, under the paths dev1, dev2, ...
// with the serials S1, S2, ...; `present()` lists `listed` of them.
class SimSet : public IDeviceSource {
 public:
  // Builds one simulated device per entry, so the length of `faults` sets how many there are and
  // `{}` stands for a device with no fault asked for. They are held by pointer, so a device keeps
  // its address for as long as the set lives.
  explicit SimSet(const std::vector<SimFaults>& faults) {
    for (const SimFaults& f : faults) {
      devices.push_back(std::make_unique<CSimDevice>(simSettingsFor(smallConfig())));
      devices.back()->setFaults(f);
    }
  }
  // Lists the whole set by position, whatever has happened to a device since. `create` turns the
  // path back into that position, so the two must keep the same numbering.
  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override {
    std::vector<HIDDeviceInfo> found;
    for (size_t i = 0; i < devices.size(); ++i) {
      HIDDeviceInfo info;
      info.path = "dev" + std::to_string(i + 1);
      info.serial = "S" + std::to_string(i + 1);
      info.vid = 0x1234;
      info.pid = 0x5678;
      found.push_back(info);
    }
    return found;
  }
  // Called on each device's own thread; only reads the list.
  std::unique_ptr<CHIDDevice> create(const std::string& path) override {
    // The digits after "dev" count from 1 and the vector from 0: "dev3" gives 3, then index 2. A
    // path past the end, such as "dev9" in a set of three, makes `at` throw instead of reading
    // beyond the vector.
    const size_t index = std::stoul(path.substr(3)) - 1;
    // The handle works on the set's own device, which is how a test can read the flash after the
    // handle is gone. The set must therefore outlive the handles made from it.
    return std::make_unique<CSimHIDDevice>(*devices.at(index), SimFlavour::Mac, noWait());
  }
  // A default absence gives no particular reason; the row for a path that is not listed then reads
  // "no such device present".
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }

  std::vector<std::unique_ptr<CSimDevice>> devices;
};

// Goes through the program's own parser, so that a test writes a fault the way a user types it. A
// bad option is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value.
SimFaults faults(const std::vector<std::string>& args) {
  SimFaults parsed;
  std::string error;
  EXPECT_TRUE(parseSimFaults(args, 0, parsed, error)) << error;
  return parsed;
}

// The summary's rows without their time column, which varies.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (std::string line : lines) {
    // The unit and the column gap after it mark a row with a time; the heading and the totals line
    // have no such run and pass through unchanged.
    const size_t seconds = line.find(" s    ");
    if (seconds != std::string::npos) {
      // Searches back for the gap before the number. In "dev1    updated  0.3 s    02.10.20" the
      // unit is found at 20 and the gap at 15, so the five characters from 17, "0.3 s", become "T"
      // and the four spaces after them stay.
      const size_t start = line.rfind("  ", seconds - 1);
      line.replace(start + 2, seconds + 2 - (start + 2), "T");
    }
    result.push_back(line);
  }
  return result;
}

// Holds what a run needs and leaves behind: the configuration and image as files, the image in
// memory to compare with, the two output streams, and the device choice that keeps the simulated
// devices alive after the run.
class FlashMany : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs the tests side by side in processes of their own, where a
    // sanitizer's allocator hands out the same addresses: the names must
    // differ by more than the fixture's address.
    dir_ = ::testing::TempDir() + "flash-many-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "-" + std::to_string(std::random_device{}());
    configPath_ = dir_ + "-dev.xml";
    imagePath_ = dir_ + "-image.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a command opens it.
    std::ofstream(configPath_, std::ios::binary) << smallConfigDocument();
    std::string error;
    // These three version bytes come back as "02.10.20" in the summaries and in the log lines the
    // tests expect.
    ASSERT_TRUE(makeImage(smallConfig(), {0x02, 0x10, 0x20}, image_, error)) << error;
    ASSERT_TRUE(image_.SaveFile(imagePath_));
    // Temporary files vanish when closed, so `TearDown` has to remove by name just the
    // configuration and the image.
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    std::remove(configPath_.c_str());
    std::remove(imagePath_.c_str());
  }

  // Builds the options from a real command line, with `extra` after the fixed part. The image and
  // configuration are the files written by `SetUp`, so it cannot be used before that.
  CliOptions options(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"flash", imagePath_, "--config", configPath_, "--no-pause"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ParseResult parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.options;
  }

  // Runs one flash over a fresh set of devices and returns its exit code. `devices` is an output:
  // it points into `choice_` and is valid until `choice_` is replaced or the fixture ends, so it
  // must not be deleted. With `power` the run enters at `runFlashDevices`, which takes the power
  // request as an argument; without it, at the command itself.
  int flash(SimSet*& devices, const std::vector<SimFaults>& deviceFaults, const std::vector<std::string>& extra,
            IPowerRequest* power = nullptr, bool quiet = false) {
    auto source = std::make_unique<SimSet>(deviceFaults);
    // Taken before the move below, after which `source` is empty.
    devices = source.get();
    // Called before the run starts, so that a test can hand the devices to something the run
    // itself will call.
    if (onCreated_) onCreated_(*devices);
    choice_ = std::make_unique<DeviceChoice>(std::move(source));
    TerminalWindow window(out_, err_, false);
    window.setQuiet(quiet);
    if (power) return runFlashDevices(options(extra), window, *choice_, power);
    return runFlash(options(extra), window, *choice_);
  }
  // Optional; when empty, `flash` skips it.
  std::function<void(const SimSet&)> onCreated_;

  // Reads the stream from its start on each call, so a test may ask for the same output several
  // times. Text after the last newline is not returned.
  static std::vector<std::string> linesOf(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    std::string line;
    // `c` is an int because EOF has to stay distinct from every byte value.
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    return lines;
  }

  // The last lines of standard output: the summary.
  std::vector<std::string> summary(size_t rows) {
    const std::vector<std::string> lines = linesOf(out_);
    // With too little output, everything there is comes back as it was printed, so that the failed
    // comparison shows the whole of it.
    if (lines.size() < rows) return lines;
    return withoutTimes(std::vector<std::string>(lines.end() - static_cast<long>(rows), lines.end()));
  }

  // Whether the device's flash holds every section of the image.
  bool holdsImage(const CSimDevice& device) const {
    // A section has two addresses: `mcuStartAddr` is where it lies in the device's flash,
    // `binStartAddr` where it lies in the image. Both ranges are `size` bytes long and must match
    // byte for byte; a range the device cannot read counts as not held.
    for (const BinSection& section : smallConfig().m_BinSection) {
      std::vector<uint8_t> flash(static_cast<size_t>(section.size));
      if (!device.readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                            static_cast<uint32_t>(section.size))) {
        return false;
      }
      const std::vector<uint8_t> expected(image_.m_pBuffer + section.binStartAddr,
                                          image_.m_pBuffer + section.binStartAddr + section.size);
      if (flash != expected) return false;
    }
    return true;
  }

  std::string dir_, configPath_, imagePath_;
  CBinBuffer image_;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  // Kept in the fixture and not in `flash`, because it owns the devices that the tests inspect
  // after the run has returned.
  std::unique_ptr<DeviceChoice> choice_;
};

TEST_F(FlashMany, FourDevicesAreAllWrittenWithTheImage) {
  SimSet* devices = nullptr;
  EXPECT_EQ(flash(devices, {{}, {}, {}, {}}, {"--all"}), kExitSuccess);
  for (size_t i = 0; i < devices->devices.size(); ++i) {
    EXPECT_TRUE(holdsImage(*devices->devices[i])) << "dev" << i + 1;
    // Holding the image is not enough: a device that missed the end code would have the right
    // flash and still be in upgrade mode.
    EXPECT_FALSE(devices->devices[i]->inUpgradeMode()) << "dev" << i + 1 << " was sent the end code";
  }
  // Six lines: the heading, four device rows and the totals.
  EXPECT_EQ(summary(6), (std::vector<std::string>{"device  result   time     version or message",
                                                  "dev1    updated  T    02.10.20",
                                                  "dev2    updated  T    02.10.20",
                                                  "dev3    updated  T    02.10.20",
                                                  "dev4    updated  T    02.10.20",
                                                  "4 of 4 devices updated"}));
  // Every log line of an update names its device.
  const std::vector<std::string> out = linesOf(out_);
  // Lines of different devices may interleave, so each is looked for anywhere in the output, not
  // at a fixed place.
  for (int i = 1; i <= 4; ++i) {
    const std::string prefix = "[dev" + std::to_string(i) + "] ";
    EXPECT_NE(std::find(out.begin(), out.end(), prefix + "Current version: vFF.FF.FF"), out.end()) << prefix;
    EXPECT_NE(std::find(out.begin(), out.end(), prefix + "Update complete. New version is 02.10.20"), out.end())
        << prefix;
  }
}

// The two failures fall in different phases, the erase and the data download, as their messages
// show. The healthy devices stand first and last, so a run that stopped at the first failure would
// leave dev4 unwritten.
TEST_F(FlashMany, OneRefusingTheEraseAndOneVanishingLeaveTheOthersWritten) {
  SimSet* devices = nullptr;
  const int code = flash(devices, {{}, faults({"--refuse=erase"}), faults({"--vanish-after=4"}), {}}, {"--all"});
  EXPECT_EQ(code, kExitUpdateFailed);
  EXPECT_TRUE(holdsImage(*devices->devices[0]));
  EXPECT_FALSE(holdsImage(*devices->devices[1]));
  EXPECT_FALSE(holdsImage(*devices->devices[2]));
  EXPECT_TRUE(holdsImage(*devices->devices[3]));
  // Shows that the device really went away, and that the download error is not due to some other
  // fault.
  EXPECT_FALSE(devices->devices[2]->isPresent());
  EXPECT_EQ(summary(6), (std::vector<std::string>{"device  result         time     version or message",
                                                  "dev1    updated        T    02.10.20",
                                                  "dev2    update failed  T    Device erase flash error(1135)",
                                                  "dev3    update failed  T    Device download data Error(1276)",
                                                  "dev4    updated        T    02.10.20",
                                                  "2 of 4 devices updated, 2 failed"}));
}

// Three paths are named out of order, one of them absent, while dev1 is present but not named. The
// summary puts the absent one first and then the others in the order the source lists them, not in
// that of the command line.
TEST_F(FlashMany, PathsNamedTwiceWriteTheirDevicesAndReportOneThatIsAbsent) {
  SimSet* devices = nullptr;
  const int code = flash(devices, {{}, faults({"--refuse=start"}), {}},
                         {"--path", "dev3", "--path", "dev9", "--path", "dev2"});
  EXPECT_EQ(code, kExitHandshake) << "a device still in its firmware is worse than one not found";
  EXPECT_FALSE(holdsImage(*devices->devices[0])) << "not named";
  EXPECT_TRUE(holdsImage(*devices->devices[2]));
  EXPECT_EQ(summary(5),
            (std::vector<std::string>{"device  result           time     version or message",
                                      "dev9    not found        T    no such device present",
                                      "dev2    no upgrade mode  T    Device is not in upgrade mode(424)",
                                      "dev3    updated          T    02.10.20",
                                      "1 of 3 devices updated, 2 failed"}));
}

// Records each call with how many reports the devices had received by then.
class RecordingPower : public IPowerRequest {
 public:
  // Stands in for the system's power request and always grants it. `devices` must be set before
  // the run calls this, since the count is read through it.
  bool acquire() override {
    calls.push_back("acquire after " + std::to_string(reports()) + " reports");
    return true;
  }
  void release() override { calls.push_back("release after " + std::to_string(reports()) + " reports"); }
  int reports() const {
    int total = 0;
    for (const auto& device : devices->devices) total += device->reportsReceived();
    return total;
  }
  const SimSet* devices = nullptr;
  std::vector<std::string> calls;
};

// A sleeping host would leave the devices still being written erased: the
// request is taken before any device hears a report and let go only after
// the last one, the failing one among them, has ended.
TEST_F(FlashMany, TheComputerStaysAwakeFromTheFirstReportToTheLastDevicesEnd) {
  RecordingPower power;
  // The set does not exist until `flash` makes it, so the pointer is passed on through this hook,
  // ahead of the first `acquire`.
  onCreated_ = [&power](const SimSet& set) { power.devices = &set; };
  SimSet* devices = nullptr;
  EXPECT_EQ(flash(devices, {{}, faults({"--refuse=erase"}), {}}, {"--all"}, &power), kExitUpdateFailed);
  // The total is taken again after the run. Had a device received a report after the release, the
  // recorded number would be smaller than this one. Comparing the whole list also proves one
  // acquire and one release, in that order.
  EXPECT_EQ(power.calls, (std::vector<std::string>{"acquire after 0 reports",
                                                   "release after " + std::to_string(power.reports()) + " reports"}));
  EXPECT_TRUE(holdsImage(*devices->devices[0]));
  EXPECT_TRUE(holdsImage(*devices->devices[2]));
}

// What each device is told after its end, as a single update tells it:
// the state a failure leaves it in, and with -v its round trips; -q keeps
// the log back, and after a failure shows it before the summary that sums
// it up.
TEST_F(FlashMany, EachDeviceGetsTheLinesOfASingleUpdate) {
  SimSet* devices = nullptr;
  // Two kinds of failure in one run: dev2 refuses the erase and dev3 the start, and the failed
  // update decides the exit code over the failed handshake.
  const int code = flash(devices, {{}, faults({"--refuse=erase"}), faults({"--refuse=start"})}, {"--all", "-v"},
                         nullptr, /*quiet=*/true);
  EXPECT_EQ(code, kExitUpdateFailed);
  const std::vector<std::string> err = linesOf(err_);
  auto has = [&err](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
  // The expected text comes from `deviceStateAt` itself, so this checks that the right phase is
  // reported for the right device, not the wording.
  EXPECT_TRUE(has("[dev2] " + deviceStateAt(UpdatePhase::Erase, 0, RunEnd::Failed).line)) << ::testing::PrintToString(err);
  EXPECT_TRUE(has("[dev3] " + deviceStateAt(UpdatePhase::Connect, 0, RunEnd::Failed).line)) << ::testing::PrintToString(err);
  // `rfind` with position 0 can match only at the start of the line, which makes it a test for a
  // prefix.
  EXPECT_FALSE(std::any_of(err.begin(), err.end(), [](const std::string& line) {
    return line.rfind("[dev1] the device", 0) == 0;
  })) << "an updated device is in no state to explain";
  for (const char* device : {"[dev1] ", "[dev2] ", "[dev3] "}) {
    EXPECT_TRUE(std::any_of(err.begin(), err.end(),
                            [&](const std::string& line) {
                              return line.rfind(std::string(device), 0) == 0 &&
                                     line.find(" answered; round trip median ") != std::string::npos;
                            }))
        << device << " has no timing: " << ::testing::PrintToString(err);
  }
  const std::vector<std::string> out = linesOf(out_);
  const auto held = std::find(out.begin(), out.end(), "[dev2] Current version: vFF.FF.FF");
  const auto table = std::find(out.begin(), out.end(), "device  result           time     version or message");
  ASSERT_NE(held, out.end()) << "the held log is shown after a failure";
  ASSERT_NE(table, out.end());
  // Both iterators point into `out`, so the smaller one is the earlier line.
  EXPECT_LT(held, table) << "the reason comes before the table that sums it up";
}

// A loopback source of three ports, of which one is busy with another host:
// the device the user named is a row that says so, never left out.
class OneBusy : public SimSet {
 public:
  OneBusy() : SimSet(std::vector<SimFaults>(3)) {}
  std::vector<HIDDeviceInfo> present(const UpdaterConfig& config) override {
    std::vector<HIDDeviceInfo> found = SimSet::present(config);
    // Takes out the second entry, dev2; dev1 and dev3 keep their paths, so `create` still finds
    // the right devices for them.
    found.erase(found.begin() + 1);
    return found;
  }
  // Names all three ports although `present` lists two; the difference is what lets the run notice
  // that dev2 is missing.
  std::vector<std::string> named() const override { return {"dev1", "dev2", "dev3"}; }
  HIDAbsence whyAbsentAt(const UpdaterConfig&, const std::string& path) override {
    HIDAbsence absence;
    // Any other path gets the default absence, so the busy message can appear for dev2 alone.
    if (path != "dev2") return absence;
    absence.kind = HIDAbsence::Kind::Busy;
    absence.device.path = "dev2";
    absence.device.vid = 0x1234;
    absence.device.pid = 0x5678;
    return absence;
  }
};

TEST_F(FlashMany, ABusyDeviceAmongThoseNamedIsAFailedRow) {
  // Set up by hand because `flash` always builds a plain `SimSet`.
  choice_ = std::make_unique<DeviceChoice>(std::make_unique<OneBusy>());
  const int code = [&] {
    TerminalWindow window(out_, err_, false);
    return runFlash(options({"--all"}), window, *choice_);
  }();
  // Two devices were updated, yet the one that could not be opened still makes the run a failure.
  EXPECT_EQ(code, kExitNoDevice);
  EXPECT_EQ(summary(5), (std::vector<std::string>{
                            "device  result     time     version or message",
                            "dev2    not found  T    the device is there (dev2  1234:5678) but in use by "
                            "another program: close that one and try again",
                            "dev1    updated    T    02.10.20",
                            "dev3    updated    T    02.10.20",
                            "2 of 3 devices updated, 1 failed"}));
}

// A device that holds its `held`-th report until released, so that the
// job stands in the middle of a phase while its record is read.
class HoldingDevice : public CHIDDevice {
 public:
  HoldingDevice(std::unique_ptr<CHIDDevice> inner, int held, std::function<void()> holding)
      : inner_(std::move(inner)), held_(held), holding_(std::move(holding)) {}
  int open(int vid, int pid, int timeoutMs) override { return inner_->open(vid, pid, timeoutMs); }
  int send(const unsigned char* report, int len) override {
    // Holds before the report is passed on, so the device has not yet seen it. Counting starts at
    // 1, so a `held_` of 0 never matches and holds nothing; the equality also means that it holds
    // at most once.
    if (++sent_ == held_) holding_();
    return inner_->send(report, len);
  }
  int recv(unsigned char* buffer, int len) override { return inner_->recv(buffer, len); }
  int discardPending(int waitMs) override { return inner_->discardPending(waitMs); }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<CHIDDevice> inner_;
  const int held_;
  std::function<void()> holding_;
  int sent_ = 0;
};

// Stands still where the test wants it until released.
class Gate {
 public:
  // Announces itself first, then blocks; the wait gives up the mutex, without which `open` could
  // never get in. Once the gate is open, a later call passes straight through.
  void stand() {
    std::unique_lock<std::mutex> lock(mutex_);
    standing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // `standing_` is never cleared, so this also returns if the other thread arrived before the
  // call.
  void waitUntilStanding() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return standing_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool standing_ = false;
  bool open_ = false;
};

// What a run that is ended at once says of a device, in each phase: its
// record is read while the job still runs. A device that took the end code
// is updated, also while the update pauses before its final message.
TEST(DeviceJobEndedEarly, TheOutcomeIsWhatIsKnownOfTheDevice) {
  struct Case {
    const char* name;
    // Counted over every report sent to the device. 7 stops before the fifth data report: 1 and 2
    // are the start and erase codes, and 3 to 6 brought four of the 16 blocks, hence 25 %. By the
    // same count the data ends at 18, so 19 is the version and 20 the end code.
    int heldReport;  // 0: none; the pause is held instead
    int code;
    const char* result;
    const char* detail;
  };
  // The small device: the start code, the erase code, 16 data reports,
  // get version, end.
  const Case cases[] = {
      {"during the handshake", 1, kExitUpdateFailed, "aborted", "not started: its firmware untouched"},
      {"during the erase", 2, kExitUpdateFailed, "aborted", "in upgrade mode and maybe partly erased"},
      {"after four blocks", 7, kExitUpdateFailed, "aborted", "written up to 25 %"},
      {"at the version", 19, kExitUpdateFailed, "aborted", "written but end not confirmed"},
      {"at the end code", 20, kExitUpdateFailed, "aborted", "written but end not confirmed"},
      {"in the pause after the end", 0, kExitSuccess, "updated", "02.10.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSession loaded(Platform::Windows);
    loaded.config = smallConfig();
    std::string error;
    ASSERT_TRUE(makeImage(loaded.config, {0x02, 0x10, 0x20}, loaded.binBuffer, error)) << error;
    // Set by hand, as the image was made in memory here and did not go through a load.
    loaded.isVerifyed = true;
    Gate gate;
    class Source : public SimSet {
     public:
      Source(int held, Gate& gate) : SimSet(std::vector<SimFaults>(1)), held_(held), gate_(gate) {}
      // Wraps the ordinary simulated device, so up to the held report the job runs as it would
      // with any other.
      std::unique_ptr<CHIDDevice> create(const std::string& path) override {
        return std::make_unique<HoldingDevice>(SimSet::create(path), held_, [this] { gate_.stand(); });
      }

     private:
      const int held_;
      Gate& gate_;
    } source(c.heldReport, gate);
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
      TerminalWindow window(sink, sink, false);
      DeviceJob job(window, source.present(loaded.config).front(), "dev1", loaded);
      ASSERT_TRUE(job.thread().start());
      const bool holdPause = c.heldReport == 0;
      // The lambda refers to locals of this block, which is sound only because the block waits for
      // the job to finish before it ends.
      job.thread().post([&] {
        job.run(source, true, [&](int) {
          // In the other cases the pause returns at once, so the job does not spend real time
          // there.
          if (holdPause) gate.stand();
        });
      });
      // From here until `gate.open()` the job stands still, so the outcome read next belongs to a
      // known point of the update.
      gate.waitUntilStanding();
      const DeviceOutcome outcome = job.outcome();
      // The checks up to `gate.open()` use EXPECT: an ASSERT would return with the gate shut and
      // the job's thread still standing at it.
      EXPECT_FALSE(job.done());
      EXPECT_EQ(outcome.device, "dev1");
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_STREQ(resultWord(outcome), c.result);
      EXPECT_EQ(outcome.detail, c.detail);
      gate.open();
      // Bounded, so that a job that hangs fails the test instead of stopping the whole run.
      ASSERT_TRUE(job.thread().waitDone(std::chrono::seconds(60)));
      EXPECT_TRUE(job.done());
    }
    std::fclose(sink);
  }
}

// A source whose devices come one per look, and a clock that moves only
// when the wait sleeps.
class Arriving : public IDeviceSource {
 public:
  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override {
    std::vector<HIDDeviceInfo> found;
    // Uses the number of earlier looks: the first look finds none, the second one, and so on until
    // `total` is reached.
    for (int i = 0; i < std::min(looks, total); ++i) {
      HIDDeviceInfo info;
      info.path = "dev" + std::to_string(i + 1);
      found.push_back(info);
    }
    ++looks;
    return found;
  }
  // Waiting only lists devices and opens none, so there is nothing to create.
  std::unique_ptr<CHIDDevice> create(const std::string&) override { return nullptr; }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }
  int looks = 0;
  int total = 0;
};

TEST(FlashManyWait, WaitsForTheCountOfDevicesWithinItsBound) {
  struct Case {
    const char* name;
    int arriving;
    int count;
    int boundSeconds;
    bool came;
    // The seconds are rounded up. The expected values need three sleeps to stay under a second and
    // four to fill it: with sleeps of 250 ms, a bound of 5 leaves 5, 4.75, 4.5, 4.25 and 4, shown
    // as 5, 5, 5, 5 and 4.
    std::vector<std::string> ticks;  // "present/seconds left" at each look
  };
  const Case cases[] = {
      {"all there at the second look", 4, 1, 5, true, {"0/5", "1/5"}},
      {"one by one until four", 4, 4, 5, true, {"0/5", "1/5", "2/5", "3/5", "4/4"}},
      {"too few ever come", 2, 3, 1, false, {"0/1", "1/1", "2/1", "2/1", "2/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arriving source;
    source.total = c.arriving;
    WaitClock::Clock::time_point now{};
    // The first function reads the time and the second stands in for sleeping by moving it on, so
    // the test takes no real time and its ticks are the same on every run.
    const WaitClock clock{[&now] { return now; }, [&now](std::chrono::milliseconds period) { now += period; }};
    std::vector<std::string> ticks;
    const bool came = waitForDevices(source, smallConfig(), {}, c.count, std::chrono::seconds(c.boundSeconds), clock,
                                     [&ticks](int present, int secondsLeft) {
                                       ticks.push_back(std::to_string(present) + "/" + std::to_string(secondsLeft));
                                     });
    EXPECT_EQ(came, c.came);
    EXPECT_EQ(ticks, c.ticks);
  }
}

// Together the cases fix the ranking, from mildest to worst: success, internal error, no device,
// failed handshake, failed update. The order of the devices does not matter, as the worst code
// stands first in some cases and last in others.
TEST(FlashManyExitCode, TheWorstFailureDecides) {
  struct Case {
    std::vector<int> codes;
    int worst;
  };
  const Case cases[] = {
      {{kExitSuccess, kExitSuccess}, kExitSuccess},
      {{kExitSuccess, kExitNoDevice}, kExitNoDevice},
      {{kExitNoDevice, kExitHandshake}, kExitHandshake},
      {{kExitUpdateFailed, kExitHandshake, kExitNoDevice}, kExitUpdateFailed},
      {{kExitInternal, kExitNoDevice}, kExitNoDevice},
      {{kExitSuccess, kExitInternal}, kExitInternal},
  };
  for (const Case& c : cases) {
    std::vector<DeviceOutcome> outcomes;
    for (int code : c.codes) outcomes.push_back({"d", code, "", 0});
    EXPECT_EQ(worstExitCode(outcomes), c.worst) << ::testing::PrintToString(c.codes);
  }
}

TEST(FlashManyOptions, SetsOfDevicesAndPerDeviceFaults) {
  struct Case {
    std::vector<std::string> args;
    // The text is compared whole, so rewording a message in the parser means changing it here too.
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{"flash", "a.bin", "--all"}, ""},
      {{"flash", "a.bin", "--serial", "S1", "--serial", "S2"}, ""},
      {{"flash", "a.bin", "--all", "--path", "dev1"},
       "--all writes every device present; it takes no --path or --serial; see updater-cli flash --help"},
      {{"connect", "--all"}, "unknown option '--all' for connect; see updater-cli connect --help"},
      {{"flash", "a.bin", "--device", "sim", "--sim-count", "3", "--sim-fault-device", "0", "--refuse", "erase"},
       "--sim-fault-device takes a device number from 1 to 16, not '0'"},
      {{"flash", "a.bin", "--all", "--wait=5", "--count", "4"}, ""},
      {{"flash", "a.bin", "--wait=5", "--count", "4"}, "--count needs --all; see updater-cli flash --help"},
      {{"flash", "a.bin", "--all", "--count", "4"}, "--count needs --wait; see updater-cli flash --help"},
      {{"flash", "a.bin", "--all", "--wait", "--count", "0"}, "--count takes a number of devices from 1 to 256, not '0'"},
      {{"flash", "a.bin", "--sim-fault-device", "2", "--refuse", "erase"},
       "'--sim-fault-device' needs --device sim; see updater-cli flash --help"},
      {{"flash", "a.bin", "--all", "--device", "sim", "--sim-count", "3", "--sim-fault-device", "3", "--refuse",
        "erase"},
       ""},
      {{"flash", "a.bin", "--all", "--device", "sim", "--sim-count", "3", "--sim-fault-device", "4", "--refuse",
        "erase"},
       "--sim-fault-device 4 names no device: --sim-count is 3"},
      {{"flash", "a.bin", "--device", "sim", "--sim-fault-device", "2", "--refuse", "erase"},
       "--sim-fault-device 2 names no device: --sim-count is 1"},
      {{"simulate", "--listen", "0", "--count", "2", "--sim-fault-device", "2", "--refuse", "erase"}, ""},
      {{"simulate", "--listen", "0", "--count", "2", "--sim-fault-device", "3", "--refuse", "erase"},
       "--sim-fault-device 3 names no device: --count is 2"},
  };
  for (const Case& c : cases) {
    const ParseResult parsed = parseCommandLine(c.args);
    // A command line that is accepted counts as an empty error, so one comparison covers both a
    // wrong message and a wrong acceptance or refusal.
    EXPECT_EQ(parsed.ok ? "" : parsed.error, c.error) << ::testing::PrintToString(c.args);
  }
  // Fault options before the first `--sim-fault-device` go to every device, and those after one go
  // to the device it names, until the next. So 9 ms reaches all three, the refused erase device 2
  // alone and the vanishing device 3 alone.
  const ParseResult parsed = parseCommandLine(
      {"flash", "a.bin", "--device", "sim", "--sim-count", "3", "--late-ms", "9", "--sim-fault-device", "2",
       "--refuse", "erase:1", "--sim-fault-device", "3", "--vanish-after", "4"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const std::vector<SimFaults>& faults = parsed.options.simFaults;
  // One entry per simulated device, also for one without faults of its own; device number n is at
  // index n - 1.
  ASSERT_EQ(faults.size(), 3u);
  for (const SimFaults& device : faults) EXPECT_EQ(device.lateMs, 9);
  EXPECT_TRUE(faults[0].perCommand.empty());
  // -1 means that the device never vanishes; 0 could not say so, being a count itself.
  EXPECT_EQ(faults[0].vanishAfter, -1);
  ASSERT_EQ(faults[1].perCommand.size(), 1u);
  EXPECT_EQ(faults[1].perCommand[0].type, SimFaultType::Refuse);
  EXPECT_EQ(faults[1].perCommand[0].command, SimCommand::Erase);
  // The number after the colon in "erase:1".
  EXPECT_EQ(faults[1].perCommand[0].count, 1);
  EXPECT_EQ(faults[1].vanishAfter, -1);
  EXPECT_TRUE(faults[2].perCommand.empty());
  EXPECT_EQ(faults[2].vanishAfter, 4);
}

}  // namespace
