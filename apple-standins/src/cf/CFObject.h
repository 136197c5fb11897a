#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>

// Every stand-in CF object starts with this: a reference count and a type id.
// The last CFRelease deletes the object through its virtual destructor.
struct StandinCFObject {
  explicit StandinCFObject(CFTypeID type) : typeID(type) {}
  virtual ~StandinCFObject() = default;
  StandinCFObject(const StandinCFObject&) = delete;
  StandinCFObject& operator=(const StandinCFObject&) = delete;

  // Content equality for CFEqual; identity by default.
  virtual bool equals(const StandinCFObject& other) const { return this == &other; }

  std::atomic<long> refs{1};
  bool immortal = false;  // constant strings ignore retain and release
  const CFTypeID typeID;
};

// Type ids of the stand-in's classes.
enum : CFTypeID {
  kStandinStringTypeID = 7,
  kStandinNumberTypeID = 22,
  kStandinSetTypeID = 17,
  kStandinDictionaryTypeID = 18,
  kStandinRunLoopTypeID = 43,
  kStandinRunLoopTimerTypeID = 44,
  kStandinRunLoopSourceTypeID = 45,
  kStandinHIDManagerTypeID = 60,
  kStandinHIDDeviceTypeID = 61,
};

inline StandinCFObject* standinObject(CFTypeRef cf) {
  return static_cast<StandinCFObject*>(const_cast<void*>(cf));
}
