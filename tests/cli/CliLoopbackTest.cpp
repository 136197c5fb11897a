// updater-cli against a simulated device on loopback, hosted by another
// updater-cli process or, where the test decides when it answers or how long
// it stays busy, by the test itself; and the update's refusal to be
// interrupted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"
#include "transport/loopback/LoopbackIo.h"
#include "transport/loopback/LoopbackSocket.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"

namespace {

constexpr std::chrono::milliseconds kLineLimit{30000};

// The replies of the connect step: the start code's. The update's first,
// the erase reply, comes after the update holds back the signals that
// would end the program; then the first block's.
constexpr int kEraseReply = 2;
constexpr int kFirstBlockReply = 3;

class CliLoopbackTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    // A time-out longer than any wait of the test: a host that waits for a
    // reply the test holds back waits until the test lets it come.
    writePatientDocument();
    // A time-out the late-reply cases can wait out: the host waits that long
    // again for a late reply before it sends once more.
    std::string twoSeconds = kDeviceDocument;
    twoSeconds.replace(twoSeconds.find("<timeout>1000</timeout>"), 23, "<timeout>2000</timeout>");
    write("two-seconds.xml", twoSeconds);
  }

  // A run whose first block's read failed once: it went on to the end, and
  // said so once.
  void expectCompleteAfterOneFailedRead(ChildProcess& flash) {
    ASSERT_TRUE(flash.wait(kRunLimit));
    EXPECT_EQ(flash.exitCode(), 0) << flash.err();
    std::vector<std::string> expected = connectedLines();
    expected.insert(expected.end(), {"Read data reply fail(1225)", "Update complete. New version is 01.02.03"});
    EXPECT_EQ(lines(flash.out()), expected);
  }

  // Reads the program's lines until `wanted`; fails when it ends first.
  static void readUntil(ChildProcess& child, const std::string& wanted) {
    std::string line;
    do {
      ASSERT_TRUE(child.readLine(line, kLineLimit)) << child.out() << child.err();
    } while (line != wanted);
  }

  // Starts `updater-cli simulate` and reads the port from the line it
  // prints once it listens.
  std::unique_ptr<ChildProcess> startSimulator(const std::string& options, int& port) {
    std::vector<int> ports;
    std::unique_ptr<ChildProcess> simulator = startSimulators(options, 1, ports);
    port = ports.front();
    return simulator;
  }

  // The same with `--count N`: one line, and one port, per device.
  std::unique_ptr<ChildProcess> startSimulators(const std::string& options, size_t count, std::vector<int>& ports) {
    auto simulator = std::make_unique<ChildProcess>(commandLine(
        "simulate --config {dir}/dev.xml --listen 0 " + (count == 1 ? "" : "--count " + std::to_string(count) + " ") +
        options));
    const std::regex listening("Simulated device 1234:5678 listening on 127\\.0\\.0\\.1:([0-9]+)");
    for (size_t i = 0; i < count; ++i) {
      std::string line;
      EXPECT_TRUE(simulator->readLine(line, kLineLimit)) << simulator->err();
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, listening)) << line;
      ports.push_back(match.empty() ? 0 : std::stoi(match[1]));
    }
    return simulator;
  }

  static std::string portList(const std::vector<int>& ports) {
    std::string list;
    for (int port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
    return list;
  }

  std::vector<std::string> connectedLines() const {
    // Into a pipe, without the start-up message.
    std::vector<std::string> expected;
    for (const char* line : {"Open {dir}/fw.bin", "Verify bin file", "Bin verify passed", "",
                             "Current version: vFF.FF.FF"}) {
      expected.push_back(expand(line));
    }
    return expected;
  }

  std::string flashOver(int port) const {
    return "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device tcp:" + std::to_string(port);
  }

  // Starts flash against `device` and waits until the device holds its
  // erase reply: the update runs until the test lets the device answer,
  // however slow the machine, so a request to stop always comes while it
  // runs.
  std::unique_ptr<ChildProcess> startFlashHeldAtTheErase(HostedDevice& device) {
    auto flash = std::make_unique<ChildProcess>(commandLine(
        "flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --device tcp:" + std::to_string(device.port())));
    EXPECT_TRUE(device.waitUntilHeld(kLineLimit)) << "the erase never came: " << flash->out() << flash->err();
    return flash;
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
    std::string state = "";  // the line after a failed update
  };
  const Case cases[] = {
      {"--refuse data:1", 0, {"Can't write data(1236)", "Update complete. New version is 01.02.03"}},
      {"--refuse end", 7,
       {"Can't enter into end mode(1447)", "Can't enter into end mode(1447)", "Write end code fail(1487)"},
       stateAfter("end")},
      // Start, erase and 8 blocks are answered; the ninth block's reply
      // never comes because the device went, and the retry cannot be sent.
      {"--vanish-after 10", 7,
       {"Read data reply fail(1225)", "Write data fail(1211)", "Device download data Error(1276)"},
       stateAfter("data", 50)},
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
    std::vector<std::string> err = {c.more.back()};
    if (c.exitCode != 0) err.push_back(c.state);
    EXPECT_EQ(flashed.err, err);
  }
}

