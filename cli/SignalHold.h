#pragma once

#include <signal.h>

// Holds back the signals that would end the program (Ctrl-C, kill, a closed
// terminal) for as long as it lives: the desktop programs refuse to close
// while an update runs, because a device left half-written does not start.
// Must be created before the worker thread, which inherits the mask; the
// original mask comes back on destruction.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // Takes the signals that arrived meanwhile; true when there was one.
  bool takeArrived();

 private:
  sigset_t held_;
  sigset_t previous_;
};
