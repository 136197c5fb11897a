/*
 * Connects to a device and updates it, with the device work on one worker thread while the calling
 * thread draws progress and answers signals. Once the worker has started, connectAndUpdate runs
 * the connect step on it and goes on to runUpdateWithProgress only on success; then, whatever the
 * code, it fills the report and closes the device on that same thread. During the update the
 * caller polls until the posted job is done, and a second request within the abort window ends the
 * whole process.
 */
#include "cli/run/UpdateRunner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/output/ExitCodes.h"
#include "cli/platform/SignalHold.h"
#include "cli/run/UpdaterSteps.h"
#include "core/protocol/UpdateSequence.h"
#include "power/PowerRequest.h"

namespace {
constexpr std::chrono::milliseconds kTimerPeriod(100);
}

InterruptRequests::Answer InterruptRequests::arrived(Clock::time_point now) {
  if (refusedAt_ && now - *refusedAt_ <= kAbortWindow) return Answer::Abort;
  refusedAt_ = now;
  return Answer::Refuse;
}

std::string abortedUpdateLine(int progress) {
  // Progress counts in thousandths, clamped to 0..1000 and rounded down: 437 gives 43%, 999 gives
  // 99%, -5 gives 0%.
  const int percent = (progress < 0 ? 0 : progress > 1000 ? 1000 : progress) / 10;
  return "update aborted at " + std::to_string(percent) +
         "%: the device is left half-written in upgrade mode and will not start until it is "
         "flashed again";
}

int runUpdateWithProgress(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window,
                          bool pause, CDeviceThread& deviceThread, IPowerRequest* power,
                          CWatchedDevice* watch) {
  SignalHold hold;
  // Declared before the AwakeHold so that it is destroyed after it: the hold works on this object
  // when the caller passes no power request.
  const std::unique_ptr<IPowerRequest> platformPower = power ? nullptr : createSystemPowerRequest();
  AwakeHold awake(power ? *power : *platformPower);
  const WaitFn wait = [pause](int milliseconds) {
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };

  bool succeeded = false;
  // The desktop program disables its buttons before the worker starts.
  window.setUpdateEnabled(false);
  awake.start();
  beginUpdate(session);
  long long totalBytes = 0;
  // A section with a negative size adds nothing instead of lowering the total.
  for (const BinSection& section : session.config.m_BinSection) totalBytes += section.size > 0 ? section.size : 0;
  if (watch != nullptr) {
    // The device thread is idle until the post below: the step so far is
    // read here, each later one told by the worker as it happens.
    window.setStep({watch->phase(), watch->attempt()});
    watch->setStepListener([&window](const UpdateStep& step) { window.setStep(step); });
  }
  window.startProgress(totalBytes);
  // The job captures locals by reference, so this function may not return before waitDone reports
  // the job over; `succeeded` is read only after that.
  deviceThread.post([&] { succeeded = runUpdate(session, device, window, wait); });

  InterruptRequests requests;
  while (!deviceThread.waitDone(kTimerPeriod)) {
    window.tickProgress();
    if (!hold.takeArrived()) continue;
    if (requests.arrived(InterruptRequests::Clock::now()) == InterruptRequests::Answer::Refuse) {
      window.printError(
          "an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts "
          "it");
    } else {
      window.endProgress();
      window.printError(abortedUpdateLine(window.progressPos()));
      // The device thread is inside a call that cannot be cut short; the
      // process ends around it. Every line has been flushed.
      std::_Exit(kExitUpdateFailed);
    }
  }
  window.endProgress();
  return succeeded ? kExitSuccess : kExitUpdateFailed;
}

int connectAndUpdate(UpdaterSession& session, CHIDDevice& device, TerminalWindow& window, bool pause,
                     const std::function<void()>& release, UpdateReport* report) {
  CDeviceThread deviceThread;
  if (!deviceThread.start()) {
    window.printError("can't start the update worker");
    return kExitInternal;
  }
  CWatchedDevice watched(device);
  watched.setPhaseListener([&window](UpdatePhase phase) { window.phaseChanged(phase); });
  int code = kExitSuccess;
  deviceThread.call([&] { code = connectStep(session, watched, window); });
  // The step can return success while the window leaves updating disabled; that counts as a failed
  // handshake, and no update starts.
  if (code == kExitSuccess && !window.updateEnabled()) code = kExitHandshake;
  if (code == kExitSuccess) {
    code = runUpdateWithProgress(session, watched, window, pause, deviceThread, nullptr, &watched);
  }
  deviceThread.call([&] {
    // The report is filled before the device is closed, and `release` runs after the close; a null
    // report or an empty `release` is skipped.
    if (report != nullptr) {
      report->lastPhase = watched.phase();
      report->progress = window.progressPos();
      report->roundTripsUs = watched.roundTripsUs();
    }
    device.close();
    if (release) release();
  });
  return code;
}
