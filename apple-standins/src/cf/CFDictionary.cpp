/*
 * A dictionary kept as a vector of pairs and searched from the front, with no hashing. The
 * callback tables are copied at creation and decide ownership: setting an entry retains through
 * them, replacing a value or destroying the dictionary releases through them. There is no locking
 * here, so callers must not change a dictionary while another thread uses it.
 */
#include <CoreFoundation/CFDictionary.h>

#include <utility>
#include <vector>

#include "apple-standins/src/cf/CFObject.h"

namespace {
const void* retainValue(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalValues(const void* a, const void* b) { return CFEqual(a, b); }
}  // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, retainValue, releaseValue, nullptr, equalValues, nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainValue, releaseValue, nullptr, equalValues};

// A short list of pairs: the dictionaries here hold a handful of entries.
struct StandinCFDictionary : StandinCFObject {
  // A null table becomes one with all members null, so the code below tests single callbacks and
  // never the table itself.
  StandinCFDictionary(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v)
      : StandinCFObject(kStandinDictionaryTypeID),
        keyCallBacks(k ? *k : CFDictionaryKeyCallBacks{}),
        valueCallBacks(v ? *v : CFDictionaryValueCallBacks{}) {}
  ~StandinCFDictionary() override {
    for (auto& entry : entries) {
      if (keyCallBacks.release) keyCallBacks.release(kCFAllocatorDefault, entry.first);
      if (valueCallBacks.release) valueCallBacks.release(kCFAllocatorDefault, entry.second);
    }
  }
  bool sameKey(const void* a, const void* b) const {
    // The address test comes first, so a key finds itself even without an equal callback and the
    // callback is spared for identical pointers.
    return a == b || (keyCallBacks.equal && keyCallBacks.equal(a, b));
  }

  const CFDictionaryKeyCallBacks keyCallBacks;
  const CFDictionaryValueCallBacks valueCallBacks;
  std::vector<std::pair<const void*, const void*>> entries;
};

CFTypeID CFDictionaryGetTypeID(void) { return kStandinDictionaryTypeID; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  return new StandinCFDictionary(keyCallBacks, valueCallBacks);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  return static_cast<CFIndex>(theDict->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  for (const auto& entry : theDict->entries) {
    if (theDict->sameKey(entry.first, key)) return entry.second;
  }
  // Without retain callbacks a stored value may itself be null, which looks the same as a missing
  // key.
  return nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  // The new value is retained before the old one is released. If both are the same object and the
  // dictionary holds its only reference, the other order would destroy it before it was stored
  // again.
  const void* newValue =
      theDict->valueCallBacks.retain ? theDict->valueCallBacks.retain(kCFAllocatorDefault, value) : value;
  for (auto& entry : theDict->entries) {
    if (theDict->sameKey(entry.first, key)) {
      if (theDict->valueCallBacks.release) theDict->valueCallBacks.release(kCFAllocatorDefault, entry.second);
      // The entry keeps its first key; the equal key passed in is not retained, so nothing has to
      // be released for it.
      entry.second = newValue;
      return;
    }
  }
  // What retain returns is what gets stored, and later released, so a callback may hand back a
  // different pointer.
  const void* newKey =
      theDict->keyCallBacks.retain ? theDict->keyCallBacks.retain(kCFAllocatorDefault, key) : key;
  theDict->entries.emplace_back(newKey, newValue);
}
