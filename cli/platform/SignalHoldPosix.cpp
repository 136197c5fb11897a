#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cli/platform/SignalHold.h"
#include "transport/sim/LoopbackServer.h"

namespace {

// Ctrl-\ (SIGQUIT) would end the program as surely as Ctrl-C, with a core
// dump besides. In the order of their numbers, the order takeArrived
// answers in.
constexpr int kHeldSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// A signal ignored when the program started (nohup, a background job of a
// shell without job control) must stay so: blocked, Linux would keep it
// pending instead of dropping it, and it would count as a request to stop.
bool inheritedIgnored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The signals that this program holds and takes: those not ignored.
sigset_t heldSet() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kHeldSignals) {
    if (!inheritedIgnored(signal)) sigaddset(&held, signal);
  }
  return held;
}

// stop() only stores an atomic flag, so a signal handler may call it; the
// list is not changed while it is published here.
std::atomic<const std::vector<CLoopbackServer*>*> runningServers{nullptr};

extern "C" void stopServing(int) {
  if (const std::vector<CLoopbackServer*>* servers = runningServers.load()) {
    for (CLoopbackServer* server : *servers) server->stop();
  }
}

}  // namespace

struct SignalHold::Saved {
  sigset_t held;
  sigset_t previous;
};

SignalHold::SignalHold() : saved_(std::make_unique<Saved>()) {
  saved_->held = heldSet();
  pthread_sigmask(SIG_BLOCK, &saved_->held, &saved_->previous);
}

SignalHold::~SignalHold() {
  // Whatever is still pending would end the program the moment the mask
  // goes; the update is over by now, so it is only dropped.
  takeArrived();
  pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr);
}

// sigwait on the signals already pending returns at once; macOS has no
// sigtimedwait to poll with.
int SignalHold::takeArrived() {
  int arrived = 0;
  while (true) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) break;
    sigset_t ready;
    sigemptyset(&ready);
    bool any = false;
    for (int signal : kHeldSignals) {
      if (sigismember(&saved_->held, signal) == 1 && sigismember(&pending, signal) == 1) {
        sigaddset(&ready, signal);
        any = true;
      }
    }
    int taken = 0;
    if (!any || sigwait(&ready, &taken) != 0) break;
    if (arrived == 0 || taken < arrived) arrived = taken;
  }
  return arrived;
}

void endAsSignalled(int number) {
  // Ctrl-\ would leave a core dump of a program that ended as asked.
  if (number != SIGQUIT) {
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(number);
  }
  std::_Exit(128 + number);
}

struct NewThreadsHoldSignals::Saved {
  sigset_t previous;
};

NewThreadsHoldSignals::NewThreadsHoldSignals() : saved_(std::make_unique<Saved>()) {
  const sigset_t held = heldSet();
  pthread_sigmask(SIG_BLOCK, &held, &saved_->previous);
}

NewThreadsHoldSignals::~NewThreadsHoldSignals() { pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr); }

struct StopOnSignal::Saved {
  std::vector<CLoopbackServer*> servers;
  struct Handled {
    int signal;
    bool taken;  // false: inherited as ignored, and left so
    struct sigaction previous;
  };
  Handled handled[2] = {{SIGINT, false, {}}, {SIGTERM, false, {}}};
};

StopOnSignal::StopOnSignal(std::vector<CLoopbackServer*> servers) : saved_(std::make_unique<Saved>()) {
  saved_->servers = std::move(servers);
  runningServers = &saved_->servers;
  struct sigaction action {};
  action.sa_handler = stopServing;
  sigemptyset(&action.sa_mask);
  for (Saved::Handled& one : saved_->handled) {
    if (inheritedIgnored(one.signal)) continue;
    one.taken = sigaction(one.signal, &action, &one.previous) == 0;
  }
}

StopOnSignal::~StopOnSignal() {
  for (const Saved::Handled& one : saved_->handled) {
    if (one.taken) sigaction(one.signal, &one.previous, nullptr);
  }
  runningServers = nullptr;
}
