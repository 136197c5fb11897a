/*
 * Formats UTF-16 text and converts between it and UTF-8 through the Windows API. Both converters
 * report failure as an empty string, which a caller cannot tell from the result for empty input.
 */
#include "core/config/WideText.h"

#ifdef _WIN32

#include <windows.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

std::wstring formatText(const wchar_t* format, ...) {
  if (format == nullptr) return std::wstring();
  va_list args;
  va_start(args, format);
  va_list counting;
  va_copy(counting, args);
  // Unlike vsnprintf, the standard vswprintf cannot count; _vscwprintf can.
  const int length = _vscwprintf(format, counting);
  va_end(counting);
  std::wstring text;
  if (length > 0) {
    text.assign(static_cast<size_t>(length) + 1, L'\0');
    const int written = _vsnwprintf(&text[0], text.size(), format, args);
    text.resize(written == length ? static_cast<size_t>(length) : 0);
  }
  va_end(args);
  return text;
}

std::wstring utf8ToWide(const std::string& text) {
  // Measures up to the first zero byte, the same stretch that the call below converts when given a
  // length of -1.
  const size_t bytes = std::char_traits<char>::length(text.c_str());
  if (bytes == 0) return std::wstring();
  // Keeps bytes + 1, the size of the target array, within the int the API takes.
  if (bytes >= static_cast<size_t>(INT_MAX)) return std::wstring();
  // One UTF-16 unit per byte is always enough; the terminator ends it.
  std::vector<wchar_t> wide(bytes + 1, L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                        static_cast<int>(wide.size()));
  if (units <= 0) return std::wstring();
  // The terminator was converted along with the text, so the array can be read as a C string.
  return std::wstring(wide.data());
}

std::string wideToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() >= static_cast<size_t>(INT_MAX)) return std::string();
  // With an explicit length, zero characters inside the text are converted too and no terminator
  // is counted, so the result is exactly as long as the string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], length, nullptr,
                      nullptr);
  return utf8;
}

#endif  // _WIN32
