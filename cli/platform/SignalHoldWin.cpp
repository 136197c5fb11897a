#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "cli/platform/SignalHold.h"

// The console calls its handlers on a thread of its own. Only Ctrl-C and
// Ctrl-Break can be held: after a closed window, a logoff or a shutdown the
// system ends the process whatever a handler returns.

namespace {

std::atomic<bool> interruptArrived{false};
std::atomic<void (*)()> stopRequested{nullptr};

bool isInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

BOOL WINAPI holdInterrupt(DWORD event) {
  if (!isInterrupt(event)) return FALSE;
  interruptArrived = true;
  return TRUE;
}

BOOL WINAPI callStop(DWORD event) {
  if (void (*stop)() = stopRequested.load()) stop();
  return isInterrupt(event) ? TRUE : FALSE;
}

}  // namespace

struct SignalHold::Saved {};

SignalHold::SignalHold() {
  interruptArrived = false;
  SetConsoleCtrlHandler(holdInterrupt, TRUE);
}

SignalHold::~SignalHold() { SetConsoleCtrlHandler(holdInterrupt, FALSE); }

int SignalHold::takeArrived() { return interruptArrived.exchange(false) ? SIGINT : 0; }

void endAsSignalled(int number) { std::_Exit(128 + number); }

// The console's handlers serve the whole process: a new thread has nothing
// to inherit.
struct NewThreadsHoldSignals::Saved {};

NewThreadsHoldSignals::NewThreadsHoldSignals() = default;

NewThreadsHoldSignals::~NewThreadsHoldSignals() = default;

struct StopOnSignal::Saved {};

StopOnSignal::StopOnSignal(void (*stop)()) {
  stopRequested = stop;
  SetConsoleCtrlHandler(callStop, TRUE);
}

StopOnSignal::~StopOnSignal() {
  SetConsoleCtrlHandler(callStop, FALSE);
  stopRequested = nullptr;
}
