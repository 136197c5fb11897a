/*
 * Writes one loaded image into several devices at the same time and reports on them together. The
 * image is prepared once, the devices are chosen, and each gets its own session, window and worker
 * thread, which connects, updates and closes it. Meanwhile the main thread polls the workers,
 * draws their progress and answers interrupts. Workers publish their position, phase and final
 * message through atomics and a mutex; the plain result fields are read only once a worker has
 * been seen to finish. After the last one ends, the outcomes become events, a table and the exit
 * code.
 */
#include "cli/run/FlashMany.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/output/BlockProgress.h"
#include "cli/device/DeviceChoice.h"
#include "cli/device/DeviceSelection.h"
#include "cli/device/DeviceThread.h"
#include "cli/output/ExitCodes.h"
#include "cli/device/OpenTrackingDevice.h"
#include "cli/output/ProgressLine.h"
#include "cli/platform/SignalHold.h"
#include "cli/output/TerminalColumns.h"
#include "cli/run/UpdateRunner.h"
#include "cli/run/UpdaterSteps.h"
#include "cli/device/WatchedDevice.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "power/PowerRequest.h"

namespace {

// The longest the supervising loop sleeps, so it bounds how late a redraw, a finished worker or an
// interrupt is noticed.
constexpr std::chrono::milliseconds kTimerPeriod(100);
// Has to match the start of the core's completion message word for word: outcomeOf cuts it off to
// leave the bare version for the summary.
const std::string kNewVersionPrefix = "Update complete. New version is ";

using Clock = std::chrono::steady_clock;

// The main window as one device's update sees it: its lines go to the
// shared window with the device in front, its progress and its final
// message stay here for the progress display and the summary.
class DeviceWindow : public IUpdaterWindow {
 public:
  DeviceWindow(TerminalWindow& shared, std::string label) : shared_(shared), label_(std::move(label)) {}

  void showLog(const std::string& line) override { shared_.showDeviceLine(label_, line, false, LineKind::Log); }
  // Each message box or alert replaces the stored final text, so the summary shows the last one
  // the update raised.
  void messageBox(const std::string& text) override {
    setFinal(text);
    shared_.showDeviceLine(label_, text, true, LineKind::Message);
  }
  // Only the informative text is kept for the summary; the title appears just in the printed line.
  void alert(const std::string& messageText, const std::string& informativeText) override {
    setFinal(informativeText);
    shared_.showDeviceLine(label_, messageText + ": " + informativeText, true, LineKind::Message);
  }
  void systemLog(const std::string& line) override { shared_.showDeviceLine(label_, line, true, LineKind::Diagnostic); }
  // On the device's thread, each time its update moves on.
  void phaseChanged(UpdatePhase phase) { shared_.phaseChanged(phase, label_); }
  void setUpdateEnabled(bool enabled) override { updateEnabled_ = enabled; }
  void setPathText(const std::string&) override {}
  void setProgressPos(int pos) override { progress_.blockAccepted(pos); }

  bool updateEnabled() const { return updateEnabled_.load(); }
  int position() const { return progress_.position(); }

  // The total is set before the watcher is published, so a display that finds the watcher also
  // finds the progress already started.
  void start(long long totalBytes, const CWatchedDevice* watch) {
    progress_.start(totalBytes);
    watch_ = watch;
  }
  // The watched device is about to go: its last phase stays for the lines
  // drawn after it.
  void stopWatching() {
    if (const CWatchedDevice* watch = watch_.load()) lastPhase_ = watch->phase();
    watch_ = nullptr;
  }

  // Called by the main thread while the worker runs. Phase and attempt come from the watcher
  // during the update, and afterwards the phase comes from the stored one; before the update, the
  // state is what the block progress alone reports.
  ProgressState progress() const {
    ProgressState state = progress_.state();
    if (const CWatchedDevice* watch = watch_.load()) {
      state.phase = watch->phase();
      state.attempt = watch->attempt();
    } else if (lastPhase_.load() != UpdatePhase::None) {
      state.phase = lastPhase_.load();
    }
    return state;
  }

  // Returns a copy made under the lock, because the worker may replace the string at any moment
  // until it ends.
  std::string finalMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return final_;
  }

