#pragma once

#include <string>

// A copy of `text` in which every control character but tab (C0, DEL and the
// C1 range U+0080 to U+009F) and every byte that is not part of well-formed
// UTF-8 is replaced by '?', so that a file name or a configuration text
// cannot move the cursor or send escape sequences to the user's terminal.
std::string printableText(const std::string& text);
