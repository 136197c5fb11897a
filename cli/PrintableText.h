#pragma once

#include <string>

// A copy of `text` in which every control character but tab is replaced by
// '?', so that a file name or a configuration text cannot move the cursor or
// send escape sequences to the user's terminal.
std::string printableText(const std::string& text);
