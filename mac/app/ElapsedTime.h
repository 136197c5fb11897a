#pragma once

#include <string>

// "mm:ss" of the whole seconds in `seconds` (truncated); the minutes grow
// past two digits rather than wrap.
std::string elapsedText(double seconds);
