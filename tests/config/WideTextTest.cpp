/*
 * Checks the UTF-8 conversion and the wide formatText; the expected strings need a 16-bit wchar_t,
 * as on Windows.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config/WideText.h"

namespace {

TEST(WideText, Utf8BecomesUtf16UpToTheFirstZero) {
  EXPECT_EQ(utf8ToWide("Dravel 8 Pro Firmware"), L"Dravel 8 Pro Firmware");
  // The four-byte character is U+1F527, above 0xFFFF, so it becomes the surrogate pair D83D DD27.
  EXPECT_EQ(utf8ToWide("韌體 \xF0\x9F\x94\xA7"), std::wstring(L"\x97CC\x9AD4 \xD83D\xDD27"));
  EXPECT_EQ(utf8ToWide(""), L"");
  // The explicit length keeps the zero byte inside the string.
  EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)), L"a");
}

TEST(WideText, WideFormatTakesUtf16ForPercentS) {
  EXPECT_EQ(formatText(L"%s Updater V%s", L"Dravel 8 Pro Firmware", L"3.4"),
            L"Dravel 8 Pro Firmware Updater V3.4");
  EXPECT_EQ(formatText(L"Error : Can't read section %d verLen", 2),
            L"Error : Can't read section 2 verLen");
  EXPECT_EQ(formatText(L"%0300d", 7).size(), 300u);
  const wchar_t* none = nullptr;
  EXPECT_EQ(formatText(none, 1), L"");
  EXPECT_EQ(formatText(L"%s", L""), L"");
}

}  // namespace
