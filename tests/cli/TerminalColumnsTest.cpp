#include <gtest/gtest.h>

#include <string>

#include "cli/output/TerminalColumns.h"

namespace {

// "\u2026" is 3 bytes and 1 column; CJK characters are 3 bytes and 2
// columns; an emoji is 4 bytes and 2 columns.
TEST(TerminalColumns, ALineIsCutBetweenCharactersToTheColumnsItTakes) {
  struct Case {
    const char* what;
    std::string text;
    int columns;
    std::string cut;
    int columnsOfCut;
  };
  const Case cases[] = {
      {"fits", "abc", 5, "abc", 3},
      {"ASCII", "abcdef", 3, "abc", 3},
      {"nothing", "abc", 0, "", 0},
      {"ellipsis that fits", "ab\u2026c", 3, "ab\u2026", 3},
      // Before: "ab\xE2", half a character, which the terminal shows as junk.
      {"cut before the ellipsis", "ab\u2026c", 2, "ab", 2},
      {"two-byte letters", "Gr\u00FC\u00DFe", 3, "Gr\u00FC", 3},
      {"wide characters", "\u65E5\u672C\u8A9E", 5, "\u65E5\u672C", 4},
      {"wide characters that fit", "\u65E5\u672C\u8A9E", 6, "\u65E5\u672C\u8A9E", 6},
      {"emoji not halved", "a\U0001F600b", 2, "a", 1},
      {"emoji", "a\U0001F600b", 3, "a\U0001F600", 3},
  };
  for (const Case& c : cases) {
    const std::string cut = cutToColumns(c.text, c.columns);
    EXPECT_EQ(cut, c.cut) << c.what;
    EXPECT_EQ(columnsOf(cut), c.columnsOfCut) << c.what;
  }
}

}  // namespace
