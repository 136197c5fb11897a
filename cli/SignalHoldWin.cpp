#include <windows.h>

#include <atomic>

#include "cli/SignalHold.h"
#include "transport/sim/LoopbackServer.h"

// The console calls its handlers on a thread of its own. Only Ctrl-C and
// Ctrl-Break can be held: after a closed window, a logoff or a shutdown the
// system ends the process whatever a handler returns.

namespace {

std::atomic<bool> interruptArrived{false};
std::atomic<CLoopbackServer*> runningServer{nullptr};

bool isInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

BOOL WINAPI holdInterrupt(DWORD event) {
  if (!isInterrupt(event)) return FALSE;
  interruptArrived = true;
  return TRUE;
}

BOOL WINAPI stopServing(DWORD event) {
  if (CLoopbackServer* server = runningServer.load()) server->stop();
  return isInterrupt(event) ? TRUE : FALSE;
}

}  // namespace

struct SignalHold::Saved {};

SignalHold::SignalHold() {
  interruptArrived = false;
  SetConsoleCtrlHandler(holdInterrupt, TRUE);
}

SignalHold::~SignalHold() { SetConsoleCtrlHandler(holdInterrupt, FALSE); }

bool SignalHold::takeArrived() { return interruptArrived.exchange(false); }

struct StopOnSignal::Saved {};

StopOnSignal::StopOnSignal(CLoopbackServer& server) {
  runningServer = &server;
  SetConsoleCtrlHandler(stopServing, TRUE);
}

StopOnSignal::~StopOnSignal() {
  SetConsoleCtrlHandler(stopServing, FALSE);
  runningServer = nullptr;
}
