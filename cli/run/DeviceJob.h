#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/device/DeviceSource.h"
#include "cli/device/DeviceThread.h"
#include "cli/device/WatchedDevice.h"
#include "cli/output/BlockProgress.h"
#include "cli/output/TerminalWindow.h"
#include "cli/run/DeviceOutcome.h"
#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/PlatformHID.h"
#include "transport/replay/RecordingHIDDevice.h"

// The one door from connecting to writing, shared by the devices of a run:
// a signal that comes before any device went through it ends the run at
// once, and no device goes through it afterwards.
class WriteGate {
 public:
  // On a device's thread, before its update's first report: false once the
  // run is being ended.
  bool pass();
  // On the supervising thread: closes the gate when no device has gone
  // through yet, and then answers true.
  bool closeIfUnused();

 private:
  std::mutex mutex_;
  bool used_ = false;
  bool closed_ = false;
};

// One device of an update run (of one device or of many): the job its own
// thread does (make the device object, open it, the handshake, the update,
// close it and let the object go) and what that job publishes on the way.
//
// The job owns everything that is the device's (the object, the watcher on
// it); the supervising thread reads only what this record owns, which
// outlives the job: the phase and the attempt, the position, the final
// message, and once done() the result.
class DeviceJob {
 public:
  // `label`: the device in front of its lines, empty for the one device of
  // a run (its lines and progress are then the window's own). The session
  // takes the configuration and the verified image of `loaded`.
  DeviceJob(TerminalWindow& shared, HIDDeviceInfo info, std::string label, const UpdaterSession& loaded);
  DeviceJob(const DeviceJob&) = delete;
  DeviceJob& operator=(const DeviceJob&) = delete;

  // The job, on the device's thread: makes the device from `source`,
  // Connect, and with `update` Update, whose pause before the final message
  // (the desktop programs' 3 seconds) is spent in `wait`.
  void run(IDeviceSource& source, bool update, const WaitFn& wait);

  // The device object is made from `path` instead of the path it is named
  // by: empty for whichever device the open finds, as the desktop programs
  // find their one device.
  void makeFrom(std::string path) { makePath_ = std::move(path); }

  // The update starts only through `gate` (before run()); without one it
  // always starts.
  void writeThrough(WriteGate& gate) { gate_ = &gate; }

  // Each report's round trip timed, for roundTripsUs(): only where it is
  // shown (-v), since it costs every report two clock reads. Before run().
  void timeRoundTrips(bool on) { timeRoundTrips_ = on; }

  // The job's session goes into `writer` (the file `file`) from now on,
  // after `header`: each call on the device, each line of its log, and its
  // outcome. Before run().
  void record(std::unique_ptr<TraceWriter> writer, const TraceHeader& header, std::string file = "");
  const std::string& recordingFile() const { return recordFile_; }
  // What the recording holds so far onto the disk; from any thread.
  void flushRecording() {
    if (record_) record_->flush();
  }
  // The system's error number when the recording could not be written
  // whole, else 0; once done().
  int recordingError() const { return record_ ? record_->error() : 0; }
  // The texts and rules the job's updater follows, as a recording names them.
  const char* rules() const;
  const UpdaterConfig& config() const { return session_.config; }

  // No thread could be started for the job: it is done, with the internal
  // error as its code.
  void notStarted() { done_ = true; }

  // Readable at any moment from any thread.
  ProgressState progress() const;
  // The report its update sends now, as its worker publishes it.
  UpdateStep step() const { return UpdateStep{watch_.phase(), watch_.attempt()}; }
  int position() const { return window_.position(); }
  // The phase, as far as the device's state goes: once through the gate,
  // at least the erase.
  UpdatePhase phase() const;
  std::string finalMessage() const { return window_.finalMessage(); }
  // The device took the end code: it holds the new image whatever comes.
  bool endAccepted() const { return session_.endAccepted.load(); }
  bool done() const { return done_.load(); }

