#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cli/platform/SignalHold.h"
#include "transport/sim/LoopbackServer.h"

// The console calls its handlers on a thread of its own. Only Ctrl-C and
// Ctrl-Break can be held: after a closed window, a logoff or a shutdown the
// system ends the process whatever a handler returns.

namespace {

std::atomic<bool> interruptArrived{false};
std::atomic<const std::vector<CLoopbackServer*>*> runningServers{nullptr};

bool isInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

BOOL WINAPI holdInterrupt(DWORD event) {
  if (!isInterrupt(event)) return FALSE;
  interruptArrived = true;
  return TRUE;
}

BOOL WINAPI stopServing(DWORD event) {
  if (const std::vector<CLoopbackServer*>* servers = runningServers.load()) {
    for (CLoopbackServer* server : *servers) server->stop();
  }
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

struct StopOnSignal::Saved {
  std::vector<CLoopbackServer*> servers;
};

StopOnSignal::StopOnSignal(std::vector<CLoopbackServer*> servers) : saved_(std::make_unique<Saved>()) {
  saved_->servers = std::move(servers);
  runningServers = &saved_->servers;
  SetConsoleCtrlHandler(stopServing, TRUE);
}

StopOnSignal::~StopOnSignal() {
  SetConsoleCtrlHandler(stopServing, FALSE);
  runningServers = nullptr;
}
