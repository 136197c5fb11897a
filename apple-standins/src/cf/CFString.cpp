#include <CoreFoundation/CFString.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "apple-standins/src/cf/CFObject.h"

struct StandinCFString : StandinCFObject {
  explicit StandinCFString(std::string s) : StandinCFObject(kStandinStringTypeID), text(std::move(s)) {}
  bool equals(const StandinCFObject& other) const override {
    return text == static_cast<const StandinCFString&>(other).text;
  }
  const std::string text;
};

CFTypeID CFStringGetTypeID(void) { return kStandinStringTypeID; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding) {
  if (cStr == nullptr) return nullptr;
  return new StandinCFString(cStr);
}

CFIndex CFStringGetLength(CFStringRef str) { return static_cast<CFIndex>(str->text.size()); }

// The stand-in counts a string's length in UTF-8 bytes, the platform in
// UTF-16 units: three bytes each covers both.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) { return length * 3; }

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding) {
  if (bufferSize <= 0 || str->text.size() + 1 > static_cast<size_t>(bufferSize)) return false;
  std::memcpy(buffer, str->text.c_str(), str->text.size() + 1);
  return true;
}

// CFSTR gives one object per distinct literal, as the platform does, so
// constants compare equal by pointer too.
CFStringRef StandinCFStringMakeConstant(const char* literal) {
  static std::mutex mutex;
  static std::map<std::string, StandinCFString*>* constants = new std::map<std::string, StandinCFString*>;
  std::lock_guard<std::mutex> lock(mutex);
  StandinCFString*& entry = (*constants)[literal];
  if (entry == nullptr) {
    entry = new StandinCFString(literal);
    entry->immortal = true;
  }
  return entry;
}
