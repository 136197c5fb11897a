#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFString.h>

#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "apple-standins/src/cf/RunLoopInternal.h"

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

std::string standinModeName(CFRunLoopMode mode) {
  char name[256];
  if (mode == nullptr || !CFStringGetCString(mode, name, sizeof name, kCFStringEncodingUTF8)) return std::string();
  return name;
}

namespace {
NSString* nsModeName(const std::string& mode) {
  if (mode == "kCFRunLoopDefaultMode") return NSDefaultRunLoopMode;
  return [NSString stringWithUTF8String:mode.c_str()];
}

std::string cfModeName(NSString* mode) {
  if (mode == nil || [mode isEqualToString:NSDefaultRunLoopMode]) return "kCFRunLoopDefaultMode";
  return [mode UTF8String];
}
}  // namespace

// Receives the wake-ups of one run loop on its thread, through a pipe that
// the thread's NSRunLoop watches. A wake-up that arrives while the thread runs
// its NSRunLoop, but not one of our runs (the application's own loop on the
// user-interface thread), performs the signalled sources right there, as the
// platform's main run loop would.
@interface StandinRunLoopWaker : NSObject <RunLoopEvents> {
  StandinCFRunLoop* loop;
}
- (id)initWithLoop:(StandinCFRunLoop*)aLoop;
@end

@implementation StandinRunLoopWaker
- (id)initWithLoop:(StandinCFRunLoop*)aLoop {
  if ((self = [super init]) != nil) loop = aLoop;
  return self;
}

- (void)receivedEvent:(void*)data type:(RunLoopEventType)type extra:(void*)extra forMode:(NSString*)mode {
  (void)data;
  (void)type;
  (void)extra;
  char drain[64];
  while (read(loop->wakeRead, drain, sizeof drain) > 0) {
  }
  loop->wakePending = false;
  loop->performSignalledSources(cfModeName(mode), INT_MAX);
  // Outside our runs, the loop that is running stands for the platform's own
  // run of the same loop, which would have consumed the stop.
  if (loop->runDepth == 0) loop->stopped = false;
}
@end

StandinCFRunLoop::~StandinCFRunLoop() {
  for (auto& entry : sources) CFRelease(entry.first);
  [(id)waker release];
  [(id)thread release];
  if (wakeRead >= 0) ::close(wakeRead);
  if (wakeWrite >= 0) ::close(wakeWrite);
}

// Any thread; a byte in the pipe makes the NSRunLoop's pass return.
void StandinCFRunLoop::wake() {
  if (wakePending.exchange(true)) return;
  const char byte = 1;
  if (write(wakeWrite, &byte, 1) < 0) wakePending = false;
}

void StandinCFRunLoop::useMode(const std::string& mode) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!modes.insert(mode).second) return;
  }
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  [[NSRunLoop currentRunLoop] addEvent:reinterpret_cast<void*>(static_cast<intptr_t>(wakeRead))
                                  type:ET_RDESC
                               watcher:(StandinRunLoopWaker*)waker
                               forMode:nsModeName(mode)];
  [pool release];
}

namespace {
// Owns the current thread's run loop; ends it when the thread ends.
struct ThreadRunLoop {
  StandinCFRunLoop* loop = nullptr;
  bool registeredThread = false;

  ~ThreadRunLoop() {
    if (loop == nullptr) return;
    // The process is ending: leave the main thread's loop to the system.
    if (loop->isMainThread) return;
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    std::set<std::string> modes;
    {
      std::lock_guard<std::mutex> lock(loop->mutex);
      modes = loop->modes;
    }
    for (const std::string& mode : modes) {
      [[NSRunLoop currentRunLoop] removeEvent:reinterpret_cast<void*>(static_cast<intptr_t>(loop->wakeRead))
                                         type:ET_RDESC
                                      forMode:nsModeName(mode)
                                          all:YES];
    }
    std::vector<StandinCFRunLoopTimer*> timers;
    {
      std::lock_guard<std::mutex> lock(loop->mutex);
      for (auto& entry : loop->timers) timers.push_back(entry.first);
    }
    for (StandinCFRunLoopTimer* timer : timers) CFRunLoopTimerInvalidate(timer);
    CFRelease(loop);
    [pool release];
    if (registeredThread) GSUnregisterCurrentThread();
  }
};

thread_local ThreadRunLoop currentLoop;
}  // namespace

