#include "cli/run/UpdateSupervisor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/device/WhyNotFound.h"
#include "cli/output/ExitCodes.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/TerminalColumns.h"
#include "cli/platform/SignalHold.h"
#include "cli/run/DeviceState.h"
#include "cli/run/InterruptRequests.h"
#include "cli/run/SessionRecording.h"
#include "core/protocol/UpdateSequence.h"
#include "power/PowerRequest.h"

namespace {

constexpr std::chrono::milliseconds kTimerPeriod(100);

using Jobs = std::vector<std::unique_ptr<DeviceJob>>;

bool oneDevice(const Jobs& jobs) { return jobs.size() == 1 && jobs.front()->label().empty(); }

// The progress of several devices. On a terminal: one line per device, the
// live line of a single update with the device in front, drawn again in
// place; into a pipe a whole line per device at each tenth of its image;
// nothing with -q. Reads only what each job publishes.
class ManyProgress {
 public:
  explicit ManyProgress(size_t devices) : stepShown_(devices, 0) {}

  void show(const Jobs& jobs, TerminalWindow& window) {
    if (window.quiet()) return;
    if (window.live()) {
      std::vector<std::string> lines;
      for (const auto& job : jobs) {
        const std::string& label = job->label();
        if (job->done()) {
          // Its line stops where the device ended and says how.
          const DeviceOutcome outcome = job->outcome();
          lines.push_back(label + " " + resultWord(outcome) + ": " + outcome.detail);
          continue;
        }
        ProgressState state = job->progress();
        if (state.phase == UpdatePhase::None) state.phase = UpdatePhase::Connect;
        const int room = window.columns() - columnsOf(label) - 1;
        lines.push_back(label + " " + formatProgressLine(state, room));
      }
      window.showStatusLines(lines);
      return;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      const ProgressState state = jobs[i]->progress();
      const int tenth = std::clamp(state.position, 0, 1000) / 100;
      if (tenth <= stepShown_[i]) continue;
      stepShown_[i] = tenth;
      window.showProgressStep(state, jobs[i]->label());
    }
  }

 private:
  std::vector<int> stepShown_;  // per device, the last tenth written as a whole line
};

// After a job that ended by itself: what state its device is in, and with
// -v its round trips. The one device's lines are the program's own; among
// several each names its device.
void showDeviceEnd(const DeviceJob& job, IDeviceSource& source, const UpdaterConfig& config, TerminalWindow& window,
                   bool alone, const SupervisorSettings& settings) {
  std::string line;
  switch (job.code()) {
    case kExitNoDevice:
      if (job.noTransport()) {
        line = noTransportLine();
      } else if (alone) {
        line = whyNotFoundLine(source.whyAbsent(config), config);
      }
      break;
    case kExitHandshake:
      // Connect alone leaves the device as it found it.
      if (settings.update) line = deviceStateAt(UpdatePhase::Connect, 0, RunEnd::Failed).line;
      break;
    case kExitUpdateFailed: line = deviceStateAt(job.phase(), job.position(), RunEnd::Failed).line; break;
    case kExitInternal:
      if (alone) line = "can't start the update worker";
      break;
    default: break;
  }
  if (!line.empty()) {
    if (alone) {
      window.printError(line);
    } else {
      window.showDeviceLine(job.label(), line, true, LineKind::Error);
    }
  }
  if (settings.verbose) window.showTiming(job.roundTripsUs(), job.label());
}

// The end of the run, ended by the devices, by a second Ctrl-C, or by a
// signal (`signal`, else 0) before any device was written: every device's
// end lines, the held log (after a failure), every outcome as far as it is
// known and for several the summary. The exit code: the worst outcome's, or
// the signal's.
int showEnd(const Jobs& jobs, std::vector<DeviceOutcome> outcomes, IDeviceSource& source, const UpdaterConfig& config,
            TerminalWindow& window, const SupervisorSettings& settings, int signal = 0) {
  const bool alone = oneDevice(jobs);
  if (signal != 0) window.printError(nothingWrittenLine());
  for (const auto& job : jobs) {
    DeviceOutcome outcome = job->outcome();
    if (job->done()) {
      showDeviceEnd(*job, source, config, window, alone, settings);
    } else if (signal != 0) {
      outcome.code = interruptedExitCode(signal);
    } else if (job->endAccepted()) {
      // The device took the end code before the program was ended: what
      // the update would have said after its pause (also when the version
      // it read back is not the image's).
      job->showComplete();
    } else if (alone) {
      window.printError(deviceStateAt(job->phase(), job->position(), RunEnd::Aborted).line);
    }
    outcomes.push_back(outcome);
  }
  const int code = signal != 0 ? interruptedExitCode(signal) : worstExitCode(outcomes);
  // -q: the log held back says why, before the outcomes and the table that
  // sum it up.
  if (code != kExitSuccess) window.showHeld();
  // Connect alone updates nothing: its end is its lines and the result.
  if (!settings.update) return code;
  for (const DeviceOutcome& outcome : outcomes) {
    window.showOutcome(outcome.device, outcome.code, resultWord(outcome), outcome.detail, outcome.seconds);
  }
  if (!alone) window.showSummary(summaryLines(outcomes));
  return code;
}

}  // namespace

