#include "cli/run/FlashDevices.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/device/DeviceChoice.h"
#include "cli/device/WhyNotFound.h"
#include "cli/output/ExitCodes.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/RunSignals.h"
#include "cli/run/SessionRecording.h"
#include "cli/run/UpdateSupervisor.h"
#include "cli/run/UpdaterSteps.h"
#include "core/protocol/UpdaterSession.h"

namespace {

using Jobs = std::vector<std::unique_ptr<DeviceJob>>;

bool listed(const std::vector<HIDDeviceInfo>& devices, const std::string& path) {
  return std::any_of(devices.begin(), devices.end(), [&](const HIDDeviceInfo& d) { return d.path == path; });
}

// A device named that is not there: an outcome of its own, so that the
// summary says it was not there and, when known, why (busy with another
// host, nothing listening).
DeviceOutcome absentOutcome(const std::string& name, const std::string& path, IDeviceSource& source,
                            const UpdaterConfig& config) {
  const HIDAbsence absence = path.empty() ? HIDAbsence{} : source.whyAbsentAt(config, path);
  const std::string why =
      absence.kind == HIDAbsence::Kind::Absent ? "no such device present" : whyNotFoundLine(absence, config);
  return {name, kExitNoDevice, why, 0};
}

// The devices meant: with --all every one present, else those that the
// --path and --serial options name (the union of both). A device named
// (by --path, --serial, or a port of --device) that is not present is an
// outcome in `absent`.
std::vector<HIDDeviceInfo> devicesMeant(const CliOptions& options, DeviceChoice& choice, const UpdaterConfig& config,
                                        std::vector<DeviceOutcome>& absent) {
  const std::vector<HIDDeviceInfo> meant = choice.listPresent(config);
  IDeviceSource& source = choice.source();
  for (const std::string& path : options.paths) {
    if (!listed(meant, path)) absent.push_back(absentOutcome(path, path, source, config));
  }
  for (const std::string& serial : options.serials) {
    const bool found =
        std::any_of(meant.begin(), meant.end(), [&](const HIDDeviceInfo& d) { return d.serial == serial; });
    if (!found) absent.push_back(absentOutcome("serial " + serial, "", source, config));
  }
  if (choice.filter().empty()) {
    for (const std::string& path : source.named()) {
      if (!listed(meant, path)) absent.push_back(absentOutcome(path, path, source, config));
    }
  }
  return meant;
}

int waitForMany(const CliOptions& options, const UpdaterConfig& config, DeviceChoice& choice, TerminalWindow& window,
                const WaitClock& clock) {
  const int count = std::max(options.count, 1);
  const std::string what = count == 1 ? std::string(kWaitingForOneDevice)
                                      : "waiting for " + std::to_string(count) +
                                            " devices in upgrade mode: hold MODE and switch each on";
  if (!window.live() && !window.json()) {
    window.printError(what + " (at most " + std::to_string(options.waitSeconds) + " s)");
  }
  const bool came = waitForDevices(
      choice.source(), config, choice.filter(), count, std::chrono::seconds(options.waitSeconds), clock,
      [&](int present, int secondsLeft) { window.showWaiting(what, secondsLeft, present, count); });
  window.clearStatus();
  if (came) return kExitSuccess;
  // One device wanted: the words of the wait for the one device.
  const std::string which = count == 1 ? "no device " : "fewer than " + std::to_string(count) + " devices ";
  window.printError(which + configuredIds(config) + " appeared within " + std::to_string(options.waitSeconds) + " s");
  return kExitWaitTimedOut;
}

// Several devices: a job for each one meant, named in its lines.
int chooseMany(const CliOptions& options, const UpdaterSession& loaded, const InputDigests& digests,
               DeviceChoice& choice, TerminalWindow& window, const WaitClock& clock, Jobs& jobs,
               std::vector<DeviceOutcome>& absent) {
  int code = setUpDevices(options, loaded.config, digests, choice, window);
  if (code != kExitSuccess) return code;
  if (options.wait) {
    code = waitForMany(options, loaded.config, choice, window, clock);
    if (code != kExitSuccess) return code;
  }
  const std::vector<HIDDeviceInfo> meant = devicesMeant(options, choice, loaded.config, absent);
  if (meant.empty()) {
    window.printError("no device " + configuredIds(loaded.config) + " is present" +
                      (options.all ? "" : " that --path or --serial names"));
    return kExitNoDevice;
  }
  // --path and --serial that all name one device write it as the one
  // device it is; --all keeps its summary even for one.
  const bool alone = !options.all && meant.size() == 1 && absent.empty();
  for (const HIDDeviceInfo& device : meant) {
    jobs.push_back(std::make_unique<DeviceJob>(window, device, alone ? "" : device.path, loaded));
  }
  return kExitSuccess;
}

// The one device: chosen as the desktop programs find it, its lines the
// program's own.
int chooseOne(const CliOptions& options, const UpdaterSession& loaded, const InputDigests& digests,
              DeviceChoice& choice, TerminalWindow& window, const WaitClock& clock, Jobs& jobs) {
  const int code = chooseDevice(options, loaded.config, digests, choice, window, clock);
  if (code != kExitSuccess) return code;
  HIDDeviceInfo device = choice.chosen();
  if (!choice.hasChosen()) device.path = choice.chosenPath();
  // The one port of --device tcp:P is the device the outcome names, even
  // though open() takes whichever device is there.
  const std::vector<std::string> named = choice.source().named();
  if (device.path.empty() && named.size() == 1) device.path = named.front();
  jobs.push_back(std::make_unique<DeviceJob>(window, device, "", loaded));
  jobs.back()->makeFrom(choice.chosenPath());
  return kExitSuccess;
}

// flash and connect from the choice of their devices on: each device's
// recording, then its job under the supervisor.
int superviseJobs(const CliOptions& options, const InputDigests& digests, Jobs& jobs,
                  std::vector<DeviceOutcome> absent, DeviceChoice& choice, const UpdaterConfig& config,
                  TerminalWindow& window, RunSignals& signals, SupervisorSettings settings, IPowerRequest* power) {
  std::vector<DeviceJob*> recorded;
  for (const auto& job : jobs) recorded.push_back(job.get());
  int code = startRecordings(options, digests, recorded, window,
                             [&signals](const std::function<FILE*()>& open) { return signals.whileWatching(open); });
  if (code != kExitSuccess) return code;
  settings.command = options.command;
  settings.verbose = options.verbose;
  settings.replay = options.device == DeviceKind::Replay;
  code = superviseUpdates(jobs, std::move(absent), choice.source(), config, window, settings, power);
  return endRecordings(options, recorded, code, window);
}

}  // namespace

