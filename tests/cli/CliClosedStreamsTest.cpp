// updater-cli started with standard input, output or error closed, as a
// service manager or a parent that closed its own leaves it: the next
// descriptor the program opens (the socket to the device) would take that
// number, and the program's own text would then go to the device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"

namespace {

constexpr std::chrono::milliseconds kLineLimit{30000};

const char* const kStreamNames[] = {"standard input", "standard output", "standard error"};

// A loopback device hosted by the test itself (the wire of
// transport/loopback), so that it sees every byte a host sends: the small
// device's loader answers each whole report, and whatever is not a report
// (32 bytes without the command header, or a piece shorter than a report
// left when the host let go) is kept as noise.
class WatchingDevice {
 public:
  WatchingDevice() : device_(simSettingsFor(smallConfig())) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~WatchingDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  WatchingDevice(const WatchingDevice&) = delete;
  WatchingDevice& operator=(const WatchingDevice&) = delete;

  int port() const { return port_; }

  // Once every host has ended: serves what is still queued, then stops.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Read after finish().
  int reports() const { return reports_; }
  const std::string& noise() const { return noise_; }
  std::string flash(uint32_t mcuAddress, uint32_t length) const {
    std::string bytes(length, '\0');
    if (!device_.readFlash(mcuAddress, reinterpret_cast<uint8_t*>(&bytes[0]), length)) return "";
    return bytes;
  }

 private:
  // Waits up to a stop check for `fd` to be readable.
  static bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 50) > 0;
  }

  void serve() {
    while (true) {
      if (!readable(listener_)) {
        if (stop_) return;
        continue;
      }
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      serveConnection(connection);
      ::close(connection);
    }
  }

  void serveConnection(int connection) {
    const uint8_t ids[4] = {static_cast<uint8_t>(device_.vid() >> 8), static_cast<uint8_t>(device_.vid()),
                            static_cast<uint8_t>(device_.pid() >> 8), static_cast<uint8_t>(device_.pid())};
    if (::send(connection, ids, sizeof ids, MSG_NOSIGNAL) != sizeof ids) return;
    std::string pending;
    while (true) {
      if (!readable(connection)) {
        if (stop_) break;  // every host has ended, and this one sent nothing more
        continue;
      }
      char chunk[256];
      const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      pending.append(chunk, static_cast<size_t>(got));
      while (pending.size() >= 32) {
        const std::string report = pending.substr(0, 32);
        pending.erase(0, 32);
        if (report[0] != '\x55' || report[1] != '\x4F') {
          noise_ += report;
          continue;
        }
        ++reports_;
        const SimAnswer answer = device_.handleReport(reinterpret_cast<const uint8_t*>(report.data()), 32);
        if (answer.kind == SimAnswer::Kind::Reply) {
          ::send(connection, answer.reply.data(), answer.reply.size(), MSG_NOSIGNAL);
        }
      }
    }
    noise_ += pending;
  }

  CSimDevice device_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int reports_ = 0;
  std::string noise_;
};

class CliClosedStreamsTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    image_ = read("fw.bin");
    ASSERT_EQ(image_.size(), 0x100u);
  }

  // Runs updater-cli to its end with descriptor `closedFd` closed.
  Run runClosed(const std::string& line, int closedFd) {
    ChildProcess child(commandLine(line), "", closedFd);
    EXPECT_TRUE(child.started()) << line;
    EXPECT_TRUE(child.wait(kRunLimit)) << "did not end: " << line;
    return {child.exitCode(), lines(child.out()), messages(child.err()), {}};
  }

  std::string image_;
};

const char kCantWrite[] = "updater-cli: can't write standard output: Bad file descriptor";
const char kDone[] = "Update complete. New version is 01.02.03";

