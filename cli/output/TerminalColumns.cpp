/*
 * Measures and cuts UTF-8 text by the columns it takes on a terminal. Both public functions walk
 * the text one character at a time: decodeAt gives the code point and its byte length, isWide
 * decides between one column and two, and the length moves the walk on.
 */
#include "cli/output/TerminalColumns.h"

#include <algorithm>

namespace {

// The character that starts at `at`, and its length in bytes.
char32_t decodeAt(const std::string& text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut short by the end of the text is read only as far as the text goes.
  length = std::min(length, text.size() - at);
  if (length == 1) return lead;
  // The mask keeps the lead byte's payload bits: for E2 80 A6 it is 0x0F, leaving 2, and the loop
  // then builds 0x80 and 0x2026.
  char32_t c = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

// The blocks a terminal draws two columns wide (East Asian Wide and
// Fullwidth, and the emoji most often met).
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

int columnsOf(const std::string& text) {
  int columns = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) columns += isWide(decodeAt(text, at, length)) ? 2 : 1;
  return columns;
}

std::string cutToColumns(const std::string& text, int columns) {
  int used = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    const int width = isWide(decodeAt(text, at, length)) ? 2 : 1;
    // A wide character is not split: three of them cut to 5 columns leave two, using 4. With 0
    // columns or fewer the result is empty.
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return text.substr(0, at);
}
