#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output/BlockProgress.h"
#include "cli/output/ProgressLine.h"
#include "cli/device/WatchedDevice.h"
#include "core/log/UpdaterWindow.h"
#include "transport/PlatformHID.h"

// The command line's main window: log lines on standard output, modal
// messages as lines on standard error, and on a terminal a live progress
// line kept below the log while an update runs, cleared before the update's
// final message; into a pipe or a file a whole progress line on standard
// error at each tenth of the image.
//
// Every call may come from the update worker. Each one writes its line under
// one lock and flushes before it returns, so lines keep the order of the
// calls across threads and the caller may drop its text on return; nothing
// here ever waits for the worker.
class TerminalWindow : public IUpdaterWindow {
 public:
  // `live`: standard output is a terminal that shows the progress line.
  // Otherwise the output is whole lines only, with no control characters.
  TerminalWindow(FILE* out, FILE* err, bool live);

  void showLog(const std::string& line) override;
  void messageBox(const std::string& text) override;
  void alert(const std::string& messageText, const std::string& informativeText) override;
  void systemLog(const std::string& line) override;
  void setUpdateEnabled(bool enabled) override;
  void setPathText(const std::string& path) override;
  void setProgressPos(int pos) override;

  bool updateEnabled() const { return updateEnabled_.load(); }
  // The progress of the running update, 0 to 1000.
  int progressPos() const { return progress_.position(); }

  // A log line that must stay out of standard output, because standard
  // output carries data (an image written to it).
  void showLogOnErrors(const std::string& line);

  // The error number of the first write to standard output that failed, or
  // 0 when every one arrived.
  int outputError() const { return outputError_.load(); }
  // A command that met a failure of standard output and said so itself
  // marks it, so that it is not said twice.
  void setOutputFailureShown() { outputFailureShown_ = true; }
  bool outputFailureShown() const { return outputFailureShown_.load(); }

  // The command line's own complaints (not the updater's messages): one line
  // on standard error, after the program's name.
  void printError(const std::string& line);
  // Several such lines that belong together: the first after the program's
  // name, the others (a list that explains it) as they are.
  void printErrors(const std::vector<std::string>& lines);

  // Output is a terminal that takes the control sequences of a live line.
  bool live() const { return live_; }

  // On a terminal: one line of what the program waits for, drawn again in
  // place at each call and kept below the log; elsewhere nothing.
  void showStatus(const std::string& line);
  // Several such lines, one below the other (one per device of flash --all),
  // each cut to the terminal's width; when there are more than the terminal
  // has rows for, the first ones that fit and "+N more devices".
  void showStatusLines(const std::vector<std::string>& lines);
  void clearStatus();
  // What --wait waits for and the seconds left (with --all, how many of
  // the devices wanted are present): the status line on a terminal, an
  // event when they change with --json.
  void showWaiting(const std::string& what, int secondsLeft, int present = -1, int wanted = -1);

  // --json: every line becomes one JSON object on standard output (JSON
  // Lines), the kind of line named by its "event": log, message, error,
  // diagnostic, waiting, phase, progress, device, timing, result. Set
  // before the first line; such a window is never live.
  void setJson(bool json) { json_ = json; }
  bool json() const { return json_; }
  // A device present, as `list` shows it.
  void showDevice(const HIDDeviceInfo& device);
  // The device the command works on, named in the result.
  void setDevice(const HIDDeviceInfo& device);
  // The update moved on to `phase` (only an event with --json).
  void phaseChanged(UpdatePhase phase, const std::string& device = "");

  // One device among several (flash --all): its lines with "[device] " in
  // front, or with --json events that name it. `event` as for --json: log,
  // message, diagnostic.
  void showDeviceLine(const std::string& device, const std::string& line, bool onErrors, const char* event);
  // A whole progress line (into a pipe) or a progress event, for `device`
  // among several or "" for the one device.
  void showProgressStep(const ProgressState& state, const std::string& device);
  // flash --all: how each device fared, as an event with --json...
  void showOutcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                   double seconds);
  // ...and as the summary table otherwise (kept by -q: it is the result).
  void showSummary(const std::vector<std::string>& lines);
  bool quiet() const { return quiet_; }
  // Each report's round trip, summed up: count, median and 99th percentile;
  // `device` as for showDeviceLine.
  void showTiming(const std::vector<int64_t>& roundTripsUs, const std::string& device = "");
  // The end of the command: its exit code and device (only with --json).
  void showResult(const std::string& command, int exitCode);
  // -q: the log is held back; what it held is written by showHeld (after a
  // failure, so that the reason is there).
  void showHeld();

  // The front-end's timer around one update, all on the main thread: start
  // counts blocks and the elapsed time from now, tick redraws the line, end
  // draws its last state and moves below it unless the update's final
  // message has already cleared it. `totalBytes`: what the image writes;
  // `watch`: where the phase and the attempt come from (may be null).
  void startProgress(long long totalBytes, const UpdateWatch* watch);
  void startProgress() { startProgress(0, nullptr); }
  // The terminal's width, for the live line (80 until told).
  void setColumns(int columns) { columns_ = columns > 0 ? columns : 80; }
  int columns() const { return columns_; }
  // The terminal's height, for the live lines (24 until told).
  void setRows(int rows) { rows_ = rows > 0 ? rows : 24; }
  void tickProgress();
  void endProgress();

  // -q: no progress at all, neither the live line nor the lines at each
  // tenth, and the log held back (showHeld).
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // The progress as it stands (for the JSON events and the end lines).
  ProgressState progressState() const;

 private:
  void writeLine(FILE* stream, const std::string& line, const char* event = "log", const std::string& device = "");
  void eraseStatusLocked();
  void drawStatusLocked();
  void emitLocked(const std::string& jsonLine);
  // Flushes and notes the first failure on standard output.
  void flush(FILE* stream);
  void drawProgressLocked();
  void clearProgressLocked();

  std::mutex mutex_;
  FILE* const out_;
  FILE* const err_;
  const bool live_;
  bool progressShown_ = false;
  std::vector<std::string> status_;  // the live status lines, none when none is shown
  BlockProgress progress_;
  std::atomic<int> stepShown_{0};             // the last tenth written as a step line
  std::atomic<const UpdateWatch*> watch_{nullptr};
  int columns_ = 80;
  int rows_ = 24;
  bool quiet_ = false;
  bool json_ = false;
  std::vector<std::string> held_;  // -q: log lines not shown
  HIDDeviceInfo device_;
  bool hasDevice_ = false;
  int lastWaitSeconds_ = -1;
  int lastWaitPresent_ = -1;
  std::atomic<bool> updateEnabled_{false};
  std::atomic<int> outputError_{0};
  std::atomic<bool> outputFailureShown_{false};
};