  // Once done(): the exit code of the step that failed (or success), and
  // what the job saw of the device.
  int code() const { return code_; }
  bool noTransport() const { return noTransport_; }
  const std::vector<int64_t>& roundTripsUs() const { return roundTripsUs_; }

  // The lines the update ends with after its pause (the complete line, or
  // the one that says the device reports another version), said by the
  // supervising thread for a device that took the end code when the run is
  // ended during that pause.
  void showComplete();

  // What is known of the device now: its outcome once done, else what the
  // run's end leaves it as (updated when the end code was accepted).
  DeviceOutcome outcome() const;

  const HIDDeviceInfo& info() const { return info_; }
  const std::string& label() const { return window_.label(); }
  CDeviceThread& thread() { return thread_; }

  // The job's window: what the core says of this device, forwarded to the
  // shared window, with the progress and the final message kept here.
  class Window : public IUpdaterWindow {
   public:
    Window(TerminalWindow& shared, std::string label) : shared_(shared), label_(std::move(label)) {}

    void showLog(const std::string& line) override;
    void messageBox(const std::string& text) override;
    void alert(const std::string& messageText, const std::string& informativeText) override;
    void systemLog(const std::string& line) override;
    void setUpdateEnabled(bool enabled) override { updateEnabled_ = enabled; }
    void setPathText(const std::string&) override {}
    void setProgressPos(int pos) override;

    void phaseChanged(UpdatePhase phase) { shared_.phaseChanged(phase, label_); }
    // The device was found: the one device of a command is the one its
    // result names.
    void deviceFound(const HIDDeviceInfo& device) {
      if (alone() && !device.path.empty()) shared_.setDevice(device);
    }
    // Every line from now on also into `writer`, stamped by `clock`.
    void recordTo(TraceWriter* writer, TraceClock clock);
    // The update starts: `totalBytes` to write, the phase from `watch`.
    void startProgress(long long totalBytes, const UpdateWatch& watch);

    bool updateEnabled() const { return updateEnabled_.load(); }
    // Whether a line meant for standard output did not arrive.
    bool outputFailed() const { return shared_.outputError() != 0; }
    int position() const { return progress_.position(); }
    ProgressState progressState() const { return progress_.state(); }
    std::string finalMessage() const;
    const std::string& label() const { return label_; }

   private:
    void setFinal(const std::string& text);
    bool alone() const { return label_.empty(); }
    void note(const std::string& line, bool message);

    TerminalWindow& shared_;
    const std::string label_;
    std::atomic<const UpdateWatch*> watch_{nullptr};  // the job's, which outlives this window
    std::atomic<bool> updateEnabled_{false};
    BlockProgress progress_;
    mutable std::mutex mutex_;
    std::string final_;
    TraceWriter* record_ = nullptr;  // set before the job's thread runs, the job's
    TraceClock recordClock_;
  };

 private:
  // The job's last step: its time, and the outcome in its recording.
  void finish();
  // The exit code of an update that ended (`succeeded`: as the core said),
  // and once the end was accepted what the outcome says: the new version, or
  // how it differs from the image's.
  int updateEndCode(bool succeeded) const;
  std::string endDetail() const;
  // The end of the session as a recording keeps it: the exit code the
  // program returns for it, and its final message.
  int endCode() const;
  std::string endMessage() const;

  const HIDDeviceInfo info_;
  std::string makePath_;
  bool timeRoundTrips_ = false;
  WriteGate* gate_ = nullptr;
  std::atomic<bool> writing_{false};  // through the gate
  UpdaterSession session_;
  Window window_;
  UpdateWatch watch_;
  const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
  std::atomic<double> seconds_{0};
  // Written by the job before done_, read only after it.
  int code_ = 1;  // internal, until the job has run
  bool noTransport_ = false;
  std::vector<int64_t> roundTripsUs_;
  std::unique_ptr<TraceWriter> record_;
  std::string recordFile_;
  TraceClock recordClock_;
  std::atomic<bool> done_{false};
  CDeviceThread thread_;  // last: joined before the rest goes
};

// The line for a device the platform has no transport to make.
std::string noTransportLine();
