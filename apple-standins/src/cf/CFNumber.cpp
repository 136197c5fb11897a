/*
 * Immutable integer objects. Creation widens a value of the given type to 64 bits, and reading
 * narrows it to the type asked for and reports whether it survived. The original type is not kept,
 * so a 5 made from one byte equals a 5 made from eight.
 */
#include <CoreFoundation/CFNumber.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "apple-standins/src/cf/CFObject.h"

struct StandinCFNumber : StandinCFObject {
  explicit StandinCFNumber(int64_t v) : StandinCFObject(kStandinNumberTypeID), value(v) {}
  // The cast relies on CFEqual having matched the type ids.
  bool equals(const StandinCFObject& other) const override {
    return value == static_cast<const StandinCFNumber&>(other).value;
  }
  const int64_t value;
};

namespace {
// Byte size and signedness of the integer types; 0 for types the stand-in lacks.
size_t integerSize(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type: case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: return 4;
    case kCFNumberSInt64Type: case kCFNumberLongLongType: return 8;
    case kCFNumberLongType: case kCFNumberCFIndexType: return sizeof(long);
    default: return 0;
  }
}

// The signed locals extend the sign: the byte 0xFF becomes -1, not 255. memcpy allows a pointer of
// any alignment. Size 0 must be turned away by the caller, since the default branch reads 8 bytes.
int64_t readInteger(const void* p, size_t size) {
  switch (size) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Writes the low bytes even when they lose information, then compares to tell. 300 asked for as
// one byte stores 44 and gives false; 100 stores 100 and gives true. Eight bytes fit without a
// check.
bool writeInteger(int64_t value, void* p, size_t size) {
  switch (size) {
    case 1: { int8_t v = static_cast<int8_t>(value); std::memcpy(p, &v, 1); return v == value; }
    case 2: { int16_t v = static_cast<int16_t>(value); std::memcpy(p, &v, 2); return v == value; }
    case 4: { int32_t v = static_cast<int32_t>(value); std::memcpy(p, &v, 4); return v == value; }
    default: std::memcpy(p, &value, 8); return true;
  }
}
}  // namespace

CFTypeID CFNumberGetTypeID(void) { return kStandinNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  const size_t size = integerSize(theType);
  if (size == 0 || valuePtr == nullptr) return nullptr;
  return new StandinCFNumber(readInteger(valuePtr, size));
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const size_t size = integerSize(theType);
  // Here false means nothing was written, unlike the false for a value that does not fit.
  if (size == 0 || valuePtr == nullptr) return false;
  return writeInteger(number->value, valuePtr, size);
}
