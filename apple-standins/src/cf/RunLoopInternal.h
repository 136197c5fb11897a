#pragma once

#include <CoreFoundation/CFRunLoop.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apple-standins/src/cf/CFObject.h"

// What the run loop, its timers and its sources share inside the stand-in.
// Objective-C objects are held as void* so that plain C++ files can include
// this header.

struct StandinCFRunLoopSource : StandinCFObject {
  StandinCFRunLoopSource(CFIndex o, const CFRunLoopSourceContext& c)
      : StandinCFObject(kStandinRunLoopSourceTypeID), order(o), context(c) {}
  ~StandinCFRunLoopSource() override;

  const CFIndex order;
  const CFRunLoopSourceContext context;
  std::atomic<bool> valid{true};
  std::atomic<bool> signalled{false};
  std::atomic<uint64_t> signalStamp{0};  // sources perform in the order they were signalled
};

struct StandinCFRunLoopTimer : StandinCFObject {
  StandinCFRunLoopTimer() : StandinCFObject(kStandinRunLoopTimerTypeID) {}
  ~StandinCFRunLoopTimer() override;

  CFAbsoluteTime fireDate = 0;
  CFTimeInterval interval = 0;
  CFRunLoopTimerCallBack callout = nullptr;
  CFRunLoopTimerContext context{};
  bool valid = true;
  StandinCFRunLoop* loop = nullptr;  // set while added
  void* nsTimer = nullptr;           // NSTimer*, retained while added
};

struct StandinCFRunLoop : StandinCFObject {
  StandinCFRunLoop() : StandinCFObject(kStandinRunLoopTypeID) {}
  ~StandinCFRunLoop() override;

  // Any thread: makes the thread's NSRunLoop come back to us.
  void wake();
  // Loop thread: performs signalled sources of `mode`, oldest signal first,
  // at most `limit` of them. Returns how many ran.
  int performSignalledSources(const std::string& mode, int limit);
  // Loop thread: no valid source and no timer in `mode`.
  bool modeIsEmpty(const std::string& mode);
  // Loop thread: the NSRunLoop must know the mode before it can be woken in it.
  void useMode(const std::string& mode);

  void* thread = nullptr;  // NSThread*, retained
  void* waker = nullptr;   // the object that receives wake-ups, retained
  int wakeRead = -1;       // the pipe that wakes the NSRunLoop, owned
  int wakeWrite = -1;
  bool isMainThread = false;

  std::mutex mutex;  // guards the fields below it
  std::vector<std::pair<StandinCFRunLoopSource*, std::string>> sources;  // retained
  std::vector<std::pair<StandinCFRunLoopTimer*, std::string>> timers;    // retained
  std::set<std::string> modes;

  std::atomic<bool> stopped{false};
  std::atomic<bool> wakePending{false};
  int runDepth = 0;             // loop thread only
  uint64_t sourcesHandled = 0;  // loop thread only
};

// The CF name of a mode as a plain string, and the NSRunLoop name for it.
std::string standinModeName(CFRunLoopMode mode);
