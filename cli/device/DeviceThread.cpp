#include "cli/device/DeviceThread.h"

#include <system_error>
#include <utility>

#include "cli/platform/SignalHold.h"

CDeviceThread::~CDeviceThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool CDeviceThread::start() {
  // The new thread inherits the mask that holds the signals back; one that
  // arrives meanwhile is left for the main thread's own hold.
  NewThreadsHoldSignals hold;
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CDeviceThread::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (busy_) {
      std::function<void()> job = std::move(job_);
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
      continue;
    }
    return;  // stopping, with nothing in hand
  }
}

void CDeviceThread::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

bool CDeviceThread::waitDone(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, bound, [this] { return !busy_; });
}

void CDeviceThread::call(const std::function<void()>& job) {
  post(job);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}
