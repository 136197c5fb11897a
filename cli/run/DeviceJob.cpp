#include "cli/run/DeviceJob.h"

#include <memory>

#include "cli/device/OpenTrackingDevice.h"
#include "cli/output/ExitCodes.h"
#include "cli/run/DeviceState.h"
#include "core/protocol/Handshake.h"

namespace {

using Clock = std::chrono::steady_clock;

// The command line speaks with the Windows program's texts and rules.
constexpr Platform kJobPlatform = Platform::Windows;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

bool WriteGate::pass() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  used_ = true;
  return true;
}

bool WriteGate::closeIfUnused() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!used_) closed_ = true;
  return closed_;
}

std::string noTransportLine() { return "this platform has no HID transport; use --device sim or tcp:PORT"; }

void DeviceJob::Window::recordTo(TraceWriter* writer, TraceClock clock) {
  record_ = writer;
  recordClock_ = std::move(clock);
}

// A line of the log or a message, among the exchanges that led to it.
void DeviceJob::Window::note(const std::string& line, bool message) {
  if (record_ == nullptr) return;
  TraceEvent event;
  event.kind = message ? TraceEvent::Kind::Message : TraceEvent::Kind::Log;
  event.atUs = recordClock_();
  event.text = line;
  record_->event(event);
}

void DeviceJob::Window::showLog(const std::string& line) {
  note(line, false);
  if (alone()) {
    shared_.showLog(line);
  } else {
    shared_.showDeviceLine(label_, line, false, LineKind::Log);
  }
}

void DeviceJob::Window::messageBox(const std::string& text) {
  note(text, true);
  setFinal(text);
  if (alone()) {
    shared_.messageBox(text);
  } else {
    shared_.showDeviceLine(label_, text, true, LineKind::Message);
  }
}

void DeviceJob::Window::alert(const std::string& messageText, const std::string& informativeText) {
  note(messageText + ": " + informativeText, true);
  setFinal(informativeText);
  if (alone()) {
    shared_.alert(messageText, informativeText);
  } else {
    shared_.showDeviceLine(label_, messageText + ": " + informativeText, true, LineKind::Message);
  }
}

void DeviceJob::Window::systemLog(const std::string& line) {
  note(line, false);
  if (alone()) {
    shared_.systemLog(line);
  } else {
    shared_.showDeviceLine(label_, line, true, LineKind::Diagnostic);
  }
}

// The one device's progress is the window's own line (and its lines at
// each tenth); several devices' are drawn by the supervising loop.
// The window's own line takes the step as a value, given before each
// position so that a line drawn for it names the phase it was drawn in.
void DeviceJob::Window::setProgressPos(int pos) {
  progress_.blockAccepted(pos);
  if (!alone()) return;
  if (const UpdateWatch* watch = watch_.load()) shared_.setStep(UpdateStep{watch->phase(), watch->attempt()});
  shared_.setProgressPos(pos);
}

void DeviceJob::Window::startProgress(long long totalBytes, const UpdateWatch& watch) {
  progress_.start(totalBytes);
  watch_ = &watch;
  if (!alone()) return;
  shared_.setStep(UpdateStep{watch.phase(), watch.attempt()});
  shared_.startProgress(totalBytes);
}

std::string DeviceJob::Window::finalMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return final_;
}

void DeviceJob::Window::setFinal(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  final_ = text;
}

DeviceJob::DeviceJob(TerminalWindow& shared, HIDDeviceInfo info, std::string label, const UpdaterSession& loaded)
    : info_(std::move(info)), makePath_(info_.path), session_(kJobPlatform), window_(shared, std::move(label)) {
  session_.config = loaded.config;
  // Connect alone has no image.
  if (loaded.binBuffer.m_iBufferSize > 0) session_.binBuffer = loaded.binBuffer;
  session_.isVerifyed = loaded.isVerifyed;
  session_.debug = loaded.debug;
}

const char* DeviceJob::rules() const { return kJobPlatform == Platform::Windows ? "Windows" : "macOS"; }

void DeviceJob::record(std::unique_ptr<TraceWriter> writer, const TraceHeader& header, std::string file) {
  record_ = std::move(writer);
  recordFile_ = std::move(file);
  record_->header(header);
  recordClock_ = traceClockFromNow();
  window_.recordTo(record_.get(), recordClock_);
}

