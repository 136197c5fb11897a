#pragma once

#include <string>

// UTF-16 from the window system (the chosen file's path) to the core's
// UTF-8. Unpaired surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring& text);
