/*
 * Pins the exact output of the text helpers, mostly through tables walked by a single loop that
 * prints the failing input. The rows concentrate on edges where a simpler implementation would
 * differ: empty text, runs of line breaks, replacements that form new matches, and times beyond 99
 * minutes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/TextUtil.h"

namespace {

TEST(FormatText, GivesExactlyTheFormattedCharacters) {
  EXPECT_EQ(formatText("//UpdaterInfo/bin/section[%d]", 3), "//UpdaterInfo/bin/section[3]");
  EXPECT_EQ(formatText("timeout %d, less then %d", -5, 1000), "timeout -5, less then 1000");
  EXPECT_EQ(formatText("%s|%04x", "ab", 0x1Fu), "ab|001f");

  // Longer than any small internal buffer: the length must come from the
  // counting call, and no terminator may end up inside the string.
  const std::string wide = formatText("%0300d", 7);
  EXPECT_EQ(wide.size(), 300u);
  EXPECT_EQ(wide.back(), '7');
}

TEST(FormatText, EmptyResultOrNullFormatGivesEmptyText) {
  EXPECT_EQ(formatText("%s", ""), "");
  // A null format is undefined for the printf family, so it has to be caught before any
  // formatting.
  const char* none = nullptr;
  EXPECT_EQ(formatText(none, 1), "");
}

struct ReplaceCase {
  const char* text;
  const char* search;
  const char* replacement;
  const char* expected;
};

// Replacing in "a\r\r\nb" leaves "a\r\nb", where the remaining CR forms a new pair with the
// inserted LF. Only a search that starts again from the left reaches "a\nb". A CR without a
// following LF stays.
TEST(ReplaceAll, RestartsSoThatRunsOfCrBeforeLfVanish) {
  const ReplaceCase cases[] = {
      {"a\r\nb", "\r\n", "\n", "a\nb"},
      {"a\r\r\nb", "\r\n", "\n", "a\nb"},
      {"\r\r\r\n", "\r\n", "\n", "\n"},
      {"a\r\n\r\nb\r", "\r\n", "\n", "a\n\nb\r"},
      {"plain", "\r\n", "\n", "plain"},
      {"", "\r\n", "\n", ""},
      // Occurrences that appear to the left of a replacement are found.
      {"aabb", "ab", "a", "aa"},
      {"aaabbb", "ab", "a", "aaa"},
      {"abab", "ab", "b", "bb"},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(replaceAll(c.text, c.search, c.replacement), c.expected) << '"' << c.text << '"';
  }
}

// When the replacement contains the search text, restarting would find it again forever, so a
// single pass is expected: "aXa" becomes "aaXaa". An empty search text changes nothing.
TEST(ReplaceAll, EndsWhenRestartingWouldNot) {
  EXPECT_EQ(replaceAll("x", "", "y"), "x");
  EXPECT_EQ(replaceAll("aXa", "a", "aa"), "aaXaa");
  EXPECT_EQ(replaceAll("\n\n", "\n", "\r\n"), "\r\n\r\n");
}

struct SplitCase {
  const char* text;
  bool skipEmpty;
  std::vector<std::string> expected;
};

// A line break at the end is followed by one more, empty piece, so "a\n" gives two pieces unless
// empty ones are skipped. Empty text gives one empty piece or, with skipping, none. A piece
// holding only a space is not empty and survives both ways.
TEST(SplitLines, KeepsOrDropsEmptyPiecesButNeverTrims) {
  const SplitCase cases[] = {
      {"a\nb", false, {"a", "b"}},
      {"last\n\n ", false, {"last", "", " "}},
      {"last\n\n ", true, {"last", " "}},
      {"a\n", false, {"a", ""}},
      {"a\n", true, {"a"}},
      {"", false, {""}},
      {"", true, {}},
      {"\n", false, {"", ""}},
      {" a \n\tb", false, {" a ", "\tb"}},
      {"first\n\nsecond\n ", false, {"first", "", "second", " "}},
      {"first\n\nsecond\n ", true, {"first", "second", " "}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitLines(c.text, c.skipEmpty), c.expected)
        << '"' << c.text << "\" skipEmpty=" << c.skipEmpty;
  }
}

}  // namespace

TEST(ElapsedText, WholeSecondsAsMinutesAndSeconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Fractions are cut off, not rounded, so 59.999 stays at 00:59. 6061 seconds are 101 * 60 + 1,
  // hence 101:01. Negative times show as zero.
  const Case cases[] = {
      {0, "00:00"},     {0.999, "00:00"},  // the whole first second shows 00:00
      {1, "00:01"},     {59.999, "00:59"}, {60, "01:00"},    {61.5, "01:01"},
      {3599.9, "59:59"},
      {6000, "100:00"},  // minutes are not cut to two digits
      {6061, "101:01"}, {-3, "00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsedText(c.seconds), c.text) << c.seconds;
}

TEST(HexText, TwoDigitsPerByteWithTheSeparator) {
  const unsigned char bytes[] = {0x01, 0xAB, 0x0F, 0xF0};
  // The separator stands only between bytes, so a single byte has none. The flag selects
  // upper-case digits, and 0x0F keeps its leading zero.
  EXPECT_EQ(hexText(bytes, 4, true, '.'), "01.AB.0F.F0");
  EXPECT_EQ(hexText(bytes, 4, false, '-'), "01-ab-0f-f0");
  EXPECT_EQ(hexText(bytes, 1, true, '.'), "01");
  EXPECT_EQ(hexText(bytes, 0, true, '.'), "");
}