// The first block's reply comes only after the host's read has given up on
// it, while the host waits for such a late reply before it sends again:
// dropped, and the block sent again. The device holds the reply until the
// host has said its read failed, so it is late whatever the machine's
// speed; the host then waits up to the time-out (2 s here) for it.
TEST_F(CliLoopbackTest, AReplyThatComesLateIsDroppedAndTheBlockSentAgain) {
  HostedDevice device(kFirstBlockReply);
  ASSERT_NE(device.port(), 0);
  ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/two-seconds.xml --no-pause --device tcp:" +
                                 std::to_string(device.port())));
  ASSERT_NO_FATAL_FAILURE(readUntil(flash, "Read data reply fail(1225)"));

  device.release();
  ASSERT_NO_FATAL_FAILURE(expectCompleteAfterOneFailedRead(flash));
  EXPECT_EQ(messages(flash.err()), std::vector<std::string>{"Update complete. New version is 01.02.03"});
}

// The process hosting the device dies in the middle of the update: the run
// ends with the final message of the command it was at, without hanging.
// The erase reply would come only after an hour, so the update is at the
// erase when the process dies, however slow the machine.
TEST_F(CliLoopbackTest, DeviceProcessKilledDuringTheUpdate) {
  int port = 0;
  std::unique_ptr<ChildProcess> simulator = startSimulator("--late erase --late-ms 3600000", port);
  ASSERT_NE(port, 0);
  ChildProcess flash(commandLine(
      "flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --device tcp:" + std::to_string(port)));
  std::string line;
  do {
    ASSERT_TRUE(flash.readLine(line, kLineLimit)) << flash.out();
  } while (line.rfind("Current version:", 0) != 0);

  simulator->signal(SIGKILL);

  ASSERT_TRUE(flash.wait(kRunLimit)) << "hangs once the device has gone";
  EXPECT_EQ(flash.exitCode(), 7);
  EXPECT_EQ(lines(flash.out()).back(), "Device erase flash error(1135)");
  EXPECT_EQ(messages(flash.err()),
            (std::vector<std::string>{"Device erase flash error(1135)", stateAfter("erase")}));
}

TEST_F(CliLoopbackTest, APortInUseIsRefusedWithOneLine) {
  int port = 0;
  std::unique_ptr<ChildProcess> first = startSimulator("", port);
  ASSERT_NE(port, 0);
  // With several devices none listens when one cannot: no line says it does.
  for (const char* count : {"", " --count 3"}) {
    SCOPED_TRACE(count);
    const Run second = run("simulate --config {dir}/dev.xml --listen " + std::to_string(port) + count);
    EXPECT_EQ(second.exitCode, 8);
    EXPECT_TRUE(second.out.empty());
    EXPECT_EQ(second.err, std::vector<std::string>{"updater-cli: can't listen on 127.0.0.1:" +
                                                   std::to_string(port) + " (port in use?)"});
  }
}

