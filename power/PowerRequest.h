#pragma once

#include <memory>

// The platform's request that the computer does not go to sleep: a host
// that sleeps while the device is written leaves it erased and in upgrade
// mode. One implementation per platform (linux/, win/, mac/, none/), picked
// by the build; tests put a recording double in its place.
//
// acquire() and release() are called from one thread, in pairs: release()
// only after an acquire() that returned true. Neither blocks for longer than
// a local call to the platform's power service.
class IPowerRequest {
 public:
  virtual ~IPowerRequest() = default;

  // Asks the platform to keep the computer awake. False when it has no such
  // service or refuses; the caller goes on without it and shows nothing.
  virtual bool acquire() = 0;

  // Withdraws the request that the last acquire() granted.
  virtual void release() = 0;
};

// The platform's request, for the program's front-end (the one the build
// picked for this program).
std::unique_ptr<IPowerRequest> createSystemPowerRequest();

// Holds a power request from the start of an update to its end: start()
// when the update begins, stop() on each way it can end; the destructor
// stops too. A second start() or stop() does nothing, so every end can
// simply call stop().
class AwakeHold {
 public:
  explicit AwakeHold(IPowerRequest& request) : request_(request) {}
  ~AwakeHold() { stop(); }
  AwakeHold(const AwakeHold&) = delete;
  AwakeHold& operator=(const AwakeHold&) = delete;

  void start() {
    if (!started_) held_ = request_.acquire();
    started_ = true;
  }

  void stop() {
    if (held_) request_.release();
    held_ = false;
    started_ = false;
  }

  // The platform granted the request and it has not been released yet.
  bool held() const { return held_; }

 private:
  IPowerRequest& request_;
  bool started_ = false;
  bool held_ = false;
};