// The device hears reports and nothing else; the flash holds the image, and
// the exit code says what could not be written, as it does for a closed
// stream when no device is open (standard error holds the final message).
TEST_F(CliClosedStreamsTest, ADeviceOfAHostWithAClosedStreamGetsOnlyReports) {
  struct Case {
    const char* command;
    int closedFd;
    int exitCode;
    std::vector<std::string> out;  // after the "Current version" line, when standard output is open
    std::vector<std::string> err;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"connect", 0, 0, none, none},
      {"connect", 1, 8, none, {kCantWrite}},
      {"connect", 2, 0, none, none},
      {"flash {dir}/fw.bin --no-pause", 0, 0, {kDone}, {kDone}},
      {"flash {dir}/fw.bin --no-pause", 1, 8, none, {kDone, kCantWrite}},
      {"flash {dir}/fw.bin --no-pause", 2, 8, {kDone}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + kStreamNames[c.closedFd] + " closed");
    WatchingDevice device;
    ASSERT_NE(device.port(), 0);
    const bool flashes = std::string(c.command).rfind("flash", 0) == 0;
    const Run result = runClosed(
        std::string(c.command) + " --config {dir}/dev.xml --device tcp:" + std::to_string(device.port()),
        c.closedFd);
    device.finish();

    EXPECT_EQ(device.noise(), "");
    // Start; with the update also erase, 16 blocks, get version and end.
    EXPECT_EQ(device.reports(), flashes ? 20 : 1);
    const std::string flash = device.flash(0x8000, 0x80) + device.flash(0x9000, 0x80);
    EXPECT_EQ(flash == image_, flashes) << "the flash holds the image only after flash";
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (c.closedFd != 1) {
      std::vector<std::string> out = {"Current version: vFF.FF.FF"};
      out.insert(out.end(), c.out.begin(), c.out.end());
      ASSERT_GE(result.out.size(), out.size());
      EXPECT_EQ(std::vector<std::string>(result.out.end() - static_cast<long>(out.size()), result.out.end()), out);
    }
    EXPECT_EQ(result.err, c.err);
  }
}

// A free port on 127.0.0.1 for a simulator that cannot say which it took.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// Connects until `port` takes a connection, then lets go at once.
bool waitUntilListening(int port) {
  const auto deadline = ChildProcess::Clock::now() + kLineLimit;
  while (ChildProcess::Clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::yield();
  }
  return false;
}

// `simulate` itself with a closed stream serves whole updates, and ends on
// kill with the code that says whether its listening line was written.
TEST_F(CliClosedStreamsTest, SimulateWithAClosedStreamServesTheUpdate) {
  for (int closedFd : {0, 1, 2}) {
    SCOPED_TRACE(std::string(kStreamNames[closedFd]) + " closed");
    const int port = freePort();
    ASSERT_NE(port, 0);
    ChildProcess simulator(commandLine("simulate --config {dir}/dev.xml --listen " + std::to_string(port)), "",
                           closedFd);
    ASSERT_TRUE(waitUntilListening(port));

    const std::string device = " --config {dir}/dev.xml --device tcp:" + std::to_string(port);
    const Run flashed = run("flash {dir}/fw.bin --no-pause" + device);
    EXPECT_EQ(flashed.exitCode, 0) << ::testing::PrintToString(flashed.err);
    EXPECT_EQ(flashed.err, std::vector<std::string>{kDone});
    const Run connected = run("connect" + device);
    EXPECT_EQ(connected.exitCode, 0);
    ASSERT_FALSE(connected.out.empty());
    EXPECT_EQ(connected.out.back(), "Current version: v01.02.03");

    simulator.signal(SIGTERM);
    ASSERT_TRUE(simulator.wait(kLineLimit));
    EXPECT_EQ(simulator.exitCode(), closedFd == 1 ? 8 : 0);
    EXPECT_EQ(simulator.err(), closedFd == 1 ? std::string(kCantWrite) + "\n" : "");
  }
}

// The reader of standard output goes away in the middle of a flash (a pipe
// into `head` that had enough): the update still writes the whole image,
// the program says on standard error what it could not write and ends with
// exit 8, never killed by SIGPIPE. The device holds the first block's reply
// until the reader has gone, so the update is in the middle however fast
// the machine.
TEST_F(CliClosedStreamsTest, TheReaderOfStandardOutputGoingAwayMidFlash) {
  constexpr int kFirstBlockReply = 3;  // after the start code's and the erase's
  HostedDevice device(kFirstBlockReply);
  ASSERT_NE(device.port(), 0);
  ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device tcp:" +
                                 std::to_string(device.port())));
  ASSERT_TRUE(device.waitUntilHeld(kLineLimit)) << flash.out() << flash.err();

  flash.closeOut();
  device.release();

  ASSERT_TRUE(flash.wait(kRunLimit));
  EXPECT_EQ(flash.exitCode(), 8) << "128 + 13 is death by SIGPIPE";
  EXPECT_EQ(messages(flash.err()),
            (std::vector<std::string>{kDone, "updater-cli: can't write standard output: Broken pipe"}));
  device.stop();
  EXPECT_EQ(device.flash(0x8000, 0x80) + device.flash(0x9000, 0x80), image_);
}

}  // namespace