int runFlashDevices(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice, IPowerRequest* power) {
  // Refused before anything is read or any device touched.
  if (refuseRecordingOverInput(options, window) != kExitSuccess) return kExitUsage;
  RunSignals signals(window, options.command);
  UpdaterSession loaded(kCliPlatform);
  InputDigests digests;
  int code = prepareFlash(options, loaded, window, digests);
  if (code != kExitSuccess) return code;
  Jobs jobs;
  std::vector<DeviceOutcome> absent;
  const WaitClock clock = signals.waitClock();
  code = wantsManyDevices(options) ? chooseMany(options, loaded, digests, choice, window, clock, jobs, absent)
                                   : chooseOne(options, loaded, digests, choice, window, clock, jobs);
  if (code != kExitSuccess) return code;
  SupervisorSettings settings;
  settings.pause = !options.noPause;
  return superviseJobs(options, digests, jobs, std::move(absent), choice, loaded.config, window, signals, settings,
                       power);
}

int runConnectDevice(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice) {
  if (refuseRecordingOverInput(options, window) != kExitSuccess) return kExitUsage;
  RunSignals signals(window, options.command);
  UpdaterSession session(kCliPlatform);
  std::string document;
  int code = loadConfiguration(options, session, window, startupMessageWanted(options, window), &document);
  if (code != kExitSuccess) return code;
  const InputDigests digests = inputDigests(document, session);
  Jobs jobs;
  code = chooseOne(options, session, digests, choice, window, signals.waitClock(), jobs);
  if (code != kExitSuccess) return code;
  SupervisorSettings settings;
  settings.update = false;
  return superviseJobs(options, digests, jobs, {}, choice, session.config, window, signals, settings, nullptr);
}

bool waitForDevices(IDeviceSource& source, const UpdaterConfig& config, const DeviceFilter& filter, int count,
                    std::chrono::seconds bound, const WaitClock& clock,
                    const std::function<void(int present, int secondsLeft)>& tick) {
  const WaitClock::Clock::time_point deadline = clock.now() + bound;
  while (true) {
    const int present = static_cast<int>(selectDevices(source.present(config), filter, true).chosen.size());
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline - clock.now()).count();
    if (tick) tick(present, static_cast<int>(seconds > 0 ? seconds : 0));
    if (present >= count) return true;
    if (clock.now() >= deadline) return false;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    clock.sleep(std::min(DeviceWait::kPollPeriod, rest));
  }
}

bool wantsManyDevices(const CliOptions& options) {
  return options.all || options.paths.size() + options.serials.size() > 1;
}
