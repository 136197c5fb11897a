#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "transport/HIDDevice.h"
#include "transport/replay/SessionTrace.h"

// How a replay spends the time a recorded call took. Tests pass one that
// returns at once; programs sleep.
using ReplayWaitFn = std::function<void(int64_t microseconds)>;
ReplayWaitFn sleepingReplayWait();

// What a replay does when the program's call differs from the recorded one:
// `line` names the exchange and both calls. The command line ends the run
// there; when the action returns, the device acts as one that has gone away.
using ReplayDivergedFn = std::function<void(const std::string& line)>;

// A device that is a recording played back. It expects the program's calls
// in the recorded order with the recorded arguments and reports, and
// answers each with the recorded result and bytes, after the recorded time
// divided by `speed` (0: no waiting at all). Reads that brought nothing and
// replies that came late are played as they happened, since they are calls
// with their results like the others. The log lines and messages of the
// recording are not calls; the device passes over them. The first call that differs stops
// the replay through `diverged`. The trace must outlive this object.
//
// The file is someone else's: a recorded call that took longer than the
// program lets that call take (an open or a discard longer than its own
// wait, any other call longer than `timeoutMs`, the configuration's
// time-out, each with kReplaySlackMs for a busy computer) is a difference
// too, so that no line of a recording makes a replay wait for long.
class CReplayHIDDevice : public CHIDDevice {
 public:
  static constexpr int64_t kReplaySlackMs = 1000;

  CReplayHIDDevice(const Trace& trace, double speed, ReplayWaitFn wait, ReplayDivergedFn diverged, int timeoutMs);

  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override;
  void close() override;

  // The program's session on the device is over with `exitCode` and
  // `message` (its final message): a recording that goes on with more
  // calls, that has no outcome, or whose outcome is another is a difference.
  void ended(int exitCode, const std::string& message);

  // Calls played so far, and whether one differed.
  int played() const { return played_; }
  bool hasDiverged() const { return diverged_; }

 private:
  // The next recorded call, or null at the end of the recording.
  const TraceEvent* next();
  // The next recorded call when it is of `kind` and `matches`; else the
  // replay stops with a line that says what the program did (`done`) and
  // what the recording did. Null when it stopped.
  const TraceEvent* expect(TraceEvent::Kind kind, const std::string& done,
                           const std::function<bool(const TraceEvent&)>& matches);
  // Spends the recorded time of `event`; false when it took longer than
  // the call may take, which stops the replay.
  bool spend(const TraceEvent& event);
  void diverge(const std::string& line);
  // "the recording ends there", with the line that cut it short.
  std::string endOfRecording() const;

  const Trace& trace_;
  const double speed_;
  const int timeoutMs_;
  ReplayWaitFn wait_;
  ReplayDivergedFn divergedFn_;
  size_t cursor_ = 0;  // the next event of the trace to look at
  int played_ = 0;
  bool diverged_ = false;
  bool closed_ = false;  // the last call played was a close
};

// What a recorded call did, in the words of a replay's line: "sent 00c4...",
// "read nothing in time", "opened 1234:5678 (time-out 1000 ms)".
std::string describeTraceCall(const TraceEvent& event);
