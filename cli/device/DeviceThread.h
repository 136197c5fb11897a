#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The one thread a device is used from, for its whole life: open, the
// handshake, the update, close and destruction. A macOS device object
// belongs to the run loop of the thread that opened it, so the command line
// never hands an open device from one thread to another; the Windows and
// Linux backends do not care, and take the same road.
//
// Jobs run one at a time, in the order given. The thread starts with the
// signals that end the program held back, so that they always reach the
// main thread, which decides what they do.
class CDeviceThread {
 public:
  CDeviceThread() = default;
  // Lets the job in hand finish, then joins.
  ~CDeviceThread();
  CDeviceThread(const CDeviceThread&) = delete;
  CDeviceThread& operator=(const CDeviceThread&) = delete;

  // False when no thread could be started.
  bool start();

  // Runs `job` on the device thread and returns once it has run.
  void call(const std::function<void()>& job);
  // Hands `job` to the device thread and returns at once; the previous job
  // must have finished (waitDone).
  void post(std::function<void()> job);
  // Waits at most `bound` for the posted job; true once it has run.
  bool waitDone(std::chrono::milliseconds bound);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
