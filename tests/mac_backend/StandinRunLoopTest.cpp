// The run-loop behaviour the backend relies on, as the stand-in gives it.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A version-0 source on the current run loop that counts its performs and
// remembers the thread they ran on.
class CountingSource {
 public:
  // The context holds a plain pointer to this object, with no retain callback, so the object must
  // stay in place while the source exists. The source joins the loop of the constructing thread,
  // and the destructor removes it from its own current loop, so both have to run on the same
  // thread.
  CountingSource() {
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = [](void* info) {
      auto* self = static_cast<CountingSource*>(info);
      ++self->performs;
      self->performedOn = std::this_thread::get_id();
    };
    source_ = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
  }
  ~CountingSource() {
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
    CFRunLoopSourceInvalidate(source_);
    CFRelease(source_);
  }
  // Signalling only marks the source as pending; a loop that is asleep would not notice without
  // the wake-up.
  void signal(CFRunLoopRef loop) {
    CFRunLoopSourceSignal(source_);
    CFRunLoopWakeUp(loop);
  }

  std::atomic<int> performs{0};
  // Not atomic, so read it after the run that performed the source has ended.
  std::thread::id performedOn;

 private:
  CFRunLoopSourceRef source_;
};

// An interval of 0 makes the timer one-shot; delay is in seconds. The caller owns the returned
// reference, and info must stay valid until the timer has fired or been invalidated.
CFRunLoopTimerRef addTimer(double delay, CFRunLoopTimerCallBack callback, void* info) {
  CFRunLoopTimerContext context = {0, info, nullptr, nullptr, nullptr};
  CFRunLoopTimerRef timer =
      CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + delay, 0, 0, 0, callback, &context);
  CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
  return timer;
}

// The run loop holds a reference of its own, so a release alone would leave a pending timer armed
// with a pointer to the test's locals. Invalidating takes it off the loop first.
void dropTimer(CFRunLoopTimerRef timer) {
  CFRunLoopTimerInvalidate(timer);
  CFRelease(timer);
}

// With no source or timer in the mode there is nothing to wait for, so the huge time limit must
// not matter.
TEST(StandinRunLoop, AnEmptyModeFinishesAtOnce) {
  EXPECT_EQ(CFRunLoopRunInMode(CFSTR("NothingHere"), 1.0e10, false), kCFRunLoopRunFinished);
}

TEST(StandinRunLoop, ReturnAfterSourceHandledGivesOneSourcePerRunThenTimesOut) {
  CountingSource a, b;
  a.signal(CFRunLoopGetCurrent());
  b.signal(CFRunLoopGetCurrent());
  std::vector<CFRunLoopRunResult> results;
  // A limit of 0 makes a single pass. The third run finds neither source signalled, and since both
  // are still attached the mode is not empty: it times out rather than finishes.
  for (int i = 0; i < 3; ++i) results.push_back(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true));
  EXPECT_EQ(results, (std::vector<CFRunLoopRunResult>{kCFRunLoopRunHandledSource, kCFRunLoopRunHandledSource,
                                                       kCFRunLoopRunTimedOut}));
  EXPECT_EQ(a.performs, 1);
  EXPECT_EQ(b.performs, 1);
}

TEST(StandinRunLoop, ASourceSignalledFromAnotherThreadRunsOnTheLoopsThreadAndStopsItsRun) {
  CountingSource source;
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  struct Stopper {
    static void perform(void* info) { CFRunLoopStop(static_cast<CFRunLoopRef>(info)); }
  };
  CFRunLoopSourceContext context{};
  context.info = loop;
  // Stopping from a source makes the stop happen on the loop's own thread. Without it CFRunLoopRun
  // would not return, as the attached sources keep the mode from emptying.
  context.perform = &Stopper::perform;
  CFRunLoopSourceRef stopper = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
  CFRunLoopAddSource(loop, stopper, kCFRunLoopDefaultMode);

  std::thread other([&] {
    // Signalled before the stopper, so a pass that finds the stopper pending finds this source
    // pending too.
    source.signal(loop);
    CFRunLoopSourceSignal(stopper);
    CFRunLoopWakeUp(loop);
  });
  CFRunLoopRun();
  other.join();
  EXPECT_EQ(source.performs, 1);
  EXPECT_EQ(source.performedOn, std::this_thread::get_id());
  CFRunLoopRemoveSource(loop, stopper, kCFRunLoopDefaultMode);
  CFRelease(stopper);
}

