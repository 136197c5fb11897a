// flash with several devices: each written on its own thread, a failing
// one leaving the others alone, the summary and the exit code saying which
// failed and why. The devices are simulated in this process, so that the
// test can read back what each flash holds.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "cli/run/FlashMany.h"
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
  explicit SimSet(const std::vector<SimFaults>& faults) {
    for (const SimFaults& f : faults) {
      devices.push_back(std::make_unique<CSimDevice>(simSettingsFor(smallConfig())));
      devices.back()->setFaults(f);
    }
  }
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
    const size_t index = std::stoul(path.substr(3)) - 1;
    return std::make_unique<CSimHIDDevice>(*devices.at(index), SimFlavour::Mac, noWait());
  }
  HIDAbsence whyAbsent(const UpdaterConfig&) override { return {}; }

  std::vector<std::unique_ptr<CSimDevice>> devices;
};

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
    const size_t seconds = line.find(" s    ");
    if (seconds != std::string::npos) {
      const size_t start = line.rfind("  ", seconds - 1);
      line.replace(start + 2, seconds + 2 - (start + 2), "T");
    }
    result.push_back(line);
  }
  return result;
}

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
    std::ofstream(configPath_, std::ios::binary) << smallConfigDocument();
    std::string error;
    ASSERT_TRUE(makeImage(smallConfig(), {0x02, 0x10, 0x20}, image_, error)) << error;
    ASSERT_TRUE(image_.SaveFile(imagePath_));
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

  CliOptions options(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"flash", imagePath_, "--config", configPath_, "--no-pause"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ParseResult parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.options;
  }

  int flash(SimSet*& devices, const std::vector<SimFaults>& deviceFaults, const std::vector<std::string>& extra,
            IPowerRequest* power = nullptr) {
    auto source = std::make_unique<SimSet>(deviceFaults);
    devices = source.get();
    if (onCreated_) onCreated_(*devices);
    choice_ = std::make_unique<DeviceChoice>(std::move(source));
    TerminalWindow window(out_, err_, false);
    if (power) return runFlashMany(options(extra), window, *choice_, power);
    return runFlash(options(extra), window, *choice_);
  }
  std::function<void(const SimSet&)> onCreated_;

  static std::vector<std::string> linesOf(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    std::string line;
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
    if (lines.size() < rows) return lines;
    return withoutTimes(std::vector<std::string>(lines.end() - static_cast<long>(rows), lines.end()));
  }

  // Whether the device's flash holds every section of the image.
  bool holdsImage(const CSimDevice& device) const {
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
  std::unique_ptr<DeviceChoice> choice_;
};

TEST_F(FlashMany, FourDevicesAreAllWrittenWithTheImage) {
  SimSet* devices = nullptr;
  EXPECT_EQ(flash(devices, {{}, {}, {}, {}}, {"--all"}), kExitSuccess);
  for (size_t i = 0; i < devices->devices.size(); ++i) {
    EXPECT_TRUE(holdsImage(*devices->devices[i])) << "dev" << i + 1;
    EXPECT_FALSE(devices->devices[i]->inUpgradeMode()) << "dev" << i + 1 << " was sent the end code";
  }
  EXPECT_EQ(summary(6), (std::vector<std::string>{"device  result   time     version or message",
                                                  "dev1    updated  T    02.10.20",
                                                  "dev2    updated  T    02.10.20",
                                                  "dev3    updated  T    02.10.20",
                                                  "dev4    updated  T    02.10.20",
                                                  "4 of 4 devices updated"}));
  // Every log line of an update names its device.
  const std::vector<std::string> out = linesOf(out_);
  for (int i = 1; i <= 4; ++i) {
    const std::string prefix = "[dev" + std::to_string(i) + "] ";
    EXPECT_NE(std::find(out.begin(), out.end(), prefix + "Current version: vFF.FF.FF"), out.end()) << prefix;
    EXPECT_NE(std::find(out.begin(), out.end(), prefix + "Update complete. New version is 02.10.20"), out.end())
        << prefix;
  }
}

TEST_F(FlashMany, OneRefusingTheEraseAndOneVanishingLeaveTheOthersWritten) {
  SimSet* devices = nullptr;
  const int code = flash(devices, {{}, faults({"--refuse=erase"}), faults({"--vanish-after=4"}), {}}, {"--all"});
  EXPECT_EQ(code, kExitUpdateFailed);
  EXPECT_TRUE(holdsImage(*devices->devices[0]));
  EXPECT_FALSE(holdsImage(*devices->devices[1]));
  EXPECT_FALSE(holdsImage(*devices->devices[2]));
  EXPECT_TRUE(holdsImage(*devices->devices[3]));
  EXPECT_FALSE(devices->devices[2]->isPresent());
  EXPECT_EQ(summary(6), (std::vector<std::string>{"device  result         time     version or message",
                                                  "dev1    updated        T    02.10.20",
                                                  "dev2    update failed  T    Device erase flash error(1135)",
                                                  "dev3    update failed  T    Device download data Error(1276)",
                                                  "dev4    updated        T    02.10.20",
                                                  "2 of 4 devices updated, 2 failed"}));
}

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
  onCreated_ = [&power](const SimSet& set) { power.devices = &set; };
  SimSet* devices = nullptr;
  EXPECT_EQ(flash(devices, {{}, faults({"--refuse=erase"}), {}}, {"--all"}, &power), kExitUpdateFailed);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"acquire after 0 reports",
                                                   "release after " + std::to_string(power.reports()) + " reports"}));
  EXPECT_TRUE(holdsImage(*devices->devices[0]));
  EXPECT_TRUE(holdsImage(*devices->devices[2]));
}

// A source whose devices come one per look, and a clock that moves only
// when the wait sleeps.
class Arriving : public IDeviceSource {
 public:
  std::vector<HIDDeviceInfo> present(const UpdaterConfig&) override {
    std::vector<HIDDeviceInfo> found;
    for (int i = 0; i < std::min(looks, total); ++i) {
      HIDDeviceInfo info;
      info.path = "dev" + std::to_string(i + 1);
      found.push_back(info);
    }
    ++looks;
    return found;
  }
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
    EXPECT_EQ(parsed.ok ? "" : parsed.error, c.error) << ::testing::PrintToString(c.args);
  }
  const ParseResult parsed = parseCommandLine(
      {"flash", "a.bin", "--device", "sim", "--sim-count", "3", "--late-ms", "9", "--sim-fault-device", "2",
       "--refuse", "erase:1", "--sim-fault-device", "3", "--vanish-after", "4"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const std::vector<SimFaults>& faults = parsed.options.simFaults;
  ASSERT_EQ(faults.size(), 3u);
  for (const SimFaults& device : faults) EXPECT_EQ(device.lateMs, 9);
  EXPECT_TRUE(faults[0].perCommand.empty());
  EXPECT_EQ(faults[0].vanishAfter, -1);
  ASSERT_EQ(faults[1].perCommand.size(), 1u);
  EXPECT_EQ(faults[1].perCommand[0].type, SimFaultType::Refuse);
  EXPECT_EQ(faults[1].perCommand[0].command, SimCommand::Erase);
  EXPECT_EQ(faults[1].perCommand[0].count, 1);
  EXPECT_EQ(faults[1].vanishAfter, -1);
  EXPECT_TRUE(faults[2].perCommand.empty());
  EXPECT_EQ(faults[2].vanishAfter, 4);
}

}  // namespace
