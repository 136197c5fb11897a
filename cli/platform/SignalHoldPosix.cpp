#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "cli/platform/SignalHold.h"
#include "transport/sim/LoopbackServer.h"

namespace {

// Ctrl-\ (SIGQUIT) would end the program as surely as Ctrl-C, with a core
// dump besides.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  sigemptyset(&saved_->held);
  for (int signal : kHeldSignals) sigaddset(&saved_->held, signal);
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
bool SignalHold::takeArrived() {
  bool arrived = false;
  while (true) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) break;
    sigset_t ready;
    sigemptyset(&ready);
    bool any = false;
    for (int signal : kHeldSignals) {
      if (sigismember(&pending, signal) == 1) {
        sigaddset(&ready, signal);
        any = true;
      }
    }
    int taken = 0;
    if (!any || sigwait(&ready, &taken) != 0) break;
    arrived = true;
  }
  return arrived;
}

struct NewThreadsHoldSignals::Saved {
  sigset_t previous;
};

NewThreadsHoldSignals::NewThreadsHoldSignals() : saved_(std::make_unique<Saved>()) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kHeldSignals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &saved_->previous);
}

NewThreadsHoldSignals::~NewThreadsHoldSignals() { pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr); }

struct StopOnSignal::Saved {
  std::vector<CLoopbackServer*> servers;
  struct sigaction previousInt {};
  struct sigaction previousTerm {};
};

StopOnSignal::StopOnSignal(std::vector<CLoopbackServer*> servers) : saved_(std::make_unique<Saved>()) {
  saved_->servers = std::move(servers);
  runningServers = &saved_->servers;
  struct sigaction action {};
  action.sa_handler = stopServing;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_->previousInt);
  sigaction(SIGTERM, &action, &saved_->previousTerm);
}

StopOnSignal::~StopOnSignal() {
  sigaction(SIGINT, &saved_->previousInt, nullptr);
  sigaction(SIGTERM, &saved_->previousTerm, nullptr);
  runningServers = nullptr;
}

void endAtFirstSignal(std::function<void()> end) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kHeldSignals) sigaddset(&held, signal);
  // Held in this thread and every thread it starts from now on, so that the
  // one waiting here takes it.
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  std::thread([held, end = std::move(end)] {
    int taken = 0;
    while (sigwait(&held, &taken) != 0) {
    }
    end();
  }).detach();
}
