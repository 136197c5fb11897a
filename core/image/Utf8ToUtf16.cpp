/*
 * Decodes one code point per pass and appends it as one or two UTF-16 units. The lead byte fixes
 * how many continuation bytes follow and the smallest value that length may encode, which the
 * check after decoding uses to refuse overlong forms.
 */
#include "core/image/Utf8ToUtf16.h"

#include <cstdint>

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool utf8ToUtf16(const std::string& in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char lead = static_cast<unsigned char>(in[i]);
    uint32_t codePoint = 0;
    size_t extra = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      codePoint = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      codePoint = lead & 0x1F;
      extra = 1;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      codePoint = lead & 0x0F;
      extra = 2;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      codePoint = lead & 0x07;
      extra = 3;
      minimum = 0x10000;
    } else {
      return false;
    }
    // The loop condition keeps i below the size, so this unsigned subtraction cannot wrap.
    if (in.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      if (!isContinuation(next)) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint == 0 || codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    // U+1F600 becomes 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and its lower
    // ten bits 0x200 give 0xDE00.
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(codePoint));
    }
    i += extra + 1;
  }
  return true;
}
