/*
 * Runs the text-to-integer conversions over tables of inputs. The scan functions write into the
 * caller's variable and leave it untouched when they find no number, so their tests give the
 * variable a known value first. extractInt returns its result instead and falls back to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/config/Conversions.h"

namespace {

constexpr uint32_t kPreset = 0xFFFFFFFF;

struct HexCase {
  const char* text;
  uint32_t expected;  // kPreset: the target stays as it was
};

// A digit must follow the prefix: "0x" alone leaves the target as it was, while "0x1G" stores 1
// because the scan ends at G.
TEST(Conversions, HexScanNeedsSmallXPrefixAndStopsAtFirstOtherCharacter) {
  const HexCase cases[] = {
      {"0x1A2b", 0x1A2B},     {"0x5A3C", 0x5A3C},         {"0x070000", 0x70000},
      {"0X1A2B", kPreset},    {"1A2B", kPreset},          {" 0x1A2B", kPreset},
      {"0x", kPreset},        {"0x1G", 0x1},              {"abc", kPreset},
      {"", kPreset},          {"0xFFFFFFFF", 0xFFFFFFFF}, {"0x0", 0},
  };
  for (const HexCase& c : cases) {
    uint32_t target = kPreset;
    scanHex(c.text, target);
    EXPECT_EQ(target, c.expected) << '"' << c.text << '"';
  }
}

TEST(Conversions, HexScanIntoSignedFieldKeepsBitPattern) {
  int32_t target = 5;
  // 0xFFFFFFFE does not fit a positive int32_t; the same 32 bits read as signed are -2.
  scanHex("0xFFFFFFFE", target);
  EXPECT_EQ(target, -2);
  scanHex("nothing", target);
  EXPECT_EQ(target, -2);
}

struct DecimalCase {
  const char* text;
  int32_t expected;  // -77: the target stays as it was
};

// "0x3000" gives 0 because the decimal scan takes the leading 0 and stops at x. A lone "-" has no
// digit, so nothing is stored.
TEST(Conversions, DecimalScanTakesSignAndLeadingSpace) {
  const DecimalCase cases[] = {
      {"64", 64},   {" -12", -12}, {"+7", 7},   {"3000ms", 3000},
      {"0x3000", 0}, {"abc", -77},  {"", -77},  {"-", -77},
  };
  for (const DecimalCase& c : cases) {
    int32_t target = -77;
    scanDecimal(c.text, target);
    EXPECT_EQ(target, c.expected) << '"' << c.text << '"';
  }
}

TEST(Conversions, DecimalScanIntoUnsignedFieldKeepsBitPattern) {
  uint32_t target = 3;
  scanDecimal("-1", target);
  EXPECT_EQ(target, 0xFFFFFFFFu);
  scanDecimal("none", target);
  EXPECT_EQ(target, 0xFFFFFFFFu);
}

TEST(Conversions, IntegerExtractionGivesZeroWithoutNumber) {
  // The -77 marker plays no part here. Text without a number gives 0, so a caller cannot tell it
  // from a real zero.
  const DecimalCase cases[] = {
      {"250ms", 250}, {"-5", -5},     {"abc", 0},       {"", 0},
      {"  42", 42},   {"+8", 8},      {"0x3000", 0},    {"3000ms", 3000},
      {"\n 30000\n", 30000},
  };
  for (const DecimalCase& c : cases) {
    EXPECT_EQ(extractInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(Conversions, NumberToCountTruncatesAndNeverOverflows) {
  EXPECT_EQ(numberToCount(0.0), 0u);
  EXPECT_EQ(numberToCount(3.0), 3u);
  EXPECT_EQ(numberToCount(2.9), 2u);
  // Converting a negative, NaN or too large double straight to uint32_t is undefined in C++, so
  // these inputs need results of their own.
  EXPECT_EQ(numberToCount(-1.5), 0u);
  EXPECT_EQ(numberToCount(std::nan("")), 0u);
  EXPECT_EQ(numberToCount(std::numeric_limits<double>::infinity()), UINT32_MAX);
  EXPECT_EQ(numberToCount(1e12), UINT32_MAX);
}

}  // namespace
