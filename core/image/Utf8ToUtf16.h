#pragma once

#include <string>

// Converts UTF-8 to UTF-16. Fails (false, `out` unspecified) on malformed
// input: bad or truncated sequences, overlong forms, surrogate code points,
// values above U+10FFFF, and NUL, which no file name can hold.
bool utf8ToUtf16(const std::string& in, std::u16string& out);
