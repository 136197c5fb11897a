#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "cli/device/DeviceWait.h"
#include "cli/output/TerminalWindow.h"
#include "cli/platform/SignalHold.h"

// flash and connect hold the signals that would end the program from their
// start, not only while devices are written: before anything is written, a
// signal ends the run at once, wherever it waits (for a device with --wait,
// for the reader of a --record FIFO), with a line that says nothing was
// written and the command's result, as the signal's usual exit status.
// Without this the process would simply be killed, its output cut short.
class RunSignals {
 public:
  RunSignals(TerminalWindow& window, std::string command) : window_(window), command_(std::move(command)) {}

  // Ends the run here when a signal has arrived.
  void endIfArrived();

  // A clock for DeviceWait and its kin that looks for signals around each
  // of its sleeps.
  WaitClock waitClock();

  // Runs `open` on a thread of its own while this one looks for signals:
  // opening a FIFO blocks until someone reads it, which may be never.
  FILE* whileWatching(const std::function<FILE*()>& open);

 private:
  TerminalWindow& window_;
  const std::string command_;
  SignalHold hold_;
};
