/*
 * Checks utf8ToUtf16 against a table of well-formed and malformed byte strings, comparing the
 * verdict and, on success, the converted text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/image/Utf8ToUtf16.h"

namespace {

struct Case {
  const char* name;
  std::string utf8;
  bool ok;
  std::u16string utf16;
};

TEST(Utf8ToUtf16Test, ConvertsWellFormedTextAndRefusesTheRest) {
  // U+1F600 does not fit 16 bits: less 0x10000 it is 0xF600, whose upper and lower ten bits give
  // the pair D83D DE00. C0 AF would decode to a slash. The last string is built with its length,
  // as a plain literal would end at the NUL.
  const Case cases[] = {
      {"ascii path", "C:/fw/a.bin", true, u"C:/fw/a.bin"},
      {"empty", "", true, u""},
      {"two bytes", "\xC3\xA9", true, u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", true, u"\u20AC"},
      {"last before surrogates", "\xED\x9F\xBF", true, u"\uD7FF"},
      {"four bytes become a pair", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
      {"stray continuation", "a\x80", false, u""},
      {"overlong two bytes", "\xC0\xAF", false, u""},
      {"overlong three bytes", "\xE0\x80\xAF", false, u""},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, u""},
      {"truncated", "\xE2\x82", false, u""},
      {"bad continuation", "\xE2\x28\xAC", false, u""},
      {"surrogate", "\xED\xA0\x80", false, u""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"invalid lead", "\xFF", false, u""},
      {"embedded NUL", std::string("a\0b", 3), false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out;
    EXPECT_EQ(utf8ToUtf16(c.utf8, out), c.ok);
    // What a refused conversion leaves in out is not checked.
    if (c.ok) {
      EXPECT_TRUE(out == c.utf16);
    }
  }
}

}  // namespace
