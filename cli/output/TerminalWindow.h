#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output/BlockProgress.h"
#include "cli/output/LineKind.h"
#include "cli/output/OutputSink.h"
#include "cli/output/OutputStreams.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/UpdatePhase.h"
#include "core/log/UpdaterWindow.h"
#include "transport/PlatformHID.h"

// The command line's main window: what every command says goes through it.
// It decides what is said alike for every style of output (what -q holds
// back, the progress of the running update, the device a command works
// on); how it looks is the sink's, chosen once when the window is made:
// text (log lines on standard output, modal messages as lines on standard
// error, and on a terminal a live progress line kept below the log while an
// update runs, cleared before the update's final message; into a pipe or a
// file a whole progress line on standard error at each tenth of the image),
// or JSON Lines.
//
// Every call may come from any thread: the main thread, the supervisor's
// timer, any device's worker. Each one writes its line under one lock and
// flushes before it returns, so lines keep the order of the calls across
// threads and the caller may drop its text on return; nothing here ever
// waits for a worker. What is read without the lock (whether -q holds the
// log, the terminal's size, the progress) is atomic, so that -q's held log
// can be shown from one thread while devices still report from theirs.
class TerminalWindow : public IUpdaterWindow {
 public:
  TerminalWindow(FILE* out, FILE* err, OutputStyle style);
  // Text; `live`: standard output is a terminal that shows the progress
  // line.
  TerminalWindow(FILE* out, FILE* err, bool live);
  ~TerminalWindow() override;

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
  int outputError() const { return streams_.outputError(); }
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
  bool live() const { return style_ == OutputStyle::LiveText; }
  // Standard output is a terminal, live or not (TERM=dumb): a person reads
  // it, and binary data must not go there. Told once, by main.
  void setOnTerminal(bool onTerminal) { onTerminal_ = onTerminal; }
  bool onTerminal() const { return onTerminal_; }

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

  // --json: every line is one JSON object on standard output (JSON Lines),
  // the kind of line named by its "event"; such a window is never live.
  bool json() const { return style_ == OutputStyle::JsonLines; }
  // A device present, as `list` shows it.
  void showDevice(const HIDDeviceInfo& device);
  // The device the command works on, named in the result.
  void setDevice(const HIDDeviceInfo& device);
  // The update moved on to `phase` (only an event with --json).
  void phaseChanged(UpdatePhase phase, const std::string& device = "");

  // One device among several (flash --all): its lines with "[device] " in
  // front, or with --json events that name it. `kind`: log, message,
  // diagnostic.
  void showDeviceLine(const std::string& device, const std::string& line, bool onErrors, LineKind kind);
  // A whole progress line (into a pipe) or a progress event, for `device`
  // among several or "" for the one device.
  void showProgressStep(const ProgressState& state, const std::string& device);
  // flash --all: how each device fared, as an event with --json...
  void showOutcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                   double seconds);
  // ...and as the summary table otherwise (kept by -q: it is the result).
  void showSummary(const std::vector<std::string>& lines);
  bool quiet() const { return quiet_.load(); }
  // Each report's round trip, summed up: count, median and 99th percentile;
  // `device` as for showDeviceLine.
  void showTiming(const std::vector<int64_t>& roundTripsUs, const std::string& device = "");
  // The end of the command: its exit code and device (only with --json).
  void showResult(const std::string& command, int exitCode);
  // -q: the log is held back; what it held is written by showHeld (after a
  // failure, so that the reason is there), in the order it came.
  void showHeld();

  // The front-end's timer around one update, all on the main thread: start
  // counts blocks and the elapsed time from now, tick redraws the line, end
  // draws its last state and moves below it unless the update's final
  // message has already cleared it. `totalBytes`: what the image writes.
  void startProgress(long long totalBytes = 0);
  // The report the update sends now, as its worker publishes it (from any
  // thread): the progress shows its phase and attempt from then on.
  void setStep(const UpdateStep& step) { step_.store(step); }
  // The terminal's width, for the live line (80 until told).
  void setColumns(int columns);
  int columns() const { return columns_.load(); }
  // The terminal's height, for the live lines (24 until told).
  void setRows(int rows);
  void tickProgress();
  void endProgress();

  // -q: no progress at all (neither the live line nor the lines or events
  // at each tenth), and the log held back (showHeld). The same with text
  // and with --json.
  void setQuiet(bool quiet) { quiet_.store(quiet); }

  // The progress as it stands (for the JSON events and the end lines).
  ProgressState progressState() const;

 private:
  // A log line that -q held back, and the device it belongs to.
  struct HeldLine {
    std::string device;
    std::string text;
  };

  void writeLine(bool toErrors, const std::string& line, LineKind kind, const std::string& device = "");

  std::mutex mutex_;
  OutputStreams streams_;
  const OutputStyle style_;
  std::unique_ptr<IOutputSink> sink_;
  BlockProgress progress_;
  std::atomic<int> stepShown_{0};  // the last tenth written as a step line
  std::atomic<UpdateStep> step_{UpdateStep{}};
  std::atomic<int> columns_{80};
  std::atomic<int> rows_{24};
  // Written under the lock, together with held_, so that a line is either
  // held or written; read without it where a call only looks.
  std::atomic<bool> quiet_{false};
  std::atomic<bool> onTerminal_{false};
  std::vector<HeldLine> held_;  // -q: log lines not shown; under the lock
  HIDDeviceInfo device_;        // under the lock
  bool hasDevice_ = false;      // under the lock
  std::atomic<bool> updateEnabled_{false};
  std::atomic<bool> outputFailureShown_{false};
};
