#pragma once

#include <cstddef>
#include <string>

// The SHA-256 digest of `size` bytes at `data`, as 64 lower-case hex digits.
// A recorded session names the image and the configuration it was made
// with by these digests, so that a replay with other inputs is refused
// before it exchanges anything.
std::string sha256Hex(const unsigned char* data, size_t size);
std::string sha256Hex(const std::string& bytes);
