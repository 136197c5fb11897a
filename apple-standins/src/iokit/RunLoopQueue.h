#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

// Events that any thread may post and that the owner handles on the run loop
// it is scheduled on, one event per pass of the loop's sources, the way the
// platform delivers its messages. `Owner` is the CF object that holds the
// queue; it is kept alive while its handler runs.
template <typename Event>
class RunLoopQueue {
 public:
  using Handler = std::function<void(Event&)>;

  RunLoopQueue(CFTypeRef owner, Handler handler) : owner_(owner), handler_(std::move(handler)) {}
  ~RunLoopQueue() { unschedule(); }
  RunLoopQueue(const RunLoopQueue&) = delete;
  RunLoopQueue& operator=(const RunLoopQueue&) = delete;

  // Loop thread. One run loop and mode at a time; scheduling again elsewhere
  // moves the queue there.
  void schedule(CFRunLoopRef loop, CFRunLoopMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (source_ != nullptr && loop_ == loop && CFEqual(mode_, mode)) return;
    unscheduleLocked();
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = &RunLoopQueue::perform;
    source_ = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    loop_ = loop;
    mode_ = mode;
    CFRetain(loop_);
    CFRetain(mode_);
    CFRunLoopAddSource(loop_, source_, mode_);
    if (!events_.empty()) signalLocked();
  }

  void unschedule() {
    std::lock_guard<std::mutex> lock(mutex_);
    unscheduleLocked();
  }

  bool scheduledOn(CFRunLoopRef loop, CFRunLoopMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_ != nullptr && loop_ == loop && CFEqual(mode_, mode);
  }

  // Any thread.
  void post(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    if (source_ != nullptr) signalLocked();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  static void perform(void* info) {
    auto* self = static_cast<RunLoopQueue*>(info);
    CFRetain(self->owner_);
    Event event;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (!self->events_.empty()) {
        event = std::move(self->events_.front());
        self->events_.pop_front();
        have = true;
        if (!self->events_.empty() && self->source_ != nullptr) self->signalLocked();
      }
    }
    if (have) self->handler_(event);
    CFRelease(self->owner_);
  }

  void signalLocked() {
    CFRunLoopSourceSignal(source_);
    CFRunLoopWakeUp(loop_);
  }

  void unscheduleLocked() {
    if (source_ == nullptr) return;
    CFRunLoopSourceInvalidate(source_);
    CFRunLoopRemoveSource(loop_, source_, mode_);
    CFRelease(source_);
    CFRelease(loop_);
    CFRelease(mode_);
    source_ = nullptr;
    loop_ = nullptr;
    mode_ = nullptr;
  }

  const CFTypeRef owner_;
  const Handler handler_;
  std::mutex mutex_;
  std::deque<Event> events_;
  CFRunLoopSourceRef source_ = nullptr;
  CFRunLoopRef loop_ = nullptr;
  CFRunLoopMode mode_ = nullptr;
};
