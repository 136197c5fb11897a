#include "UpdateRunner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "ExitCodes.h"
#include "SignalHold.h"
#include "UpdateSequence.h"

namespace {
constexpr std::chrono::milliseconds kTimerPeriod(100);
}

int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause) {
  SignalHold hold;
  const WaitFn wait = [pause](int milliseconds) {
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };

  std::mutex mutex;
  std::condition_variable ended;
  bool workerEnded = false;
  bool succeeded = false;

  // The desktop program disables its buttons before the worker starts.
  window.setUpdateEnabled(false);
  beginUpdate(session);
  window.startProgress();
  std::thread worker;
  try {
    worker = std::thread([&] {
      const bool result = runUpdate(session, device, window, wait);
      std::lock_guard<std::mutex> lock(mutex);
      succeeded = result;
      workerEnded = true;
      ended.notify_one();
    });
  } catch (const std::system_error&) {
    session.isUpdating = false;
    window.endProgress();
    window.printError("can't start the update worker");
    return kExitInternal;
  }

  bool toldToWait = false;
  std::unique_lock<std::mutex> lock(mutex);
  while (!ended.wait_for(lock, kTimerPeriod, [&] { return workerEnded; })) {
    lock.unlock();
    window.tickProgress();
    if (hold.takeArrived() && !toldToWait) {
      window.printError("an update is running and cannot be interrupted");
      toldToWait = true;
    }
    lock.lock();
  }
  lock.unlock();
  worker.join();
  window.endProgress();
  return succeeded ? kExitSuccess : kExitUpdateFailed;
}
