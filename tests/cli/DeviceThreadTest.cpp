// The device thread and the requests to end the program: they always reach
// the main thread, which decides what they do, and none is lost while a
// device thread starts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include "cli/device/DeviceThread.h"
#include "cli/platform/SignalHold.h"

namespace {

bool interruptHeldHere() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1;
}

TEST(DeviceThread, ACtrlCThatArrivedBeforeItStartedIsStillThereForTheMainThread) {
  SignalHold hold;
  // Pending, held back by the hold, as a Ctrl-C that came while the devices
  // of a run were being started.
  ASSERT_EQ(raise(SIGINT), 0);
  CDeviceThread thread;
  ASSERT_TRUE(thread.start());
  bool heldThere = false;
  thread.call([&heldThere] { heldThere = interruptHeldHere(); });
  EXPECT_TRUE(heldThere) << "the device thread must never take a Ctrl-C";
  EXPECT_TRUE(hold.takeArrived()) << "the Ctrl-C was dropped by the thread's start";
  EXPECT_FALSE(hold.takeArrived());
}

TEST(DeviceThread, StartsWithCtrlCHeldAndLeavesTheCallersMaskAsItWas) {
  ASSERT_FALSE(interruptHeldHere());
  CDeviceThread thread;
  ASSERT_TRUE(thread.start());
  bool heldThere = false;
  thread.call([&heldThere] { heldThere = interruptHeldHere(); });
  EXPECT_TRUE(heldThere);
  EXPECT_FALSE(interruptHeldHere());
}

}  // namespace