int superviseUpdates(Jobs& jobs, std::vector<DeviceOutcome> absent, IDeviceSource& source,
                     const UpdaterConfig& config, TerminalWindow& window, const SupervisorSettings& settings,
                     IPowerRequest* power) {
  const bool alone = oneDevice(jobs);
  SignalHold hold;
  // Ends the run at once, as `signal` would have, before any device was
  // written; no device is written after this.
  auto endBeforeWriting = [&](int signal) {
    if (alone) {
      window.endProgress();
    } else {
      window.clearStatus();
    }
    const int code = showEnd(jobs, absent, source, config, window, settings, signal);
    window.showResult(settings.command, code);
    TraceWriter::flushAll();
    endAsSignalled(signal);
  };
  // One that came before the devices' threads start, which may pass the
  // gate before the first look below.
  if (const int signal = hold.takeArrived()) endBeforeWriting(signal);
  WriteGate gate;
  // The computer stays awake from the first device's start to the last
  // one's end: a host that sleeps leaves devices erased. Connect alone
  // writes nothing.
  const std::unique_ptr<IPowerRequest> platformPower = power ? nullptr : createSystemPowerRequest();
  AwakeHold awake(power ? *power : *platformPower);
  if (settings.update) awake.start();
  const bool pause = settings.pause;
  const WaitFn wait = [pause](int milliseconds) {
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
  for (auto& job : jobs) {
    DeviceJob& one = *job;
    one.timeRoundTrips(settings.verbose);
    one.writeThrough(gate);
    if (!one.thread().start()) {
      one.notStarted();
      continue;
    }
    one.thread().post([&one, &source, &settings, &wait] { one.run(source, settings.update, wait); });
  }

  ManyProgress many(jobs.size());
  InterruptRequests requests;
  for (;;) {
    DeviceJob* waiting = nullptr;
    for (auto& job : jobs) {
      if (!job->done()) {
        waiting = job.get();
        break;
      }
    }
    if (alone) {
      window.setStep(jobs.front()->step());
      window.tickProgress();
    } else {
      many.show(jobs, window);
    }
    if (waiting == nullptr) break;
    waiting->thread().waitDone(kTimerPeriod);
    // A recording's plain exchanges reach the disk once a tick at least.
    for (auto& job : jobs) job->flushRecording();
    const int signal = hold.takeArrived();
    if (signal == 0) continue;
    // A replay touches no device: nothing is left half-written.
    if (settings.replay) endInterruptedReplay(window, settings.command, signal);
    if (gate.closeIfUnused()) endBeforeWriting(signal);
    if (requests.arrived(InterruptRequests::Clock::now()) == InterruptRequests::Answer::Refuse) {
      // Devices that took the end code hold their new firmware: only the
      // pause before the final message is left.
      const bool complete = std::all_of(jobs.begin(), jobs.end(), [](const std::unique_ptr<DeviceJob>& job) {
        return job->done() || job->endAccepted();
      });
      window.printError(complete ? updateFinishingLine() : interruptRefusedLine());
      continue;
    }
    // A device thread is inside a call that cannot be cut short; the
    // process ends around it once every line has been written.
    if (alone) {
      window.endProgress();
    } else {
      window.clearStatus();
    }
    const int code = showEnd(jobs, absent, source, config, window, settings);
    if (alone && code != kExitSuccess) window.showHeld();
    window.showResult(settings.command, code);
    TraceWriter::flushAll();
    std::_Exit(code);
  }
  if (alone) {
    window.endProgress();
  } else {
    window.clearStatus();
  }
  if (settings.update) awake.stop();
  return showEnd(jobs, std::move(absent), source, config, window, settings);
}
