// updater-cli against a simulated device that another updater-cli process
// hosts on loopback, and the update's refusal to be interrupted.
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "CliFixture.h"

namespace {

constexpr std::chrono::milliseconds kLineLimit{30000};

class CliLoopbackTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    const Run made = run("make-image {dir}/fw.bin --config {dir}/dev.xml --version 01.02.03");
    ASSERT_EQ(made.exitCode, 0);
  }

  // Starts `updater-cli simulate` and reads the port from the line it
  // prints once it listens.
  std::unique_ptr<ChildProcess> startSimulator(const std::string& options, int& port) {
    auto simulator = std::make_unique<ChildProcess>(
        commandLine("simulate --config {dir}/dev.xml --listen 0 " + options));
    std::string line;
    EXPECT_TRUE(simulator->readLine(line, kLineLimit)) << simulator->err();
    std::smatch match;
    const std::regex listening("Simulated device 1234:5678 listening on 127\\.0\\.0\\.1:([0-9]+)");
    EXPECT_TRUE(std::regex_match(line, match, listening)) << line;
    port = match.empty() ? 0 : std::stoi(match[1]);
    return simulator;
  }

  std::vector<std::string> connectedLines() const {
    std::vector<std::string> expected = startupLines();
    for (const char* line : {"Open {dir}/fw.bin", "Verify bin file", "Bin verify passed", "",
                             "Current version: vFF.FF.FF"}) {
      expected.push_back(expand(line));
    }
    return expected;
  }

  std::string flashOver(int port) const {
    return "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device tcp:" + std::to_string(port);
  }
};

TEST_F(CliLoopbackTest, FlashWritesTheDeviceHostedByAnotherProcess) {
  int port = 0;
  std::unique_ptr<ChildProcess> simulator = startSimulator("", port);
  ASSERT_NE(port, 0);

  const Run flashed = run(flashOver(port));
  std::vector<std::string> expected = connectedLines();
  expected.push_back("Update complete. New version is 01.02.03");
  EXPECT_EQ(flashed.exitCode, 0);
  EXPECT_EQ(flashed.out, expected);

  // The device now reports the version bytes it holds in its flash.
  const Run connected =
      run("connect --config {dir}/dev.xml --device tcp:" + std::to_string(port));
  EXPECT_EQ(connected.exitCode, 0);
  EXPECT_EQ(connected.out.back(), "Current version: v01.02.03");

  simulator->signal(SIGTERM);
  ASSERT_TRUE(simulator->wait(kLineLimit));
  EXPECT_EQ(simulator->exitCode(), 0) << "ends cleanly on kill";
  EXPECT_EQ(simulator->err(), "");

  const Run gone = run("connect --config {dir}/dev.xml --device tcp:" + std::to_string(port));
  EXPECT_EQ(gone.exitCode, 5);
  EXPECT_EQ(gone.out.back(), "Can't find device");
}

TEST_F(CliLoopbackTest, FaultsOfTheSimulatingProcessReachTheLog) {
  struct Case {
    const char* faults;
    int exitCode;
    std::vector<std::string> more;
  };
  const Case cases[] = {
      {"--refuse data:1", 0, {"Can't write data(1236)", "Update complete. New version is 01.02.03"}},
      {"--refuse end", 7,
       {"Can't enter into end mode(1447)", "Can't enter into end mode(1447)", "Write end code fail(1487)"}},
      // Start, erase and 8 blocks are answered; the ninth block's reply
      // never comes because the device went, and the retry cannot be sent.
      // The first block's reply comes half a time-out late, while the host
      // waits for it after the failed read: dropped, and the block resent.
      {"--late data:1", 0, {"Read data reply fail(1225)", "Update complete. New version is 01.02.03"}},
      {"--vanish-after 10", 7,
       {"Read data reply fail(1225)", "Write data fail(1211)", "Device download data Error(1276)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    int port = 0;
    std::unique_ptr<ChildProcess> simulator = startSimulator(c.faults, port);
    ASSERT_NE(port, 0);
    const Run flashed = run(flashOver(port));
    std::vector<std::string> expected = connectedLines();
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(flashed.exitCode, c.exitCode);
    EXPECT_EQ(flashed.out, expected);
    EXPECT_EQ(flashed.err, std::vector<std::string>{c.more.back()});
  }
}

// The process hosting the device dies in the middle of the update: the run
// ends with the final message of the command it was at, without hanging.
TEST_F(CliLoopbackTest, DeviceProcessKilledDuringTheUpdate) {
  int port = 0;
  std::unique_ptr<ChildProcess> simulator = startSimulator("--report-time-ms 50", port);
  ASSERT_NE(port, 0);
  ChildProcess flash(commandLine(flashOver(port)));
  std::string line;
  do {
    ASSERT_TRUE(flash.readLine(line, kLineLimit)) << flash.out();
  } while (line.rfind("Current version:", 0) != 0);

  simulator->signal(SIGKILL);

  ASSERT_TRUE(flash.wait(kRunLimit)) << "hangs once the device has gone";
  EXPECT_EQ(flash.exitCode(), 7);
  const std::vector<std::string> out = lines(flash.out());
  const std::string last = out.back();
  EXPECT_TRUE(last == "Device erase flash error(1135)" || last == "Device download data Error(1276)")
      << last;
  EXPECT_EQ(lines(flash.err()), std::vector<std::string>{last});
}

TEST_F(CliLoopbackTest, APortInUseIsRefusedWithOneLine) {
  int port = 0;
  std::unique_ptr<ChildProcess> first = startSimulator("", port);
  ASSERT_NE(port, 0);
  const Run second = run("simulate --config {dir}/dev.xml --listen " + std::to_string(port));
  EXPECT_EQ(second.exitCode, 8);
  EXPECT_TRUE(second.out.empty());
  EXPECT_EQ(second.err, std::vector<std::string>{"updater-cli: can't listen on 127.0.0.1:" +
                                                 std::to_string(port) + " (port in use?)"});
}

bool blocksSigint(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
  }
  return false;
}

// Like the desktop programs, which refuse to close during an update, Ctrl-C
// does not cut the device off halfway; the update ends as it would have.
TEST_F(CliLoopbackTest, CtrlCDuringTheUpdateIsHeldBack) {
  ChildProcess flash(commandLine(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --report-time-ms 50"));
  std::string line;
  do {
    ASSERT_TRUE(flash.readLine(line, kLineLimit)) << flash.out();
  } while (line.rfind("Current version:", 0) != 0);
  // The update holds the signal from its start; wait for that, as long as
  // it takes, instead of guessing a delay.
  const auto deadline = ChildProcess::Clock::now() + kLineLimit;
  while (!blocksSigint(flash.pid())) {
    ASSERT_LT(ChildProcess::Clock::now(), deadline) << "the update never held Ctrl-C back";
    std::this_thread::yield();
  }

  flash.signal(SIGINT);

  ASSERT_TRUE(flash.wait(kRunLimit));
  EXPECT_EQ(flash.exitCode(), 0);
  EXPECT_EQ(lines(flash.out()).back(), "Update complete. New version is 01.02.03");
  EXPECT_EQ(lines(flash.err()),
            (std::vector<std::string>{"updater-cli: an update is running and cannot be interrupted",
                                      "Update complete. New version is 01.02.03"}));
}

}  // namespace
