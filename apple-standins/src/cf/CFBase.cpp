#include <CoreFoundation/CFBase.h>

#include <cstdio>
#include <cstdlib>

#include "apple-standins/src/cf/CFObject.h"

struct StandinCFAllocator {};
static const StandinCFAllocator defaultAllocator{};
const CFAllocatorRef kCFAllocatorDefault = &defaultAllocator;

namespace {
// The platform crashes on a null object; so does the stand-in, loudly.
StandinCFObject* checked(CFTypeRef cf, const char* what) {
  if (cf == nullptr) {
    std::fprintf(stderr, "%s: NULL argument\n", what);
    std::abort();
  }
  return standinObject(cf);
}
}  // namespace

CFTypeRef CFRetain(CFTypeRef cf) {
  StandinCFObject* object = checked(cf, "CFRetain");
  if (!object->immortal) object->refs.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  StandinCFObject* object = checked(cf, "CFRelease");
  if (object->immortal) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release ordering lets the deleting thread see what other threads wrote before their
  // releases.
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  return checked(cf, "CFGetRetainCount")->refs.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return checked(cf, "CFGetTypeID")->typeID; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  const StandinCFObject* a = checked(cf1, "CFEqual");
  const StandinCFObject* b = checked(cf2, "CFEqual");
  // The type ids are compared first because an equals override casts the other object to its own
  // type.
  return a == b || (a->typeID == b->typeID && a->equals(*b));
}
