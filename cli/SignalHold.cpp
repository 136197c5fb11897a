#include "SignalHold.h"

#include <pthread.h>

#include <ctime>

SignalHold::SignalHold() {
  sigemptyset(&held_);
  sigaddset(&held_, SIGINT);
  sigaddset(&held_, SIGTERM);
  sigaddset(&held_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &held_, &previous_);
}

SignalHold::~SignalHold() {
  // Whatever is still pending would end the program the moment the mask
  // goes; the update is over by now, so it is only dropped.
  takeArrived();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool SignalHold::takeArrived() {
  const timespec now{0, 0};
  bool arrived = false;
  while (sigtimedwait(&held_, nullptr, &now) > 0) arrived = true;
  return arrived;
}
