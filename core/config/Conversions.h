#pragma once

#include <cstdint>
#include <string>

// The value conversions of the configuration. None reports a failure: the
// scans leave their target as it was when the text does not match, so a
// caller that needs to notice presets a marker value.

// sscanf with "0x%x": the text must start with "0x" (small x, nothing before
// it) followed by hexadecimal digits of either case; the rest is ignored.
// The signed overload stores the bit pattern of the unsigned value.
void scanHex(const std::string& text, uint32_t& target);
void scanHex(const std::string& text, int32_t& target);

// sscanf with "%d": optional white space and sign, then digits; the rest is
// ignored. The unsigned overload stores the bit pattern of the signed value.
void scanDecimal(const std::string& text, int32_t& target);
void scanDecimal(const std::string& text, uint32_t& target);

// One int extracted from a string stream with default formatting; 0 when the
// text holds no number.
int32_t extractInt(const std::string& text);

// An XPath number truncated towards zero. Values that have no unsigned 32-bit
// truncation (NaN, negative, too large) are clamped rather than converted,
// because such a conversion is undefined behaviour.
uint32_t numberToCount(double number);
