// updater-cli simulate ends on Ctrl-C and kill also while a device spends a
// long report time on a host's report, instead of holding its port (and
// telling later hosts the device is busy) until the time is up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/CliFixture.h"

namespace {

constexpr std::chrono::milliseconds kLineLimit{30000};

// A host that speaks the wire itself, so that it knows when its report
// has been sent.
class RawHost {
 public:
  explicit RawHost(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) localPort_ = ntohs(address.sin_port);
  }
  ~RawHost() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  int localPort() const { return localPort_; }

  // The 4 id bytes the device sends first: once they are here, the device
  // serves this connection.
  bool readIds() {
    char ids[4];
    size_t got = 0;
    while (got < sizeof ids) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(kLineLimit.count())) <= 0) return false;
      const ssize_t n = ::recv(fd_, ids + got, sizeof ids - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  bool sendStartCode() {
    unsigned char report[32] = {0x55, 0x4F, 0xC4};
    return ::send(fd_, report, sizeof report, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof report);
  }

 private:
  int fd_;
  int localPort_ = 0;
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