void DeviceJob::run(IDeviceSource& source, bool update, const WaitFn& wait) {
  std::unique_ptr<CHIDDevice> device = source.create(makePath_);
  if (!device) {
    code_ = kExitNoDevice;
    noTransport_ = true;
    finish();
    return;
  }
  if (record_) device = std::make_unique<CRecordingHIDDevice>(std::move(device), *record_, recordClock_);
  {
    CWatchedDevice watched(*device, watch_);
    watched.timeRoundTrips(timeRoundTrips_);
    watched.setPhaseListener([this](UpdatePhase phase) { window_.phaseChanged(phase); });
    COpenTrackingDevice tracked(watched);
    int code = kExitSuccess;
    if (!connectDevice(session_, tracked, window_)) code = tracked.foundDevice() ? kExitHandshake : kExitNoDevice;
    if (tracked.foundDevice()) window_.deviceFound(info_);
    if (code == kExitSuccess && update && !window_.updateEnabled()) code = kExitHandshake;
    if (code == kExitSuccess && update && gate_ != nullptr && !gate_->pass()) {
      // The run is being ended by a signal before any device was written;
      // the job stays not done, so that its end says it never started.
      device->close();
      return;
    }
    if (code == kExitSuccess && update) {
      writing_ = true;
      long long totalBytes = 0;
      for (const BinSection& section : session_.config.m_BinSection) totalBytes += section.size > 0 ? section.size : 0;
      // The desktop program disables its buttons before the worker starts.
      window_.setUpdateEnabled(false);
      beginUpdate(session_);
      window_.startProgress(totalBytes, watch_);
      code = runUpdate(session_, watched, window_, wait) ? kExitSuccess : updateEndCode(false);
    }
    roundTripsUs_ = watched.roundTripsUs();
    code_ = code;
  }
  device->close();
  source.sessionEnded(endCode(), endMessage());
  device.reset();
  finish();
}

int DeviceJob::endCode() const {
  // main() turns a success whose output did not arrive into kExitSystem;
  // the outcome a recording keeps is the code the program returns.
  return code_ == kExitSuccess && window_.outputFailed() ? kExitSystem : code_;
}

std::string DeviceJob::endMessage() const {
  return code_ == kExitNoDevice && noTransport_ ? noTransportLine() : finalMessage();
}

void DeviceJob::finish() {
  seconds_ = secondsSince(created_);
  if (record_) {
    TraceEvent end;
    end.kind = TraceEvent::Kind::Outcome;
    end.atUs = recordClock_();
    end.result = endCode();
    end.text = endMessage();
    record_->event(end);
  }
  done_ = true;
}

int DeviceJob::updateEndCode(bool succeeded) const {
  if (!session_.endAccepted.load()) return succeeded ? kExitSuccess : kExitUpdateFailed;
  return session_.versionDiffers ? kExitVersionDiffers : kExitSuccess;
}

std::string DeviceJob::endDetail() const {
  return session_.versionDiffers ? versionMismatchText(session_.newVersion, session_.imageVersion)
                                 : session_.newVersion;
}

UpdatePhase DeviceJob::phase() const {
  const UpdatePhase phase = watch_.phase();
  // Between the gate and the erase code's first report the device may
  // already be receiving it.
  if (writing_.load() && (phase == UpdatePhase::None || phase == UpdatePhase::Connect)) return UpdatePhase::Erase;
  return phase;
}

ProgressState DeviceJob::progress() const {
  ProgressState state = window_.progressState();
  // Among several devices each line counts from its own device's start, as
  // the summary's time does, also while it connects.
  state.elapsedSeconds = secondsSince(created_);
  state.phase = watch_.phase();
  state.attempt = watch_.attempt();
  return state;
}

void DeviceJob::showComplete() {
  const std::string line = updateEndLine(session_);
  window_.showLog(line);
  window_.messageBox(line);
}

DeviceOutcome DeviceJob::outcome() const {
  DeviceOutcome outcome{info_.path, kExitSuccess, "", 0, false};
  if (!done()) {
    outcome.seconds = secondsSince(created_);
    if (endAccepted()) {
      outcome.code = updateEndCode(true);
      outcome.detail = endDetail();
      return outcome;
    }
    outcome.code = kExitUpdateFailed;
    outcome.aborted = true;
    outcome.detail = deviceStateAt(phase(), window_.position(), RunEnd::Aborted).brief;
    return outcome;
  }
  outcome.code = code_;
  outcome.seconds = seconds_;
  if (code_ == kExitSuccess || code_ == kExitVersionDiffers) {
    // After an update, its new version (or how it differs from the
    // image's); after Connect alone, its message.
    outcome.detail = session_.endAccepted.load() ? endDetail() : finalMessage();
    return outcome;
  }
  outcome.detail = finalMessage();
  if (outcome.detail.empty()) {
    outcome.detail = code_ == kExitInternal ? "can't start the update worker"
                     : noTransport_        ? noTransportLine()
                                           : "Can't find device";
  }
  return outcome;
}
