#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/SmallConfig.h"
#include "transport/loopback/LoopbackSocket.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimConfig.h"

// The small device, hosted on loopback by the test itself, for the cases
// where the test decides when the device is there and when it answers,
// instead of racing it: it is there from its construction (on `port`, 0: a
// free one); from the `heldReply`-th reply on (0: none) it waits until
// release(); and a host that connects and then says nothing keeps it for as
// long as that host stays, since no idle limit lets it go.
class HostedDevice {
 public:
  explicit HostedDevice(int heldReply = 0, uint16_t port = 0)
      : device_(simSettingsFor(smallConfig())), server_(device_, [this](int) { beforeReply(); }),
        heldReply_(heldReply) {
    if (server_.listen(port)) thread_ = std::thread([this] { server_.serve(); });
  }
  ~HostedDevice() { stop(); }
  HostedDevice(const HostedDevice&) = delete;
  HostedDevice& operator=(const HostedDevice&) = delete;

  int port() const { return thread_.joinable() ? server_.port() : 0; }

  // Waits until the device holds its reply (the report has come), up to
  // `bound`.
  bool waitUntilHeld(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return holding_; });
  }

  // Stops serving, once every host is done with the device; its flash can
  // be read after this.
  void stop() {
    release();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // `length` bytes of the device's flash from `mcuAddress`, after stop();
  // empty when the range is outside the flash.
  std::string flash(uint32_t mcuAddress, uint32_t length) const {
    std::string bytes(length, '\0');
    if (!device_.readFlash(mcuAddress, reinterpret_cast<uint8_t*>(&bytes[0]), length)) return "";
    return bytes;
  }

  // The held reply goes out, and every one after it at once.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  void beforeReply() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (heldReply_ == 0 || ++replies_ < heldReply_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  CSimDevice device_;
  CLoopbackServer server_;
  const int heldReply_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int replies_ = 0;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on now, for a device that the
// test makes appear there later; 0 when none could be had.
inline uint16_t unusedPort() {
  CLoopbackSocket probe;
  if (!probe.listenLocal(0)) return 0;
  const uint16_t port = probe.localPort();
  probe.close();
  return port;
}
