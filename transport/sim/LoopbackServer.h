#pragma once

#include <atomic>
#include <cstdint>

#include "transport/loopback/LoopbackSocket.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimWait.h"

// Hosts a simulated device on 127.0.0.1 for hosts in other processes (see
// LoopbackIo.h for the wire). Serves one connection at a time: a second host
// waits in the backlog and gets the ids only when the first lets go, or is
// let go (see setIdleLimit). A device that has gone away closes its
// connection and sends nothing to new ones.
class CLoopbackServer {
 public:
  // `wait` spends the device's report time before each reply, in pieces of
  // at most kStopCheckMs so that stop() is seen between them.
  CLoopbackServer(CSimDevice& device, SimWaitFn wait);

  // A connection that sends no whole report for `ms` (nothing at all, or
  // half a report) is closed, so that one idle host cannot keep the device
  // from every other. 0, the default: no limit. Set before serve().
  void setIdleLimit(int ms) { idleLimitMs_ = ms; }

  // Port 0 takes a free port. False when the port cannot be had.
  bool listen(uint16_t port);
  uint16_t port() const { return port_; }

  // Serves connections one after the other until stop() is called.
  void serve();
  // Callable from any thread and from a signal handler; serve() returns
  // within about kStopCheckMs, also in the middle of a report time.
  void stop() { stopping_.store(true); }

  static constexpr int kStopCheckMs = 50;

 private:
  void serveConnection(CLoopbackSocket& connection);
  // Spends `ms` of the device's time unless stop() comes first; false then.
  bool spend(int ms);

  CSimDevice& device_;
  SimWaitFn wait_;
  CLoopbackSocket listener_;
  uint16_t port_ = 0;
  int idleLimitMs_ = 0;
  std::atomic<bool> stopping_{false};
};
