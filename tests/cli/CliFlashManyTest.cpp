// flash --all as a user runs it against simulated devices in the program's
// own process, each with faults of its own: the summary, the exit code and
// the lines into a pipe, each naming its device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "tests/cli/CliFixture.h"

namespace {

// Runs `flash --all` on the image that SetUp makes and compares the exit code, the summary at the
// end of standard output, and the messages and progress lines that run() splits from standard
// error. With --json the events on standard output are sorted by device first, since those of
// different devices may interleave. Times vary between runs, so tail() masks them and the summary
// rows can be compared as literal text.
class CliFlashMany : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    // makeImage() asserts inside itself, which only leaves that function; the macro makes such a
    // failure end SetUp too, so no test body runs without fw.bin.
    ASSERT_NO_FATAL_FAILURE(makeImage());
  }

  // The time column varies: "0.1 s" becomes "T".
  static std::vector<std::string> tail(const std::vector<std::string>& out, size_t rows) {
    // Without the min, output shorter than `rows` would put the start before begin(); now the
    // comparison just fails and shows the lines there are.
    std::vector<std::string> last(out.end() - static_cast<long>(std::min(rows, out.size())), out.end());
    // The match takes one space and puts one back, so "0.1 s" with four spaces after it becomes
    // "T" with four, and the expected rows still check the padding. Versions such as 01.02.03 have
    // no " s " and stay.
    for (std::string& line : last) line = std::regex_replace(line, std::regex("[0-9]+\\.[0-9] s "), "T ");
    return last;
  }
};

TEST_F(CliFlashMany, EachSimulatedDeviceKeepsItsOwnFaults) {
  // Each fault belongs to the device named before it: sim:2 refuses the erase and sim:3 vanishes
  // later, during the data, so the two rows must show different errors.
  const Run result = run(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all --device sim --sim-count 4 "
      "--sim-fault-device 2 --refuse erase --sim-fault-device 3 --vanish-after 4");
  // One failed device is enough for 7, even though two others were updated.
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(tail(result.out, 6), (std::vector<std::string>{"device  result         time     version or message",
                                                           "sim:1   updated        T    01.02.03",
                                                           "sim:2   update failed  T    Device erase flash error(1135)",
                                                           "sim:3   update failed  T    Device download data Error(1276)",
                                                           "sim:4   updated        T    01.02.03",
                                                           "2 of 4 devices updated, 2 failed"}));
  // Into a pipe the progress lines name their device, and the two that
  // finished reached 100%.
  for (const char* device : {"sim:1", "sim:4"}) {
    const std::regex done(std::string("progress: ") + device + " [a-z]+ 100%.*");
    EXPECT_TRUE(std::any_of(result.progress.begin(), result.progress.end(),
                            [&](const std::string& line) { return std::regex_match(line, done); }))
        << device;
  }
  // The checks above need matching lines, so this loop can't pass on an empty list unnoticed.
  for (const std::string& line : result.progress) {
    EXPECT_TRUE(std::regex_match(line, std::regex("progress: sim:[1-4] .*"))) << line;
  }
}

// With --json every event of a device names it (only the image's, loaded
// once before any device, name none); each device's own events keep their
// order, whatever the others do meanwhile; one outcome per device, then the
// result.
TEST_F(CliFlashMany, JsonEventsNameTheirDevice) {
  const Run result = run(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all --device sim --sim-count 3 "
      "--sim-fault-device 2 --refuse erase --json");
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_TRUE(result.err.empty() && result.progress.empty());
  std::map<std::string, std::vector<std::string>> phases;
  std::map<std::string, int> outcomes;
  std::map<std::string, int> lastPercent;
  nlohmann::json last;
  // Latches at the first event that names a device. Until then unnamed events are skipped;
  // afterwards only the result may lack a name.
  bool devicesStarted = false;
  for (const std::string& line : result.out) {
    // With exceptions off, a line that isn't JSON gives a discarded value, so the test fails
    // showing that line instead of throwing.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    // Taken before the result is skipped, so the checks after the loop prove that the result came
    // last.
    last = event;
    const std::string kind = event.at("event");
    if (kind == "result") continue;
    devicesStarted = devicesStarted || event.contains("device");
    if (!devicesStarted) continue;
    ASSERT_TRUE(event.contains("device")) << line;
    const std::string device = event.at("device");
    EXPECT_TRUE(device == "sim:1" || device == "sim:2" || device == "sim:3") << line;
    if (kind == "phase") phases[device].push_back(event.at("phase"));
    if (kind == "outcome") outcomes[device] = event.at("exit_code");
    if (kind == "progress") {
      // A new device starts from 0 in the map, so its first percentage must be above 0 and each
      // later one higher: 10 then 20 passes, 10 then 10 fails.
      EXPECT_GT(event.at("percent").get<int>(), lastPercent[device]) << line;
      lastPercent[device] = event.at("percent");
    }
  }
  const std::vector<std::string> whole = {"connect", "erase", "writing", "version", "end"};
  EXPECT_EQ(phases["sim:1"], whole);
  EXPECT_EQ(phases["sim:2"], (std::vector<std::string>{"connect", "erase"}));
  EXPECT_EQ(phases["sim:3"], whole);
  EXPECT_EQ(lastPercent["sim:1"], 100);
  // Still 0 because sim:2 stopped at the erase and sent no progress event.
  EXPECT_EQ(lastPercent["sim:2"], 0);
  EXPECT_EQ(lastPercent["sim:3"], 100);
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{"sim:1", 0}, {"sim:2", 7}, {"sim:3", 0}}));
  EXPECT_EQ(last.at("event"), "result");
  EXPECT_EQ(last.at("exit_code"), 7);
}

// -q: the summary is the result; the log comes only when a device failed.
TEST_F(CliFlashMany, QuietKeepsTheSummary) {
  const std::string flash = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all --device sim --sim-count 2 -q";
  const Run done = run(flash);
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_TRUE(done.progress.empty());
  EXPECT_EQ(tail(done.out, 4), (std::vector<std::string>{"device  result   time     version or message",
                                                          "sim:1   updated  T    01.02.03",
                                                          "sim:2   updated  T    01.02.03",
                                                          "2 of 2 devices updated"}));
  // Together with the four rows above, this proves that the summary is all of standard output.
  EXPECT_EQ(done.out.size(), 4u);

  const Run failed = run(flash + " --sim-fault-device 1 --refuse erase");
  EXPECT_EQ(failed.exitCode, 7);
  EXPECT_TRUE(failed.progress.empty());
  EXPECT_NE(std::find(failed.out.begin(), failed.out.end(), "[sim:1] Can't erase mcu(1095)"), failed.out.end());
}

TEST_F(CliFlashMany, NothingPresentOrTooFewInTimeEndsBeforeAnyDevice) {
  struct Case {
    const char* line;
    int exitCode;
    std::string lastError;
  };
  // In the first case the devices appear only after 60 s and nothing waits for them; in the
  // second, two are there but three are required, so the one-second wait runs out. The exit codes
  // tell these apart.
  const Case cases[] = {
      {"--all --device sim --sim-count 2 --appear-after-ms 60000", 5,
       "updater-cli: no device 1234:5678 is present"},
      {"--all --device sim --sim-count 2 --wait=1 --count 3", 10,
       "updater-cli: fewer than 3 devices 1234:5678 appeared within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Run result = run(std::string("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause ") + c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), c.lastError);
  }
}

}  // namespace
