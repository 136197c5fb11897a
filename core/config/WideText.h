#pragma once

// Windows only: the core's text is UTF-8, and the Windows front-end converts
// it to UTF-16 where it meets the window (titles, list box lines, message
// boxes).
#ifdef _WIN32

#include <string>

// The wide variant of formatText: %s takes UTF-16 text here. A null format or
// an encoding error gives an empty string.
std::wstring formatText(const wchar_t* format, ...);

// UTF-8 to UTF-16 up to the first zero byte. Invalid sequences become
// U+FFFD, as MultiByteToWideChar does without flags.
std::wstring utf8ToWide(const std::string& text);

#endif  // _WIN32
