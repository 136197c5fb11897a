/*
 * Runs the connect and update steps on one device thread while the calling thread redraws the
 * progress line and answers Ctrl-C. connectAndUpdate starts that thread, connects and hands over
 * to runUpdateWithProgress if that succeeded; the device is closed on the same thread at the end.
 */
#include "UpdateRunner.h"

#include <chrono>
#include <thread>

#include "ExitCodes.h"
#include "SignalHold.h"
#include "UpdateSequence.h"
#include "UpdaterSteps.h"

namespace {
constexpr std::chrono::milliseconds kTimerPeriod(100);
}

int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause, CDeviceThread& deviceThread) {
  SignalHold hold;
  const WaitFn wait = [pause](int milliseconds) {
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };

  bool succeeded = false;
  // The desktop program disables its buttons before the worker starts.
  window.setUpdateEnabled(false);
  beginUpdate(session);
  window.startProgress();
  // The worker uses this function's locals by reference, so the function must not return before
  // waitDone reports the end; `succeeded` is read after that.
  deviceThread.post([&] { succeeded = runUpdate(session, device, window, wait); });

  bool toldToWait = false;
  while (!deviceThread.waitDone(kTimerPeriod)) {
    window.tickProgress();
    if (hold.takeArrived() && !toldToWait) {
      window.printError("an update is running and cannot be interrupted");
      toldToWait = true;
    }
  }
  window.endProgress();
  return succeeded ? kExitSuccess : kExitUpdateFailed;
}

int connectAndUpdate(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window, bool pause,
                     const std::function<void()>& release) {
  CDeviceThread deviceThread;
  if (!deviceThread.start()) {
    window.printError("can't start the update worker");
    return kExitInternal;
  }
  int code = kExitSuccess;
  deviceThread.call([&] { code = connectStep(session, device, window); });
  // A connect that reports success but leaves the update disabled counts as a failed handshake.
  if (code == kExitSuccess && !window.updateEnabled()) code = kExitHandshake;
  if (code == kExitSuccess) code = runUpdateWithProgress(session, device, window, pause, deviceThread);
  deviceThread.call([&] {
    device.close();
    if (release) release();
  });
  return code;
}
