/*
 * Turns configuration text and XPath numbers into 32-bit integers. The scan overloads for the
 * other signedness pass the target's bits through the main scan with memcpy, so a text that does
 * not match hands the old value back intact.
 */
#include "core/config/Conversions.h"

#include <cstdio>
#include <cstring>
#include <sstream>

void scanHex(const std::string& text, uint32_t& target) {
  unsigned int value = 0;
  if (std::sscanf(text.c_str(), "0x%x", &value) == 1) target = value;
}

void scanHex(const std::string& text, int32_t& target) {
  uint32_t bits = 0;
  std::memcpy(&bits, &target, sizeof bits);
  scanHex(text, bits);
  std::memcpy(&target, &bits, sizeof target);
}

void scanDecimal(const std::string& text, int32_t& target) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) == 1) target = value;
}

void scanDecimal(const std::string& text, uint32_t& target) {
  int32_t value = 0;
  std::memcpy(&value, &target, sizeof value);
  scanDecimal(text, value);
  std::memcpy(&target, &value, sizeof target);
}

int32_t extractInt(const std::string& text) {
  std::istringstream stream(text);
  int value = 0;
  // A number beyond the range of int gives INT_MAX or INT_MIN, not 0.
  stream >> value;
  return value;
}

uint32_t numberToCount(double number) {
  if (!(number > 0.0)) return 0;  // also NaN
  // 4294967295.9 still truncates to 4294967295, so clamping starts at exactly 2^32.
  if (number >= 4294967296.0) return UINT32_MAX;
  return static_cast<uint32_t>(number);
}
