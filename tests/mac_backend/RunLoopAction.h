#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <functional>

// Runs an action from a one-shot timer on the current thread's run loop, due
// at once: it fires during the next pass of that loop, for instance while
// recv waits for a report. The timer goes with the object.
class RunLoopAction {
 public:
  explicit RunLoopAction(std::function<void()> action) : action_(std::move(action)) {
    CFRunLoopTimerContext context = {0, this, nullptr, nullptr, nullptr};
    timer_ = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0, &fire, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer_, kCFRunLoopDefaultMode);
  }
  ~RunLoopAction() {
    CFRunLoopTimerInvalidate(timer_);
    CFRelease(timer_);
  }
  RunLoopAction(const RunLoopAction&) = delete;
  RunLoopAction& operator=(const RunLoopAction&) = delete;

  bool fired() const { return fired_; }

 private:
  static void fire(CFRunLoopTimerRef, void* info) {
    auto* self = static_cast<RunLoopAction*>(info);
    self->fired_ = true;
    self->action_();
  }

  std::function<void()> action_;
  CFRunLoopTimerRef timer_ = nullptr;
  bool fired_ = false;
};
