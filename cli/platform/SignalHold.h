#pragma once

#include <memory>
#include <vector>

class CLoopbackServer;

// Holds back the signals that would end the program (Ctrl-C, Ctrl-\, kill, a
// closed terminal) for as long as it lives: the desktop programs refuse to close
// while an update runs, because a device left half-written does not start.
// Must be created before the worker thread, which inherits the mask; the
// original mask comes back on destruction. A signal that the program
// inherited as ignored (nohup's hang-up, a background job's Ctrl-C) is left
// alone and stays ignored.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // Takes the signals that arrived meanwhile: the one with the lowest number
  // among them (so that signals that came together always give the same
  // answer), or 0 when none came.
  int takeArrived();

 private:
  struct Saved;  // what the platform needs to put back
  std::unique_ptr<Saved> saved_;
};

// Ends the program as `signal` would have ended it, had it not been held:
// its usual exit status (128 + the signal's number to a shell).
[[noreturn]] void endAsSignalled(int signal);

// Holds the same signals back while threads are started, so that each new
// thread starts with them held and they always reach the main thread. It
// takes nothing: a signal that arrives meanwhile stays pending for the
// SignalHold around it, or ends the program as it would have without this,
// once the calling thread's mask is back.
class NewThreadsHoldSignals {
 public:
  NewThreadsHoldSignals();
  ~NewThreadsHoldSignals();
  NewThreadsHoldSignals(const NewThreadsHoldSignals&) = delete;
  NewThreadsHoldSignals& operator=(const NewThreadsHoldSignals&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// While it lives, Ctrl-C and a request to end the program stop every one of
// `servers` instead, so that the simulated devices end cleanly; the previous
// handling comes back on destruction. One at a time.
class StopOnSignal {
 public:
  explicit StopOnSignal(std::vector<CLoopbackServer*> servers);
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};
