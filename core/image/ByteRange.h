#pragma once

#include <cstdint>

// True when `length` bytes from `start` lie inside `size` bytes. Computed in
// 64 bits so that positions near the 32-bit limit cannot wrap into range.
inline bool rangeInside(int64_t start, int64_t length, int64_t size) {
  return start >= 0 && length >= 0 && start + length <= size;
}
