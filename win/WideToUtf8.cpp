/*
 * Converts in two passes: the first call measures the UTF-8 bytes, the second fills a string of
 * that size.
 */
#include "WideToUtf8.h"

#include <windows.h>

std::string wideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The explicit length leaves out the terminator, so one unit U+00E9 measures 2.
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], length,
                        nullptr, nullptr);
  return utf8;
}