// The backend stops its loop from the thread that ends a transfer, which
// may come before the loop runs or while it waits; either way the run ends
// as stopped, not by its time running out or its mode emptying. A stop that
// got lost would leave the run waiting for the hour.
TEST(StandinRunLoop, AStopFromAnotherThreadEndsTheRun) {
  struct Stopper {
    std::thread thread;
  };
  for (const bool whileWaiting : {false, true}) {
    SCOPED_TRACE(whileWaiting ? "stopped while the run waits" : "stopped before the run");
    // The far-off timer keeps the mode from being empty, which would end the run as finished. Its
    // count must stay 0, showing that the hour did not pass.
    int keepAliveFires = 0;
    CFRunLoopTimerRef keepAlive = addTimer(
        3600, [](CFRunLoopTimerRef, void* info) { ++*static_cast<int*>(info); }, &keepAliveFires);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    Stopper stopper;
    CFRunLoopTimerRef starter = nullptr;
    if (whileWaiting) {
      // Started from inside the run, so the stop arrives once it is going.
      struct Start {
        Stopper* stopper;
        CFRunLoopRef loop;
      } start{&stopper, loop};
      starter = addTimer(
          0,
          [](CFRunLoopTimerRef, void* info) {
            auto* start = static_cast<Start*>(info);
            // The loop is copied out so that the new thread does not use the Start object on the
            // test's stack.
            CFRunLoopRef target = start->loop;
            start->stopper->thread = std::thread([target] { CFRunLoopStop(target); });
          },
          &start);
      EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, false), kCFRunLoopRunStopped);
    } else {
      stopper.thread = std::thread([loop] { CFRunLoopStop(loop); });
      stopper.thread.join();
      EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, false), kCFRunLoopRunStopped);
    }
    // Joined already in the first case; in the waiting case the thread was created by the timer
    // callback and is joined here.
    if (stopper.thread.joinable()) stopper.thread.join();
    if (starter) dropTimer(starter);
    EXPECT_EQ(keepAliveFires, 0);
    dropTimer(keepAlive);
  }
}

TEST(StandinRunLoop, AOneShotTimerFiresOnceAndIsInvalidated) {
  int fires = 0;
  CFRunLoopTimerRef timer = addTimer(0, [](CFRunLoopTimerRef, void* info) {
    ++*static_cast<int*>(info);
    CFRunLoopStop(CFRunLoopGetCurrent());
  }, &fires);
  CFRunLoopRun();
  EXPECT_EQ(fires, 1);
  EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
  // This relies on the other tests having removed their sources and timers: a leftover in the
  // default mode would make the run time out instead.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunFinished)
      << "a fired one-shot timer leaves nothing to run";
  // A release is enough, since firing has already invalidated the timer.
  CFRelease(timer);
}

TEST(StandinRunLoop, EachThreadHasItsOwnLoop) {
  CFRunLoopRef mine = CFRunLoopGetCurrent();
  CFRunLoopRef theirs = nullptr;
  CFRunLoopRef theirsAgain = nullptr;
  std::thread other([&] {
    theirs = CFRunLoopGetCurrent();
    theirsAgain = CFRunLoopGetCurrent();
  });
  // The join makes both pointers readable here. They are only compared, as the other thread's loop
  // may be gone with its thread.
  other.join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirs, theirsAgain);
  EXPECT_EQ(mine, CFRunLoopGetCurrent());
}

TEST(StandinCFTypes, NumbersAndDictionariesKeepTheirValues) {
  CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
  int value = 0x7C21;
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value);
  CFDictionarySetValue(dictionary, CFSTR("ProductID"), number);
  // One reference comes from the create call and one from the dictionary; after the release below,
  // the dictionary's keeps the number alive.
  EXPECT_EQ(CFGetRetainCount(number), 2) << "the dictionary retains its values";
  CFRelease(number);

  // Built at run time to be a different object from the constant used for storing, so the lookup
  // has to compare contents.
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "ProductID", kCFStringEncodingUTF8);
  const void* found = CFDictionaryGetValue(dictionary, key);
  ASSERT_NE(found, nullptr) << "keys compare by content";
  long read = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberLongType, &read));
  EXPECT_EQ(read, 0x7C21);
  int8_t narrow = 0;
  // 0x7C21 is 31777, beyond the 127 an int8_t can hold, so the conversion must report failure.
  EXPECT_FALSE(CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberSInt8Type, &narrow));
  EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("VendorID")), nullptr);
  EXPECT_EQ(CFSTR("ProductID"), CFSTR("ProductID"));
  CFRelease(key);
  CFRelease(dictionary);
}

}  // namespace
