/*
 * Lets a client hand work to a run loop: signalling marks a source and stamps it, and the loop
 * thread later performs the marked sources of one mode in stamp order. The loop owns the list of
 * source and mode pairs and guards it with its mutex, while the schedule, cancel and perform
 * callbacks run with that mutex released. Signalling does not wake a loop by itself.
 */
#include <CoreFoundation/CFRunLoop.h>

#include <algorithm>
#include <climits>

#include "apple-standins/src/cf/RunLoopInternal.h"

namespace {
std::atomic<uint64_t> lastSignalStamp{0};
}

StandinCFRunLoopSource::~StandinCFRunLoopSource() {
  if (context.release && context.info) context.release(context.info);
}

CFTypeID CFRunLoopSourceGetTypeID(void) { return kStandinRunLoopSourceTypeID; }

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context) {
  if (context == nullptr || context->version != 0) return nullptr;
  CFRunLoopSourceContext copy = *context;
  // The retain callback may answer with another pointer, so the copy keeps its result, which the
  // destructor later releases.
  if (copy.retain && copy.info) copy.info = const_cast<void*>(copy.retain(copy.info));
  return new StandinCFRunLoopSource(order, copy);
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  if (!source->valid) return;
  const std::string name = standinModeName(mode);
  {
    std::lock_guard<std::mutex> lock(rl->mutex);
    for (const auto& entry : rl->sources) {
      // Adding the same pair again changes nothing, so the loop holds one reference for each
      // source and mode.
      if (entry.first == source && entry.second == name) return;
    }
    CFRetain(source);
    rl->sources.emplace_back(source, name);
  }
  rl->useMode(name);
  if (source->context.schedule) source->context.schedule(source->context.info, rl, mode);
  // A signal given before the source was added would otherwise wait until something else woke the
  // loop.
  if (source->signalled) rl->wake();
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  const std::string name = standinModeName(mode);
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(rl->mutex);
    auto it = std::find_if(rl->sources.begin(), rl->sources.end(), [&](const auto& entry) {
      return entry.first == source && entry.second == name;
    });
    if (it != rl->sources.end()) {
      rl->sources.erase(it);
      removed = true;
    }
  }
  if (!removed) return;
  if (source->context.cancel) source->context.cancel(source->context.info, rl, mode);
  // Released last, because cancel still needs the context and this may delete the source.
  CFRelease(source);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  if (!source->valid) return;
  // Only the step from unsignalled to signalled takes a new stamp, so a repeat keeps its place:
  // signals A, B, A perform A, then B.
  if (!source->signalled.exchange(true)) source->signalStamp = ++lastSignalStamp;
}

// Invalidated sources never perform again; the run loops drop them lazily.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) { source->valid = false; }

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) { return source->valid; }

int StandinCFRunLoop::performSignalledSources(const std::string& mode, int limit) {
  std::vector<StandinCFRunLoopSource*> ready;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Invalidated sources are dropped from every mode here, not just from the one being run.
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [](const auto& entry) {
                                   if (entry.first->valid) return false;
                                   CFRelease(entry.first);
                                   return true;
                                 }),
                  sources.end());
    for (const auto& entry : sources) {
      if (entry.second == mode && entry.first->signalled) {
        // The extra reference keeps the source alive once the lock is gone, even if a callback
        // removes it from the loop.
        CFRetain(entry.first);
        ready.push_back(entry.first);
      }
    }
  }
  std::sort(ready.begin(), ready.end(), [](const StandinCFRunLoopSource* a, const StandinCFRunLoopSource* b) {
    return a->signalStamp < b->signalStamp;
  });
  int performed = 0;
  for (StandinCFRunLoopSource* source : ready) {
    bool stillHere = false;
    // Past the limit a source stays signalled and is only released here: with a limit of 1 and two
    // ready, the second waits for the next call.
    if (performed < limit) {
      // An earlier perform may have removed this source from the loop.
      std::lock_guard<std::mutex> lock(mutex);
      stillHere = std::any_of(sources.begin(), sources.end(), [&](const auto& entry) {
        return entry.first == source && entry.second == mode;
      });
    }
    // The flag is cleared before perform runs, so a source that signals itself inside its callback
    // is performed in a later pass.
    if (stillHere && source->valid && source->signalled.exchange(false)) {
      if (source->context.perform) source->context.perform(source->context.info);
      ++performed;
    }
    CFRelease(source);
  }
  sourcesHandled += static_cast<uint64_t>(performed);
  return performed;
}

bool StandinCFRunLoop::modeIsEmpty(const std::string& mode) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& entry : sources) {
    if (entry.second == mode && entry.first->valid) return false;
  }
  for (const auto& entry : timers) {
    if (entry.second == mode) return false;
  }
  return true;
}
