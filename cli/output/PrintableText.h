#pragma once

#include <string>

// A copy of `text` in which every control character but tab (C0, DEL and the
// C1 range U+0080 to U+009F), every bidirectional control (embeddings,
// overrides, isolates and marks) and every byte that is not part of
// well-formed UTF-8 is replaced by '?', so that a file name or a
// configuration text cannot move the cursor, send escape sequences to the
// user's terminal or show itself in another order. The one filter of every
// text the program writes, in text lines and in JSON alike.
std::string printableText(const std::string& text);
