/*
 * Works on single bytes; those from 0x80 up pass, so UTF-8 survives.
 */
#include "PrintableText.h"

std::string printableText(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) c = '?';
  }
  return result;
}