// One simulating process with three devices, each on its own port: `list`
// shows each, and one flash --all writes them at once, the fault options
// after --sim-fault-device K reaching device K only.
TEST_F(CliLoopbackTest, OneFlashWritesEveryDeviceOfASimulatingProcess) {
  struct Case {
    const char* faults;
    int exitCode;
    std::vector<std::string> rows;  // per device: result and the last column
    std::string total;
  };
  const Case cases[] = {
      {"", 0, {"updated +T +01\\.02\\.03", "updated +T +01\\.02\\.03", "updated +T +01\\.02\\.03"},
       "3 of 3 devices updated"},
      {"--sim-fault-device 2 --refuse erase", 7,
       {"updated +T +01\\.02\\.03", "update failed +T +Device erase flash error\\(1135\\)",
        "updated +T +01\\.02\\.03"},
       "2 of 3 devices updated, 1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    std::vector<int> ports;
    std::unique_ptr<ChildProcess> simulator = startSimulators(c.faults, 3, ports);
    ASSERT_EQ(ports.size(), 3u);
    const std::string device = " --device tcp:" + portList(ports);

    const Run listed = run("list --config {dir}/dev.xml" + device);
    EXPECT_EQ(listed.exitCode, 0);
    std::vector<std::string> expected;
    for (int port : ports) {
      const std::string at = std::to_string(port);
      expected.push_back("tcp:" + at + "  1234:5678  simulated device on 127.0.0.1:" + at);
    }
    EXPECT_EQ(listed.out, expected);

    const Run flashed = run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all" + device);
    EXPECT_EQ(flashed.exitCode, c.exitCode);
    ASSERT_GE(flashed.out.size(), 5u);
    const std::vector<std::string> summary(flashed.out.end() - 5, flashed.out.end());
    EXPECT_TRUE(std::regex_match(summary[0], std::regex("device +result +time +version or message"))) << summary[0];
    for (size_t i = 0; i < ports.size(); ++i) {
      const std::string row = std::regex_replace(summary[i + 1], std::regex("[0-9]+\\.[0-9] s"), "T");
      EXPECT_TRUE(std::regex_match(row, std::regex("tcp:" + std::to_string(ports[i]) + " +" + c.rows[i])))
          << summary[i + 1];
    }
    EXPECT_EQ(summary[4], c.total);

    // Each device written holds the image's version bytes in its flash.
    for (size_t i = 0; i < ports.size(); ++i) {
      const Run connected = run("connect --config {dir}/dev.xml --device tcp:" + std::to_string(ports[i]));
      EXPECT_EQ(connected.exitCode, 0);
      ASSERT_FALSE(connected.out.empty());
      EXPECT_EQ(connected.out.back(), c.rows[i].rfind("updated", 0) == 0 ? "Current version: v01.02.03"
                                                                         : "Current version: vFF.FF.FF");
    }

    simulator->signal(SIGTERM);
    ASSERT_TRUE(simulator->wait(kLineLimit)) << "every device stops on kill";
    EXPECT_EQ(simulator->exitCode(), 0);
    EXPECT_EQ(simulator->err(), "");
  }
}

TEST_F(CliLoopbackTest, ABadListOfPortsIsAUsageError) {
  std::string seventeen = "tcp:4100";
  for (int port = 4101; port <= 4116; ++port) seventeen += "," + std::to_string(port);
  for (const std::string& device : {std::string("tcp:0,4100"), std::string("tcp:4100,65536"),
                                    std::string("tcp:4100,4101,4100"), seventeen, std::string("tcp:4100,,4101")}) {
    SCOPED_TRACE(device);
    const Run listed = run("list --config {dir}/dev.xml --device " + device);
    EXPECT_EQ(listed.exitCode, 2);
    EXPECT_TRUE(listed.out.empty());
    ASSERT_EQ(listed.err.size(), 1u);
    EXPECT_EQ(listed.err[0].rfind("updater-cli: --device tcp:PORT,PORT,...: ", 0), 0u) << listed.err[0];
  }
}

const char kRefusedLine[] =
    "updater-cli: an update is running and cannot be interrupted; Ctrl-C again within 5 seconds "
    "aborts it";

// Like the desktop programs, which refuse to close during an update, Ctrl-C
// does not cut the device off halfway; the update ends as it would have.
TEST_F(CliLoopbackTest, CtrlCDuringTheUpdateIsHeldBack) {
  HostedDevice device(kEraseReply);
  ASSERT_NE(device.port(), 0);
  std::unique_ptr<ChildProcess> flash = startFlashHeldAtTheErase(device);

  flash->signal(SIGINT);
  ASSERT_TRUE(flash->waitForError(kRefusedLine, kLineLimit)) << flash->err();
  device.release();

  ASSERT_TRUE(flash->wait(kRunLimit));
  EXPECT_EQ(flash->exitCode(), 0);
  EXPECT_EQ(lines(flash->out()).back(), "Update complete. New version is 01.02.03");
  EXPECT_EQ(messages(flash->err()),
            (std::vector<std::string>{kRefusedLine, "Update complete. New version is 01.02.03"}));
}

// A device that stopped answering may leave minutes of attempts; a second
// request to stop soon after the first ends the program anyway, saying what
// it leaves the device in. Ctrl-\ is held like Ctrl-C.
TEST_F(CliLoopbackTest, ASecondRequestSoonAfterTheFirstAbortsTheUpdate) {
  struct Case {
    const char* name;
    int first;
    int second;
  };
  const Case cases[] = {{"Ctrl-C twice", SIGINT, SIGINT},
                        {"Ctrl-\\, then Ctrl-C", SIGQUIT, SIGINT},
                        {"kill twice", SIGTERM, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostedDevice device(kEraseReply);
    ASSERT_NE(device.port(), 0);
    std::unique_ptr<ChildProcess> flash = startFlashHeldAtTheErase(device);

    flash->signal(c.first);
    ASSERT_TRUE(flash->waitForError(kRefusedLine, kLineLimit)) << flash->err();
    flash->signal(c.second);

    ASSERT_TRUE(flash->wait(kRunLimit));
    EXPECT_EQ(flash->exitCode(), 7);
    EXPECT_EQ(messages(flash->err()),
              (std::vector<std::string>{
                  kRefusedLine,
                  "updater-cli: update aborted: the device is in upgrade mode and may be partly erased: run "
                  "flash again without switching it off"}));
  }
}

// Several devices, one updated and one held at its erase, ended by a second
// request: what became of each device, as text and as events, and the exit
// code of the worst; never one line for all of them.
TEST_F(CliLoopbackTest, ASecondRequestDuringSeveralUpdatesSaysWhatBecameOfEach) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    HostedDevice updated, held(kEraseReply);
    ASSERT_NE(updated.port(), 0);
    ASSERT_NE(held.port(), 0);
    const std::string first = "tcp:" + std::to_string(updated.port());
    const std::string second = "tcp:" + std::to_string(held.port());
    ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --all --device tcp:" +
                                   portList({updated.port(), held.port()}) + (json ? " --json" : "")));
    ASSERT_TRUE(held.waitUntilHeld(kLineLimit)) << flash.out() << flash.err();
    // Standard output, line by line, until a line holds all of `parts`.
    auto waitForOutput = [&flash](const std::vector<std::string>& parts) {
      std::string line;
      while (flash.readLine(line, kLineLimit)) {
        if (std::all_of(parts.begin(), parts.end(),
                        [&line](const std::string& part) { return line.find(part) != std::string::npos; })) {
          return true;
        }
      }
      return false;
    };
    if (json) {
      ASSERT_TRUE(waitForOutput({"\"device\":\"" + first + "\"", "Update complete. New version is 01.02.03"}));
      flash.signal(SIGINT);
      ASSERT_TRUE(waitForOutput({"cannot be interrupted"}));
    } else {
      ASSERT_TRUE(flash.waitForError("[" + first + "] Update complete. New version is 01.02.03", kLineLimit));
      flash.signal(SIGINT);
      ASSERT_TRUE(flash.waitForError(kRefusedLine, kLineLimit)) << flash.err();
    }
    flash.signal(SIGINT);
    ASSERT_TRUE(flash.wait(kRunLimit));
    EXPECT_EQ(flash.exitCode(), 7);

    const std::vector<std::string> out = lines(flash.out());
    if (json) {
      std::vector<nlohmann::json> events;
      for (const std::string& line : out) events.push_back(nlohmann::json::parse(line));
      std::vector<std::string> ends;
      for (const nlohmann::json& event : events) {
        if (event.at("event") == "outcome") {
          ends.push_back(event.at("device").get<std::string>() + " " + event.at("result").get<std::string>() + " " +
                         std::to_string(event.at("exit_code").get<int>()) + " " +
                         event.at("detail").get<std::string>());
        }
        if (event.at("event") == "result") ends.push_back("result " + std::to_string(event.at("exit_code").get<int>()));
      }
      EXPECT_EQ(ends, (std::vector<std::string>{first + " updated 0 01.02.03",
                                                second + " aborted 7 in upgrade mode and maybe partly erased",
                                                "result 7"}));
      EXPECT_EQ(events.back().at("event"), "result");
    } else {
      ASSERT_GE(out.size(), 4u);
      std::vector<std::string> summary(out.end() - 4, out.end());
      for (std::string& row : summary) row = std::regex_replace(row, std::regex("[0-9]+\\.[0-9] s"), "T");
      const std::string pad(first.size() - 6, ' ');
      EXPECT_EQ(summary, (std::vector<std::string>{
                             "device" + pad + "  result   time     version or message",
                             first + "  updated  T    01.02.03",
                             second + "  aborted  T    in upgrade mode and maybe partly erased",
                             "1 of 2 devices updated, 1 failed"}));
    }
    held.release();
  }
}

