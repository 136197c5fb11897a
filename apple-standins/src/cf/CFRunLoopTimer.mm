#include <CoreFoundation/CFRunLoop.h>

#import <Foundation/Foundation.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apple-standins/src/cf/RunLoopInternal.h"

// An NSTimer on the thread's NSRunLoop carries each CF timer, so CF timers
// and the application's NSTimers fire in the same passes.
@interface StandinTimerTarget : NSObject {
  StandinCFRunLoopTimer* timer;
}
- (id)initWithTimer:(StandinCFRunLoopTimer*)aTimer;
- (void)fire:(NSTimer*)nsTimer;
@end

@implementation StandinTimerTarget
- (id)initWithTimer:(StandinCFRunLoopTimer*)aTimer {
  if ((self = [super init]) != nil) timer = aTimer;
  return self;
}

- (void)fire:(NSTimer*)nsTimer {
  (void)nsTimer;
  CFRetain(timer);  // the callout may invalidate it, which drops the loop's reference
  if (timer->valid) {
    timer->callout(timer, timer->context.info);
    if (timer->interval <= 0) CFRunLoopTimerInvalidate(timer);
  }
  CFRelease(timer);
}
@end

StandinCFRunLoopTimer::~StandinCFRunLoopTimer() {
  if (context.release && context.info) context.release(context.info);
}

CFTypeID CFRunLoopTimerGetTypeID(void) { return kStandinRunLoopTimerTypeID; }

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  if (callout == nullptr) return nullptr;
  StandinCFRunLoopTimer* timer = new StandinCFRunLoopTimer();
  timer->fireDate = fireDate;
  timer->interval = interval;
  timer->callout = callout;
  if (context != nullptr) {
    timer->context = *context;
    if (context->retain && context->info) timer->context.info = const_cast<void*>(context->retain(context->info));
  }
  return timer;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  if (rl != CFRunLoopGetCurrent()) {
    std::fprintf(stderr, "CFRunLoopAddTimer: the stand-in adds timers to the current thread's loop only\n");
    std::abort();
  }
  if (!timer->valid || timer->loop != nullptr) return;
  const std::string name = standinModeName(mode);
  rl->useMode(name);
  {
    std::lock_guard<std::mutex> lock(rl->mutex);
    CFRetain(timer);
    rl->timers.emplace_back(timer, name);
  }
  timer->loop = rl;
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  StandinTimerTarget* target = [[[StandinTimerTarget alloc] initWithTimer:timer] autorelease];
  NSDate* fireDate = [NSDate dateWithTimeIntervalSinceReferenceDate:timer->fireDate];
  NSTimer* nsTimer = [[NSTimer alloc] initWithFireDate:fireDate
                                              interval:(timer->interval > 0 ? timer->interval : 0)
                                                target:target
                                              selector:@selector(fire:)
                                              userInfo:nil
                                               repeats:(timer->interval > 0)];
  timer->nsTimer = nsTimer;
  NSString* nsMode = name == "kCFRunLoopDefaultMode" ? NSDefaultRunLoopMode
                                                     : [NSString stringWithUTF8String:name.c_str()];
  [[NSRunLoop currentRunLoop] addTimer:nsTimer forMode:nsMode];
  [pool release];
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
  if (!timer->valid) return;
  timer->valid = false;
  if (timer->nsTimer != nullptr) {
    [(NSTimer*)timer->nsTimer invalidate];
    [(NSTimer*)timer->nsTimer release];
    timer->nsTimer = nullptr;
  }
  StandinCFRunLoop* loop = timer->loop;
  if (loop == nullptr) return;
  timer->loop = nullptr;
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto it = std::find_if(loop->timers.begin(), loop->timers.end(),
                           [&](const auto& entry) { return entry.first == timer; });
    if (it != loop->timers.end()) {
      loop->timers.erase(it);
      held = true;
    }
  }
  if (held) CFRelease(timer);  // may delete it: nothing touches it afterwards
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) { return timer->valid; }