CFTypeID CFRunLoopGetTypeID(void) { return kStandinRunLoopTypeID; }

CFRunLoopRef CFRunLoopGetCurrent(void) {
  if (currentLoop.loop != nullptr) return currentLoop.loop;
  // Threads not started by NSThread must introduce themselves to GNUstep.
  currentLoop.registeredThread = GSRegisterCurrentThread();
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  StandinCFRunLoop* loop = new StandinCFRunLoop();
  int ends[2];
  if (pipe(ends) != 0) {
    std::perror("CFRunLoopGetCurrent: pipe");
    std::abort();
  }
  for (int end : ends) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  loop->wakeRead = ends[0];
  loop->wakeWrite = ends[1];
  loop->thread = [[NSThread currentThread] retain];
  loop->isMainThread = [NSThread isMainThread];
  loop->waker = [[StandinRunLoopWaker alloc] initWithLoop:loop];
  currentLoop.loop = loop;
  loop->useMode("kCFRunLoopDefaultMode");
  [pool release];
  return loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
  StandinCFRunLoop* loop = CFRunLoopGetCurrent();
  const std::string name = standinModeName(mode);
  if (loop->modeIsEmpty(name)) return kCFRunLoopRunFinished;
  loop->useMode(name);
  NSString* nsMode = nsModeName(name);

  const bool forever = seconds > 1.0e9;
  const CFAbsoluteTime deadline = CFAbsoluteTimeGetCurrent() + (seconds > 0 ? seconds : 0);
  const int sourceLimit = returnAfterSourceHandled ? 1 : INT_MAX;
  ++loop->runDepth;
  CFRunLoopRunResult result = 0;
  if (loop->stopped.exchange(false)) result = kCFRunLoopRunStopped;
  while (result == 0) {
    const uint64_t handledBefore = loop->sourcesHandled;
    loop->performSignalledSources(name, sourceLimit);
    bool handled = loop->sourcesHandled != handledBefore;
    if (!(handled && returnAfterSourceHandled)) {
      // One pass of the thread's NSRunLoop: fires due timers, runs other
      // input, and waits for a wake-up unless there is nothing to wait for.
      const bool poll = handled || loop->stopped || (!forever && CFAbsoluteTimeGetCurrent() >= deadline);
      NSAutoreleasePool* pool = [NSAutoreleasePool new];
      NSDate* limit = poll ? [NSDate date]
                           : forever ? [NSDate distantFuture]
                                     : [NSDate dateWithTimeIntervalSinceReferenceDate:deadline];
      [[NSRunLoop currentRunLoop] runMode:nsMode beforeDate:limit];
      [pool release];
      handled = loop->sourcesHandled != handledBefore;
    }
    if (handled && returnAfterSourceHandled) {
      result = kCFRunLoopRunHandledSource;
      loop->wake();  // sources left signalled run on the next pass, ours or the application's
    } else if (!forever && CFAbsoluteTimeGetCurrent() >= deadline) {
      result = kCFRunLoopRunTimedOut;
    } else if (loop->stopped.exchange(false)) {
      result = kCFRunLoopRunStopped;
    } else if (loop->modeIsEmpty(name)) {
      result = kCFRunLoopRunFinished;
    }
  }
  --loop->runDepth;
  return result;
}

void CFRunLoopRun(void) {
  CFRunLoopRunResult result;
  do {
    result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false);
  } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}

void CFRunLoopStop(CFRunLoopRef rl) {
  rl->stopped = true;
  rl->wake();
}

void CFRunLoopWakeUp(CFRunLoopRef rl) { rl->wake(); }
