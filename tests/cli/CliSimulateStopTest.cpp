// updater-cli simulate ends on Ctrl-C and kill also while a device spends a
// long report time on a host's report, instead of holding its port (and
// telling later hosts the device is busy) until the time is up.

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "transport/loopback/LoopbackIo.h"
#include "transport/loopback/LoopbackSocket.h"

namespace {

constexpr std::chrono::milliseconds kLineLimit{30000};

// A host that speaks the wire itself, so that it knows when its report
// has been sent.
class RawHost {
 public:
  explicit RawHost(int port) { socket_.connectLocal(static_cast<uint16_t>(port)); }

  int localPort() const { return socket_.localPort(); }

  // The 4 id bytes the device sends first: once they are here, the device
  // serves this connection.
  bool readIds() {
    uint8_t ids[loopback::kIdSize];
    size_t filled = 0;
    return loopback::recvAll(socket_, ids, sizeof ids, filled, static_cast<int>(kLineLimit.count())) ==
           CLoopbackSocket::Io::Ok;
  }

  bool sendStartCode() {
    uint8_t report[loopback::kReportSize] = {0x55, 0x4F, 0xC4};
    return loopback::sendAll(socket_, report, sizeof report, static_cast<int>(kLineLimit.count())) ==
           CLoopbackSocket::Io::Ok;
  }

 private:
  CLoopbackSocket socket_;
};

// The bytes the device's end of the connection from `hostPort` has not read
// yet, from the kernel's table of TCP sockets; -1 while there is no such end.
long unreadAtDevice(int devicePort, int hostPort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto portOf = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (portOf(local) != devicePort || portOf(remote) != hostPort) continue;
    return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return -1;
}

class CliSimulateStopTest : public CliFixture {};

TEST_F(CliSimulateStopTest, ASignalEndsSimulateInTheMiddleOfAReportTime) {
  struct Case {
    const char* name;
    int signal;
    int count;   // devices simulated
    int device;  // the one the host reports to: the first runs on the main thread, others on their own
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, 1, 1},
      {"kill", SIGTERM, 1, 1},
      {"kill, the second of two devices", SIGTERM, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An hour per report: only a wait that stop cuts short ends in time.
    ChildProcess simulator(commandLine("simulate --config {dir}/dev.xml --listen 0 --report-time-ms 3600000 --count " +
                                       std::to_string(c.count)));
    int port = 0;
    for (int i = 1; i <= c.count; ++i) {
      std::string line;
      ASSERT_TRUE(simulator.readLine(line, kLineLimit)) << simulator.err();
      if (i == c.device) port = std::stoi(line.substr(line.rfind(':') + 1));
    }
    RawHost host(port);
    ASSERT_NE(host.localPort(), 0);
    ASSERT_TRUE(host.readIds());
    ASSERT_TRUE(host.sendStartCode());
    // The device has the report once its end has read it; it then spends
    // the report time before it answers.
    const auto deadline = ChildProcess::Clock::now() + kLineLimit;
    while (unreadAtDevice(port, host.localPort()) != 0) {
      ASSERT_LT(ChildProcess::Clock::now(), deadline) << "the device never read the report";
      std::this_thread::yield();
    }

    simulator.signal(c.signal);

    // A safety bound, not the thing measured: before, only SIGKILL ended it.
    const bool ended = simulator.wait(kLineLimit);
    EXPECT_TRUE(ended) << "simulate still runs an hour's report time";
    if (!ended) continue;
    EXPECT_EQ(simulator.exitCode(), 0);
    EXPECT_EQ(simulator.err(), "");
  }
}

}  // namespace