// A raw connection to the simulated device's port, as a stuck host holds it.
class IdleHost {
 public:
  explicit IdleHost(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~IdleHost() {
    if (fd_ >= 0) ::close(fd_);
  }
  IdleHost(const IdleHost&) = delete;
  IdleHost& operator=(const IdleHost&) = delete;

  bool connected() const { return connected_; }
  bool send(size_t count) {
    const std::string bytes(count, '\x55');
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(count);
  }
  // Reads what the device sends until it closes the connection; the bytes
  // read, or -1 when it is still open at the deadline.
  long readUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = ChildProcess::Clock::now() + timeout;
    long total = 0;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - ChildProcess::Clock::now());
      if (left.count() <= 0) return -1;
      pollfd fds{fd_, POLLIN, 0};
      if (::poll(&fds, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[64];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return total;
      total += got;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// One host that connects and then says nothing (or half a report) keeps
// every other from the simulated device only for a few time-outs.
TEST_F(CliLoopbackTest, AnIdleHostIsLetGo) {
  for (size_t sent : {size_t{0}, size_t{16}}) {
    SCOPED_TRACE(std::to_string(sent) + " bytes sent");
    int port = 0;
    std::unique_ptr<ChildProcess> simulator = startSimulator("", port);
    ASSERT_NE(port, 0);
    IdleHost idle(port);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(idle.send(sent));

    EXPECT_EQ(idle.readUntilClosed(kLineLimit), 4) << "the ids, then let go";
    const Run flashed = run(flashOver(port));
    EXPECT_EQ(flashed.exitCode, 0) << ::testing::PrintToString(flashed.err);
  }
}

std::string busyLine(int port) {
  const std::string at = std::to_string(port);
  return "updater-cli: the device is there (tcp:" + at + "  1234:5678  simulated device on 127.0.0.1:" + at +
         ") but in use by another program: close that one and try again";
}

// A host that comes while another holds the device is told the device is
// there but busy, and has it once the other let go. The device is hosted
// here, without an idle limit, so the other host holds it for as long as
// the test needs.
TEST_F(CliLoopbackTest, AHostThatComesMeanwhileIsToldTheDeviceIsBusy) {
  HostedDevice device;
  ASSERT_NE(device.port(), 0);
  {
    IdleHost idle(device.port());
    ASSERT_TRUE(idle.connected());
    const Run busy = run(flashOver(device.port()));
    EXPECT_EQ(busy.exitCode, 5);
    ASSERT_FALSE(busy.err.empty());
    EXPECT_EQ(busy.err.back(), busyLine(device.port()));
  }
  const Run flashed = run(flashOver(device.port()));
  EXPECT_EQ(flashed.exitCode, 0) << ::testing::PrintToString(flashed.err);
}

// Among several devices the one busy with another host is named as busy,
// whether it was chosen by its path or was the first one looked at.
TEST_F(CliLoopbackTest, ABusyDeviceAmongSeveralIsNamed) {
  HostedDevice one, two;
  const std::vector<int> ports = {one.port(), two.port()};
  ASSERT_NE(ports[0], 0);
  ASSERT_NE(ports[1], 0);
  const std::string device = " --device tcp:" + portList(ports);
  auto second = std::make_unique<IdleHost>(ports[1]);
  ASSERT_TRUE(second->connected());

  {
    IdleHost first(ports[0]);
    ASSERT_TRUE(first.connected());
    const Run none = run("connect --config {dir}/dev.xml" + device);
    EXPECT_EQ(none.exitCode, 5);
    ASSERT_FALSE(none.err.empty());
    EXPECT_EQ(none.err.back(), busyLine(ports[0]));
  }

  const Run chosen = run("connect --config {dir}/dev.xml --path tcp:" + std::to_string(ports[1]) + device);
  EXPECT_EQ(chosen.exitCode, 5);
  EXPECT_EQ(chosen.err, std::vector<std::string>{busyLine(ports[1])});

  // The other one is the one device there, chosen without naming it.
  const Run other = run("connect --config {dir}/dev.xml" + device);
  EXPECT_EQ(other.exitCode, 0) << ::testing::PrintToString(other.err);
  ASSERT_FALSE(other.out.empty());
  EXPECT_EQ(other.out.back(), "Current version: vFF.FF.FF");

  // flash --all names the busy one among the devices of --device: a failed
  // row with the reason a single flash would give, never left out.
  const Run all = run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --all" + device);
  EXPECT_EQ(all.exitCode, 5);
  ASSERT_GE(all.out.size(), 2u);
  const std::string busyRow = std::regex_replace(all.out[all.out.size() - 3], std::regex("[0-9]+\\.[0-9] s"), "T");
  EXPECT_EQ(busyRow, "tcp:" + std::to_string(ports[1]) + "  not found  T    " + busyLine(ports[1]).substr(13));
  EXPECT_EQ(all.out.back(), "1 of 2 devices updated, 1 failed");
}

// A port that is bound but never listens: a connection to it is refused,
// and no other test can start a device there meanwhile.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Why a loopback device was not found names what was wrong with it, after
// an open and after a --wait that ran out: nothing listens on its port (not
// "connect it by USB"), or it is there but busy with another host.
TEST_F(CliLoopbackTest, NothingListeningAndABusyDeviceAreNamedAlsoAfterAWait) {
  std::string slower = kDeviceDocument;
  slower.replace(slower.find("<timeout>1000</timeout>"), 23, "<timeout>5000</timeout>");
  write("slower.xml", slower);
  // The idle host is let go only after three time-outs, long after the last
  // run here.
  auto simulator = std::make_unique<ChildProcess>(commandLine("simulate --config {dir}/slower.xml --listen 0"));
  std::string listening;
  ASSERT_TRUE(simulator->readLine(listening, kLineLimit)) << simulator->err();
  const int busyPort = std::stoi(listening.substr(listening.rfind(':') + 1));
  IdleHost idle(busyPort);
  ASSERT_TRUE(idle.connected());
  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);

  const std::string none = std::to_string(closed.port());
  const std::string busy = std::to_string(busyPort);
  const std::string nothingListens = "updater-cli: nothing listens on 127.0.0.1 port " + none +
                                     ": start a simulated device there with updater-cli simulate --listen " + none;
  const std::string isBusy = "updater-cli: the device is there (tcp:" + busy +
                             "  1234:5678  simulated device on 127.0.0.1:" + busy +
                             ") but in use by another program: close that one and try again";
  const std::string waiting =
      "updater-cli: waiting for the device in upgrade mode: hold MODE and switch it on (at most 1 s)";
  const std::string nothingCame = "updater-cli: no device 1234:5678 appeared within 1 s";
  const std::string notFound = "Can't find device, please connect device!";
  const struct {
    const char* name;
    std::string line;
    int exitCode;
    std::vector<std::string> err;
  } cases[] = {
      {"nothing listening", "connect --device tcp:" + none, 5, {notFound, nothingListens}},
      {"nothing listening, flash", "flash {dir}/fw.bin --no-pause --device tcp:" + none, 5,
       {notFound, nothingListens}},
      {"nothing listening, named by --path", "connect --device tcp:" + none + " --path tcp:" + none, 5,
       {notFound, nothingListens}},
      {"nothing listening, after --wait", "connect --wait=1 --device tcp:" + none, 10,
       {waiting, nothingCame, nothingListens}},
      {"busy, after --wait", "connect --wait=1 --device tcp:" + busy, 10, {waiting, nothingCame, isBusy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": updater-cli " + c.line);
    const Run result = run(c.line + " --config {dir}/slower.xml");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.err);
  }
}

// Ctrl-C during flash --all is held back as for one device: its line is
// said once, every device goes on, and the run ends as it would have. Each
// device holds its erase reply until the line is there, so the request
// comes while every update runs (and after every device's thread has
// started).
TEST_F(CliLoopbackTest, CtrlCDuringAFlashOfSeveralDevicesIsHeldBack) {
  std::vector<std::unique_ptr<HostedDevice>> devices;
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(std::make_unique<HostedDevice>(kEraseReply));
    ports.push_back(devices.back()->port());
    ASSERT_NE(ports.back(), 0);
  }
  ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --all --device tcp:" +
                                 portList(ports)));
  for (auto& device : devices) ASSERT_TRUE(device->waitUntilHeld(kLineLimit)) << flash.out() << flash.err();

  flash.signal(SIGINT);
  ASSERT_TRUE(flash.waitForError(kRefusedLine, kLineLimit)) << flash.err();
  for (auto& device : devices) device->release();

  ASSERT_TRUE(flash.wait(kRunLimit));
  EXPECT_EQ(flash.exitCode(), 0) << flash.err();
  ASSERT_FALSE(lines(flash.out()).empty());
  EXPECT_EQ(lines(flash.out()).back(), "3 of 3 devices updated");
  const std::vector<std::string> err = messages(flash.err());
  EXPECT_EQ(std::count(err.begin(), err.end(), kRefusedLine), 1) << ::testing::PrintToString(err);
}