  const std::string& label() const { return label_; }

 private:
  void setFinal(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    final_ = text;
  }

  TerminalWindow& shared_;
  const std::string label_;
  std::atomic<bool> updateEnabled_{false};
  BlockProgress progress_;
  std::atomic<const CWatchedDevice*> watch_{nullptr};
  std::atomic<UpdatePhase> lastPhase_{UpdatePhase::None};
  mutable std::mutex mutex_;
  std::string final_;
};

// One device's whole run, on a thread of its own.
struct DeviceRun {
  // The device's path doubles as its label, so it stands in front of each of its lines and names
  // its row in the summary.
  DeviceRun(TerminalWindow& shared, const HIDDeviceInfo& device) : info(device), window(shared, device.path) {}

  HIDDeviceInfo info;
  UpdaterSession session{kCliPlatform};
  DeviceWindow window;
  // Declared after the session and the window that its job uses, so it is destroyed before them.
  CDeviceThread thread;
  // Starts as the internal error and is set by the worker. A run whose thread never started
  // therefore keeps this code without further handling.
  int code = kExitInternal;
  double seconds = 0;
  int stepShown = 0;  // the last tenth written as a whole line
  bool done = false;  // seen finished by the main thread
};

// The worker's one job: make the device object, Connect, Update, close
// and let go of the object, all on this thread.
void runDevice(DeviceRun& run, IDeviceSource& source, bool pause) {
  const Clock::time_point started = Clock::now();
  std::unique_ptr<CHIDDevice> device = source.create(run.info.path);
  // Returning here leaves the seconds at 0 and the final message empty, for which outcomeOf
  // supplies a text.
  if (!device) {
    run.code = kExitNoDevice;
    return;
  }
  CWatchedDevice watched(*device);
  watched.setPhaseListener([&run](UpdatePhase phase) { run.window.phaseChanged(phase); });
  // The wrappers are stacked: connecting goes through the tracker, which records whether a device
  // was found at all, and on to the watcher. The update below uses the watcher directly, as the
  // found flag is no longer needed by then.
  COpenTrackingDevice tracked(watched);
  if (!connectDevice(run.session, tracked, run.window)) {
    // A failed connect has two meanings: a device that was found but did not complete the
    // handshake, or no device to open.
    run.code = tracked.foundDevice() ? kExitHandshake : kExitNoDevice;
  } else {
    run.code = kExitSuccess;
  }
  // Connecting without an error is not enough: the core must also have enabled the update through
  // the window, otherwise the device counts as not in upgrade mode and nothing is written.
  if (run.code == kExitSuccess && !run.window.updateEnabled()) run.code = kExitHandshake;
  if (run.code == kExitSuccess) {
    long long totalBytes = 0;
    for (const BinSection& section : run.session.config.m_BinSection) {
      // Sections of zero or negative size add nothing: sizes 1000, -1 and 500 give a total of
      // 1500.
      totalBytes += section.size > 0 ? section.size : 0;
    }
    run.window.start(totalBytes, &watched);
    // Cleared only now, after the check above has read it.
    run.window.setUpdateEnabled(false);
    beginUpdate(run.session);
    // Without the pause, each wait the update asks for returns at once.
    const WaitFn wait = [pause](int milliseconds) {
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    run.code = runUpdate(run.session, watched, run.window, wait) ? kExitSuccess : kExitUpdateFailed;
    run.window.stopWatching();
  }
  // Closing and destroying come before the time is taken, so the reported seconds include them.
  device->close();
  device.reset();
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}

// The devices meant: with --all every one present, else those that the
// --path and --serial options name; a name that matches nothing present is
// an outcome of its own, so that the summary says it was not there.
std::vector<HIDDeviceInfo> devicesMeant(const CliOptions& options, DeviceChoice& choice, const UpdaterConfig& config,
                                        std::vector<DeviceOutcome>& absent) {
  // Taken once, so the names below are checked against the same list that is then flashed.
  const std::vector<HIDDeviceInfo> meant = choice.listPresent(config);
  for (const std::string& path : options.paths) {
    const bool found = std::any_of(meant.begin(), meant.end(), [&](const HIDDeviceInfo& d) { return d.path == path; });
    if (!found) absent.push_back({path, kExitNoDevice, "no such device present", 0});
  }
  for (const std::string& serial : options.serials) {
    const bool found =
        std::any_of(meant.begin(), meant.end(), [&](const HIDDeviceInfo& d) { return d.serial == serial; });
    // With no path to show, the serial itself becomes the device's name in the summary. Its time
    // is 0 because no worker ran for it.
    if (!found) absent.push_back({"serial " + serial, kExitNoDevice, "no such device present", 0});
  }
  return meant;
}

// Read once its worker has ended.
DeviceOutcome outcomeOf(const DeviceRun& run) {
  DeviceOutcome outcome{run.info.path, run.code, run.window.finalMessage(), run.seconds};
  // "Update complete. New version is 1.2" becomes "1.2". A success message that starts differently
  // is kept whole.
  if (run.code == kExitSuccess && outcome.detail.rfind(kNewVersionPrefix, 0) == 0) {
    outcome.detail = outcome.detail.substr(kNewVersionPrefix.size());
  }
  // Reached when the core raised no message: with the internal code the worker never ran its job,
  // and otherwise the device was not found or gave no reason.
  if (outcome.detail.empty()) {
    outcome.detail = run.code == kExitInternal ? "can't start the update worker" : "Can't find device";
  }
  return outcome;
}

// On a terminal: one line per device, the live line of a single update
// with the device in front, drawn again in place; into a pipe a whole line
// per device at each tenth of its image; nothing with -q.
void showProgress(std::vector<std::unique_ptr<DeviceRun>>& runs, TerminalWindow& window) {
  if (window.quiet()) return;
  if (window.live()) {
    // Finished devices keep a line too, so the number and order of lines stay the same from one
    // redraw to the next.
    std::vector<std::string> lines;
    for (const auto& run : runs) {
      const std::string& label = run->window.label();
      if (run->done) {
        // Its line stops where the device ended and says how.
        const DeviceOutcome outcome = outcomeOf(*run);
        lines.push_back(label + " " + resultWord(outcome.code) + ": " + outcome.detail);
        continue;
      }
      ProgressState state = run->window.progress();
      // No phase yet means the update has not begun, which on the display is the connecting stage.
      if (state.phase == UpdatePhase::None) state.phase = UpdatePhase::Connect;
      // What is left of the row after the label and one space: 80 columns and a label of 12 leave
      // 67.
      const int room = window.columns() - columnsOf(label) - 1;
      lines.push_back(label + " " + formatProgressLine(state, room));
    }
    window.showStatusLines(lines);
    return;
  }
  for (auto& run : runs) {
    const ProgressState state = run->window.progress();
    // Position runs to 1000, so 457 is step 4. A device that moves from 190 to 410 between two
    // polls gets one line, for step 4, and the skipped steps are not made up.
    const int tenth = std::clamp(state.position, 0, 1000) / 100;
    if (tenth <= run->stepShown) continue;
    run->stepShown = tenth;
    window.showProgressStep(state, run->window.label());
  }
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Orders failures by the state the device is left in, with an interrupted write as the worst.
// Codes not listed rank with the internal error.
int rank(int code) {
  switch (code) {
    case kExitSuccess: return 0;
    case kExitInternal: return 1;
    case kExitNoDevice: return 2;
    case kExitHandshake: return 3;
    case kExitUpdateFailed: return 4;
    default: return 1;
  }
}

}  // namespace

bool waitForDevices(IDeviceSource& source, const UpdaterConfig& config, const DeviceFilter& filter, int count,
                    std::chrono::seconds bound, const WaitClock& clock,
                    const std::function<void(int present, int secondsLeft)>& tick) {
  const WaitClock::Clock::time_point deadline = clock.now() + bound;
  while (true) {
    // The look comes before the deadline test, so even a bound of 0 checks once for devices that
    // are already there.
    const int present = static_cast<int>(selectDevices(source.present(config), filter, true).chosen.size());
    // Rounded up and never below 0: 1200 ms left shows as 2, and a passed deadline as 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline - clock.now()).count();
    if (tick) tick(present, static_cast<int>(seconds > 0 ? seconds : 0));
    if (present >= count) return true;
    if (clock.now() >= deadline) return false;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    // The sleep is cut to the time that remains, so the last look falls at about the deadline and
    // not a whole poll period after it.
    clock.sleep(std::min(DeviceWait::kPollPeriod, rest));
  }
}

bool wantsManyDevices(const CliOptions& options) {
  // Counts names, not devices: a path and a serial that belong to the same device still make two.
  return options.all || options.paths.size() + options.serials.size() > 1;
}

int worstExitCode(const std::vector<DeviceOutcome>& outcomes) {
  int worst = kExitSuccess;
  for (const DeviceOutcome& outcome : outcomes) {
    // Only a strictly higher rank replaces the current code, so the first of equally bad failures
    // is returned.
    if (outcome.code != kExitSuccess && (worst == kExitSuccess || rank(outcome.code) > rank(worst))) {
      worst = outcome.code;
    }
  }
  return worst;
}

const char* resultWord(int code) {
  switch (code) {
    case kExitSuccess: return "updated";
    case kExitNoDevice: return "not found";
    case kExitHandshake: return "no upgrade mode";
    case kExitUpdateFailed: return "update failed";
    default: return "internal error";
  }
}

std::vector<std::string> summaryLines(const std::vector<DeviceOutcome>& outcomes) {
  // The minimum is the length of the headings "device" and "result"; longer entries widen their
  // column for every row.
  size_t deviceWidth = 6;
  size_t resultWidth = 6;
  for (const DeviceOutcome& outcome : outcomes) {
    deviceWidth = std::max(deviceWidth, outcome.device.size());
    resultWidth = std::max(resultWidth, std::string(resultWord(outcome.code)).size());
  }
  auto row = [&](const std::string& device, const std::string& result, const std::string& time,
                 const std::string& detail) {
    // Two spaces separate the measured columns, while the time has a fixed width of 9: "12.3 s" is
    // followed by three spaces. The detail comes last because its length is unbounded.
    std::string line = padded(device, deviceWidth + 2) + padded(result, resultWidth + 2) + padded(time, 9) + detail;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  std::vector<std::string> lines{row("device", "result", "time", "version or message")};
  size_t failed = 0;
  for (const DeviceOutcome& outcome : outcomes) {
    if (outcome.code != kExitSuccess) ++failed;
    lines.push_back(row(outcome.device, resultWord(outcome.code), secondsText(outcome.seconds), outcome.detail));
  }
  lines.push_back(std::to_string(outcomes.size() - failed) + " of " + std::to_string(outcomes.size()) +
                  " devices updated" + (failed == 0 ? "" : ", " + std::to_string(failed) + " failed"));
  return lines;
}

// The order matters: a bad image, a failed setup, a wait that times out or an empty choice each
// return before a worker exists, so no device has been written by then.
int runFlashMany(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice, IPowerRequest* power) {
  UpdaterSession loaded(kCliPlatform);
  int code = prepareFlash(options, loaded, window);
  if (code != kExitSuccess) return code;

  std::string error;
  code = choice.setUp(options, loaded.config, error);
  if (code != kExitSuccess) {
    window.printError(error);
    return code;
  }
  if (options.wait) {
    // A count below 1 is treated as 1.
    const int count = std::max(options.count, 1);
    const std::string what = "waiting for " + std::to_string(count) + " device" + (count == 1 ? "" : "s") +
                             " in upgrade mode: hold MODE and switch each on";
    if (!window.live() && !window.json()) {
      window.printError(what + " (at most " + std::to_string(options.waitSeconds) + " s)");
    }
    const bool came = waitForDevices(
        choice.source(), loaded.config, choice.filter(), count, std::chrono::seconds(options.waitSeconds),
        WaitClock::real(),
        [&](int present, int secondsLeft) { window.showWaiting(what, secondsLeft, present, count); });
    window.clearStatus();
    // All or nothing: when too few devices appear in time, those that did appear are not flashed
    // either.
    if (!came) {
      window.printError("fewer than " + std::to_string(count) + " devices " + configuredIds(loaded.config) +
                        " appeared within " + std::to_string(options.waitSeconds) + " s");
      return kExitWaitTimedOut;
    }
  }
  // Receives the absent names first, so they lead the table. They do not stop the devices that are
  // present, but they keep the exit code from being success.
  std::vector<DeviceOutcome> outcomes;
  const std::vector<HIDDeviceInfo> meant = devicesMeant(options, choice, loaded.config, outcomes);
  if (meant.empty()) {
    window.printError("no device " + configuredIds(loaded.config) + " is present" +
                      (options.all ? "" : " that --path or --serial names"));
    return kExitNoDevice;
  }

  std::vector<std::unique_ptr<DeviceRun>> runs;
  for (const HIDDeviceInfo& device : meant) {
    auto run = std::make_unique<DeviceRun>(window, device);
    // Each session starts from the one image that was loaded and verified above, while what the
    // protocol changes as it runs stays with its own device.
    run->session.config = loaded.config;
    run->session.binBuffer = loaded.binBuffer;
    run->session.isVerifyed = loaded.isVerifyed;
    run->session.debug = loaded.debug;
    runs.push_back(std::move(run));
  }

  // In place before the first worker starts, so the loop below can pick up an interrupt from the
  // first write on.
  SignalHold hold;
  // The computer stays awake from the first device's start to the last
  // one's end: a host that sleeps leaves devices erased.
  const std::unique_ptr<IPowerRequest> platformPower = power ? nullptr : createSystemPowerRequest();
  // Uses the caller's request when there is one. It is declared after the platform's request,
  // which it may refer to, and so is destroyed before it.
  AwakeHold awake(power ? *power : *platformPower);
  awake.start();
  IDeviceSource& source = choice.source();
  const bool pause = !options.noPause;
  for (auto& run : runs) {
    DeviceRun& one = *run;
    if (!one.thread.start()) {
      // Marked done at once because no worker will ever finish it; the loop would otherwise wait
      // for it forever. The other devices go on.
      one.done = true;
      continue;
    }
    // The job keeps a reference to the run on the heap, which outlives this pass of the loop.
    one.thread.post([&one, &source, pause] { runDevice(one, source, pause); });
  }

  InterruptRequests requests;
  for (;;) {
    // One pass marks every worker that has ended and picks the first that has not, which is the
    // one to sleep on.
    DeviceRun* waiting = nullptr;
    for (auto& run : runs) {
      if (!run->done && run->thread.waitDone(std::chrono::milliseconds(0))) run->done = true;
      if (!run->done && waiting == nullptr) waiting = run.get();
    }
    // Drawn before the exit test, so the last device to finish still gets its final line or step.
    showProgress(runs, window);
    if (waiting == nullptr) break;
    // Wakes early if this worker ends; another one that ends meanwhile is noticed on the next
    // pass.
    waiting->thread.waitDone(kTimerPeriod);
    if (!hold.takeArrived()) continue;
    // A first interrupt is only answered with a warning, since stopping midway can leave devices
    // unable to start. The loop then carries on as before.
    if (requests.arrived(InterruptRequests::Clock::now()) == InterruptRequests::Answer::Refuse) {
      window.printError(
          "an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts it");
    } else {
      window.clearStatus();
      // The abort line speaks for all devices, so it gives the position of the one that is
      // furthest behind: 1000, 620 and 300 give 300.
      int progress = 1000;
      for (const auto& run : runs) progress = std::min(progress, run->window.position());
      window.printError(abortedUpdateLine(progress));
      // Ends the process without running destructors, so it does not wait for workers that are
      // still in the middle of a report.
      std::_Exit(kExitUpdateFailed);
    }
  }
  window.clearStatus();
  awake.stop();

  // By now each run is marked done, so its plain fields no longer change and can be read without a
  // lock.
  for (const auto& run : runs) outcomes.push_back(outcomeOf(*run));
  // What -q held back says why a device failed; it comes before the
  // outcomes and the table, which end the run.
  if (worstExitCode(outcomes) != kExitSuccess) window.showHeld();
  for (const DeviceOutcome& outcome : outcomes) {
    window.showOutcome(outcome.device, outcome.code, resultWord(outcome.code), outcome.detail, outcome.seconds);
  }
  window.showSummary(summaryLines(outcomes));
  return worstExitCode(outcomes);
}
