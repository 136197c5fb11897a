#pragma once

#include <string>
#include <vector>

#if defined(__GNUC__)
#define UPDATER_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define UPDATER_PRINTF_FORMAT(fmt, args)
#endif

// printf-style formatting into a string of exactly the needed length. A null
// format or an encoding error gives an empty string.
std::string formatText(const char* format, ...) UPDATER_PRINTF_FORMAT(1, 2);

// Replaces occurrences of `search` one at a time, each time searching again
// from the start, so that replacing CR LF by LF also removes a run of CRs
// before an LF. An empty `search` changes nothing. When `replacement`
// contains `search` the search goes on after each replacement instead, since
// starting again would never end.
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);

// Cuts the text at every LF into pieces without the LFs, untrimmed. The piece
// after the last LF is included: a text ending in LF gives an empty last
// piece, an empty text one empty piece. With skipEmpty, empty pieces are left
// out.
std::vector<std::string> splitLines(const std::string& text, bool skipEmpty);

// The elapsed time as the programs show it, "mm:ss": the whole seconds
// (truncated, none below 0) as minutes of two digits or more, since they grow
// rather than wrap, and seconds.
std::string elapsedText(double seconds);

// The bytes as two hexadecimal digits each, upper or lower case, with
// `separator` between them: a version's text ("01.02.03").
std::string hexText(const unsigned char* bytes, size_t count, bool upperCase, char separator);
