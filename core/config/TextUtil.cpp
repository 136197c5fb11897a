/*
 * Builds and cuts plain strings: printf-style formatting, replacement, line splitting, and the
 * text of times and byte runs. The functions share no state and return their results by value.
 */
#include "core/config/TextUtil.h"

#include <cstdarg>
#include <cstdio>

std::string formatText(const char* format, ...) {
  if (format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  va_list counting;
  // The counting pass uses up its argument list, so it works on a copy and leaves args for the
  // pass that writes.
  va_copy(counting, args);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  std::string text;
  if (length > 0) {
    // The extra element takes the terminator vsnprintf writes; the resize below drops it again.
    text.assign(static_cast<size_t>(length) + 1, '\0');
    const int written = std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(written == length ? static_cast<size_t>(length) : 0);
  }
  va_end(args);
  return text;
}

std::string replaceAll(std::string text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return text;
  const bool restart = replacement.find(search) == std::string::npos;
  size_t from = 0;
  for (size_t pos = text.find(search, from); pos != std::string::npos; pos = text.find(search, from)) {
    // Replacing CR LF by LF in "a\r\r\n" matches at 2 and leaves "a\r\n"; the search resumes at 2
    // + 1 - 2 = 1 and finds the pair that has just formed.
    text.replace(pos, search.size(), replacement);
    // Starting again from the beginning finds nothing before the last
    // replacement but occurrences that run into it, so the search may start
    // just early enough to catch those: the same result in linear time.
    from = restart ? (pos + 1 >= search.size() ? pos + 1 - search.size() : 0) : pos + replacement.size();
  }
  return text;
}

std::vector<std::string> splitLines(const std::string& text, bool skipEmpty) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (!skipEmpty || stop > start) pieces.push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    // After a final LF, start equals the text's size, which find and substr both accept; that last
    // round yields the empty piece.
    start = end + 1;
  }
  return pieces;
}

std::string elapsedText(double seconds) {
  // The comparison is false for NaN too, which therefore shows as 00:00. 3725.9 becomes 3725 and
  // prints as "62:05".
  const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string hexText(const unsigned char* bytes, size_t count, bool upperCase, char separator) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = upperCase ? kUpper : kLower;
  std::string text;
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}
