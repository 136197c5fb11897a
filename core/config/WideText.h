#pragma once

// Windows only: the core's text is UTF-8, and the Windows front-ends convert
// at the edge: to UTF-16 where it meets the window (titles, list box lines,
// message boxes), from UTF-16 what the system hands over (a chosen file's
// path, the command line). File names opened by the core go through the
// stricter utf8ToUtf16 (Utf8ToUtf16.h), which refuses what it cannot map.
#ifdef _WIN32

#include <string>

// The wide variant of formatText: %s takes UTF-16 text here. A null format or
// an encoding error gives an empty string.
std::wstring formatText(const wchar_t* format, ...);

// UTF-8 to UTF-16 up to the first zero byte. Invalid sequences become
// U+FFFD, as MultiByteToWideChar does without flags.
std::wstring utf8ToWide(const std::string& text);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD, as
// WideCharToMultiByte does without flags.
std::string wideToUtf8(const std::wstring& text);

#endif  // _WIN32
