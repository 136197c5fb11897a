/*
 * Two ways to spend simulated time: sleeping the thread, or returning at once.
 */
#include "transport/sim/SimWait.h"

#include <chrono>
#include <thread>

SimWaitFn sleepingWait() {
  return [](int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
}

SimWaitFn noWait() {
  return [](int) {};
}
