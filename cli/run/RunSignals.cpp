#include "cli/run/RunSignals.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/run/InterruptRequests.h"
#include "transport/replay/SessionTrace.h"

namespace {

// As often as the update's own loop looks.
constexpr std::chrono::milliseconds kLookPeriod(100);

}  // namespace

void RunSignals::endIfArrived() {
  const int signal = hold_.takeArrived();
  if (signal == 0) return;
  window_.clearStatus();
  window_.printError(nothingWrittenLine());
  window_.showHeld();
  window_.showResult(command_, interruptedExitCode(signal));
  TraceWriter::flushAll();
  endAsSignalled(signal);
}

WaitClock RunSignals::waitClock() {
  WaitClock clock = WaitClock::real();
  clock.sleep = [this](std::chrono::milliseconds period) {
    endIfArrived();
    std::this_thread::sleep_for(period);
    endIfArrived();
  };
  return clock;
}

FILE* RunSignals::whileWatching(const std::function<FILE*()>& open) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  FILE* opened = nullptr;
  // Inherits the held signals, so that they all come to this thread. When a
  // signal ends the run, the process ends around it.
  std::thread opener([&] {
    FILE* file = open();
    {
      std::lock_guard<std::mutex> lock(mutex);
      opened = file;
      done = true;
    }
    ended.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  while (!ended.wait_for(lock, kLookPeriod, [&] { return done; })) {
    lock.unlock();
    endIfArrived();
    lock.lock();
  }
  lock.unlock();
  opener.join();
  return opened;
}
