// flash --all as a user runs it against simulated devices in the program's
// own process, each with faults of its own: the summary, the exit code and
// the lines into a pipe, each naming its device.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/cli/CliFixture.h"

namespace {

class CliFlashMany : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_EQ(run("make-image {dir}/fw.bin --config {dir}/dev.xml --image-version 01.02.03").exitCode, 0);
  }

  // The time column varies: "0.1 s" becomes "T".
  static std::vector<std::string> tail(const std::vector<std::string>& out, size_t rows) {
    std::vector<std::string> last(out.end() - static_cast<long>(std::min(rows, out.size())), out.end());
    for (std::string& line : last) line = std::regex_replace(line, std::regex("[0-9]+\\.[0-9] s "), "T ");
    return last;
  }
};

TEST_F(CliFlashMany, EachSimulatedDeviceKeepsItsOwnFaults) {
  const Run result = run(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all --device sim --sim-count 4 "
      "--sim-fault-device 2 --refuse erase --sim-fault-device 3 --vanish-after 4");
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
  for (const std::string& line : result.progress) {
    EXPECT_TRUE(std::regex_match(line, std::regex("progress: sim:[1-4] .*"))) << line;
  }
}

TEST_F(CliFlashMany, NothingPresentOrTooFewInTimeEndsBeforeAnyDevice) {
  struct Case {
    const char* line;
    int exitCode;
    std::string lastError;
  };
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
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), c.lastError);
  }
}

}  // namespace
