#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// Owner of an open stdio stream; closes it when it goes out of scope.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Seek and tell with 64-bit positions: the plain long of fseek/ftell is 32
// bits on Windows and would hide files of 2 GiB and more.
bool seekStream(FILE* stream, int64_t offset, int whence);
int64_t tellStream(FILE* stream);  // -1 when the position is unknown

// The length of the open stream when it is a regular file; -1 for anything
// else (a directory, a device, a pipe), whose "length" means nothing.
int64_t regularFileLength(FILE* stream);