// A loopback device that sends one reply in two pieces: the first half, and
// the rest only once the test lets it (after the host's read gave up on the
// reply). It speaks the wire itself, and counts the reports it answers.
class SplittingDevice {
 public:
  explicit SplittingDevice(int splitReply) : device_(simSettingsFor(smallConfig())), splitReply_(splitReply) {
    if (listener_.listenLocal(0)) thread_ = std::thread([this] { serve(); });
  }
  ~SplittingDevice() { stop(); }
  SplittingDevice(const SplittingDevice&) = delete;
  SplittingDevice& operator=(const SplittingDevice&) = delete;

  int port() const { return thread_.joinable() ? listener_.localPort() : 0; }

  // The rest of the split reply goes out.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  // Once the host has ended: the device stops; what it counted can be read.
  void stop() {
    release();
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int reports() const { return reports_; }
  std::string flash(uint32_t mcuAddress, uint32_t length) const {
    std::string bytes(length, '\0');
    if (!device_.readFlash(mcuAddress, reinterpret_cast<uint8_t*>(&bytes[0]), length)) return "";
    return bytes;
  }

 private:
  static constexpr int kStopCheckMs = 50;

  void serve() {
    CLoopbackSocket connection;
    while (!stopping_ && listener_.accept(kStopCheckMs, connection) != CLoopbackSocket::Io::Ok) {
    }
    if (!connection.isOpen()) return;
    const uint8_t ids[loopback::kIdSize] = {
        static_cast<uint8_t>(device_.vid() >> 8), static_cast<uint8_t>(device_.vid()),
        static_cast<uint8_t>(device_.pid() >> 8), static_cast<uint8_t>(device_.pid())};
    if (loopback::sendAll(connection, ids, sizeof ids, kStopCheckMs * 20) != CLoopbackSocket::Io::Ok) return;
    uint8_t report[loopback::kReportSize];
    size_t filled = 0;
    int replies = 0;
    while (!stopping_) {
      const CLoopbackSocket::Io io = loopback::recvAll(connection, report, sizeof report, filled, kStopCheckMs);
      if (io == CLoopbackSocket::Io::TimedOut) continue;
      if (io != CLoopbackSocket::Io::Ok) return;
      filled = 0;
      ++reports_;
      const SimAnswer answer = device_.handleReport(report, sizeof report);
      if (answer.kind != SimAnswer::Kind::Reply) continue;
      const size_t half = answer.reply.size() / 2;
      if (++replies == splitReply_) {
        loopback::sendAll(connection, answer.reply.data(), half, kStopCheckMs * 20);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return released_; });
        lock.unlock();
        loopback::sendAll(connection, answer.reply.data() + half, answer.reply.size() - half, kStopCheckMs * 20);
      } else {
        loopback::sendAll(connection, answer.reply.data(), answer.reply.size(), kStopCheckMs * 20);
      }
    }
  }

  CSimDevice device_;
  const int splitReply_;
  CLoopbackSocket listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int reports_ = 0;
  std::thread thread_;
};

// The first block's reply comes in two pieces, the second only after the
// host's read has given up on it: the time-out rule applies to the whole
// reply (the read failed, the block is sent again), and the late half does
// not shift the replies after it, so the update ends complete.
TEST_F(CliLoopbackTest, AReplyInTwoPiecesAcrossTheReadTimeOutKeepsTheFraming) {
  SplittingDevice device(kFirstBlockReply);
  ASSERT_NE(device.port(), 0);
  ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/two-seconds.xml --no-pause --device tcp:" +
                                 std::to_string(device.port())));
  ASSERT_NO_FATAL_FAILURE(readUntil(flash, "Read data reply fail(1225)"));

  device.release();
  ASSERT_NO_FATAL_FAILURE(expectCompleteAfterOneFailedRead(flash));
  device.stop();
  // Start, erase, 16 blocks with the first sent twice, get version and end.
  EXPECT_EQ(device.reports(), 21);
  EXPECT_EQ(device.flash(0x8000, 0x80) + device.flash(0x9000, 0x80), read("fw.bin"));
}

}  // namespace
